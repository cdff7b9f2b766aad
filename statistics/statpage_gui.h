// The "Статистика" page: the summary report view with its run and print
// buttons, the balance history's button, gauge and status label.
#pragma once

#include "history/historyload.h"
#include "statistics/statthread.h"
#include "ui_statpage_gui.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class TBrowserView;
class THistoryWindow;

class TStatPage : public QWidget, public Ui::TStatPage {
    Q_OBJECT

public:
    // view: the report view to show the report in; it is moved into the page
    // (above the buttons). Null: the page makes its own, named "wbStat".
    explicit TStatPage(TBrowserView *view = nullptr, QWidget *parent = nullptr);

    TBrowserView *wbStat = nullptr;

    bool RunInProgress() const;
    // Called with every run's request before the run starts (tests).
    std::function<void(TStatRequest &)> OnPrepareRequest;
    // Where the history window reads (tests point it elsewhere).
    THistorySource HistorySource;

public slots:
    void RunReport();
    void PrintReport();
    // Opens the history window, or brings forward the one already open.
    THistoryWindow *ShowHistory();

private:
    QPointer<TStatThread> run_;
    QPointer<THistoryWindow> history_;
};
