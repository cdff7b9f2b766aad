#include "statistics/detailstatpage_gui.h"

#include "base/trace.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "statistics/detailrecords.h"
#include "statistics/detailstatmodel.h"

#include <QEvent>
#include <QHeaderView>

#include <algorithm>
#include <initializer_list>

TDetailStatPage::TDetailStatPage(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    cbStatDetailHostNames->setText(QStringLiteral("Показывать имена хостов\r\n(продолжительная операция)"));

    model_ = new TDetailStatModel(this);
    // Fixed row heights and no row header keep a month of rows cheap to show.
    QHeaderView *rowsHeader = lvStatDetail->verticalHeader();
    rowsHeader->hide();
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowsHeader->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *columns = lvStatDetail->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setHighlightSections(false);
    lvStatDetail->setModel(model_);
    for (int c = 0; c < TDetailStatModel::ColumnTotal; ++c) {
        if (const int w = TDetailStatModel::ColumnWidth(c))
            lvStatDetail->setColumnWidth(c, w);
    }
    // The type column takes the width the others leave, so its texts are
    // not cut while the list has room to spare.
    columns->setStretchLastSection(true);

    // The top row as designed; labels get the width their text needs.
    for (QWidget *w : std::initializer_list<QWidget *>{lbStatDetailMonth, cbStatDetailMonth, lbStatDetailFrom,
                                                       edStatDetailFirstDay, lbStatDetailTo, edStatDetailLastDay,
                                                       btStatDetailRefreshText, btStatDetailCancel})
        topRow_.push_back({w, w->geometry()});
    FitTopRow();

    connect(btStatDetailRefreshIcon, &QToolButton::clicked, this, &TDetailStatPage::RunReport);
    connect(btStatDetailRefreshText, &QPushButton::clicked, this, &TDetailStatPage::RunReport);
    connect(btStatDetailCancel, &QPushButton::clicked, this, &TDetailStatPage::CancelReport);
}

void TDetailStatPage::FillStatParameters(const QDate &today)
{
    cbStatDetailMonth->clear();
    const TMonthList months = DetailMonthList(today);
    cbStatDetailMonth->addItems(months.Entries);
    cbStatDetailMonth->setCurrentIndex(months.Selected);
    edStatDetailFirstDay->setValue(1);
    edStatDetailLastDay->setValue(31);
    cbStatDetailSort->clear();
    cbStatDetailGroup->clear();
    const QStringList captions = TDetailStatModel::ColumnCaptions();
    cbStatDetailSort->addItems(captions);
    cbStatDetailGroup->addItems(captions);
    cbStatDetailSort->setCurrentIndex(0);
    FitTopRow();
}

void TDetailStatPage::FitTopRow()
{
    // Widgets keep their designed gaps and never shrink below their designed
    // width; a label or the month list that needs more pushes the rest right.
    int x = topRow_.empty() ? 0 : topRow_.front().Design.x();
    int previousEnd = x;
    for (const TRowItem &item : topRow_) {
        const int gap = item.Design.x() - previousEnd;
        previousEnd = item.Design.x() + item.Design.width();
        int width = item.Design.width();
        if (qobject_cast<QLabel *>(item.Widget))
            width = item.Widget->sizeHint().width();
        else if (item.Widget == cbStatDetailMonth)
            width = std::max(width, item.Widget->sizeHint().width());
        x += item.Widget == topRow_.front().Widget ? 0 : gap;
        item.Widget->setGeometry(x, item.Design.y(), width, item.Design.height());
        x += width;
    }
}

void TDetailStatPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A skin brings its own font size.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        FitTopRow();
}

void TDetailStatPage::RunReport()
{
    if (!AppState().ServerReachable) {
        ShowNotice(QStringLiteral("Ошибка подключения. Проверьте соединение и настройки Firewall'а!"), nkWarning);
        return;
    }
    // One run at a time: a second one would write the same files.
    if (running_)
        return;

    TDetailRequest request = TDetailRequest::FromAppState();
    request.MonthText = cbStatDetailMonth->currentText();
    request.FirstDay = edStatDetailFirstDay->value();
    request.LastDay = edStatDetailLastDay->value();
    request.HostNamesWanted = cbStatDetailHostNames->isChecked();
    if (OnPrepareRequest)
        OnPrepareRequest(request);

    // Only the run the page waits for may touch it: a cancelled one is let
    // go at once and may still be ending.
    const quint64 token = ++runToken_;
    const QPointer<TDetailStatPage> self(this);
    const auto current = [self, token] { return self && self->runToken_ == token; };
    TDetailCallbacks callbacks;
    callbacks.UpdateProgress = [self, current](const TDetailProgress &p) {
        if (current())
            self->UpdateProgress(p);
    };
    callbacks.RunStarted = [self, current] {
        if (!current())
            return;
        self->lvStatDetail->hide();
        self->btStatDetailRefreshIcon->setEnabled(false);
        self->btStatDetailRefreshText->setEnabled(false);
    };
    callbacks.RunFinished = [self, current] {
        if (!current())
            return;
        self->EndRun();
        Trace("detail",
              QStringLiteral("%1 rows; %2").arg(self->model_->rowCount()).arg(self->lbStatDetailProgress->text()));
        emit self->ReportFinished();
    };
    running_ = true;
    run_ = TStatDetailThread::Start(request, model_, std::move(callbacks));
}

void TDetailStatPage::EndRun()
{
    running_ = false;
    lvStatDetail->show();
    btStatDetailRefreshIcon->setEnabled(true);
    btStatDetailRefreshText->setEnabled(true);
}

void TDetailStatPage::CancelReport()
{
    if (!running_ || !run_)
        return;
    // The worker stops in its own time (its transfer within a second); the
    // page is free again now, and nothing the worker still reports reaches it.
    run_->Cancel();
    ++runToken_;
    run_ = nullptr;
    UpdateProgress(TDetailProgress{100, 100, TStatDetailThread::CancelledText});
    EndRun();
    Trace("detail", QStringLiteral("%1 rows; cancelled").arg(model_->rowCount()));
    emit ReportFinished();
}

void TDetailStatPage::UpdateProgress(const TDetailProgress &progress)
{
    pbStatDetailProgress->setMaximum(progress.GaugeMax);
    pbStatDetailProgress->setValue(progress.GaugePos);
    lbStatDetailProgress->setText(progress.StatusText);
}
