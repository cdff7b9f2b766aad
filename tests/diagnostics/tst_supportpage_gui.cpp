// The technical-support page: what a fill shows, and what each button does.
#include "common/fakediagnostics.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "diagnostics/securityprobes.h"
#include "diagnostics/supportactions.h"
#include "diagnostics/supportpage_gui.h"
#include "platform/paths.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

namespace {
// As many rows as the page is made for: seven per adapter, five facts about
// the system, six network tests.
TSupportPageContent Content(int sheets)
{
    // Captions count from 1 and names from 0, so the sheet at index 1 is "Интерфейс 2" with the
    // name "eth1 <b>x</b>". The tags in the name let a test tell plain text from rendered markup.
    TSupportPageContent c;
    for (int i = 0; i < sheets; ++i) {
        TInterfaceSheet s;
        s.Caption = QStringLiteral("Интерфейс %1").arg(i + 1);
        s.Name = QStringLiteral("eth%1 <b>x</b>").arg(i);
        for (int r = 0; r < 7; ++r)
            s.Rows.append({QStringLiteral("p%1").arg(r), QStringLiteral("v%1").arg(r)});
        // Sheets alternate, starting with an active one: Content(2) gives an active first sheet
        // and an inactive second. activityInItsColour() depends on this order.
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

QStringList VisibleTabs(const QTabWidget *tabs)
{
    // A hidden tab still counts in count() and keeps its index, so visibility has to be asked tab
    // by tab. The result keeps the order of the tabs.
    QStringList shown;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            shown << tabs->tabText(i);
    return shown;
}
} // namespace

// Each test builds its own page, so widget state never passes from one to the next. The refresh
// action is the one object the pages share; it outlives them all.
class TestSupportPageGui : public QObject {
    Q_OBJECT
    QAction refresh_{QStringLiteral("Обновить")};

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        // Without a tooltip of its own a QAction reports its text, and buttons() would then find
        // "Обновить" instead of the longer wording.
        refresh_.setToolTip(QStringLiteral("Обновить информацию"));
    }
    // Qt Test calls init() before each data row as well as before each plain test, so the reset
    // also separates the rows of one table.
    void init() { ResetSupportState(); }

    // One sheet per adapter, as many as there are tabs; adapters gone since
    // the last fill lose their sheets.
    void sheetsFollowTheAdapters_data()
    {
        QTest::addColumn<int>("adapters");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("none (the inventory failed)") << 0 << QStringList();
        QTest::newRow("three") << 3 << QStringList{"Интерфейс 1", "Интерфейс 2", "Интерфейс 3"};
        // The five captions are written out rather than computed, so a change of
        // MaxInterfaceSheets has to be matched here. The two sheets beyond the limit must be
        // dropped without a trace.
        QTest::newRow("more than there are tabs")
            << MaxInterfaceSheets + 2
            << QStringList{"Интерфейс 1", "Интерфейс 2", "Интерфейс 3", "Интерфейс 4", "Интерфейс 5"};
    }
    void sheetsFollowTheAdapters()
    {
        QFETCH(int, adapters);
        QFETCH(QStringList, shown);
        TSupportPage page(&refresh_, nullptr);
        // A page that has never been filled must show no adapter tab, not a row of empty ones.
        QVERIFY(VisibleTabs(page.twInterfaces).isEmpty());
        page.Fill(Content(adapters));
        QCOMPARE(VisibleTabs(page.twInterfaces), shown);
        // The system facts do not depend on the adapters: five rows are expected even when the
        // adapter list is empty.
        QCOMPARE(page.lvSystemInfo->rowCount(), 5);

        // The same page is filled again on purpose. In the "three" row the tabs go from three to
        // one and then to none, so a tab left visible by an earlier fill would be caught.
        page.Fill(Content(1));
        QCOMPARE(VisibleTabs(page.twInterfaces), QStringList{"Интерфейс 1"});
        page.Fill(Content(0));
        QVERIFY(VisibleTabs(page.twInterfaces).isEmpty());
        QCOMPARE(page.lvSystemInfo->rowCount(), 5);
    }

    void sheetShowsItsAdapter()
    {
        TSupportPage page(&refresh_, nullptr);
        // Widget names count from 1, so the widgets ending in 2 belong to the sheet at index 1,
        // whose name begins with "eth1".
        page.Fill(Content(2));
        // The adapter's description is shown as written, tags and all.
        auto *name = page.findChild<QLabel *>(QStringLiteral("lbInterfaceName2"));
        // A failed QVERIFY returns from the test function, so the lines below never use a null
        // pointer.
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("eth1 <b>x</b>"));
        // Comparing text() is not enough: a QLabel left on automatic format returns the same
        // string but draws the x in bold without its tags.
        QCOMPARE(name->textFormat(), Qt::PlainText);
        auto *list = page.findChild<QTableWidget *>(QStringLiteral("lvInterface2"));
        QVERIFY(list);
        QCOMPARE(list->rowCount(), 7);
        QCOMPARE(list->item(3, 0)->text(), QStringLiteral("p3"));
        QCOMPARE(list->item(3, 1)->text(), QStringLiteral("v3"));
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("Параметр"));
        QCOMPARE(list->horizontalHeaderItem(1)->text(), QStringLiteral("Значение"));
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        // isHidden() is used because the page is never shown here. isVisible() would be false for
        // every child, whether or not the header was hidden deliberately.
        QVERIFY(page.lvSystemInfo->horizontalHeader()->isHidden());
        QCOMPARE(page.lvNetworkInfo->rowCount(), 6);
        // Row 5 is the last of the six network tests, so this also shows that the fill reached the
        // end of the list.
        QCOMPARE(page.lvNetworkInfo->item(5, 1)->text(), QStringLiteral("nv5"));
    }

    // A value's tooltip shows the value as written, even one that looks like markup.
    void valueTooltipsAreText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("tags") << "<b>x</b> & y";
        QTest::newRow("plain") << "192.168.1.1";
    }
    void valueTooltipsAreText()
    {
        QFETCH(QString, value);
        TSupportPageContent content = Content(1);
        // The five generated facts are replaced by a single one, which puts the value under test
        // in row 0, column 1.
        content.SystemInfo = {{QStringLiteral("p"), value}};
        TSupportPage page(&refresh_, nullptr);
        page.Fill(content);
        const QString tip = page.lvSystemInfo->item(0, 1)->toolTip();
        // Shown as rich text when it might be: what a reader sees is the value.
        QTextDocument shown;
        // A tooltip makes the same choice between rich and plain text when it is displayed. An
        // unescaped "<b>x</b> & y" would go through setHtml() and come out as "x & y", failing the
        // comparison below.
        if (Qt::mightBeRichText(tip))
            shown.setHtml(tip);
        else
            shown.setPlainText(tip);
        QCOMPARE(shown.toPlainText(), value);
    }

    void activityInItsColour_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // The colours are given as numbers, while Content() passes ActiveColor and InactiveColor.
        // A change to either constant therefore fails here instead of passing unnoticed.
        QTest::newRow("active") << "lbInterfaceActive1"
                                << "подключен" << QColor(0, 128, 0);
        QTest::newRow("inactive") << "lbInterfaceActive2"
                                  << "интерфейс не активен" << QColor(128, 0, 0);
    }
    void activityInItsColour()
    {
        QFETCH(QString, label);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        TSupportPage page(&refresh_, nullptr);
        page.Fill(Content(2));
        auto *active = page.findChild<QLabel *>(label);
        QVERIFY(active);
        // The page is not shown, and a widget is normally polished just before its first showing.
        // Until then a colour or font from a style sheet would be missing from palette() and
        // font().
        active->ensurePolished();
        QCOMPARE(active->text(), text);
        QCOMPARE(active->palette().color(QPalette::WindowText), colour);
        QVERIFY(active->font().bold());
    }

    // Even rows tinted with dark text, readable under a dark skin too; odd
    // rows keep the list's own colours.
    void evenRowsTinted_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("system") << "lvSystemInfo";
        QTest::newRow("network tests") << "lvNetworkInfo";
        QTest::newRow("adapter") << "lvInterface1";
    }
    void evenRowsTinted()
    {
        QFETCH(QString, list);
        TSupportPage page(&refresh_, nullptr);
        page.Fill(Content(1));
        const auto *l = page.findChild<QTableWidget *>(list);
        QVERIFY(l);
        // At least three rows are needed for the loop to meet both cases: rows 0 and 2 tinted, row
        // 1 not.
        QVERIFY(l->rowCount() > 2);
        for (int r = 0; r < l->rowCount(); ++r)
            for (int c = 0; c < l->columnCount(); ++c) {
                const QTableWidgetItem *item = l->item(r, c);
                if (r % 2 == 0) {
                    QCOMPARE(item->background().color(), QColor(0xE7, 0xF3, 0xFA));
                    QCOMPARE(item->foreground().color(), QColor(Qt::black));
                } else {
                    // The style is compared, not the colour, because an unset brush still reports
                    // black as its colour. NoBrush is what makes the view fall back to its own
                    // palette.
                    QCOMPARE(item->background().style(), Qt::NoBrush);
                    QCOMPARE(item->foreground().style(), Qt::NoBrush);
                }
            }
    }

    // The lists have no scroll bars: every row and both columns must be in
    // sight (the grid line under the last row may fall outside).
    void everyRowInSight_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("system") << "lvSystemInfo";
        QTest::newRow("network tests") << "lvNetworkInfo";
        QTest::newRow("adapter") << "lvInterface1";
    }
    void everyRowInSight()
    {
        QFETCH(QString, list);
        TSupportPage page(&refresh_, nullptr);
        page.Fill(Content(1));
        // Row heights, column widths and the viewport have their final sizes only once the window
        // has been laid out and shown.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto *l = page.findChild<QTableWidget *>(list);
        QVERIFY(l);
        // The viewport leaves out the header and the frame, and visualRect() uses the same
        // coordinates, so the two rectangles can be compared directly.
        const QRect sight = l->viewport()->rect();
        // The value cell of the last row is the bottom right corner of the table; if it is in
        // sight, the rows above it are too. One pixel is taken off the right and the bottom for
        // the grid lines.
        const QRect last = l->visualRect(l->model()->index(l->rowCount() - 1, 1)).adjusted(0, 0, -1, -1);
        QVERIFY2(sight.contains(last), qPrintable(QStringLiteral("%1 in %2").arg(last.bottom()).arg(sight.bottom())));
        QVERIFY(l->columnWidth(0) + l->columnWidth(1) <= sight.width());
    }

    // A caption wider than the designed first column widens it, up to half
    // the list; the two columns keep their total, and a later fill with short
    // captions gives the values their room back.
    void captionsFitTheirColumn_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("fits");
        QTest::newRow("short") << QStringLiteral("n0") << true;
        QTest::newRow("the longest test") << QStringLiteral("Пинг сервера провайдера") << true;
        // Two hundred wide letters cannot fit in half the list, so this row reaches the upper
        // limit and expects the caption to be cut.
        QTest::newRow("absurd") << QString(200, u'Ж') << false;
    }
    void captionsFitTheirColumn()
    {
        QFETCH(QString, caption);
        QFETCH(bool, fits);
        TSupportPage page(&refresh_, nullptr);
        const QTableWidget *list = page.lvNetworkInfo;
        // Both widths are read before the first fill, while the columns still have their designed
        // sizes. Reading them later would measure the adjusted ones.
        const int designedFirst = list->columnWidth(0);
        const int total = designedFirst + list->columnWidth(1);
        TSupportPageContent c = Content(1);
        // Only one of the six captions changes, so the column has to follow the widest caption and
        // not, say, the first.
        c.NetworkInfo[1].Parameter = caption;
        page.Fill(c);
        // What the first column gains the second must lose. A larger total would push the values
        // out of a list that cannot be scrolled.
        QCOMPARE(list->columnWidth(0) + list->columnWidth(1), total);
        QVERIFY(list->columnWidth(0) >= designedFirst);
        QVERIFY(list->columnWidth(0) <= total / 2);
        // The caption is measured in the list's own font. For the "absurd" row the comparison must
        // be false, because the column stops at half the total.
        QCOMPARE(list->fontMetrics().horizontalAdvance(caption) < list->columnWidth(0), fits);
        // The generated captions "n0" to "n5" are short, so the first column must return to
        // exactly its designed width.
        page.Fill(Content(1));
        QCOMPARE(list->columnWidth(0), designedFirst);
    }

    void buttons()
    {
        TSupportPage page(&refresh_, nullptr);
        // Pairs of caption and tooltip, matched by index with the buttons below. Both lists have
        // to be kept in the same order.
        const QList<QPair<QString, QString>> expected{
            {QStringLiteral("Обновить"), QStringLiteral("Обновить информацию")},
            {SupportPortalHost(), QStringLiteral("Открыть сайт ") + SupportPortalHost()},
            {QStringLiteral("Статистика"), QStringLiteral("Открыть Веб-статистику")},
            {QStringLiteral("Веб почта"), QStringLiteral("Открыть Веб-почту")},
            {QStringLiteral("Отключить\nБрандмауэр"), QStringLiteral("Отключить Брандмауэр")},
            {QStringLiteral("Сетевые подключения"), QStringLiteral("Открыть Сетевые подключения")},
            {QStringLiteral("Терминал"), QStringLiteral("Открыть терминал")},
            {QStringLiteral("Сведения о сети"), QStringLiteral("Вывести настройки сети")},
        };
        // The order is that of the screen, row by row; the position checks in the loop rely on it.
        const QList<QAbstractButton *> buttons{page.btRefresh,  page.btOpenPortal,      page.btOpenStat,
                                               page.btOpenMail, page.btDisableFirewall, page.btNetworkSettings,
                                               page.btTerminal, page.btNetworkListing};
        for (int i = 0; i < buttons.size(); ++i) {
            // Sharing one parent is also what makes the positions below comparable, since y() and
            // geometry() are relative to the parent.
            QCOMPARE(buttons[i]->parentWidget(), page.gbControl);
            QCOMPARE(buttons[i]->text(), expected[i].first);
            QCOMPARE(buttons[i]->toolTip(), expected[i].second);
            // Two rows of four, left to right, none covering another.
            QCOMPARE(buttons[i]->y() > page.btRefresh->y(), i >= 4);
            // Indexes 0 and 4 start a row and have no left neighbour. Button 5, for example, must
            // begin to the right of the last pixel column of button 4.
            if (i % 4)
                QVERIFY(buttons[i]->x() > buttons[i - 1]->geometry().right());
            // rect() is in the group box's own coordinates, the same ones its children's geometry
            // uses, so no mapping is needed.
            QVERIFY(page.gbControl->rect().contains(buttons[i]->geometry()));
        }
        QCOMPARE(page.gbControl->title(), QStringLiteral("Управление"));
        // The button must carry the very action passed to the constructor, so that a click
        // triggers it and the owner of the action does the refresh.
        QCOMPARE(page.btRefresh->defaultAction(), &refresh_);
    }

    // Every caption whole in its button, on one line but the firewall's;
    // the network settings' in the page's own font, not a squeezed one.
    void captionsFitTheirButtons()
    {
        TSupportPage page(&refresh_, nullptr);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QList<QAbstractButton *> buttons{page.btRefresh,  page.btOpenPortal,      page.btOpenStat,
                                               page.btOpenMail, page.btDisableFirewall, page.btNetworkSettings,
                                               page.btTerminal, page.btNetworkListing};
        for (QAbstractButton *b : buttons) {
            // The firewall caption holds a line break and splits in two; each of the others must
            // give a single line.
            const QStringList lines = b->text().split(u'\n');
            QCOMPARE(lines.size(), b == page.btDisableFirewall ? 2 : 1);
            // The size hint includes the margins the style wants around the text, so this is
            // stricter than the check of the bare text width below.
            QVERIFY2(
                b->width() >= b->sizeHint().width(),
                qPrintable(QStringLiteral("%1: %2 < %3").arg(b->text()).arg(b->width()).arg(b->sizeHint().width())));
            for (const QString &line : lines)
                QVERIFY2(b->fontMetrics().horizontalAdvance(line) < b->width(), qPrintable(line));
        }
        QCOMPARE(page.btNetworkSettings->font().pointSizeF(), page.btOpenStat->font().pointSizeF());
    }

    void firewallButton_data()
    {
        // The answer travels through the table as an int and is cast back to TDialogResult in the
        // test.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("active");
        QTest::addColumn<QStringList>("messages"); // after the question
        QTest::addColumn<bool>("started");
        QTest::newRow("no") << int(TDialogResult::No) << QStringList{"ufw.service"} << QStringList() << false;
        QTest::newRow("yes") << int(TDialogResult::Yes) << QStringList{"ufw.service"}
                             << QStringList{"Брандмауэр отключен"} << true;
        // Agreeing is not enough: with no firewall unit active the user gets a warning and nothing
        // is started.
        QTest::newRow("yes, none running")
            << int(TDialogResult::Yes) << QStringList() << QStringList{"Не удалось отключить Брандмауэр"} << false;
    }
    void firewallButton()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, active);
        QFETCH(QStringList, messages);
        QFETCH(bool, started);
        // The page is handed none of these fakes, so they have to be in place before the click and
        // stay alive until the last check.
        TScriptedDialogs dialogs;
        dialogs.Answers = {TDialogResult(answer)};
        TFakeSystemdUnits units;
        units.Active = QSet<QString>(active.begin(), active.end());
        TRecordingStarter starter;
        TSupportPage page(&refresh_, nullptr);
        // click() runs the whole handler before it returns, so the results can be checked at once
        // without waiting for events.
        page.btDisableFirewall->click();
        QCOMPARE(dialogs.Asked.first().Text, QStringLiteral("Сейчас будет отключен Брандмауэр. Продолжить?"));
        QCOMPARE(dialogs.Asked.first().Buttons, TDialogButtons::YesNo);
        // The first text is the question itself and is skipped. After "no" nothing may remain;
        // after "yes" exactly one message does.
        QCOMPARE(dialogs.Texts().mid(1), messages);
        // After "no" the last dialog is still the question, which is neither a success nor a
        // failure message, so its type is not checked.
        if (!messages.isEmpty())
            QCOMPARE(dialogs.Asked.last().Type, started ? TDialogType::Information : TDialogType::Warning);
        QCOMPARE(!starter.Started.isEmpty(), started);
        // The batch file must exist only when something was started. The "yes" row creates it and
        // the next row expects none, so it must not survive from one row to the next.
        QCOMPARE(QFile::exists(SupportBatchFile()), started);
    }

    void toolButtonsSayWhyTheyCannot_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("network settings") << "btNetworkSettings" << NoNetworkSettingsText;
        QTest::newRow("terminal") << "btTerminal" << NoTerminalText;
        // The listing is expected to give the same message as the terminal button, so it too
        // depends on finding a terminal.
        QTest::newRow("listing") << "btNetworkListing" << NoTerminalText;
        QTest::newRow("portal") << "btOpenPortal" << NoUrlOpenerText;
    }
    void toolButtonsSayWhyTheyCannot()
    {
        QFETCH(QString, button);
        QFETCH(QString, message);
        TScriptedDialogs dialogs;
        TRecordingStarter starter; // nothing installed
        TSupportPage page(&refresh_, nullptr);
        auto *b = page.findChild<QPushButton *>(button);
        QVERIFY(b);
        b->click();
        QCOMPARE(dialogs.Texts(), QStringList{message});
        QVERIFY(starter.Started.isEmpty());

        // With the tools at hand, no message and one start.
        dialogs.Asked.clear();
        // All three tools are offered in every row, and the page is the one built before they
        // existed. The lookup therefore has to happen at each click, not once in the constructor.
        starter.Installed = {QStringLiteral("nm-connection-editor"), QStringLiteral("xterm"),
                             QStringLiteral("xdg-open")};
        b->click();
        QVERIFY(dialogs.Asked.isEmpty());
        QCOMPARE(starter.Started.size(), 1);
    }

    void webButtonsOpenTheirAddresses_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("url");
        QTest::newRow("portal") << "btOpenPortal" << SupportPortalUrl();
        QTest::newRow("statistics") << "btOpenStat" << SupportStatUrl();
        QTest::newRow("mail") << "btOpenMail" << SupportMailUrl();
    }
    void webButtonsOpenTheirAddresses()
    {
        QFETCH(QString, button);
        QFETCH(QString, url);
        TScriptedDialogs dialogs;
        TRecordingStarter starter;
        // The opener is listed by its bare name but expected below with its full path, so what
        // gets started is the result of the lookup.
        starter.Installed = {QStringLiteral("xdg-open")};
        TSupportPage page(&refresh_, nullptr);
        auto *b = page.findChild<QPushButton *>(button);
        QVERIFY(b);
        b->click();
        QCOMPARE(starter.Started.size(), 1);
        QCOMPARE(starter.Started[0].Program, QStringLiteral("/usr/bin/xdg-open"));
        // The address must arrive as one whole argument, with nothing added before or after it.
        QCOMPARE(starter.Started[0].Arguments, QStringList{url});
        QVERIFY(dialogs.Asked.isEmpty());
    }
};

// With the widgets module in use this macro creates a QApplication, which has to exist before any
// page can be built.
QTEST_MAIN(TestSupportPageGui)
#include "tst_supportpage_gui.moc"
