/*
 * Checks which links TBrowserView hands to the outside, how it decodes pages and shows pictures,
 * and that it reads rewritten files again. The tests write small files to a temporary folder, pass
 * them to Navigate and then look at the resulting text, document resources and CurrentFile. For
 * links they emit anchorClicked themselves, and an opener set by the test collects the addresses
 * instead of starting a program. That opener is static and so shared by the views, which is why it
 * has to be set before the signal and taken off afterwards.
 */
#include "common/testenv.h"
#include "ui/browserview_gui.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

class TestBrowserView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    // Runs after each test and data row, failed ones included. The openers capture local lists by
    // reference, so one left in place would refer to a list that no longer exists.
    void cleanup() { TBrowserView::SetExternalOpener(nullptr); }

    void linkRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << "http://localhost/news?id=1" << true;
        QTest::newRow("https") << "https://localhost/" << true;
        QTest::newRow("mailto") << "mailto:support@localhost" << true;
        // QUrl lower-cases the scheme when it parses an address, so this one counts as https.
        QTest::newRow("upper-case scheme") << "HTTPS://localhost/" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        // A relative address has no scheme at all and is refused like the schemes that are not on
        // the list.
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
        // The page is loaded first so that the checks on file and text below can show that the
        // link did not replace it.
        view.Navigate(page);
        emit view.anchorClicked(QUrl(url));
        QCOMPARE(seen.size(), opened ? 1 : 0);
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
        // Returning true cancels the link: the opener gets nothing, although linkRule shows that
        // an http address would otherwise reach it.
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
        // The path is the same as before, so this fails if the view treats an unchanged address as
        // already loaded.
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
        // GIF8 is how a GIF file begins; it would appear in the text if the picture were loaded as
        // a page.
        QVERIFY(!view.toPlainText().contains(QStringLiteral("GIF8")));
        QCOMPARE(view.CurrentFile(), picture);
        QVERIFY(view.toHtml().contains(QStringLiteral("<img")));
        // The picture is registered under its full file address. If nothing were found there, the
        // converted image would be null and its size would not match.
        const QVariant shown = view.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture));
        QCOMPARE(qvariant_cast<QImage>(shown).size(), QSize(296, 212));
    }

    // The three pages hold the same word, so one expected text serves them all. The escaped bytes
    // are its Windows-1251 form, one byte a letter: d1 is С and f2 is т. The first row covers the
    // fallback for a page that names no charset, the last a declaration that overrides it.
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
    }
    void pageCharset()
    {
        QFETCH(QByteArray, page);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("stat.htm"));
        QVERIFY(testenv::WriteBytes(file, page));
        TBrowserView view;
        view.Navigate(file);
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
        // Both rounds use the same view and file names, and only the picture changes. A picture
        // kept from the first round would still be red in the second.
        for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(colour);
            QVERIFY(image.save(picture));
            view.Navigate(page);
            // Here the resource is looked up by the relative name the page uses, not by a file
            // address. PNG is lossless, so the pixel must match the colour exactly.
            const QVariant shown =
                view.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("graf.png")));
            QCOMPARE(qvariant_cast<QImage>(shown).pixelColor(0, 0), colour);
        }
    }
};

// The view is a widget and needs a full application object, which the variant without a GUI does
// not create.
QTEST_MAIN(TestBrowserView)
#include "tst_browserview_gui.moc"
