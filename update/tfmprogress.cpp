/*
 * Shows the state of an update download and turns the user's wish to stop into the shared
 * UpdateCancelled flag of AppState. The cancel button, Escape and the close box all end in that
 * flag while the gauge is not full; the dialog stops nothing itself. CloseProgress is the way for
 * code to close it without that step.
 */
#include "update/tfmprogress.h"

#include "core/appstate.h"
#include "platform/tray.h"
#include "widgets/dialogs_gui.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TfmProgress::TfmProgress(QWidget *mainWindow) : QDialog(nullptr), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("fmProgress"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(380, 118);

    lbProgress = new QLabel(this);
    lbProgress->setObjectName(QStringLiteral("lbProgress"));
    lbProgress->setWordWrap(true);
    lbProgress->setGeometry(12, 8, 356, 34);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setGeometry(12, 48, 356, 20);
    pbProgress->setFormat(QStringLiteral("%p%"));
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(145, 80, 90, 26);
    connect(btCancel, &QPushButton::clicked, this, &TfmProgress::CancelDownload);

    if (mainWindow)
        move(mainWindow->geometry().center() - rect().center());
}

void TfmProgress::SetProgress(const QString &text, int gaugeMax, int gaugePos)
{
    lbProgress->setText(DisplayLines(text));
    // A range of 0 to 0 would make the bar a busy indicator, so the maximum is at least 1. The
    // position is clamped because QProgressBar ignores a value beyond its range.
    pbProgress->setMaximum(std::max(gaugeMax, 1));
    pbProgress->setValue(std::min(gaugePos, pbProgress->maximum()));
}

void TfmProgress::ShowFailure(const QString &text)
{
    lbProgress->setText(DisplayLines(text));
    Dialogs().Message(this, TDialogType::Error, text, TDialogButtons::Ok);
}

void TfmProgress::CloseProgress()
{
    // Set before close(), so closeEvent does not take this for the user cancelling.
    closeRequested_ = true;
    close();
}

void TfmProgress::CancelDownload()
{
    btCancel->setEnabled(false);
    lbProgress->setText(UpdateCancellingText);
    lbProgress->repaint();
    AppState().UpdateCancelled = true;
}

void TfmProgress::reject()
{
    // Escape goes the way of the close box.
    close();
}

void TfmProgress::closeEvent(QCloseEvent *event)
{
    TAppState &s = AppState();
    // At 40 of 100 the first close only sets the flag and the dialog stays; the second finds it
    // set and goes through.
    if (!closeRequested_ && !s.UpdateCancelled.load() && pbProgress->value() != pbProgress->maximum()) {
        s.UpdateCancelled = true;
        lbProgress->setText(UpdateCancellingText);
        event->ignore();
        return;
    }
    if (mainWindow_)
        mainWindow_->setEnabled(true);
    event->accept();
}
