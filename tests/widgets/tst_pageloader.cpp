/*
 * Checks the functions that stand between a page and the outside, without a view: how a page's
 * bytes become text, which file a name in the page may lead to, how that file is read, and which
 * links may be passed on. The character set is found first and then used for decoding. A file name
 * is first resolved against the page's folder, and the loading is tested with files that are
 * missing a plain, bounded content. Each test builds its own input, so none depends on another.
 */
#include "common/testenv.h"
#include "widgets/pageloader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
const QByteArray Word1251("\xd1\xf2\xe0\xf2\xe8\xf1\xf2\xe8\xea\xe0"); // "Статистика"
// The same word takes 20 bytes here and 10 in Windows-1251, so reading either with the wrong set
// cannot give the expected text.
const QByteArray WordUtf8 = QStringLiteral("Статистика").toUtf8();
} // namespace

class TestPageLoader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void charset_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("body");
        // More than 1024 bytes of padding inside the head, so the declaration after it lies beyond
        // the first KiB.
        const QByteArray pad = "<meta name=\"description\" content=\"" + QByteArray(1500, 'x') + "\">";
        QTest::newRow("utf-8 BOM") << QByteArray("\xEF\xBB\xBF<p>") + WordUtf8 << QByteArray("utf-8") << WordUtf8;
        // The page contradicts itself: its mark says UTF-8, its meta tag says Windows-1251. The
        // mark has to win, and the text is encoded to match it.
        QTest::newRow("BOM wins over meta")
            << QByteArray("\xEF\xBB\xBF<head><meta charset=windows-1251></head><p>") + WordUtf8 << QByteArray("utf-8")
            << WordUtf8;
        QTest::newRow("meta charset after 1 KiB")
            << "<html><head><title>t</title>" + pad + "<meta charset=\"UTF-8\"></head><body><p>" + WordUtf8
            << QByteArray("utf-8") << WordUtf8;
        // Upper-case names and single quotes are valid HTML, so the search may depend on neither
        // lower case nor double quotes.
        QTest::newRow("http-equiv content type")
            << "<html><head><META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=utf-8'></head><p>" + WordUtf8
            << QByteArray("utf-8") << WordUtf8;
        QTest::newRow("http-equiv Windows-1251")
            << "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1251\"></head>" + Word1251
            << QByteArray("windows-1251") << Word1251;
        QTest::newRow("no declaration") << "<html><body><p>" + Word1251 << QByteArray("windows-1251") << Word1251;
        // The text looks like a declaration but stands in the title and in the body, so it must
        // not count. The two rows below do the same with a real meta tag inside a comment and
        // after the head has ended.
        QTest::newRow("the word in the text only")
            << "<html><head><title>charset=utf-8</title></head><body><p>charset=utf-8 " + Word1251
            << QByteArray("windows-1251") << Word1251;
        QTest::newRow("meta in a comment")
            << "<head><!-- <meta charset=utf-8> --></head><p>" + Word1251 << QByteArray("windows-1251") << Word1251;
        QTest::newRow("meta in the body")
            << "<head></head><body><meta charset=utf-8><p>" + Word1251 << QByteArray("windows-1251") << Word1251;
        // A set that is not known falls back to Windows-1251, the same as having no declaration.
        QTest::newRow("unknown set") << "<head><meta charset=x-no-such-set></head><p>" + Word1251
                                     << QByteArray("windows-1251") << Word1251;
        QTest::newRow("koi8-r") << QByteArray(
                                       "<head><meta charset=koi8-r></head><p>\xf3\xd4\xc1\xd4\xc9\xd3\xd4\xc9\xcb\xc1")
                                << QByteArray("koi8-r") << QByteArray("\xf3\xd4\xc1\xd4\xc9\xd3\xd4\xc9\xcb\xc1");
    }
    void charset()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, charset);
        QCOMPARE(PageCharset(page), charset);
        const QString text = DecodePage(page);
        // Finding the word shows that the decoding really used the set reported above. On failure
        // the last 40 characters are printed, as the word ends most of the pages.
        QVERIFY2(text.contains(QStringLiteral("Статистика")), qPrintable(text.right(40)));
        QVERIFY(!text.startsWith(QChar::ByteOrderMark));
    }

    void resourceFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // relative to the temporary root; empty: refused
        QTest::newRow("beside the page") << "pic.png"
                                         << "page/pic.png";
        QTest::newRow("in a sub-folder") << "img/sub.png"
                                         << "page/img/sub.png";
        // ROOT begins with a slash, so after the replacement the address has three slashes and an
        // empty host, which is the form of a local file.
        QTest::newRow("file URL inside") << "file://ROOT/page/pic.png"
                                         << "page/pic.png";
        QTest::newRow("parent folder") << "../secret.png"
                                       << "";
        // This leads back to page/pic.png, a file that exists inside the folder, and is refused
        // all the same: a step upwards is not accepted even when the result would be allowed.
        QTest::newRow("down and up again") << "img/../pic.png"
                                           << "";
        QTest::newRow("absolute path outside") << "ROOT/secret.png"
                                               << "";
        QTest::newRow("file URL outside") << "file://ROOT/secret.png"
                                          << "";
        QTest::newRow("device") << "/dev/zero"
                                << "";
        // A link is judged by where it leads, not by where it lies. This one points at secret.png
        // outside the folder, while the next one points at its neighbour, and for that the
        // target's path is returned, not the link's.
        QTest::newRow("symlink leading out") << "out.png"
                                             << "";
        QTest::newRow("symlink inside") << "in.png"
                                        << "page/pic.png";
        QTest::newRow("missing") << "none.png"
                                 << "";
        QTest::newRow("http") << "http://127.0.0.1:1/pic.png"
                              << "";
        // A file address with a host name means another machine, so it must not be read as the
        // local path /pic.png.
        QTest::newRow("remote file URL") << "file://localhost.invalid/pic.png"
                                         << "";
        QTest::newRow("data") << "data:image/png;base64,AAAA"
                              << "";
    }
    void resourceFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The expected path is built from the resolved root. If the temporary folder were itself
        // reached through a symlink, a resolved result would otherwise not match the text.
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        QVERIFY(QDir(root).mkpath(QStringLiteral("page/img")));
        QVERIFY(testenv::WriteBytes(root + QStringLiteral("/page/pic.png"), "p"));
        QVERIFY(testenv::WriteBytes(root + QStringLiteral("/page/img/sub.png"), "s"));
        QVERIFY(testenv::WriteBytes(root + QStringLiteral("/secret.png"), "x"));
        QVERIFY(QFile::link(root + QStringLiteral("/secret.png"), root + QStringLiteral("/page/out.png")));
        QVERIFY(QFile::link(QStringLiteral("pic.png"), root + QStringLiteral("/page/in.png")));
        name.replace(QStringLiteral("ROOT"), root);
        const QString got = PageResourceFile(root + QStringLiteral("/page"), QUrl(name));
        // An empty expectation stands for a refusal and is compared with an empty string. Joining
        // it to the root would ask for the root folder instead.
        QCOMPARE(got, expected.isEmpty() ? QString() : root + u'/' + expected);
    }

    void loadRefusesWhatIsNotARegularFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        QVERIFY(testenv::WriteBytes(folder + QStringLiteral("/a.css"), "p{}"));
        QByteArray out;
        // The good case comes first and leaves p{} in the buffer, so the check after the FIFO
        // shows that a refusal empties it and does not leave old bytes behind.
        QVERIFY(LoadPageResource(folder, QUrl(QStringLiteral("a.css")), out));
        QCOMPARE(out, QByteArray("p{}"));

        // Opening a FIFO would block for ever.
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.png")).constData(), 0600), 0);
        QVERIFY(!LoadPageResource(folder, QUrl(QStringLiteral("fifo.png")), out));
        QVERIFY(out.isEmpty());

        QVERIFY(QDir(folder).mkdir(QStringLiteral("dir.png")));
        QVERIFY(!LoadPageResource(folder, QUrl(QStringLiteral("dir.png")), out));

        // Over the cap: a sparse file costs nothing on disk.
        QFile big(folder + QStringLiteral("/big.png"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte over the limit is refused, and the same file cut back to exactly the limit is
        // read in full, so the limit itself still counts as allowed.
        QVERIFY(big.resize(PageResourceLimit + 1));
        big.close();
        QVERIFY(!LoadPageResource(folder, QUrl(QStringLiteral("big.png")), out));
        QVERIFY(big.resize(PageResourceLimit));
        QVERIFY(LoadPageResource(folder, QUrl(QStringLiteral("big.png")), out));
        QCOMPARE(out.size(), PageResourceLimit);

        // The program's own resources are always readable.
        QVERIFY(LoadPageResource(QString(), QUrl(QStringLiteral("qrc:/pages/webblank.htm")), out));
        QVERIFY(!out.isEmpty());
        QVERIFY(LoadPageResource(folder, QUrl(QStringLiteral(":/pages/logo.gif")), out));
        QVERIFY(out.startsWith("GIF8"));
    }

    void externalLink_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("target"); // empty: not opened
        QTest::newRow("http") << "http://localhost/a?b=c#d"
                              << "http://localhost/a?b=c#d";
        QTest::newRow("https") << "https://localhost/"
                               << "https://localhost/";
        QTest::newRow("plain mailto") << "mailto:support@localhost"
                                      << "mailto:support@localhost";
        // What follows the question mark could fill in a text, add receivers or name a file to
        // attach, so the address alone is kept.
        QTest::newRow("mailto with body") << "mailto:support@localhost?subject=Hi&body=text"
                                          << "mailto:support@localhost";
        QTest::newRow("mailto with attachment") << "mailto:a@localhost?attach=/home/u/.ssh/id_rsa"
                                                << "mailto:a@localhost";
        QTest::newRow("mailto with fragment") << "mailto:a@localhost#x"
                                              << "mailto:a@localhost";
        // The scheme comes back in lower case because QUrl normalises it, and the extra receiver
        // is dropped with the rest of the query.
        QTest::newRow("MAILTO") << "MAILTO:a@localhost?cc=b@localhost"
                                << "mailto:a@localhost";
        // The receiver is named just in the query. Once that is cut off no address remains, so the
        // link is not opened.
        QTest::newRow("mailto without address") << "mailto:?to=a@localhost&body=x"
                                                << "";
        // %3F is an encoded question mark. A mail program that decodes it would see a query after
        // all, so the link is refused, not shortened.
        QTest::newRow("encoded question mark") << "mailto:a@localhost%3Fbody=x"
                                               << "";
        // %0A decodes to a line feed, which in a mail header could begin a new Bcc line. This is
        // refused as a whole too.
        QTest::newRow("encoded line feed") << "mailto:a@localhost%0ABcc:b@localhost"
                                           << "";
        QTest::newRow("local file") << "file:///etc/passwd"
                                    << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
    }
    void externalLink()
    {
        QFETCH(QString, url);
        QFETCH(QString, target);
        const QUrl got = ExternalLinkTarget(QUrl(url));
        // An empty QUrl turns into an empty string, so one comparison covers both the links that
        // are opened and those that are not.
        QCOMPARE(got.toString(), target);
    }
};

// Nothing here is drawn, so the test gets by with a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestPageLoader)
#include "tst_pageloader.moc"
