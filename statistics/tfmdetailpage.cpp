/*
 * Runs the detailed statistics page: it fills the period, sort and group controls, starts a worker
 * for the chosen days and shows the rows through a model the page owns. running_ is set before the
 * worker starts and cleared by RunFinished, so this flag, not the state of the thread, decides
 * whether another run may begin. The callbacks reach the page through a QPointer and do nothing
 * once it is gone.
 */
#include "statistics/tfmdetailpage.h"

#include "app/appstate.h"
#include "app/notices.h"
#include "statistics/detailmodel.h"
#include "statistics/detailrecords.h"

#include <QHeaderView>

TDetailStatPage::TDetailStatPage(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    cbIpDomen->setText(QStringLiteral("Показывать имена хостов\r\n(продолжительная операция)"));

    model_ = new TDetailStatModel(this);
    // Fixed row heights and no row header keep a month of rows cheap to show.
    QHeaderView *rowsHeader = lvStatDetail->verticalHeader();
    rowsHeader->hide();
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowsHeader->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *columns = lvStatDetail->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setHighlightSections(false);
    // The header has no columns until the model is set, so widths given earlier would be lost.
    lvStatDetail->setModel(model_);
    for (int c = 0; c < TDetailStatModel::ColumnTotal; ++c) {
        // A column whose width is 0 keeps the view's default.
        if (const int w = TDetailStatModel::ColumnWidth(c))
            lvStatDetail->setColumnWidth(c, w);
    }

    connect(btStatDetailRefresh, &QToolButton::clicked, this, &TDetailStatPage::btStatDetailRefreshClick);
    connect(btStatDetailRefresh2, &QPushButton::clicked, this, &TDetailStatPage::btStatDetailRefreshClick);
    connect(btStatDetailCancel, &QPushButton::clicked, this, &TDetailStatPage::btStatDetailCancelClick);
}

void TDetailStatPage::FillStatParametres(const QDate &today)
{
    // The lists are cleared first so that a repeated call does not double their entries.
    cbStatDetailMonth->clear();
    const TMonthList months = DetailMonthList(today);
    cbStatDetailMonth->addItems(months.Entries);
    cbStatDetailMonth->setCurrentIndex(months.Selected);
    edStatDetailS->setValue(1);
    // The range is 1 to 31 whatever the length of the selected month.
    edStatDetailPo->setValue(31);
    cbStatDetailSort->clear();
    cbStatDetailGroup->clear();
    const QStringList captions = TDetailStatModel::ColumnCaptions();
    cbStatDetailSort->addItems(captions);
    cbStatDetailGroup->addItems(captions);
    cbStatDetailSort->setCurrentIndex(0);
}

void TDetailStatPage::btStatDetailRefreshClick()
{
    if (!AppState().ServerReachable) {
        ShowNotice(QStringLiteral("Ошибка подключения. Проверьте соединение и настройки Firewall'а!"), nkWarning);
        return;
    }
    // One run at a time: a second one would write the same files.
    if (running_)
        return;

    // The controls are read here, on the main thread, because the worker must not touch widgets.
    // OnPrepareRequest comes last and can therefore override any field.
    TDetailRequest request = TDetailRequest::FromAppState();
    request.MonthText = cbStatDetailMonth->currentText();
    request.FirstDay = edStatDetailS->value();
    request.LastDay = edStatDetailPo->value();
    request.HostNamesWanted = cbIpDomen->isChecked();
    if (OnPrepareRequest)
        OnPrepareRequest(request);

    const QPointer<TDetailStatPage> self(this);
    TDetailCallbacks callbacks;
    callbacks.UpdateProgress = [self](const TDetailProgress &p) {
        if (self)
            self->UpdateProgress(p);
    };
    callbacks.RunStarted = [self] {
        if (!self)
            return;
        self->lvStatDetail->hide();
        self->btStatDetailRefresh->setEnabled(false);
        self->btStatDetailRefresh2->setEnabled(false);
    };
    callbacks.RunFinished = [self] {
        if (!self)
            return;
        // Cleared before ReportFinished is emitted, so a slot connected to that signal can start
        // the next run straight away.
        self->running_ = false;
        self->lvStatDetail->show();
        self->btStatDetailRefresh->setEnabled(true);
        self->btStatDetailRefresh2->setEnabled(true);
        emit self->ReportFinished();
    };
    // Set before Start: if it were set afterwards, a RunFinished already delivered would be
    // overwritten and no later run could begin.
    running_ = true;
    run_ = TStatDetailThread::Start(request, model_, std::move(callbacks));
}

void TDetailStatPage::btStatDetailCancelClick()
{
    // Cancelling works between RunStarted, which disables the refresh button, and RunFinished. It
    // is only a request: the buttons come back when the worker reports its end.
    if (!btStatDetailRefresh->isEnabled() && running_ && run_)
        run_->Cancel();
}

void TDetailStatPage::UpdateProgress(const TDetailProgress &progress)
{
    // The maximum goes first because a progress bar ignores a value outside its range: moving from
    // 40 of 100 to 300 of 500 would otherwise lose the 300.
    pbStatDetailProgress2->setMaximum(progress.GaugeMax);
    pbStatDetailProgress2->setValue(progress.GaugePos);
    lbStatDetailProgress->setText(progress.StatusText);
}
