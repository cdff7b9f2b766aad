// Which editions may build with an update CA made in the build folder: the
// edition's update settings run in CMake's script mode in a scratch folder.
#include "common/testenv.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Runs EditionUpdate.cmake once per row with an edition name and, in some rows, a CA, then judges
// the run by its exit code, the key left in the folder and the error text. Only the exact names
// demo and test may go without a CA. Each row has its own scratch folder, so a key found there
// comes from that run.
class TEditionCaTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void buildLocalCaOnlyForDemoAndTest_data()
    {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<bool>("withCa");
        QTest::addColumn<bool>("configures");
        QTest::newRow("demo") << "demo" << false << true;
        QTest::newRow("test") << "test" << false << true;
        // From here to the empty name, no CA is given and the script must stop; near matches and
        // another case count as foreign names.
        QTest::newRow("a provider's edition") << "mivora" << false << false;
        QTest::newRow("a name like demo") << "demo2" << false << false;
        QTest::newRow("another case") << "Demo" << false << false;
        QTest::newRow("no name") << "" << false << false;
        QTest::newRow("a provider's edition with its CA") << "mivora" << true << true;
        QTest::newRow("demo with a CA") << "demo" << true << true;
    }
    void buildLocalCaOnlyForDemoAndTest()
    {
        QFETCH(QString, edition);
        QFETCH(bool, withCa);
        QFETCH(bool, configures);
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        QVERIFY(!cmake.isEmpty());
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        // Definitions must stand before -P, or the script does not see them.
        QStringList args{QStringLiteral("-DKVT_EDITION_NAME=") + edition};
        if (withCa)
            args << QStringLiteral("-DKVT_UPDATE_CA=") + testenv::BinaryDir() + QStringLiteral("/update-ca/ca.pem");
        args << QStringLiteral("-P") << testenv::SourceDir() + QStringLiteral("/cmake/EditionUpdate.cmake");
        QProcess p;
        // In script mode CMake takes the working directory as its build folder, so a new CA lands
        // in scratch.
        p.setWorkingDirectory(scratch.path());
        p.start(cmake, args);
        QVERIFY(p.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(p.readAllStandardError());
        // A crash counts as not configuring, too.
        QCOMPARE(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, configures);
        // A CA with its key beside it is made only where none was given.
        QCOMPARE(QFile::exists(scratch.filePath(QStringLiteral("update-ca/ca.key"))), configures && !withCa);
        if (!configures) {
            QVERIFY2(output.contains(QStringLiteral("KVT_UPDATE_CA is empty for the edition \"%1\"").arg(edition)),
                     qPrintable(output));
            QVERIFY(output.contains(QStringLiteral("-DKVT_UPDATE_CA=")));
        }
    }
};

QTEST_GUILESS_MAIN(TEditionCaTest)
#include "tst_editionca.moc"
