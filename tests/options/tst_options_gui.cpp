// The options dialog: its pages, the profile page handlers, and what the
// main window does when the dialog closes.
#include "app/applysettings.h"
#include "app/program_gui.h"
#include "common/failingwrites.h"
#include "common/recordingtray.h"
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "core/appevents.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "core/skinengine.h"
#include "mainwindow/tfmmain.h"
#include "options/tfmoptions.h"
#include "profiles/profilefile.h"
#include "server/inetstatusthread.h"
#include "server/serverthread.h"
#include "widgets/browserview_gui.h"
#include "widgets/dialogs_gui.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

namespace {
// The shared script takes an empty answer for a cancel and keeps only the
// prompt of a name question; the profile name checks also need OK on an
// emptied field, the question's caption and the name it proposes.
class TProfileDialogs : public TScriptedDialogs {
public:
    // Written before the question is answered, so the last part is the text the caller proposed
    // and not the one the script gave back.
    QStringList InputRequests; // caption|prompt|proposed text
    // Good for one question: Input() lowers it when it is used, and Reset() lowers it if no
    // question came.
    bool EmptyNameNext = false;

    bool Input(QWidget *parent, const QString &caption, const QString &prompt, QString &text) override
    {
        InputRequests << caption + u'|' + prompt + u'|' + text;
        if (!std::exchange(EmptyNameNext, false))
            return TScriptedDialogs::Input(parent, caption, prompt, text);
        InputAnswers.prepend(QStringLiteral("placeholder"));
        TScriptedDialogs::Input(parent, caption, prompt, text);
        text.clear();
        return true;
    }
    // Leaves Default alone, so the No chosen in initTestCase() holds for every test.
    void Reset()
    {
        Asked.clear();
        Answers.clear();
        InputAnswers.clear();
        InputRequests.clear();
        EmptyNameNext = false;
    }
};

// Keeps the list's own order, so comparing the result also checks the sorting and the place where
// a new name lands.
QStringList Items(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// Shown in the login field for a listed name that has no file. After the last profile is deleted
// the same text also ends up in the state's Login.
const QString kNoFile = QStringLiteral("<нет файла профиля>");
const QString kNamePrompt = QStringLiteral("Введите название нового профиля:");
} // namespace

// All tests share one program, one main window and the global AppState(). Independence between
// them comes from init(), so any state a test changes has to be put back there or waited for
// before the test ends.
class TestOptionsGui : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this before every test function and again before every data row, so rows do
    // not see each other's profiles or settings.
    void init();

    // Slots ending in _data only supply rows to the slot of the same name. Tests run in the order
    // of these declarations, not in the order of the definitions below.
    void pageButtonsShowOnePage_data();
    void pageButtonsShowOnePage();
    void openingShowsTheState();
    void listSelectsOnlyAnExactItem_data();
    void listSelectsOnlyAnExactItem();
    void minBalanceOnOpening_data();
    void minBalanceOnOpening();
    void nameWithoutFileShowsPlaceholder();
    void unreadableFileIsReported();
    void addProfile_data();
    void addProfile();
    void saveProfile_data();
    void saveProfile();
    void deleteProfileAppliesFirst_data();
    void deleteProfileAppliesFirst();
    void applyProfileTakesUnsavedEdits();
    void applyRefusesLettersOutsideWindows1251();
    void appliedProfileBlanksStatistics_data();
    void appliedProfileBlanksStatistics();
    void cancelStillSavesAndApplies();
    void okCopiesTheControls();
    void failedSettingsSaveIsShown();

private:
    void AddProfile(const QString &name, const QString &login, const QString &password);
    // Shows the dialog through the main window's command, runs script on it,
    // then closes it with OK or Cancel.
    void RunOptions(const std::function<void(TfmOptions &)> &script, bool ok);
    void WaitForRefresh(int threadsBefore, int presentedBefore);
    // Puts some other page into the statistics view.
    void ShowPreviousPage();
    QAction *Command(const char *name) const;
    QTimer *RefreshTimer() const;

    // Declared before program_, which holds a pointer to it: members are destroyed in reverse
    // order, so the tray outlives the program even without cleanupTestCase().
    TRecordingTray tray_;
    TProfileDialogs dialogs_;
    std::unique_ptr<TProgram> program_;
    TfmMain *main_ = nullptr;
    // Counts accountStateChanged signals over the whole run. It is not reset between tests, so a
    // test takes a copy before it acts and compares with that.
    int presented_ = 0;
    // Captions of refused password requests. Tests expect it to stay empty when the applied
    // profile already carries a password.
    QStringList passwordPrompts_;
};

void TestOptionsGui::initTestCase()
{
    testenv::PrepareHome();
    // Questions without a scripted answer get No.
    dialogs_.Default = TDialogResult::No;
    // Fixed probe answers make the run independent of the machine. They are set before the program
    // is built, because start-up may already probe.
    SetProbeSeams({[](const QString &) { return qint32(-1); }, [] { return false; }});
    // No profiles yet (an earlier run may have left some): start-up asks
    // about the wizard, and the script says No.
    QVERIFY(QDir(DataFolder() + QStringLiteral("profiles")).removeRecursively());
    program_ = std::make_unique<TProgram>(&tray_);
    main_ = &program_->Window();
    QVERIFY(program_->StartupAccepted());
    // Start-up stopped before writing the pages; the apply steps show the blank one.
    WritePageResources();
    // Exactly one question is allowed: a further one would mean that start-up went on past the
    // refused wizard or reported an error.
    QCOMPARE(dialogs_.Asked.size(), 1);
    QVERIFY(dialogs_.Asked.first().Text.startsWith(QStringLiteral("Профили не найдены.")));
    // The window presents the account itself; this only counts.
    connect(&AppEvents(), &TAppEvents::accountStateChanged, this, [this] { ++presented_; });
    // The window would ask on a modal login dialog that nothing here closes.
    QVERIFY(QObject::disconnect(&AppEvents(), &TAppEvents::passwordNeeded, main_, nullptr));
    // Refuses each request and keeps its caption. The answer travels back through the pointer, so
    // this relies on the slot running before the emit returns, as it does within one thread.
    connect(&AppEvents(), &TAppEvents::passwordNeeded, this, [this](const QString &caption, QString *, bool *given) {
        passwordPrompts_ << caption;
        *given = false;
    });
}

