// The picture of the history window in the README: demo-like rows (the
// demo account's 1234.50 at the end) written through the real store into a
// temporary file, the window shown offscreen in the Vista skin over six
// months, the mouse over a top-up, and the window grabbed.
//
//   history_shot OUT.png
#include "core/appstate.h"
#include "history/historychart_gui.h"
#include "history/historywindow_gui.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <cstdio>

namespace {
constexpr qint64 kNow = 1710504000; // 2024-03-15 12:00 UTC
constexpr qint64 kDay = 86400;
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: history_shot OUT.png\n");
        return 2;
    }
    QTemporaryDir dir;
    THistorySource source{dir.filePath(QStringLiteral("history.sqlite")), {}, [] { return kNow; }};
    // Seven months, a row every three hours: about 25 roubles a day, a
    // top-up of 700 on the 5th of each month; in January it came late, on
    // the 8th, so the account was blocked below zero for a day or two; the
    // internet switched off for a long weekend in February.
    std::vector<THistorySample> rows;
    const qint64 start = kNow - 214 * kDay;
    double balance = 0.0;
    for (qint64 t = start; t <= kNow; t += 3 * 3600) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc());
        balance -= 25.0 / 8 * (1.0 + 0.4 * std::sin(t / 3600.0 / 24.0 * 6.283));
        if (at.time().hour() < 3 && at.date().day() == 5 && at.date().month() != 1)
            balance += 700.0;
        if (at.time().hour() < 3 && at.date().day() == 8 && at.date().month() == 1)
            balance += 1560.0;
        const bool off = at.date() >= QDate(2024, 2, 10) && at.date() < QDate(2024, 2, 13);
        rows.push_back({t, QStringLiteral("demo"), balance, 0.0, false, !off});
    }
    // The last row is the demo account as the fake provider shows it.
    const double shift = 1234.50 - rows.back().Balance;
    for (THistorySample &s : rows) {
        s.Balance = std::round((s.Balance + shift) * 100) / 100;
        s.Blocked = s.Balance < 0;
        s.InternetOn = s.InternetOn && !s.Blocked;
    }
    {
        THistoryOptions options;
        options.FileName = source.FileName;
        options.Now = [] { return kNow; };
        THistoryStore store(options);
        store.Open();
        for (const THistorySample &s : rows)
            store.Record(s);
    }
    TAppState &s = AppState();
    s.Login = QStringLiteral("demo");
    s.MinBalance = QStringLiteral("100");
    QFile skin(QStringLiteral(":/skins/vista.qss"));
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(skin.readAll()));

    THistoryWindow window(source);
    window.resize(820, 460);
    window.show();
    window.SetRange(THistoryRange::Months6);
    if (!QTest::qWaitFor([&] { return !window.Loading(); }, 20000))
        return 1;
    QCoreApplication::processEvents();
    THistoryChart *chart = window.chHistory;
    const QRect plot = chart->PlotRect();
    const QPoint at(plot.left() + plot.width() * 62 / 100, plot.center().y());
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &move);
    QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1])))
        return 1;
    std::printf("%s: %zu rows, forecast: %s\n", argv[1], chart->Samples().size(),
                window.lbForecast->text().toUtf8().constData());
    return 0;
}
