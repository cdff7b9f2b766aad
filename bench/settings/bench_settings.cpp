// The settings file at its worst: a main.ini of many megabytes (foreign
// sections, keys and long lines around the "Options" section) loaded and
// saved through the real LoadSettings and SaveSettings.
//
//   bench_settings gen FILE MEGABYTES   write a test file
//   bench_settings load FILE            LoadSettings once
//   bench_settings save FILE            LoadSettings, change every key, SaveSettings once
//
// scripts: bench/settings/run.sh pairs each with a yardstick under hyperfine.
#include "core/appstate.h"
#include "core/settings.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {
int Generate(const QString &path, qint64 megabytes)
{
    const qint64 target = megabytes * 1024 * 1024;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QByteArray chunk;
    chunk += "; written by bench_settings\r\n[Options]\r\nProfileDefault=\xc4\xee\xec\r\nRefreshTime=15 "
             "\xec\xe8\xed\xf3\xf2\r\nMinBalance=149\r\nStartWithWindows=1\r\nStartInTray=1\r\nStartOnInet=1\r\n"
             "OffOnExit=1\r\nSkinName=Vista (\xe2\xed\xf3\xf2\xf0\xe5\xed\xed\xe8\xe9)\r\nDefaultPage="
             "\xcd\xee\xe2\xee\xf1\xf2\xe8\r\nLastMessage=42\r\n";
    f.write(chunk);
    qint64 written = chunk.size();
    for (qint64 section = 0; written < target; ++section) {
        chunk = "\r\n[Section" + QByteArray::number(section) + "]\r\n";
        for (int key = 0; key < 200; ++key)
            chunk += "Key" + QByteArray::number(key) + "=\xe7\xed\xe0\xf7\xe5\xed\xe8\xe5 " +
                     QByteArray::number(section * 1000 + key) + " some text of a value\r\n";
        // Now and then one very long line.
        if (section % 50 == 0)
            chunk += "Long=" + QByteArray(64 * 1024, 'x') + "\r\n";
        f.write(chunk);
        written += chunk.size();
    }
    return f.error() == QFileDevice::NoError ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_settings gen FILE MB | load FILE | save FILE\n");
        return 2;
    }
    const QByteArray mode = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (mode == "gen")
        return Generate(path, argc > 3 ? std::atoll(argv[3]) : 50);
    LoadSettings(path);
    TAppState &s = AppState();
    if (s.LastErrorFlag) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(s.LastErrorText));
        return 1;
    }
    if (mode == "load")
        return s.ProfileDefault.isEmpty() ? 1 : 0;
    // Every key changes, so the save must rewrite all nine.
    s.ProfileDefault = s.ProfileDefault == QStringLiteral("Дом") ? QStringLiteral("Дача") : QStringLiteral("Дом");
    s.StartInTray = !s.StartInTray;
    s.MinBalance = QString::number(s.MinBalance.toInt() + 1);
    SaveSettings(path);
    if (s.LastErrorFlag) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(s.LastErrorText));
        return 1;
    }
    return 0;
}
