/*
 * Takes a downloaded package through its check and on to an installer. CheckDownloadedPackage
 * copies the download into a private folder, verifies and reads that copy, and leaves a
 * TPackageCheck whose verdict says how far it got; just a Ready one names a copy and its identity.
 * HandOverPackage runs later and relies on that record alone, comparing the file with the stored
 * identity before each installer it asks. The copy's folder prefix and file name tie creation to
 * clean-up: RemoveCopy and RemoveOldPackageCopies find only what was made under those names.
 */
#include "update/updatepackage.h"

#include "base/trace.h"
#include "platform/packageinstaller.h"
#include "update/debpackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QVersionNumber>

#include <openssl/evp.h>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Shared by MakePrivateFolder and RemoveOldPackageCopies; if the two differed, folders left by
// earlier runs would stay on disk.
constexpr char CopyFolderPrefix[] = "update-";
constexpr char CopyName[] = "kvtquelt.deb";

// Owns one descriptor, with -1 meaning none. Copying is deleted because two owners would close the
// same number twice, the second time perhaps after it was reused for another file.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;
    int Get() const { return fd_; }
    // Reports a failing close, which the destructor cannot do; the copy needs this because a write
    // error may surface only here. The descriptor is given up first, so a second call returns true
    // and the destructor does nothing.
    bool Close()
    {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

TFileIdentity IdentityOf(const struct stat &st)
{
    // The modification time becomes one number in nanoseconds: 5 s and 7 ns give 5000000007.
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool SameIdentity(const TFileIdentity &a, const TFileIdentity &b)
{
    return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.MtimeNs == b.MtimeNs;
}

bool WriteAll(int fd, const char *data, ssize_t n)
{
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped. An
    // interrupted call is repeated, while a result of 0 counts as failure, or the loop might never
    // end.
    while (n > 0) {
        const ssize_t put = ::write(fd, data, size_t(n));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        n -= put;
    }
    return true;
}

// Copies from `from` (read from where it stands) into a new file `to`,
// made read-only; sha256 receives the hash of the bytes written.
bool CopyHashed(int from, const QString &to, QByteArray &sha256, QString &why)
{
    // O_EXCL makes the call fail if the name already exists, so the copy is a new file and not
    // something put there before.
    TFd out(::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.Get() < 0) {
        why = QStringLiteral("cannot create the copy");
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) {
        why = QStringLiteral("no SHA-256");
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = QStringLiteral("cannot read the download");
            return false;
        }
        if (n == 0)
            break;
        // The hash is taken from the buffer in memory and not read back from the disk, so a later
        // change to the file shows up as a different hash.
        if (!WriteAll(out.Get(), buffer.constData(), n) || EVP_DigestUpdate(md.get(), buffer.constData(), n) != 1) {
            why = QStringLiteral("cannot write the copy");
            return false;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The mode can be lowered while the descriptor is open, since that does not affect its right
    // to write. Sync and close are part of success: a copy that may not have reached the disk is
    // reported as failed, and the caller removes it.
    if (::fchmod(out.Get(), 0400) != 0 || ::fsync(out.Get()) != 0 || !out.Close() ||
        EVP_DigestFinal_ex(md.get(), digest, &len) != 1) {
        why = QStringLiteral("cannot finish the copy");
        return false;
    }
    sha256 = QByteArray(reinterpret_cast<const char *>(digest), int(len));
    return true;
}

// A fresh folder only we can enter, beside the download.
QString MakePrivateFolder(const QString &besides)
{
    QByteArray pattern =
        QFile::encodeName(QFileInfo(besides).absolutePath() + u'/' + QLatin1String(CopyFolderPrefix) + "XXXXXX");
    // mkdtemp replaces the X's inside the array itself, so pattern holds the real name afterwards.
    // An empty result means failure.
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

// rmdir takes only an empty folder, so the file has to go first. An empty name, as in a check that
// kept no copy, has no folder to derive and is ignored.
void RemoveCopy(const QString &file)
{
    if (file.isEmpty())
        return;
    QFile::remove(file);
    QDir().rmdir(QFileInfo(file).absolutePath());
}
} // namespace

// Text from the first NUL on is cut before splitting, and line breaks count as spaces:
// "1.5\r\nnotes" gives "1.5". Text without words gives an empty string.
QString AnnouncedVersion(const QString &versionFileText)
{
    QString text = versionFileText;
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    const QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first();
}

// Numbers are compared by segment, so 1.10 is newer than 1.4. A version with a tail that does not
// parse, such as "1.5b", is NotAnnounced, and an own version that cannot be parsed gives NotNewer,
// so neither leads to an install.
TPackageVerdict CompareVersions(const QString &packageVersion, const QString &announced, const QString &own)
{
    const QString version = ProgramVersionOfPackage(packageVersion);
    qsizetype end = 0;
    const QVersionNumber mine = QVersionNumber::fromString(own);
    const QVersionNumber theirs = QVersionNumber::fromString(version, &end);
    if (version.isEmpty() || end != version.size())
        return TPackageVerdict::NotAnnounced;
    if (mine.isNull() || QVersionNumber::compare(theirs, mine) <= 0)
        return TPackageVerdict::NotNewer;
    // The match is by text, not by number: "1.5.0" does not match an announced "1.5".
    if (version != announced)
        return TPackageVerdict::NotAnnounced;
    return TPackageVerdict::Ready;
}

TPackageCheck CheckDownloadedPackage(const QString &downloaded, const std::optional<QByteArray> &signature,
                                     const QByteArray &caPem, const QString &announced, const QString &own)
{
    TPackageCheck check;
    // Without a signature nothing is copied. The returns from here down to the verification that
    // do not set a verdict leave the default, Unchecked, which makes the caller keep the download.
    if (!signature) {
        check.Verdict = TPackageVerdict::SignatureMissing;
        check.Detail = QStringLiteral("the signature could not be fetched");
        return check;
    }
    TFd source(OpenRegularFileForReading(downloaded));
    if (source.Get() < 0) {
        check.Detail = QStringLiteral("the download is not a regular file that can be read");
        return check;
    }
    const QString folder = MakePrivateFolder(downloaded);
    if (folder.isEmpty()) {
        check.Detail = QStringLiteral("cannot make a private folder");
        return check;
    }
    const QString copy = folder + u'/' + QLatin1String(CopyName);
    QByteArray written;
    if (!CopyHashed(source.Get(), copy, written, check.Detail)) {
        RemoveCopy(copy);
        return check;
    }
    source.Close();

    TFd fd(OpenRegularFileForReading(copy));
    struct stat st {};
    // The identity is taken before the verification, so a write to the copy during or after it
    // changes the size or time that PackageCopyIntact compares later. The same descriptor then
    // serves the signature check and the version reading, which ties all three to one file.
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) {
        RemoveCopy(copy);
        check.Detail = QStringLiteral("cannot open the copy");
        return check;
    }
    QByteArray verified;
    check.Signature = VerifyInstallerSignature(fd.Get(), *signature, caPem, &check.Detail, &verified);
    check.Verdict = TPackageVerdict::Rejected;
    // A valid signature over other bytes than those written is turned into a mismatch, and the
    // verdict stays Rejected.
    if (check.Signature == TSignatureVerdict::Valid && verified != written) {
        check.Signature = TSignatureVerdict::Mismatch;
        check.Detail = QStringLiteral("the copy changed while it was checked");
    }
    if (check.Signature == TSignatureVerdict::Valid) {
        check.Version = DebPackageVersion(fd.Get(), &check.Detail);
        check.Verdict = CompareVersions(check.Version, announced, own);
        // Detail is replaced only where there is a version to show; with an empty one it stays as
        // DebPackageVersion left it.
        if (check.Verdict == TPackageVerdict::NotNewer)
            check.Detail = QStringLiteral("package version %1, own %2").arg(check.Version, own);
        else if (check.Verdict == TPackageVerdict::NotAnnounced && !check.Version.isEmpty())
            check.Detail = QStringLiteral("package version %1, announced %2").arg(check.Version, announced);
    }
    if (check.Verdict != TPackageVerdict::Ready) {
        RemoveCopy(copy);
        return check;
    }
    check.HandOverFile = copy;
    check.HandOverId = IdentityOf(st);
    return check;
}

QString PackageCheckText(const TPackageCheck &check)
{
    // Indexed by the enum's value, so the order must follow TPackageVerdict. A result may read
    // "NotNewer version 1.3: package version 1.3, own 1.4".
    static const char *const names[] = {"Ready",    "SignatureMissing", "Unchecked",
                                        "Rejected", "NotNewer",         "NotAnnounced"};
    QString text = QLatin1String(names[int(check.Verdict)]);
    if (check.Verdict == TPackageVerdict::Rejected || check.Verdict == TPackageVerdict::Ready)
        text += u'/' + QLatin1String(SignatureVerdictName(check.Signature));
    if (!check.Version.isEmpty())
        text += QStringLiteral(" version ") + check.Version;
    if (!check.Detail.isEmpty())
        text += QStringLiteral(": ") + check.Detail;
    return text;
}

bool PackageCopyIntact(const TPackageCheck &check)
{
    if (check.Verdict != TPackageVerdict::Ready || check.HandOverFile.isEmpty())
        return false;
    TFd fd(OpenRegularFileForReading(check.HandOverFile));
    struct stat st {};
    // Any write bit, for owner, group or others, makes the copy count as changed, even if its
    // identity still matches.
    return fd.Get() >= 0 && ::fstat(fd.Get(), &st) == 0 && (st.st_mode & 0222) == 0 &&
           SameIdentity(IdentityOf(st), check.HandOverId);
}

void HandOverPackage(const TPackageCheck &check, QObject *context, std::function<void(bool accepted)> done)
{
    // Queued, so that a refusal found at once still reaches the caller after HandOverPackage has
    // returned, like an installer's answer.
    const auto finish = [context, done](bool accepted) {
        QMetaObject::invokeMethod(
            context, [done, accepted] { done(accepted); }, Qt::QueuedConnection);
    };
    if (!PackageCopyIntact(check)) {
        Trace("update-handover", QStringLiteral("the copy is not the checked file"));
        finish(false);
        return;
    }
    // The check is captured by value because the answer comes later, when the caller's object may
    // be gone.
    SessionInstaller().Install(
        check.HandOverFile, context, [check, context, done](TInstallerAnswer answer, const QString &detail) {
            Trace("update-handover",
                  QStringLiteral("PackageKit %1 %2").arg(QLatin1String(InstallerAnswerName(answer)), detail));
            // Only Unavailable leads on to the file handler; a refusal is final, so the user is
            // not asked a second time by another program.
            if (answer != TInstallerAnswer::Unavailable) {
                done(answer == TInstallerAnswer::Accepted);
                return;
            }
            // No software centre answers here: the desktop's handler for the file.
            if (!PackageCopyIntact(check)) {
                Trace("update-handover", QStringLiteral("the copy is not the checked file"));
                done(false);
                return;
            }
            FileHandler().Install(check.HandOverFile, context, [done](TInstallerAnswer opened, const QString &why) {
                Trace("update-handover",
                      QStringLiteral("xdg-open %1 %2").arg(QLatin1String(InstallerAnswerName(opened)), why));
                done(opened == TInstallerAnswer::Accepted);
            });
        });
}

void DiscardPackageCopy(const TPackageCheck &check)
{
    RemoveCopy(check.HandOverFile);
}

void RemoveOldPackageCopies(const QString &folder)
{
    // An empty name would make QDir mean the current folder.
    if (folder.isEmpty())
        return;
    QDir dir(folder);
    // Six question marks match the six characters mkdtemp fills in. Links are left out, so nothing
    // is deleted through one, and a folder that holds anything besides the copy survives because
    // rmdir fails.
    const QStringList old = dir.entryList({QLatin1String(CopyFolderPrefix) + QStringLiteral("??????")},
                                          QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : old) {
        QDir copy(dir.filePath(name));
        QFile::remove(copy.filePath(QLatin1String(CopyName)));
        dir.rmdir(name);
    }
}
