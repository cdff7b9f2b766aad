// The route map to the provider's office; a click anywhere closes it.
#pragma once

#include <QDialog>

class QLabel;

class TfmMap : public QDialog {
    Q_OBJECT

public:
    explicit TfmMap(QWidget *parent = nullptr);
    QLabel *imMap = nullptr;

protected:
    // A press on the picture closes the dialog.
    bool eventFilter(QObject *watched, QEvent *event) override;
};
