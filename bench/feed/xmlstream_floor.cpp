// The floor of bench_feed's process time with the stack's XML reader: load
// QtCore, read the feed file, decode it to UTF-8 as the feed reader does and
// run QXmlStreamReader over it to the end, keeping nothing. bench_feed cannot
// be faster than this; whatever lies between the two is ours.
#include "news/feedreader.h"

#include <QFile>
#include <QXmlStreamReader>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    QFile in(QString::fromLocal8Bit(argv[1]));
    QByteArray utf8;
    if (!in.open(QIODevice::ReadOnly) || !XmlBytesToUtf8(in.readAll(), utf8))
        return 1;
    QXmlStreamReader x(utf8);
    x.setNamespaceProcessing(true);
    qsizetype tokens = 0;
    while (!x.atEnd()) {
        x.readNext();
        ++tokens;
    }
    return x.hasError() || tokens == 0 ? 1 : 0;
}
