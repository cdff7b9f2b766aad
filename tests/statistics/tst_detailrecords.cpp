// Record parsing, the day filter, the type table, the host-name rule, the
// month list, the date order of the row model and the reverse-lookup cache.
#include "common/testenv.h"
#include "server/endpoints.h"
#include "server/transport.h"
#include "statistics/datekeyshape.h"
#include "statistics/detailrecords.h"
#include "statistics/detailstatmodel.h"
#include "statistics/reverselookupcache.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// A store of the given dates, in this order, each row showing its own date.
struct TRows {
    // Shared because a TDetailBatch takes the same pointer. The rows hold raw pointers to text
    // allocated from this store, so it must live as long as they are read.
    std::shared_ptr<TDetailStore> Store;
    std::vector<QByteArray> Texts;
};

// Builds the store without parsing any records. The first date that Shape accepts fixes the shape,
// and later dates become keys of it. A date that does not fit gets NoKey and is kept as text in
// its row instead.
TRows MakeRows(const QList<QByteArray> &dates)
{
    TRows r;
    r.Store = std::make_shared<TDetailStore>();
    for (qsizetype i = 0; i < dates.size(); ++i) {
        // Set() can refuse a date and leave the shape unset, in which case the next date gets its
        // turn.
        if (!r.Store->Shape.IsSet())
            r.Store->Shape.Set(dates[i]);
        const quint64 key = r.Store->Shape.Key(dates[i]);
        // Host, port and bytes empty; the date only when it has another shape.
        const QByteArray text = (key == TDateKeyShape::NoKey ? dates[i] + '\t' : QByteArray()) + "\t\t";
        // A fitting date needs just the two tabs that separate empty host, port and bytes. Any
        // other date puts itself and a third tab in front. The bytes are copied because text is a
        // local, while the row keeps the pointer.
        char *at = r.Store->AllocText(size_t(text.size()));
        memcpy(at, text.constData(), size_t(text.size()));
        *r.Store->AddRow() = TDetailRow{key, at, 0, quint16(text.size()), 0, 0};
    }
    return r;
}
} // namespace

