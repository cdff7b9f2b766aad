#include "profiles/profilefile.h"

#include "base/textcodec.h"
#include "core/appstate.h"
#include "platform/machinekey.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace {
constexpr bool AlphabetIsDistinct()
{
    for (std::size_t i = 0; i < ProfileAlphabet.size(); ++i)
        for (std::size_t j = i + 1; j < ProfileAlphabet.size(); ++j)
            if (ProfileAlphabet[i] == ProfileAlphabet[j])
                return false;
    return true;
}
static_assert(ProfileAlphabet.size() == 77 && AlphabetIsDistinct());

const QString kProfileExt = QStringLiteral(".kpf");
const QByteArray kSavedFlag = QByteArrayLiteral("1");
const QByteArray kNotSavedFlag = QByteArrayLiteral("0");

QString NotFoundText()
{
    return QStringLiteral("Профили не найдены. Необходимо создать профиль.");
}

void SetInvalidNameError(const QString &name)
{
    SetLastError(QStringLiteral("Недопустимое имя профиля \"") + name + QStringLiteral("\"!"));
}

void SetWriteError(const QString &name)
{
    SetLastError(QStringLiteral("Не удалось записать файл профиля \"") + name + QStringLiteral("\"!"));
}

void SetOpenError(const QString &name)
{
    SetLastError(QStringLiteral("Не удалось открыть файл профиля \"") + name + QStringLiteral("\"!"));
}

// The folder is created one level only: a missing program folder is an error.
bool EnsureProfilesDir()
{
    const QString dir = AppState().ProfilesDir;
    if (!dir.isEmpty() && (QFileInfo(dir).isDir() ||
                           QDir().mkdir(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)))
        return true;
    SetLastError(QStringLiteral("Не удалось создать папку профилей!"));
    return false;
}
} // namespace

QByteArray ScrambleText(const QByteArray &bytes)
{
    QByteArray text;
    text.reserve((bytes.size() * 8 + 5) / 6);
    quint32 a = 0;
    int n = 0;
    for (const char b : bytes) {
        a = (a << 8) | quint8(b);
        n += 8;
        while (n >= 6) {
            n -= 6;
            text.append(ProfileAlphabet[a >> n]);
            a &= (1u << n) - 1;
        }
    }
    if (n > 0)
        text.append(ProfileAlphabet[a << (6 - n)]);
    return text;
}

QByteArray UnscrambleText(const QByteArray &text)
{
    QByteArray bytes;
    quint64 a = 0;
    int n = 0;
    for (const char c : text) {
        const std::size_t v = ProfileAlphabet.find(c);
        if (v == std::string_view::npos)
            break;
        // Values 64..76 of the last characters carry into the higher bits on purpose.
        a = a * 64 + v;
        n += 6;
        if (n >= 8) {
            n -= 8;
            bytes.append(char((a >> n) & 0xFF));
            a &= (quint64(1) << n) - 1;
        }
    }
    return bytes;
}

