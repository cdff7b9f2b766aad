// Files and network bodies stay Windows-1251 bytes; QString inside.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

QString FromCp1251(const QByteArray &bytes);
QByteArray ToCp1251(const QString &text);
// The characters of text that Windows-1251 cannot hold (they would be stored
// as something else), each once, in the order they first appear.
QString CharsOutsideCp1251(const QString &text);

// Splits at CR LF, LF or CR. A trailing line end does not add an empty line.
QStringList SplitTextLines(const QString &text);
