// The update download's progress dialog: a status text, a gauge in KiB and
// a cancel button. Closing it during a download cancels; closing it again
// closes it at once.
#pragma once

#include "update/updatethread.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

class TfmProgress : public QDialog, public IUpdateProgressView {
    Q_OBJECT

public:
    // mainWindow is disabled while the dialog lives and enabled when it closes.
    explicit TfmProgress(QWidget *mainWindow);

    QLabel *lbProgress = nullptr;
    QProgressBar *pbProgress = nullptr;
    QPushButton *btCancel = nullptr;

    void SetProgress(const QString &text, int gaugeMax, int gaugePos) override;
    void ShowFailure(const QString &text) override;
    void CloseProgress() override;

public slots:
    // Asks the download to stop.
    void CancelDownload();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> mainWindow_;
    bool closeRequested_ = false;
};
