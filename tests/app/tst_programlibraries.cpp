// Libraries the tray never needs are loaded when first used, not linked:
// the program's file names none of them, and their modules carry them.
#include "common/testenv.h"
#include "platform/privatemodules.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
// The NEEDED entries of an ELF file, as readelf lists them.
QStringList Needed(const QString &file)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), file});
    if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
        return {};
    QStringList needed;
    static const QRegularExpression entry(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
    auto it = entry.globalMatch(QString::fromLocal8Bit(readelf.readAllStandardOutput()));
    while (it.hasNext())
        needed << it.next().captured(1);
    return needed;
}

// The program's code: the module the launcher in bin/ loads.
QString Program()
{
    return testenv::BinaryDir() + QStringLiteral("/bin/") + PrivateModuleFolderFromProgram() +
           QStringLiteral("/kvtquelt-app.so");
}
} // namespace

class TestProgramLibraries : public QObject {
    Q_OBJECT

private slots:
    void notLinked_data()
    {
        QTest::addColumn<QString>("library");
        QTest::newRow("print support") << "libQt6PrintSupport.so";
        QTest::newRow("ISA-L") << "libisal.so";
        QTest::newRow("libcurl") << "libcurl";
    }
    void notLinked()
    {
        QFETCH(QString, library);
        const QStringList needed = Needed(Program());
        // The file was read: it names Qt at least.
        QVERIFY2(needed.filter(QStringLiteral("libQt6Core.so")).size() == 1, qPrintable(Program()));
        QVERIFY2(needed.filter(library).isEmpty(), qPrintable(needed.join(u' ')));
    }

    void printModuleCarriesPrintSupport()
    {
        const QString module = testenv::BinaryDir() + QStringLiteral("/bin/") + PrivateModuleFolderFromProgram() +
                               QStringLiteral("/kvtquelt-print.so");
        const QStringList needed = Needed(module);
        QVERIFY2(needed.filter(QStringLiteral("libQt6PrintSupport.so")).size() == 1, qPrintable(module));
    }
};

QTEST_MAIN(TestProgramLibraries)
#include "tst_programlibraries.moc"
