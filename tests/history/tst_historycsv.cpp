/*
 * Checks the CSV export of the balance history at three levels: a single row, a whole text made
 * from samples in memory, and a text read from a history file. The row cases fix the exact bytes,
 * including number format, quoting and encoding. The file cases tell a missing file, which gives
 * just the header, from one that cannot be read, which gives no value, and finally read back what
 * THistoryStore wrote.
 */
#include "common/testenv.h"
#include "history/historycsv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {
constexpr qint64 T0 = 1710504000; // 2024-03-15 12:00 UTC
} // namespace

Q_DECLARE_METATYPE(THistorySample)

class TestHistoryCsv : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void header() { QCOMPARE(HistoryCsvHeader(), QByteArray("time,login,balance,credit,blocked,internet_on\n")); }

    // One sample, one line, whatever the locale says about numbers.
    void row_data()
    {
        QTest::addColumn<THistorySample>("sample");
        QTest::addColumn<QByteArray>("line");
        const QString user = QStringLiteral("user1");
        QTest::newRow("plain") << THistorySample{T0, user, 123.45, 0.0, false, true}
                               << QByteArray("2024-03-15T12:00:00Z,user1,123.45,0.00,0,1\n");
        QTest::newRow("blocked, internet off, credit") << THistorySample{T0 + 59, user, -3.5, 300.0, true, false}
                                                       << QByteArray("2024-03-15T12:00:59Z,user1,-3.50,300.00,1,0\n");
        QTest::newRow("float noise rounds to the kopeck")
            << THistorySample{T0, user, 0.1 + 0.2, 1e6 + 0.005, false, true}
            << QByteArray("2024-03-15T12:00:00Z,user1,0.30,1000000.01,0,1\n");
        // Both figures would print as -0.00 if formatted directly: -0.004 rounds to zero but keeps
        // its sign, and -0.0 carries one from the start.
        QTest::newRow("no negative zero") << THistorySample{T0, user, -0.004, -0.0, false, true}
                                          << QByteArray("2024-03-15T12:00:00Z,user1,0.00,0.00,0,1\n");
        // The whole part of -0.07 is zero, so the minus sign cannot be taken from the whole part
        // alone.
        QTest::newRow("small negative") << THistorySample{T0, user, -0.07, 0.0, false, true}
                                        << QByteArray("2024-03-15T12:00:00Z,user1,-0.07,0.00,0,1\n");
        // Time 0 is an ordinary time here, not a mark for a missing one.
        QTest::newRow("epoch") << THistorySample{0, user, 1.0, 0.0, false, true}
                               << QByteArray("1970-01-01T00:00:00Z,user1,1.00,0.00,0,1\n");
        QTest::newRow("login with a comma") << THistorySample{T0, QStringLiteral("a,b"), 1.0, 0.0, false, true}
                                            << QByteArray("2024-03-15T12:00:00Z,\"a,b\",1.00,0.00,0,1\n");
        // A quote inside the login is doubled and the whole field is put in quotes.
        QTest::newRow("login with quotes") << THistorySample{T0, QStringLiteral("say \"hi\""), 1.0, 0.0, false, true}
                                           << QByteArray("2024-03-15T12:00:00Z,\"say \"\"hi\"\"\",1.00,0.00,0,1\n");
        // The line break is kept inside the quotes, so one record may span two physical lines.
        QTest::newRow("login with a line break") << THistorySample{T0, QStringLiteral("a\nb"), 1.0, 0.0, false, true}
                                                 << QByteArray("2024-03-15T12:00:00Z,\"a\nb\",1.00,0.00,0,1\n");
        QTest::newRow("Cyrillic login in UTF-8")
            << THistorySample{T0, QStringLiteral("абонент"), 1.0, 0.0, false, true}
            << QByteArray("2024-03-15T12:00:00Z,") + QStringLiteral("абонент").toUtf8() + ",1.00,0.00,0,1\n";
    }
    void row()
    {
        QFETCH(THistorySample, sample);
        QFETCH(QByteArray, line);
        // A comma for decimals must not leak in from the user's locale.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QByteArray out;
        AppendHistoryCsvRow(out, sample);
        // The default locale belongs to the whole process. It is put back before the comparison
        // because a failing QCOMPARE returns at once and would leave the Russian locale to the
        // tests that follow.
        QLocale::setDefault(before);
        QCOMPARE(out, line);
        QCOMPARE(HistoryCsv(std::vector{sample}), HistoryCsvHeader() + line);
    }

    void noFileGivesTheHeaderAndMakesNone()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("history.sqlite"));
        // The fallback text differs from the header, so a result without a value fails the
        // comparison instead of passing as an empty export.
        QCOMPARE(ReadHistoryCsv(file).value_or(QByteArray("unread")), HistoryCsvHeader());
        // The listing includes hidden entries, so neither the database nor any helper file beside
        // it may have been created by the read.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void unreadableFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("history.sqlite"));
        // The bytes do not form an SQLite database. Unlike a missing file, this has to come back
        // as no value, not as an empty history.
        QVERIFY(testenv::WriteBytes(file, QByteArray(5000, 'x')));
        QVERIFY(!ReadHistoryCsv(file).has_value());
    }

    // Every login's rows, in time order, as the store wrote them.
    void readsWhatTheStoreWrote()
    {
        QTemporaryDir dir;
        THistoryOptions options;
        options.FileName = dir.filePath(QStringLiteral("history.sqlite"));
        // The store's clock is fixed two hours after T0, so the samples below lie in its past.
        options.Now = [] { return T0 + 7200; };
        {
            // The store lives in its own block, so it is closed before the file is read.
            THistoryStore store(options);
            store.Open();
            QVERIFY(store.Working());
            // The logins alternate as b, a, b, so a result grouped or sorted by login would differ
            // from the one expected in time order.
            store.Record({T0, QStringLiteral("b"), 10.0, 0.0, false, true});
            store.Record({T0 + 60, QStringLiteral("a"), 20.5, 5.0, true, false});
            store.Record({T0 + 120, QStringLiteral("b"), 9.99, 0.0, false, true});
        }
        QCOMPARE(ReadHistoryCsv(options.FileName).value_or(QByteArray()), HistoryCsvHeader() +
                                                                              "2024-03-15T12:00:00Z,b,10.00,0.00,0,1\n"
                                                                              "2024-03-15T12:01:00Z,a,20.50,5.00,1,0\n"
                                                                              "2024-03-15T12:02:00Z,b,9.99,0.00,0,1\n");
    }
};

QTEST_GUILESS_MAIN(TestHistoryCsv)
#include "tst_historycsv.moc"
