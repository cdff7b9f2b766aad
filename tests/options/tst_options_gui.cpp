// The options dialog: its pages, the profile page handlers, and what the
// main window does when the dialog closes.
#include "core/appinit.h"
#include "app/applysettings.h"
#include "core/appstate.h"
#include "core/settings.h"
#include "core/skins.h"
#include "common/failingwrites.h"
#include "common/recordingtray.h"
#include "common/testenv.h"
#include "profiles/profilefile.h"
#include "server/inetstatusthread.h"
#include "server/serverthread.h"
#include "widgets/browserview_gui.h"
#include "widgets/dialogs_gui.h"
#include "mainwindow/tfmmain.h"
#include "options/tfmoptions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtTest>

#include <functional>
#include <optional>

namespace {
struct TShownDialog {
    TDialogType Type;
    QString Text;
    TDialogButtons Buttons;
};

// Answers every dialog from a script and records what was shown.
class TScriptedDialogs : public TDialogs {
public:
    QList<TShownDialog> shown;
    QList<TDialogResult> answers;         // for questions, in order; then No / Cancel
    QList<std::optional<QString>> inputs; // nullopt: the user cancels
    QStringList inputRequests;            // caption|prompt|initial text

    TDialogResult Message(QWidget *, TDialogType type, const QString &text, TDialogButtons buttons) override
    {
        shown.append({type, text, buttons});
        if (buttons == TDialogButtons::Ok)
            return TDialogResult::Ok;
        if (!answers.isEmpty())
            return answers.takeFirst();
        return buttons == TDialogButtons::YesNo ? TDialogResult::No : TDialogResult::Cancel;
    }
    void PlainMessage(QWidget *, const QString &text) override
    {
        shown.append({TDialogType::Information, text, TDialogButtons::Ok});
    }
    bool Input(QWidget *, const QString &caption, const QString &prompt, QString &text) override
    {
        inputRequests << caption + u'|' + prompt + u'|' + text;
        const std::optional<QString> answer = inputs.isEmpty() ? std::nullopt : inputs.takeFirst();
        if (answer)
            text = *answer;
        return answer.has_value();
    }
    void Reset()
    {
        shown.clear();
        answers.clear();
        inputs.clear();
        inputRequests.clear();
    }
};

QStringList Items(const QComboBox *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

const QString kNoFile = QStringLiteral("<нет файла профиля>");
} // namespace

class TestOptionsGui : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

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

    TRecordingTray tray_;
    TScriptedDialogs dialogs_;
    TfmMain *main_ = nullptr;
    int presented_ = 0;
    QStringList passwordPrompts_;
};

void TestOptionsGui::initTestCase()
{
    testenv::PrepareHome();
    SetDialogs(&dialogs_);
    SetProbeSeams({[](const QString &) { return qint32(-1); }, [] { return false; }});
    // No profiles yet (an earlier run may have left some): start-up asks
    // about the wizard, and the script says No.
    QVERIFY(QDir(DataFolder() + QStringLiteral("profiles")).removeRecursively());
    main_ = new TfmMain(&tray_);
    QVERIFY(main_->StartupAccepted());
    // Start-up stopped before writing the pages; the apply steps show the blank one.
    WritePageResources();
    QCOMPARE(dialogs_.shown.size(), 1);
    QVERIFY(dialogs_.shown.first().Text.startsWith(QStringLiteral("Профили не найдены.")));
    SetAccountPresenter([this] {
        ++presented_;
        main_->SwitchInet();
    });
    SetPasswordPrompt([this](const QString &caption, QString &) {
        passwordPrompts_ << caption;
        return false;
    });
}

void TestOptionsGui::cleanupTestCase()
{
    delete main_;
    SetDialogs(nullptr);
    SetProbeSeams({});
}

void TestOptionsGui::init()
{
    TAppState &s = AppState();
    QDir profiles(s.ProfilesDir);
    for (const QString &f : profiles.entryList(QDir::Files | QDir::Hidden))
        profiles.remove(f);
    QFile::remove(s.IniFileName);
    QVERIFY(CreateDefaultSettings(s.IniFileName));
    s.ProfileName.clear();
    s.Login.clear();
    s.Password.clear();
    s.SavePassword = false;
    LoadSettings(s.IniFileName);
    ClearLastError();
    SkinEngine().SetEnabled(true);
    SkinEngine().SetActiveSkin(s.SkinName);
    dialogs_.Reset();
    passwordPrompts_.clear();
}

