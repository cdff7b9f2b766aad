/*
 * Runs the built kvtquelt executable as a child process with many command lines and checks its
 * exit code, both output streams and, for some commands, the files around it. Table-driven cases
 * come in pairs: a _data slot fills the rows, and Qt Test calls the slot of the same name once for
 * each row. The first slot makes this process the first instance, and rows that give no command
 * depend on that for the rest of the run. Child environments are built per case, so that a test
 * decides which bus and which data folder the program sees. Two cases read what the dynamic loader
 * reports, to check which libraries are linked or loaded.
 */
#include "app/commandline.h"
#include "common/testenv.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "history/historycsv.h"
#include "launcher/accountstatus.h"
#include "platform/activation.h"
#include "server/accountbus.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The real program, started with a command line while this test holds the
// single-instance lock: whatever it prints, it printed before the lock.
class TestCommandLine : public QObject {
    Q_OBJECT

    static QString Program() { return testenv::BinaryDir() + QStringLiteral("/bin/kvtquelt"); }

private slots:
    // Qt Test calls this once before the other slots, and a failed check here stops the whole run,
    // since no case can work without the binary and the lock.
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY2(QFile::exists(Program()), "build the kvtquelt target first");
        // Must succeed in this process: the rows of run() without a command expect the program to
        // find another instance and leave quietly with code 0.
        QVERIFY(IsFirstInstance(ApplicationTitle));
    }

    // The rows expect three exit codes: 0 for a command that was carried out or a start that found
    // the running copy, 2 for a command line that is refused, and 3 for --status with no copy to
    // ask.
    void run_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a part of standard output; "" means none at all
        QTest::addColumn<QString>("err"); // a part of standard error; "" means none at all

        // Just the first line of the help text: run() looks for a part of the output, so the
        // option list may change without touching these rows.
        const QString usage = QStringLiteral("Usage: kvtquelt [options]");
        // The line break at the end makes the match cover the end of the version, so that a longer
        // version string does not pass.
        const QString version = QStringLiteral("kvtquelt ") + ProgramVersion() + u'\n';
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << usage << QString();
        QTest::newRow("help short") << QStringList{QStringLiteral("-h")} << 0 << usage << QString();
        // The line breaks around the option pin a whole line of the help, indentation included.
        QTest::newRow("help-all lists Qt's options")
            << QStringList{QStringLiteral("--help-all")} << 0 << QStringLiteral("\n  -platform <value>\n") << QString();
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << version << QString();
        QTest::newRow("version short") << QStringList{QStringLiteral("-v")} << 0 << version << QString();
        // Here "offscreen" has to be taken as the value of -platform; otherwise it would be
        // refused as an unexpected argument, as "file.txt" is below.
        QTest::newRow("version after a Qt option")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")} << 0
            << version << QString();
        // The usage line has to follow the message directly, and both go to standard error.
        QTest::newRow("unknown long option")
            << QStringList{QStringLiteral("--bogus")} << 2 << QString()
            << QStringLiteral("kvtquelt: Unknown option 'bogus'.\nUsage: kvtquelt [options]");
        QTest::newRow("unknown short option")
            << QStringList{QStringLiteral("-x")} << 2 << QString() << QStringLiteral("Unknown option 'x'.");
        // The usage text is expected on standard error with code 2, while -h gives it on standard
        // output with code 0.
        QTest::newRow("question mark") << QStringList{QStringLiteral("-?")} << 2 << QString() << usage;
        // The mistake wins although --help comes first: no help is printed, and the code is 2.
        QTest::newRow("unknown option beside --help")
            << QStringList{QStringLiteral("--help"), QStringLiteral("--bogus")} << 2 << QString()
            << QStringLiteral("Unknown option 'bogus'.");
        QTest::newRow("argument") << QStringList{QStringLiteral("file.txt")} << 2 << QString()
                                  << QStringLiteral("Unexpected argument 'file.txt'.");
        // The option stands last, so there is no following argument to take as its value.
        QTest::newRow("Qt option without its value") << QStringList{QStringLiteral("-platform")} << 2 << QString()
                                                     << QStringLiteral("Missing value after '-platform'.");
        QTest::newRow("status, no copy running")
            << QStringList{QStringLiteral("--status")} << 3 << QString() << QString::fromUtf8(NoRunningCopyText);
        // With --json the failure is still the same plain text on standard error, and standard
        // output stays empty for whoever parses it.
        QTest::newRow("status as json, no copy running")
            << QStringList{QStringLiteral("--json"), QStringLiteral("--status")} << 3 << QString()
            << QString::fromUtf8(NoRunningCopyText);
        // The launcher leaves this one to the program, which asks the same way.
        QTest::newRow("status with a Qt option, no copy running")
            << QStringList{QStringLiteral("--status"), QStringLiteral("-platform"), QStringLiteral("offscreen")} << 3
            << QString() << QString::fromUtf8(NoRunningCopyText);
        QTest::newRow("json alone") << QStringList{QStringLiteral("--json")} << 2 << QString()
                                    << QStringLiteral("--json goes with --status.");
        QTest::newRow("csv alone") << QStringList{QStringLiteral("--csv")} << 2 << QString()
                                   << QStringLiteral("--csv goes with --history.");
        // --status does not make --csv acceptable; the message is the same as for --csv alone.
        QTest::newRow("csv with status") << QStringList{QStringLiteral("--status"), QStringLiteral("--csv")} << 2
                                         << QString() << QStringLiteral("--csv goes with --history.");
        QTest::newRow("history alone") << QStringList{QStringLiteral("--history")} << 2 << QString()
                                       << QStringLiteral("--history needs --csv.");
        // Two complaints would fit here, the missing --csv and the misplaced --json; the second is
        // the one expected.
        QTest::newRow("history as json") << QStringList{QStringLiteral("--history"), QStringLiteral("--json")} << 2
                                         << QString() << QStringLiteral("--json goes with --status.");
        // --csv is given so that the clash of the two commands is the one thing left to complain
        // about.
        QTest::newRow("history and status")
            << QStringList{QStringLiteral("--history"), QStringLiteral("--csv"), QStringLiteral("--status")} << 2
            << QString() << QStringLiteral("--history and --status go one at a time.");
        // A missing history file is no error: the header line still comes out, with code 0.
        // Compare historyFileUnreadable, where a file exists but cannot be read.
        QTest::newRow("history, nothing recorded")
            << QStringList{QStringLiteral("--csv"), QStringLiteral("--history")} << 0
            << QStringLiteral("time,login,balance,credit,blocked,internet_on\n") << QString();
        // These start the program, which finds the copy we stand for running.
        QTest::newRow("none") << QStringList{} << 0 << QString() << QString();
        QTest::newRow("Qt option") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} << 0
                                   << QString() << QString();
        // Session managers pass -session with an identifier when they restart a program; the pair
        // has to count as an ordinary start, not as an unknown option.
        QTest::newRow("session manager's restart")
            << QStringList{QStringLiteral("-session"), QStringLiteral("10d2e3f4a5b6c7")} << 0 << QString() << QString();
        // The value is joined to the option by "=", so this is a single argument and nothing after
        // it is consumed.
        QTest::newRow("Qt option with =")
            << QStringList{QStringLiteral("-qwindowtitle=KVT")} << 0 << QString() << QString();
    }
    // Checks one row of run_data. The child gets no session bus address and an empty data folder,
    // so the result does not depend on the desktop or on the history of the user who runs the
    // test.
    void run()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Never reach a copy running in the desktop session of whoever runs this.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // An empty data folder: no command makes anything in it.
        QTemporaryDir data;
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        p.setProcessEnvironment(env);
        p.start(Program(), args);
        // On a timeout the check returns from this function, and the destructor of QProcess kills
        // the child that still runs.
        QVERIFY(p.waitForFinished(20000));
        // Hidden entries are listed too, so a leftover dot file also fails the row.
        QCOMPARE(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        // Comes before the exit code, which means nothing after a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        // An empty expectation needs its own branch: contains() with an empty string is true for
        // any text, so unexpected output would go unnoticed.
        if (out.isEmpty())
            QCOMPARE(stdOut, QString());
        else
            QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
        if (err.isEmpty())
            QCOMPARE(stdErr, QString());
        else
            QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    }

    // A copy that runs answers --status over the bus, as JSON or as a line.
    void statusOfARunningCopy()
    {
        // A private bus for this test: the service name can be claimed on it without meeting the
        // desktop's own session bus.
        QProcess daemon;
        // --print-address=1 writes the bus address to descriptor 1, the standard output read
        // below; --nofork keeps the daemon our direct child, so that kill() at the end reaches it.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // Fails when the executable cannot be started, which skips the test instead of failing it.
        if (!daemon.waitForStarted())
            QSKIP("dbus-daemon is not installed");
        // The address is known only once the daemon has printed it, as one line whose line break
        // trimmed() takes off.
        QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        {
            // The connection is opened under a name of its own, by which it is closed below. The
            // braces around this part end the life of bus and account before that, because a
            // connection stays open while a QDBusConnection still refers to it.
            QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("copy"));
            // Owning this name is what makes the test process look like the running copy to the
            // children started below.
            QVERIFY(bus.registerService(ActivationServiceName));
            // The answer is made from this shared state, so the values set here are the ones
            // expected back: "home" as Profile, 1234.5 as Balance and "ok" as State.
            TAppState &s = AppState();
            s.ProfileName = QStringLiteral("home");
            s.MinBalance = QStringLiteral("10");
            s.IsBlocked = 0;
            s.Credit = 0;
            // 1234.5 has an exact float value, so widening it to double for the comparison below
            // changes nothing.
            s.Balance = 1234.5f;
            s.IntStatus = 1;
            TAccountBus account;
            QVERIFY(account.Register(bus));
            // Runs the program on the private bus and returns its exit code, or -1 if it is still
            // running after 20 seconds, in which case out keeps its old value. waitForFinished()
            // would not do here: it blocks this thread, the child would wait for an answer from
            // it, and neither could go on.
            const auto ask = [&](const QStringList &args, QString &out) {
                QProcess p;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
                p.setProcessEnvironment(env);
                p.start(Program(), args);
                // The object answers on our thread: keep the event loop going.
                if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000))
                    return -1;
                out = QString::fromUtf8(p.readAllStandardOutput());
                return p.exitCode();
            };
            QString out;
            QCOMPARE(ask({QStringLiteral("--status"), QStringLiteral("--json")}, out), 0);
            QJsonParseError error{};
            const QJsonObject json = QJsonDocument::fromJson(out.toUtf8(), &error).object();
            // A parse failure also gives an empty object, so this is checked before the values are
            // looked at.
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(json.value(QStringLiteral("Balance")).toDouble(), 1234.5);
            QCOMPARE(json.value(QStringLiteral("State")).toString(), QStringLiteral("ok"));
            QCOMPARE(json.value(QStringLiteral("Profile")).toString(), QStringLiteral("home"));
            // The value differs from run to run, so it just has to be positive; a missing key
            // reads as 0 and fails.
            QVERIFY(json.value(QStringLiteral("Updated")).toDouble() > 0);
            // Exactly what the program wrote with Qt's JSON writer before the
            // launcher answered by itself.
            QCOMPARE(out, QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(account.Snapshot().Properties()))
                                                .toJson(QJsonDocument::Compact)) +
                              u'\n');
            QCOMPARE(ask({QStringLiteral("--status")}, out), 0);
            // The line for people shows the balance with two decimals, 1234.5 as 1234.50, and the
            // internet as switched on because IntStatus is 1.
            QCOMPARE(out, QStringLiteral("1234.50 руб., интернет вкл.\n"));
            // Through the program rather than the launcher: the same answer.
            QCOMPARE(ask({QStringLiteral("--status"), QStringLiteral("-platform"), QStringLiteral("offscreen")}, out),
                     0);
            QCOMPARE(out, QStringLiteral("1234.50 руб., интернет вкл.\n"));
        }
        // Has to stand outside the braces, after the last reference to the connection is gone.
        QDBusConnection::disconnectFromBus(QStringLiteral("copy"));
        daemon.kill();
        daemon.waitForFinished();
    }

    // --status is answered without loading Qt or the program's module; any
    // other command loads them. Seen in the dynamic loader's own log.
    void statusLoadsNoQt_data()
    {
        QTest::addColumn<QStringList>("args");
        // Whether the program's module and Qt are expected in the log. It also picks the exit
        // code: with no bus to ask, the status rows end with 3, while --version ends with 0.
        QTest::addColumn<bool>("program");
        QTest::newRow("status") << QStringList{QStringLiteral("--status")} << false;
        QTest::newRow("status as json") << QStringList{QStringLiteral("--status"), QStringLiteral("--json")} << false;
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << true;
    }
    void statusLoadsNoQt()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, program);
        QTemporaryDir log;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Makes the glibc loader log each library it handles, including those opened at run time
        // with dlopen(), which a look at the linked libraries would miss.
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        // The loader adds a dot and the process id to this path, giving a name like "ld.1234". The
        // name is not known beforehand, so every file in the folder is read below.
        env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), log.filePath(QStringLiteral("ld")));
        p.setProcessEnvironment(env);
        p.start(Program(), args);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), program ? 0 : 3);
        QByteArray loaded;
        for (const QString &file : QDir(log.path()).entryList(QDir::Files))
            loaded += testenv::ReadBytes(log.filePath(file));
        // Expected in every row, and it also proves that a log was written: with an empty one, the
        // checks for absent libraries would pass for nothing.
        QVERIFY2(loaded.contains("libdbus-1.so"), loaded.constData());
        QCOMPARE(loaded.contains("libQt6Core.so"), program);
        QCOMPARE(loaded.contains("kvtquelt-app.so"), program);
    }

    // What the launcher links is searched first by every symbol lookup of
    // the program's module: libc alone (and the sanitizers' runtimes); libdbus
    // is loaded for --status only, Qt and the C++ runtime only with the module.
    void launcherLinksLittle()
    {
        // With LD_TRACE_LOADED_OBJECTS set, the loader lists the libraries a program is linked to,
        // indirect ones included, and ends without running it; ldd works the same way. The
        // --version argument is therefore not acted on.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(Program(), {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(20000));
        const QByteArray linked = p.readAllStandardOutput();
        // Shows that a list was printed at all, without which the checks for absent names would
        // prove nothing.
        QVERIFY2(linked.contains("libc.so"), linked.constData());
        for (const char *library : {"libdbus-1.so", "libQt6Core.so", "libsystemd.so"})
            QVERIFY2(!linked.contains(library), linked.constData());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Sanitizer runtimes can bring in the C++ runtime by themselves, so this is checked in
        // builds without them.
        QVERIFY2(!linked.contains("libstdc++.so"), linked.constData());
#endif
    }

    // The launcher finds the program's module beside its own real place (a
    // link to it elsewhere works); a copy without the module still answers
    // --status, and says what it misses for anything else.
    void launcherFindsTheModule_data()
    {
        QTest::addColumn<bool>("link"); // a link to the launcher, or a copy of it alone
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("linked") << true << QStringList{QStringLiteral("--version")} << 0
                                << QStringLiteral("kvtquelt ") + ProgramVersion() << QString();
        // The message is the dynamic loader's own, passed on by the launcher, and the exit code is
        // 1, apart from the 2 of a refused command line.
        QTest::newRow("copied alone") << false << QStringList{QStringLiteral("--version")} << 1 << QString()
                                      << QStringLiteral("kvtquelt-app.so: cannot open shared object file");
        // The same lone copy still answers this, with the code and text it would have beside its
        // module.
        QTest::newRow("copied alone, status") << false << QStringList{QStringLiteral("--status")} << 3 << QString()
                                              << QString::fromUtf8(NoRunningCopyText);
    }
    void launcherFindsTheModule()
    {
        QFETCH(bool, link);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir elsewhere;
        // Nothing but the launcher is put in this folder. A launcher that went by the path it was
        // started with, not by the target of the link, would find no module here.
        const QString program = elsewhere.filePath(QStringLiteral("bin/kvtquelt"));
        // Neither link() nor copy() makes missing folders, so bin/ has to exist first.
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        // QFile::copy() takes the permissions along, so the copy can be executed.
        QVERIFY(link ? QFile::link(Program(), program) : QFile::copy(Program(), program));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), exitCode);
        const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        // As in run(), an empty expectation means no output at all, not any output.
        QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.contains(out), qPrintable(stdOut));
        QVERIFY2(err.isEmpty() ? stdErr.isEmpty() : stdErr.contains(err), qPrintable(stdErr));
    }

    // --history --csv reads the file the store wrote, whether its writer
    // has closed it or still holds it (its last rows then only in the
    // log beside it), and leaves the folder as it found it.
    void historyAsCsv_data()
    {
        QTest::addColumn<bool>("writerOpen");
        QTest::newRow("writer closed") << false;
        QTest::newRow("writer still open") << true;
    }
    void historyAsCsv()
    {
        QFETCH(bool, writerOpen);
        QTemporaryDir data;
        // The place where the program looks for its history under XDG_DATA_HOME, which is set to
        // this temporary folder below.
        const QString file = data.filePath(QStringLiteral("kvtquelt/history.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        constexpr qint64 t0 = 1710504000; // 2024-03-15 12:00 UTC
        THistoryOptions options;
        options.FileName = file;
        // The store's clock stands still at the time of the last row, so the test does not depend
        // on the day it runs. The lambda needs no capture because t0 is a compile-time constant.
        options.Now = [] { return t0 + 3600; };
        auto store = std::make_unique<THistoryStore>(options);
        store->Open();
        // Open() is not checked for a result here; Working() tells whether the store can be used.
        QVERIFY(store->Working());
        // The fields come in the order of the CSV columns: this row turns into
        // "2024-03-15T12:00:00Z,user1,1234.50,0.00,0,1".
        store->Record({t0, QStringLiteral("user1"), 1234.5, 0, false, true});
        // The comma and the quotes in the login force CSV quoting: the field is put in quotes and
        // each quote inside is doubled, giving "other, ""x""". The negative balance and the credit
        // of 300 cover the other number columns.
        store->Record({t0 + 60, QStringLiteral("other, \"x\""), -12.3, 300, true, false});
        store->Record({t0 + 3600, QStringLiteral("user1"), 1200, 0, false, false});
        // Destroying the store closes the file; otherwise it stays open in this process until the
        // test function ends, after the child has read it.
        if (!writerOpen)
            store.reset();
        const QDir folder(QFileInfo(file).path());
        // Taken after the writer was closed or left open, so any file the store keeps beside the
        // database counts as already there.
        const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        p.setProcessEnvironment(env);
        p.start(Program(), {QStringLiteral("--history"), QStringLiteral("--csv")});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Looked at before the exit code, so that a failure shows the program's own message.
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()), QString());
        QCOMPARE(p.exitCode(), 0);
        // Compared whole, byte for byte, so the order of rows, the plain line feeds and the UTC
        // times are fixed as well; t0 + 60 comes out as 12:01:00Z.
        QCOMPARE(p.readAllStandardOutput(), QByteArray("time,login,balance,credit,blocked,internet_on\n"
                                                       "2024-03-15T12:00:00Z,user1,1234.50,0.00,0,1\n"
                                                       "2024-03-15T12:01:00Z,\"other, \"\"x\"\"\",-12.30,300.00,1,0\n"
                                                       "2024-03-15T13:00:00Z,user1,1200.00,0.00,0,0\n"));
        // Reading must neither add a file nor remove one, even while the writer holds the
        // database.
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }

    // A history file that exists but is no database is an error with code 1 and no header line,
    // unlike a missing file, which gives the header and code 0.
    void historyFileUnreadable()
    {
        QTemporaryDir data;
        const QString file = data.filePath(QStringLiteral("kvtquelt/history.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        // An SQLite file begins with a fixed header text, which a run of 'x' lacks.
        QVERIFY(testenv::WriteBytes(file, QByteArray(5000, 'x')));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        p.setProcessEnvironment(env);
        p.start(Program(), {QStringLiteral("--history"), QStringLiteral("--csv")});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()), HistoryUnreadableText(file) + u'\n');
        // The damaged file has to stay as it was, neither repaired nor replaced by a new one.
        QCOMPARE(testenv::ReadBytes(file), QByteArray(5000, 'x'));
    }

    void helpNamesOurOptionsOnly()
    {
        QProcess p;
        p.start(Program(), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(20000));
        const QString text = QString::fromLocal8Bit(p.readAllStandardOutput());
        // Proves that the help text did arrive, since the checks for absent options would also
        // pass on empty output.
        QVERIFY(text.contains(QStringLiteral("-v, --version")));
        // Qt's own options are accepted, not advertised.
        QVERIFY(!text.contains(QStringLiteral("-platform")));
        QVERIFY(!text.contains(QStringLiteral("-session")));
    }
};

// Runs without a display: a QCoreApplication is enough, and it provides the event handling that
// the bus test needs.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