QByteArray XorWithKey(const QByteArray &text, const QByteArray &key)
{
    if (key.isEmpty())
        return {};
    QByteArray result(text.size(), '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = char(text[i] ^ key[i % key.size()]);
    return result;
}

QByteArray TProfileRecord::ToBytes() const
{
    QByteArray bytes(Size, '\0');
    std::memcpy(bytes.data(), this, Size);
    return bytes;
}

TProfileRecord TProfileRecord::FromBytes(const QByteArray &bytes)
{
    TProfileRecord record;
    std::memcpy(static_cast<void *>(&record), bytes.constData(), std::size_t(qMin(bytes.size(), qsizetype(Size))));
    return record;
}

TProfileRecord BuildProfileRecord(const QString &login, const QString &password, bool savePassword)
{
    const QByteArray mk = ScrambleText(GetMachineKey());
    const QByteArray el = ScrambleText(ToCp1251(login));
    TProfileRecord record;
    record.MachineCheck.SetText(XorWithKey(mk, el));
    record.EncodedLogin.SetText(el);
    if (savePassword) {
        record.EncodedSaveFlag.SetText(ScrambleText(kSavedFlag));
        record.EncodedPassword.SetText(ScrambleText(ToCp1251(password)));
    } else {
        record.EncodedSaveFlag.SetText(ScrambleText(kNotSavedFlag));
    }
    return record;
}

bool VerifyMachineCheck(const TProfileRecord &record)
{
    const QByteArray check = record.MachineCheck.Text();
    const QByteArray login = record.EncodedLogin.Text();
    // A damaged record may hold empty fields; the XOR would then prove nothing.
    if (check.isEmpty() || login.isEmpty())
        return false;
    const QByteArray mk = ScrambleText(GetMachineKey());
    const QByteArray d = XorWithKey(mk, XorWithKey(check, login));
    return !d.isEmpty() && d.count('\0') == d.size();
}

void ParseProfileRecord(const TProfileRecord &record, QString &login, QString &password, bool &savePassword)
{
    login.clear();
    password.clear();
    if (!VerifyMachineCheck(record))
        return;
    login = FromCp1251(UnscrambleText(record.EncodedLogin.Text()));
    // Anything but "1" (a damaged flag included) means the password is not kept.
    savePassword = UnscrambleText(record.EncodedSaveFlag.Text()) == kSavedFlag;
    if (savePassword)
        password = FromCp1251(UnscrambleText(record.EncodedPassword.Text()));
}

bool IsValidProfileName(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    // Control characters too: the name also goes into main.ini, where a line
    // break would start a line of its own.
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // main.ini trims blanks and strips quotes around a value, and stores
    // Windows-1251: such a name would not find its own file again.
    const auto dropped = [](QChar c) { return c.isSpace() || c == u'"' || c == u'\''; };
    if (dropped(name.front()) || dropped(name.back()))
        return false;
    return CharsOutsideCp1251(name).isEmpty();
}

TProfileInputProblem CheckCredentials(const QString &login, const QString &password, bool checkPassword,
                                      bool checkLength)
{
    if (const QString bad = CharsOutsideCp1251(login); !bad.isEmpty())
        return {TProfileField::Login, LoginBadCharsText + bad};
    if (checkLength && !FitsProfileRecord(login))
        return {TProfileField::Login, LoginTooLongText};
    if (checkPassword) {
        if (const QString bad = CharsOutsideCp1251(password); !bad.isEmpty())
            return {TProfileField::Password, PasswordBadCharsText + bad};
        if (checkLength && !FitsProfileRecord(password))
            return {TProfileField::Password, PasswordTooLongText};
    }
    return {};
}

TProfileInputProblem CheckProfileInput(const QString &name, const QString &login, const QString &password,
                                       bool checkPassword)
{
    if (!IsValidProfileName(name))
        return {TProfileField::Name, InvalidProfileNameText};
    return CheckCredentials(login, password, checkPassword);
}

bool ProfileFileExists(const QString &name)
{
    return IsValidProfileName(name) && !AppState().ProfilesDir.isEmpty() && RegularFileExists(ProfileFilePath(name));
}

QString ProfileFilePath(const QString &name)
{
    return AppState().ProfilesDir + name + kProfileExt;
}

bool WriteProfileFile(const QString &name, const TProfileRecord &record)
{
    if (!IsValidProfileName(name)) {
        SetInvalidNameError(name);
        return false;
    }
    // The file is replaced whole or not at all, and only its owner may read it:
    // the password inside is merely scrambled.
    const bool ok = !AppState().ProfilesDir.isEmpty() &&
                    ReplaceFileThroughLink(ProfileFilePath(name), record.ToBytes(), TFileAccess::OwnerOnly);
    if (!ok)
        SetWriteError(name);
    return ok;
}

bool ReadProfileFile(const QString &name, TProfileRecord &record)
{
    if (!IsValidProfileName(name)) {
        SetInvalidNameError(name);
        return false;
    }
    // Never a FIFO or a device: those could block or never end.
    QByteArray bytes;
    if (!AppState().ProfilesDir.isEmpty()) {
        const TReadResult r = ReadRegularFile(ProfileFilePath(name), TProfileRecord::Size);
        if (r.Status == TReadStatus::Ok)
            bytes = r.Bytes;
    }
    if (bytes.size() < TProfileRecord::Size) {
        SetOpenError(name);
        return false;
    }
    record = TProfileRecord::FromBytes(bytes);
    return true;
}

bool CreateProfileFile(const QString &name, const QString &login, const QString &password, bool savePassword)
{
    if (!IsValidProfileName(name)) {
        SetInvalidNameError(name);
        return false;
    }
    if (!EnsureProfilesDir())
        return false;
    return WriteProfileFile(name, BuildProfileRecord(login, password, savePassword));
}

bool SaveProfile(const QString &name, const QString &login, const QString &password, bool savePassword)
{
    if (!IsValidProfileName(name)) {
        SetInvalidNameError(name);
        return false;
    }
    // Stored otherwise, the login or password would come back changed.
    if (const QString bad = CharsOutsideCp1251(login); !bad.isEmpty()) {
        SetLastError(LoginBadCharsText + bad);
        return false;
    }
    if (const QString bad = CharsOutsideCp1251(password); savePassword && !bad.isEmpty()) {
        SetLastError(PasswordBadCharsText + bad);
        return false;
    }
    // Whatever is there must be a file of ours before it is replaced: a
    // folder, a FIFO or a foreign record stays as it is.
    if (!AppState().ProfilesDir.isEmpty() && PathEntryExists(ProfileFilePath(name))) {
        TProfileRecord existing;
        if (!ReadProfileFile(name, existing))
            return false;
        // A file from another computer is never overwritten, and the caller
        // must not announce the profile as saved.
        if (!VerifyMachineCheck(existing)) {
            SetWriteError(name);
            return false;
        }
    }
    return CreateProfileFile(name, login, password, savePassword);
}

bool ReadProfile(const QString &name, QString &login, QString &password, bool &savePassword)
{
    TProfileRecord record;
    if (!ReadProfileFile(name, record))
        return false;
    ParseProfileRecord(record, login, password, savePassword);
    return true;
}

void FindFiles(const QString &folder, const QString &mask, QStringList &list)
{
    QDir dir(folder);
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::CaseSensitive;
    // "*.*" matches every file, a dot in the name or not.
    if (mask.isEmpty() || mask == u"*.*") {
        list.append(dir.entryList(files, QDir::Unsorted));
        return;
    }
    // "*" and a plain ending (the profiles' "*.kpf", listed at every start):
    // compared as text, where Qt's wildcard would compile a pattern.
    const QStringView ending = QStringView(mask).sliced(1);
    if (mask.startsWith(u'*') && !ending.contains(u'*') && !ending.contains(u'?') && !ending.contains(u'[')) {
        const QStringList all = dir.entryList(files, QDir::Unsorted);
        for (const QString &name : all) {
            if (name.endsWith(ending))
                list.append(name);
        }
        return;
    }
    dir.setNameFilters({mask});
    list.append(dir.entryList(files, QDir::Unsorted));
}

bool ListProfiles(QStringList &list)
{
    list.clear();
    if (!EnsureProfilesDir())
        return false;
    QStringList files;
    FindFiles(AppState().ProfilesDir, QStringLiteral("*") + kProfileExt, files);

    // Names that no operation could address (".kpf", "..kpf", "a\b.kpf") are not profiles.
    QList<std::pair<QByteArray, QString>> names;
    for (const QString &file : std::as_const(files)) {
        const QString name = file.chopped(kProfileExt.size());
        if (IsValidProfileName(name))
            names.append({ToCp1251(name), name});
    }
    // The first profile becomes the default one, so the order must not depend
    // on the file system.
    std::sort(names.begin(), names.end());

    if (names.isEmpty()) {
        SetLastError(NotFoundText(), TAppError::NoProfiles);
        return false;
    }
    for (const auto &entry : std::as_const(names)) {
        TProfileRecord record;
        if (!ReadProfileFile(entry.second, record))
            return false;
        if (VerifyMachineCheck(record))
            list.append(entry.second);
    }
    if (list.isEmpty()) {
        SetLastError(NotFoundText(), TAppError::NoProfiles);
        return false;
    }
    return true;
}

bool FitsProfileRecord(const QString &text)
{
    return ToCp1251(text).size() <= MaxProfileTextBytes;
}