void TestOptionsGui::AddProfile(const QString &name, const QString &login, const QString &password)
{
    QVERIFY(SaveProfile(name, login, password, true));
}

void TestOptionsGui::RunOptions(const std::function<void(TfmOptions &)> &script, bool ok)
{
    bool ran = false;
    QTimer::singleShot(0, main_, [&] {
        TfmOptions *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<TfmOptions *>(w); d && d->isVisible())
                dialog = d;
        }
        if (!dialog)
            return;
        ran = true;
        script(*dialog);
        (ok ? dialog->btOk : dialog->btCancel)->click();
    });
    main_->acOptionsExecute();
    QVERIFY(ran);
}

void TestOptionsGui::WaitForRefresh(int threadsBefore, int presentedBefore)
{
    QTRY_VERIFY(presented_ > presentedBefore);
    QTRY_COMPARE(AccountWorkersRunning(), threadsBefore);
}

void TestOptionsGui::ShowPreviousPage()
{
    const QString file = AppState().TempDir + QStringLiteral("previous.htm");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html><body>previous</body></html>");
    f.close();
    main_->wbStat->Navigate(file);
    QCOMPARE(main_->wbStat->CurrentFile(), file);
}

void TestOptionsGui::pageButtonsShowOnePage_data()
{
    QTest::addColumn<int>("page");
    for (int page = 1; page <= 4; ++page)
        QTest::addRow("page %d", page) << page;
}

void TestOptionsGui::pageButtonsShowOnePage()
{
    QFETCH(int, page);
    const auto shownPages = [](const TfmOptions &d) {
        QList<int> pages;
        for (int i = 1; i <= 4; ++i) {
            if (!d.findChild<QFrame *>(QStringLiteral("pn%1").arg(i))->isHidden())
                pages << i;
        }
        return pages;
    };
    {
        TfmOptions dialog(main_);
        QCOMPARE(shownPages(dialog), QList<int>{1});
        dialog.findChild<QToolButton *>(QStringLiteral("sSpeedButton%1").arg(page))->click();
        QCOMPARE(shownPages(dialog), QList<int>{page});
    }
    // A new dialog starts on the profile page again.
    TfmOptions again(main_);
    QCOMPARE(shownPages(again), QList<int>{1});
    QVERIFY(again.sSpeedButton1->isChecked());
}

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
    SkinEngine().SetActiveSkin(QStringLiteral("Opus (внутренний)"));

    TfmOptions d(main_);
    QCOMPARE(Items(d.cbProfiles), (QStringList{"A", "B"}));
    QCOMPARE(Items(d.cbDefaultProfile), (QStringList{"A", "B"}));
    QCOMPARE(d.cbProfiles->currentText(), QStringLiteral("B"));
    QCOMPARE(d.edLogin->text(), QStringLiteral("login_b"));
    QCOMPARE(d.edPassword->text(), QStringLiteral("pw_b"));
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
    QVERIFY(d.cbProfiles->isEditable() == false && d.cbTimeRefresh->isEditable() == false);
    QVERIFY(dialogs_.shown.isEmpty());
}

void TestOptionsGui::listSelectsOnlyAnExactItem_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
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
    const QHash<QString, QString TAppState::*> fields = {{"cbTimeRefresh", &TAppState::RefreshTime},
                                                         {"cbDefaultPage", &TAppState::DefaultPage},
                                                         {"cbProfiles", &TAppState::ProfileName}};
    s.*fields.value(list) = stored;

    TfmOptions d(main_);
    const auto *combo = d.findChild<QComboBox *>(list);
    QVERIFY(combo);
    QCOMPARE(combo->currentIndex(), index);
    QCOMPARE(combo->currentText(), index < 0 ? QString() : stored);
}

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
    QCOMPARE(d.edMinBalance->minimum(), -999999);
    QCOMPARE(d.edMinBalance->maximum(), 999999);
    QCOMPARE(d.edMinBalance->value(), shown);
}

