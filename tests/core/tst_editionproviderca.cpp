// What CA an edition builds in for its statistics server: the edition's
// provider-CA settings run in CMake's script mode in a scratch folder, where
// they leave the text they would embed in extra-ca.pem.
#include "common/testenv.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Ok starts false, so a run that never finished counts as a failed configure. Output holds what
// the script wrote to standard error, or the helper's own message when cmake did not run.
struct TConfigured {
    bool Ok = false;
    QString Output;
};

// Runs the CMake script once with the given defines and waits for it. The script works in the
// folder it is started in, so each caller's scratch folder gets its own extra-ca.pem and
// provider-ca.
TConfigured Configure(const QString &folder, const QStringList &defines)
{
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    QStringList args = defines;
    // The defines have to come before -P: cmake handles its arguments in order and runs the script
    // with the variables set so far.
    args << QStringLiteral("-P") << testenv::SourceDir() + QStringLiteral("/cmake/EditionProviderCa.cmake");
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(cmake, args);
    TConfigured r;
    // waitForFinished() is false both when the program could not start and when it outlasts 60
    // seconds. The message set here matches none of the error texts in the test rows, so a missing
    // cmake cannot pass for an expected refusal.
    if (cmake.isEmpty() || !p.waitForFinished(60000)) {
        r.Output = QStringLiteral("cmake did not run");
        return r;
    }
    r.Output = QString::fromLocal8Bit(p.readAllStandardError());
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    r.Ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

// True only if openssl started, ended normally within 60 seconds and returned 0. Its output is
// dropped, so a caller learns no more than success or failure.
bool Openssl(const QStringList &args, const QString &folder = QString())
{
    QProcess p;
    p.setWorkingDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

class TEditionProviderCaTest : public QObject {
    Q_OBJECT

    QTemporaryDir files_;
    // The exact bytes of given.pem, kept to compare with what the script embeds when an edition is
    // given that file.
    QByteArray givenCa_;

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(files_.isValid());
        // A provider's CA as a provider would give it, and files that are not one.
        QVERIFY(
            Openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                     QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("given.key"),
                     QStringLiteral("-subj"), QStringLiteral("/CN=provider CA"), QStringLiteral("-days"),
                     QStringLiteral("30"), QStringLiteral("-out"), QStringLiteral("given.pem")},
                    files_.path()));
        // The checks below depend on these bytes being a real certificate: if both sides were
        // empty, the "given" rows would compare equal and prove nothing.
        givenCa_ = testenv::ReadBytes(files_.filePath(QStringLiteral("given.pem")));
        QVERIFY(givenCa_.startsWith("-----BEGIN CERTIFICATE-----"));
        // The certificate comes first and the key after it, so the file begins just like a proper
        // CA file. Only a look at the whole content tells them apart.
        QVERIFY(testenv::WriteBytes(files_.filePath(QStringLiteral("withkey.pem")),
                                    givenCa_ + testenv::ReadBytes(files_.filePath(QStringLiteral("given.key")))));
        QVERIFY(testenv::WriteBytes(files_.filePath(QStringLiteral("text.pem")), "no certificate here\n"));
    }

    // The result column does two jobs: "made", "given" and "none" are configures that succeed, and
    // any other text is a piece of the error that the failed configure must print.
    void whatIsBuiltIn_data()
    {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("file");   // in the files folder; "fake-provider" names the old presets' path
        QTest::addColumn<QString>("result"); // "made", "given", "none" or the start of the error
        QTest::newRow("demo") << "demo" << QString() << "made";
        QTest::newRow("test") << "test" << QString() << "made";
        QTest::newRow("a provider's edition") << "mivora" << QString() << "none";
        // The edition name has to match whole: "demo2" begins with "demo" but gets no CA made for
        // it.
        QTest::newRow("a name like demo") << "demo2" << QString() << "none";
        QTest::newRow("a provider's edition with its CA") << "mivora"
                                                          << "given.pem"
                                                          << "given";
        QTest::newRow("demo with a CA") << "demo"
                                        << "given.pem"
                                        << "given";
        // Here the named file does not exist either, yet a CA is made, while the "missing.pem" row
        // below is an error. The difference lies in the path, not in the file being absent.
        QTest::newRow("demo configured by the old presets") << "demo"
                                                            << "fake-provider"
                                                            << "made";
        QTest::newRow("a CA with its key") << "mivora"
                                           << "withkey.pem"
                                           << "holds a private key";
        QTest::newRow("no certificate") << "mivora"
                                        << "text.pem"
                                        << "holds no PEM certificate";
        QTest::newRow("no such file") << "mivora"
                                      << "missing.pem"
                                      << "does not exist";
    }

    void whatIsBuiltIn()
    {
        QFETCH(QString, edition);
        QFETCH(QString, file);
        QFETCH(QString, result);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QStringList defines{QStringLiteral("-DKVT_EDITION_NAME=") + edition};
        // This path lies inside the scratch folder, which is created anew for each row, so the
        // data table can hold only a marker for it. Nothing here creates the file.
        if (file == u"fake-provider")
            defines << QStringLiteral("-DKVT_EXTRA_CA_BUNDLE=") +
                           scratch.filePath(QStringLiteral("fake-provider/ca.pem"));
        else if (!file.isEmpty())
            defines << QStringLiteral("-DKVT_EXTRA_CA_BUNDLE=") + files_.filePath(file);
        const TConfigured r = Configure(scratch.path(), defines);
        const bool configures = result == u"made" || result == u"given" || result == u"none";
        // Checked in both directions: a row that names an error fails if the configure succeeds.
        QVERIFY2(r.Ok == configures, qPrintable(r.Output));
        const QString dir = scratch.filePath(QStringLiteral("provider-ca"));
        // A CA with its key is made only for the demo and test editions given none.
        QCOMPARE(QFile::exists(dir + QStringLiteral("/ca.key")), result == u"made");
        const QByteArray embedded = testenv::ReadBytes(scratch.filePath(QStringLiteral("extra-ca.pem")));
        if (!configures) {
            // CMake wraps its messages' lines.
            QVERIFY2(r.Output.simplified().contains(result), qPrintable(r.Output));
        } else if (result == u"none") {
            // With no CA the script still has to leave the file, with nothing in it. Its existence
            // is checked apart from its content.
            QVERIFY(QFile::exists(scratch.filePath(QStringLiteral("extra-ca.pem"))));
            QCOMPARE(embedded, QByteArray());
        } else if (result == u"given") {
            // Byte for byte: the provider's file is embedded without rewriting.
            QCOMPARE(embedded, givenCa_);
        } else {
            QCOMPARE(embedded, testenv::ReadBytes(dir + QStringLiteral("/ca.pem")));
            QVERIFY(!embedded.contains("PRIVATE KEY"));
            // The fake provider's certificate chains to it for the loopback names.
            for (const QString &name : {QStringLiteral("-verify_hostname"), QStringLiteral("-verify_ip")}) {
                // openssl compares a host name and an IP address with different entries of a
                // certificate, so each needs its own option: "-verify_hostname" goes with
                // localhost and "-verify_ip" with 127.0.0.1.
                const QString value = name.endsWith(u"ip") ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost");
                QVERIFY2(Openssl({QStringLiteral("verify"), QStringLiteral("-CAfile"), QStringLiteral("ca.pem"), name,
                                  value, QStringLiteral("server.pem")},
                                 dir),
                         qPrintable(value));
            }
            QVERIFY(QFile::exists(dir + QStringLiteral("/server.key")));
        }
    }

    // A second configure keeps the CA and certificate it made: a fake provider
    // started with them still matches the program built before.
    void madeOnceAndKept()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QStringList defines{QStringLiteral("-DKVT_EDITION_NAME=demo")};
        QVERIFY(Configure(scratch.path(), defines).Ok);
        const QString dir = scratch.filePath(QStringLiteral("provider-ca"));
        const QByteArray ca = testenv::ReadBytes(dir + QStringLiteral("/ca.pem"));
        const QByteArray server = testenv::ReadBytes(dir + QStringLiteral("/server.pem"));
        // Two empty reads would compare equal below, so both files must have content before the
        // second run.
        QVERIFY(!ca.isEmpty() && !server.isEmpty());
        QVERIFY(Configure(scratch.path(), defines).Ok);
        QCOMPARE(testenv::ReadBytes(dir + QStringLiteral("/ca.pem")), ca);
        QCOMPARE(testenv::ReadBytes(dir + QStringLiteral("/server.pem")), server);
        // Without its key the CA is made anew, and the certificate with it.
        QVERIFY(QFile::remove(dir + QStringLiteral("/ca.key")));
        // With ca.key gone the old CA can sign nothing more. A server certificate kept from before
        // would not chain to the new CA, so both files have to change together.
        QVERIFY(Configure(scratch.path(), defines).Ok);
        QVERIFY(testenv::ReadBytes(dir + QStringLiteral("/ca.pem")) != ca);
        QVERIFY(testenv::ReadBytes(dir + QStringLiteral("/server.pem")) != server);
        // The embedded copy has to follow the new CA, or the program would be built with one that
        // no longer matches the server certificate.
        QCOMPARE(testenv::ReadBytes(scratch.filePath(QStringLiteral("extra-ca.pem"))),
                 testenv::ReadBytes(dir + QStringLiteral("/ca.pem")));
    }
};

QTEST_GUILESS_MAIN(TEditionProviderCaTest)
#include "tst_editionproviderca.moc"
