#include "info/tfmmap.h"

#include <QMouseEvent>
#include <QPixmap>

void TMapImage::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    emit clicked();
}

TfmMap::TfmMap(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmMap"));
    setWindowTitle(QStringLiteral("Карта проезда"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(474, 354);
    Image1 = new TMapImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(KVT_MAP_RESOURCE)));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setGeometry(0, 0, 474, 355);
    connect(Image1, &TMapImage::clicked, this, &TfmMap::Image1Click);
    if (parent)
        move(parent->geometry().center() - rect().center());
}

void TfmMap::Image1Click()
{
    close();
}
