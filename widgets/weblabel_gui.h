// A link label: navy text that turns maroon under the mouse. With an address
// it opens it through the safe opener; without one it only reports the click.
#pragma once

#include <QColor>
#include <QLabel>
#include <QUrl>

inline const QColor LinkColor(0, 0, 128);
inline const QColor LinkHoverColor(128, 0, 0);

class TWebLabel : public QLabel {
    Q_OBJECT

public:
    explicit TWebLabel(const QString &text, const QUrl &url = QUrl(), QWidget *parent = nullptr);
    QUrl Url() const { return url_; }
    QColor TextColor() const { return hover_ ? LinkHoverColor : LinkColor; }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Restyle();
    QUrl url_;
    bool hover_ = false;
};
