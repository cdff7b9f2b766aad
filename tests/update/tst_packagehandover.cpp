// The checked package on its way to the desktop's installer, through the
// real ways: PackageKit's session interface on a private bus (a stand-in
// software centre answers it) and xdg-open (a stand-in script on PATH).
#include "common/testenv.h"
#include "common/updatefixture.h"
#include "platform/packageinstaller.h"
#include "update/updatepackage.h"
#include "update/versioncheck.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

namespace {
const QString kPackageKit = QStringLiteral("org.freedesktop.PackageKit");
const QString kPackageKitPath = QStringLiteral("/org/freedesktop/PackageKit");
const QString kPkConnection = QStringLiteral("fake-packagekit");
} // namespace

// The software centre's side of PackageKit's session interface.
class TFakePackageKit : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Modify2")

public:
    // The arguments of one InstallPackageFiles call, kept for the test to compare.
    struct TCall {
        QStringList Files;
        QString Interaction;
        QVariantMap PlatformData;
    };
    QList<TCall> Calls;
    QString ErrorName; // empty: the package is taken
    bool Hold = false; // the reply waits for Release(), as a user in the window
    // Calls taken while Hold was set, in order of arrival, still without an answer.
    QList<QDBusMessage> Held;

    // Answers the held calls with an empty reply, which means success for a method that returns
    // nothing. The list is emptied before sending, so no call is answered twice.
    void Release()
    {
        for (const QDBusMessage &m : std::exchange(Held, {}))
            QDBusConnection(kPkConnection).send(m.createReply());
    }

public slots:
    // QtDBus builds the D-Bus signature from these parameter types, so changing one changes the
    // method that callers find.
    void InstallPackageFiles(const QStringList &files, const QString &interaction, const QVariantMap &platformData)
    {
        // Recorded before the outcome is chosen, so refused and held calls are counted as well.
        Calls.append({files, interaction, platformData});
        if (Hold) {
            // Without this QtDBus would send a success reply as soon as the slot returns. The
            // message is kept because the later reply is made from it.
            setDelayedReply(true);
            Held.append(message());
        } else if (!ErrorName.isEmpty()) {
            // This also turns off the automatic reply, so the caller gets the error alone.
            sendErrorReply(ErrorName, QStringLiteral("as the test said"));
        }
    }
};

class TPackageHandOverTest : public QObject {
    Q_OBJECT
    QTemporaryDir work_;
    QProcess bus_;
    // Package and signature are made once and kept in memory; ReadyCheck() writes a new download
    // from them for each row.
    QByteArray package_;
    QByteArray signature_;
    TFakePackageKit packageKit_;

    QString Downloads() const { return work_.filePath(QStringLiteral("downloads")); }
    QString Fakes() const { return work_.filePath(QStringLiteral("bin")); }
    // Stays empty: as the whole PATH it means that no xdg-open is installed.
    QString NoHandler() const { return work_.filePath(QStringLiteral("empty-bin")); }
    // Exists only during the activatable row; cleanup() removes it again.
    QString ServiceFile() const
    {
        return work_.filePath(QStringLiteral("services/org.freedesktop.PackageKit.service"));
    }
    QString XdgLog() const { return work_.filePath(QStringLiteral("xdg-open.log")); }

    TPackageCheck ReadyCheck()
    {
        const QString path = Downloads() + QStringLiteral("/kvtquelt.deb");
        if (!testenv::WriteBytes(path, package_))
            return {};
        return CheckDownloadedPackage(path, signature_, UpdateCaPem(), QStringLiteral("1.1.2.0"),
                                      QStringLiteral("1.1.1.1"));
    }

    // How the stand-in xdg-open ends: "exitN", "hang", or "wait" (until the
    // file "go" appears).
    void SetXdgOpen(const QString &mode)
    {
        // The mode has no line end, so the script's read reports failure but still fills its
        // variable, and the script goes on.
        QVERIFY(testenv::WriteBytes(work_.filePath(QStringLiteral("xdg-mode")), mode.toUtf8()));
    }

