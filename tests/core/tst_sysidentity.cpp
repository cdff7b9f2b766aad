#include "common/testenv.h"
#include "core/sysidentity.h"
#include "platform/sysinfo.h"

#include <QTest>

class TestSysIdentity : public QObject {
    Q_OBJECT

private slots:
    void windowsTable_data()
    {
        QTest::addColumn<int>("platform");
        QTest::addColumn<uint>("major");
        QTest::addColumn<uint>("minor");
        QTest::addColumn<uint>("build");
        QTest::addColumn<int>("generation");
        QTest::addColumn<QString>("osName");

        QTest::newRow("XP") << PlatformNT << 5u << 1u << 2600u << 7 << "Windows XP 5.1.2600";
        QTest::newRow("NT4") << PlatformNT << 4u << 0u << 1381u << 5 << "Windows NT 4 4.0.1381";
        QTest::newRow("95") << PlatformWindows << 4u << 0u << 950u << 1 << "Windows 95 4.0.950";
        QTest::newRow("98") << PlatformWindows << 4u << 10u << 1998u << 2 << "Windows 98 4.10.1998";
        QTest::newRow("ME") << PlatformWindows << 4u << 90u << 3000u << 3 << "Windows ME 4.90.3000";
        QTest::newRow("NT3") << PlatformNT << 3u << 51u << 1057u << 4 << "Windows NT 3 3.51.1057";
        QTest::newRow("2000") << PlatformNT << 5u << 0u << 2195u << 6 << "Windows 2000 5.0.2195";
        QTest::newRow("2003") << PlatformNT << 5u << 2u << 3790u << 8 << "Windows 2003 5.2.3790";
        QTest::newRow("Vista") << PlatformNT << 6u << 0u << 6000u << 9 << "Windows Vista 6.0.6000";
        QTest::newRow("6.1 reads as XP") << PlatformNT << 6u << 1u << 7601u << 7 << "Windows XP 6.1.7601";
        QTest::newRow("6.2 reads as 2003") << PlatformNT << 6u << 2u << 9200u << 8 << "Windows 2003 6.2.9200";
        QTest::newRow("6.3 unknown") << PlatformNT << 6u << 3u << 9600u << 0 << "не определена 6.3.9600";
        QTest::newRow("10 unknown") << PlatformNT << 10u << 0u << 19045u << 0 << "не определена 10.0.19045";
        QTest::newRow("win32s stops") << PlatformWin32s << 3u << 10u << 0u << 0 << "не определена";
    }
    void windowsTable()
    {
        QFETCH(int, platform);
        QFETCH(uint, major);
        QFETCH(uint, minor);
        QFETCH(uint, build);
        QFETCH(int, generation);
        QFETCH(QString, osName);
        TSysIdentity id;
        FillWindowsIdentity({platform, major, minor, build, QStringLiteral("Service Pack 2")}, id);
        QCOMPARE(int(id.OsGeneration), generation);
        QCOMPARE(id.OsName, osName);
    }

    void kernelRelease_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("osName");
        QTest::newRow("debian") << "6.1.0-18-amd64" << true << "Linux 6.1.0";
        QTest::newRow("two parts") << "5.15-rc1" << true << "Linux 5.15.0";
        QTest::newRow("plain") << "6.8.12" << true << "Linux 6.8.12";
        QTest::newRow("garbage") << "abc" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("major only") << "6" << false << "";
        QTest::newRow("dot, no minor") << "6.-rc" << false << "";
        QTest::newRow("not at the start") << " 6.1" << false << "";
        QTest::newRow("prefixed") << "v6.1.2" << false << "";
        QTest::newRow("dot after minor") << "6.1.-x" << true << "Linux 6.1.0";
        QTest::newRow("four parts") << "10.20.30.40" << true << "Linux 10.20.30";
        QTest::newRow("patch glued") << "4.19.304+deb" << true << "Linux 4.19.304";
        QTest::newRow("leading zeros") << "06.010.007" << true << "Linux 6.10.7";
    }
    void kernelRelease()
    {
        QFETCH(QString, release);
        QFETCH(bool, valid);
        QFETCH(QString, osName);
        const TKernelVersion v = ParseKernelRelease(release);
        QCOMPARE(v.Valid, valid);
        if (valid)
            QCOMPARE(ComposeOsName(osLinux, v.Major, v.Minor, v.Patch), osName);
    }

    void prettyName_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quoted") << QByteArray("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
                                << "Debian GNU/Linux 12 (bookworm)";
        QTest::newRow("bare") << QByteArray("PRETTY_NAME=Arch\n") << "Arch";
        QTest::newRow("escaped") << QByteArray("PRETTY_NAME=\"A \\\"B\\\"\"\n") << "A \"B\"";
        QTest::newRow("missing") << QByteArray("NAME=x\n") << "";
    }
    void prettyName()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QCOMPARE(ParseOsReleasePrettyName(content), expected);
    }

    void probeOnLinux()
    {
        TSysIdentity id;
        ProbeSysIdentity(id);
        QCOMPARE(id.OsGeneration, osLinux);
        QVERIFY2(id.OsName.startsWith(QStringLiteral("Linux ")), qPrintable(id.OsName));
        QCOMPARE(id.OsName.count(u'.'), 2);
        QVERIFY(!id.UserName.isEmpty());
        QVERIFY(!id.ComputerName.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSysIdentity)
#include "tst_sysidentity.moc"
