#include "platform/systemfiles.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QTest>

class TestSystemFiles : public QObject {
    Q_OBJECT

private slots:
    // What is read, and that the array holds no room for the whole limit
    // when the file is small: a limit-sized block freed again raises
    // malloc's thresholds for the rest of the run.
    void readAtMost_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("empty") << qint64(0) << qint64(4 * 1024 * 1024);
        QTest::newRow("small, large limit") << qint64(300) << qint64(4 * 1024 * 1024);
        QTest::newRow("several pieces") << qint64(40000) << qint64(256 * 1024);
        QTest::newRow("cut at the limit") << qint64(70000) << qint64(64 * 1024);
        QTest::newRow("exactly the limit") << qint64(65536) << qint64(65536);
        QTest::newRow("zero limit") << qint64(100) << qint64(0);
    }
    void readAtMost()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, limit);
        QByteArray content(qsizetype(size), Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char('a' + i % 23);
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(content), size);
        QVERIFY(file.seek(0));
        const QByteArray got = ReadAtMost(file, limit);
        QCOMPARE(got, content.left(qsizetype(qMin(size, limit))));
        QVERIFY2(got.capacity() <= got.size() + 16 * 1024,
                 qPrintable(QStringLiteral("capacity %1 for %2 bytes").arg(got.capacity()).arg(got.size())));
    }

    // Any device, not only files, read past its first piece.
    void readAtMostDevice()
    {
        QByteArray content(50000, 'x');
        content[49999] = 'y';
        QBuffer buffer(&content);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(ReadAtMost(buffer, 1 << 20), content);
    }
};

QTEST_GUILESS_MAIN(TestSystemFiles)
#include "tst_systemfiles.moc"
