// The account's history: one SQLite file of samples in the data folder,
// written by one connection (the recorder's worker) and read through
// read-only connections of their own.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

struct THistorySample {
    qint64 Time = 0; // UTC, Unix seconds
    QString Login;
    double Balance = 0.0; // roubles, kept to the kopeck
    double Credit = 0.0;
    bool Blocked = false;
    bool InternetOn = false;

    bool operator==(const THistorySample &) const = default;
};

inline constexpr int HistorySchemaVersion = 1;
// While nothing changes, one row an hour still shows the program was watching.
inline constexpr qint64 HistoryQuietRowSeconds = 3600;
inline constexpr qint64 HistoryPruneEverySeconds = 86400;
inline constexpr int HistoryKeepYears = 3;

// $XDG_DATA_HOME/kvtquelt/history.sqlite
QString HistoryFileName();

// Whether now becomes a row after last, the login's latest row: a value
// changed, or an hour has passed (or the clock went back).
bool HistoryRowDue(const std::optional<THistorySample> &last, const THistorySample &now);

// The schema's steps: steps[i] takes a file of user_version i to i + 1.
std::span<const char *const> HistorySchemaSteps();
// Runs the steps from the file's version up, each in one transaction with
// its version number, so a failed step leaves the file at the version
// before it. An SQLite result code; SQLITE_OK when the file is at
// steps.size() (a file already newer is left alone and reported as OK; the
// caller checks the version first).
int UpgradeHistorySchema(sqlite3 *db, std::span<const char *const> steps);

enum class THistoryNotice {
    StartedAnew, // the file was broken or foreign: moved aside, a new one begun
    TurnedOff,   // no history for the rest of the run
};

struct THistoryOptions {
    QString FileName;            // empty: HistoryFileName()
    QByteArray Vfs;              // empty: SQLite's default VFS
    int BusyTimeoutMs = 2000;    // longer than that, and the file counts as taken
    std::function<qint64()> Now; // UTC seconds for pruning and names; empty: the clock
};

// One writing connection. Not thread-safe: the recorder uses it on its
// worker thread only; tests and the bench use it directly.
class THistoryStore {
public:
    using TNotify = std::function<void(THistoryNotice, const QString &)>;

    explicit THistoryStore(THistoryOptions options = {}, TNotify notify = {});
    ~THistoryStore();
    THistoryStore(const THistoryStore &) = delete;
    THistoryStore &operator=(const THistoryStore &) = delete;

    // Makes the file (mode 0600) or opens it, upgrades it and drops rows
    // older than three years. A broken or foreign file is moved aside once
    // per run and a new one begun; anything else that fails turns history
    // off until the program restarts. Each with one notice.
    void Open();
    // Writes the sample when HistoryRowDue says so; prunes once a day. True
    // when it became a row.
    bool Record(const THistorySample &sample);
    void Close();

    bool Working() const { return db_ != nullptr; }
    const QString &FileName() const { return fileName_; }
    qint64 Now() const;

private:
    enum class TFault { None, Broken, Unavailable };
    struct TFailure {
        TFault Fault = TFault::None;
        QString Reason; // Russian, completes the notice
    };

    TFailure TryOpen();
    TFailure PrepareFile();
    TFailure FailureOf(int rc) const;
    // Acts on a failure: a broken file is started anew once per run (true:
    // the store is open again), anything else turns history off.
    bool Recover(const TFailure &failure);
    void TurnOff(const QString &reason);
    QString MoveAside();
    int Insert(const THistorySample &sample);
    int LoadLast(const QString &login, std::optional<THistorySample> &last);
    int Prune(qint64 now);

    THistoryOptions options_;
    TNotify notify_;
    QString fileName_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    sqlite3_stmt *last_ = nullptr;
    bool off_ = false;
    bool startedAnew_ = false;
    qint64 lastPrune_ = 0;
    std::map<QString, std::optional<THistorySample>> latest_;
};

// One login's rows with from <= time < to, oldest first (an empty login:
// every login's), on a read-only connection of its own. No rows while
// nothing has been recorded (no file, or one not laid out yet); nullopt
// when the file cannot be read.
std::optional<std::vector<THistorySample>> ReadHistory(const QString &fileName, const QString &login, qint64 from,
                                                       qint64 to, const QByteArray &vfs = {});
