// The "Детальная статистика" page: month and day range, the host-name
// option, the list of records, the gauge and the status label.
#pragma once

#include "statistics/statdetailthread.h"
#include "ui_detailstatpage_gui.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class TDetailStatModel;

class TDetailStatPage : public QWidget, public Ui::TDetailStatPage {
    Q_OBJECT

public:
    explicit TDetailStatPage(QWidget *parent = nullptr);

    // The month list (the seven months up to today's), the day range 1 to
    // 31 and the hidden sort and group lists. Called once, at window creation.
    void FillStatParameters(const QDate &today = QDate::currentDate());

    TDetailStatModel *Model() const { return model_; }
    // The report in progress, null when none.
    TStatDetailThread *ReportInProgress() const { return running_ ? run_.data() : nullptr; }

    // Called with every run's request before the run starts (tests, bench).
    std::function<void(TDetailRequest &)> OnPrepareRequest;

signals:
    // A run has finished or was cancelled: the list is shown and the buttons
    // are enabled again.
    void ReportFinished();

public slots:
    void RunReport();
    void CancelReport();

protected:
    void changeEvent(QEvent *event) override;

private:
    void UpdateProgress(const TDetailProgress &progress);
    // The list shown and the refresh buttons enabled: no run in progress.
    void EndRun();
    // Lays the top row out again for the current font and texts.
    void FitTopRow();

    struct TRowItem {
        QWidget *Widget;
        QRect Design;
    };
    std::vector<TRowItem> topRow_;

    TDetailStatModel *model_ = nullptr;
    QPointer<TStatDetailThread> run_;
    bool running_ = false;
    // Counts the runs started and cancelled; a run's callbacks act only while
    // it is the latest.
    quint64 runToken_ = 0;
};