void TestOptionsGui::cleanupTestCase()
{
    // The program goes first, while the tray, the dialogs and the fixed probe answers it uses are
    // still there.
    program_.reset();
    SetProbeSeams({});
}

// Brings disk, state, skin and script back to one starting point. The order matters: the defaults
// must be on disk before LoadSettings() reads them, and the skin is taken from the loaded
// SkinName.
void TestOptionsGui::init()
{
    TAppState &s = AppState();
    QDir profiles(s.ProfilesDir);
    // entryList() returns a finished list, so deleting while looping does not disturb it. Hidden
    // files are included, as one left behind would still be in the folder the dialog lists.
    for (const QString &f : profiles.entryList(QDir::Files | QDir::Hidden))
        profiles.remove(f);
    QFile::remove(s.IniFileName);
    QVERIFY(CreateDefaultSettings(s.IniFileName));
    // Cleared by hand before loading, so that a login or password applied by the previous test
    // cannot remain where the new settings file has nothing to say.
    s.ProfileName.clear();
    s.Login.clear();
    s.Password.clear();
    s.SavePassword = false;
    LoadSettings(s.IniFileName);
    // Several tests demand that LastErrorFlag is down at the end, which only means something if
    // nothing is left over from this preparation.
    ClearLastError();
    // Needed because cancelStillSavesAndApplies() ends with skinning switched off, and no settings
    // file turns it on again.
    SkinEngine().SetEnabled(true);
    SkinEngine().SetActiveSkin(s.SkinName);
    dialogs_.Reset();
    passwordPrompts_.clear();
}

void TestOptionsGui::AddProfile(const QString &name, const QString &login, const QString &password)
{
    // Goes straight to the file, past the dialog, and with the password kept. A failed check here
    // leaves only this helper: the test is marked as failed but its body runs on.
    QVERIFY(SaveProfile(name, login, password, true));
}

QAction *TestOptionsGui::Command(const char *name) const
{
    // Looks up by object name and gives null if the window has no such action.
    return main_->findChild<QAction *>(QLatin1String(name));
}

QTimer *TestOptionsGui::RefreshTimer() const
{
    return main_->findChild<QTimer *>(QStringLiteral("tmRefreshBalance"));
}

// The command returns only once the modal dialog has closed, so the script has to be queued first:
// the zero timer then fires inside the dialog's own event loop. That is also why the lambda can
// use this function's locals by reference.
void TestOptionsGui::RunOptions(const std::function<void(TfmOptions &)> &script, bool ok)
{
    // Without this flag a command that opened no dialog would skip the script and the checks
    // inside it unnoticed.
    bool ran = false;
    QTimer::singleShot(0, main_, [&] {
        TfmOptions *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The visibility test passes over dialogs that exist but are not on screen, so the
            // script gets the one the command has just opened.
            if (auto *d = qobject_cast<TfmOptions *>(w); d && d->isVisible())
                dialog = d;
        }
        if (!dialog)
            return;
        ran = true;
        script(*dialog);
        (ok ? dialog->btOk : dialog->btCancel)->click();
    });
    QAction *options = Command("acOptions");
    QVERIFY(options);
    options->trigger();
    QVERIFY(ran);
}

// Both numbers are copies taken before the action that starts the refresh. The new account state
// is awaited first, since the worker count could still equal the old one before the worker has
// begun; then the count must fall back, so that no thread runs on into the next test. Both waits
// process events and give up after a time limit.
void TestOptionsGui::WaitForRefresh(int threadsBefore, int presentedBefore)
{
    QTRY_VERIFY(presented_ > presentedBefore);
    QTRY_COMPARE(AccountWorkersRunning(), threadsBefore);
}

// Gives the view a page that is certainly not the blank one, so a test can tell whether the view
// was changed.
void TestOptionsGui::ShowPreviousPage()
{
    const QString file = AppState().TempDir + QStringLiteral("previous.htm");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html><body>previous</body></html>");
    // Closing writes out the buffered text, so the view finds a complete file.
    f.close();
    main_->StatView().Navigate(file);
    QCOMPARE(main_->StatView()->CurrentFile(), file);
}

void TestOptionsGui::pageButtonsShowOnePage_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("panel");
    // Object names are passed as text because the test looks the widgets up with findChild(), so
    // renaming a button or panel shows up here as a failure.
    const auto row = [](const char *name, const char *button, const char *panel) {
        QTest::newRow(name) << QString::fromLatin1(button) << QString::fromLatin1(panel);
    };
    row("profiles", "btProfilesPage", "pnProfiles");
    row("connection", "btConnectionPage", "pnConnection");
    row("startup", "btStartupPage", "pnStartup");
    row("interface", "btInterfacePage", "pnInterface");
}

void TestOptionsGui::pageButtonsShowOnePage()
{
    QFETCH(QString, button);
    QFETCH(QString, panel);
    // The dialog is never shown in this test, and isVisible() would be false for all its children.
    // isHidden() tells which pages were hidden explicitly. A panel that cannot be found adds a
    // "missing" entry, which makes the comparison fail with a readable reason.
    const auto shownPages = [](const TfmOptions &d) {
        QStringList pages;
        for (const char *name : {"pnProfiles", "pnConnection", "pnStartup", "pnInterface"}) {
            const auto *frame = d.findChild<QFrame *>(QLatin1String(name));
            if (!frame)
                pages << QStringLiteral("missing ") + QLatin1String(name);
            else if (!frame->isHidden())
                pages << QLatin1String(name);
        }
        return pages;
    };
    {
        TfmOptions dialog(main_);
        QCOMPARE(shownPages(dialog), QStringList{"pnProfiles"});
        auto *pageButton = dialog.findChild<QToolButton *>(button);
        QVERIFY(pageButton);
        pageButton->click();
        // The whole list is compared, so the old page must have gone as well as the new one come.
        // In the first row the click asks for the page already open, which must stay.
        QCOMPARE(shownPages(dialog), QStringList{panel});
    }
    // A new dialog starts on the profile page again.
    TfmOptions again(main_);
    QCOMPARE(shownPages(again), QStringList{"pnProfiles"});
    // The button has to agree with the page, not just the page with the default.
    QVERIFY(again.btProfilesPage->isChecked());
}

