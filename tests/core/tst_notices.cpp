/*
 * Checks where a message to the user ends up: in a dialog, in a tray balloon and in the tray
 * icon's hint. A recording tray and a recording dialog take the place of the real ones, and a
 * TNoticeTargets object makes them the receivers for as long as it exists. Each test sets the
 * system generation in the shared AppState(), calls ShowNotice() or ShowTrayStatus(), and reads
 * what the recorders saw. The state and the recorders are reset before each test, so none depends
 * on another.
 */
#include "common/recordingtray.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "core/notices.h"

#include <QTest>

#include <memory>

class TestNotices : public QObject {
    Q_OBJECT
    TRecordingTray tray_;
    // Holds a pointer to tray_ so that it can note the hint while a dialog is open. init() assigns
    // a fresh value to tray_ instead of making a new object, so the pointer stays good.
    TRecordingDialog dialog_{&tray_};
    // Declared after the two recorders it points to, so it is destroyed before them.
    std::unique_ptr<TNoticeTargets> notices_;

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    void init()
    {
        ResetAppState();
        AppState().AppTitle = QStringLiteral("KVT.Mivora Quelt Edition");
        tray_ = TRecordingTray();
        dialog_.shown.clear();
        // make_unique builds the new targets before the old ones would be released. cleanup() has
        // already emptied the pointer, so two sets never overlap.
        notices_ = std::make_unique<TNoticeTargets>(&tray_, &dialog_);
    }
    void cleanup() { notices_.reset(); }

    // The unknown and 95 generations get a dialog, the later ones a balloon. expectedKind is
    // therefore read as a dialog type or a balloon kind, depending on the dialog column.
    void noticeForm_data()
    {
        QTest::addColumn<int>("generation");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<int>("expectedKind"); // TMessageType or TBalloonKind as int
        QTest::newRow("unknown: dialog") << int(osUnknown) << int(nkWarning) << true << int(TMessageType::Warning);
        QTest::newRow("95: dialog") << int(osWin95) << int(nkError) << true << int(TMessageType::Error);
        QTest::newRow("98: balloon") << int(osWin98) << int(nkInformation) << false << int(TBalloonKind::Info);
        QTest::newRow("XP warning") << int(osWinXP) << int(nkWarning) << false << int(TBalloonKind::Warning);
        QTest::newRow("linux error") << int(osLinux) << int(nkError) << false << int(TBalloonKind::Error);
        // A kind that is none of the named ones is shown as plain information.
        QTest::newRow("linux other kind") << int(osLinux) << 7 << false << int(TBalloonKind::Info);
    }
    void noticeForm()
    {
        QFETCH(int, generation);
        QFETCH(int, kind);
        QFETCH(bool, dialog);
        QFETCH(int, expectedKind);
        AppState().SysIdentity.OsGeneration = TOsGeneration(generation);
        // A known hint set beforehand lets the dialog rows tell whether it was still in place
        // while the dialog was open.
        tray_.SetHint(QStringLiteral("old"));
        ShowNotice(QStringLiteral("Текст"), kind);
        QCOMPARE(tray_.Hint(), QStringLiteral("KVT.Mivora Quelt Edition\n\rТекст"));
        // Whatever balloon was up is taken down in both forms, also when the notice itself is a
        // dialog.
        QVERIFY(tray_.hides >= 1);
        if (dialog) {
            QCOMPARE(dialog_.shown.size(), 1);
            QCOMPARE(int(dialog_.shown[0].Type), expectedKind);
            QCOMPARE(dialog_.shown[0].Text, QStringLiteral("Текст"));
            // The hint changes only after the dialog is closed.
            QCOMPARE(dialog_.shown[0].HintWhileOpen, QStringLiteral("old"));
            QVERIFY(tray_.balloons.isEmpty());
        } else {
            QVERIFY(dialog_.shown.isEmpty());
            QCOMPARE(tray_.balloons.size(), 1);
            QCOMPARE(tray_.balloon.Title, QStringLiteral("KVT.Mivora Quelt Edition"));
            QCOMPARE(tray_.balloon.Text, QStringLiteral("Текст"));
            QCOMPARE(int(tray_.balloon.Kind), expectedKind);
            QCOMPARE(tray_.balloon.Seconds, 10);
        }
    }

