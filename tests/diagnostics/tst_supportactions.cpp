/*
 * Checks what the support actions launch: the program and arguments chosen for network settings, a
 * terminal, the network listing or a web address, and the text a failure gives. Each launching
 * test puts a TRecordingStarter on the stack, names the installed programs and compares what it
 * recorded. The starter is never passed to an action, so it has to be alive before the action is
 * called. In the tables an empty program means that nothing suitable is installed. The listing and
 * the firewall action write the same script file, whose content and permissions are checked too.
 */
#include "common/fakediagnostics.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "core/providerconfig.h"
#include "diagnostics/securityprobes.h"
#include "diagnostics/supportactions.h"
#include "platform/paths.h"

#include <QFile>
#include <QTest>
#include <QUrl>

class TestSupportActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    // Qt Test calls this before each data row, not once per function. The "none" row of terminal()
    // relies on it: it expects no script file, although the rows before it had one written.
    void init() { ResetSupportState(); }

    void networkSettings_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // The list is poured into a QSet, so its order says nothing about preference. With all
        // three present the editor has to win, and it is started without arguments.
        QTest::newRow("editor first") << QStringList{"gnome-control-center", "nm-connection-editor", "systemsettings"}
                                      << "/usr/bin/nm-connection-editor" << QStringList();
        QTest::newRow("GNOME") << QStringList{"gnome-control-center", "systemsettings"}
                               << "/usr/bin/gnome-control-center" << QStringList{"network"};
        QTest::newRow("KDE") << QStringList{"systemsettings"} << "/usr/bin/systemsettings"
                             << QStringList{"kcm_networkmanagement"};
        QTest::newRow("older KDE") << QStringList{"kcmshell5"} << "/usr/bin/kcmshell5"
                                   << QStringList{"kcm_networkmanagement"};
        QTest::newRow("none") << QStringList{"xterm"} << "" << QStringList();
    }
    void networkSettings()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        TRecordingStarter starter;
        // Installed takes bare names, while Started reports the resolved path, such as
        // /usr/bin/kcmshell5.
        starter.Installed = QSet<QString>(installed.begin(), installed.end());
        const TActionOutcome outcome = OpenNetworkSettings();
        if (program.isEmpty()) {
            QCOMPARE(outcome.Result, TActionResult::NotFound);
            QVERIFY(starter.Started.isEmpty());
            QCOMPARE(ActionFailureText(outcome, NoNetworkSettingsText), NoNetworkSettingsText);
            return;
        }
        QCOMPARE(outcome.Result, TActionResult::Started);
        // A failed QCOMPARE leaves the function, so the size check keeps Started[0] from being
        // read on an empty list.
        QCOMPARE(starter.Started.size(), 1);
        QCOMPARE(starter.Started[0].Program, program);
        QCOMPARE(starter.Started[0].Arguments, arguments);
    }

    void terminal_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("runPrefix"); // before the script, for the listing
        QTest::newRow("Debian's choice first") << QStringList{"xterm", "x-terminal-emulator", "konsole"}
                                               << "/usr/bin/x-terminal-emulator" << QStringList{"-e"};
        QTest::newRow("GNOME") << QStringList{"gnome-terminal", "xterm"} << "/usr/bin/gnome-terminal"
                               << QStringList{"--"};
        QTest::newRow("Xfce") << QStringList{"xfce4-terminal"} << "/usr/bin/xfce4-terminal" << QStringList{"-x"};
        // kitty takes the script as a plain argument, so its prefix is empty; x-terminal-emulator
        // gets -e and then the script path.
        QTest::newRow("kitty") << QStringList{"kitty"} << "/usr/bin/kitty" << QStringList();
        QTest::newRow("none") << QStringList{"nm-connection-editor"} << "" << QStringList();
    }
    void terminal()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, runPrefix);
        TRecordingStarter starter;
        starter.Installed = QSet<QString>(installed.begin(), installed.end());
        const TActionOutcome plain = OpenTerminal();
        // Both actions share one starter, so Started[0] belongs to the plain terminal and
        // Started[1] to the listing.
        const TActionOutcome listing = ShowNetworkConfig();
        if (program.isEmpty()) {
            QCOMPARE(plain.Result, TActionResult::NotFound);
            QCOMPARE(listing.Result, TActionResult::NotFound);
            QVERIFY(starter.Started.isEmpty());
            // With no terminal to show it, the listing must not leave a script behind either.
            QVERIFY(!QFile::exists(SupportBatchFile()));
            return;
        }
        QCOMPARE(starter.Started.size(), 2);
        QCOMPARE(starter.Started[0].Program, program);
        QVERIFY(starter.Started[0].Arguments.isEmpty());
        QCOMPARE(starter.Started[1].Program, program);
        QCOMPARE(starter.Started[1].Arguments, runPrefix + QStringList{SupportBatchFile()});
    }

    void listingScriptReplacesTheFirewallScript()
    {
        TRecordingStarter starter;
        starter.Installed = {QStringLiteral("xterm")};
        TFakeSystemdUnits units;
        // An active ufw unit gives the firewall action something to switch off, which puts pkexec
        // into the shared script file.
        units.Active = {QStringLiteral("ufw.service")};
        QVERIFY(DisableWindowsFirewall());
        QVERIFY(testenv::ReadBytes(SupportBatchFile()).contains("pkexec"));
        QCOMPARE(ShowNetworkConfig().Result, TActionResult::Started);
        // The exact comparison proves that the file was replaced: appended text or a tail of the
        // firewall script would fail it. The closing read makes the script wait for Enter, so the
        // output can be read before the script ends.
        QCOMPARE(
            testenv::ReadBytes(SupportBatchFile()),
            QByteArray("#!/bin/sh\n"
                       "ip addr\n"
                       "echo\n"
                       "ip route\n"
                       "echo\n"
                       "resolvectl dns 2>/dev/null || cat /etc/resolv.conf\n"
                       "echo\n"
                       "printf '%s' '\xd0\x94\xd0\xbb\xd1\x8f \xd0\xbf\xd1\x80\xd0\xbe\xd0\xb4\xd0\xbe\xd0\xbb\xd0\xb6"
                       "\xd0\xb5\xd0\xbd\xd0\xb8\xd1\x8f \xd0\xbd\xd0\xb0\xd0\xb6\xd0\xbc\xd0\xb8\xd1\x82\xd0\xb5 "
                       "Enter . . . '\n"
                       "read -r answer\n"));
        // The mask leaves out the 0x0700 bits, which Qt uses for the current user. What remains
        // must be owner read, write and execute with nothing for group or others, which is mode
        // 0700.
        QCOMPARE(QFile::permissions(SupportBatchFile()) & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void listingWithoutPrivateFolder()
    {
        // A terminal is installed, so the missing folder is the only obstacle. The outcome is
        // NotWritten, and its text names the file instead of using the NoTerminalText passed in.
        AppState().TempDir.clear();
        TRecordingStarter starter;
        starter.Installed = {QStringLiteral("xterm")};
        const TActionOutcome outcome = ShowNetworkConfig();
        QCOMPARE(outcome.Result, TActionResult::NotWritten);
        QVERIFY(starter.Started.isEmpty());
        QCOMPARE(ActionFailureText(outcome, NoTerminalText), QStringLiteral("Не удалось записать файл aaa.sh"));
    }

    void webAddresses()
    {
        const TProviderConfig &p = Provider();
        // Built from this edition's hosts; all on loopback here.
        QCOMPARE(SupportPortalUrl(), QStringLiteral("http://") + p.PortalHost + u'/');
        QCOMPARE(SupportStatUrl(), QStringLiteral("https://") + p.StatHost + u'/');
        QCOMPARE(SupportMailUrl(), QStringLiteral("https://") + p.MailHost + QStringLiteral("/webmail/"));
        // A configuration whose hosts are not on loopback fails here.
        for (const QString &url : {SupportPortalUrl(), SupportStatUrl(), SupportMailUrl()}) {
            const QString host = QUrl(url).host();
            QVERIFY2(host == QStringLiteral("localhost") || host.startsWith(QStringLiteral("127.")), qPrintable(url));
        }
        QCOMPARE(SupportPortalHost(), HostWithoutPort(p.PortalHost));

        TRecordingStarter starter;
        QCOMPARE(OpenSupportUrl(SupportMailUrl()).Result, TActionResult::NotFound);
        starter.Installed = {QStringLiteral("xdg-open")};
        // The opener is found but does not start. The attempt is still recorded, and the text
        // names the program instead of using NoUrlOpenerText. The earlier NotFound call recorded
        // nothing, so the count is one.
        starter.StartSucceeds = false;
        const TActionOutcome failed = OpenSupportUrl(SupportMailUrl());
        QCOMPARE(ActionFailureText(failed, NoUrlOpenerText), QStringLiteral("Не удалось запустить /usr/bin/xdg-open"));
        QCOMPARE(starter.Started.size(), 1);
        QCOMPARE(starter.Started[0].Arguments, QStringList{SupportMailUrl()});
    }
};

QTEST_GUILESS_MAIN(TestSupportActions)
#include "tst_supportactions.moc"
