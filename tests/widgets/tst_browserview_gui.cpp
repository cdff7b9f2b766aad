/*
 * Drives TBrowserView with pages written to temporary folders and checks what arrives in its
 * document: text, character set, pictures, styles, table nesting and the fate of links. The usual
 * path is to write a page, call Navigate and read the document back. Where layout or painting
 * could trigger further loading, the test forces both before it looks. Files that could block a
 * reader are watched by a helper thread while the view works. The opener for links is shared by
 * all views, so it is reset after each test.
 */
#include "common/testenv.h"
#include "widgets/browserview_gui.h"
#include "widgets/pagemarkup.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Notices whether anybody opens a FIFO for reading: a writer's non-blocking
// open succeeds only then. It also frees such a reader, so a fault shows as
// a failure rather than a hang.
class TFifoWatch {
public:
    // Keeps the name as the bytes open() takes. The thread starts in the body, after the members
    // are initialised, so it finds the flags set, and path_ is not changed while it runs.
    explicit TFifoWatch(const QString &path) : path_(QFile::encodeName(path))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                // With no reader on the FIFO this open fails at once instead of waiting. When a
                // reader is blocked in its own open, this one succeeds, and the close that follows
                // gives the reader an end of file, so it goes on.
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened_ = true;
                    ::close(fd);
                }
                ::usleep(2000);
            }
        });
    }
    // The flag has to be set before the join or the loop would never end. The join cannot be left
    // out either, as destroying a std::thread that is still joinable ends the program.
    ~TFifoWatch()
    {
        stop_ = true;
        thread_.join();
    }
    bool Opened() const { return opened_; }

private:
    QByteArray path_;
    // Both flags are atomic because they are shared between two threads without a lock: the test's
    // thread writes stop_ and reads opened_, the watching thread does the reverse.
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread thread_;
};

// How deep tables stand inside tables in the document.
int TableDepth(const QTextFrame *frame)
{
    int deepest = 0;
    for (const QTextFrame *child : frame->childFrames())
        deepest = std::max(deepest, TableDepth(child) + (qobject_cast<const QTextTable *>(child) ? 1 : 0));
    return deepest;
}

// Fills the image because a new QImage has undefined pixels, and names the format so that the
// file's ending plays no part. Returns false when saving fails.
bool SavePicture(const QString &file, const QColor &colour)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(file, "PNG");
}
} // namespace