void TestOptionsGui::nameWithoutFileShowsPlaceholder()
{
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    TfmOptions d(main_);
    dialogs_.inputs << QStringLiteral("Новый");
    d.btAddProfileClick();
    QCOMPARE(d.cbProfiles->currentText(), QStringLiteral("Новый"));
    QCOMPARE(d.edLogin->text(), QString());

    // Choosing it again in the list: the file does not exist yet.
    d.edPassword->setText(QStringLiteral("typed"));
    d.cbSavePassword->setChecked(false);
    d.cbProfiles->setCurrentIndex(0);
    d.cbProfilesChange();
    QCOMPARE(d.edLogin->text(), QStringLiteral("la"));
    d.cbProfiles->setCurrentIndex(1);
    d.cbProfilesChange();
    QCOMPARE(d.edLogin->text(), kNoFile);
    QCOMPARE(d.edPassword->text(), QString());
    QVERIFY(d.cbSavePassword->isChecked());
    QVERIFY(dialogs_.shown.isEmpty());
}

void TestOptionsGui::unreadableFileIsReported()
{
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    QFile cut(ProfileFilePath(QStringLiteral("Обрезан")));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(QByteArray(10, 'x'));
    cut.close();
    TfmOptions d(main_);
    // The listing stops at the cut file; the name can still be typed in.
    dialogs_.inputs << QStringLiteral("Обрезан");
    d.btAddProfileClick();
    d.edLogin->setText(QStringLiteral("stale"));
    d.edPassword->setText(QStringLiteral("stale"));
    dialogs_.shown.clear();
    d.cbProfilesChange();

    QCOMPARE(dialogs_.shown.size(), 1);
    QCOMPARE(int(dialogs_.shown.first().Type), int(TDialogType::Error));
    QCOMPARE(dialogs_.shown.first().Text, QStringLiteral("Не удалось прочитать файл профиля \"Обрезан\"!"));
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
    const QString duplicate = QStringLiteral("Профиль с таким названием уже существует.\n\rЗадайте другое имя.");
    const QString invalid = QStringLiteral("Недопустимое название профиля.");
    const int info = int(TDialogType::Information);
    const int warning = int(TDialogType::Warning);
    QTest::newRow("new name") << "Дача" << false << true << -1 << QString();
    QTest::newRow("cancelled") << "Дача" << true << false << -1 << QString();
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
    d.cbProfiles->setCurrentIndex(0);
    d.cbProfilesChange();
    const QStringList before = Items(d.cbProfiles);
    const QString selectedBefore = d.cbProfiles->currentText();

    dialogs_.inputs << (cancel ? std::nullopt : std::optional<QString>(input));
    d.btAddProfileClick();

    QCOMPARE(dialogs_.inputRequests,
             QStringList{QStringLiteral("Новый профиль|Введите название нового профиля:|Новый профиль")});
    QCOMPARE(Items(d.cbDefaultProfile), before);
    if (added) {
        QCOMPARE(Items(d.cbProfiles), before + QStringList{input});
        QCOMPARE(d.cbProfiles->currentText(), input);
        QCOMPARE(d.edLogin->text(), QString());
        QCOMPARE(d.edPassword->text(), QString());
        QVERIFY(d.cbSavePassword->isChecked());
        QVERIFY(!QFile::exists(ProfileFilePath(input)));
    } else {
        QCOMPARE(Items(d.cbProfiles), before);
        QCOMPARE(d.cbProfiles->currentText(), selectedBefore);
        QCOMPARE(d.edLogin->text(), QStringLiteral("lw"));
    }
    if (messageType < 0) {
        QVERIFY(dialogs_.shown.isEmpty());
    } else {
        QCOMPARE(dialogs_.shown.size(), 1);
        QCOMPARE(int(dialogs_.shown.first().Type), messageType);
        QVERIFY2(dialogs_.shown.first().Text.startsWith(messageStart), qPrintable(dialogs_.shown.first().Text));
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
    const QByteArray foreign(TProfileRecord::Size, 'x');
    if (foreignFile) {
        QFile f(ProfileFilePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(foreign);
    }

    TfmOptions d(main_);
    if (name.isEmpty()) {
        d.cbProfiles->setCurrentIndex(-1);
    } else {
        dialogs_.inputs << name;
        d.btAddProfileClick();
        QCOMPARE(d.cbProfiles->currentText(), name);
    }
    d.edLogin->setText(login);
    d.edPassword->setText(password);
    d.cbSavePassword->setChecked(savePassword);
    dialogs_.shown.clear();
    d.btSaveProfileClick();

    QCOMPARE(dialogs_.shown.size(), 1);
    QCOMPARE(int(dialogs_.shown.first().Type), messageType);
    QVERIFY2(dialogs_.shown.first().Text.startsWith(messageStart), qPrintable(dialogs_.shown.first().Text));
    QVERIFY(!s.LastErrorFlag);
    QCOMPARE(s.ProfileName, QStringLiteral("A"));
    if (saved) {
        QString readLogin;
        QString readPassword;
        bool readSave = !savePassword;
        QVERIFY(ReadProfile(name, readLogin, readPassword, readSave));
        QCOMPARE(readLogin, login);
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
        QCOMPARE(f.readAll(), foreign);
    } else if (!name.isEmpty()) {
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
    s.ProfileName = QStringLiteral("Z");
    ShowPreviousPage();

    TfmOptions d(main_);
    TfmOptions::SelectItem(d.cbProfiles, target);
    d.cbProfilesChange();
    dialogs_.answers << (yes ? TDialogResult::Yes : TDialogResult::No);
    const int threads = AccountWorkersRunning();
    const int presented = presented_;
    const qsizetype balloons = tray_.balloons.size();
    d.btDelProfileClick();

    QVERIFY(!dialogs_.shown.isEmpty());
    const TShownDialog question = dialogs_.shown.first();
    QCOMPARE(int(question.Type), int(TDialogType::Confirmation));
    QCOMPARE(int(question.Buttons), int(TDialogButtons::YesNo));
    QCOMPARE(question.Text,
             QStringLiteral("Удалить профиль \"%1\"?\n\rПрофиль будет удален вместе с файлом профиля.").arg(target));
    if (yes) {
        QCOMPARE(dialogs_.shown.size(), 2);
        QCOMPARE(dialogs_.shown.at(1).Text, QStringLiteral("Профиль удален."));
    } else {
        QCOMPARE(dialogs_.shown.size(), 1);
    }
    QCOMPARE(QFile::exists(ProfileFilePath(target)), !yes);
    QCOMPARE(Items(d.cbProfiles), remaining);
    QCOMPARE(Items(d.cbDefaultProfile), remaining);
    QCOMPARE(d.cbProfiles->currentText(), current);
    QCOMPARE(s.ProfileName, current);
    QCOMPARE(s.Login, current.isEmpty() ? kNoFile : QStringLiteral("login_") + current);
    QCOMPARE(s.Password, current.isEmpty() ? QString() : QStringLiteral("pw_") + current);
    QCOMPARE(main_->wbStat->CurrentFile(), s.BlankPageFile);
    QVERIFY(passwordPrompts_.isEmpty());
    if (current.isEmpty()) {
        QVERIFY(tray_.balloons.size() > balloons);
        QCOMPARE(tray_.balloons.at(balloons).Text, QStringLiteral("Не выбран профиль!"));
    }
    WaitForRefresh(threads, presented);
}

void TestOptionsGui::applyProfileTakesUnsavedEdits()
{
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    AddProfile(QStringLiteral("B"), QStringLiteral("lb"), QStringLiteral("pb"));
    s.ProfileName = QStringLiteral("A");
    s.ProfileDefault = QStringLiteral("A");
    s.SavePassword = false;
    ShowPreviousPage();

    TfmOptions d(main_);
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
    QCOMPARE(main_->wbStat->CurrentFile(), s.BlankPageFile);
    QString login;
    QString password;
    bool save = false;
    QVERIFY(ReadProfile(QStringLiteral("B"), login, password, save));
    QCOMPARE(login, QStringLiteral("lb"));
    QCOMPARE(password, QStringLiteral("pb"));
    WaitForRefresh(threads, presented);
}

void TestOptionsGui::applyRefusesLettersOutsideWindows1251()
{
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    s.ProfileName = QStringLiteral("A");
    s.Login = QStringLiteral("la");
    s.Password = QStringLiteral("pa");
    TfmOptions d(main_);
    d.cbProfiles->setCurrentIndex(0);
    d.cbProfilesChange();
    d.edPassword->setText(QStringLiteral("p\u0101"));
    dialogs_.shown.clear();
    const int threads = AccountWorkersRunning();
    d.btApplyProfileClick();
    QCOMPARE(dialogs_.shown.size(), 1);
    QCOMPARE(dialogs_.shown.first().Text, QStringLiteral("Пароль содержит недопустимые символы: \u0101"));
    QCOMPARE(s.Login, QStringLiteral("la"));
    QCOMPARE(s.Password, QStringLiteral("pa"));
    QCOMPARE(AccountWorkersRunning(), threads);
}

void TestOptionsGui::cancelStillSavesAndApplies()
{
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    s.ProfileName = QStringLiteral("A");
    s.ProfileDefault = QStringLiteral("Gone");
    SaveSettings(s.IniFileName);
    ApplySettings(s.IniFileName);
    ClearLastError();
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
            openedOnProfiles = d.pn1->isVisible() && !d.pn2->isVisible() && !d.pn3->isVisible() && !d.pn4->isVisible();
            // A second command while the dialog is open opens no second dialog;
            // one that did open would be closed here from its own modal loop.
            QTimer::singleShot(0, main_, [&nestedDialogs, first = QPointer<TfmOptions>(&d)] {
                if (!first)
                    return;
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (auto *other = qobject_cast<TfmOptions *>(w); other && other != first && other->isVisible()) {
                        ++nestedDialogs;
                        other->reject();
                    }
                }
            });
            main_->acOptionsExecute();
            // Saving a new profile makes it the default, the old one having no file.
            dialogs_.inputs << QStringLiteral("B");
            d.btAddProfileClick();
            d.edLogin->setText(QStringLiteral("lb"));
            d.edPassword->setText(QStringLiteral("pb"));
            d.btSaveProfileClick();
            TfmOptions::SelectItem(d.cbSkinName, QStringLiteral("MacOS2 (внутренний)"));
            d.btApplySkinClick();
            preview = SkinEngine().ActiveSkin();
            d.btOffSkinClick();
            skinningAfterOff = SkinEngine().Enabled();
            TfmOptions::SelectItem(d.cbTimeRefresh, QStringLiteral("60 минут"));
            d.edMinBalance->setValue(5);
            d.sSpeedButton4->click();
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
    QCOMPARE(main_->tmRefreshBalance->interval(), 15 * 60000);
    QVERIFY(main_->tmRefreshBalance->isActive());
    QStringList trayProfiles;
    for (const QAction *a : main_->N9->actions())
        trayProfiles << a->text();
    QCOMPARE(trayProfiles, (QStringList{"A", "B"}));

    // The next opening starts on the profile page again.
    RunOptions([&](TfmOptions &d) { openedOnProfiles = d.pn1->isVisible() && !d.pn4->isVisible(); }, false);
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
    const QByteArray before = testenv::ReadBytes(s.IniFileName);
    dialogs_.shown.clear();
    {
        TFailingWrites full{TWriteFault::Write};
        RunOptions([](TfmOptions &d) { TfmOptions::SelectItem(d.cbTimeRefresh, QStringLiteral("60 минут")); }, true);
    }
    // Said, not swallowed; and the file on disk is what now applies.
    QCOMPARE(dialogs_.shown.size(), 1);
    QCOMPARE(dialogs_.shown.first().Text, QStringLiteral("Ошибка записи ini файла!"));
    QCOMPARE(testenv::ReadBytes(s.IniFileName), before);
    QVERIFY(!s.LastErrorFlag);
    QCOMPARE(main_->tmRefreshBalance->interval(), 15 * 60000);
}

void TestOptionsGui::okCopiesTheControls()
{
    TAppState &s = AppState();
    AddProfile(QStringLiteral("A"), QStringLiteral("la"), QStringLiteral("pa"));
    AddProfile(QStringLiteral("B"), QStringLiteral("lb"), QStringLiteral("pb"));
    s.ProfileName = QStringLiteral("A");
    s.ProfileDefault = QStringLiteral("A");
    s.DefaultPage = QStringLiteral("Нет такой закладки");
    SaveSettings(s.IniFileName);
    ApplySettings(s.IniFileName);
    QVERIFY(!s.LastErrorFlag);
    QCOMPARE(s.Login, QStringLiteral("la"));
    QString other;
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
            TfmOptions::SelectItem(d.cbProfiles, QStringLiteral("B"));
            d.cbProfilesChange();
            TfmOptions::SelectItem(d.cbSkinName, other);
            pageIndex = d.cbDefaultPage->currentIndex();
        },
        true);

    QCOMPARE(pageIndex, -1);
    QCOMPARE(s.RefreshTime, QStringLiteral("60 минут"));
    QCOMPARE(main_->tmRefreshBalance->interval(), 60 * 60000);
    QVERIFY(main_->tmRefreshBalance->isActive());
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
    QCOMPARE(AccountWorkersRunning(), threads);

    QFile ini(s.IniFileName);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(text.contains("MinBalance=-300"));
    QVERIFY(text.contains("StartWithWindows=0"));
}

QTEST_MAIN(TestOptionsGui)
#include "tst_options_gui.moc"
