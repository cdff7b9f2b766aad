// The built-in skins are style sheets: what each does to the widgets it
// styles, drawn offscreen and looked at where the style puts each part.
#include "common/testenv.h"
#include "core/skinengine.h"
#include "profiles/tfmprofilemaster.h"

#include <QApplication>
#include <QFontInfo>
#include <QMenu>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QStyleOptionToolButton>
#include <QTest>
#include <QToolButton>

#include <iterator>

namespace {
QString SheetOf(const QString &skin)
{
    SkinEngine().SetEnabled(true);
    SkinEngine().SetActiveSkin(skin);
    return SkinEngine().StyleSheet();
}

bool Near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 60;
}

// How many pixels of the area have (about) the colour.
int CountColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += Near(image.pixelColor(x, y), colour) ? 1 : 0;
    return n;
}

double MeanLightness(const QImage &image, const QRect &area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += image.pixelColor(x, y).lightness();
    return sum / (area.width() * area.height());
}

// A widget's rectangle in its grabbed image's pixels.
QRect InImage(const QRect &r, const QImage &image)
{
    const qreal dpr = image.devicePixelRatio();
    return QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toRect() & image.rect();
}

// The style's own options, to ask it where it puts each part.
struct TSpinBox : QSpinBox {
    using QSpinBox::initStyleOption;
};
struct TToolButton : QToolButton {
    using QToolButton::initStyleOption;
};

QRect SpinPart(TSpinBox *spin, QStyle::SubControl part)
{
    QStyleOptionSpinBox option;
    spin->initStyleOption(&option);
    return spin->style()->subControlRect(QStyle::CC_SpinBox, &option, part, spin);
}

// The main window's page buttons, by the names the skins select them by.
const char *const PageButtonNames[] = {"btNewsPage",   "btMessagesPage", "btStatPage",
                                       "btDetailPage", "btSupportPage",  "btInfoPage"};
} // namespace

class TestSkins : public QObject {
    Q_OBJECT