class TestBrowserView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    // The openers set by the tests capture local variables by reference. QTest calls this after
    // each test function and data row, before a later click could reach a variable that is gone.
    void cleanup() { TBrowserView::SetExternalOpener(nullptr); }

    void linkRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://localhost/news?id=1" << true;
        QTest::newRow("https") << "https://localhost/" << true;
        QTest::newRow("mailto") << "mailto:support@localhost" << true;
        QTest::newRow("mailto with a body") << "mailto:support@localhost?body=x&attach=/etc/passwd" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://localhost/" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("relative") << "setup.sh" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("other program") << "ssh://localhost" << false;
    }
    void linkRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        QList<QUrl> seen;
        TBrowserView::SetExternalOpener([&](const QUrl &u) { seen << u; });
        TBrowserView view;
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("p.htm"));
        QVERIFY(testenv::WriteBytes(page, "<html><body><a href=\"" + url.toUtf8() + "\">x</a></body></html>"));
        // Loading a real page first gives the checks below something to compare: after the click,
        // file and text must be the same as before it.
        view.Navigate(page);
        // Emitting the signal stands in for a mouse click, so the test depends on neither the
        // layout nor the position of the link.
        emit view.anchorClicked(QUrl(url));
        QCOMPARE(seen.size(), opened ? 1 : 0);
        // Only the address of a mail link reaches the mail program.
        if (opened && url.startsWith(QLatin1String("mailto")))
            QCOMPARE(seen.first(), QUrl(QStringLiteral("mailto:support@localhost")));
        // The view itself never follows the link.
        QCOMPARE(view.CurrentFile(), page);
        QCOMPARE(view.toPlainText(), QStringLiteral("x"));
    }

    void beforeNavigateCanCancel()
    {
        QList<QUrl> opened;
        TBrowserView::SetExternalOpener([&](const QUrl &u) { opened << u; });
        TBrowserView view;
        QUrl asked;
        // Returning true cancels the click: the callback sees the address, and the opener must
        // then not be called.
        view.OnBeforeNavigate = [&](const QUrl &u) {
            asked = u;
            return true;
        };
        emit view.anchorClicked(QUrl(QStringLiteral("http://localhost/a")));
        QCOMPARE(asked, QUrl(QStringLiteral("http://localhost/a")));
        QVERIFY(opened.isEmpty());
    }

    void noContextMenuAndReload()
    {
        TBrowserView view;
        QCOMPARE(view.contextMenuPolicy(), Qt::NoContextMenu);
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("p.htm"));
        QVERIFY(testenv::WriteBytes(page, "<p>one</p>"));
        view.Navigate(page);
        QVERIFY(view.toPlainText().contains(QStringLiteral("one")));
        QVERIFY(testenv::WriteBytes(page, "<p>two</p>"));
        // The path is the same as before, so the file has to be read again and not taken as
        // already shown.
        view.Navigate(page);
        QVERIFY(view.toPlainText().contains(QStringLiteral("two")));
        QCOMPARE(view.CurrentFile(), page);
    }

    void pictureFileShowsAsPicture()
    {
        TBrowserView view;
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("logo.gif"));
        QVERIFY(QFile::copy(QStringLiteral(":/pages/logo.gif"), picture));
        view.Navigate(picture);
        // GIF files start with these letters, so finding them in the text would mean the bytes
        // were shown as a page.
        QVERIFY(!view.toPlainText().contains(QStringLiteral("GIF8")));
        QCOMPARE(view.CurrentFile(), picture);
        QVERIFY(view.toHtml().contains(QStringLiteral("<img")));
        // The picture is asked for by its full file address, and its size of 296 by 212 proves
        // that it was really decoded, not just named in an img tag.
        const QVariant shown = view.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture));
        QCOMPARE(qvariant_cast<QImage>(shown).size(), QSize(296, 212));
    }

    void pageCharset_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("no declaration: Windows-1251")
            << QByteArray("<html><body><p>\xd1\xf2\xe0\xf2\xe8\xf1\xf2\xe8\xea\xe0</p></body></html>");
        QTest::newRow("declared Windows-1251")
            << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                          "</head><body><p>\xd1\xf2\xe0\xf2\xe8\xf1\xf2\xe8\xea\xe0</p></body></html>");
        QTest::newRow("declared UTF-8") << QByteArray("<html><head><meta charset=\"utf-8\"></head><body><p>") +
                                               QStringLiteral("Статистика").toUtf8() + "</p></body></html>";
        // The 2000 filler bytes push the declaration past the first 1024 bytes, so a search that
        // stops there would miss it and read the text as Windows-1251.
        QTest::newRow("UTF-8 declared after 1 KiB") << "<html><head><meta name=\"keywords\" content=\"" +
                                                           QByteArray(2000, 'k') +
                                                           "\"><meta charset=\"utf-8\"></head><body><p>" +
                                                           QStringLiteral("Статистика").toUtf8() + "</p></body></html>";
        QTest::newRow("UTF-8 with a byte order mark")
            << "\xEF\xBB\xBF<html><body><p>" + QStringLiteral("Статистика").toUtf8() + "</p></body></html>";
        // The word stands inside a comment and names no set, so the page has to be treated like
        // one without a declaration.
        QTest::newRow("the word only, Windows-1251")
            << QByteArray("<html><!-- charset --><body><p>\xd1\xf2\xe0\xf2\xe8\xf1\xf2\xe8\xea\xe0</p>"
                          "</body></html>");
    }
    void pageCharset()
    {
        QFETCH(QByteArray, page);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("stat.htm"));
        QVERIFY(testenv::WriteBytes(file, page));
        TBrowserView view;
        view.Navigate(file);
        // A byte order mark left in the text would fail here too, since trimmed() removes white
        // space and nothing else.
        QCOMPARE(view.toPlainText().trimmed(), QStringLiteral("Статистика"));
        QCOMPARE(view.CurrentFile(), file);
    }

    void rewrittenPictureIsReadAgain()
    {
        TBrowserView view;
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("p.htm"));
        const QString picture = dir.filePath(QStringLiteral("graf.png"));
        QVERIFY(testenv::WriteBytes(page, "<img src=\"graf.png\">"));
        // The same file name holds a red picture in the first round and a blue one in the second.
        // A picture kept from the first round would come back red and fail the second.
        for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(colour);
            QVERIFY(image.save(picture));
            view.Navigate(page);
            const QVariant shown =
                view.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("graf.png")));
            QCOMPARE(qvariant_cast<QImage>(shown).pixelColor(0, 0), colour);
        }
    }

    // Pictures and style sheets a page names, shown and painted: nothing
    // outside the page's folder is read, nothing blocks, nothing is read
    // without end.
    void pageResources_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<bool>("shown");
        QTest::newRow("picture beside the page") << "pic.png" << true;
        QTest::newRow("picture in a sub-folder") << "img/pic.png" << true;
        QTest::newRow("device") << "/dev/zero" << false;
        QTest::newRow("device as file URL") << "file:///dev/zero" << false;
        QTest::newRow("FIFO beside the page") << "fifo.png" << false;
        QTest::newRow("parent folder") << "../secret.png" << false;
        // ROOT stands for the temporary folder, whose name is not known until the test runs, and
        // is filled in there.
        QTest::newRow("absolute path outside") << "ROOT/secret.png" << false;
        QTest::newRow("symlink to outside") << "link.png" << false;
        QTest::newRow("symlink to the device") << "zero.png" << false;
        QTest::newRow("over the cap") << "big.png" << false;
        QTest::newRow("network") << "http://127.0.0.1:9/pic.png" << false;
    }
    void pageResources()
    {
        QFETCH(QString, src);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        // Resolves symlinks in the temporary path itself, so that a link leading out of the page's
        // folder is one the test has made.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        const QString folder = root + QStringLiteral("/page");
        QVERIFY(QDir(root).mkpath(QStringLiteral("page/img")));
        QVERIFY(SavePicture(folder + QStringLiteral("/pic.png"), Qt::red));
        QVERIFY(SavePicture(folder + QStringLiteral("/img/pic.png"), Qt::red));
        // Has the same 4 by 4 size as the permitted pictures, so if it were loaded, the check on
        // the size at the end would notice.
        QVERIFY(SavePicture(root + QStringLiteral("/secret.png"), Qt::blue));
        QVERIFY(QFile::link(root + QStringLiteral("/secret.png"), folder + QStringLiteral("/link.png")));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.png")));
        QFile big(folder + QStringLiteral("/big.png"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Growing the file by resize writes no data, so on most file systems the 17 MiB take up
        // next to no space.
        QVERIFY(big.resize(17 * 1024 * 1024));
        big.close();
        const QString fifo = folder + QStringLiteral("/fifo.png");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        src.replace(QStringLiteral("ROOT"), root);

        const QString page = folder + QStringLiteral("/p.htm");
        // The same address is used as style sheet and as picture, so one row covers both ways in
        // which a page can ask for a file.
        QVERIFY(testenv::WriteBytes(page, "<html><head><link rel=\"stylesheet\" href=\"" + src.toUtf8() +
                                              "\"></head><body><p>text</p><img src=\"" + src.toUtf8() +
                                              "\" width=\"4\" height=\"4\"></body></html>"));
        // The watch must be running before the view exists, or an early open of the FIFO would
        // block with nobody to free it.
        TFifoWatch watch(fifo);
        QElapsedTimer clock;
        clock.start();
        TBrowserView view;
        view.resize(300, 200);
        view.Navigate(page);
        // Asking for the size forces the layout and grab() forces the painting, so a picture that
        // is fetched late is fetched before the checks.
        view.document()->documentLayout()->documentSize();
        view.grab();
        const QVariant image = view.document()->resource(QTextDocument::ImageResource, QUrl(src));
        QVERIFY(!watch.Opened());
        // The limit of 20 seconds is wide on purpose: it is there to catch a very long read, not
        // to measure speed on a busy machine.
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(view.toPlainText().left(4), QStringLiteral("text"));
        const QImage picture = qvariant_cast<QImage>(image);
        if (shown) {
            QCOMPARE(picture.size(), QSize(4, 4));
            QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::red));
        } else {
            // A refused picture may come back as nothing, which casts to a null image of size 0 by
            // 0, or as some substitute. Both pass as long as the size is not that of the test's
            // pictures.
            QVERIFY(picture.size() != QSize(4, 4));
        }
    }

    void hostilePageFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("device") << "/dev/zero";
        QTest::newRow("folder") << "DIR";
        QTest::newRow("missing") << "DIR/none.htm";
    }
    void hostilePageFile()
    {
        QFETCH(QString, file);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("news.htm"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        file.replace(QStringLiteral("FIFO"), fifo).replace(QStringLiteral("DIR"), dir.path());
        TFifoWatch watch(fifo);
        TBrowserView view;
        // Old text is put in first, so that an empty view at the end means it was cleared, not
        // that it had never held anything.
        view.setHtml(QStringLiteral("<p>old</p>"));
        view.Navigate(file);
        QVERIFY(!watch.Opened());
        // The name is taken over even though the file was not read, so CurrentFile tells what was
        // asked for, not what was loaded.
        QCOMPARE(view.CurrentFile(), file);
        QVERIFY(view.toPlainText().isEmpty());
    }

    // A feed whose description nests thousands of tables reaches the view
    // flattened below the bound, its text kept.
    void nestedTablesBounded()
    {
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("news.htm"));
        // Opens 3000 tables, each in the cell of the one before, with "deep" in the innermost. The
        // paragraph after them shows whether the text behind the closing tags survives.
        const QByteArray html = "<html><body>" + QByteArray("<table><tr><td>x").repeated(3000) + "deep" +
                                QByteArray("</td></tr></table>").repeated(3000) + "<p>after</p></body></html>";
        QVERIFY(testenv::WriteBytes(page, html));
        TBrowserView view;
        view.resize(728, 315);
        view.Navigate(page);
        const int depth = TableDepth(view.document()->rootFrame());
        // The lower bound matters as well: a depth of 0 would mean that the tables were dropped
        // altogether, not flattened.
        QVERIFY2(depth >= 1 && depth <= MaxViewTableNesting, qPrintable(QString::number(depth)));
        // Laid out and drawn, as the page is when shown.
        view.document()->documentLayout()->documentSize();
        view.grab();
        QVERIFY(view.toPlainText().contains(QStringLiteral("deep")));
        QVERIFY(view.toPlainText().contains(QStringLiteral("after")));
    }

    // The report as its style sheets say: QTextDocument would draw the
    // heading at its own size, the table as narrow as its text, and a
    // stand-in for the first family named even when a later one is installed.
    void reportDrawnAsStyled()
    {
        QTemporaryDir dir;
        const QString installed = QFontDatabase::families().value(0);
        QVERIFY(!installed.isEmpty());
        // The first family does not exist and the second is one the system has just listed, so the
        // right choice does not depend on the machine. The heading's size, its colour and the
        // table's width are each checked below.
        const QByteArray css = "body { font-family: NoSuchFamilyKvt, '" + installed.toUtf8() +
                               "', sans-serif; font-size: 9pt }\n"
                               "h1 { font-size: 12pt; color: #1f4e8c }\ntable.stat { width: 100% }\n";
        QVERIFY(testenv::WriteBytes(dir.filePath(QStringLiteral("style.css")), css));
        const QString page = dir.filePath(QStringLiteral("stat.htm"));
        // The paragraph has the heading's text in bold 12pt set directly on it. It serves as the
        // measure for the h1, which gets the same size through the style sheet.
        QVERIFY(testenv::WriteBytes(page, "<html><head><link href=\"style.css\" rel=\"stylesheet\"></head><body>"
                                          "<h1>Heading</h1><p style=\"font-size: 12pt; font-weight: bold\">Heading</p>"
                                          "<table class=\"stat\"><tr><td>cell</td></tr></table></body></html>"));
        TBrowserView view;
        view.resize(728, 315);
        // The statistics page gives the same sheets as the default too.
        view.Navigate(page, QString::fromUtf8(css));
        view.grab();

        // Looks for the first block with that text instead of counting blocks, as the document may
        // start with an empty one. The paragraph must be the block right after it.
        QTextBlock heading = view.document()->begin();
        while (heading.isValid() && heading.text() != QLatin1String("Heading"))
            heading = heading.next();
        QVERIFY(heading.isValid());
        const QTextBlock paragraph = heading.next();
        QCOMPARE(paragraph.text(), QStringLiteral("Heading"));
        // lineAt(0) needs a line to exist, and lines exist once the layout has run, which grab()
        // has seen to.
        QVERIFY(heading.layout()->lineCount() > 0 && paragraph.layout()->lineCount() > 0);
        // Equal text in equal bold type has equal width. If the h1 kept its built-in enlargement
        // on top of the 12pt, its line would come out wider.
        QCOMPARE(heading.layout()->lineAt(0).naturalTextWidth(), paragraph.layout()->lineAt(0).naturalTextWidth());
        QCOMPARE(heading.begin().fragment().charFormat().foreground().color(), QColor(0x1f, 0x4e, 0x8c));

        const QTextTable *table = nullptr;
        // Keeps the first table found among the root's direct children, and stays null when there
        // is none, which the check below catches.
        for (QTextFrame *frame : view.document()->rootFrame()->childFrames())
            table = table ? table : qobject_cast<QTextTable *>(frame);
        QVERIFY(table);
        QCOMPARE(table->format().width(), QTextLength(QTextLength::PercentageLength, 100));

        const QTextCharFormat cell = table->cellAt(0, 0).firstCursorPosition().charFormat();
        // The family that is installed must come first in the cell, ahead of the missing one the
        // sheet names before it.
        QCOMPARE(cell.fontFamilies().toStringList().value(0), installed);
    }

    // The summary report brings its own style; the pages shown after it must
    // not keep it.
    void styleSheetDoesNotLinger()
    {
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("stat.htm"));
        const QString blank = dir.filePath(QStringLiteral("webblank.htm"));
        QVERIFY(testenv::WriteBytes(report, "<html><body><p>report</p></body></html>"));
        QVERIFY(testenv::WriteBytes(blank, "<html><body><p>blank</p></body></html>"));
        // Reads the colour of the first piece of text in the first block, which in both pages is
        // the single paragraph.
        const auto colour = [](const TBrowserView &v) {
            return v.document()->firstBlock().begin().fragment().charFormat().foreground().color();
        };
        TBrowserView view;
        view.Navigate(report, QStringLiteral("p { color: #ff0000; }"));
        QCOMPARE(colour(view), QColor(Qt::red));
        // No sheet is passed this time. A document applies its default sheet while it takes in
        // HTML, so the old one has to be gone before this page is set, or the paragraph would be
        // red again.
        view.Navigate(blank);
        QVERIFY(view.document()->defaultStyleSheet().isEmpty());
        QVERIFY(colour(view) != QColor(Qt::red));
        QCOMPARE(view.toPlainText(), QStringLiteral("blank"));
    }
};

// The view is a widget and gets painted, so the test needs the full QApplication that this macro
// creates.
QTEST_MAIN(TestBrowserView)
#include "tst_browserview_gui.moc"
