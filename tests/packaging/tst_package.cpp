/*
 * Builds a Debian package into a temporary folder once, unpacks it there, and lets the test slots
 * examine either the package file or the unpacked tree. Qt Test calls initTestCase before the
 * other slots and skips them if it fails, so they can rely on the two paths it stores. External
 * tools are started through one helper that returns exit code and output together, which lets a
 * failed check print what the tool said. The slots leave the shared paths unchanged, so they can
 * also be run singly.
 */
#include "app/commandline.h"
#include "common/testenv.h"
#include "platform/autostart.h"
#include "platform/privatemodules.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The Debian package as a user gets it: built with cpack from this build
// tree, unpacked, run, and checked with the distribution's own validators.
class TestPackage : public QObject {
    Q_OBJECT
    QTemporaryDir work_;
    // Both paths lie inside work_, whose destructor removes the package and the unpacked tree.
    QString deb_;
    QString root_;

    // The code stays -1 unless the process ends normally, so a comparison with 0 also covers a
    // failed start, a timeout and a crash.
    struct TRun {
        int code = -1;
        QString out;
    };
    static TRun Run(const QString &program, const QStringList &args, int timeoutMs = 240000)
    {
        // Being local, the process object kills a child that is still running after a timeout when
        // it goes out of scope.
        QProcess p;
        // Errors and normal output arrive in one text, so callers that demand empty or exact
        // output also notice messages on stderr.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        TRun r;
        // The start has its own limit of 10 seconds; timeoutMs counts from there.
        if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
            r.out = program + QStringLiteral(" did not run: ") + p.errorString();
            return r;
        }
        r.out = QString::fromLocal8Bit(p.readAll());
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }
    static void NeedTool(const char *tool)
    {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QFAIL(qPrintable(
                QStringLiteral("%1 is missing: scripts/install-deps.sh installs it").arg(QString::fromLatin1(tool))));
    }
    // Reads one control field from deb_, so initTestCase must have set it. Trimming drops the
    // final line break, which lets callers compare exactly; inner line breaks of a multi-line
    // field stay.
    QString Field(const QString &name) const
    {
        const TRun r = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_, name});
        return r.out.trimmed();
    }

