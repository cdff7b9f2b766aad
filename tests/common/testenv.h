// Shared test helpers: a private home for each test and fixture paths.
#pragma once

#include <QByteArray>
#include <QString>

namespace testenv {
// Creates the XDG folders ctest points this test at (or fresh temporary ones
// when run by hand) and resets the application state.
void PrepareHome();
QString SourceDir();
// Whole-file helpers; an unreadable file reads as empty.
QByteArray ReadBytes(const QString &fileName);
bool WriteBytes(const QString &fileName, const QByteArray &bytes);
// A whole gzip member unpacked; empty when it is not one.
QByteArray Gunzip(const QByteArray &gz);
QString BinaryDir();
// main.ini in the settings folder: autostart off, then options (CRLF lines).
void WriteMainIni(const QByteArray &options);
// A profile saved as the wizard leaves it, with the state reset around it.
void MakeProfile(const QString &name, const QString &login, const QString &password);
// A gzip member of lead followed by zeros bytes of zeros, made without
// packing them: one fully flushed block of zeros repeated. Deflate packs at
// best about 1:1000, so 5 GiB of zeros take some 5 MB.
QByteArray GzipBomb(const QByteArray &lead, quint64 zeros);
} // namespace testenv