    // The bus re-reads its service folder now, not when it notices.
    static void ReloadBus()
    {
        QDBusConnection c(kPkConnection);
        // The call waits for the reply, so the folder has been read again when the helper returns.
        const QDBusMessage reply = c.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }

    // The hand-over run to its answer: 1 taken, 0 not, -1 no answer.
    static int HandOver(const TPackageCheck &check)
    {
        QObject context;
        int answer = -1;
        HandOverPackage(check, &context, [&answer](bool accepted) { answer = accepted ? 1 : 0; });
        if (!QTest::qWaitFor([&answer] { return answer != -1; }, 20000))
            return -1;
        return answer;
    }

private slots:
    // The order counts: the package and the script come first, then the bus, then its address in
    // the environment, and only then the first use of sessionBus().
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(work_.isValid());
        for (const char *dir : {"downloads", "bin", "empty-bin", "services"})
            QVERIFY(QDir().mkpath(work_.filePath(QLatin1String(dir))));
        const QString deb = work_.filePath(QStringLiteral("signed.deb"));
        QVERIFY(updatefixture::MakeDeb(deb, QStringLiteral("1.1.2.0")));
        QVERIFY(updatefixture::Sign(deb, updatefixture::CertDir() + QStringLiteral("/codesign"), deb + ".p7s"));
        package_ = testenv::ReadBytes(deb);
        signature_ = testenv::ReadBytes(deb + ".p7s");

        // Records its arguments, then ends as xdg-mode says.
        const QString script =
            QStringLiteral("#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" >> '%1'\n"
                           "read mode < '%2'\n"
                           "case \"$mode\" in\n"
                           "exit*) exit \"${mode#exit}\" ;;\n"
                           "hang) exec /bin/sleep 600 ;;\n"
                           "wait) while [ ! -e '%3' ]; do /bin/sleep 0.05; done ;;\n"
                           "esac\n")
                .arg(XdgLog(), work_.filePath(QStringLiteral("xdg-mode")), work_.filePath(QStringLiteral("go")));
        // While the script runs, PATH holds only its own folder. That is why it calls /bin/sleep
        // by its full path and otherwise uses what the shell has built in.
        const QString xdg = Fakes() + QStringLiteral("/xdg-open");
        QVERIFY(testenv::WriteBytes(xdg, script.toUtf8()));
        // The search along PATH takes only files that may be executed.
        QVERIFY(::chmod(QFile::encodeName(xdg).constData(), 0755) == 0);

        // A session bus of our own, whose activatable services are ours too.
        const QString config = work_.filePath(QStringLiteral("bus.conf"));
        QVERIFY(testenv::WriteBytes(
            config, QStringLiteral("<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                                   "<auth>EXTERNAL</auth><servicedir>%2</servicedir><policy context=\"default\">"
                                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                   "<allow own=\"*\"/></policy></busconfig>")
                        .arg(work_.path(), work_.filePath(QStringLiteral("services")))
                        .toUtf8()));
        // With --nofork the daemon stays the child of bus_, so kill() reaches it; it prints its
        // address to descriptor 1, its standard output.
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY2(bus_.waitForStarted(), "dbus-daemon is not installed");
        QVERIFY(bus_.waitForReadyRead(10000));
        const QByteArray address = bus_.readLine().trimmed();
        // Qt connects to the session bus at the first use of sessionBus() and keeps that
        // connection, so the address must be set before.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection pk = QDBusConnection::connectToBus(QString::fromUtf8(address), kPkConnection);
        QVERIFY(pk.isConnected());
        // Only the object is registered here; the well-known name is claimed by the rows that want
        // PackageKit present.
        QVERIFY(pk.registerObject(kPackageKitPath, &packageKit_, QDBusConnection::ExportAllSlots));
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase()
    {
        // Both connections are closed before the daemon behind them is killed.
        QDBusConnection::disconnectFromBus(kPkConnection);
        QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
        bus_.kill();
        bus_.waitForFinished();
        SetFileHandlerWait(0);
    }
    void init()
    {
        QDBusConnection pk(kPkConnection);
        // The nameonly row takes the object off the bus; it is put back here for the next one.
        if (!pk.objectRegisteredAt(kPackageKitPath))
            QVERIFY(pk.registerObject(kPackageKitPath, &packageKit_, QDBusConnection::ExportAllSlots));
        packageKit_.Calls.clear();
        packageKit_.ErrorName.clear();
        packageKit_.Hold = false;
        // The script appends to its log, and a missing log means it never ran, so lines from an
        // earlier row would spoil both checks.
        QFile::remove(XdgLog());
        // A go file left behind would end the waiting script at once.
        QFile::remove(work_.filePath(QStringLiteral("go")));
        QDir(Downloads()).removeRecursively();
        QVERIFY(QDir().mkpath(Downloads()));
    }
    // QtTest calls this after a failed row too, so the name, the service file and the shorter wait
    // never reach the next row.
    void cleanup()
    {
        QDBusConnection(kPkConnection).unregisterService(kPackageKit);
        // remove() succeeds only if the file was there, so the bus reloads just after the
        // activatable row.
        if (QFile::remove(ServiceFile()))
            ReloadBus();
        SetFileHandlerWait(0);
    }