    void newNoticeReplacesBalloon()
    {
        AppState().SysIdentity.OsGeneration = osLinux;
        ShowNotice(QStringLiteral("one"), nkWarning);
        // The first notice hides as well, so only the difference counts: the second must add
        // exactly one hide.
        const int hidesAfterFirst = tray_.hides;
        ShowNotice(QStringLiteral("two"), nkWarning);
        QCOMPARE(tray_.hides, hidesAfterFirst + 1);
        QVERIFY(tray_.balloonVisible);
        QCOMPARE(tray_.balloon.Text, QStringLiteral("two"));
    }

    // Gone targets hear nothing more; targets of their own still do.
    void targetsEndWithTheirScope()
    {
        // An unknown system makes each notice a dialog, which the recorder keeps in a list, so a
        // second one that got through would be counted.
        AppState().SysIdentity.OsGeneration = osUnknown;
        notices_.reset();
        TRecordingTray other;
        TRecordingDialog otherDialog{&other};
        {
            // The targets end with this block while the recorders live on. The notice "two"
            // therefore has nobody to go to, and the list must still hold one entry.
            TNoticeTargets scoped(&other, &otherDialog);
            ShowNotice(QStringLiteral("one"), nkError);
        }
        ShowNotice(QStringLiteral("two"), nkError);
        QCOMPARE(otherDialog.shown.size(), 1);
        QCOMPARE(otherDialog.shown[0].Text, QStringLiteral("one"));
        QCOMPARE(other.Hint(), QStringLiteral("KVT.Mivora Quelt Edition\n\rone"));
        QVERIFY(dialog_.shown.isEmpty());
        QVERIFY(tray_.Hint().isEmpty());
    }

    void trayStatus_data()
    {
        QTest::addColumn<int>("generation");
        QTest::addColumn<bool>("withBalloon");
        QTest::addColumn<TBalloonAction>("action");
        // Unlike ShowNotice(), a status uses the balloon on an unknown system too, and no dialog
        // appears.
        QTest::newRow("balloon, old system too") << int(osUnknown) << true << TBalloonAction::None;
        QTest::newRow("no balloon") << int(osLinux) << false << TBalloonAction::TopUp;
        QTest::newRow("balloon with its button") << int(osLinux) << true << TBalloonAction::TopUp;
    }
    void trayStatus()
    {
        QFETCH(int, generation);
        QFETCH(bool, withBalloon);
        QFETCH(TBalloonAction, action);
        AppState().SysIdentity.OsGeneration = TOsGeneration(generation);
        // Both slots are filled first. The stale account balloon must go even when the status
        // brings none of its own, and the one in the Messages slot must stay.
        tray_.ShowBalloon(QStringLiteral("t"), QStringLiteral("stale"), TBalloonKind::Warning, 10,
                          TBalloonSlot::Account, TUrgency::Normal);
        tray_.ShowBalloon(QStringLiteral("t"), QStringLiteral("messages"), TBalloonKind::Info, 60,
                          TBalloonSlot::Messages, TUrgency::Normal);
        ShowTrayStatus(QStringLiteral("Баланс"), withBalloon, TUrgency::Critical, action);
        QCOMPARE(tray_.Hint(), QStringLiteral("KVT.Mivora Quelt Edition\n\rБаланс"));
        QCOMPARE(tray_.balloonVisible, withBalloon);
        // Only the account's balloon is replaced.
        QVERIFY(tray_.visible[size_t(TBalloonSlot::Messages)]);
        if (withBalloon) {
            QCOMPARE(tray_.balloon.Text, QStringLiteral("Баланс"));
            QCOMPARE(tray_.balloon.Kind, TBalloonKind::Info);
            QCOMPARE(tray_.balloon.Slot, TBalloonSlot::Account);
            QCOMPARE(tray_.balloon.Urgency, TUrgency::Critical);
            QCOMPARE(tray_.balloon.Action, action);
        }
        QVERIFY(dialog_.shown.isEmpty());
    }

    // The title is cut from 70 to 63 characters and the text from 300 to 255. The hint is cut
    // after joining: 70 for the title, 2 for the line break and the first 55 of the text make 127.
    void cutLimits()
    {
        AppState().SysIdentity.OsGeneration = osLinux;
        AppState().AppTitle = QString(70, u'T');
        const QString text(300, u'ж');
        ShowNotice(text, nkWarning);
        QCOMPARE(tray_.balloon.Title.size(), 63);
        QCOMPARE(tray_.balloon.Text, text.left(255));
        QCOMPARE(tray_.Hint().size(), 127);
        QCOMPARE(tray_.Hint(), (AppState().AppTitle + QStringLiteral("\n\r") + text).left(127));
    }
};

QTEST_GUILESS_MAIN(TestNotices)
#include "tst_notices.moc"
