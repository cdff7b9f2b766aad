// "История баланса": the account's history as a chart over three ranges,
// the forecast under it, and the range shown saved as CSV. Rows the
// recorder writes while it is open are read in.
#pragma once

#include "history/historychart.h"
#include "history/historyload.h"

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QToolButton;
class THistoryChart;

class THistoryWindow : public QWidget {
    Q_OBJECT

public:
    // The login and the low-balance threshold are the state's at each read.
    explicit THistoryWindow(THistorySource source = {}, QWidget *parent = nullptr);

    THistoryRange Range() const { return range_; }
    // Shows range, reading its rows anew.
    void SetRange(THistoryRange range);
    // A read is under way.
    bool Loading() const { return pending_ != 0; }

    THistoryChart *chHistory = nullptr;
    QLabel *lbForecast = nullptr;
    // Checkable, one at a time: the range shown.
    QToolButton *btRange30 = nullptr;
    QToolButton *btRange6 = nullptr;
    QToolButton *btRangeAll = nullptr;
    QPushButton *btExport = nullptr;

    static const QString Caption;

public slots:
    // Asks where, then writes the shown range there whole or not at all.
    void ExportCsv();

signals:
    // A read has been shown.
    void loaded();

private:
    void Shown(THistoryView view);

    THistorySource source_;
    THistoryRange range_ = THistoryRange::Days30;
    QButtonGroup *ranges_ = nullptr;
    quint64 generation_ = 0;
    int pending_ = 0;
};
