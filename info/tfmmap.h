// The route map to the provider's office; a click anywhere closes it.
#pragma once

#include <QDialog>
#include <QLabel>

class TMapImage : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

class TfmMap : public QDialog {
    Q_OBJECT

public:
    explicit TfmMap(QWidget *parent = nullptr);
    TMapImage *Image1 = nullptr;

public slots:
    void Image1Click();
};
