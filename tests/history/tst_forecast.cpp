/*
 * Checks the date ForecastLowBalance gives for balance plus credit sinking to a threshold. The
 * data rows lay out points in days relative to now, and forecast() turns them into history samples
 * around a fixed now, so the machine's clock plays no part. The cases settle which rows count
 * towards the daily spend, when there is too little to go on, and when the answer is simply today.
 */
#include "history/forecast.h"

#include <QTest>
#include <QTimeZone>

namespace {
struct TPoint {
    double Day; // before now when negative
    double Balance;
    double Credit = 0.0;
    bool Blocked = false;
};
using TPoints = QList<TPoint>;

// One row a day from day first to day last, the balance falling by perDay.
TPoints Daily(int first, int last, double balance, double perDay, double credit = 0.0, bool blocked = false)
{
    // balance belongs to day first, not to today: Daily(-10, 0, 1000, 10) makes 11 rows from 1000
    // down to 900.
    TPoints points;
    for (int day = first; day <= last; ++day)
        points.append({double(day), balance - perDay * (day - first), credit, blocked});
    return points;
}

const QDate kToday(2024, 3, 15);
} // namespace

Q_DECLARE_METATYPE(TPoint)

class TestForecast : public QObject {
    Q_OBJECT

private slots:
    void forecast_data()
    {
        QTest::addColumn<TPoints>("points");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("utcOffsetHours"); // of now's time zone
        QTest::addColumn<QDate>("expected");     // invalid: no forecast

        QTest::newRow("steady spend") << Daily(-10, 0, 1000, 10) << 100 << 0 << kToday.addDays(80);
        QTest::newRow("credit counts") << Daily(-10, 0, 300, 10, 200) << 100 << 0 << kToday.addDays(30);
        // The jump from 460 to 1000 must not offset the spend of 10 a day, so 950 now reaches 100
        // in 85 days.
        QTest::newRow("top-up left out") << Daily(-10, -6, 500, 10) + Daily(-5, 0, 1000, 10) << 100 << 0
                                         << kToday.addDays(85);
        // The balance falls by 60 over six unblocked days, giving 10 a day and 840 / 10 = 84 days.
        // Spread over all ten days it would be 6 a day and 140 days.
        QTest::newRow("blocked days left out")
            << Daily(-10, -6, 1000, 10) + Daily(-5, -3, 960, 0, 0, true) + Daily(-2, 0, 960, 10) << 100 << 0
            << kToday.addDays(84);
        TPoints hourly;
        for (int hour = -240; hour <= 0; ++hour)
            hourly.append({hour / 24.0, std::round((900.0 - 10.0 * hour / 24.0) * 100.0) / 100.0});
        QTest::newRow("several rows a day") << hourly << 100 << 0 << kToday.addDays(80);
        QTest::newRow("older than the window left out")
            << Daily(-60, -31, 10000, 100) + Daily(-30, 0, 5000, 10) << 100 << 0 << kToday.addDays(460);
        QTest::newRow("exactly three days") << Daily(-3, 0, 1000, 10) << 100 << 0 << kToday.addDays(87);
        QTest::newRow("too few days") << Daily(-2, 0, 1000, 10) << 100 << 0 << QDate();
        // The rows span three days, but the last one is blocked, which leaves less than the three
        // days a forecast needs.
        QTest::newRow("three days, one of them blocked")
            << Daily(-3, -1, 1000, 10) + TPoints{{0, 980, 0, true}} << 100 << 0 << QDate();
        QTest::newRow("no spend") << Daily(-10, 0, 500, 0) << 100 << 0 << QDate();
        QTest::newRow("only top-ups") << Daily(-10, 0, 500, -10) << 100 << 0 << QDate();
        QTest::newRow("nothing in the window") << Daily(-60, -31, 1000, 10) << 100 << 0 << QDate();
        QTest::newRow("no rows") << TPoints{} << 100 << 0 << QDate();
        QTest::newRow("at the threshold") << TPoints{{0, 100}} << 100 << 0 << kToday;
        QTest::newRow("below, balance and credit") << TPoints{{-1, 80, 10}} << 100 << 0 << kToday;
        QTest::newRow("below with a spend") << Daily(-10, 0, 190, 10) << 100 << 0 << kToday;
        // 23:00 UTC is already the next day three hours east.
        QTest::newRow("today in now's zone") << TPoints{{0, 50}} << 100 << 3 << kToday.addDays(1);
    }
    void forecast()
    {
        QFETCH(TPoints, points);
        QFETCH(int, threshold);
        QFETCH(int, utcOffsetHours);
        QFETCH(QDate, expected);
        QDateTime now(kToday, QTime(12, 0), QTimeZone::utc());
        if (utcOffsetHours != 0)
            now = QDateTime(kToday, QTime(23, 0), QTimeZone::utc()).toTimeZone(QTimeZone(utcOffsetHours * 3600));
        std::vector<THistorySample> rows;
        // Day may be a fraction such as -1 / 24.0, so the offset is rounded; truncation could lose
        // a second.
        for (const TPoint &p : points)
            rows.push_back({now.toSecsSinceEpoch() + qint64(std::llround(p.Day * 86400)), QStringLiteral("u"),
                            p.Balance, p.Credit, p.Blocked, !p.Blocked});
        const std::optional<QDate> got = ForecastLowBalance(rows, threshold, now);
        // No forecast and an invalid date compare equal here, which lets the table mark a missing
        // forecast with QDate().
        QCOMPARE(got.value_or(QDate()), expected);
    }
};

QTEST_GUILESS_MAIN(TestForecast)
#include "tst_forecast.moc"
