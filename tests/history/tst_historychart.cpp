/*
 * Checks the calculations behind the balance history chart: thinning rows to pixel columns,
 * finding gaps and top-ups, picking the row nearest a time, working out where a range starts, and
 * wording the forecast. The functions under test are called directly with samples built in memory,
 * so neither a widget nor a history file is involved. Times are offsets from one fixed moment, T0,
 * which keeps the expected values exact.
 */
#include "history/historychart.h"

#include <QDateTime>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

namespace {
constexpr qint64 T0 = 1710504000; // 2024-03-15 12:00 UTC

// The arguments are ordered by how often the tests vary them, and credit comes last here although
// it precedes blocked in THistorySample.
THistorySample At(qint64 time, double balance, bool blocked = false, bool on = true, double credit = 0.0)
{
    return {time, QStringLiteral("user1"), balance, credit, blocked, on};
}

// Three years of hourly rows with a daily wave, a weekly top-up and a spike now and then.
std::vector<THistorySample> ThreeYears()
{
    // This makes 26280 rows, so a width of 700 puts dozens in a column while 40000 leaves columns
    // with none. The spikes last a single row, so a thinning that averaged or skipped rows would
    // lose them.
    std::vector<THistorySample> rows;
    const int n = 3 * 365 * 24;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        double balance = 1000.0 + 300.0 * std::sin(i / 24.0) - (i % 168);
        if (i % 997 == 0)
            balance += 5000.0;
        rows.push_back(At(T0 + qint64(i) * 3600, balance, false, true, i % 5000 < 100 ? 300.0 : 0.0));
    }
    return rows;
}
} // namespace

using TGaps = std::vector<THistoryGap>;
Q_DECLARE_METATYPE(std::vector<THistorySample>)
Q_DECLARE_METATYPE(TGaps)