// Neighbouring values are chosen to differ, so that a control filled from the wrong field is
// noticed: the current profile is B and the default A, and the four switches go false, true,
// false, true.
void TestOptionsGui::openingShowsTheState()
{
    AddProfile(QStringLiteral("A"), QStringLiteral("login_a"), QStringLiteral("pw_a"));
    AddProfile(QStringLiteral("B"), QStringLiteral("login_b"), QStringLiteral("pw_b"));
    TAppState &s = AppState();
    s.ProfileName = QStringLiteral("B");
    s.ProfileDefault = QStringLiteral("A");
    s.RefreshTime = QStringLiteral("20 минут");
    s.MinBalance = QStringLiteral("-500");
    s.StartWithWindows = false;
    s.StartInTray = true;
    s.StartOnInet = false;
    s.OffOnExit = true;
    s.DefaultPage = QStringLiteral("Статистика");
    // Set on the engine and not in SkinName: the list is expected to show the skin in use.
    SkinEngine().SetActiveSkin(QStringLiteral("Opus (внутренний)"));

    TfmOptions d(main_);
    QCOMPARE(Items(d.cbProfiles), (QStringList{"A", "B"}));
    QCOMPARE(Items(d.cbDefaultProfile), (QStringList{"A", "B"}));
    QCOMPARE(d.cbProfiles->currentText(), QStringLiteral("B"));
    QCOMPARE(d.edLogin->text(), QStringLiteral("login_b"));
    QCOMPARE(d.edPassword->text(), QStringLiteral("pw_b"));
    // True comes from profile B's file, where AddProfile() stores it, and not from the state,
    // which init() set to false.
    QVERIFY(d.cbSavePassword->isChecked());
    QCOMPARE(d.cbDefaultProfile->currentText(), QStringLiteral("A"));
    QCOMPARE(d.cbTimeRefresh->currentText(), QStringLiteral("20 минут"));
    QCOMPARE(d.edMinBalance->value(), -500);
    QCOMPARE(d.cbStartWithWindows->isChecked(), false);
    QCOMPARE(d.cbStartInTray->isChecked(), true);
    QCOMPARE(d.cbStartOnInet->isChecked(), false);
    QCOMPARE(d.cbOffOnExit->isChecked(), true);
    QCOMPARE(Items(d.cbSkinName), SkinEngine().Names());
    QCOMPARE(d.cbSkinName->currentText(), QStringLiteral("Opus (внутренний)"));
    QCOMPARE(d.cbDefaultPage->currentText(), QStringLiteral("Статистика"));
    // In a list that cannot be edited, the current text is either one of its items or empty. An
    // unknown stored value therefore cannot appear as free text.
    QVERIFY(d.cbProfiles->isEditable() == false && d.cbTimeRefresh->isEditable() == false);
    QVERIFY(dialogs_.Asked.isEmpty());
}

void TestOptionsGui::listSelectsOnlyAnExactItem_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    // index is the expected position in the list, with -1 for no selection. For example "60 минут"
    // is the fourth period, hence 3, while the same words in capitals or with a trailing blank
    // select nothing.
    const auto row = [](const char *name, const char *list, const char *stored, int index) {
        QTest::newRow(name) << QString::fromUtf8(list) << QString::fromUtf8(stored) << index;
    };
    row("period", "cbTimeRefresh", "60 минут", 3);
    row("period, other case", "cbTimeRefresh", "60 МИНУТ", -1);
    row("period, empty", "cbTimeRefresh", "", -1);
    row("period, trailing space", "cbTimeRefresh", "10 минут ", -1);
    row("page", "cbDefaultPage", "Информация", 5);
    row("page, other case", "cbDefaultPage", "новости", -1);
    row("profile", "cbProfiles", "Bb", 1);
    row("profile, other case", "cbProfiles", "bb", -1);
}

void TestOptionsGui::listSelectsOnlyAnExactItem()
{
    QFETCH(QString, list);
    QFETCH(QString, stored);
    QFETCH(int, index);
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    AddProfile(QStringLiteral("Bb"), QStringLiteral("lb"), QStringLiteral("pb"));
    TAppState &s = AppState();
    // Maps a list's object name to the state field that fills it. A new list in the data rows
    // needs an entry here too, because value() would otherwise return a null member pointer, which
    // must not be used on the next line.
    const QHash<QString, QString TAppState::*> fields = {{"cbTimeRefresh", &TAppState::RefreshTime},
                                                         {"cbDefaultPage", &TAppState::DefaultPage},
                                                         {"cbProfiles", &TAppState::ProfileName}};
    // The call binds tighter than the member access, so the field is looked up first and then set
    // on s.
    s.*fields.value(list) = stored;

    TfmOptions d(main_);
    const auto *combo = d.findChild<QComboBox *>(list);
    QVERIFY(combo);
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), index < 0 ? QString() : stored);
}

// Two different rules meet here. A whole number outside the range moves to the nearer limit, as
// -1000000 becomes -999999; text that is no whole number gives 149, so "12.5" is not cut to 12.
void TestOptionsGui::minBalanceOnOpening_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("default") << "149" << 149;
    QTest::newRow("lowest") << "-999999" << -999999;
    QTest::newRow("highest") << "999999" << 999999;
    QTest::newRow("below the range") << "-1000000" << -999999;
    QTest::newRow("above the range") << "1000000" << 999999;
    QTest::newRow("not a number") << "abc" << 149;
    QTest::newRow("fraction") << "12.5" << 149;
    QTest::newRow("empty") << "" << 149;
}

void TestOptionsGui::minBalanceOnOpening()
{
    QFETCH(QString, stored);
    QFETCH(int, shown);
    AppState().MinBalance = stored;
    TfmOptions d(main_);
    // The limits are checked along with the value, since the clamped rows depend on them.
    QCOMPARE(d.edMinBalance->minimum(), -999999);
    QCOMPARE(d.edMinBalance->maximum(), 999999);
    QCOMPARE(d.edMinBalance->value(), shown);
}

