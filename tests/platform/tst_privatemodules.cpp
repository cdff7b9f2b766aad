/*
 * Checks where the program looks for its private modules. KVT_MODULE_DIR names the folder outright
 * when it is set; otherwise the folder is a relative path taken from the running executable. The
 * module's file name is then built from its short name, so "print" becomes kvtquelt-print.so in
 * that folder.
 */
#include "common/testenv.h"
#include "platform/paths.h"
#include "platform/privatemodules.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

class TestPrivateModules : public QObject {
    Q_OBJECT

    QByteArray saved_;

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        saved_ = qgetenv("KVT_MODULE_DIR");
    }
    // Runs after each test row, so neither an override nor its removal reaches the next one.
    void cleanup() { qputenv("KVT_MODULE_DIR", saved_); }

    void overrideNamesTheFolder_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << QByteArray("/opt/m") << "/opt/m";
        QTest::newRow("trailing slash") << QByteArray("/opt/m/") << "/opt/m";
        // The path is tidied as text, "/opt/x/../m" to "/opt/m"; the folders need not exist.
        QTest::newRow("dots") << QByteArray("/opt/x/../m") << "/opt/m";
    }
    void overrideNamesTheFolder()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, folder);
        qputenv("KVT_MODULE_DIR", value);
        QCOMPARE(PrivateModuleFolder(), folder);
        QCOMPARE(PrivateModuleFile(QStringLiteral("print")), folder + QStringLiteral("/kvtquelt-print.so"));
    }

    // Without the override the folder is found from the running binary. This
    // test's binary sits one folder below the build folder, as the program
    // does (bin/), so it finds the build's modules the way the program does.
    void foundFromTheProgramsFolder()
    {
        qunsetenv("KVT_MODULE_DIR");
        const QFileInfo exe(RunningExecutablePath());
        // Both sides are made canonical, so a build folder reached through a symlink still
        // compares equal.
        QCOMPARE(QFileInfo(exe.absolutePath() + QStringLiteral("/..")).canonicalFilePath(),
                 QFileInfo(testenv::BinaryDir()).canonicalFilePath());
        QVERIFY(QDir::isRelativePath(PrivateModuleFolderFromProgram()));
        QCOMPARE(PrivateModuleFolder(), QDir::cleanPath(exe.absolutePath() + u'/' + PrivateModuleFolderFromProgram()));
        const QString print = PrivateModuleFile(QStringLiteral("print"));
        QVERIFY2(QFileInfo(print).isFile(), qPrintable(print));
        // From bin/ the same relative path must reach the module too, as the program starts there.
        QVERIFY(QFileInfo(testenv::BinaryDir() + QStringLiteral("/bin/") + PrivateModuleFolderFromProgram() +
                          QStringLiteral("/kvtquelt-print.so"))
                    .isFile());
    }
};

QTEST_MAIN(TestPrivateModules)
#include "tst_privatemodules.moc"
