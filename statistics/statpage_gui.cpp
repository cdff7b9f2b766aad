/*
 * Ties the buttons of the report page to a background run and shows what the run produces.
 * RunReport copies the application state into a request, gives the worker its callbacks and keeps
 * only a QPointer to it, since the worker frees itself. The callbacks arrive on the main thread,
 * where they move the gauge, load the saved page into the view or raise a notice.
 */
#include "statistics/statpage_gui.h"

#include "core/appstate.h"
#include "core/notices.h"
#include "history/historywindow_gui.h"
#include "widgets/browserview_gui.h"
#include "widgets/pageloader.h"

#include <QFileInfo>

// The report is kept only as large as the view will read it.
static_assert(MaxStatPageBytes == PageResourceLimit);

TStatPage::TStatPage(TBrowserView *view, QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    wbStat = view ? view : new TBrowserView(this);
    if (wbStat->objectName().isEmpty())
        wbStat->setObjectName(QStringLiteral("wbStat"));
    // Changing the parent hides a widget, so show() has to follow for a view that was handed in
    // from outside.
    wbStat->setParent(this);
    wbStat->setGeometry(0, 0, width(), btStatRefreshText->y() - 4);
    wbStat->show();

    connect(btStatRefreshIcon, &QToolButton::clicked, this, &TStatPage::RunReport);
    connect(btStatRefreshText, &QPushButton::clicked, this, &TStatPage::RunReport);
    connect(btStatPrintIcon, &QToolButton::clicked, this, &TStatPage::PrintReport);
    connect(btStatPrintText, &QPushButton::clicked, this, &TStatPage::PrintReport);
    connect(btStatHistory, &QPushButton::clicked, this, &TStatPage::ShowHistory);
}

bool TStatPage::RunInProgress() const
{
    // A worker that has freed itself leaves run_ null, and one that has ended but still exists
    // counts as not running.
    return run_ && !run_->isFinished();
}

void TStatPage::RunReport()
{
    const TAppState &s = AppState();
    if (!s.ServerReady) {
        ShowNotice(QStringLiteral("Ошибка подключения. Проверьте соединение и настройки!"), nkWarning);
        if (!s.LogoFile.isEmpty() && QFileInfo::exists(s.LogoFile))
            wbStat->Navigate(s.LogoFile);
        return;
    }
    // A second worker would write the same files at the same time.
    if (RunInProgress())
        return;

    TStatRequest request = TStatRequest::FromAppState();
    if (OnPrepareRequest)
        OnPrepareRequest(request);
    // The worker can outlive the page, so the callbacks hold a guarded pointer and do nothing once
    // the page is gone.
    const QPointer<TStatPage> self(this);
    TStatCallbacks callbacks;
    callbacks.UpdateProgress = [self](qint32 gaugeMax, qint32 gaugePos, const QString &text) {
        if (!self)
            return;
        if (gaugeMax != -1)
            self->pbStatProgress->setMaximum(gaugeMax);
        self->pbStatProgress->setValue(gaugePos);
        self->lbStatProgress->setText(text);
    };
    callbacks.Navigate = [self](const QString &file) {
        if (!self)
            return;
        // absolutePath() has no final slash and StatStyleSheet only joins strings: for
        // /tmp/x/stat.htm it must be given /tmp/x/.
        self->wbStat->Navigate(file, StatStyleSheet(QFileInfo(file).absolutePath() + u'/'));
    };
    callbacks.Failed = [](TStatFailure, const QString &message) { ShowNotice(message, nkWarning); };
    run_ = TStatThread::Start(request, std::move(callbacks));
}

void TStatPage::PrintReport()
{
    wbStat->PrintPreview();
}

THistoryWindow *TStatPage::ShowHistory()
{
    if (!history_) {
        // Closing the window deletes it and so clears history_, and the next call then builds a
        // new one.
        history_ = new THistoryWindow(HistorySource, this);
        history_->setAttribute(Qt::WA_DeleteOnClose);
    }
    history_->show();
    history_->raise();
    history_->activateWindow();
    return history_;
}