// A name can be in the list before it has a file. Just after adding it the login is empty, ready
// for typing; on choosing it again the login shows the placeholder text instead.
void TestOptionsGui::nameWithoutFileShowsPlaceholder()
{
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    TfmOptions d(main_);
    dialogs_.InputAnswers << QStringLiteral("Новый");
    d.btAddProfileClick();
    QCOMPARE(d.cbProfiles->currentText(), QStringLiteral("Новый"));
    QCOMPARE(d.edLogin->text(), QString());

    // Choosing it again in the list: the file does not exist yet.
    d.edPassword->setText(QStringLiteral("typed"));
    d.cbSavePassword->setChecked(false);
    // Item 0 is A and item 1 the added name, which goes to the end. Passing through A fills the
    // fields from a real file, so the checks after the return to item 1 cannot succeed on values
    // left from the adding.
    d.cbProfiles->setCurrentIndex(0);
    d.cbProfilesChange();
    QCOMPARE(d.edLogin->text(), QStringLiteral("la"));
    d.cbProfiles->setCurrentIndex(1);
    d.cbProfilesChange();
    QCOMPARE(d.edLogin->text(), kNoFile);
    QCOMPARE(d.edPassword->text(), QString());
    // A missing file leaves the password box ticked, unlike an unreadable one, which unticks it
    // (unreadableFileIsReported).
    QVERIFY(d.cbSavePassword->isChecked());
    // Only the name was asked for.
    QCOMPARE(dialogs_.Texts(), QStringList{kNamePrompt});
}

void TestOptionsGui::unreadableFileIsReported()
{
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    QFile cut(ProfileFilePath(QStringLiteral("Обрезан")));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // Ten bytes stand for a profile file that was cut off while being written.
    cut.write(QByteArray(10, 'x'));
    cut.close();
    TfmOptions d(main_);
    // The listing stops at the cut file; the name can still be typed in.
    dialogs_.InputAnswers << QStringLiteral("Обрезан");
    d.btAddProfileClick();
    // Filled with old text so that the empty fields expected below prove that the failed read
    // cleared them.
    d.edLogin->setText(QStringLiteral("stale"));
    d.edPassword->setText(QStringLiteral("stale"));
    // Drops the name question and any message from the adding, leaving only what the handler
    // itself reports.
    dialogs_.Asked.clear();
    d.cbProfilesChange();

    QCOMPARE(dialogs_.Asked.size(), 1);
    QCOMPARE(int(dialogs_.Asked.first().Type), int(TDialogType::Error));
    QCOMPARE(dialogs_.Asked.first().Text, QStringLiteral("Не удалось прочитать файл профиля \"Обрезан\"!"));
    // The error has been shown to the user, so it must not stay raised and be reported a second
    // time elsewhere.
    QVERIFY(!AppState().LastErrorFlag);
    QCOMPARE(d.edLogin->text(), QString());
    QCOMPARE(d.edPassword->text(), QString());
    QVERIFY(!d.cbSavePassword->isChecked());
}

void TestOptionsGui::addProfile_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("added");
    QTest::addColumn<int>("messageType"); // -1: no message
    QTest::addColumn<QString>("messageStart");
    // The line break is "\n\r", in this order, and is part of the compared text.
    const QString duplicate = QStringLiteral("Профиль с таким названием уже существует.\n\rЗадайте другое имя.");
    const QString invalid = QStringLiteral("Недопустимое название профиля.");
    const int info = int(TDialogType::Information);
    const int warning = int(TDialogType::Warning);
    QTest::newRow("new name") << "Дача" << false << true << -1 << QString();
    QTest::newRow("cancelled") << "Дача" << true << false << -1 << QString();
    // The existing profiles are "Work" and "домашний"; both must be recognised in capitals, so the
    // comparison has to ignore case for Cyrillic as well as Latin letters.
    QTest::newRow("other case, Latin") << "WORK" << false << false << info << duplicate;
    QTest::newRow("other case, Cyrillic") << "ДОМАШНИЙ" << false << false << info << duplicate;
    QTest::newRow("empty") << "" << false << false << warning << invalid;
    QTest::newRow("slash") << "a/b" << false << false << warning << invalid;
    QTest::newRow("backslash") << "a\\b" << false << false << warning << invalid;
    QTest::newRow("dot dot") << ".." << false << false << warning << invalid;
    // main.ini could not give these names back unchanged.
    QTest::newRow("outside Windows-1251") << "Café" << false << false << warning << invalid;
    QTest::newRow("leading blank") << " Дача" << false << false << warning << invalid;
    QTest::newRow("trailing blank") << "Дача " << false << false << warning << invalid;
    QTest::newRow("quoted") << "\"Дача\"" << false << false << warning << invalid;
    QTest::newRow("quote at one end") << "Дача'" << false << false << warning << invalid;
    // Quotes matter only at the ends of a name; one in the middle is accepted.
    QTest::newRow("quote inside") << "Да\"ча" << false << true << -1 << QString();
}

void TestOptionsGui::addProfile()
{
    QFETCH(QString, input);
    QFETCH(bool, cancel);
    QFETCH(bool, added);
    QFETCH(int, messageType);
    QFETCH(QString, messageStart);
    AddProfile(QStringLiteral("Work"), QStringLiteral("lw"), QStringLiteral("pw"));
    AddProfile(QStringLiteral("домашний"), QStringLiteral("lh"), QStringLiteral("ph"));
    TfmOptions d(main_);
    // Starts from a filled page, with Work chosen and its login "lw" in the field, so a refused
    // name can be seen to leave both the selection and the fields alone.
    d.cbProfiles->setCurrentIndex(0);
    d.cbProfilesChange();
    const QStringList before = Items(d.cbProfiles);
    const QString selectedBefore = d.cbProfiles->currentText();

    // An empty string can mean two things. OK on an empty field goes through EmptyNameNext, while
    // Cancel is an empty answer in the shared script.
    if (!cancel && input.isEmpty())
        dialogs_.EmptyNameNext = true;
    else
        dialogs_.InputAnswers << (cancel ? QString() : input); // empty: Cancel
    d.btAddProfileClick();

    QCOMPARE(dialogs_.InputRequests,
             QStringList{QStringLiteral("Новый профиль|") + kNamePrompt + QStringLiteral("|Новый профиль")});
    // Holds for accepted names too: a new name enters the list of defaults only when its profile
    // is saved, as saveProfile() checks.
    QCOMPARE(Items(d.cbDefaultProfile), before);
    if (added) {
        QCOMPARE(Items(d.cbProfiles), before + QStringList{input});
        QCOMPARE(d.cbProfiles->currentText(), input);
        QCOMPARE(d.edLogin->text(), QString());
        QCOMPARE(d.edPassword->text(), QString());
        QVERIFY(d.cbSavePassword->isChecked());
        // Adding changes the list alone; the file comes with the save.
        QVERIFY(!QFile::exists(ProfileFilePath(input)));
    } else {
        QCOMPARE(Items(d.cbProfiles), before);
        QCOMPARE(d.cbProfiles->currentText(), selectedBefore);
        QCOMPARE(d.edLogin->text(), QStringLiteral("lw"));
    }
    // The name question comes first; what follows is the verdict on the name.
    QVERIFY(!dialogs_.Asked.isEmpty());
    QCOMPARE(dialogs_.Asked.first().Text, kNamePrompt);
    // Entry 0 is the name question itself, so anything from entry 1 on was said about the answer.
    const QList<TAskedDialog> messages = dialogs_.Asked.mid(1);
    if (messageType < 0) {
        QVERIFY(messages.isEmpty());
    } else {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(int(messages.first().Type), messageType);
        QVERIFY2(messages.first().Text.startsWith(messageStart), qPrintable(messages.first().Text));
    }
}

