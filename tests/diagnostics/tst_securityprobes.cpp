#include "common/fakediagnostics.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "diagnostics/securityprobes.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestSecurityProbes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    void init() { ResetSupportState(); }

    void tablesKeepTheirRowsAndOrder()
    {
        const QStringList &av = AntivirusTable();
        const QStringList &fw = FirewallTable();
        QCOMPARE(av.size(), 27 + 6);
        QCOMPARE(fw.size(), 23 + 2);
        QCOMPARE(av.first(), QStringLiteral("nod32krn=NOD32 antivirus system"));
        QCOMPARE(av[5], QStringLiteral("ekrn=ESET Smart Security"));
        QCOMPARE(av[26], QStringLiteral("spiderui=Dr.Web Antivirus"));
        QCOMPARE(fw[11], QStringLiteral("ekrn=ESET Smart Security"));
        QCOMPARE(fw[22], QStringLiteral("TmPfw=Trend Micro Personal Firewall"));
        for (const QString &row : av + fw)
            QVERIFY2(row.indexOf(u'=') > 0 && row.size() <= 100, qPrintable(row));
    }

    void matching_data()
    {
        QTest::addColumn<QStringList>("processes");
        QTest::addColumn<QString>("antivirus");
        QTest::addColumn<QString>("firewall");
        const QString none = NotDeterminedText;
        QTest::newRow("nothing running") << QStringList() << none << none;
        QTest::newRow("ekrn as file name")
            << QStringList{QStringLiteral("/usr/bin/bash"), QStringLiteral("C:/eset/ekrn")} << "ESET Smart Security"
            << "ESET Smart Security";
        QTest::newRow("ekrn in a folder name")
            << QStringList{QStringLiteral("/opt/ekrn-tools/bin/helper")} << "ESET Smart Security"
            << "ESET Smart Security";
        QTest::newRow("capitals do not match")
            << QStringList{QStringLiteral("/opt/AVP/run"), QStringLiteral("/x/Avp")} << none << none;
        QTest::newRow("first process decides")
            << QStringList{QStringLiteral("/usr/sbin/clamd"), QStringLiteral("/opt/k/avp")} << "ClamAV" << none;
        QTest::newRow("first process decides, swapped")
            << QStringList{QStringLiteral("/opt/k/avp"), QStringLiteral("/usr/sbin/clamd")} << "Kaspersky antivirus 6/7"
            << none;
        QTest::newRow("first row decides within a process")
            << QStringList{QStringLiteral("/opt/avp/nod32krn")} << "NOD32 antivirus system" << none;
        QTest::newRow("key inside a longer word")
            << QStringList{QStringLiteral("/home/u/savgame/tool")} << "Grisoft AVG7" << none;
        QTest::newRow("Linux firewall process")
            << QStringList{QStringLiteral("/usr/bin/opensnitchd")} << none << "OpenSnitch";
        QTest::newRow("Linux antivirus in a folder") << QStringList{QStringLiteral("/opt/kaspersky/kesl/libexec/kesl")}
                                                     << "Kaspersky Endpoint Security for Linux" << none;
    }
    void matching()
    {
        QFETCH(QStringList, processes);
        QFETCH(QString, antivirus);
        QFETCH(QString, firewall);
        TFakeProcessList list;
        TFakeSystemdUnits units;
        list.Paths = processes;
        QCOMPARE(DetectAntivirus(), antivirus);
        QCOMPARE(DetectFirewall(), firewall);
        QCOMPARE(DetectAntivirus(processes), antivirus);
    }

    void firewallService_data()
    {
        QTest::addColumn<int>("generation");
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<QString>("expected");
        QTest::newRow("firewalld") << int(osLinux) << QStringList{QStringLiteral("firewalld.service")}
                                   << "Брандмауэр firewalld";
        QTest::newRow("ufw") << int(osLinux) << QStringList{QStringLiteral("ufw.service")} << "Брандмауэр ufw";
        QTest::newRow("nftables after ufw")
            << int(osLinux) << QStringList{QStringLiteral("nftables.service"), QStringLiteral("ufw.service")}
            << "Брандмауэр ufw";
        QTest::newRow("none running") << int(osLinux) << QStringList() << NotDeterminedText;
        QTest::newRow("not Linux: no service asked")
            << int(osWin2003) << QStringList{QStringLiteral("ufw.service")} << NotDeterminedText;
    }
    void firewallService()
    {
        QFETCH(int, generation);
        QFETCH(QStringList, active);
        QFETCH(QString, expected);
        AppState().SysIdentity.OsGeneration = TOsGeneration(generation);
        TFakeProcessList list;
        TFakeSystemdUnits units;
        units.Active = QSet<QString>(active.begin(), active.end());
        QCOMPARE(DetectFirewall(), expected);
        // A firewall process is named before any service.
        list.Paths = {QStringLiteral("/usr/bin/opensnitchd")};
        QCOMPARE(DetectFirewall(), QStringLiteral("OpenSnitch"));
    }

    // ufw's service runs at every boot; only ENABLED=yes in its
    // configuration makes it filter. A service that filters nothing is no
    // firewall: neither named nor stopped.
    void ufwCountsOnlyWhenEnabled_data()
    {
        QTest::addColumn<QByteArray>("conf"); // null: no file
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << QByteArray("# /etc/ufw/ufw.conf\nENABLED=yes\nLOGLEVEL=low\n") << true;
        QTest::newRow("disabled") << QByteArray("# /etc/ufw/ufw.conf\nENABLED=no\nLOGLEVEL=low\n") << false;
        QTest::newRow("missing conf") << QByteArray() << false;
        QTest::newRow("empty conf") << QByteArray("") << false;
        QTest::newRow("double-quoted value") << QByteArray("ENABLED=\"yes\"\n") << true;
        QTest::newRow("single-quoted value, blanks") << QByteArray("  ENABLED='yes'  \r\n") << true;
        QTest::newRow("quoted no") << QByteArray("ENABLED=\"no\"\n") << false;
        QTest::newRow("commented out") << QByteArray("#ENABLED=yes\nENABLED=no\n") << false;
        QTest::newRow("the last assignment wins") << QByteArray("ENABLED=yes\nENABLED=no\n") << false;
        QTest::newRow("a longer key is another key") << QByteArray("ENABLED=no\nIPV6_ENABLED=yes\n") << false;
        QTest::newRow("trailing comment") << QByteArray("ENABLED=yes # on since the install\n") << true;
        QTest::newRow("yes as a prefix") << QByteArray("ENABLED=yesterday\n") << false;
    }
    void ufwCountsOnlyWhenEnabled()
    {
        QFETCH(QByteArray, conf);
        QFETCH(bool, enabled);
        QVERIFY(WriteSystemFile(QStringLiteral("/etc/ufw/ufw.conf"), conf));
        TFakeProcessList list;
        TFakeSystemdUnits units;
        units.Active = {QStringLiteral("ufw.service"), QStringLiteral("nftables.service")};
        TRecordingStarter starter;
        QCOMPARE(DetectFirewall(), enabled ? QStringLiteral("Брандмауэр ufw") : QStringLiteral("Брандмауэр nftables"));
        QVERIFY(DisableWindowsFirewall());
        QCOMPARE(testenv::ReadBytes(SupportBatchFile()),
                 enabled ? QByteArray("#!/bin/sh\npkexec systemctl stop ufw.service\n")
                         : QByteArray("#!/bin/sh\npkexec systemctl stop nftables.service\n"));

        // With ufw the only service running, a disabled one leaves nothing to stop.
        units.Active = {QStringLiteral("ufw.service")};
        QFile::remove(SupportBatchFile());
        starter.Started.clear();
        QCOMPARE(DetectFirewall(), enabled ? QStringLiteral("Брандмауэр ufw") : NotDeterminedText);
        QCOMPARE(DisableWindowsFirewall(), enabled);
        QCOMPARE(starter.Started.size(), enabled ? 1 : 0);
        QCOMPARE(QFile::exists(SupportBatchFile()), enabled);
    }

    void disableFirewall_data()
    {
        QTest::addColumn<int>("generation");
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<bool>("startSucceeds");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("script"); // empty: none written
        QTest::newRow("ufw") << int(osLinux) << QStringList{QStringLiteral("ufw.service")} << true << true
                             << QByteArray("#!/bin/sh\npkexec systemctl stop ufw.service\n");
        QTest::newRow("firewalld first") << int(osLinux)
                                         << QStringList{QStringLiteral("nftables.service"),
                                                        QStringLiteral("firewalld.service")}
                                         << true << true
                                         << QByteArray("#!/bin/sh\npkexec systemctl stop firewalld.service\n");
        QTest::newRow("start fails") << int(osLinux) << QStringList{QStringLiteral("nftables.service")} << false
                                     << false << QByteArray("#!/bin/sh\npkexec systemctl stop nftables.service\n");
        QTest::newRow("none running") << int(osLinux) << QStringList() << true << false << QByteArray();
        QTest::newRow("other system") << int(osWin2000) << QStringList{QStringLiteral("ufw.service")} << true << false
                                      << QByteArray();
    }
    void disableFirewall()
    {
        QFETCH(int, generation);
        QFETCH(QStringList, active);
        QFETCH(bool, startSucceeds);
        QFETCH(bool, result);
        QFETCH(QByteArray, script);
        AppState().SysIdentity.OsGeneration = TOsGeneration(generation);
        TFakeSystemdUnits units;
        units.Active = QSet<QString>(active.begin(), active.end());
        TRecordingStarter starter;
        starter.StartSucceeds = startSucceeds;
        QCOMPARE(DisableWindowsFirewall(), result);
        const QString file = SupportBatchFile();
        QCOMPARE(file, AppState().TempDir + QStringLiteral("aaa.sh"));
        if (script.isEmpty()) {
            QVERIFY(!QFile::exists(file));
            QVERIFY(starter.Started.isEmpty());
            return;
        }
        // The state is asked afresh, not taken from the page's last look.
        QVERIFY(units.Asked.first().endsWith(u'!'));
        QCOMPARE(testenv::ReadBytes(file), script);
        QCOMPARE(QFile::permissions(file) & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(starter.Started.size(), 1);
        QCOMPARE(starter.Started[0].Program, file);
        QVERIFY(starter.Started[0].Arguments.isEmpty());
    }

    void disableWithoutPrivateFolder()
    {
        AppState().TempDir.clear();
        TFakeSystemdUnits units;
        units.Active = {QStringLiteral("ufw.service")};
        TRecordingStarter starter;
        QVERIFY(!DisableWindowsFirewall());
        QVERIFY(starter.Started.isEmpty());
    }

    void procReaderOrderAndSkips()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const auto process = [&](const QString &pid, const QString &exe) {
            QVERIFY(QDir(root.path()).mkdir(pid));
            if (!exe.isEmpty())
                QVERIFY(QFile::link(exe, root.filePath(pid + QStringLiteral("/exe"))));
        };
        process(QStringLiteral("100"), QStringLiteral("/bin/hundred"));
        process(QStringLiteral("9"), QStringLiteral("/bin/nine"));
        process(QStringLiteral("10"), QStringLiteral("/opt/путь с пробелом/ten"));
        process(QStringLiteral("11"), QString()); // a kernel thread: no executable
        QVERIFY(testenv::WriteBytes(root.filePath(QStringLiteral("11/cmdline")), QByteArray()));
        // Another user's daemon: its command line stands in.
        process(QStringLiteral("12"), QString());
        QVERIFY(testenv::WriteBytes(root.filePath(QStringLiteral("12/cmdline")),
                                    QByteArray("/usr/sbin/clamd\0--foreground\0", 30)));
        process(QStringLiteral("net"), QStringLiteral("/bin/not-a-process"));
        QCOMPARE(ReadProcExecutables(root.path()),
                 (QStringList{QStringLiteral("/bin/nine"), QStringLiteral("/opt/путь с пробелом/ten"),
                              QStringLiteral("/usr/sbin/clamd"), QStringLiteral("/bin/hundred")}));
        QVERIFY(ReadProcExecutables(root.filePath(QStringLiteral("missing"))).isEmpty());
    }

    void procReaderOnThisMachine()
    {
        const QStringList paths = ReadProcExecutables();
        QVERIFY(!paths.isEmpty());
        for (const QString &p : paths)
            QVERIFY2(p.startsWith(u'/'), qPrintable(p));
        // This very process is readable to itself.
        QVERIFY(paths.contains(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestSecurityProbes)
#include "tst_securityprobes.moc"
