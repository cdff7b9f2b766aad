/*
 * Keeps the balance history in an SQLite file and reads it back. THistoryStore is the writer: Open
 * checks and prepares the file, Record adds a row when HistoryRowDue says so, and Prune drops old
 * rows. SQLite errors pass through FailureOf to Recover, which either sets a broken file aside and
 * starts a new one, once per store, or turns history off. ReadHistory uses a short-lived read-only
 * connection of its own and shares nothing with the writer but the file.
 */
#include "history/historystore.h"

#include "platform/paths.h"
#include "platform/safefile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Money is kept in whole kopecks: a change is a change of the figure the
// user sees, never float noise, and an integer takes fewer bytes.
const char *const kSteps[] = {
    // 0 -> 1: an empty file gets the samples table.
    "CREATE TABLE samples("
    " login TEXT NOT NULL,"
    " time INTEGER NOT NULL,"
    " balance INTEGER NOT NULL,"
    " credit INTEGER NOT NULL,"
    " blocked INTEGER NOT NULL,"
    " inet_on INTEGER NOT NULL,"
    " PRIMARY KEY(login, time)) WITHOUT ROWID",
};
// A new step needs a higher HistorySchemaVersion with it. TryOpen refuses files above that
// version, so the two must move together.
static_assert(std::size(kSteps) == HistorySchemaVersion);

// TryOpen looks for each of these in the samples table after the upgrade. A step that renames or
// drops a column must change this list and the statements too.
const char *const kColumns[] = {"login", "time", "balance", "credit", "blocked", "inet_on"};

qint64 Kopecks(double roubles)
{
    // Rounded, not cut: 0.29 * 100.0 is 28.999999999999996 in a double and would otherwise be
    // stored as 28.
    return qRound64(roubles * 100.0);
}

double Roubles(qint64 kopecks)
{
    return double(kopecks) / 100.0;
}