    // A row per built-in skin, with the colour its arrows are drawn in.
    void skinRows()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QColor>("arrow");
        const QStringList names = TSkinEngine::BuiltInNames();
        QCOMPARE(names.size(), 3);
        QTest::newRow("Vista") << names.at(0) << QColor(0x1F, 0x4F, 0x8A);
        QTest::newRow("MacOS2") << names.at(1) << QColor(0x1F, 0x4F, 0x8A);
        QTest::newRow("Opus") << names.at(2) << QColor(0xF0, 0xC0, 0x60);
    }

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    void cleanup() { qApp->setStyleSheet(QString()); }

    // Styled spin boxes lose the platform's arrows; each skin draws its own
    // in the up and down buttons, and none over the number. At the lowest
    // value the down arrow is drawn in the "off" colour instead.
    void spinBoxesShowArrows_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QColor>("arrow");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("downLive");
        const QStringList names = TSkinEngine::BuiltInNames();
        QCOMPARE(names.size(), 3);
        const QColor dark(0x1F, 0x4F, 0x8A);
        const QColor light(0xF0, 0xC0, 0x60);
        QTest::newRow("Vista, both ways open") << names.at(0) << dark << 15 << true;
        QTest::newRow("Vista, at the lowest") << names.at(0) << dark << 1 << false;
        QTest::newRow("MacOS2, both ways open") << names.at(1) << dark << 15 << true;
        QTest::newRow("MacOS2, at the lowest") << names.at(1) << dark << 1 << false;
        QTest::newRow("Opus, both ways open") << names.at(2) << light << 15 << true;
        QTest::newRow("Opus, at the lowest") << names.at(2) << light << 1 << false;
    }
    void spinBoxesShowArrows()
    {
        QFETCH(QString, skin);
        QFETCH(QColor, arrow);
        QFETCH(int, value);
        QFETCH(bool, downLive);
        qApp->setStyleSheet(SheetOf(skin));
        QWidget host;
        auto *spin = new TSpinBox;
        spin->setParent(&host);
        spin->setRange(1, 31);
        spin->setValue(value);
        spin->setGeometry(0, 0, 60, 22);
        host.resize(60, 22);
        host.show();
        const QImage image = spin->grab().toImage();
        const QRect up = InImage(SpinPart(spin, QStyle::SC_SpinBoxUp), image);
        const QRect down = InImage(SpinPart(spin, QStyle::SC_SpinBoxDown), image);
        const QRect field = InImage(SpinPart(spin, QStyle::SC_SpinBoxEditField), image);
        QVERIFY(!up.isEmpty() && !down.isEmpty() && !field.isEmpty());
        QVERIFY2(up.bottom() <= down.top(), "the up button sits above the down button");
        QVERIFY2(!up.intersects(field) && !down.intersects(field), "the buttons leave the number alone");
        QVERIFY(CountColour(image, up, arrow) > 0);
        QCOMPARE(CountColour(image, down, arrow) > 0, downLive);
        QCOMPARE(CountColour(image, field, arrow), 0);
    }

    // The feed list's split button: its menu part carries the skin's arrow
    // and none of the black Qt paints where a skin leaves it unstyled.
    void splitButtonShowsArrow_data() { skinRows(); }
    void splitButtonShowsArrow()
    {
        QFETCH(QString, skin);
        QFETCH(QColor, arrow);
        qApp->setStyleSheet(SheetOf(skin));
        QWidget host;
        QMenu menu;
        menu.addAction(QStringLiteral("x"));
        auto *button = new TToolButton;
        button->setParent(&host);
        button->setText(QStringLiteral("RSS-каналы"));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setMenu(&menu);
        button->setGeometry(0, 0, 132, 26);
        host.resize(132, 26);
        host.show();
        const QImage image = button->grab().toImage();
        QStyleOptionToolButton option;
        button->initStyleOption(&option);
        const QRect part = InImage(
            button->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, button), image);
        QVERIFY(!part.isEmpty());
        QVERIFY(CountColour(image, part, arrow) > 0);
        QVERIFY2(CountColour(image, image.rect(), arrow) == CountColour(image, part, arrow),
                 "the arrow is drawn in the menu part only");
        int black = 0;
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                black += image.pixelColor(x, y).lightness() < 20 ? 1 : 0;
        QVERIFY2(black * 20 < part.width() * part.height(), qPrintable(QString::number(black)));
    }

    // Typed text keeps the normal weight, even when a skin comes after the
    // wizard was made; the group captions stay bold.
    void wizardTypedTextIsNotBold_data() { skinRows(); }
    void wizardTypedTextIsNotBold()
    {
        QFETCH(QString, skin);
        TfmProfileMaster wizard;
        wizard.show();
        qApp->setStyleSheet(SheetOf(skin));
        QCoreApplication::processEvents();
        for (QLineEdit *e : {wizard.edName, wizard.edLogin, wizard.edPass, wizard.edPassRepeat})
            QVERIFY2(!QFontInfo(e->font()).bold(), qPrintable(e->objectName()));
        for (QLabel *hint : {wizard.lbNameHint, wizard.lbLoginHint, wizard.lbPasswordHint})
            QVERIFY2(!QFontInfo(hint->font()).bold(), qPrintable(hint->objectName()));
        for (QGroupBox *group : {wizard.gbName, wizard.gbLogin, wizard.gbPassword})
            QVERIFY2(QFontInfo(group->font()).bold(), qPrintable(group->objectName()));
    }

    // Page pictures are drawn dark on light: under every skin, dark ones
    // too, each page button has a light ground and dark text.
    void pageButtonsHaveLightGround_data() { skinRows(); }
    void pageButtonsHaveLightGround()
    {
        QFETCH(QString, skin);
        qApp->setStyleSheet(SheetOf(skin));
        QWidget host;
        host.resize(113, 87 * int(std::size(PageButtonNames)));
        int top = 0;
        QList<QToolButton *> buttons;
        for (const char *name : PageButtonNames) {
            auto *button = new QToolButton(&host);
            button->setObjectName(QLatin1String(name));
            // The skins style page buttons by this role, as the main window and the options dialog set it.
            button->setProperty("role", QStringLiteral("pageButton"));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setAutoRaise(true);
            button->setGeometry(0, top, 113, 87);
            top += 87;
            buttons << button;
        }
        host.show();
        for (QToolButton *button : buttons) {
            const QImage image = button->grab().toImage();
            // The face inside the border.
            const QRect face = image.rect().adjusted(3, 3, -3, -3);
            QVERIFY2(MeanLightness(image, face) > 160, qPrintable(button->objectName()));
            QVERIFY2(button->palette().color(QPalette::ButtonText).lightness() < 100, qPrintable(button->objectName()));
        }
    }
};

QTEST_MAIN(TestSkins)
#include "tst_skins_gui.moc"