class TestHistoryChart : public QObject {
    Q_OBJECT

private slots:
    // At most two points a column, yet each column keeps its lowest and
    // highest value, and the columns come in order.
    void thinningKeepsEachColumnsExtremes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("credit");
        QTest::newRow("balance, 700 columns") << 700 << false;
        QTest::newRow("balance, 1 column") << 1 << false;
        QTest::newRow("balance, wider than the rows") << 40000 << false;
        QTest::newRow("credit, 333 columns") << 333 << true;
    }
    void thinningKeepsEachColumnsExtremes()
    {
        QFETCH(int, width);
        QFETCH(bool, credit);
        const std::vector<THistorySample> rows = ThreeYears();
        const qint64 from = rows.front().Time;
        const qint64 to = rows.back().Time;
        const std::vector<TChartPoint> points = ThinHistoryLine(rows, credit, from, to, width);
        QVERIFY2(points.size() <= size_t(2 * width), qPrintable(QString::number(points.size())));
        // The reference is the lowest and highest value per column over all the rows.
        // HistoryColumn assigns the columns, so both sides share one mapping from time to column,
        // and a column without rows has no entry in either map.
        std::map<int, std::pair<double, double>> expected;
        for (const THistorySample &s : rows) {
            const double v = credit ? s.Credit : s.Balance;
            const int c = HistoryColumn(s.Time, from, to, width);
            // The first row of a column sets both ends of the pair, and later ones can only widen
            // it.
            auto [it, made] = expected.emplace(c, std::pair{v, v});
            it->second = {std::min(it->second.first, v), std::max(it->second.second, v)};
        }
        std::map<int, std::pair<double, double>> got;
        for (size_t i = 0; i < points.size(); ++i) {
            const TChartPoint &p = points[i];
            QVERIFY(p.Column >= 0 && p.Column < width);
            if (i > 0)
                QVERIFY(points[i - 1].Column <= p.Column);
            auto [it, made] = got.emplace(p.Column, std::pair{p.Value, p.Value});
            it->second = {std::min(it->second.first, p.Value), std::max(it->second.second, p.Value)};
        }
        // The sizes are compared first so that a failure shows the two column counts. The maps are
        // then compared exactly, which means thinning must pass values through without rounding.
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }

    // Within a column the extremes keep the order they came in, so a dip
    // then a rise is not drawn as a rise then a dip.
    void thinningKeepsTheOrderInAColumn()
    {
        // With a width of 1 all four rows share column 0. The 5s at both ends are neither lowest
        // nor highest and drop out, leaving 1 then 9.
        const std::vector<THistorySample> dipFirst = {At(T0, 5), At(T0 + 1, 1), At(T0 + 2, 9), At(T0 + 3, 5)};
        QCOMPARE(ThinHistoryLine(dipFirst, false, T0, T0 + 1000, 1), (std::vector<TChartPoint>{{0, 1.0}, {0, 9.0}}));
        const std::vector<THistorySample> riseFirst = {At(T0, 5), At(T0 + 1, 9), At(T0 + 2, 1), At(T0 + 3, 5)};
        QCOMPARE(ThinHistoryLine(riseFirst, false, T0, T0 + 1000, 1), (std::vector<TChartPoint>{{0, 9.0}, {0, 1.0}}));
        // Where the lowest and highest are the same value, the column gives one point, not two
        // equal ones.
        const std::vector<THistorySample> flat = {At(T0, 5), At(T0 + 1, 5)};
        QCOMPARE(ThinHistoryLine(flat, false, T0, T0 + 1000, 1), (std::vector<TChartPoint>{{0, 5.0}}));
        // Rows outside the range are left out.
        QCOMPARE(ThinHistoryLine(dipFirst, false, T0 + 2, T0 + 1000, 10),
                 (std::vector<TChartPoint>{{0, 9.0}, {0, 5.0}}));
    }

    void gaps_data()
    {
        QTest::addColumn<std::vector<THistorySample>>("rows");
        QTest::addColumn<TGaps>("gaps");
        QTest::newRow("none") << std::vector{At(T0, 1), At(T0 + 10, 1)} << TGaps{};
        // A gap runs from the first row with the internet off to the first row with it on again,
        // here T0 + 10 to T0 + 30; the row at T0 + 20 neither ends nor splits it.
        QTest::newRow("switched off, then on")
            << std::vector{At(T0, 1), At(T0 + 10, 1, false, false), At(T0 + 20, 1, false, false), At(T0 + 30, 1)}
            << TGaps{{T0 + 10, T0 + 30, false}};
        // A gap still open at the last row is closed at the end time passed to HistoryGaps, T0 +
        // 100.
        QTest::newRow("blocked to the end")
            << std::vector{At(T0, 1), At(T0 + 10, -1, true, false)} << TGaps{{T0 + 10, T0 + 100, true}};
        // A change of reason splits the gap: the first part ends at the very second the blocked
        // part begins.
        QTest::newRow("off, then blocked")
            << std::vector{At(T0, 1, false, false), At(T0 + 10, -1, true, false), At(T0 + 20, 5)}
            << TGaps{{T0, T0 + 10, false}, {T0 + 10, T0 + 20, true}};
    }
    void gaps()
    {
        QFETCH(std::vector<THistorySample>, rows);
        QFETCH(TGaps, gaps);
        QVERIFY(HistoryGaps(rows, T0 + 100) == gaps);
    }

    void topUps()
    {
        // The result holds indexes of the rows where the balance has risen. The rise of 0.004 to
        // row 3 is below a kopeck and does not count, while the step from 109.004 to 109.01 does.
        const std::vector rows = {At(T0, 10), At(T0 + 1, 9), At(T0 + 2, 109), At(T0 + 3, 109.004), At(T0 + 4, 109.01)};
        QCOMPARE(HistoryTopUps(rows), (std::vector<size_t>{2, 4}));
        QVERIFY(HistoryTopUps({}).empty());
    }

    void nearest_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<int>("index");
        QTest::newRow("before the first") << T0 - 50 << 0;
        QTest::newRow("after the last") << T0 + 500 << 2;
        // The rows lie at 0, 100 and 300 seconds, so 40 is nearer to the first and 60 to the
        // second.
        QTest::newRow("closer to the earlier") << T0 + 40 << 0;
        QTest::newRow("closer to the later") << T0 + 60 << 1;
        QTest::newRow("exact") << T0 + 300 << 2;
    }
    void nearest()
    {
        QFETCH(qint64, time);
        QFETCH(int, index);
        const std::vector rows = {At(T0, 1), At(T0 + 100, 2), At(T0 + 300, 3)};
        QCOMPARE(NearestHistorySample(rows, time), size_t(index));
    }

    void rangeStart()
    {
        const qint64 now = T0;
        // Thirty days is a fixed number of seconds, whereas six months goes by the calendar and so
        // varies in length.
        QCOMPARE(HistoryRangeStart(THistoryRange::Days30, now), now - 30 * 86400);
        QCOMPARE(HistoryRangeStart(THistoryRange::Months6, now),
                 QDateTime::fromSecsSinceEpoch(now).addMonths(-6).toSecsSinceEpoch());
        // The whole history starts at its first row, however old; with no rows the start falls
        // back to now.
        const std::vector rows = {At(T0 - 1000 * 86400, 1), At(T0, 2)};
        QCOMPARE(HistoryRangeStart(THistoryRange::All, now, rows), T0 - 1000 * 86400);
        QCOMPARE(HistoryRangeStart(THistoryRange::All, now), now);
    }

    void forecastText_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        // The day and month are padded to two digits, so 5 April gives 05.04.2024.
        QTest::newRow("a date") << QDate(2024, 4, 5) << QStringLiteral("Средств хватит примерно до 05.04.2024");
        QTest::newRow("none") << QDate() << QStringLiteral("Недостаточно данных для прогноза");
    }
    void forecastText()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        // The table writes a missing forecast as an invalid date, which has to become an empty
        // optional before the call.
        QCOMPARE(HistoryForecastText(date.isValid() ? std::optional(date) : std::nullopt), text);
    }
};

QTEST_GUILESS_MAIN(TestHistoryChart)
#include "tst_historychart.moc"