    // The rows walk through the order of the routes: PackageKit is asked first, and xdg-open runs
    // only when PackageKit cannot do the job at all.
    void routes_data()
    {
        // present: the stand-in owns the name; its error, empty when it takes the package.
        QTest::addColumn<QString>("packageKit"); // "present", "nameonly", "activatable", "absent"
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("xdgOpen"); // mode of the stand-in, or "missing"
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("xdgRan");
        const QString none;
        QTest::newRow("PackageKit takes it") << "present" << none << "exit0" << true << false;
        // A refusal by the user is final: xdg-open would take the package with exit0, yet it must
        // not be started.
        QTest::newRow("PackageKit: the user cancelled") << "present"
                                                        << "org.freedesktop.PackageKit.Modify.Cancelled"
                                                        << "exit0" << false << false;
        QTest::newRow("PackageKit failed") << "present"
                                           << "org.freedesktop.PackageKit.Modify.Failed"
                                           << "exit0" << false << false;
        // NotSupported says nothing about this package or the user's wish, so the next route gets
        // its turn.
        QTest::newRow("PackageKit cannot, xdg-open takes it") << "present"
                                                              << "org.freedesktop.PackageKit.Modify.NotSupported"
                                                              << "exit0" << true << true;
        QTest::newRow("the name owned, no object, xdg-open takes it") << "nameonly" << none << "exit0" << true << true;
        // The service's program is /bin/false, which ends without claiming the name, so the
        // activation fails.
        QTest::newRow("activatable but does not start, xdg-open takes it")
            << "activatable" << none << "exit0" << true << true;
        QTest::newRow("no PackageKit, xdg-open takes it") << "absent" << none << "exit0" << true << true;
        QTest::newRow("no PackageKit, xdg-open fails") << "absent" << none << "exit4" << false << true;
        QTest::newRow("no PackageKit, no xdg-open") << "absent" << none << "missing" << false << false;
        // The script did run, so xdgRan is true, but it sleeps for 600 seconds and the hand-over
        // has to give up on it.
        QTest::newRow("no PackageKit, xdg-open never ends") << "absent" << none << "hang" << false << true;
    }
    void routes()
    {
        QFETCH(QString, packageKit);
        QFETCH(QString, error);
        QFETCH(QString, xdgOpen);
        QFETCH(bool, accepted);
        QFETCH(bool, xdgRan);
        const TPackageCheck check = ReadyCheck();
        QCOMPARE(check.Verdict, TPackageVerdict::Ready);
        QDBusConnection pk(kPkConnection);
        if (packageKit == QLatin1String("nameonly")) {
            QVERIFY(pk.registerService(kPackageKit));
            // Only the path goes; the connection keeps the name.
            pk.unregisterObject(kPackageKitPath);
        } else if (packageKit == QLatin1String("present")) {
            QVERIFY(pk.registerService(kPackageKit));
        } else if (packageKit == QLatin1String("activatable")) {
            QVERIFY(testenv::WriteBytes(ServiceFile(),
                                        "[D-BUS Service]\nName=org.freedesktop.PackageKit\nExec=/bin/false\n"));
            ReloadBus();
        }
        packageKit_.ErrorName = error;
        SetXdgOpen(xdgOpen);
        // The answer must come before HandOver() stops waiting after 20 seconds.
        if (xdgOpen == QLatin1String("hang"))
            SetFileHandlerWait(300);
        // PATH is this one folder and nothing else, so a real xdg-open on the machine cannot be
        // found.
        updatefixture::TScopedEnv path(
            {{"PATH", QFile::encodeName(xdgOpen == QLatin1String("missing") ? NoHandler() : Fakes())}});

        QCOMPARE(HandOver(check), accepted ? 1 : 0);
        if (packageKit == QLatin1String("present")) {
            QCOMPARE(packageKit_.Calls.size(), 1);
            // The installer gets the copy named by HandOverFile, the one the check answered for.
            QCOMPARE(packageKit_.Calls[0].Files, QStringList{check.HandOverFile});
            QCOMPARE(packageKit_.Calls[0].Interaction, QStringLiteral("hide-finished"));
            QVERIFY(packageKit_.Calls[0].PlatformData.isEmpty());
        } else {
            // Holds for nameonly as well: the name was owned, but no call may have reached the
            // object.
            QVERIFY(packageKit_.Calls.isEmpty());
        }
        // The script is another process, so its log is waited for. Being equal to a single line
        // also shows that it ran once and with one argument.
        if (xdgRan)
            QTRY_COMPARE(testenv::ReadBytes(XdgLog()), QFile::encodeName(check.HandOverFile) + '\n');
        else
            QVERIFY(!QFile::exists(XdgLog()));
        // The copy stays, whatever the answer: the installer or the user needs it.
        QCOMPARE(testenv::ReadBytes(check.HandOverFile), package_);
        // The hand-over leaves the copy in place, so the test removes it.
        DiscardPackageCopy(check);
    }

