#include "core/appstate.h"
#include "common/fakediagnostics.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "diagnostics/securityprobes.h"
#include "diagnostics/supportactions.h"
#include "diagnostics/tfmsupportpage.h"
#include "platform/paths.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {
TSupportPageContent Content(int sheets)
{
    TSupportPageContent c;
    for (int i = 0; i < sheets; ++i) {
        TInterfaceSheet s;
        s.Caption = QStringLiteral("Интерфейс %1").arg(i + 1);
        s.Name = QStringLiteral("eth%1 <b>x</b>").arg(i);
        for (int r = 0; r < 7; ++r)
            s.Rows.append({QStringLiteral("p%1").arg(r), QStringLiteral("v%1").arg(r)});
        const bool active = i % 2 == 0;
        s.ActiveText = active ? QStringLiteral("подключен") : QStringLiteral("интерфейс не активен");
        s.ActiveColor = active ? ActiveColor : InactiveColor;
        c.Sheets.append(s);
    }
    for (int r = 0; r < 5; ++r)
        c.SystemInfo.append({QStringLiteral("s%1").arg(r), QStringLiteral("sv%1").arg(r)});
    for (int r = 0; r < 6; ++r)
        c.NetworkInfo.append({QStringLiteral("n%1").arg(r), QStringLiteral("nv%1").arg(r)});
    return c;
}

void CheckTint(const QTableWidget *list)
{
    for (int r = 0; r < list->rowCount(); ++r)
        for (int c = 0; c < list->columnCount(); ++c) {
            const QBrush b = list->item(r, c)->background();
            if (r % 2 == 0)
                QCOMPARE(b.color(), QColor(0xE7, 0xF3, 0xFA));
            else
                QCOMPARE(b.style(), Qt::NoBrush);
        }
}
} // namespace

