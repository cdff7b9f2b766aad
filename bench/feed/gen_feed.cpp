// Writes a news feed of the size a busy portal publishes: RSS 2.0 with a
// channel and N items, Russian titles and HTML descriptions (escaped),
// RFC 822 dates. Windows-1251 by default, UTF-8 with --utf8.
//
//   bench_feed_gen OUT.xml [ITEMS=500] [--utf8]
#include "news/codepages.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {
// Lower-case UTF-8 text without percent signs, so a picked word can't be mistaken for a
// placeholder by a later arg() call.
const char *const Words[] = {"провайдер", "сеть",        "абонент",      "тариф",  "скорость", "интернет",
                             "оплата",    "поддержка",   "оборудование", "работы", "город",    "новости",
                             "услуга",    "подключение", "телевидение",  "роутер", "линия",    "узел",
                             "офис",      "акция",       "бонус",        "ремонт"};

// Picks words with repeats allowed, joins them with spaces and capitalises the first letter. The
// count must be at least 1, because s[0] needs a character to work on.
QString Sentence(QRandomGenerator &rnd, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << QString::fromUtf8(Words[rnd.bounded(int(std::size(Words)))]);
    QString s = out.join(u' ');
    s[0] = s[0].toUpper();
    return s;
}

// The ampersand goes first: "<b>" becomes "&lt;b&gt;", while replacing it last would turn that
// into "&amp;lt;b&amp;gt;".
QString Escaped(QString s)
{
    return s.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_feed_gen OUT.xml [ITEMS=500] [--utf8]\n");
        return 2;
    }
    int items = 500;
    bool utf8 = false;
    // The options may come in either order. Anything but --utf8 is taken as the item count, and
    // text that is no number gives 0, hence a channel without items.
    for (int i = 2; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--utf8")
            utf8 = true;
        else
            items = QByteArray(argv[i]).toInt();
    }
    // A fixed seed, so that one build given the same arguments writes the same feed each time and
    // timings stay comparable.
    QRandomGenerator rnd(20091);
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\r\n<rss version=\"2.0\" "
                                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\r\n<channel>\r\n"
                                 "<title>Новости портала</title>\r\n<link>http://portal.example/</link>\r\n"
                                 "<description>Главные новости города и сети</description>\r\n"
                                 "<language>ru</language>\r\n")
                      .arg(utf8 ? QStringLiteral("utf-8") : QStringLiteral("windows-1251"));
    for (int n = 0; n < items; ++n) {
        const QString html =
            QStringLiteral("<p><b>%1.</b> %2 <a href=\"http://portal.example/n/%3\">%4</a>. %5.</p>")
                .arg(Sentence(rnd, 4), Sentence(rnd, 18), QString::number(n), Sentence(rnd, 2), Sentence(rnd, 14));
        // 1 to 28, a day that exists in every month, February included.
        const int day = 1 + rnd.bounded(28);
        const int month = rnd.bounded(12);
        // %2 stands twice, so link and guid are equal. The first arg() fills %1 to %7 in one pass;
        // each later one fills the lowest number left, so their order gives hours, minutes,
        // seconds, padded as in "07".
        xml += QStringLiteral("<item>\r\n<title>%1</title>\r\n<link>http://portal.example/n/%2</link>\r\n"
                              "<description>%3</description>\r\n<category>%4</category>\r\n"
                              "<guid>http://portal.example/n/%2</guid>\r\n"
                              "<pubDate>%5, %6 %7 2026 %8:%9:%10 +0300</pubDate>\r\n</item>\r\n")
                   .arg(Escaped(Sentence(rnd, 6)), QString::number(n), Escaped(html), Sentence(rnd, 1),
                        QLatin1String(days[rnd.bounded(7)]), QString::number(day), QLatin1String(months[month]))
                   .arg(rnd.bounded(24), 2, 10, QLatin1Char('0'))
                   .arg(rnd.bounded(60), 2, 10, QLatin1Char('0'))
                   .arg(rnd.bounded(60), 2, 10, QLatin1Char('0'));
    }
    xml += QStringLiteral("</channel>\r\n</rss>\r\n");
    QFile out(QString::fromLocal8Bit(argv[1]));
    // The encoding has to match the one declared in the XML prolog, so both follow the same flag.
    const QByteArray bytes = utf8 ? xml.toUtf8() : EncodeCp1251Lossy(xml);
    // A short write counts as a failure too, so a cut-off feed isn't reported as done.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%d items, %lld bytes\n", items, static_cast<long long>(bytes.size()));
    return 0;
}
