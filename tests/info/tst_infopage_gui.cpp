// The information page inside the main window: built when the window first
// shows, with what start-up gave it. The page itself: tst_infopage_layout_gui.
#include "app/program_gui.h"
#include "common/children.h"
#include "common/recordingtray.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "info/infopage_gui.h"
#include "info/providerinfo.h"
#include "mainwindow/tfmmain.h"
#include "widgets/weblabel_gui.h"

#include <QFrame>
#include <QTableWidget>
#include <QTest>

class TInfoPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    // The window puts the page, its update link and what start-up gave it
    // into the information panel.
    void filledWhenTheWindowIsMade()
    {
        TScriptedDialogs dialogs; // no profiles: the wizard question is declined
        TRecordingTray tray;
        TProgram program(&tray);
        TfmMain &w = program.Window();
        // The pages are built when the window first shows.
        w.show();
        auto *info = w.findChild<QLabel *>(QStringLiteral("lbInfo"));
        QVERIFY(info);
        QCOMPARE(info->text(), QStringLiteral("KVT.Mivora Quelt Edition\nВерсия 1.1.1.1"));
        QCOMPARE(InfoTitleText(QStringLiteral("T"), QStringLiteral("1.1.1.1")), QStringLiteral("T\n\rВерсия 1.1.1.1"));
        auto *update = w.findChild<TWebLabel *>(QStringLiteral("lbUpdate"));
        QVERIFY(update);
        QCOMPARE(update->text(), QStringLiteral("Проверить обновления"));
        QVERIFY(Child<QFrame>(w, "pnInfo")->isAncestorOf(update));

        auto *grid = w.findChild<QTableWidget *>(QStringLiteral("lvRequisites"));
        QVERIFY(grid && Child<QFrame>(w, "pnInfo")->isAncestorOf(grid));
        // Filled before it was ever shown: what the page holds is the
        // page's own test (tst_infopage_layout_gui).
        QCOMPARE(grid->rowCount(), 13);
        QCOMPARE(grid->item(0, 1)->text(), ProviderInfo().Requisites.at(0).Value);
    }
};

QTEST_MAIN(TInfoPageTest)
#include "tst_infopage_gui.moc"