class TestSupportPageGui : public QObject {
    Q_OBJECT
    QAction refresh_{QStringLiteral("Обновить")};

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        refresh_.setToolTip(QStringLiteral("Обновить информацию"));
    }
    void init() { ResetSupportState(); }

    void fillShowsSheetsListsAndColours()
    {
        TSupportPage page(&refresh_, nullptr);
        for (int i = 0; i < MaxInterfaceSheets; ++i)
            QVERIFY(!page.sPageControl1->isTabVisible(i));
        page.Fill(Content(3));
        for (int i = 0; i < MaxInterfaceSheets; ++i)
            QCOMPARE(page.sPageControl1->isTabVisible(i), i < 3);
        QCOMPARE(page.sPageControl1->tabText(1), QStringLiteral("Интерфейс 2"));
        auto *name = page.findChild<QLabel *>(QStringLiteral("lbIntName2"));
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("eth1 <b>x</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        auto *list = page.findChild<QTableWidget *>(QStringLiteral("lvInt1"));
        QVERIFY(list);
        QCOMPARE(list->rowCount(), 7);
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("Параметр"));
        QCOMPARE(list->horizontalHeaderItem(1)->text(), QStringLiteral("Значение"));
        QCOMPARE(list->columnWidth(0), 100);
        QCOMPARE(list->columnWidth(1), 160);
        QCOMPARE(list->item(3, 1)->text(), QStringLiteral("v3"));
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        CheckTint(list);
        CheckTint(page.lvSytemInfo);
        CheckTint(page.lvNetworkInfo);
        QCOMPARE(page.lvSytemInfo->rowCount(), 5);
        QCOMPARE(page.lvNetworkInfo->rowCount(), 6);
        QCOMPARE(page.lvSytemInfo->columnWidth(0), 150);
        QCOMPARE(page.lvSytemInfo->columnWidth(1), 265);
        QVERIFY(page.lvSytemInfo->horizontalHeader()->isHidden());

        for (int i = 0; i < 2; ++i) {
            auto *active = page.findChild<QLabel *>(QStringLiteral("lbIntActive%1").arg(i + 1));
            active->ensurePolished();
            QCOMPARE(active->text(), i == 0 ? QStringLiteral("подключен") : QStringLiteral("интерфейс не активен"));
            QCOMPARE(active->palette().color(QPalette::WindowText), i == 0 ? QColor(0, 128, 0) : QColor(128, 0, 0));
            QVERIFY(active->font().bold());
        }

        // Adapters gone since the last fill lose their sheets; a failed
        // inventory leaves the group empty.
        page.Fill(Content(0));
        for (int i = 0; i < MaxInterfaceSheets; ++i)
            QVERIFY(!page.sPageControl1->isTabVisible(i));
        QCOMPARE(page.lvSytemInfo->rowCount(), 5);
    }

    // Captions wider than the form's first column widen it, up to half the
    // list; the two columns always fill the list together.
    void captionsFitTheirColumn_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("fits");
        QTest::newRow("short") << QStringLiteral("n0") << true;
        QTest::newRow("the longest test") << QStringLiteral("Пинг сервера провайдера") << true;
        QTest::newRow("absurd") << QString(200, u'Ж') << false;
    }
    void captionsFitTheirColumn()
    {
        QFETCH(QString, caption);
        QFETCH(bool, fits);
        TSupportPage page(&refresh_, nullptr);
        TSupportPageContent c = Content(1);
        c.NetworkInfo[1].Parameter = caption;
        page.Fill(c);
        const QTableWidget *list = page.lvNetworkInfo;
        const int total = 150 + 265;
        QCOMPARE(list->columnWidth(0) + list->columnWidth(1), total);
        QVERIFY(list->columnWidth(0) >= 150);
        QVERIFY(list->columnWidth(0) <= total / 2);
        QCOMPARE(list->fontMetrics().horizontalAdvance(caption) < list->columnWidth(0), fits);
        // A later fill with short captions gives the values their room back.
        page.Fill(Content(1));
        QCOMPARE(list->columnWidth(0), 150);
    }

    void buttons()
    {
        TSupportPage page(&refresh_, nullptr);
        const QList<QPair<QString, QString>> expected{
            {QStringLiteral("Обновить"), QStringLiteral("Обновить информацию")},
            {SupportPortalHost(), QStringLiteral("Открыть сайт ") + SupportPortalHost()},
            {QStringLiteral("Статистика"), QStringLiteral("Открыть Веб-статистику")},
            {QStringLiteral("Веб почта"), QStringLiteral("Открыть Веб-почту")},
            {QStringLiteral("Отключить\nБрандмауэр"), QStringLiteral("Отключить Брандмауэр")},
            {QStringLiteral("Сетевые\nподключения"), QStringLiteral("Открыть Сетевые подключения")},
            {QStringLiteral("cmd"), QStringLiteral("Открыть терминал")},
            {QStringLiteral("ipconfig /all"), QStringLiteral("Вывести настройки сети")},
        };
        const QList<QAbstractButton *> buttons{page.sBitBtn1, page.btTech1, page.btTech2, page.btTech3,
                                               page.btTech4,  page.btTech5, page.btTech6, page.btTech7};
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->parentWidget(), page.gbControl);
            QCOMPARE(buttons[i]->text(), expected[i].first);
            QCOMPARE(buttons[i]->toolTip(), expected[i].second);
            // Two rows of four, left to right.
            QCOMPARE(buttons[i]->y() > page.sBitBtn1->y(), i >= 4);
            if (i % 4)
                QVERIFY(buttons[i]->x() > buttons[i - 1]->x());
            QVERIFY(page.gbControl->rect().contains(buttons[i]->geometry()));
        }
        QCOMPARE(page.gbControl->title(), QStringLiteral("Управление"));
        QCOMPARE(page.sBitBtn1->defaultAction(), &refresh_);
    }

    void firewallButton_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<QStringList>("messages"); // after the question
        QTest::addColumn<bool>("started");
        QTest::newRow("no") << int(TDialogResult::No) << QStringList{"ufw.service"} << QStringList() << false;
        QTest::newRow("yes") << int(TDialogResult::Yes) << QStringList{"ufw.service"}
                             << QStringList{"Брандмауэр отключен"} << true;
        QTest::newRow("yes, none running")
            << int(TDialogResult::Yes) << QStringList() << QStringList{"Не удалось отключить Брандмауэр"} << false;
    }
    void firewallButton()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, active);
        QFETCH(QStringList, messages);
        QFETCH(bool, started);
        TScriptedDialogs dialogs;
        dialogs.Answers = {TDialogResult(answer)};
        TFakeSystemdUnits units;
        units.Active = QSet<QString>(active.begin(), active.end());
        TRecordingStarter starter;
        TSupportPage page(&refresh_, nullptr);
        page.btTech4->click();
        QCOMPARE(dialogs.Asked.first().Text, QStringLiteral("Сейчас будет отключен Брандмауэр. Продолжить?"));
        QCOMPARE(dialogs.Asked.first().Buttons, TDialogButtons::YesNo);
        QCOMPARE(dialogs.Texts().mid(1), messages);
        if (!messages.isEmpty())
            QCOMPARE(dialogs.Asked.last().Type, started ? TDialogType::Information : TDialogType::Warning);
        QCOMPARE(!starter.Started.isEmpty(), started);
        QCOMPARE(QFile::exists(SupportBatchFile()), started);
    }

    void toolButtonsSayWhyTheyCannot_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("network settings") << "btTech5" << NoNetworkSettingsText;
        QTest::newRow("terminal") << "btTech6" << NoTerminalText;
        QTest::newRow("listing") << "btTech7" << NoTerminalText;
        QTest::newRow("portal") << "btTech1" << NoUrlOpenerText;
    }
    void toolButtonsSayWhyTheyCannot()
    {
        QFETCH(QString, button);
        QFETCH(QString, message);
        TScriptedDialogs dialogs;
        TRecordingStarter starter; // nothing installed
        TSupportPage page(&refresh_, nullptr);
        page.findChild<QPushButton *>(button)->click();
        QCOMPARE(dialogs.Texts(), QStringList{message});
        QVERIFY(starter.Started.isEmpty());

        // With the tools at hand, no message and one start.
        dialogs.Asked.clear();
        starter.Installed = {QStringLiteral("nm-connection-editor"), QStringLiteral("xterm"),
                             QStringLiteral("xdg-open")};
        page.findChild<QPushButton *>(button)->click();
        QVERIFY(dialogs.Asked.isEmpty());
        QCOMPARE(starter.Started.size(), 1);
    }

    void webButtonsOpenTheirAddresses()
    {
        TScriptedDialogs dialogs;
        TRecordingStarter starter;
        starter.Installed = {QStringLiteral("xdg-open")};
        TSupportPage page(&refresh_, nullptr);
        page.btTech1->click();
        page.btTech2->click();
        page.btTech3->click();
        QCOMPARE(starter.Started.size(), 3);
        QCOMPARE(starter.Started[0].Arguments, QStringList{SupportPortalUrl()});
        QCOMPARE(starter.Started[1].Arguments, QStringList{SupportStatUrl()});
        QCOMPARE(starter.Started[2].Arguments, QStringList{SupportMailUrl()});
        QVERIFY(dialogs.Asked.isEmpty());
    }
};

QTEST_MAIN(TestSupportPageGui)
#include "tst_supportpage_gui.moc"
