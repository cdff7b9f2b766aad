/*
 * Fixes the format of .kpf profile files and the behaviour of the functions that store, read and
 * list them. It works upwards: the text scrambling and XOR, the machine key, the 324-byte record
 * built from them, then files and listings in a temporary folder. A record is bound to the key of
 * the computer that saved it, so tests use SetMachineKeyOverride to act as another one. File
 * operations report failure through their result and AppState().LastErrorText, so messages are
 * compared word for word and cleared between steps. init() gives each test fresh state and no
 * profiles folder.
 */
#include "base/textcodec.h"
#include "common/failingwrites.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "platform/machinekey.h"
#include "profiles/profilefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>

namespace {
// The key the fixture ivan.kpf was made with.
const QByteArray kFixtureKey = QByteArrayLiteral("GenuineIntel10E60009-06EA-0000-0000-0000-0000");
// Must differ from the fixture key and from the key of the computer running the tests, so that
// files saved under it count as someone else's.
const QByteArray kForeignKey = QByteArrayLiteral("AuthenticAMD211500A2-0F12-0000-0000-0000-0000");

// What ListProfiles reports when no profile of this computer is left to list, whether or not the
// folder holds files.
const QString kNotFound = QStringLiteral("Профили не найдены. Необходимо создать профиль.");

// The name is joined on rather than filled in with arg(), so a percent sign in a name stays as it
// is.
QString OpenError(const QString &name)
{
    return QStringLiteral("Не удалось открыть файл профиля \"") + name + QStringLiteral("\"!");
}

QString WriteError(const QString &name)
{
    return QStringLiteral("Не удалось записать файл профиля \"") + name + QStringLiteral("\"!");
}

// Gives an empty array for an empty file and also for one that cannot be opened, so a caller that
// needs the difference has to check for the file itself.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what is there and succeeds only if every byte was accepted. It bypasses the profile
// code, so tests can plant damaged files.
bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QFileDevice::Permissions ModeOf(const QString &path)
{
    // The User* flags mirror Owner* for our own files; compare the real mode bits.
    const auto all = QFileInfo(path).permissions();
    return all & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Mode 0600, expected of every saved profile; a folder adds the owner's execute bit.
const QFileDevice::Permissions kOwnerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Saves a profile as if on another computer.
bool SaveForeign(const QString &name, const QString &login, const QString &password)
{
    // The override needs to last only while the record is built and saved. Afterwards it is
    // dropped, not set back to an earlier one, so the caller goes on with this computer's own key.
    SetMachineKeyOverride(kForeignKey);
    const bool ok = SaveProfile(name, login, password, true);
    ClearMachineKeyOverride();
    return ok;
}
} // namespace

// QTest runs init() before and cleanup() after every test function and every data row, so rows do
// not see each other's files. root_ is shared by the whole run and removed with the object.
class TestProfileFile : public QObject {
    Q_OBJECT
    QTemporaryDir root_;
    // Ends with a slash, since file paths are made by plain joining; findFiles cuts the slash off
    // again.
    QString dir_;

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        QVERIFY(root_.isValid());
    }

    // The folder is removed but not created again. Several tests rely on its absence: some check
    // that saving or listing makes it, others that a refused call does not.
    void init()
    {
        ResetAppState();
        ClearMachineKeyOverride();
        dir_ = root_.filePath(QStringLiteral("profiles/"));
        QDir(dir_).removeRecursively();
        AppState().ProfilesDir = dir_;
    }

    // Also runs after a test that a failed check ended early, so an override cannot leak into the
    // next one.
    void cleanup() { ClearMachineKeyOverride(); }

