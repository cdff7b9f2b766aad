// Single-byte Cyrillic code pages, decoded and encoded without depending on
// which codecs the Qt build carries.
#pragma once

#include <QByteArray>
#include <QString>

QString DecodeCp1251(const QByteArray &bytes);
QString DecodeKoi8r(const QByteArray &bytes);

// Windows-1251 bytes; a character the code page lacks becomes "?".
// tail (ASCII) is appended as it is.
QByteArray EncodeCp1251Lossy(const QString &text, const char *tail = nullptr);
// The same encoding, appended to out: one byte per UTF-16 unit.
void AppendCp1251Lossy(QByteArray &out, QStringView text);

// bytes in the named encoding (an XML or MIME name, any letter case; empty
// means UTF-8). False when the encoding is unknown.
bool DecodeNamed(const QByteArray &bytes, const QString &encoding, QString &text);

// The same bytes as UTF-8; UTF-8 itself is passed through unchecked.
bool ToUtf8Named(const QByteArray &bytes, const QString &encoding, QByteArray &utf8);