private slots:
    void initTestCase()
    {
        // Checked before the build, so a missing tool is reported by name together with the script
        // that installs it.
        for (const char *tool :
             {"cpack", "dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate", "appstreamcli", "lintian"})
            NeedTool(tool);
        QVERIFY(work_.isValid());
        const QString out = work_.filePath(QStringLiteral("out"));
        // -B sends the package to the temporary folder, while the configuration file comes from
        // the build tree under test.
        const TRun built = Run(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"),
                                                         QStringLiteral("-B"), out, QStringLiteral("--config"),
                                                         testenv::BinaryDir() + QStringLiteral("/CPackConfig.cmake")});
        QVERIFY2(built.code == 0, qPrintable(built.out));
        const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // With more than one package, first() would pick one by sort order and the tests might
        // look at the wrong file.
        QCOMPARE(debs.size(), 1);
        deb_ = out + u'/' + debs.first();
        root_ = work_.filePath(QStringLiteral("root"));
        // -x extracts the files without installing the package or running its maintainer scripts,
        // so no root rights are needed.
        const TRun unpacked = Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, root_});
        QVERIFY2(unpacked.code == 0, qPrintable(unpacked.out));
    }

    void controlFields()
    {
        QCOMPARE(Field(QStringLiteral("Package")), QStringLiteral("kvtquelt"));
        // The edition's name is in the version.
        QCOMPARE(Field(QStringLiteral("Version")), ProgramVersion());
        // The closing underscore ends the version: for version 1.2, a file starting with
        // kvtquelt_1.2.1_ would not match.
        QVERIFY(QFileInfo(deb_).fileName().startsWith(QStringLiteral("kvtquelt_") + ProgramVersion() + u'_'));
        QCOMPARE(Field(QStringLiteral("Section")), QStringLiteral("net"));
        // Expects a name, a space and a bracketed address with exactly one @; the anchors reject
        // extra text on either side.
        QVERIFY(QRegularExpression(QStringLiteral("^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$"))
                    .match(Field(QStringLiteral("Maintainer")))
                    .hasMatch());
        const QString depends = Field(QStringLiteral("Depends"));
        // Found by dpkg-shlibdeps in the binary, with versions...
        for (const char *lib : {"libqt6widgets6 (>=", "libqt6dbus6 (>=", "libcurl4 (>=", "libc6 (>="})
            QVERIFY2(depends.contains(QLatin1String(lib)), qPrintable(depends));
        // ...the plugin package Qt needs for the SVG icons, and libdbus,
        // which the launcher loads for the status query.
        QVERIFY2(depends.contains(QStringLiteral("libqt6svg6")), qPrintable(depends));
        QVERIFY2(depends.contains(QStringLiteral("libdbus-1-3 (>=")), qPrintable(depends));
        const QString description = Field(QStringLiteral("Description"));
        const QStringList lines = description.split(u'\n');
        // The first line is the synopsis, so two lines mean that a longer description follows it.
        QVERIFY(lines.size() >= 2);
        for (const QString &line : lines)
            QVERIFY2(line.size() <= 80, qPrintable(line));
    }

    void layout_data()
    {
        // Paths have no leading slash because layout() puts root_ and a slash before them. Each
        // row is reported as a test of its own, so one missing file does not hide the others.
        QTest::addColumn<QString>("path");
        QTest::newRow("binary") << "usr/bin/kvtquelt";
        QTest::newRow("program module") << "usr/" KVT_APP_MODULE_DIR "/kvtquelt-app.so";
        QTest::newRow("launcher") << "usr/share/applications/kvtquelt.desktop";
        QTest::newRow("icon") << "usr/share/icons/hicolor/scalable/apps/kvtquelt.svg";
        QTest::newRow("manual") << "usr/share/man/man1/kvtquelt.1.gz";
        QTest::newRow("copyright") << "usr/share/doc/kvtquelt/copyright";
        QTest::newRow("changelog") << "usr/share/doc/kvtquelt/changelog.gz";
    }
    void layout()
    {
        QFETCH(QString, path);
        // isFile() is false for a directory, so a folder of the right name does not pass.
        QVERIFY2(QFileInfo(root_ + u'/' + path).isFile(), qPrintable(path));
    }

    // The print preview's module sits where the installed program looks for
    // it, and brings the library it needs into the package's dependencies.
    void printModuleWhereTheProgramLooks()
    {
        // The folder name is taken relative to usr/bin, where the program's binary lies in the
        // unpacked tree.
        const QString module = root_ + QStringLiteral("/usr/bin/") + PrivateModuleFolderFromProgram() +
                               QStringLiteral("/kvtquelt-print.so");
        QVERIFY2(QFileInfo(module).isFile(), qPrintable(module));
        const QString depends = Field(QStringLiteral("Depends"));
        QVERIFY2(depends.contains(QStringLiteral("libqt6printsupport6")), qPrintable(depends));
    }

    // ISA-L is loaded when installed, so the package only recommends it.
    void isalRecommended()
    {
        QVERIFY2(!Field(QStringLiteral("Depends")).contains(QStringLiteral("libisal")),
                 qPrintable(Field(QStringLiteral("Depends"))));
        // An exact comparison: a second recommended package or a version bound would fail here.
        QCOMPARE(Field(QStringLiteral("Recommends")), QStringLiteral("libisal2"));
    }

    void installedProgramRuns()
    {
        // Runs straight from the unpacked tree, with 20 seconds instead of the default four
        // minutes so that a hang shows early.
        const TRun r = Run(root_ + QStringLiteral("/usr/bin/kvtquelt"), {QStringLiteral("--version")}, 20000);
        QCOMPARE(r.code, 0);
        // A single warning on stderr would break this equality too, since Run merges the channels.
        QCOMPARE(r.out, QStringLiteral("kvtquelt ") + ProgramVersion() + u'\n');
    }

    // The installed program (its module) carries the provider CA it trusts
    // as text, so it reaches its server from anywhere; neither file names a
    // file of the build tree.
    void providerCaBuiltIn()
    {
        const QByteArray launcher = testenv::ReadBytes(root_ + QStringLiteral("/usr/bin/kvtquelt"));
        const QByteArray program =
            testenv::ReadBytes(root_ + QStringLiteral("/usr/" KVT_APP_MODULE_DIR "/kvtquelt-app.so"));
        // Empty data would pass the searches for forbidden names below, so both files must have
        // content first.
        QVERIFY(!launcher.isEmpty());
        QVERIFY(!program.isEmpty());
        // The folder is fixed at compile time. If it is empty there is no certificate to compare,
        // and the search for forbidden names still runs.
        const QString caDir = QStringLiteral(KVT_PROVIDER_CA_DIR);
        if (!caDir.isEmpty())
            QVERIFY(program.contains(testenv::ReadBytes(caDir + QStringLiteral("/ca.pem"))));
        // Searches the raw bytes, so a name counts wherever it stands, even inside a longer path.
        for (const char *name : {"provider-ca", "fake-provider", "ca.pem"}) {
            QVERIFY2(!program.contains(name), name);
            QVERIFY2(!launcher.contains(name), name);
        }
    }

    void launcherIsValid()
    {
        const QString desktop = root_ + QStringLiteral("/usr/share/applications/kvtquelt.desktop");
        const TRun r = Run(QStringLiteral("desktop-file-validate"), {desktop});
        // The validator can print warnings and still exit with 0, so its output must be empty as
        // well.
        QVERIFY2(r.code == 0 && r.out.trimmed().isEmpty(), qPrintable(r.out));
        const QByteArray text = testenv::ReadBytes(desktop);
        // The line breaks on both sides tie the match to a whole line: a longer key ending in Icon
        // or a longer icon name does not count.
        QVERIFY(text.contains("\nIcon=kvtquelt\n"));
        QVERIFY(text.contains("\nCategories=Network;\n"));
        QVERIFY(text.contains("\nName[ru]="));
    }

    void autostartEntryIsValid()
    {
        // The entry the program writes when it starts with the session, for
        // the installed binary; the launcher's icon is installed with it.
        const QString exe = root_ + QStringLiteral("/usr/bin/kvtquelt");
        const QByteArray entry =
            AutostartEntry(QStringLiteral("KVT.Mivora Quelt Edition"), exe, QDir::homePath() + QStringLiteral("/"));
        // The entry goes into the temporary folder, away from the user's own autostart folder; the
        // validator expects the .desktop ending.
        const QString file = work_.filePath(QStringLiteral("autostart.desktop"));
        QVERIFY(testenv::WriteBytes(file, entry));
        const TRun r = Run(QStringLiteral("desktop-file-validate"), {file});
        QVERIFY2(r.code == 0 && r.out.trimmed().isEmpty(), qPrintable(r.out));
        // The same constant is used for the entry's text and for the installed file's name, so a
        // renamed icon has to change in both places.
        QVERIFY(entry.contains("\nIcon=" + ApplicationIconName.toUtf8() + "\n"));
        QVERIFY(QFileInfo::exists(root_ + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/") +
                                  ApplicationIconName + QStringLiteral(".svg")));
    }

    void metainfoIsValid()
    {
        const QStringList files =
            QDir(root_ + QStringLiteral("/usr/share/metainfo")).entryList({QStringLiteral("*.metainfo.xml")});
        // The file's name is left open, but there must be exactly one, as the checks below look at
        // the first.
        QCOMPARE(files.size(), 1);
        const QString file = root_ + QStringLiteral("/usr/share/metainfo/") + files.first();
        // --no-net keeps the result independent of whether the addresses in the file can be
        // reached.
        const TRun one = Run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                              QStringLiteral("--pedantic"), file});
        QVERIFY2(one.code == 0, qPrintable(one.out));
        // The whole tree: the launchable names the launcher that is there.
        const TRun tree =
            Run(QStringLiteral("appstreamcli"), {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), root_});
        QVERIFY2(tree.code == 0, qPrintable(tree.out));
        const QByteArray text = testenv::ReadBytes(file);
        // Plain text matches: the content_rating tag is left open so that more attributes may
        // follow, while summary and description must occur without attributes, so a translated
        // summary alone is not enough.
        for (const char *part :
             {"<launchable type=\"desktop-id\">kvtquelt.desktop</launchable>", "<content_rating type=\"oars-1.1\"",
              "<screenshot type=\"default\">", "<summary>", "<description>"})
            QVERIFY2(text.contains(part), part);
    }

    void lintianFindsNoErrors()
    {
        // Warnings leave the exit code at 0; a tag of error level makes it non-zero.
        const TRun r = Run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error"), deb_});
        QVERIFY2(r.code == 0, qPrintable(r.out));
        // The multiline option lets ^ match at the start of each line; without it an error below
        // the first line would be missed.
        QVERIFY2(!r.out.contains(QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption)),
                 qPrintable(r.out));
        // Milder findings do not fail the test but are written to the log, unquoted so that their
        // line breaks stay readable.
        if (!r.out.trimmed().isEmpty())
            qInfo().noquote() << r.out;
    }
};

// Creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