void TestOptionsGui::saveProfile_data()
{
    QTest::addColumn<QString>("name"); // empty: nothing chosen in the list
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("savePassword");
    QTest::addColumn<bool>("foreignFile");
    QTest::addColumn<int>("messageType");
    QTest::addColumn<QString>("messageStart");
    QTest::addColumn<bool>("saved");
    const int info = int(TDialogType::Information);
    const int warning = int(TDialogType::Warning);
    const int error = int(TDialogType::Error);
    const QString savedText = QStringLiteral("Профиль \"Дом\" сохранен.");
    const auto row = [](const char *rowName, const QString &name, const QString &login, const QString &password,
                        bool savePassword, bool foreignFile, int messageType, const QString &messageStart, bool saved) {
        QTest::newRow(rowName) << name << login << password << savePassword << foreignFile << messageType
                               << messageStart << saved;
    };
    const QString home = QStringLiteral("Дом");
    const QString ivanov = QStringLiteral("ivanov");
    const QString secret = QStringLiteral("secret");
    row("with password", home, ivanov, secret, true, false, info, savedText, true);
    row("without password", home, ivanov, secret, false, false, info, savedText, true);
    row("no profile chosen", QString(), ivanov, secret, true, false, warning,
        QStringLiteral("Необходимо выбрать профиль в списке"), false);
    row("no login", home, QString(), secret, true, false, warning,
        QStringLiteral("Необходимо обязательно указать Логин"), false);
    // The limit counts Windows-1251 bytes, one per Cyrillic letter.
    row("22-letter Cyrillic login", home, QString(22, u'ж'), secret, true, false, info, savedText, true);
    row("23-byte login", home, QString(23, u'a'), secret, true, false, warning, QStringLiteral("Логин слишком длинный"),
        false);
    row("23-byte kept password", home, ivanov, QString(23, u'p'), true, false, warning,
        QStringLiteral("Пароль слишком длинный"), false);
    // The same 23-byte password as in the row above: the limit applies only to a password that
    // goes into the file.
    row("23-byte password not kept", home, ivanov, QString(23, u'p'), false, false, info, savedText, true);
    // Windows-1251 would store and send other letters.
    row("login outside Windows-1251", home, QStringLiteral("jos\u00e9\u20ac\u00e9"), secret, true, false, warning,
        QStringLiteral("Логин содержит недопустимые символы: \u00e9"), false);
    row("kept password outside Windows-1251", home, ivanov, QStringLiteral("p\u0101ss"), true, false, warning,
        QStringLiteral("Пароль содержит недопустимые символы: \u0101"), false);
    row("password outside Windows-1251 not kept", home, ivanov, QStringLiteral("p\u0101ss"), false, false, info,
        savedText, true);
    row("file from another computer", home, ivanov, secret, true, true, error,
        QStringLiteral("Не удалось сохранить файл профиля"), false);
}