// The cases share no members: each builds the shape, store, model or cache it needs, so they can
// be run singly and in any order.
class TDetailRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    // A field is trimmed and then compared as a whole with the codes of the table. A match shows
    // the table entry, anything else shows the trimmed field itself.
    void trafficTypeName_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("shown");
        QTest::newRow("VoD") << "1012"
                             << "1012 VoD";
        QTest::newRow("unknown 1004") << "1004"
                                      << "1004";
        // The blanks and the tab go first, which leaves "10", and that is a known code.
        QTest::newRow("10 with blanks") << "  10 \t"
                                        << "10 Вх.интернет";
        QTest::newRow("15 night") << "15"
                                  << "15 Вх.интернет(ночь)";
        QTest::newRow("20 out") << "20"
                                << "20 Исх.интернет";
        QTest::newRow("1000") << "1000"
                              << "1000 Локальный";
        QTest::newRow("1010") << "1010"
                              << "1010 Видеокамера";
        // "100" begins with the code 10 and is itself the beginning of 1000, so neither kind of
        // prefix match may succeed.
        QTest::newRow("prefix of a code is no code") << "100"
                                                     << "100";
        QTest::newRow("code with more after it") << "10 x"
                                                 << "10 x";
        QTest::newRow("empty") << ""
                               << "";
        // Codes are compared as text; read as a number, "010" would wrongly become 10.
        QTest::newRow("leading zero is another code") << "010"
                                                      << "010";
    }
    void trafficTypeName()
    {
        QFETCH(QString, field);
        QFETCH(QString, shown);
        QCOMPARE(TrafficTypeName(field), shown);
        // The byte-level index used by the worker agrees with the text form.
        const int index = TrafficTypeIndex(TrimBlanks(field.toLatin1()));
        // A negative index means an unknown code, and the trimmed bytes stand for themselves.
        // Table entries hold Cyrillic text, which Latin-1 cannot carry, so they are compared as
        // UTF-8.
        QCOMPARE(index < 0 ? TrimBlanks(field.toLatin1()) : TrafficTypes.at(index).toUtf8(),
                 index < 0 ? shown.toLatin1() : shown.toUtf8());
    }

    void trafficTypesTable()
    {
        // The size matters beyond this test: rows store an index into the table, and
        // modelNamesReplaceLookedUpHosts() expects index 10, the last one, to be "1012 VoD".
        QCOMPARE(TrafficTypes.size(), 11);
        for (const QString &entry : TrafficTypes) {
            QVERIFY2(entry.size() <= 20, qPrintable(entry));
            // Takes the code before the first space and looks it up again, so "1012" must lead
            // back to "1012 VoD". Two entries with the same code would fail here.
            QCOMPARE(TrafficTypeName(entry.left(entry.indexOf(u' '))), entry);
        }
    }

    // Counting from one, the first field is the date, the second the host, the third the port and
    // the seventh the bytes. Whatever follows the seventh tab is the type; fields four to six are
    // skipped.
    void parseRecord_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("day");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        // The seventh field gives bytes 5000 and the eighth gives type 1012, while "6", "10" and
        // "1" in between are dropped.
        QTest::newRow("plain") << QByteArray("05.03.2009 10:00:00\t192.168.1.5\t80\t6\t10\t1\t5000\t1012") << true << 5
                               << QByteArray("192.168.1.5") << QByteArray("80") << QByteArray("5000")
                               << QByteArray("1012");
        // The tail " 15\tx \r" loses the blank in front and the blank and carriage return behind,
        // but keeps its inner tab: "15\tx".
        QTest::newRow("type keeps inner tabs, loses blanks")
            << QByteArray("31.03.2009\ta\tp\t4\t5\t6\tb\t 15\tx \r") << true << 31 << QByteArray("a") << QByteArray("p")
            << QByteArray("b") << QByteArray("15\tx");
        // Seven tabs are the minimum, and an empty type is valid. A date field of one character is
        // read as day 1.
        QTest::newRow("exactly seven tabs, empty type")
            << QByteArray("1\th\tp\t\t\t\tb\t") << true << 1 << QByteArray("h") << QByteArray("p") << QByteArray("b")
            << QByteArray();
        // One tab short, so there is no type field at all and the line is refused, unlike an empty
        // type.
        QTest::newRow("six tabs") << QByteArray("05.03.2009\th\tp\t4\t5\t6\tb") << false << 0 << QByteArray()
                                  << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("day not a number") << QByteArray("ab.03.2009\th\tp\t4\t5\t6\tb\t10") << false << 0
                                          << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        // The day is read from the first two characters. Here they are "5.", which is not a
        // number, so the line is refused rather than taken as day 5.
        QTest::newRow("one digit then a dot") << QByteArray("5.03.2009\th\tp\t4\t5\t6\tb\t10") << false << 0
                                              << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("empty line") << QByteArray() << false << 0 << QByteArray() << QByteArray() << QByteArray()
                                    << QByteArray();
    }
    void parseRecord()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        TDetailRecord rec;
        QCOMPARE(ParseDetailRecord(line, rec), ok);
        // After a refusal the contents of rec are not checked, so callers should not rely on them.
        if (!ok)
            return;
        QFETCH(int, day);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, port);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        QCOMPARE(rec.Day, day);
        // The date keeps its whole field, not just the day, because the list shows and sorts by
        // it.
        QCOMPARE(rec.Date.toByteArray(), line.left(line.indexOf('\t')));
        QCOMPARE(rec.Host.toByteArray(), host);
        QCOMPARE(rec.Port.toByteArray(), port);
        QCOMPARE(rec.Bytes.toByteArray(), bytes);
        QCOMPARE(rec.Type.toByteArray(), type);
    }

    // Both ends belong to the range. When first is greater than last the range is empty: the ends
    // are not swapped, and the range does not wrap round the end of the month.
    void dayFilter_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("kept");
        QTest::newRow("05 in 1-31") << 5 << 1 << 31 << true;
        QTest::newRow("05 in 5-5") << 5 << 5 << 5 << true;
        QTest::newRow("05 not in 6-31") << 5 << 6 << 31 << false;
        QTest::newRow("05 not in 1-4") << 5 << 1 << 4 << false;
        QTest::newRow("first > last keeps nothing") << 5 << 10 << 3 << false;
        // A day equal to one of the ends would slip through if a single comparison were enough;
        // both must hold.
        QTest::newRow("first > last, day at first") << 10 << 10 << 3 << false;
        QTest::newRow("first > last, day at last") << 3 << 10 << 3 << false;
    }
    void dayFilter()
    {
        QFETCH(int, day);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(bool, kept);
        QCOMPARE(DayInRange(day, first, last), kept);
    }

    // The rule looks at the leading characters and does not parse an address. The rows show which
    // prefixes are excluded and where a dot is part of the prefix.
    void hostLookupRule_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("lookedUp");
        QTest::newRow("172. looked up") << QByteArray("172.16.0.5") << true;
        QTest::newRow("176. not") << QByteArray("176.9.1.2") << false;
        QTest::newRow("192 not, any 192") << QByteArray("192.0.2.1") << false;
        // The prefix 192 is matched without a dot, so even "1921" is excluded.
        QTest::newRow("1921 not either") << QByteArray("1921.1.1.1") << false;
        QTest::newRow("10. not") << QByteArray("10.1.2.3") << false;
        // For 10 the dot counts: "100." does not start with "10." and is looked up. For the same
        // reason the bare "10" below is looked up too.
        QTest::newRow("100. looked up") << QByteArray("100.64.0.1") << true;
        QTest::newRow("127 not") << QByteArray("127.0.0.1") << false;
        QTest::newRow("169 not") << QByteArray("169.254.1.1") << false;
        QTest::newRow("public looked up") << QByteArray("8.8.8.8") << true;
        QTest::newRow("short text looked up") << QByteArray("10") << true;
    }
    void hostLookupRule()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, lookedUp);
        QCOMPARE(HostNeedsLookup(host), lookedUp);
    }

    // The first entry is six months back, so January 2010 gives July 2009. The days vary on
    // purpose: 31 December must still lead to June, which has no 31st.
    void monthList_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("firstMonth");
        QTest::addColumn<int>("firstYear");
        QTest::newRow("March 2009") << QDate(2009, 3, 15) << 9 << 2008;
        QTest::newRow("January") << QDate(2010, 1, 1) << 7 << 2009;
        QTest::newRow("June") << QDate(2010, 6, 30) << 12 << 2009;
        QTest::newRow("July") << QDate(2010, 7, 31) << 1 << 2010;
        QTest::newRow("December") << QDate(2010, 12, 31) << 6 << 2010;
    }
    void monthList()
    {
        QFETCH(QDate, today);
        QFETCH(int, firstMonth);
        QFETCH(int, firstYear);
        const QStringList names = LocaleMonthNames();
        const TMonthList list = DetailMonthList(today);
        QCOMPARE(list.Entries.size(), 7);
        QCOMPARE(list.Selected, 6);
        // Walks from the expected first month alongside the entries, starting at day 1 so that
        // adding a month cannot be clipped by a shorter one.
        QDate month(firstYear, firstMonth, 1);
        for (const QString &entry : list.Entries) {
            QCOMPARE(entry, names.at(month.month() - 1) + u' ' + QString::number(month.year()));
            // MonthQueryOf() has to undo the formatting of the list: an entry for March 2009 gives
            // Year "2009" and Month "03".
            const TMonthQuery q = MonthQueryOf(entry);
            QCOMPARE(q.Year, QString::number(month.year()));
            QCOMPARE(q.Month, QStringLiteral("%1").arg(month.month(), 2, 10, QLatin1Char('0')));
            month = month.addMonths(1);
        }
        // The loop steps once past the last entry. Going back one month must land on the month of
        // today, which ties the end of the list to the input.
        QCOMPARE(month.addMonths(-1), QDate(today.year(), today.month(), 1));
    }

    void monthQueryOfOddTexts()
    {
        // An unknown name gives a plain "0" without padding. This word merely ends in the Russian
        // name of March, so searching for a month name inside the text would be too lenient.
        QCOMPARE(MonthQueryOf(QStringLiteral("Смарт 2009")).Month, QStringLiteral("0"));
        // Matching respects case. In a locale whose month names have no lower case the upper-cased
        // text is the same name, so the expected value depends on the locale.
        QCOMPARE(MonthQueryOf(LocaleMonthNames().at(2).toUpper() + QStringLiteral(" 2009")).Month,
                 LocaleMonthNames().at(2).toUpper() == LocaleMonthNames().at(2) ? QStringLiteral("03")
                                                                                : QStringLiteral("0"));
        // No space: nothing stands before it, so no month name.
        QCOMPARE(MonthQueryOf(LocaleMonthNames().at(2)).Month, QStringLiteral("0"));
        QCOMPARE(MonthQueryOf(LocaleMonthNames().at(2) + QStringLiteral(" 2009")).Year, QStringLiteral("2009"));
    }

    // A shape records where digits stand and which characters separate them. Two dates can be
    // compared by key only if they share it; otherwise the second one must yield NoKey.
    void dateKeys_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("order"); // sign of a - b; 2: b has another shape
        QTest::newRow("time") << QByteArray("05.03.2009 10:00:00") << QByteArray("05.03.2009 09:59:59") << 1;
        // The key follows the order of the text, with the day in front, so an early day of a later
        // month would sort before a late day of an earlier one.
        QTest::newRow("day first") << QByteArray("04.03.2009 23:00:00") << QByteArray("05.03.2009 01:00:00") << -1;
        QTest::newRow("same") << QByteArray("05.03.2009 10:00:00") << QByteArray("05.03.2009 10:00:00") << 0;
        QTest::newRow("other separator") << QByteArray("05.03.2009 10:00:00") << QByteArray("05-03.2009 10:00:00") << 2;
        QTest::newRow("shorter") << QByteArray("05.03.2009 10:00:00") << QByteArray("05.03.2009 10:00") << 2;
        QTest::newRow("letter for a digit")
            << QByteArray("05.03.2009 10:00:00") << QByteArray("05.03.2009 1x:00:00") << 2;
        QTest::newRow("letter for the last digit")
            << QByteArray("05.03.2009 10:00:00") << QByteArray("05.03.2009 10:00:0x") << 2;
        QTest::newRow("other separator near the end")
            << QByteArray("05.03.2009 10:00:00") << QByteArray("05.03.2009 10:00-00") << 2;
        // 0xb9 is the character '9' (0x39) with the top bit set, which a check that ignores that
        // bit would accept. The literal is split because "\xb90" would be read as one longer hex
        // escape.
        QTest::newRow("byte above 0x7f for a digit") << QByteArray("05.03.2009 10:00:00")
                                                     << QByteArray("05.03.2009 10:00:\xb9"
                                                                   "0")
                                                     << 2;
        QTest::newRow("date only") << QByteArray("05.03.2009") << QByteArray("05.03.2008") << 1;
        // The time starts at the 12th character and ends at the 19th, so its run of digits crosses
        // the 16th, and the difference lies in the last one.
        QTest::newRow("digits across the 16th place")
            << QByteArray("2009-03-05 10111213") << QByteArray("2009-03-05 10111212") << 1;
        QTest::newRow("sixteen digits in a row")
            << QByteArray("0503200910000099") << QByteArray("0503200910000100") << -1;
        // 8 + 6 + 5 gives 19 digits. Any 19-digit number fits into a quint64, so the last digit
        // can still decide the order.
        QTest::newRow("more than sixteen digits")
            << QByteArray("05.03.2009 10:00:00.12345") << QByteArray("05.03.2009 10:00:00.12346") << -1;
        QTest::newRow("more than sixteen digits, letter")
            << QByteArray("05.03.2009 10:00:00.12345") << QByteArray("05.03.2009 10:00:00.1234x") << 2;
        // 45 characters but just 12 digits: long literal text is part of the shape and does not
        // use up room in the key.
        QTest::newRow("long shape") << QByteArray("05 March 2009, 10 hours 00 minutes 07 seconds")
                                    << QByteArray("05 March 2009, 10 hours 00 minutes 08 seconds") << -1;
    }
    // Sets the shape from a and builds both keys with it, so a is the reference and b is the date
    // under test.
    void dateKeys()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, order);
        TDateKeyShape shape;
        QVERIFY(shape.Set(a));
        const quint64 ka = shape.Key(a);
        const quint64 kb = shape.Key(b);
        QVERIFY(ka != TDateKeyShape::NoKey);
        QCOMPARE(shape.Text(ka), a); // the key gives its text back
        if (order == 2) {
            QCOMPARE(kb, TDateKeyShape::NoKey);
            return;
        }
        // Gives 1, 0 or -1 without subtracting, since the difference of unsigned keys would wrap.
        // The next line asks the same of the texts: sorting by key must equal sorting by text.
        QCOMPARE((ka > kb) - (ka < kb), order);
        QCOMPARE((a > b) - (a < b), order);
    }

    void dateShapeRefused_data()
    {
        QTest::addColumn<QByteArray>("date");
        // Found by fuzz_detail: NULs counted as digits' places overran the table.
        QTest::newRow("NUL bytes, as the fuzzer sent them") << QByteArray("01.03.2026 \x01\0\0\0\0\0\0\0", 19);
        QTest::newRow("eight digits and twelve NULs") << QByteArray("01.03.2026") + QByteArray(12, '\0');
        // 8 + 6 + 6 makes 20 digits, one more than the longest date accepted in dateKeys(). A
        // 20-digit number may exceed what 64 bits hold.
        QTest::newRow("20 digits") << QByteArray("2026.03.01 10:00:00.123456");
        // The 19 characters of a normal date plus 46 blanks make 65.
        QTest::newRow("65 characters") << QByteArray("01.03.2009 10:00:00") + QByteArray(46, ' ');
        // With no digit there is nothing to build a key from.
        QTest::newRow("no digit") << QByteArray("..:: ");
    }
    // A refused date must leave the shape as unset as before, so a bad first record cannot spoil
    // the keys of the good ones after it.
    void dateShapeRefused()
    {
        QFETCH(QByteArray, date);
        TDateKeyShape shape;
        QVERIFY(!shape.Set(date));
        QVERIFY(!shape.IsSet());
        QCOMPARE(shape.Key(date), TDateKeyShape::NoKey);
        // The next good date still sets it.
        QVERIFY(shape.Set("05.03.2009 10:00:00"));
        QCOMPARE(shape.Text(shape.Key("05.03.2009 10:00:00")), QByteArray("05.03.2009 10:00:00"));
        // Setting a good shape does not make the refused date acceptable.
        QCOMPARE(shape.Key(date), TDateKeyShape::NoKey);
    }

    void modelKeepsDateOrderAcrossBatches()
    {
        TDetailStatModel model;
        // Clear() starts a run and returns its number. ApplyBatch() takes a batch only if it
        // carries the current number.
        const quint64 run = model.Clear();
        const TRows rows = MakeRows({"02.03.2009 10:00:00", "01.03.2009 10:00:00", "03.03.2009 10:00:00",
                                     "04.03.2009 00:00:00", "01.03.2009 09:00:00", "02.03.2009 10:00:00"});
        // An order maps a shown position to a row index in the store: {1, 0, 2} shows store row 1
        // first. Room is made with Grow() before the entries are set.
        const auto orderOf = [](std::initializer_list<quint32> index) {
            auto order = std::make_shared<TDetailOrder>();
            order->Grow(index.size());
            size_t i = 0;
            for (const quint32 row : index)
                order->Set(i++, row);
            return order;
        };
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        TDetailBatch batch;
        batch.Run = run;
        batch.Store = rows.Store;
        batch.Order = orderOf({1, 0, 2});
        // The store already holds six rows, but the batch vouches for three, and the model must
        // not go beyond RowCount.
        batch.RowCount = 3;
        model.ApplyBatch(batch);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.Text(0, 0), QStringLiteral("01.03.2009 10:00:00"));
        QCOMPARE(model.Text(2, 0), QStringLiteral("03.03.2009 10:00:00"));

        // Rows that come after all earlier ones are announced as inserted at the end.
        inserted.clear();
        reset.clear();
        batch.Order = orderOf({1, 0, 2, 3});
        batch.RowCount = 4;
        model.ApplyBatch(batch);
        QCOMPARE(inserted.size(), 1);
        // The second argument of rowsInserted is the first new row. It is 3, after rows 0 to 2,
        // which stay as they were.
        QCOMPARE(inserted.at(0).at(1).toInt(), 3);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(model.Text(3, 0), QStringLiteral("04.03.2009 00:00:00"));

        // A batch that moves earlier rows resets the model.
        batch.Order = orderOf({4, 1, 0, 5, 2, 3});
        batch.RowCount = 6;
        batch.Appended = false;
        model.ApplyBatch(batch);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 6);
        QStringList shown;
        for (int i = 0; i < 6; ++i)
            shown << model.Text(i, 0);
        // Sorting the strings is a valid check here because all the dates have one shape, for
        // which text order and key order agree.
        QStringList sorted = shown;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(shown, sorted);

        // Batches of an earlier run are ignored once the list was emptied.
        model.Clear();
        model.ApplyBatch(batch);
        QCOMPARE(model.rowCount(), 0);
    }

    void modelNamesReplaceLookedUpHosts()
    {
        TDetailStatModel model;
        const quint64 run = model.Clear();
        auto store = std::make_shared<TDetailStore>();
        // The shape has to be set before Key() is called, or the result would be NoKey.
        store->Shape.Set("01.03.2009 10:00:00");
        const QByteArray text = QByteArrayLiteral("172.16.0.5\t80\t100\t1004");
        char *t = store->AllocText(size_t(text.size()));
        memcpy(t, text.constData(), size_t(text.size()));
        // In the rows below the third value links a row to a looked-up name, with 0 for none. The
        // fifth is a type index, where -1 means the type stands in the text. The second row shares
        // the text but is 5 bytes shorter, 17 instead of 22, which cuts off "\t1004".
        const quint64 key = store->Shape.Key("01.03.2009 10:00:00");
        *store->AddRow() = TDetailRow{key, t, 1, quint16(text.size()), -1, 0};
        *store->AddRow() = TDetailRow{key + 1, t, 0, quint16(text.size() - 5), 10, 0};
        auto order = std::make_shared<TDetailOrder>();
        order->Grow(2);
        order->SetIdentity(2);
        TDetailBatch batch;
        batch.Run = run;
        batch.Store = store;
        batch.Order = order;
        batch.RowCount = 2;
        batch.NameCount = 1;
        model.ApplyBatch(batch);
        // No name has arrived yet, so the address is shown in the meantime.
        QCOMPARE(model.Text(0, TDetailStatModel::ColHost), QStringLiteral("172.16.0.5"));
        QCOMPARE(model.Text(0, TDetailStatModel::ColPort), QStringLiteral("80"));
        QCOMPARE(model.Text(0, TDetailStatModel::ColBytes), QStringLiteral("100"));
        QCOMPARE(model.Text(0, TDetailStatModel::ColType), QStringLiteral("1004"));
        QCOMPARE(model.Text(1, TDetailStatModel::ColType), QStringLiteral("1012 VoD"));
        QCOMPARE(model.Text(1, TDetailStatModel::ColBytes), QStringLiteral("100"));
        // key + 1 raises the last digit of the date, so the row shows one second more.
        QCOMPARE(model.Text(1, TDetailStatModel::ColDate), QStringLiteral("01.03.2009 10:00:01"));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        TDetailBatch names = batch;
        // The pair holds the number stored in the row and the name found for it.
        names.Names = {{1, QStringLiteral("host.test")}};
        model.ApplyBatch(names);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.Text(0, TDetailStatModel::ColHost), QStringLiteral("host.test"));
        // This row has the same address but link 0, so it keeps the address: names go by number,
        // not by matching text.
        QCOMPARE(model.Text(1, TDetailStatModel::ColHost), QStringLiteral("172.16.0.5"));
        QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Тип"));
        QCOMPARE(model.columnCount(), 5);
    }

    void lookupCacheAsksEachAddressOnceWithBoundedConcurrency()
    {
        // The lookups run on the cache's own threads, so the list they append to needs a lock and
        // the two counters are atomic.
        std::mutex lock;
        QStringList asked;
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        TReverseLookupCache cache(
            [&](const QString &address) {
                const int now = ++running;
                int seen = peak.load();
                // Raises peak to now unless another thread has already stored more. A failed
                // exchange reloads seen, so the condition is tested again with the fresh value.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                // Holds each lookup open for a moment, so that several overlap and the peak says
                // something about the limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                {
                    std::lock_guard<std::mutex> g(lock);
                    asked << address;
                }
                --running;
                return address == QStringLiteral("172.16.0.9") ? QString() : QStringLiteral("n-") + address;
            },
            3);
        for (quint32 i = 1; i <= 10; ++i)
            cache.Request(i, QStringLiteral("172.16.0.%1").arg(i));
        cache.Request(11, QStringLiteral("172.16.0.1")); // the same address again, under another key
        QVERIFY(cache.WaitAll({}));
        QCOMPARE(cache.Outstanding(), 0);
        // Eleven requests, ten distinct addresses. The list is read without the lock because
        // WaitAll() has returned and no lookup is outstanding.
        QCOMPARE(asked.size(), 10);
        // The limit given to the cache is 3. The lower bound of 2 below shows that lookups do run
        // side by side.
        QVERIFY2(peak.load() <= 3, qPrintable(QString::number(peak.load())));
        QVERIFY(peak.load() >= 2);
        auto results = cache.TakeResults();
        QCOMPARE(results.size(), size_t(11));
        // Results come in the order the lookups ended. Sorting puts them by key, so index 8 is key
        // 9 and index 10 is key 11.
        std::sort(results.begin(), results.end());
        QCOMPARE(results[0].second, QStringLiteral("n-172.16.0.1"));
        QCOMPARE(results[8].second, QString()); // 172.16.0.9: no name
        QCOMPARE(results[10].first, 11u);
        QCOMPARE(results[10].second, QStringLiteral("n-172.16.0.1"));
        // Taking the results also empties the list, so a caller sees each one once.
        QVERIFY(cache.TakeResults().empty());
        cache.Request(12, QStringLiteral("172.16.0.2")); // answered from the cache at once
        // Read without waiting: a known address has its result ready when Request() returns.
        QCOMPARE(cache.TakeResults().size(), size_t(1));
        QCOMPARE(asked.size(), 10);
    }

    void lookupCacheWaitStopsWhenAsked()
    {
        // The lookup thread is detached and outlives this test: it must own
        // what it reads.
        const auto release = std::make_shared<std::atomic<bool>>(false);
        // The lookup blocks until release is set, and with a limit of 1 the second address has to
        // queue behind the first.
        TReverseLookupCache cache(
            [release](const QString &) {
                while (!*release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return QString();
            },
            1);
        cache.Request(1, QStringLiteral("172.16.0.1"));
        cache.Request(2, QStringLiteral("172.16.0.2"));
        int polls = 0;
        // The callback returns false on its first two calls and true on the third, which makes
        // WaitAll() give up and return false.
        QVERIFY(!cache.WaitAll([&] { return ++polls > 2; }));
        // Giving up drops nothing: one lookup is still running and one is waiting. The flag is
        // released after this check, as otherwise the count could already have fallen.
        QCOMPARE(cache.Outstanding(), 2);
        *release = true;
    }

    void lookupCacheWithTheRealResolverOnLoopback()
    {
        TReverseLookupCache cache(
            [](const QString &address) {
                // Only loopback is ever asked here.
                return address.startsWith(QStringLiteral("127.")) ? HostNameOfAddress(address) : QString();
            },
            2);
        cache.Request(1, QStringLiteral("127.0.0.1"));
        QVERIFY(cache.WaitAll({}));
        const auto results = cache.TakeResults();
        QCOMPARE(results.size(), size_t(1));
        // Depends on the machine: its resolver must know a name for 127.0.0.1.
        QVERIFY2(!results[0].second.isEmpty(), "127.0.0.1 has a name in /etc/hosts");
    }
};

// A QCoreApplication is enough, since the model and its signals are tested without any widget.
QTEST_GUILESS_MAIN(TDetailRecordsTest)
#include "tst_detailrecords.moc"
