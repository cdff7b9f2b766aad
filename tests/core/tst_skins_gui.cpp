// The built-in skins, drawn offscreen: what each must show.
#include "core/skins.h"
#include "common/testenv.h"
#include "profiles/tfmprofilemaster.h"

#include <QApplication>
#include <QFontInfo>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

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

// Whether some pixel of the rectangle has (about) the colour.
bool HasColour(const QImage &image, const QRect &area, const QColor &colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (Near(image.pixelColor(x, y), colour))
                return true;
    return false;
}
} // namespace

class TestSkins : public QObject {
    Q_OBJECT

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

    void spinBoxesShowArrows_data() { skinRows(); }
    void spinBoxesShowArrows()
    {
        QFETCH(QString, skin);
        QFETCH(QColor, arrow);
        qApp->setStyleSheet(SheetOf(skin));
        QWidget host;
        auto *spin = new QSpinBox(&host);
        spin->setRange(1, 31);
        spin->setValue(15); // both ways open
        spin->setGeometry(0, 0, 60, 22);
        host.resize(60, 22);
        host.show();
        const QImage image = spin->grab().toImage();
        const int w = image.width();
        const int h = image.height();
        // The buttons sit at the right edge, one above the other.
        QVERIFY(HasColour(image, QRect(w - 15, 1, 14, h / 2 - 1), arrow));
        QVERIFY(HasColour(image, QRect(w - 15, h / 2, 14, h / 2 - 1), arrow));
        QVERIFY(!HasColour(image, QRect(2, 2, w - 20, h - 4), arrow));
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
        auto *button = new QToolButton(&host);
        button->setText(QStringLiteral("RSS-каналы"));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        button->setMenu(&menu);
        button->setGeometry(0, 0, 132, 26);
        host.resize(132, 26);
        host.show();
        const QImage image = button->grab().toImage();
        const QRect part(image.width() - 17, 2, 15, image.height() - 4);
        QVERIFY(HasColour(image, part, arrow));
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
        for (QLineEdit *e : {wizard.edName, wizard.edLogin, wizard.edPass, wizard.edPass1})
            QVERIFY2(!QFontInfo(e->font()).bold(), qPrintable(e->objectName()));
        QVERIFY(!QFontInfo(wizard.lbNameHint->font()).bold());
        QVERIFY(QFontInfo(wizard.gbName->font()).bold());
    }

    // Page pictures are drawn dark on light; under the dark skin their
    // buttons need a light ground.
    void opusPageButtonsHaveLightGround()
    {
        qApp->setStyleSheet(SheetOf(TSkinEngine::BuiltInNames().at(2)));
        QWidget host;
        auto *button = new QToolButton(&host);
        button->setObjectName(QStringLiteral("sSpeedButton3"));
        button->setIcon(QIcon(QStringLiteral(":/icons/page_stat.svg")));
        button->setIconSize(QSize(40, 40));
        button->setText(QStringLiteral("Статистика"));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setGeometry(0, 0, 113, 87);
        host.resize(113, 87);
        host.show();
        const QImage image = button->grab().toImage();
        QVERIFY(image.pixelColor(8, 80).lightness() > 160);
        QVERIFY(image.pixelColor(56, 8).lightness() > 160);
    }
};

QTEST_MAIN(TestSkins)
#include "tst_skins_gui.moc"
