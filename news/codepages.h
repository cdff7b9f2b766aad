// Single-byte Cyrillic code pages, decoded and encoded without depending on
// which codecs the Qt build carries.
#pragma once

#include <QByteArray>
#include <QString>

QString DecodeCp1251(const QByteArray &bytes);
QString DecodeKoi8r(const QByteArray &bytes);

// Windows-1251 bytes; a character the code page lacks becomes "?".
QByteArray EncodeCp1251Lossy(const QString &text);

// bytes in the named encoding (an XML or MIME name, any letter case; empty
// means UTF-8). False when the encoding is unknown.
bool DecodeNamed(const QByteArray &bytes, const QString &encoding, QString &text);