    // The software centre and xdg-open keep the user as long as they like:
    // the thread that handed the package over runs on meanwhile, and the
    // answer that comes in the end decides.
    void theThreadIsNotHeld_data()
    {
        QTest::addColumn<bool>("packageKit");
        QTest::newRow("PackageKit") << true;
        QTest::newRow("xdg-open") << false;
    }
    void theThreadIsNotHeld()
    {
        QFETCH(bool, packageKit);
        const TPackageCheck check = ReadyCheck();
        QCOMPARE(check.Verdict, TPackageVerdict::Ready);
        if (packageKit)
            QVERIFY(QDBusConnection(kPkConnection).registerService(kPackageKit));
        packageKit_.Hold = true;
        SetXdgOpen(QStringLiteral("wait"));
        updatefixture::TScopedEnv path({{"PATH", QFile::encodeName(Fakes())}});
        QObject context;
        // Empty means no answer yet, which a plain bool could not tell from a refusal.
        std::optional<bool> answer;
        HandOverPackage(check, &context, [&answer](bool accepted) { answer = accepted; });
        // The stand-in centre lives on this thread and xdg-open waits for it:
        // neither gets on while the thread is held.
        if (packageKit)
            QTRY_COMPARE_WITH_TIMEOUT(packageKit_.Calls.size(), 1, 10000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(XdgLog()), 10000);
        // The request has arrived by now and nobody has let it go, so an answer at this point
        // would be made up.
        QVERIFY(!answer);
        // Lets the waiting side finish: the held call gets its reply, or the go file ends the
        // script's loop.
        if (packageKit)
            packageKit_.Release();
        else
            QVERIFY(testenv::WriteBytes(work_.filePath(QStringLiteral("go")), ""));
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 10000);
        QVERIFY(*answer);
        DiscardPackageCopy(check);
    }
};

QTEST_GUILESS_MAIN(TPackageHandOverTest)
#include "tst_packagehandover.moc"
