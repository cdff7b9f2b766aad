/*
 * Shows the recorded balance history as a chart with a forecast line under it, and saves the rows
 * on screen as CSV. A click on a range button and a rowRecorded event for this file and login both
 * go through SetRange, which starts a load whose callback passes the result to Shown. Shown fills
 * the chart and the label and then emits loaded. The window keeps no rows itself: ExportCsv takes
 * them from the chart. generation_ and pending_ keep overlapping loads apart.
 */
#include "history/historywindow_gui.h"

#include "core/appstate.h"
#include "history/historychart_gui.h"
#include "history/historycsv.h"
#include "history/historyrecorder.h"
#include "platform/safefile.h"
#include "server/presentation.h"
#include "widgets/dialogs_gui.h"

#include <QButtonGroup>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

const QString THistoryWindow::Caption = QStringLiteral("История баланса");

THistoryWindow::THistoryWindow(THistorySource source, QWidget *parent)
    : QWidget(parent, Qt::Window), source_(std::move(source))
{
    setWindowTitle(Caption);
    setObjectName(QStringLiteral("fmHistory"));
    resize(760, 440);

    auto *top = new QHBoxLayout;
    ranges_ = new QButtonGroup(this);
    // The group id is the enum's own value, so idClicked's int casts straight back to a
    // THistoryRange and SetRange can find the button from the range.
    const auto rangeButton = [&](const QString &caption, const char *name, THistoryRange range) {
        auto *b = new QToolButton(this);
        b->setText(caption);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(true);
        ranges_->addButton(b, int(range));
        top->addWidget(b);
        return b;
    };
    btRange30 = rangeButton(QStringLiteral("30 дней"), "btRange30", THistoryRange::Days30);
    btRange6 = rangeButton(QStringLiteral("6 месяцев"), "btRange6", THistoryRange::Months6);
    btRangeAll = rangeButton(QStringLiteral("Всё"), "btRangeAll", THistoryRange::All);
    top->addStretch(1);
    btExport = new QPushButton(QStringLiteral("Сохранить в CSV..."), this);
    btExport->setObjectName(QStringLiteral("btExport"));
    top->addWidget(btExport);

    chHistory = new THistoryChart(this);
    chHistory->setObjectName(QStringLiteral("chHistory"));
    lbForecast = new QLabel(this);
    lbForecast->setObjectName(QStringLiteral("lbForecast"));

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(chHistory, 1);
    layout->addWidget(lbForecast);

    connect(ranges_, &QButtonGroup::idClicked, this, [this](int id) { SetRange(THistoryRange(id)); });
    connect(btExport, &QPushButton::clicked, this, &THistoryWindow::ExportCsv);
    // A row written while the window is open: the chart and the forecast
    // take it in.
    connect(&HistoryEvents(), &THistoryEvents::rowRecorded, this, [this](const QString &file, const QString &login) {
        // An empty name in the source stands for the default file, so it is resolved before being
        // compared with the path in the event.
        const QString ours = source_.FileName.isEmpty() ? HistoryFileName() : source_.FileName;
        if (file == ours && login == AppState().Login)
            SetRange(range_);
    });
    // Comes last because SetRange and Shown use the buttons, the chart and the label made above.
    SetRange(THistoryRange::Days30);
}

void THistoryWindow::SetRange(THistoryRange range)
{
    range_ = range;
    // setChecked does not emit idClicked, so this does not call SetRange again.
    if (QAbstractButton *b = ranges_->button(int(range)))
        b->setChecked(true);
    // If loads 5 and 6 overlap, the answer to 5 still lowers pending_ but is not shown, as
    // generation_ is already 6.
    const quint64 generation = ++generation_;
    ++pending_;
    // The callback can run after the window is gone; the QPointer is null by then.
    const QPointer<THistoryWindow> self(this);
    const TAppState &s = AppState();
    LoadHistoryView(source_, s.Login, LowBalanceThreshold(s), range, [self, generation](THistoryView view) {
        if (!self)
            return;
        --self->pending_;
        // A later choice of range wins over a read still on its way.
        if (generation == self->generation_)
            self->Shown(std::move(view));
    });
}

void THistoryWindow::Shown(THistoryView view)
{
    // No Samples means the read failed, while an empty list means nothing was recorded. The chart
    // is emptied on failure too, which also disables the export.
    if (!view.Samples) {
        chHistory->SetSamples({}, view.From, view.To);
        chHistory->SetMessage(QStringLiteral("Историю баланса не удалось прочитать"));
        lbForecast->setText(HistoryNoForecastText);
    } else {
        chHistory->SetSamples(std::move(*view.Samples), view.From, view.To);
        lbForecast->setText(HistoryForecastText(view.Forecast));
    }
    btExport->setEnabled(!chHistory->Samples().empty());
    emit loaded();
}

void THistoryWindow::ExportCsv()
{
    const std::vector<THistorySample> &rows = chHistory->Samples();
    if (rows.empty())
        return;
    QString login = rows.front().Login;
    // A slash would be taken as a folder separator: login "a/b" gives the name
    // "история-баланса-a_b.csv".
    login.replace(u'/', u'_');
    QString path = QDir::home().filePath(QStringLiteral("история-баланса-%1.csv").arg(login));
    if (!Dialogs().SaveFileName(this, QStringLiteral("Сохранить историю баланса"), QStringLiteral("CSV (*.csv)"),
                                QStringLiteral("csv"), path))
        return;
    int error = 0;
    if (!ReplaceFile(path, HistoryCsv(rows), TFileAccess::Default, &error))
        Dialogs().Message(this, TDialogType::Error, HistorySaveFailedText(path, error), TDialogButtons::Ok);
}