    // Bits are taken six at a time, highest first, and the last group is filled up with zeros. "A"
    // is 01000001: the first six bits are 010000 and the remaining 01 becomes 010000 too, so the
    // same character comes out twice, "MM".
    void scramble_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("one byte") << QByteArray("A") << QByteArray("MM");
        QTest::newRow("two bytes") << QByteArray("AB") << QByteArray("Muh");
        QTest::newRow("three bytes") << QByteArray("ABC") << QByteArray("MuT2");
        QTest::newRow("four bytes") << QByteArray("\x00\x01\x02\x03", 4) << QByteArray("ff3SfB");
        QTest::newRow("flag 1") << QByteArray("1") << QByteArray("ZM");
        QTest::newRow("flag 0") << QByteArray("0") << QByteArray("Zf");
        QTest::newRow("zero byte") << QByteArray("\x00", 1) << QByteArray("ff");
        QTest::newRow("0xff") << QByteArray("\xff") << QByteArray("KB");
        QTest::newRow("0xff x3") << QByteArray("\xff\xff\xff") << QByteArray("KKKK");
        QTest::newRow("cp1251 Привет") << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << QByteArray("UK2YQROx");
        QTest::newRow("cp1251 Иван") << QByteArray("\xc8\xe2\xe0\xed") << QByteArray("xdwt6M");
        QTest::newRow("22 bytes") << QByteArray("login22characters_long")
                                  << QByteArray("bl7yi9QxZADYzOTWzgNLGyDebl7REB");
    }

    void scramble()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        QCOMPARE(ScrambleText(bytes), text);
        // Six-bit groups rounded up, with no padding character: 1 byte gives 13 / 6 = 2
        // characters, 3 bytes give 4, and 22 bytes give 181 / 6 = 30.
        QCOMPARE(text.size(), (bytes.size() * 8 + 5) / 6);
        QCOMPARE(UnscrambleText(text), bytes);
    }

    // Lengths 0 to 40 cover each remainder of three many times, so whole and partial last groups
    // are both tested. The slices start at len * 5; the last one covers bytes 200 to 239, so none
    // is cut short by the end of the array.
    void roundTripEveryByte()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        for (int len = 0; len <= 40; ++len) {
            const QByteArray bytes = all.mid(len * 5, len);
            const QByteArray text = ScrambleText(bytes);
            // Scrambling uses only the first 64 characters of the table. The ones after them are
            // understood when reading but never written.
            for (const char c : text)
                QVERIFY(ProfileAlphabet.substr(0, 64).find(c) != std::string_view::npos);
            QCOMPARE(UnscrambleText(text), bytes);
        }
        QCOMPARE(UnscrambleText(ScrambleText(all)), all);
    }

    // Reading ends at the first character outside the table and keeps the bytes completed so far,
    // without reporting an error: "MM~MM" gives the "A" of its first two characters.
    void unscramble_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("third char not in table") << QByteArray("MM~MM") << QByteArray("A");
        QTest::newRow("first char not in table") << QByteArray("~MM") << QByteArray();
        QTest::newRow("space stops") << QByteArray("Muh MM") << QByteArray("AB");
        // One character holds six bits, too few for a byte, so nothing comes out.
        QTest::newRow("lone char dropped") << QByteArray("M") << QByteArray();
        // Three groups of 010000 make 18 bits: 01000001, 00000100 and two left over. The first two
        // are the bytes 0x41 and 0x04, and the spare bits are dropped although they belong to no
        // full byte.
        QTest::newRow("three chars, two bytes") << QByteArray("MMM") << QByteArray("\x41\x04");
        // The last 13 characters stand for 64..76 and carry into the next byte.
        QTest::newRow("value 64") << QByteArray("!f") << QByteArray("\x00", 1);
        QTest::newRow("values 76, 75") << QByteArray(":=:=") << QByteArray("\x30\xd2\x0c");
    }

    void unscramble()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(UnscrambleText(text), bytes);
    }

    // The result is as long as the text. A shorter key starts over, and the rest of a longer one
    // is ignored. "AAAAA" with the key 01 02 gives 40 43 40 43 40.
    void xorWithKey_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("same length") << QByteArray("\x0f\xf0") << QByteArray("\xff\xff") << QByteArray("\xf0\x0f");
        QTest::newRow("key repeated") << QByteArray("AAAAA") << QByteArray("\x01\x02")
                                      << QByteArray("\x40\x43\x40\x43\x40");
        QTest::newRow("key longer") << QByteArray("ab") << QByteArray("ab\xff") << QByteArray("\x00\x00", 2);
        QTest::newRow("empty text") << QByteArray() << QByteArray("k") << QByteArray();
        // An empty key gives an empty result, not the unchanged text.
        QTest::newRow("empty key") << QByteArray("abc") << QByteArray() << QByteArray();
    }

    void xorWithKey()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, result);
        QCOMPARE(XorWithKey(text, key), result);
    }

    // After the vendor come the stepping in decimal, the model as one hex digit and the family in
    // decimal, then the signature, edx and ecx in groups of four hex digits. For 0x000906EA the
    // stepping is A, the model E and the family 6, hence "10E6" before "0009-06EA".
    void machineKeyForm_data()
    {
        QTest::addColumn<QByteArray>("vendor");
        QTest::addColumn<quint32>("signature");
        QTest::addColumn<quint32>("edx");
        QTest::addColumn<quint32>("ecx");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("intel") << QByteArray("GenuineIntel") << quint32(0x000906EA) << quint32(0) << quint32(0)
                               << kFixtureKey;
        // Only the four-bit family field counts: F is written as 15, and the extended family bits
        // higher up in 0x00A20F12 are not added. Stepping 2, model 1 and family 15 give "2115".
        QTest::newRow("amd, family 15") << QByteArray("AuthenticAMD") << quint32(0x00A20F12) << quint32(0) << quint32(0)
                                        << QByteArray("AuthenticAMD2115"
                                                      "00A2-0F12-0000-0000-0000-0000");
        // Single digits throughout: stepping 3, model 3 and family 6 give "336", so the key has 12
        // + 3 + 29 = 44 characters. The distinct edx and ecx values show that edx is written
        // first.
        QTest::newRow("shortest, leaf 3 set")
            << QByteArray("GenuineIntel") << quint32(0x00000633) << quint32(0x12AB34CD) << quint32(0xFFFFFFFF)
            << QByteArray("GenuineIntel336"
                          "0000-0633-12AB-34CD-FFFF-FFFF");
    }

    void machineKeyForm()
    {
        QFETCH(QByteArray, vendor);
        QFETCH(quint32, signature);
        QFETCH(quint32, edx);
        QFETCH(quint32, ecx);
        QFETCH(QByteArray, key);
        QCOMPARE(FormatMachineKey(vendor, signature, edx, ecx), key);
    }

    void machineKeyOfThisComputer()
    {
        const QByteArray key = GetMachineKey();
        // The key is 12 characters of vendor, one or two digits, one hex digit, one or two digits,
        // and 29 characters of groups with dashes: 44 to 46 in all.
        QVERIFY2(key.size() >= 44 && key.size() <= 46, key.constData());
        // The vendor is whatever the processor reports, so the dot has to match any character
        // there, a line break included.
        static const QRegularExpression form(
            QStringLiteral("^.{12}\\d{1,2}[0-9A-F]\\d{1,2}[0-9A-F]{4}-[0-9A-F]{4}(-[0-9A-F]{4}-[0-9A-F]{4}){2}$"),
            QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(form.match(QString::fromLatin1(key)).hasMatch(), key.constData());
        // Asked twice, since a key that changed between calls would make a saved profile
        // unreadable.
        QCOMPARE(GetMachineKey(), key);

        SetMachineKeyOverride(kForeignKey);
        QCOMPARE(GetMachineKey(), kForeignKey);
        ClearMachineKeyOverride();
        // The override only hides the real key; clearing it has to bring the same one back.
        QCOMPARE(GetMachineKey(), key);
    }

    // Checks the format in both directions against a file with known content. A round trip alone
    // would not notice a mistake made the same way in writing and in reading.
    void recordMatchesFixture()
    {
        // ivan.kpf was built by hand from the format, not by this code.
        const QByteArray fixture = ReadBytes(testenv::SourceDir() + QStringLiteral("/tests/profiles/data/ivan.kpf"));
        QCOMPARE(fixture.size(), 324);
        // The record contains a check derived from the key, so the bytes can match only under the
        // key the fixture was made with.
        SetMachineKeyOverride(kFixtureKey);
        const TProfileRecord record = BuildProfileRecord(QStringLiteral("Иван"), QStringLiteral("пароль"), true);
        QCOMPARE(record.ToBytes(), fixture);

        QString login, password;
        bool save = false;
        ParseProfileRecord(TProfileRecord::FromBytes(fixture), login, password, save);
        QCOMPARE(login, QStringLiteral("Иван"));
        QCOMPARE(password, QStringLiteral("пароль"));
        QVERIFY(save);
    }

    // Each field is a length byte followed by a fixed space filled up with zeros: 1 + 250 for the
    // machine check, 1 + 30 for the login, 1 + 30 for the password and 1 + 10 for the flag, 324 in
    // all. The offsets below follow from this.
    void recordLayout()
    {
        SetMachineKeyOverride(kFixtureKey);
        const QByteArray mk = ScrambleText(kFixtureKey);
        // The key has 45 characters, and (45 * 8 + 5) / 6 is 60.
        QCOMPARE(mk.size(), 60);
        const QByteArray el = ScrambleText("AB");
        const QByteArray bytes = BuildProfileRecord(QStringLiteral("AB"), QStringLiteral("secret"), false).ToBytes();
        QCOMPARE(bytes.size(), 324);

        QCOMPARE(quint8(bytes[0]), quint8(60));
        // The machine check is the scrambled key XORed with the scrambled login, here "Muh" used
        // 20 times over the 60 characters. It therefore depends on both the computer and the
        // login.
        QCOMPARE(bytes.mid(1, 60), XorWithKey(mk, el));
        QCOMPARE(bytes.mid(61, 190), QByteArray(190, '\0'));
        QCOMPARE(quint8(bytes[251]), quint8(3));
        QCOMPARE(bytes.mid(252, 30), QByteArray("Muh") + QByteArray(27, '\0'));
        // The password is not kept when it is not to be saved.
        QCOMPARE(quint8(bytes[282]), quint8(0));
        QCOMPARE(bytes.mid(283, 30), QByteArray(30, '\0'));
        QCOMPARE(quint8(bytes[313]), quint8(2));
        // The flag is stored as scrambled text like the other fields: "0" becomes "Zf", and "1" in
        // the saved record below becomes "ZM".
        QCOMPARE(bytes.mid(314, 10), QByteArray("Zf") + QByteArray(8, '\0'));

        const QByteArray saved = BuildProfileRecord(QStringLiteral("AB"), QStringLiteral("ABC"), true).ToBytes();
        QCOMPARE(quint8(saved[282]), quint8(4));
        QCOMPARE(saved.mid(283, 4), QByteArray("MuT2"));
        QCOMPARE(saved.mid(314, 2), QByteArray("ZM"));
    }

    // Byte 251 is the login's length byte. It is set to 200 where the field has room for 30; the
    // text read back has to stop at 30 and not run on into the password's bytes.
    void damagedLengthByteIsHeldToCapacity()
    {
        QByteArray bytes = BuildProfileRecord(QStringLiteral("AB"), QString(), false).ToBytes();
        bytes[251] = char(200);
        QCOMPARE(TProfileRecord::FromBytes(bytes).EncodedLogin.Text().size(), 30);
    }

    // 22 characters scramble to the 30 a field can hold, while 23 would need 31. An overlong
    // password loses its tail and the record stays valid: 30 characters carry 180 bits, which is
    // 22 whole bytes. An overlong login makes the record fail its check.
    void fieldLimits_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("verifies");
        QTest::addColumn<QString>("readPassword");
        const QString p22 = QStringLiteral("пароль-22-символа-abcd");
        QTest::newRow("22 + 22") << QStringLiteral("логин-22-символа-abcde") << p22 << true << p22;
        QTest::newRow("password 23 is cut") << QStringLiteral("user") << p22 + u'X' << true << p22;
        QTest::newRow("password 40 is cut") << QStringLiteral("user") << p22 + QString(18, u'Y') << true << p22;
        QTest::newRow("login 23 fails") << QStringLiteral("логин-23-символа-abcdef") << p22 << false << QString();
    }

    void fieldLimits()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, verifies);
        QFETCH(QString, readPassword);
        const TProfileRecord record = BuildProfileRecord(login, password, true);
        // Login lengths count in Windows-1251, one byte a character, so Cyrillic and Latin letters
        // use up the same room.
        QCOMPARE(record.EncodedLogin.Text(), ScrambleText(ToCp1251(login)).left(30));
        QCOMPARE(record.EncodedPassword.Text().size(), 30);
        QCOMPARE(VerifyMachineCheck(record), verifies);

        // Filled in beforehand to show that a record which fails its check empties both strings
        // instead of leaving them alone.
        QString readLogin = QStringLiteral("stale"), readPw = QStringLiteral("stale");
        bool save = true;
        ParseProfileRecord(record, readLogin, readPw, save);
        QCOMPARE(readLogin, verifies ? login : QString());
        QCOMPARE(readPw, readPassword);

        // Saving succeeds in every row, even for the login that is too long. The listing shows the
        // difference: that profile is left out, and as it is the only one ListProfiles returns
        // false.
        QVERIFY(SaveProfile(QStringLiteral("p"), login, password, true));
        QStringList list;
        QCOMPARE(ListProfiles(list), verifies);
        QCOMPARE(list, verifies ? QStringList{QStringLiteral("p")} : QStringList());
    }

    // The verifies and save columns are independent. The machine check decides whether anything is
    // read; the flag decides whether the password is given out.
    void damagedRecords_data()
    {
        QTest::addColumn<int>("field"); // -1 none, 0 MachineCheck, 1 EncodedLogin, 2 EncodedSaveFlag
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("verifies");
        QTest::addColumn<bool>("save");
        QTest::newRow("intact") << -1 << QByteArray() << true << true;
        QTest::newRow("empty machine check") << 0 << QByteArray() << false << true;
        QTest::newRow("empty login") << 1 << QByteArray() << false << true;
        // The stored check belongs to "user", so swapping in another login breaks it even though
        // the key is right.
        QTest::newRow("other login") << 1 << ScrambleText("other") << false << true;
        // Only the exact text "1" means saved. "2", "true" and an empty flag all read as not
        // saved, and the record still verifies.
        QTest::newRow("flag 2") << 2 << ScrambleText("2") << true << false;
        QTest::newRow("flag true") << 2 << ScrambleText("true") << true << false;
        QTest::newRow("flag empty") << 2 << QByteArray() << true << false;
    }

    void damagedRecords()
    {
        QFETCH(int, field);
        QFETCH(QByteArray, value);
        QFETCH(bool, verifies);
        QFETCH(bool, save);
        // Every row starts from a valid record and replaces one field at most, so the outcome can
        // be put down to that field.
        TProfileRecord record = BuildProfileRecord(QStringLiteral("user"), QStringLiteral("pw"), true);
        if (field == 0)
            record.MachineCheck.SetText(value);
        else if (field == 1)
            record.EncodedLogin.SetText(value);
        else if (field == 2)
            record.EncodedSaveFlag.SetText(value);
        QCOMPARE(VerifyMachineCheck(record), verifies);

        QString login = QStringLiteral("stale"), password = QStringLiteral("stale");
        bool savePassword = true; // a failing record leaves it as it was
        ParseProfileRecord(record, login, password, savePassword);
        QCOMPARE(login, verifies ? QStringLiteral("user") : QString());
        // The stored password comes out only when the check passes and the flag is "1".
        QCOMPARE(password, verifies && save ? QStringLiteral("pw") : QString());
        QCOMPARE(savePassword, save);
    }

    // Runs one profile through two saves. The first must also create the folder; the second is
    // given a password again but is told not to keep it, so it has to read back empty.
    void saveAndRead()
    {
        const QString name = QStringLiteral("Домашний");
        QVERIFY(!QFileInfo::exists(dir_));
        QVERIFY(SaveProfile(name, QStringLiteral("Иван"), QStringLiteral("пароль"), true));
        QVERIFY(!AppState().LastErrorFlag);
        // The path is the folder, the name and ".kpf", with a Cyrillic name used unchanged.
        QCOMPARE(ProfileFilePath(name), dir_ + name + QStringLiteral(".kpf"));
        QCOMPARE(QFileInfo(ProfileFilePath(name)).size(), 324);
        QCOMPARE(ModeOf(ProfileFilePath(name)), kOwnerReadWrite);

        QString login, password;
        bool save = false;
        QVERIFY(ReadProfile(name, login, password, save));
        QCOMPARE(login, QStringLiteral("Иван"));
        QCOMPARE(password, QStringLiteral("пароль"));
        QVERIFY(save);

        // Saving again replaces the file whole, without the password now.
        QVERIFY(SaveProfile(name, QStringLiteral("Пётр"), QStringLiteral("пароль"), false));
        QVERIFY(ReadProfile(name, login, password, save));
        QCOMPARE(login, QStringLiteral("Пётр"));
        QCOMPARE(password, QString());
        QVERIFY(!save);
        QVERIFY(!AppState().LastErrorFlag);
    }

    // Widens the file's mode to 0644 and saves again: the new file must get 0600 rather than take
    // over the mode of the old one. The folder has to be 0700.
    void replacedFileBecomesOwnerOnly()
    {
        QVERIFY(SaveProfile(QStringLiteral("p"), QStringLiteral("user"), QStringLiteral("pw"), true));
        const QString path = ProfileFilePath(QStringLiteral("p"));
        QVERIFY(QFile::setPermissions(path, kOwnerReadWrite | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY(SaveProfile(QStringLiteral("p"), QStringLiteral("user"), QStringLiteral("pw2"), true));
        QCOMPARE(ModeOf(path), kOwnerReadWrite);
        QCOMPARE(ModeOf(dir_), kOwnerReadWrite | QFileDevice::ExeOwner);
    }

    void longerFileReadsFirstRecord()
    {
        QVERIFY(SaveProfile(QStringLiteral("p"), QStringLiteral("user"), QStringLiteral("pw"), true));
        const QString path = ProfileFilePath(QStringLiteral("p"));
        // The file is now 424 bytes long. The surplus is ignored, while a file one byte short of
        // 324 is refused in the next test.
        QVERIFY(WriteBytes(path, ReadBytes(path) + QByteArray(100, 'x')));
        QString login, password;
        bool save = false;
        QVERIFY(ReadProfile(QStringLiteral("p"), login, password, save));
        QCOMPARE(login, QStringLiteral("user"));
        QCOMPARE(password, QStringLiteral("pw"));
    }

    void unreadableFile_data()
    {
        QTest::addColumn<int>("kind"); // 0 missing, 1 short, 2 empty, 3 folder, 4 FIFO
        QTest::newRow("missing") << 0;
        QTest::newRow("323 bytes") << 1;
        QTest::newRow("empty") << 2;
        QTest::newRow("folder") << 3;
        QTest::newRow("fifo") << 4; // a plain open would block for ever
    }

    // For each kind ReadProfile must fail and leave its three outputs untouched. That differs from
    // a file of another computer, which reads without error and empties the strings.
    void unreadableFile()
    {
        QFETCH(int, kind);
        const QString name = QStringLiteral("p");
        QVERIFY(QDir().mkpath(dir_));
        const QByteArray whole = BuildProfileRecord(QStringLiteral("user"), QStringLiteral("pw"), true).ToBytes();
        if (kind == 1)
            QVERIFY(WriteBytes(ProfileFilePath(name), whole.left(323)));
        else if (kind == 2)
            QVERIFY(WriteBytes(ProfileFilePath(name), QByteArray()));
        else if (kind == 3)
            QVERIFY(QDir().mkdir(ProfileFilePath(name)));
        else if (kind == 4)
            QVERIFY(::mkfifo(QFile::encodeName(ProfileFilePath(name)).constData(), 0600) == 0);
        // Only a regular file counts as existing, whatever its length; a folder or a FIFO of the
        // same name does not.
        QCOMPARE(ProfileFileExists(name), kind == 1 || kind == 2);

        QString login = QStringLiteral("old"), password = QStringLiteral("old");
        bool save = true;
        QVERIFY(!ReadProfile(name, login, password, save));
        QVERIFY(AppState().LastErrorFlag);
        QCOMPARE(AppState().LastErrorText, OpenError(name));
        QCOMPARE(login, QStringLiteral("old"));
        QCOMPARE(password, QStringLiteral("old"));
        QVERIFY(save);

        // Saving over a file that cannot be read leaves it alone.
        ClearLastError();
        // The FIFO is left out because opening it here would itself wait for a writer. For the
        // folder this is empty, as it cannot be read as a file.
        const QByteArray before = kind == 4 ? QByteArray() : ReadBytes(ProfileFilePath(name));
        // Only the missing file can be saved. Any other kind is refused, and the message is the
        // one for a failed read, not for a failed write.
        QCOMPARE(SaveProfile(name, QStringLiteral("user"), QStringLiteral("pw"), true), kind == 0);
        if (kind == 4) {
            struct stat st {};
            // lstat looks at the entry without opening it, so it cannot block, and it shows that
            // the FIFO was not replaced by a regular file.
            QVERIFY(::lstat(QFile::encodeName(ProfileFilePath(name)).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
            QVERIFY(QFile::remove(ProfileFilePath(name)));
        } else if (kind != 0) {
            QCOMPARE(AppState().LastErrorText, OpenError(name));
            QCOMPARE(ReadBytes(ProfileFilePath(name)), before);
        }
    }

    // One row for each step of writing that can go wrong. The fault travels as an int and is cast
    // back where it is used.
    void failedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("fault");
        for (TWriteFault f : {TWriteFault::Write, TWriteFault::ShortWrite, TWriteFault::Fsync, TWriteFault::Size,
                              TWriteFault::Close, TWriteFault::Rename})
            QTest::newRow(TFailingWrites::Name(f)) << int(f);
    }
    // Tries each fault on an existing profile and on a new one, as the first must keep its old
    // content and the second must not appear at all.
    void failedSaveKeepsTheOldFile()
    {
        // A full disk once left a 0-byte profile and reported success.
        QFETCH(int, fault);
        QVERIFY(SaveProfile(QStringLiteral("p"), QStringLiteral("user"), QStringLiteral("pw"), true));
        const QByteArray before = ReadBytes(ProfileFilePath(QStringLiteral("p")));
        {
            // Lives for this block only, so that the checks after it run without the fault.
            TFailingWrites failing{TWriteFault(fault)};
            QVERIFY(!SaveProfile(QStringLiteral("p"), QStringLiteral("other"), QStringLiteral("pw2"), true));
            QCOMPARE(AppState().LastErrorText, WriteError(QStringLiteral("p")));
            ClearLastError();
            QVERIFY(!SaveProfile(QStringLiteral("new"), QStringLiteral("user"), QStringLiteral("pw"), true));
            QCOMPARE(AppState().LastErrorText, WriteError(QStringLiteral("new")));
        }
        QCOMPARE(ReadBytes(ProfileFilePath(QStringLiteral("p"))), before);
        // Hidden entries are listed too, so a temporary file left behind under a dotted name would
        // also be found, as would a half-made new.kpf.
        QCOMPARE(QDir(dir_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("p.kpf")});
    }

    // A profile kept as a link is written through: the link stays.
    void symlinkedProfileIsReadAndWrittenThrough()
    {
        // Saving under the name "link" has to change real.kpf. A save that simply renamed a new
        // file onto the path would turn the link into a regular file and leave real.kpf with the
        // old login.
        QVERIFY(SaveProfile(QStringLiteral("real"), QStringLiteral("user"), QStringLiteral("pw"), true));
        const QString link = ProfileFilePath(QStringLiteral("link"));
        QVERIFY(QFile::link(ProfileFilePath(QStringLiteral("real")), link));
        QVERIFY(ProfileFileExists(QStringLiteral("link")));
        QString login, password;
        bool save = false;
        QVERIFY(ReadProfile(QStringLiteral("link"), login, password, save));
        QCOMPARE(login, QStringLiteral("user"));
        QVERIFY(SaveProfile(QStringLiteral("link"), QStringLiteral("other"), QStringLiteral("pw"), true));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(ReadProfile(QStringLiteral("real"), login, password, save));
        QCOMPARE(login, QStringLiteral("other"));
    }

    // The message is a fixed text followed by the characters that do not fit. The login and the
    // password have texts of their own, and a refused save creates no file.
    void credentialsOutsideWindows1251AreNotSaved()
    {
        QVERIFY(!SaveProfile(QStringLiteral("p"), QStringLiteral("jos\u00e9"), QStringLiteral("pw"), true));
        QCOMPARE(AppState().LastErrorText, LoginBadCharsText + QStringLiteral("\u00e9"));
        ClearLastError();
        QVERIFY(!SaveProfile(QStringLiteral("p"), QStringLiteral("user"), QStringLiteral("\u263a"), true));
        QCOMPARE(AppState().LastErrorText, PasswordBadCharsText + QStringLiteral("\u263a"));
        QVERIFY(!QFileInfo::exists(ProfileFilePath(QStringLiteral("p"))));
        ClearLastError();
        // A password that is not kept is not stored either.
        QVERIFY(SaveProfile(QStringLiteral("p"), QStringLiteral("user"), QStringLiteral("\u263a"), false));
    }

    // The field column says which input is at fault and the text column what the user is told. The
    // fields are passed as ints so that QCOMPARE can print them.
    void checkProfileInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("checkPassword");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        const int none = int(TProfileField::None);
        const int name = int(TProfileField::Name);
        const int login = int(TProfileField::Login);
        const int password = int(TProfileField::Password);
        // The euro sign is part of Windows-1251, so this password passes.
        QTest::newRow("all fine") << "Дом"
                                  << "иван"
                                  << "пароль€" << true << none << "";
        QTest::newRow("name outside 1251") << "Café"
                                           << "u"
                                           << "p" << true << name << InvalidProfileNameText;
        QTest::newRow("name quoted") << "'Дом'"
                                     << "u"
                                     << "p" << true << name << InvalidProfileNameText;
        // Each character that does not fit is listed once, in order of appearance: "é-é-ā" gives
        // "éā", and the dashes are fine.
        QTest::newRow("login outside 1251, listed once")
            << "Дом"
            << "é-é-ā"
            << "p" << true << login << LoginBadCharsText + QStringLiteral("éā");
        // The emoji takes two UTF-16 units but has to be reported as one character, not as two
        // broken halves.
        QTest::newRow("emoji password") << "Дом"
                                        << "u"
                                        << "x\U0001F600" << true << password
                                        << PasswordBadCharsText + QStringLiteral("\U0001F600");
        // The same "ā" that is refused in a login passes here, because a password that is not
        // checked cannot be at fault.
        QTest::newRow("password not checked") << "Дом"
                                              << "u"
                                              << "ā" << false << none << "";
        // 23 is the first length that does not fit a record's field. The input check stops it
        // here, before a profile is written that could not be listed.
        QTest::newRow("login too long") << "Дом" << QString(23, u'a') << "p" << true << login << LoginTooLongText;
        QTest::newRow("password too long") << "Дом"
                                           << "u" << QString(23, u'p') << true << password << PasswordTooLongText;
    }
    void checkProfileInput()
    {
        QFETCH(QString, name);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, checkPassword);
        QFETCH(int, field);
        QFETCH(QString, text);
        const TProfileInputProblem p = CheckProfileInput(name, login, password, checkPassword);
        QCOMPARE(int(p.Field), field);
        QCOMPARE(p.Text, text);
    }

    // Shows how a file saved on another computer is treated: it is left out of the list without an
    // error, reads as empty strings, cannot be overwritten, and its bytes stay as they were.
    void foreignFile()
    {
        const QString name = QStringLiteral("чужой");
        QVERIFY(SaveForeign(name, QStringLiteral("someone"), QStringLiteral("theirs")));
        QVERIFY(SaveProfile(QStringLiteral("свой"), QStringLiteral("me"), QStringLiteral("mine"), true));
        const QString path = ProfileFilePath(name);
        const QByteArray before = ReadBytes(path);

        QStringList list;
        QVERIFY(ListProfiles(list));
        QCOMPARE(list, QStringList{QStringLiteral("свой")});
        QVERIFY(QFileInfo::exists(path));

        QString login = QStringLiteral("old"), password = QStringLiteral("old");
        bool save = true;
        // Reading succeeds, since the file itself is in order, but the login and the password come
        // back empty. save keeps the value it had.
        QVERIFY(ReadProfile(name, login, password, save));
        QVERIFY(!AppState().LastErrorFlag);
        QCOMPARE(login, QString());
        QCOMPARE(password, QString());
        QVERIFY(save);

        // A save under this name is refused with the write error, so the other computer's data is
        // not lost.
        QVERIFY(!SaveProfile(name, QStringLiteral("me"), QStringLiteral("mine"), true));
        QVERIFY(AppState().LastErrorFlag);
        QCOMPARE(AppState().LastErrorText, WriteError(name));
        QCOMPARE(ReadBytes(path), before);

        // Back on its own computer the file is whole and valid.
        SetMachineKeyOverride(kForeignKey);
        // The override stands in for the other computer. It is not cleared here; cleanup() does
        // that.
        QVERIFY(ReadProfile(name, login, password, save));
        QCOMPARE(login, QStringLiteral("someone"));
        QCOMPARE(password, QStringLiteral("theirs"));
    }

    void listOrderIsBytewise()
    {
        // Windows-1251 order: ' ' < '-' < 'Z' < 'a' < 'ё' (B8) < '№' (B9) < 'а' (E0) < 'я' (FF);
        // neither Unicode order nor sorting the file names with ".kpf" gives this.
        const QStringList expected{QStringLiteral("Z"),  QStringLiteral("a"), QStringLiteral("a b"),
                                   QStringLiteral("a-"), QStringLiteral("ё"), QStringLiteral("№"),
                                   QStringLiteral("а"),  QStringLiteral("я")};
        // Saved from last to first, so a listing in order of creation would not pass by chance.
        for (auto it = expected.crbegin(); it != expected.crend(); ++it)
            QVERIFY(SaveProfile(*it, QStringLiteral("user"), QString(), false));
        // Sorts between the listed names, but was made with the other key and so has to be missing
        // from the result.
        QVERIFY(SaveForeign(QStringLiteral("b"), QStringLiteral("x"), QStringLiteral("y")));
        // Not profiles: a folder, other extensions, another letter case.
        QVERIFY(QDir().mkdir(dir_ + QStringLiteral("x.kpf")));
        QVERIFY(WriteBytes(dir_ + QStringLiteral("readme.txt"), "text"));
        // This file and the one below are too short for a record. If either were taken for a
        // profile, the listing would stop with an error.
        QVERIFY(WriteBytes(dir_ + QStringLiteral("UPPER.KPF"), "short"));
        QVERIFY(WriteBytes(dir_ + QStringLiteral("p.kpf.bak"), "short"));

        // The old entry must be gone afterwards: ListProfiles replaces the list, while FindFiles
        // adds to it.
        QStringList list{QStringLiteral("stale")};
        QVERIFY(ListProfiles(list));
        QVERIFY(!AppState().LastErrorFlag);
        QCOMPARE(list, expected);
    }

    // The names are handled in sorted order, so "a" is already in the list when the short "b" ends
    // the work. "c" and "d" are not reached although they are valid, and the caller gets false
    // together with the partial list.
    void listStopsAtUnreadableFile()
    {
        for (const char *name : {"a", "c", "d"})
            QVERIFY(SaveProfile(QString::fromLatin1(name), QStringLiteral("user"), QString(), false));
        QVERIFY(WriteBytes(dir_ + QStringLiteral("b.kpf"), QByteArray(323, 'x')));
        QStringList list;
        QVERIFY(!ListProfiles(list));
        QVERIFY(AppState().LastErrorFlag);
        QCOMPARE(AppState().LastErrorText, OpenError(QStringLiteral("b")));
        QCOMPARE(list, QStringList{QStringLiteral("a")});
    }

    void listFindsNothing_data()
    {
        QTest::addColumn<int>("contents"); // 0 no folder, 1 empty folder, 2 only foreign and a folder
        QTest::newRow("no folder yet") << 0;
        QTest::newRow("empty folder") << 1;
        QTest::newRow("only foreign files") << 2;
    }

    // All three cases end the same way: false, the not-found text and an emptied list. The missing
    // folder has been created by then, and foreign files are still in place.
    void listFindsNothing()
    {
        QFETCH(int, contents);
        if (contents >= 1)
            QVERIFY(QDir().mkpath(dir_));
        if (contents == 2) {
            QVERIFY(SaveForeign(QStringLiteral("f1"), QStringLiteral("x"), QStringLiteral("y")));
            QVERIFY(SaveForeign(QStringLiteral("f2"), QStringLiteral("x"), QStringLiteral("y")));
            QVERIFY(QDir().mkdir(dir_ + QStringLiteral("x.kpf")));
        }
        QStringList list{QStringLiteral("stale")};
        QVERIFY(!ListProfiles(list));
        QCOMPARE(AppState().LastErrorText, kNotFound);
        QVERIFY(list.isEmpty());
        QVERIFY(QFileInfo(dir_).isDir());
        // Counts files only, so the folder x.kpf is not among the two.
        if (contents == 2)
            QCOMPARE(QDir(dir_).entryList(QDir::Files).size(), 2);
    }

    // Points the profiles folder at a path whose parent does not exist. Listing and saving must
    // fail with the same text, and the parent must not have been created on the way.
    void folderCannotBeCreated()
    {
        // Only the last level is created; a missing program folder is an error.
        AppState().ProfilesDir = root_.filePath(QStringLiteral("missing/profiles/"));
        const QString text = QStringLiteral("Не удалось создать папку профилей!");
        QStringList list;
        QVERIFY(!ListProfiles(list));
        QCOMPARE(AppState().LastErrorText, text);
        ClearLastError();
        QVERIFY(!SaveProfile(QStringLiteral("p"), QStringLiteral("user"), QString(), false));
        QCOMPARE(AppState().LastErrorText, text);
        QVERIFY(!QFileInfo::exists(root_.filePath(QStringLiteral("missing"))));
    }

    // init() has removed the folder. WriteProfileFile does not create it, unlike SaveProfile, so
    // calling it directly ends with the ordinary write error.
    void writeFailsInMissingFolder()
    {
        QVERIFY(!WriteProfileFile(QStringLiteral("p"), BuildProfileRecord(QStringLiteral("u"), QString(), false)));
        QCOMPARE(AppState().LastErrorText, WriteError(QStringLiteral("p")));
    }

    void moreThan255Profiles()
    {
        QStringList expected;
        // The numbers are padded to three digits, p000 to p299, so that bytewise order equals
        // counting order and expected needs no sorting.
        for (int i = 0; i < 300; ++i)
            expected.append(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')));
        for (const QString &name : std::as_const(expected))
            QVERIFY(SaveProfile(name, QStringLiteral("user"), QString(), false));
        QStringList list;
        QVERIFY(ListProfiles(list));
        QCOMPARE(list, expected);
    }

    // A name becomes part of a file name and so may hold no slash, backslash or control character.
    // Only "." and ".." are refused for their dots; ".hidden" and "..." are fine. Quotes matter
    // only at the ends, blanks likewise.
    void validNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("Домашний") << true;
        QTest::newRow("dots inside") << QStringLiteral("a.b") << true;
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << true;
        QTest::newRow("three dots") << QStringLiteral("...") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("slash") << QStringLiteral("../evil") << false;
        QTest::newRow("backslash") << QStringLiteral("..\\evil") << false;
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
        QTest::newRow("line break") << QStringLiteral("x\nStartWithWindows=0") << false;
        QTest::newRow("tab") << QStringLiteral("a\tb") << false;
        QTest::newRow("space inside") << QStringLiteral("a b") << true;
        // main.ini and Windows-1251 would not give these back unchanged.
        QTest::newRow("outside Windows-1251") << QStringLiteral("Café") << false;
        QTest::newRow("leading blank") << QStringLiteral(" a") << false;
        QTest::newRow("trailing blank") << QStringLiteral("a ") << false;
        // A no-break space counts as a blank here too, though it exists in Windows-1251.
        QTest::newRow("no-break space at the end") << QStringLiteral("a\u00a0") << false;
        QTest::newRow("double quotes") << QStringLiteral("\"a\"") << false;
        QTest::newRow("single quote at the end") << QStringLiteral("a'") << false;
        QTest::newRow("quote inside") << QStringLiteral("a\"b") << true;
        QTest::newRow("euro sign") << QStringLiteral("\u20ac") << true;
    }

    void validNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsValidProfileName(name), valid);
        if (valid)
            return;
        const QString error = QStringLiteral("Недопустимое имя профиля \"") + name + QStringLiteral("\"!");
        const TProfileRecord record = BuildProfileRecord(QStringLiteral("user"), QString(), false);
        TProfileRecord readBack;
        QString login = QStringLiteral("old"), password;
        bool save = false;
        // Each of these functions has to check the name itself, since each can be called directly.
        // All must fail with the same text.
        const QList<std::function<bool()>> operations{
            [&] { return WriteProfileFile(name, record); },
            [&] { return ReadProfileFile(name, readBack); },
            [&] { return CreateProfileFile(name, QStringLiteral("user"), QString(), false); },
            [&] { return SaveProfile(name, QStringLiteral("user"), QString(), false); },
            [&] { return ReadProfile(name, login, password, save); },
        };
        for (const auto &operation : operations) {
            // Cleared before each call, so the flag and text compared below cannot come from the
            // operation before.
            ClearLastError();
            QVERIFY(!operation());
            QVERIFY(AppState().LastErrorFlag);
            QCOMPARE(AppState().LastErrorText, error);
        }
        QCOMPARE(login, QStringLiteral("old"));
        // With "../evil" the file would have landed here, one level above the profiles folder.
        QVERIFY(!QFileInfo::exists(root_.filePath(QStringLiteral("evil.kpf"))));
        // The name is checked first: a refused operation does not even create the profiles folder.
        QVERIFY(!QFileInfo::exists(dir_));
    }

    // Masks follow shell rules and mind the letter case, but an empty mask and "*.*" both mean
    // every file, even "noext" without a dot. Files with a leading dot are found as well. The
    // expected lists are in the order that sort() gives: dot, capitals, small letters.
    void findFiles_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("found");
        const QStringList all{".dot.kpf", "A.KPF", "a.kpf", "a.kpf.bak", "b.txt", "noext"};
        QTest::newRow("profiles") << "*.kpf" << QStringList{".dot.kpf", "a.kpf"};
        QTest::newRow("case counts") << "*.KPF" << QStringList{"A.KPF"};
        QTest::newRow("ending without dot") << "*kpf" << QStringList{".dot.kpf", "a.kpf"};
        QTest::newRow("no mask") << "" << all;
        QTest::newRow("star dot star") << "*.*" << all;
        QTest::newRow("star") << "*" << all;
        QTest::newRow("one character") << "?.kpf" << QStringList{"a.kpf"};
        QTest::newRow("start given") << "a.*" << QStringList{"a.kpf", "a.kpf.bak"};
        // Needs a dot followed by "k" or "t" somewhere in the name. "a.kpf.bak" passes by its
        // middle part, while "A.KPF" does not match the small letters.
        QTest::newRow("set") << "*.[kt]*" << QStringList{".dot.kpf", "a.kpf", "a.kpf.bak", "b.txt"};
    }
    void findFiles()
    {
        QFETCH(QString, mask);
        QFETCH(QStringList, found);
        // A folder whose name fits several of the masks; it must not turn up in any result.
        QVERIFY(QDir().mkpath(dir_ + QStringLiteral("sub.kpf")));
        for (const char *file : {"a.kpf", "A.KPF", "a.kpf.bak", "b.txt", "noext", ".dot.kpf"})
            QVERIFY(WriteBytes(dir_ + QString::fromLatin1(file), "x"));
        // Stays first in the list, because FindFiles appends to what the caller passes in.
        QStringList list{QStringLiteral("kept")};
        // The folder is passed without its closing slash.
        FindFiles(dir_.chopped(1), mask, list);
        QCOMPARE(list.takeFirst(), QStringLiteral("kept"));
        // Sorted here, so the test does not depend on the order in which the folder was read.
        list.sort();
        QCOMPARE(list, found);
    }
};

// No window is involved, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
