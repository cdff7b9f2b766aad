// The print preview comes from a module loaded at the first print; until
// then Qt Print Support is not in the process.
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "platform/privatemodules.h"
#include "widgets/browserview_gui.h"
#include "widgets/printpreview_gui.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
bool Mapped(const char *library)
{
    return testenv::ReadBytes(QStringLiteral("/proc/self/maps")).contains(library);
}

// The file of a library this process has loaded.
QString LoadedFile(const char *library)
{
    const QList<QByteArray> lines = testenv::ReadBytes(QStringLiteral("/proc/self/maps")).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype at = line.indexOf('/');
        if (at >= 0 && line.contains(library))
            return QString::fromLocal8Bit(line.mid(at));
    }
    return {};
}

// Prints view the way its page does; true when a preview dialog opened.
bool PreviewOpens(TBrowserView &view)
{
    bool previewed = false;
    QTimer::singleShot(0, &view, [&previewed] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->inherits("QPrintPreviewDialog")) {
            previewed = true;
            modal->close();
        }
    });
    view.PrintPreview();
    return previewed;
}
} // namespace

class TestPrintPreview : public QObject {
    Q_OBJECT

    QByteArray moduleDir_;
    QTemporaryDir elsewhere_;

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        moduleDir_ = qgetenv("KVT_MODULE_DIR");
        QVERIFY(elsewhere_.isValid());
    }
    void cleanup() { qputenv("KVT_MODULE_DIR", moduleDir_); }

    // Runs first: nothing has printed yet.
    void printSupportNotLoadedBeforeThePrint()
    {
        TBrowserView view;
        view.setPlainText(QStringLiteral("страница"));
        view.show();
        QVERIFY(!Mapped("libQt6PrintSupport"));
    }

    // The module missing or broken: the user is told which file failed, no
    // preview opens, and the next print tries again.
    void unusableModuleIsReported_data()
    {
        QTest::addColumn<QString>("content"); // "" none, "text", or a loaded library to copy
        QTest::newRow("no module") << "";
        QTest::newRow("not a library") << "text";
        QTest::newRow("a library without the entry") << "libz.so";
    }
    void unusableModuleIsReported()
    {
        QFETCH(QString, content);
        const QString dir = elsewhere_.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QVERIFY(QDir().mkpath(dir));
        qputenv("KVT_MODULE_DIR", QFile::encodeName(dir));
        const QString file = dir + QStringLiteral("/kvtquelt-print.so");
        if (content == u"text") {
            QVERIFY(testenv::WriteBytes(file, "not a module\n"));
        } else if (!content.isEmpty()) {
            const QString library = LoadedFile(content.toLatin1().constData());
            QVERIFY2(!library.isEmpty(), qPrintable(content));
            QVERIFY(QFile::copy(library, file));
        }
        QCOMPARE(PrivateModuleFile(QStringLiteral("print")), file);

        TScriptedDialogs dialogs;
        TBrowserView view;
        view.setPlainText(QStringLiteral("страница"));
        view.show();
        QVERIFY(!PreviewOpens(view));
        QCOMPARE(dialogs.Asked.size(), 1);
        QCOMPARE(dialogs.Asked.first().Type, TDialogType::Error);
        QCOMPARE(dialogs.Asked.first().Text, QStringLiteral("Не удалось загрузить ") + file);
        QVERIFY(!Mapped("libQt6PrintSupport"));
    }

    // The build's module: the preview opens.
    void previewFromTheModule()
    {
        QVERIFY2(!moduleDir_.isEmpty(), "ctest names the build's module folder in KVT_MODULE_DIR");
        TScriptedDialogs dialogs;
        TBrowserView view;
        view.setPlainText(QStringLiteral("страница"));
        view.show();
        QVERIFY(PreviewOpens(view));
        QVERIFY(dialogs.Asked.isEmpty());
        QVERIFY(Mapped("libQt6PrintSupport"));
        QVERIFY(Mapped("kvtquelt-print.so"));
        // Once loaded, the module stays: a later print needs no folder.
        qputenv("KVT_MODULE_DIR", QFile::encodeName(elsewhere_.path()));
        QVERIFY(PreviewOpens(view));
        QVERIFY(dialogs.Asked.isEmpty());
    }
};

QTEST_MAIN(TestPrintPreview)
#include "tst_printpreview_gui.moc"
