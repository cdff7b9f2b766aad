/*
 * Shows the route picture in a dialog of fixed size, centred on its parent if it has one. The
 * picture's mouse presses pass through the dialog's event filter, which closes it.
 */
#include "info/tfmmap.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>

TfmMap::TfmMap(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmMap"));
    setWindowTitle(QStringLiteral("Карта проезда"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(474, 354);
    imMap = new QLabel(this);
    imMap->setObjectName(QStringLiteral("imMap"));
    imMap->setPixmap(QPixmap(QStringLiteral(KVT_MAP_RESOURCE)));
    imMap->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imMap->setGeometry(0, 0, 474, 355);
    imMap->installEventFilter(this);
    if (parent)
        move(parent->geometry().center() - rect().center());
}

bool TfmMap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imMap && event->type() == QEvent::MouseButtonPress) {
        close();
        // The press ends here; other events go on to QDialog's own filter.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
