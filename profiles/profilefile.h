// Profile files: one 324-byte record per profile, with the login and the
// password scrambled and the record bound to this computer and its login.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// The scrambler's code table. The first 64 characters are the 6-bit digits.
// It is part of the file format: changing it makes every existing file unreadable.
inline constexpr std::string_view ProfileAlphabet =
    "fcS23VlvhT8wZDd4MN0puH9OzEibGnsetWkr_LAyYP1jXFRqBIxUComgQaJ6-75K!#$%&()*+,.:=";

QByteArray ScrambleText(const QByteArray &bytes);
// Stops at the first character that is not in the table.
QByteArray UnscrambleText(const QByteArray &text);
// result[i] = text[i] ^ key[i % key.size()]; an empty key gives an empty result.
QByteArray XorWithKey(const QByteArray &text, const QByteArray &key);

// A length byte followed by room for N bytes, as stored on disk.
template <std::size_t N> struct TShortText {
    quint8 Length = 0;
    std::array<char, N> Chars{};

    static constexpr int Capacity = int(N);
    // A damaged length byte is held to the capacity.
    QByteArray Text() const { return QByteArray(Chars.data(), qMin(int(Length), Capacity)); }
    // Cut to the capacity; the unused room is zero bytes.
    void SetText(const QByteArray &text)
    {
        Chars.fill('\0');
        Length = quint8(qMin(int(text.size()), Capacity));
        std::copy_n(text.constData(), Length, Chars.begin());
    }
};

struct TProfileRecord {
    TShortText<250> MachineCheck;
    TShortText<30> EncodedLogin;
    TShortText<30> EncodedPassword;
    TShortText<10> EncodedSaveFlag;

    static constexpr int Size = 324;
    QByteArray ToBytes() const;
    // Takes the first Size bytes; a shorter input is zero-filled.
    static TProfileRecord FromBytes(const QByteArray &bytes);
};
static_assert(sizeof(TProfileRecord) == TProfileRecord::Size);
static_assert(offsetof(TProfileRecord, MachineCheck) == 0);
static_assert(offsetof(TProfileRecord, EncodedLogin) == 251);
static_assert(offsetof(TProfileRecord, EncodedPassword) == 282);
static_assert(offsetof(TProfileRecord, EncodedSaveFlag) == 313);

// The longest login or password, in Windows-1251 bytes, that a record keeps
// whole (22: its 30 scrambled characters hold 22 bytes).
inline constexpr int MaxProfileTextBytes = decltype(TProfileRecord::EncodedLogin)::Capacity * 6 / 8;
static_assert(MaxProfileTextBytes == decltype(TProfileRecord::EncodedPassword)::Capacity * 6 / 8);
// False when the record would cut text (a cut login never passes the check).
bool FitsProfileRecord(const QString &text);
inline const QString InvalidProfileNameText =
    QStringLiteral("Недопустимое название профиля.\n\rНазвание не должно быть пустым, равным \".\" или \"..\", не "
                   "должно начинаться или заканчиваться пробелом или кавычкой и не должно содержать символы "
                   "\"/\", \"\\\", управляющие символы и символы, которых нет в кодировке Windows-1251.");
// Followed by the characters that Windows-1251 cannot hold.
inline const QString LoginBadCharsText = QStringLiteral("Логин содержит недопустимые символы: ");
inline const QString PasswordBadCharsText = QStringLiteral("Пароль содержит недопустимые символы: ");
inline const QString LoginTooLongText =
    QStringLiteral("Логин слишком длинный: допускается не более %1 символов.").arg(MaxProfileTextBytes);
inline const QString PasswordTooLongText =
    QStringLiteral("Пароль слишком длинный, чтобы его запомнить: допускается не более %1 символов.")
        .arg(MaxProfileTextBytes);

TProfileRecord BuildProfileRecord(const QString &login, const QString &password, bool savePassword);
// True when the record was written on this computer for the login it holds.
bool VerifyMachineCheck(const TProfileRecord &record);
// A record that fails the check gives an empty login and password and leaves
// savePassword as it was.
void ParseProfileRecord(const TProfileRecord &record, QString &login, QString &password, bool &savePassword);

// A profile name becomes a file name and a value in main.ini, and must come
// back from both unchanged: no "/", "\" or control characters, not empty,
// "." or "..", no blank or quote at either end (main.ini drops them), and only
// characters that Windows-1251 holds.
bool IsValidProfileName(const QString &name);

// What is wrong with the input of a new or changed profile, checked in the
// order of the fields; Field is None when nothing is.
enum class TProfileField { None, Name, Login, Password };
struct TProfileInputProblem {
    TProfileField Field = TProfileField::None;
    QString Text;
};
// checkPassword: the password is going to be kept or sent. The length
// limits of the record are checked too.
TProfileInputProblem CheckProfileInput(const QString &name, const QString &login, const QString &password,
                                       bool checkPassword);
// Logins and passwords travel and are stored in Windows-1251: one that it
// cannot hold would be changed silently. checkLength: they are to be stored.
TProfileInputProblem CheckCredentials(const QString &login, const QString &password, bool checkPassword,
                                      bool checkLength = true);

// A plain file of that name in the profiles folder (a folder or a FIFO named
// like a profile is not a profile).
bool ProfileFileExists(const QString &name);
// ProfilesDir + name + ".kpf"
QString ProfileFilePath(const QString &name);

// The operations below report failure through LastErrorFlag/LastErrorText and
// also return false; on success they leave the error state alone.
bool WriteProfileFile(const QString &name, const TProfileRecord &record);
bool ReadProfileFile(const QString &name, TProfileRecord &record);
bool CreateProfileFile(const QString &name, const QString &login, const QString &password, bool savePassword);
// Refuses to replace an existing file made on another computer or for a cut login.
bool SaveProfile(const QString &name, const QString &login, const QString &password, bool savePassword);
// On failure the outputs are left untouched.
bool ReadProfile(const QString &name, QString &login, QString &password, bool &savePassword);

// Appends the names of the plain files in folder matching mask ("*.*" when
// empty: every file), in the order the directory gives them.
void FindFiles(const QString &folder, const QString &mask, QStringList &list);
// The verified profiles, by name in Windows-1251 byte order. When an unreadable
// file stops the listing, list keeps the verified names before it.
bool ListProfiles(QStringList &list);
