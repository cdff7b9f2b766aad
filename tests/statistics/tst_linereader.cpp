// The record line reader: line ends, a file that grows while it is read, and
// lines too long to hold.
#include "common/testenv.h"
#include "statistics/linereader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using detailrun::TLineReader;

// Feeds a record line reader from a file that is appended to piece by piece, and checks the lines
// it hands out. Each row of the table gives the pieces, the line limit and the expected lines; a
// read follows each piece, and the last read is marked as final. A second test opens another
// reader at the offset the first has consumed and compares their line counts. The tests share one
// path, and the file is removed before each row, so no row sees another's bytes.
class TLineReaderTest : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    QString Path() const { return temp_.filePath(QStringLiteral("lines")); }

    bool Append(const QByteArray &bytes)
    {
        // f is closed, and so flushed, on return, so a read that follows finds the bytes in the
        // file.
        QFile f(Path());
        return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size();
    }

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(temp_.isValid());
    }
    void init() { QFile::remove(Path()); }

    void lines_data()
    {
        QTest::addColumn<QByteArrayList>("pieces"); // appended one by one, with a read after each
        QTest::addColumn<qint64>("maxLine");
        QTest::addColumn<QByteArrayList>("lines"); // "" stands for a skipped line too

        const QByteArray longLine(5000, 'x');
        QTest::newRow("LF, CR LF and CR")
            << QByteArrayList{"a\nb\r\nc\rd"} << qint64(100) << QByteArrayList{"a", "b", "c", "d"};
        // The first read stops right after the CR, so the LF that opens the second piece must not
        // count as an empty line.
        QTest::newRow("CR LF split between two reads")
            << QByteArrayList{"a\r", "\nb\r\n"} << qint64(100) << QByteArrayList{"a", "b"};
        QTest::newRow("no line end before the end")
            << QByteArrayList{"head\n", "tail"} << qint64(100) << QByteArrayList{"head", "tail"};
        QTest::newRow("over-long line in one read") << QByteArrayList{"head\n" + longLine + "\r\ngood\r\n"}
                                                    << qint64(100) << QByteArrayList{"head", "", "good"};
        // The limit is inclusive: 100 bytes against a limit of 100 come through whole.
        QTest::newRow("exactly the longest line") << QByteArrayList{QByteArray(100, 'y') + "\nz\n"} << qint64(100)
                                                  << QByteArrayList{QByteArray(100, 'y'), "z"};
        // One line of 15000 bytes spans three reads and its CR LF is split as well, yet it must
        // give a single empty entry, not one per read.
        QTest::newRow("over-long line while the file grows")
            << QByteArrayList{"head\r\n" + longLine, longLine, longLine + "\r", "\ngood\r\n"} << qint64(100)
            << QByteArrayList{"head", "", "good"};
        QTest::newRow("over-long line ended by a lone CR while the file grows")
            << QByteArrayList{"head\n" + longLine + "\r", "good\n"} << qint64(100)
            << QByteArrayList{"head", "", "good"};
        QTest::newRow("over-long last line")
            << QByteArrayList{"head\n", longLine} << qint64(100) << QByteArrayList{"head", ""};
    }
    void lines()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(qint64, maxLine);
        QFETCH(QByteArrayList, lines);
        // init() has removed the file, so this creates it empty and the reader opens it before it
        // holds a byte.
        QVERIFY(Append({}));
        TLineReader reader(Path(), maxLine);
        QVERIFY(reader.Open());
        QByteArrayList got;
        qint64 longest = 0;
        const auto take = [&](QByteArrayView line) {
            // The view does not own its bytes, so they are copied before the reader moves on.
            got << line.toByteArray();
            longest = std::max(longest, qint64(line.size()));
            return true;
        };
        qint64 size = 0;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QVERIFY(Append(pieces.at(i)));
            size += pieces.at(i).size();
            QVERIFY(reader.Read(i + 1 == pieces.size(), take));
        }
        QCOMPARE(got, lines);
        QVERIFY(longest <= maxLine);
        // Line ends and skipped bytes count as consumed too: "a\r" and "\nb\r\n" make 6.
        QCOMPARE(reader.Consumed(), size);
    }

    void countFromTheMiddleOfASkippedLine()
    {
        // A second reader started where the first stands counts the same
        // lines the first still hands out.
        QVERIFY(Append("head\n" + QByteArray(5000, 'x')));
        TLineReader reader(Path(), 100);
        QVERIFY(reader.Open());
        int first = 0;
        QVERIFY(reader.Read(false, [&](QByteArrayView) { return ++first, true; }));
        QCOMPARE(first, 1);
        QVERIFY(Append(QByteArray(300, 'x') + "\nlast\n"));
        TLineReader counter(Path(), 100);
        // This must come before the first reader goes on, since its Consumed() would move. The
        // counter starts inside the skipped line, and the 300 bytes just added keep the remainder
        // over the limit, so both should see that line and "last".
        QVERIFY(counter.Open(reader.Consumed()));
        int counted = 0;
        QVERIFY(counter.Read(true, [&](QByteArrayView) { return ++counted, true; }));
        int rest = 0;
        QVERIFY(reader.Read(true, [&](QByteArrayView) { return ++rest, true; }));
        QCOMPARE(counted, 2);
        QCOMPARE(rest, counted);
    }
};

QTEST_GUILESS_MAIN(TLineReaderTest)
#include "tst_linereader.moc"
