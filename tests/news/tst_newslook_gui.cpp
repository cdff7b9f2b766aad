#include "common/testenv.h"
#include "news/newspage.h"
#include "widgets/browserview_gui.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

namespace {
const QColor Frame(0x6b, 0x82, 0x99);
const QColor Heading(0xe6, 0xf3, 0xff);
const QColor Unread(0xff, 0xc8, 0xc8);

TFeed DemoFeed()
{
    TFeed feed;
    feed.Title = QStringLiteral("Канал");
    feed.Description = QStringLiteral("Новости");
    feed.Link = QStringLiteral("http://localhost/");
    for (int i = 1; i <= 3; ++i)
        feed.Items.append({QStringLiteral("Заголовок %1").arg(i),
                           QString::number(10 - i),
                           QStringLiteral("Текст новости номер %1.").arg(i),
                           {QDate(2026, 1, i), QTime(9, 0)}});
    return feed;
}

// The page as the view shows it in the main window's place.
struct TShown {
    QTemporaryDir dir;
    TBrowserView view;
    QImage image;
    explicit TShown(const QByteArray &page)
    {
        const QString file = dir.filePath(QStringLiteral("news.htm"));
        testenv::WriteBytes(file, page + "\r\n");
        view.resize(728, 600);
        view.Navigate(file);
        view.document()->documentLayout()->documentSize();
        image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Where the text stands, in the picture.
    QRect Where(const QString &text) const
    {
        const QTextBlock block = view.document()->find(text).block();
        const QRectF r = view.document()->documentLayout()->blockBoundingRect(block);
        return r.toAlignedRect().translated(0, -view.verticalScrollBar()->value());
    }
    QColor At(int x, int y) const { return image.pixelColor(x, y); }
};
} // namespace

// The news and messages pages as their style says and a browser shows them:
// the channel heading on its colour, each item in a 1-pixel frame, one line
// of space between items.
class TestNewsLook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void channelHeading()
    {
        const TShown s(RenderNewsPage(DemoFeed(), QDateTime::currentDateTime()));
        const QRect heading = s.Where(QStringLiteral("Канал. Новости"));
        QVERIFY(heading.isValid());
        // Across the whole row, not behind the text alone.
        for (const int x : {s.image.width() / 2, s.image.width() - 20})
            QCOMPARE(s.At(x, heading.center().y()), Heading);
    }

    void itemFrames_data()
    {
        QTest::addColumn<bool>("messages");
        QTest::addColumn<QColor>("headingColour");
        QTest::newRow("news") << false << Heading;
        QTest::newRow("unread messages") << true << Unread;
    }
    void itemFrames()
    {
        QFETCH(bool, messages);
        QFETCH(QColor, headingColour);
        const TFeed feed = DemoFeed();
        const QDateTime now = QDateTime::currentDateTime();
        const TShown s(messages ? RenderMessagesPage(feed, -1, now).Html : RenderNewsPage(feed, now));
        const QRect first = s.Where(QStringLiteral("Заголовок 1"));
        const QRect text = s.Where(QStringLiteral("Текст новости номер 1."));
        const QRect second = s.Where(QStringLiteral("Заголовок 2"));
        QVERIFY(first.isValid() && text.isValid() && second.isValid());
        QVERIFY(second.top() < s.image.height());
        QCOMPARE(s.At(s.image.width() - 20, first.center().y()), headingColour);

        // From the first item's text down to the second heading: its frame's
        // bottom, a white line, the next frame's top; no band of frame colour.
        const int x = s.image.width() / 2;
        QList<int> frameRows;
        for (int y = text.bottom(); y < second.top(); ++y)
            if (s.At(x, y) == Frame)
                frameRows << y;
        QCOMPARE(frameRows.size(), 2);
        const int gap = frameRows[1] - frameRows[0] - 1;
        QVERIFY2(gap >= 8 && gap <= 24, qPrintable(QString::number(gap)));
        for (int y = frameRows[0] + 1; y < frameRows[1]; ++y)
            QCOMPARE(s.At(x, y), QColor(Qt::white));

        // Left and right: one pixel of frame beside the item's white.
        const int y = text.center().y();
        int left = 0;
        while (left < s.image.width() && s.At(left, y) == QColor(Qt::white))
            ++left;
        QCOMPARE(s.At(left, y), Frame);
        QVERIFY(s.At(left + 1, y) != Frame);
        int right = s.image.width() - 1;
        while (right > 0 && s.At(right, y) == QColor(Qt::white))
            --right;
        QCOMPARE(s.At(right, y), Frame);
        QVERIFY(s.At(right - 1, y) != Frame);
    }
};

QTEST_MAIN(TestNewsLook)
#include "tst_newslook_gui.moc"