// Owns one prepared statement and finalizes it at the end of the scope, which also ends its read.
// It must go before its connection is closed, since sqlite3_close refuses while statements are
// left.
class TStatement {
public:
    TStatement() = default;
    ~TStatement() { sqlite3_finalize(s_); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;
    // Call it once per object: a second call would overwrite s_ and leak the first statement.
    int Prepare(sqlite3 *db, const char *sql) { return sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    sqlite3_stmt *Get() const { return s_; }

private:
    sqlite3_stmt *s_ = nullptr;
};

// Runs every statement in sql, separated by semicolons, and stops at the first error. Rows are
// ignored.
int Exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The first column of the first row; a query without rows leaves out alone.
int QueryInt(sqlite3 *db, const char *sql, qint64 &out)
{
    TStatement st;
    int rc = st.Prepare(db, sql);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(st.Get());
    if (rc == SQLITE_ROW)
        out = sqlite3_column_int64(st.Get(), 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int QueryTexts(sqlite3 *db, const char *sql, int column, QStringList &out)
{
    TStatement st;
    int rc = st.Prepare(db, sql);
    if (rc != SQLITE_OK)
        return rc;
    // Rows read before an error stay in out, so callers check the code before they look at the
    // list.
    while ((rc = sqlite3_step(st.Get())) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.Get(), column)));
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void BindText(sqlite3_stmt *st, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is gone when this function returns,
    // before the statement is stepped.
    sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

int OpenThrough(const QByteArray &path, int flags, mode_t mode)
{
    // An Open set in the current file operations takes the place of the system call. Callers read
    // errno after a negative result either way.
    const TFileWriteOps &ops = CurrentFileWriteOps();
    return ops.Open ? ops.Open(path.constData(), flags, mode) : ::open(path.constData(), flags, mode);
}

QString FolderText(const QString &fileName)
{
    return QFileInfo(fileName).absolutePath();
}

const QString kStartedAnewText =
    QStringLiteral("История баланса была повреждена и начата заново. Старый файл сохранён: %1");
const QString kTurnedOffText = QStringLiteral("История баланса отключена до перезапуска программы: %1");
const QString kNoSpace = QStringLiteral("на диске нет места");
const QString kReadOnly = QStringLiteral("нет права записи в папку %1");
const QString kTaken = QStringLiteral("файл %1 занят другой программой");
const QString kBrokenAgain = QStringLiteral("файл %1 повреждён и после того, как был начат заново");
const QString kCannotMoveAside = QStringLiteral("не удалось переименовать повреждённый файл %1");

QString ErrnoReason(int error, const QString &fileName)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return kNoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
        return kReadOnly.arg(FolderText(fileName));
    default:
        return QStringLiteral("не удалось открыть файл %1: %2").arg(fileName, qt_error_string(error));
    }
}

QString FolderReason(TPrivateDirStatus status, const QString &folder)
{
    switch (status) {
    case TPrivateDirStatus::IsSymlink:
        return QStringLiteral("папка %1 является символической ссылкой").arg(folder);
    case TPrivateDirStatus::ForeignOwner:
        return QStringLiteral("папка %1 принадлежит другому пользователю").arg(folder);
    case TPrivateDirStatus::NotADirectory:
        return QStringLiteral("путь %1 занят файлом, папку создать нельзя").arg(folder);
    default:
        return QStringLiteral("не удалось создать папку %1").arg(folder);
    }
}

// Expects time, balance, credit, blocked and inet_on in this order from column first. Login stays
// empty for the caller to fill in.
THistorySample SampleFrom(sqlite3_stmt *st, int first)
{
    THistorySample s;
    s.Time = sqlite3_column_int64(st, first);
    s.Balance = Roubles(sqlite3_column_int64(st, first + 1));
    s.Credit = Roubles(sqlite3_column_int64(st, first + 2));
    s.Blocked = sqlite3_column_int(st, first + 3) != 0;
    s.InternetOn = sqlite3_column_int(st, first + 4) != 0;
    return s;
}
} // namespace

QString HistoryFileName()
{
    return XdgDataHome() + QStringLiteral("/kvtquelt/history.sqlite");
}

bool HistoryRowDue(const std::optional<THistorySample> &last, const THistorySample &now)
{
    if (!last)
        return true;
    // Compared as stored: 100.001 and 100.004 are both 10000 kopecks and count as the same
    // balance.
    const bool same = Kopecks(last->Balance) == Kopecks(now.Balance) && Kopecks(last->Credit) == Kopecks(now.Credit) &&
                      last->Blocked == now.Blocked && last->InternetOn == now.InternetOn;
    // Measured from the last row written, not the last sample seen, so unchanged samples cannot
    // keep putting the next row off. A negative value means the clock went back; without that case
    // unchanged values would go unrecorded until it caught up.
    const qint64 since = now.Time - last->Time;
    return !same || since >= HistoryQuietRowSeconds || since < 0;
}

std::span<const char *const> HistorySchemaSteps()
{
    return kSteps;
}

// Runs the steps from the file's user_version upwards, each in a transaction together with its
// version bump, so a failure leaves the file at the last finished step. A file at version 0 runs
// steps[0] and becomes version 1. A negative version, or one at or past the number of steps,
// changes nothing and still returns SQLITE_OK.
int UpgradeHistorySchema(sqlite3 *db, std::span<const char *const> steps)
{
    qint64 version = 0;
    int rc = QueryInt(db, "PRAGMA user_version", version);
    if (rc != SQLITE_OK)
        return rc;
    for (qint64 v = version; v >= 0 && v < qint64(steps.size()); ++v) {
        const QByteArray bump = "PRAGMA user_version = " + QByteArray::number(v + 1);
        // IMMEDIATE takes the write lock here, so a busy file fails before the step has begun, not
        // halfway through.
        rc = Exec(db, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK)
            return rc;
        rc = Exec(db, steps[size_t(v)]);
        if (rc == SQLITE_OK)
            rc = Exec(db, bump.constData());
        if (rc == SQLITE_OK)
            rc = Exec(db, "COMMIT");
        if (rc != SQLITE_OK) {
            // The result of the rollback is ignored; the caller gets the error that caused it.
            Exec(db, "ROLLBACK");
            return rc;
        }
    }
    return SQLITE_OK;
}

// The file name is taken from options_, as the parameter has been moved from by then. This needs
// options_ to be initialised before fileName_.
THistoryStore::THistoryStore(THistoryOptions options, TNotify notify)
    : options_(std::move(options)), notify_(std::move(notify)),
      fileName_(options_.FileName.isEmpty() ? HistoryFileName() : options_.FileName)
{
}

THistoryStore::~THistoryStore()
{
    Close();
}

qint64 THistoryStore::Now() const
{
    return options_.Now ? options_.Now() : QDateTime::currentSecsSinceEpoch();
}

void THistoryStore::Open()
{
    // Cheap to call before every sample: an open store stays as it is, and one turned off is not
    // tried again.
    if (off_ || db_)
        return;
    const TFailure failure = TryOpen();
    if (failure.Fault != TFault::None)
        Recover(failure);
}

void THistoryStore::Close()
{
    // Statements go first, or sqlite3_close would report busy and leave the connection open. All
    // three calls accept null, so closing twice, or after an open that got only halfway, does no
    // harm.
    sqlite3_finalize(insert_);
    sqlite3_finalize(last_);
    insert_ = last_ = nullptr;
    // The last connection to close folds the WAL back into the file.
    sqlite3_close(db_);
    db_ = nullptr;
}

// Makes sure the folder and a private regular file exist before SQLite sees the path. Something
// that is not our regular file is Broken and gets moved aside; a failure of the folder, the disk
// or the rights is Unavailable and turns history off.
THistoryStore::TFailure THistoryStore::PrepareFile()
{
    const QString folder = FolderText(fileName_);
    const TPrivateDirStatus dir = EnsurePrivateDir(folder);
    if (dir != TPrivateDirStatus::Ok)
        return {TFault::Unavailable, FolderReason(dir, folder)};
    // Made here rather than by SQLite, so that it is 0600 from its first
    // moment whatever the umask, and a symlink in its place is never followed.
    const QByteArray path = QFile::encodeName(fileName_);
    // O_EXCL tells a file made here from one already there. If one exists, it is opened again
    // without O_CREAT, and O_NONBLOCK keeps a special file from holding up the open before fstat
    // can refuse it.
    int fd = OpenThrough(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
        fd = OpenThrough(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        const int error = errno;
        // A symlink, a folder or a socket where the file should be.
        if (error == ELOOP || error == EISDIR || error == ENXIO)
            return {TFault::Broken, {}};
        return {TFault::Unavailable, ErrnoReason(error, fileName_)};
    }
    struct stat st {};
    // Checked on the open descriptor and not on the path, so the answer is about the very file
    // whose mode is changed below.
    const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    int error = 0;
    // The error is saved at once, because close may overwrite errno.
    if (ours && (st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)
        error = errno;
    ::close(fd);
    if (!ours)
        return {TFault::Broken, {}};
    if (error != 0)
        return {TFault::Unavailable, ErrnoReason(error, fileName_)};
    return {};
}

// Each check must pass before the next step runs: file, version, integrity, schema upgrade,
// columns, and then the settings, statements and first prune. Every failure after PrepareFile
// closes the connection, so db_ is set on return only when the store is ready for Record.
THistoryStore::TFailure THistoryStore::TryOpen()
{
    TFailure failure = PrepareFile();
    if (failure.Fault != TFault::None)
        return failure;
    const auto fail = [this](TFailure f) {
        Close();
        return f;
    };
    const auto failRc = [this](int rc) {
        TFailure f = FailureOf(rc);
        Close();
        return f;
    };
    // SQLite usually hands out a connection even when the open fails, so failRc closes it in that
    // case too. Without SQLITE_OPEN_CREATE, a file that vanished after PrepareFile is an error and
    // is not made again with other rights.
    int rc =
        sqlite3_open_v2(QFile::encodeName(fileName_).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        options_.Vfs.isEmpty() ? nullptr : options_.Vfs.constData());
    if (rc != SQLITE_OK)
        return failRc(rc);
    // Gives codes such as 266, a read error, in place of the plain 10. FailureOf sorts by the low
    // byte and puts the full code in its text.
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, options_.BusyTimeoutMs);

    // Nothing is written before the file has shown it is ours: a foreign
    // file is moved aside untouched.
    qint64 version = 0;
    if ((rc = QueryInt(db_, "PRAGMA user_version", version)) != SQLITE_OK)
        return failRc(rc);
    qint64 objects = 0;
    if ((rc = QueryInt(db_, "SELECT count(*) FROM sqlite_master", objects)) != SQLITE_OK)
        return failRc(rc);
    // Refuses a version newer than this program knows, a negative one, and a file that has tables
    // but version 0, which another program made. Version 0 with no objects is the empty file
    // PrepareFile has just created, and passes.
    if (version > HistorySchemaVersion || version < 0 || (version == 0 && objects > 0))
        return fail({TFault::Broken, {}});
    QStringList check;
    // A sound file gives the single row "ok"; otherwise the rows describe the damage, and the
    // comparison below fails.
    if ((rc = QueryTexts(db_, "PRAGMA quick_check", 0, check)) != SQLITE_OK)
        return failRc(rc);
    if (check != QStringList{QStringLiteral("ok")})
        return fail({TFault::Broken, {}});

    // Only an empty file is upgraded from version 0, so a file of another
    // shape is still untouched when it is refused here.
    if ((rc = UpgradeHistorySchema(db_, HistorySchemaSteps())) != SQLITE_OK)
        return failRc(rc);
    QStringList columns;
    // Column 1 of table_info is the column's name. A missing table gives no rows and no error, so
    // the loop below catches that as well.
    if ((rc = QueryTexts(db_, "PRAGMA table_info(samples)", 1, columns)) != SQLITE_OK)
        return failRc(rc);
    for (const char *column : kColumns)
        if (!columns.contains(QLatin1String(column)))
            return fail({TFault::Broken, {}});
    QStringList mode;
    if ((rc = QueryTexts(db_, "PRAGMA journal_mode=WAL", 0, mode)) != SQLITE_OK)
        return failRc(rc);
    // A lost commit or two at a power cut is acceptable; a sync per hour is
    // not needed. A row is a page or two of log: fold the log back every
    // hundred pages and keep it small afterwards, or it would stay at 4 MB,
    // several times the file itself.
    if ((rc = Exec(db_, "PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=100;"
                        " PRAGMA journal_size_limit=524288")) != SQLITE_OK)
        return failRc(rc);

    // The key is login and time, so a second sample of a login in the same second replaces the
    // first and does not fail on the key.
    if ((rc = sqlite3_prepare_v3(db_,
                                 "INSERT OR REPLACE INTO samples(login, time, balance, credit, blocked, inet_on)"
                                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                                 -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr)) != SQLITE_OK)
        return failRc(rc);
    // Both statements live as long as the connection and are reset after each use. The column
    // order here is the one SampleFrom expects.
    if ((rc = sqlite3_prepare_v3(db_,
                                 "SELECT time, balance, credit, blocked, inet_on FROM samples"
                                 " WHERE login = ?1 ORDER BY time DESC LIMIT 1",
                                 -1, SQLITE_PREPARE_PERSISTENT, &last_, nullptr)) != SQLITE_OK)
        return failRc(rc);
    if ((rc = Prune(Now())) != SQLITE_OK)
        return failRc(rc);
    return {};
}

THistoryStore::TFailure THistoryStore::FailureOf(int rc) const
{
    // The low byte is the primary code: 266 & 0xff is 10, SQLITE_IOERR. Only NOTADB and CORRUPT
    // count as Broken and lead to a new file; everything else leaves the file in place, as its
    // rows may still be good.
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return {TFault::Broken, {}};
    case SQLITE_FULL:
        return {TFault::Unavailable, kNoSpace};
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return {TFault::Unavailable, kReadOnly.arg(FolderText(fileName_))};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {TFault::Unavailable, kTaken.arg(fileName_)};
    case SQLITE_IOERR:
        return {TFault::Unavailable, QStringLiteral("ошибка чтения или записи диска (код SQLite %1)").arg(rc)};
    default:
        return {TFault::Unavailable, QStringLiteral("ошибка SQLite (код %1)").arg(rc)};
    }
}

// True means that a new, empty file is open and the caller may try its write again. False means
// history is now off. startedAnew_ allows one new file per store, which also bounds the retries in
// Record.
bool THistoryStore::Recover(const TFailure &failure)
{
    Close();
    if (failure.Fault != TFault::Broken) {
        TurnOff(failure.Reason);
        return false;
    }
    if (startedAnew_) {
        TurnOff(kBrokenAgain.arg(fileName_));
        return false;
    }
    startedAnew_ = true;
    // The remembered rows belong to the old file; kept, they would make Record skip the first row
    // of the new one. This also invalidates iterators into latest_, so Record starts over after a
    // recovery.
    latest_.clear();
    const QString aside = MoveAside();
    if (aside.isEmpty()) {
        TurnOff(kCannotMoveAside.arg(fileName_));
        return false;
    }
    if (notify_)
        notify_(THistoryNotice::StartedAnew, kStartedAnewText.arg(aside));
    // The second attempt does not go through Recover again: any failure here turns history off.
    const TFailure again = TryOpen();
    if (again.Fault == TFault::None)
        return true;
    TurnOff(again.Fault == TFault::Broken ? kBrokenAgain.arg(fileName_) : again.Reason);
    return false;
}

void THistoryStore::TurnOff(const QString &reason)
{
    Close();
    // The user is told once. With off_ set Open does nothing, and with db_ null Record returns
    // false.
    if (off_)
        return;
    off_ = true;
    if (notify_)
        notify_(THistoryNotice::TurnedOff, kTurnedOffText.arg(reason));
}

// Renames the file to a free name and returns that name, or an empty string when the rename fails.
// The connection must be closed before, as Recover does.
QString THistoryStore::MoveAside()
{
    const QString stamp = QDateTime::fromSecsSinceEpoch(Now()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = fileName_ + QStringLiteral(".broken-") + stamp;
    QString aside = base;
    // For history.sqlite the name is like history.sqlite.broken-20240315-120000. If that is taken,
    // -2, -3 and so on are tried, so an earlier copy is not overwritten.
    for (int n = 2; PathEntryExists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    // The main file goes first: if it cannot be moved, its logs stay beside it. Moved logs get the
    // same new base name, so SQLite still finds them with the old file. The -shm file is only an
    // index that SQLite rebuilds.
    if (::rename(QFile::encodeName(fileName_).constData(), QFile::encodeName(aside).constData()) != 0)
        return {};
    // A log left beside a new file would be played into it.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-journal")})
        if (PathEntryExists(fileName_ + suffix))
            ::rename(QFile::encodeName(fileName_ + suffix).constData(), QFile::encodeName(aside + suffix).constData());
    ::unlink(QFile::encodeName(fileName_ + QStringLiteral("-shm")).constData());
    return aside;
}

int THistoryStore::Insert(const THistorySample &sample)
{
    BindText(insert_, 1, sample.Login);
    sqlite3_bind_int64(insert_, 2, sample.Time);
    sqlite3_bind_int64(insert_, 3, Kopecks(sample.Balance));
    sqlite3_bind_int64(insert_, 4, Kopecks(sample.Credit));
    sqlite3_bind_int(insert_, 5, sample.Blocked ? 1 : 0);
    sqlite3_bind_int(insert_, 6, sample.InternetOn ? 1 : 0);
    const int rc = sqlite3_step(insert_);
    // The reset ends the statement and lets the next call bind new values. All six parameters are
    // bound every time, so nothing is carried over from the previous sample.
    sqlite3_reset(insert_);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Leaves last empty when the login has no rows, which is not an error. The query has LIMIT 1, so
// one step is enough; the reset then ends the read, which would otherwise hold back checkpoints of
// the log.
int THistoryStore::LoadLast(const QString &login, std::optional<THistorySample> &last)
{
    BindText(last_, 1, login);
    int rc = sqlite3_step(last_);
    if (rc == SQLITE_ROW) {
        last = SampleFrom(last_, 0);
        last->Login = login;
        rc = SQLITE_DONE;
    }
    sqlite3_reset(last_);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int THistoryStore::Prune(qint64 now)
{
    // Counted in calendar years in UTC, so neither leap years nor the local time zone shift it. A
    // row exactly at the cutoff is kept.
    const qint64 cutoff =
        QDateTime::fromSecsSinceEpoch(now, QTimeZone::utc()).addYears(-HistoryKeepYears).toSecsSinceEpoch();
    TStatement st;
    int rc = st.Prepare(db_, "DELETE FROM samples WHERE time < ?1");
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_int64(st.Get(), 1, cutoff);
    rc = sqlite3_step(st.Get());
    if (rc != SQLITE_DONE)
        return rc;
    // Set only after the delete succeeds; Record measures the time to the next prune from here.
    lastPrune_ = now;
    return SQLITE_OK;
}

// True when the sample became a row; false when it was not due or history is off. It does not open
// the store, so Open must come first.
bool THistoryStore::Record(const THistorySample &sample)
{
    if (!db_)
        return false;
    auto known = latest_.find(sample.Login);
    if (known == latest_.end()) {
        std::optional<THistorySample> last;
        if (const int rc = LoadLast(sample.Login, last); rc != SQLITE_OK)
            return Recover(FailureOf(rc)) && Record(sample);
        // A login without rows is remembered too, as an empty optional, so the file is asked once
        // per login and HistoryRowDue takes its first sample as due.
        known = latest_.emplace(sample.Login, last).first;
    }
    if (!HistoryRowDue(known->second, sample))
        return false;
    // After a recovery the whole call runs again on the new file: latest_ is empty, LoadLast finds
    // nothing, and the sample is due.
    if (const int rc = Insert(sample); rc != SQLITE_OK)
        return Recover(FailureOf(rc)) && Record(sample);
    // Updated only after the insert, so a row that failed is never taken for the last one written.
    known->second = sample;
    const qint64 now = Now();
    // A clock set back also prunes, or lastPrune_ would lie in the future and hold off the next
    // one. known must not be used after this, since Recover may clear latest_.
    if (now - lastPrune_ >= HistoryPruneEverySeconds || now < lastPrune_)
        if (const int rc = Prune(now); rc != SQLITE_OK)
            Recover(FailureOf(rc));
    return true;
}

std::optional<std::vector<THistorySample>> ReadHistory(const QString &fileName, const QString &login, qint64 from,
                                                       qint64 to, const QByteArray &vfs)
{
    // Asked before the open: the writer may make the file in between.
    if (!PathEntryExists(fileName))
        return std::vector<THistorySample>{}; // nothing recorded yet
    sqlite3 *db = nullptr;
    // A read-only connection still makes the -wal and -shm files beside the
    // file and leaves them there. With no -wal there is no writer (the last
    // one folded it back in and removed it), so the file is read as it
    // stands, without those files or any lock: a reader from the command
    // line then leaves the folder exactly as it found it. A writer that
    // starts meanwhile writes into its new -wal, not into the file, until
    // its first checkpoint a hundred pages later. A rollback journal means a
    // writer is laying out a new file in place: then the reader takes the
    // locks and waits for it.
    const bool writerGone =
        !PathEntryExists(fileName + QStringLiteral("-wal")) && !PathEntryExists(fileName + QStringLiteral("-journal"));
    QByteArray name = QFile::encodeName(fileName);
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW;
    if (writerGone) {
        // The name becomes a URI, where ?, # and % have a meaning, so a folder a?b is written
        // a%3Fb. Slashes are left as they are.
        name = "file:" + name.toPercentEncoding("/") + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    const int opened = sqlite3_open_v2(name.constData(), &db, flags, vfs.isEmpty() ? nullptr : vfs.constData());
    std::optional<std::vector<THistorySample>> rows;
    if (opened == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        TStatement st;
        // An empty login reads every login's rows. The parameter numbers are fixed, so from and to
        // are ?2 and ?3 in both queries.
        const char *sql = login.isEmpty() ? "SELECT time, balance, credit, blocked, inet_on, login FROM samples"
                                            " WHERE time >= ?2 AND time < ?3 ORDER BY time, login"
                                          : "SELECT time, balance, credit, blocked, inet_on, login FROM samples"
                                            " WHERE login = ?1 AND time >= ?2 AND time < ?3 ORDER BY time";
        // Starts at -1 so that a failed query is not mistaken for version 0. In that case the
        // SELECT is tried, and its own result decides.
        qint64 version = -1;
        if (QueryInt(db, "PRAGMA user_version", version) == SQLITE_OK && version == 0)
            rows.emplace(); // made, but the writer has not laid out its table yet
        else if (st.Prepare(db, sql) == SQLITE_OK) {
            if (!login.isEmpty())
                BindText(st.Get(), 1, login);
            sqlite3_bind_int64(st.Get(), 2, from);
            sqlite3_bind_int64(st.Get(), 3, to);
            // Collected apart from rows, so an error halfway gives nullopt and not a list that
            // looks complete.
            std::vector<THistorySample> got;
            int rc;
            while ((rc = sqlite3_step(st.Get())) == SQLITE_ROW) {
                got.push_back(SampleFrom(st.Get(), 0));
                got.back().Login = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.Get(), 5)));
            }
            if (rc == SQLITE_DONE)
                rows = std::move(got);
        }
    }
    // st went out of scope with the block above, so no statement holds the connection open. The
    // call is needed after a failed open too.
    sqlite3_close(db);
    return rows;
}
