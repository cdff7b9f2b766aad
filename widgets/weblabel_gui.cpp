/*
 * Keeps the label's colour in step with hover_, which must change before Restyle() reads it
 * through TextColor(), and turns a left-button release into an opened address and a signal.
 */
#include "widgets/weblabel_gui.h"

#include "platform/opener.h"

#include <QMouseEvent>

TWebLabel::TWebLabel(const QString &text, const QUrl &url, QWidget *parent) : QLabel(text, parent), url_(url)
{
    // Outside text never becomes markup.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    if (url_.isValid())
        setToolTip(url_.toString());
    // hover_ is still false here, so the sheet starts with #000080.
    Restyle();
}

void TWebLabel::Restyle()
{
    // The widget's own sheet wins over a skin's.
    setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(TextColor().name()));
}

void TWebLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    hover_ = true;
    Restyle();
}

void TWebLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    hover_ = false;
    Restyle();
}

void TWebLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A press dragged off the label still delivers its release here, so the position check cancels
    // it.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (url_.isValid())
        OpenLink(url_);
    // Also emitted after a valid address was opened.
    emit clicked();
}
