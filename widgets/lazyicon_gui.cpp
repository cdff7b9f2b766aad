/*
 * Puts off reading an icon's file until Qt first draws it or asks about its picture. Such requests
 * go through Icon(), which builds the real QIcon once and keeps it for the later ones.
 */
#include "widgets/lazyicon_gui.h"

#include <QIconEngine>
#include <QPainter>

#include <optional>

namespace {
class TLazyIconEngine : public QIconEngine {
public:
    explicit TLazyIconEngine(const QString &fileName) : fileName_(fileName) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // QIcon multiplies the size by the ratio again: 32x32 at scale 2 is passed as 16x16 and
        // comes out as 32 pixels, not 64.
        return Icon().pixmap(size / scale, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    // Only the real icon can tell, so this question loads the file too.
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("TLazyIconEngine"); }
    QIconEngine *clone() const override
    {
        auto *copy = new TLazyIconEngine(fileName_);
        // A copy made after loading shares the icon; one made before loads for itself.
        copy->icon_ = icon_;
        return copy;
    }

private:
    const QIcon &Icon()
    {
        // Tests whether loading was tried, not whether it worked: a null icon is kept as well.
        if (!icon_)
            icon_ = QIcon(fileName_);
        return *icon_;
    }

    QString fileName_;
    std::optional<QIcon> icon_;
};
} // namespace

QIcon LazyIcon(const QString &fileName)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new TLazyIconEngine(fileName));
}
