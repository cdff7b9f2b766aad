// Stand-ins for the system sources of the support page: processes, systemd
// units, adapters, and a starter that records instead of starting.
#pragma once

#include "core/appstate.h"
#include "diagnostics/securityprobes.h"
#include "platform/adapters.h"
#include "platform/paths.h"
#include "platform/processlist.h"
#include "platform/programstarter.h"
#include "platform/systemdunits.h"
#include "platform/systemfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>

struct TFakeProcessList : IProcessList {
    QStringList Paths;
    int Reads = 0;
    TFakeProcessList() { SetProcessList(this); }
    ~TFakeProcessList() override { SetProcessList(nullptr); }
    QStringList ExecutablePaths() override
    {
        ++Reads;
        return Paths;
    }
};

struct TFakeSystemdUnits : ISystemdUnits {
    QSet<QString> Active;
    QStringList Asked; // "unit" or "unit!" for a fresh question
    TFakeSystemdUnits() { SetSystemdUnits(this); }
    ~TFakeSystemdUnits() override { SetSystemdUnits(nullptr); }
    bool IsActive(const QString &unit, bool fresh) override
    {
        Asked << (fresh ? unit + u'!' : unit);
        return Active.contains(unit);
    }
};

struct TFakeAdapterSource : IAdapterSource {
    QList<TAdapterFacts> Adapters;
    QStringList Dns;
    bool AdaptersOk = true;
    bool DnsOk = true;
    TFakeAdapterSource() { SetAdapterSource(this); }
    ~TFakeAdapterSource() override { SetAdapterSource(nullptr); }
    int AdapterReads = 0;
    bool ReadAdapters(QList<TAdapterFacts> &out) override
    {
        ++AdapterReads;
        out = AdaptersOk ? Adapters : QList<TAdapterFacts>();
        return AdaptersOk;
    }
    bool ReadDnsServers(QStringList &out) override
    {
        out = DnsOk ? Dns : QStringList();
        return DnsOk;
    }
};

struct TStartedProgram {
    QString Program;
    QStringList Arguments;
};

struct TRecordingStarter : IProgramStarter {
    QSet<QString> Installed; // names found on PATH, as /usr/bin/<name>
    bool StartSucceeds = true;
    QList<TStartedProgram> Started;
    TRecordingStarter() { SetProgramStarter(this); }
    ~TRecordingStarter() override { SetProgramStarter(nullptr); }
    QString FindProgram(const QString &name) override
    {
        return Installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    }
    bool StartDetached(const QString &program, const QStringList &arguments) override
    {
        Started.append({program, arguments});
        return StartSucceeds;
    }
};

// A file of the system's (/etc/..., /run/...) under the tests' system root;
// null content removes it.
inline bool WriteSystemFile(const QString &absolute, const QByteArray &content)
{
    const QString path = SystemFilePath(absolute);
    if (content.isNull())
        return !QFile::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// Before each support test: a Linux host with its private temporary folder,
// no support script left from the test before, and system files of its own
// where ufw, when its service runs, is switched on.
inline void ResetSupportState()
{
    ResetAppState();
    AppState().SysIdentity.OsGeneration = osLinux;
    AppState().TempDir = XdgCacheHome() + QStringLiteral("/kvtquelt/tmp/");
    QVERIFY(EnsurePrivateDir(AppState().TempDir) == TPrivateDirStatus::Ok);
    QFile::remove(SupportBatchFile());
    const QString root = XdgCacheHome() + QStringLiteral("/system-root");
    QVERIFY(QDir(root).removeRecursively());
    QVERIFY(QDir().mkpath(root));
    SetSystemRoot(root);
    QVERIFY(WriteSystemFile(QStringLiteral("/etc/ufw/ufw.conf"), "# /etc/ufw/ufw.conf\nENABLED=yes\nLOGLEVEL=low\n"));
}