void TestOptionsGui::saveProfile()
{
    QFETCH(QString, name);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(bool, savePassword);
    QFETCH(bool, foreignFile);
    QFETCH(int, messageType);
    QFETCH(QString, messageStart);
    QFETCH(bool, saved);
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    s.ProfileName = QStringLiteral("A");
    // As long as a genuine record but with other content, so the refusal cannot come from the
    // length alone.
    const QByteArray foreign(TProfileRecord::Size, 'x');
    // The file is closed at the end of this block, before the dialog is built and lists the
    // folder.
    if (foreignFile) {
        QFile f(ProfileFilePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(foreign);
    }

    TfmOptions d(main_);
    if (name.isEmpty()) {
        d.cbProfiles->setCurrentIndex(-1);
    } else {
        dialogs_.InputAnswers << name;
        d.btAddProfileClick();
        QCOMPARE(d.cbProfiles->currentText(), name);
    }
    d.edLogin->setText(login);
    d.edPassword->setText(password);
    d.cbSavePassword->setChecked(savePassword);
    // Forgets the question asked while adding the name, so the single dialog counted below belongs
    // to the save.
    dialogs_.Asked.clear();
    d.btSaveProfileClick();

    QCOMPARE(dialogs_.Asked.size(), 1);
    QCOMPARE(int(dialogs_.Asked.first().Type), messageType);
    QVERIFY2(dialogs_.Asked.first().Text.startsWith(messageStart), qPrintable(dialogs_.Asked.first().Text));
    QVERIFY(!s.LastErrorFlag);
    // Saving does not switch profiles: A stays current although another one was saved.
    QCOMPARE(s.ProfileName, QStringLiteral("A"));
    if (saved) {
        QString readLogin;
        QString readPassword;
        // Starts as the opposite of the expected value, so the check below passes only if
        // ReadProfile() really sets it.
        bool readSave = !savePassword;
        QVERIFY(ReadProfile(name, readLogin, readPassword, readSave));
        QCOMPARE(readLogin, login);
        // A password that is not kept reads back as empty, even though the field held one when
        // saving.
        QCOMPARE(readPassword, savePassword ? password : QString());
        QCOMPARE(readSave, savePassword);
        QCOMPARE(Items(d.cbProfiles), (QStringList{"A", name}));
        QCOMPARE(d.cbProfiles->currentText(), name);
        QCOMPARE(Items(d.cbDefaultProfile), (QStringList{"A", name}));
        // The default had no file, so the saved profile became the default.
        QCOMPARE(s.ProfileDefault, name);
    } else if (foreignFile) {
        QFile f(ProfileFilePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The refused save must leave the foreign file as it was, byte for byte.
        QCOMPARE(f.readAll(), foreign);
    } else if (!name.isEmpty()) {
        // A refused login or password must not leave an empty or partial file behind.
        QVERIFY(!QFile::exists(ProfileFilePath(name)));
    }
}

void TestOptionsGui::deleteProfileAppliesFirst_data()
{
    QTest::addColumn<QStringList>("profiles");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QString>("current");
    // Columns: the profiles at the start, the one to delete, the answer, the names left, and the
    // one current afterwards. The first name left is chosen and applied whatever the answer: in
    // the "no" row B survives, yet the dialog moves from B to A.
    QTest::newRow("yes") << QStringList{"A", "B"} << "B" << true << QStringList{"A"} << "A";
    QTest::newRow("yes, first one") << QStringList{"A", "B"} << "A" << true << QStringList{"B"} << "B";
    QTest::newRow("no") << QStringList{"A", "B"} << "B" << false << QStringList{"A", "B"} << "A";
    QTest::newRow("yes, last one") << QStringList{"A"} << "A" << true << QStringList{} << "";
}

void TestOptionsGui::deleteProfileAppliesFirst()
{
    QFETCH(QStringList, profiles);
    QFETCH(QString, target);
    QFETCH(bool, yes);
    QFETCH(QStringList, remaining);
    QFETCH(QString, current);
    TAppState &s = AppState();
    for (const QString &p : profiles)
        AddProfile(p, QStringLiteral("login_") + p, QStringLiteral("pw_") + p);
    // No such profile exists, so the name found in the state afterwards must have been put there
    // by the handler.
    s.ProfileName = QStringLiteral("Z");

    TfmOptions d(main_);
    QSignalSpy applied(&d, &TfmOptions::profileApplied);
    TfmOptions::SelectItem(d.cbProfiles, target);
    d.cbProfilesChange();
    dialogs_.Answers << (yes ? TDialogResult::Yes : TDialogResult::No);
    // All three counts are taken before the click, as the handler both starts a refresh and may
    // show a balloon.
    const int threads = AccountWorkersRunning();
    const int presented = presented_;
    const qsizetype balloons = tray_.balloons.size();
    d.btDelProfileClick();

    QVERIFY(!dialogs_.Asked.isEmpty());
    const TAskedDialog question = dialogs_.Asked.first();
    QCOMPARE(int(question.Type), int(TDialogType::Confirmation));
    QCOMPARE(int(question.Buttons), int(TDialogButtons::YesNo));
    QCOMPARE(question.Text,
             QStringLiteral("Удалить профиль \"%1\"?\n\rПрофиль будет удален вместе с файлом профиля.").arg(target));
    if (yes) {
        QCOMPARE(dialogs_.Asked.size(), 2);
        QCOMPARE(dialogs_.Asked.at(1).Text, QStringLiteral("Профиль удален."));
    } else {
        QCOMPARE(dialogs_.Asked.size(), 1);
    }
    QCOMPARE(QFile::exists(ProfileFilePath(target)), !yes);
    QCOMPARE(Items(d.cbProfiles), remaining);
    QCOMPARE(Items(d.cbDefaultProfile), remaining);
    QCOMPARE(d.cbProfiles->currentText(), current);
    QCOMPARE(s.ProfileName, current);
    // With no profile left the state takes over what the fields show, so the placeholder text
    // becomes the login and the password is empty.
    QCOMPARE(s.Login, current.isEmpty() ? kNoFile : QStringLiteral("login_") + current);
    QCOMPARE(s.Password, current.isEmpty() ? QString() : QStringLiteral("pw_") + current);
    // The window shows the blank statistics page on this (appliedProfileBlanksStatistics).
    QCOMPARE(applied.count(), 1);
    QVERIFY(passwordPrompts_.isEmpty());
    if (current.isEmpty()) {
        QVERIFY(tray_.balloons.size() > balloons);
        // The old size is the index of the first balloon added since the click.
        QCOMPARE(tray_.balloons.at(balloons).Text, QStringLiteral("Не выбран профиль!"));
    }
    // Needed in every row, including the one without a profile: the account state is presented
    // there as well.
    WaitForRefresh(threads, presented);
}

// Apply takes the login and password from the fields and not from the file. The edits reach the
// state, B's file keeps "lb" and "pb", and the default profile and the save-password setting stay
// as they were.
void TestOptionsGui::applyProfileTakesUnsavedEdits()
{
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    AddProfile(QStringLiteral("B"), QStringLiteral("lb"), QStringLiteral("pb"));
    s.ProfileName = QStringLiteral("A");
    s.ProfileDefault = QStringLiteral("A");
    s.SavePassword = false;

    TfmOptions d(main_);
    QSignalSpy applied(&d, &TfmOptions::profileApplied);
    d.cbProfiles->setCurrentIndex(1);
    d.cbProfilesChange();
    d.edLogin->setText(QStringLiteral("edited"));
    d.edPassword->setText(QStringLiteral("typed"));
    const int threads = AccountWorkersRunning();
    const int presented = presented_;
    d.btApplyProfileClick();

    QCOMPARE(s.ProfileName, QStringLiteral("B"));
    QCOMPARE(s.Login, QStringLiteral("edited"));
    QCOMPARE(s.Password, QStringLiteral("typed"));
    QCOMPARE(s.ProfileDefault, QStringLiteral("A"));
    QCOMPARE(s.SavePassword, false);
    QCOMPARE(applied.count(), 1);
    QString login;
    QString password;
    bool save = false;
    // Read from disk, since the dialog's own fields would only show the edits again.
    QVERIFY(ReadProfile(QStringLiteral("B"), login, password, save));
    QCOMPARE(login, QStringLiteral("lb"));
    QCOMPARE(password, QStringLiteral("pb"));
    WaitForRefresh(threads, presented);
}

// A refusal must come before any effect: the old login and password stay, no worker starts and no
// signal is sent.
void TestOptionsGui::applyRefusesLettersOutsideWindows1251()
{
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    s.ProfileName = QStringLiteral("A");
    s.Login = QStringLiteral("la");
    s.Password = QStringLiteral("pa");
    TfmOptions d(main_);
    QSignalSpy applied(&d, &TfmOptions::profileApplied);
    d.cbProfiles->setCurrentIndex(0);
    d.cbProfilesChange();
    d.edPassword->setText(QStringLiteral("p\u0101"));
    dialogs_.Asked.clear();
    const int threads = AccountWorkersRunning();
    d.btApplyProfileClick();
    QCOMPARE(dialogs_.Asked.size(), 1);
    QCOMPARE(dialogs_.Asked.first().Text, QStringLiteral("Пароль содержит недопустимые символы: \u0101"));
    QCOMPARE(s.Login, QStringLiteral("la"));
    QCOMPARE(s.Password, QStringLiteral("pa"));
    QCOMPARE(AccountWorkersRunning(), threads);
    QCOMPARE(applied.count(), 0);
}

void TestOptionsGui::appliedProfileBlanksStatistics_data()
{
    QTest::addColumn<bool>("deleteFirst");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("blank");
    // In the delete row it is A, the first profile left, that gets applied. The refused row is the
    // counterpart, showing that the view is not blanked unless a profile was really applied.
    QTest::newRow("apply") << false << "typed" << true;
    QTest::newRow("delete, then the first applies") << true << "typed" << true;
    QTest::newRow("apply refused") << false << "p\u0101" << false;
}

void TestOptionsGui::appliedProfileBlanksStatistics()
{
    QFETCH(bool, deleteFirst);
    QFETCH(QString, password);
    QFETCH(bool, blank);
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    AddProfile(QStringLiteral("B"), QStringLiteral("lb"), QStringLiteral("pb"));
    s.ProfileName = QStringLiteral("A");
    s.ProfileDefault = QStringLiteral("A");
    ShowPreviousPage();
    const QString previous = main_->StatView()->CurrentFile();
    QString shown;
    const int threads = AccountWorkersRunning();
    const int presented = presented_;

    // Through the window's command: the dialog no longer knows the window.
    RunOptions(
        [&](TfmOptions &d) {
            TfmOptions::SelectItem(d.cbProfiles, QStringLiteral("B"));
            d.cbProfilesChange();
            d.edPassword->setText(password);
            if (deleteFirst) {
                dialogs_.Answers << TDialogResult::Yes;
                d.btDelProfileClick();
            } else {
                d.btApplyProfileClick();
            }
            // Read while the dialog is still open. Closing it applies the settings once more, and
            // a page changed by that must not be mistaken for the effect of the button.
            shown = main_->StatView()->CurrentFile();
        },
        false);

    QCOMPARE(shown, blank ? s.BlankPageFile : previous);
    QVERIFY(passwordPrompts_.isEmpty());
    // A refused apply starts no refresh, so waiting for one would end in a timeout.
    if (blank)
        WaitForRefresh(threads, presented);
}

// Cancel drops what was edited in the controls but not what was already done. The new default made
// by saving profile B is kept and written, while the 60-minute period, the balance of 5 and the
// previewed skin are discarded.
void TestOptionsGui::cancelStillSavesAndApplies()
{
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    s.ProfileName = QStringLiteral("A");
    s.ProfileDefault = QStringLiteral("Gone");
    SaveSettings(s.IniFileName);
    ApplySettings(s.IniFileName);
    ClearLastError();
    // Set and written a second time, so the file holds this missing default whatever
    // ApplySettings() did with the name.
    s.ProfileDefault = QStringLiteral("Gone");
    SaveSettings(s.IniFileName);
    const QString skin = SkinEngine().ActiveSkin();
    QString preview;
    QString title;
    bool openedOnProfiles = false;
    int nestedDialogs = 0;
    bool skinningAfterOff = true;

    RunOptions(
        [&](TfmOptions &d) {
            title = d.windowTitle();
            openedOnProfiles = d.pnProfiles->isVisible() && !d.pnConnection->isVisible() && !d.pnStartup->isVisible() &&
                               !d.pnInterface->isVisible();
            // A second command while the dialog is open opens no second dialog;
            // one that did open would be closed here from its own modal loop.
            QTimer::singleShot(0, main_, [&nestedDialogs, first = QPointer<TfmOptions>(&d)] {
                if (!first)
                    return;
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (auto *other = qobject_cast<TfmOptions *>(w); other && other != first && other->isVisible()) {
                        ++nestedDialogs;
                        // Ends the second dialog's modal loop, without which the command below
                        // would not return.
                        other->reject();
                    }
                }
            });
            Command("acOptions")->trigger();
            // Saving a new profile makes it the default, the old one having no file.
            dialogs_.InputAnswers << QStringLiteral("B");
            d.btAddProfileClick();
            d.edLogin->setText(QStringLiteral("lb"));
            d.edPassword->setText(QStringLiteral("pb"));
            d.btSaveProfileClick();
            TfmOptions::SelectItem(d.cbSkinName, QStringLiteral("MacOS2 (внутренний)"));
            d.btApplySkinClick();
            // Taken between the two buttons: applying a skin works at once, while the dialog is
            // open.
            preview = SkinEngine().ActiveSkin();
            d.btOffSkinClick();
            skinningAfterOff = SkinEngine().Enabled();
            TfmOptions::SelectItem(d.cbTimeRefresh, QStringLiteral("60 минут"));
            d.edMinBalance->setValue(5);
            // Leaves another page open at closing, which gives the check of the next opening its
            // meaning.
            d.btInterfacePage->click();
        },
        false);

    QCOMPARE(title, s.AppTitle + QStringLiteral(" - Настройки"));
    QVERIFY(openedOnProfiles);
    QCOMPARE(nestedDialogs, 0);
    QCOMPARE(preview, QStringLiteral("MacOS2 (внутренний)"));
    QCOMPARE(SkinEngine().ActiveSkin(), skin);
    // Switching skinning off is not a setting: it outlives the dialog.
    QVERIFY(!skinningAfterOff);
    QVERIFY(!SkinEngine().Enabled());
    // ApplySettings loaded these back from the rewritten file.
    QCOMPARE(s.ProfileDefault, QStringLiteral("B"));
    QCOMPARE(s.RefreshTime, QStringLiteral("15 минут"));
    QCOMPARE(s.MinBalance, QStringLiteral("149"));
    QCOMPARE(s.ProfileName, QStringLiteral("A"));
    QTimer *refresh = RefreshTimer();
    QVERIFY(refresh);
    // The period text becomes milliseconds: 15 minutes are 900000, not the 3600000 of the 60
    // chosen before Cancel.
    QCOMPARE(refresh->interval(), 15 * 60000);
    QVERIFY(refresh->isActive());
    // The window rebuilt the tray's profile menu once the dialog closed.
    const auto *profilesMenu = main_->findChild<QMenu *>(QStringLiteral("miProfiles"));
    QVERIFY(profilesMenu);
    QStringList trayProfiles;
    for (const QAction *a : profilesMenu->actions())
        trayProfiles << a->text();
    QCOMPARE(trayProfiles, (QStringList{"A", "B"}));

    // The next opening starts on the profile page again.
    RunOptions([&](TfmOptions &d) { openedOnProfiles = d.pnProfiles->isVisible() && !d.pnInterface->isVisible(); },
               false);
    QVERIFY(openedOnProfiles);
}

void TestOptionsGui::failedSettingsSaveIsShown()
{
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    s.ProfileName = QStringLiteral("A");
    s.ProfileDefault = QStringLiteral("A");
    s.RefreshTime = QStringLiteral("15 минут");
    SaveSettings(s.IniFileName);
    QVERIFY(!s.LastErrorFlag);
    // The last good contents, to compare with after the failed write.
    const QByteArray before = testenv::ReadBytes(s.IniFileName);
    dialogs_.Asked.clear();
    {
        // Lives in its own block around the dialog, so writing works again before the checks and
        // the next test.
        TFailingWrites full{TWriteFault::Write};
        RunOptions([](TfmOptions &d) { TfmOptions::SelectItem(d.cbTimeRefresh, QStringLiteral("60 минут")); }, true);
    }
    // Said, not swallowed; and the file on disk is what now applies.
    QCOMPARE(dialogs_.Asked.size(), 1);
    QCOMPARE(dialogs_.Asked.first().Text, QStringLiteral("Ошибка записи ini файла!"));
    // A failed write must not damage the old file: no cut or half-written settings.
    QCOMPARE(testenv::ReadBytes(s.IniFileName), before);
    QVERIFY(!s.LastErrorFlag);
    QVERIFY(RefreshTimer());
    // The chosen 60 minutes are given up, as they never reached the disk; the timer runs by the
    // file's 15.
    QCOMPARE(RefreshTimer()->interval(), 15 * 60000);
}

void TestOptionsGui::okCopiesTheControls()
{
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    AddProfile(QStringLiteral("B"), QStringLiteral("lb"), QStringLiteral("pb"));
    s.ProfileName = QStringLiteral("A");
    s.ProfileDefault = QStringLiteral("A");
    // Matches no page in the list, so the list opens with nothing selected. OK then stores that as
    // an empty value, replacing this text.
    s.DefaultPage = QStringLiteral("Нет такой закладки");
    SaveSettings(s.IniFileName);
    ApplySettings(s.IniFileName);
    QVERIFY(!s.LastErrorFlag);
    QCOMPARE(s.Login, QStringLiteral("la"));
    QString other;
    // Ends with the last name that differs from the active skin, so the change to it can be seen
    // without tying the test to a certain skin.
    for (const QString &name : SkinEngine().Names()) {
        if (name != SkinEngine().ActiveSkin())
            other = name;
    }
    int pageIndex = 0;
    const int threads = AccountWorkersRunning();

    RunOptions(
        [&](TfmOptions &d) {
            TfmOptions::SelectItem(d.cbTimeRefresh, QStringLiteral("60 минут"));
            d.edMinBalance->setValue(-300);
            d.cbStartWithWindows->setChecked(false);
            d.cbStartInTray->setChecked(false);
            d.cbStartOnInet->setChecked(false);
            d.cbOffOnExit->setChecked(false);
            TfmOptions::SelectItem(d.cbDefaultProfile, QStringLiteral("B"));
            // Chosen in the list without pressing Apply: OK alone must make B the current profile.
            TfmOptions::SelectItem(d.cbProfiles, QStringLiteral("B"));
            d.cbProfilesChange();
            TfmOptions::SelectItem(d.cbSkinName, other);
            pageIndex = d.cbDefaultPage->currentIndex();
        },
        true);

    QCOMPARE(pageIndex, -1);
    QCOMPARE(s.RefreshTime, QStringLiteral("60 минут"));
    QTimer *refresh = RefreshTimer();
    QVERIFY(refresh);
    // 60 minutes as 3600000 ms.
    QCOMPARE(refresh->interval(), 60 * 60000);
    QVERIFY(refresh->isActive());
    QCOMPARE(s.MinBalance, QStringLiteral("-300"));
    QCOMPARE(s.StartWithWindows, false);
    QCOMPARE(s.StartInTray, false);
    QCOMPARE(s.StartOnInet, false);
    QCOMPARE(s.OffOnExit, false);
    QCOMPARE(s.ProfileDefault, QStringLiteral("B"));
    QCOMPARE(s.SkinName, other);
    QCOMPARE(SkinEngine().ActiveSkin(), other);
    // An unselected list stores an empty value.
    QCOMPARE(s.DefaultPage, QString());
    // The chosen profile is current, read from its file, with no request made.
    QCOMPARE(s.ProfileName, QStringLiteral("B"));
    QCOMPARE(s.Login, QStringLiteral("lb"));
    QCOMPARE(s.Password, QStringLiteral("pb"));
    // Pressing Apply starts a refresh, but closing with OK only loads the profile, so the number
    // of workers must not change.
    QCOMPARE(AccountWorkersRunning(), threads);

    // The checks above saw the state in memory; these look for the same values in the file, where
    // a switch that is off is written as 0.
    QFile ini(s.IniFileName);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(text.contains("MinBalance=-300"));
    QVERIFY(text.contains("StartWithWindows=0"));
}

// With Qt Widgets linked in, this macro creates the QApplication that the windows need. The
// include after it brings in the code generated for the Q_OBJECT class, which is needed because
// the class is defined in a source file and not in a header.
QTEST_MAIN(TestOptionsGui)
#include "tst_options_gui.moc"
