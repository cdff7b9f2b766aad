/*
 * Drives THistoryStore, ReadHistory and UpgradeHistorySchema against real SQLite files in a
 * temporary folder. Most tests record samples under a clock they set themselves, close the store,
 * then read the file back through ReadHistory or a raw SQLite connection. Notices from the store
 * are collected in a list, so a test can check both what reached the disk and what the user was
 * told. Faults come from a special VFS, from failing file calls or from a second connection
 * holding a lock. The clock, the notices and the VFS fault are shared between the helpers and the
 * tests, and are reset before each test row.
 */
#include "common/failingwrites.h"
#include "common/testenv.h"
#include "history/faultyvfs.h"
#include "history/historystore.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <sqlite3.h>

#include <memory>
#include <sys/stat.h>

namespace {
// Start value of the test clock. Sample times are given as offsets from it, so results do not
// depend on the real date.
constexpr qint64 T0 = 1710504000; // 2024-03-15 12:00 UTC

// A sample in short form for the data tables, with its time in minutes after T0. ReopenBefore asks
// for a fresh store before the step, and comes last with a default so that ordinary steps can
// leave it out.
struct TStep {
    int Minute;
    const char *Login;
    double Balance;
    double Credit;
    bool Blocked;
    bool InternetOn;
    bool ReopenBefore = false;
};

// Turns minutes into epoch seconds: Minute 30 gives T0 + 1800.
THistorySample SampleOf(const TStep &s)
{
    return {T0 + s.Minute * 60, QString::fromLatin1(s.Login), s.Balance, s.Credit, s.Blocked, s.InternetOn};
}

// Credit and both flags are fixed, so between two such samples of one login just the time and the
// balance can differ. Tests that need a row written straight away pass a new balance.
THistorySample At(qint64 time, double balance, const QString &login = QStringLiteral("user1"))
{
    return {time, login, balance, 10.0, false, true};
}

// A plain connection of the test's own, for shaping and inspecting files.
class TRawDb {
public:
    // sqlite3_open also creates a missing database, which lets the tests shape a file before any
    // store has seen it.
    explicit TRawDb(const QString &file) { sqlite3_open(QFile::encodeName(file).constData(), &db_); }
    // Closing rolls back a transaction that is still open, and so gives up the lock taken in
    // turnedOff().
    ~TRawDb() { sqlite3_close(db_); }
    int Exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // Gives the first column of the first row as text. A statement that fails to prepare, a result
    // without rows and a NULL all come back as an empty string.
    QString Text(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        QString out;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        // The text was copied into out beforehand, since SQLite's buffer dies with the statement.
        // Finalizing a null statement does nothing, so the failed prepare needs no branch of its
        // own.
        sqlite3_finalize(st);
        return out;
    }
    // An empty text converts to 0, so 0 also stands for a failed query or a missing row.
    qint64 Int(const char *sql) { return Text(sql).toLongLong(); }
    sqlite3 *Get() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

// The known table layout, used to build a file in which the version number alone is wrong.
const char *const kV1Shape = "CREATE TABLE samples(login TEXT NOT NULL, time INTEGER NOT NULL, balance INTEGER NOT "
                             "NULL, credit INTEGER NOT NULL, blocked INTEGER NOT NULL, inet_on INTEGER NOT NULL, "
                             "PRIMARY KEY(login, time)) WITHOUT ROWID";
} // namespace

// Lets QTest carry these types in data columns and hand them back through QFETCH.
Q_DECLARE_METATYPE(QList<TStep>)
Q_DECLARE_METATYPE(TVfsFault)

class TestHistoryStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString file_;
    // Read through the Now callback at the moment the store asks, so a test can move time while a
    // store is open.
    std::atomic<qint64> now_{T0};
    // Notices in order of arrival, from stores made by OpenStore(). The callback holds a pointer
    // to this object.
    std::vector<std::pair<THistoryNotice, QString>> notices_;

    THistoryOptions Options(const QByteArray &vfs = {})
    {
        THistoryOptions o;
        o.FileName = file_;
        o.Vfs = vfs;
        // Keeps the wait for a foreign lock short: the "taken by another program" case has to run
        // through this timeout before the store gives up.
        o.BusyTimeoutMs = 50;
        o.Now = [this] { return now_.load(); };
        return o;
    }
    // Returns the store whether or not Open() succeeded. Callers that care ask Working() or look
    // at notices_, which also receives what is reported during the open.
    std::unique_ptr<THistoryStore> OpenStore(const QByteArray &vfs = {})
    {
        auto store = std::make_unique<THistoryStore>(
            Options(vfs), [this](THistoryNotice what, const QString &text) { notices_.emplace_back(what, text); });
        store->Open();
        return store;
    }
    // Reads the rows of every login over the whole time range. A failed read looks the same as an
    // empty history here, so tests that must tell them apart call ReadHistory directly.
    std::vector<THistorySample> AllRows(const QString &file = {})
    {
        const auto rows = ReadHistory(file.isEmpty() ? file_ : file, {}, 0, std::numeric_limits<qint64>::max());
        return rows.value_or(std::vector<THistorySample>{});
    }
    // The name a rejected file is expected to get, with the time in the local zone. Where that is
    // UTC, T0 + 7 gives history.sqlite.broken-20240315-120007.
    static QString AsideName(qint64 now)
    {
        return QStringLiteral("history.sqlite.broken-") +
               QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    }

private slots:
    void initTestCase() { testenv::PrepareHome(); }
    // QTest runs this before each data row, so rows of one test do not see each other's files,
    // clock or notices.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        file_ = dir_->filePath(QStringLiteral("history.sqlite"));
        now_ = T0;
        notices_.clear();
        // The fault is static state. A failed check returns from a test at once and could skip the
        // reset there, so it is cleared here as well.
        TFaultyVfs::Set(TVfsFault::None);
    }

    // The file is the user's alone from its first moment, whatever the
    // umask or the mode an older file was left with, and it runs in WAL mode.
    void fileInTheDataFolder_data()
    {
        QTest::addColumn<int>("umaskValue");
        QTest::addColumn<int>("existingMode"); // -1: no file yet
        // With umask 0 nothing is filtered out, so a creation mode wider than the owner's would
        // show up in the final check.
        QTest::newRow("new, umask 0") << 0 << -1;
        // This umask strips the owner's write bit too: 0600 & ~0277 is 0400. Asking for 0600 at
        // creation is therefore not enough to end with 0600.
        QTest::newRow("new, umask 0277") << 0277 << -1;
        QTest::newRow("existing 0644") << 022 << 0644;
    }
    void fileInTheDataFolder()
    {
        QFETCH(int, umaskValue);
        QFETCH(int, existingMode);
        const QString data = dir_->filePath(QStringLiteral("data"));
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QString expected = data + QStringLiteral("/kvtquelt/history.sqlite");
        // Taken while XDG_DATA_HOME points into the test folder, and compared after the variable
        // has been put back.
        const QString got = HistoryFileName();
        QVERIFY(QDir().mkpath(data));
        if (existingMode >= 0) {
            QVERIFY(QDir().mkpath(data + QStringLiteral("/kvtquelt")));
            QVERIFY(testenv::WriteBytes(expected, {}));
            QVERIFY(::chmod(QFile::encodeName(expected).constData(), mode_t(existingMode)) == 0);
        }
        // Set after the existing file and its folder were prepared, so it affects what the store
        // creates and not the setup. The umask belongs to the whole process and must be restored
        // afterwards.
        const mode_t oldMask = ::umask(mode_t(umaskValue));
        {
            // FileName stays unset, so the store has to find the default place by itself. The
            // block ends the store's life before the umask changes back, which puts files made at
            // closing under the test's umask too.
            THistoryOptions o;
            o.Now = [this] { return now_.load(); };
            THistoryStore store(o);
            store.Open();
            store.Record(At(T0, 50.0));
            QVERIFY(store.Working());
        }
        ::umask(oldMask);
        qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(got, expected);
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link at this place would not pass for the
        // file behind it.
        QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &st), 0);
        // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison besides the
        // permissions.
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QCOMPARE(::lstat(QFile::encodeName(data + QStringLiteral("/kvtquelt")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0700);
        TRawDb raw(expected);
        // WAL mode is stored in the database file, so a new connection reports what the store
        // chose.
        QCOMPARE(raw.Text("PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(raw.Int("PRAGMA user_version"), qint64(HistorySchemaVersion));
        QCOMPARE(raw.Int("SELECT count(*) FROM samples"), qint64(1));
    }

    // A row when a value changes, per login, and one an hour while nothing does.
    void rows_data()
    {
        QTest::addColumn<QList<TStep>>("steps");
        // Holds indexes into steps, not minutes: the steps listed here must produce a row and the
        // others must not.
        QTest::addColumn<QList<int>>("written");
        QTest::newRow("first sample") << QList<TStep>{{0, "a", 100, 0, false, true}} << QList<int>{0};
        QTest::newRow("same within the hour") << QList<TStep>{{0, "a", 100, 0, false, true},
                                                              {30, "a", 100, 0, false, true},
                                                              {59, "a", 100, 0, false, true}}
                                              << QList<int>{0};
        // Indexes 0, 2 and 4 are minutes 0, 60 and 120. The hour counts from the last written row
        // and is reached at exactly 60 minutes, while 59 in the case above is too early.
        QTest::newRow("same, hourly") << QList<TStep>{{0, "a", 100, 0, false, true},
                                                      {30, "a", 100, 0, false, true},
                                                      {60, "a", 100, 0, false, true},
                                                      {90, "a", 100, 0, false, true},
                                                      {120, "a", 100, 0, false, true}}
                                      << QList<int>{0, 2, 4};
        QTest::newRow("balance by a kopeck")
            << QList<TStep>{{0, "a", 100, 0, false, true}, {1, "a", 99.99, 0, false, true}} << QList<int>{0, 1};
        // Compared in kopecks, 100.0001 is still 10000, while 99.99 in the case above is 9999 and
        // counts as a change.
        QTest::newRow("float noise is no change")
            << QList<TStep>{{0, "a", 100, 0, false, true}, {1, "a", 100.0001, 0, false, true}} << QList<int>{0};
        QTest::newRow("credit") << QList<TStep>{{0, "a", 100, 0, false, true}, {1, "a", 100, 50, false, true}}
                                << QList<int>{0, 1};
        QTest::newRow("blocked") << QList<TStep>{{0, "a", 100, 0, false, true}, {1, "a", 100, 0, true, true}}
                                 << QList<int>{0, 1};
        QTest::newRow("internet") << QList<TStep>{{0, "a", 100, 0, false, true}, {1, "a", 100, 0, false, false}}
                                  << QList<int>{0, 1};
        // Step 4 shows why the last row is kept per login: against b's 70 it would look like a
        // change, against a's own 100 it is none.
        QTest::newRow("per login") << QList<TStep>{{0, "a", 100, 0, false, true},
                                                   {1, "b", 100, 0, false, true},
                                                   {2, "a", 100, 0, false, true},
                                                   {3, "b", 70, 0, false, true},
                                                   {4, "a", 100, 0, false, true}}
                                   << QList<int>{0, 1, 3};
        // Both later steps go to a newly opened store, which has to learn the last row from the
        // file. Minute 30 is then still within the hour and minute 61 is past it.
        QTest::newRow("a restart keeps the hour") << QList<TStep>{{0, "a", 100, 0, false, true},
                                                                  {30, "a", 100, 0, false, true, true},
                                                                  {61, "a", 100, 0, false, true, true}}
                                                  << QList<int>{0, 2};
        // The values are equal and no hour has gone by, yet a sample earlier than the last row is
        // written.
        QTest::newRow("clock went back") << QList<TStep>{{60, "a", 100, 0, false, true}, {0, "a", 100, 0, false, true}}
                                         << QList<int>{0, 1};
    }
    void rows()
    {
        QFETCH(QList<TStep>, steps);
        QFETCH(QList<int>, written);
        auto store = OpenStore();
        for (const TStep &step : steps) {
            // The new store is opened before the assignment destroys the old one, so for a moment
            // two stores have the same file open.
            if (step.ReopenBefore)
                store = OpenStore();
            store->Record(SampleOf(step));
        }
        store.reset();
        std::vector<THistorySample> expected;
        for (int i : written)
            expected.push_back(SampleOf(steps[i]));
        // ReadHistory is expected to return rows by time and then login, while steps follow the
        // order of recording. In "clock went back" the sort puts minute 0 before minute 60.
        std::sort(expected.begin(), expected.end(),
                  [](const auto &a, const auto &b) { return std::tie(a.Time, a.Login) < std::tie(b.Time, b.Login); });
        const std::vector<THistorySample> got = AllRows();
        QCOMPARE(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY2(got[i] == expected[i], qPrintable(QStringLiteral("row %1").arg(i)));
        QVERIFY(notices_.empty());
    }

    // Three years are kept: dropped at the open and then once a day.
    void pruning()
    {
        // Three calendar years in UTC: 2021-03-15 12:00. The limit itself is kept and one second
        // earlier is dropped, which the rows at cutoff and cutoff - 1 check.
        const qint64 cutoff = QDateTime::fromSecsSinceEpoch(T0, QTimeZone::utc()).addYears(-3).toSecsSinceEpoch();
        {
            auto store = OpenStore();
            store->Record(At(cutoff - 1, 1.0));
            store->Record(At(cutoff, 2.0));
            store->Record(At(T0, 3.0));
        }
        QCOMPARE(AllRows().size(), size_t(3)); // the open came before the old rows
        auto store = OpenStore();
        std::vector<THistorySample> rows = AllRows();
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows.front().Time, cutoff);

        // Written after the day's pruning, so it stays until the next day.
        store->Record(At(cutoff - 100, 4.0));
        // One second short of a day after the open, so pruning is not due yet. The four rows are
        // cutoff, cutoff - 100, T0 and this one.
        now_ = T0 + 86400 - 1;
        store->Record(At(now_, 5.0));
        QCOMPARE(AllRows().size(), size_t(4));
        now_ = T0 + 86400;
        // No store is reopened here, so the daily pruning has to happen within Record(). The limit
        // has moved on by a day and now lies after the old cutoff.
        store->Record(At(now_, 6.0));
        rows = AllRows();
        QCOMPARE(rows.size(), size_t(3)); // the row at cutoff - 100 and the one at the old cutoff went
        QCOMPARE(rows.front().Time, T0);
        QVERIFY(notices_.empty());
    }

    // An empty file (as this program makes it, or an empty database) is
    // version 0 and is brought up to the current version.
    void upgradeFromEmpty_data()
    {
        QTest::addColumn<bool>("emptyDatabase");
        QTest::newRow("zero bytes") << false;
        QTest::newRow("empty database, other page size") << true;
    }
    void upgradeFromEmpty()
    {
        QFETCH(bool, emptyDatabase);
        if (emptyDatabase) {
            TRawDb raw(file_);
            QCOMPARE(raw.Exec("PRAGMA page_size=1024; VACUUM"), SQLITE_OK);
            QCOMPARE(raw.Int("PRAGMA user_version"), qint64(0));
        } else {
            QVERIFY(testenv::WriteBytes(file_, {}));
        }
        // The temporary store is destroyed at the end of the statement, so the file is closed
        // before it is inspected.
        OpenStore()->Record(At(T0, 1.0));
        QVERIFY(notices_.empty());
        TRawDb raw(file_);
        QCOMPARE(raw.Int("PRAGMA user_version"), qint64(1));
        QCOMPARE(AllRows().size(), size_t(1));
    }

    // The steps run from the file's version up, each whole or not at all:
    // a second version is one more entry.
    void upgradeSteps_data()
    {
        QTest::addColumn<QByteArray>("secondStep");
        QTest::addColumn<int>("expectedRc");
        QTest::addColumn<int>("expectedVersion");
        QTest::addColumn<QString>("expectedNote");
        // The default 'n' shows up in rows that existed before the step, which proves the column
        // was added to the old table.
        QTest::newRow("a new column") << QByteArray("ALTER TABLE samples ADD COLUMN note TEXT DEFAULT 'n'") << SQLITE_OK
                                      << 2 << "n";
        QTest::newRow("two statements") << QByteArray("ALTER TABLE samples ADD COLUMN note TEXT; UPDATE samples SET "
                                                      "note = 'x'")
                                        << SQLITE_OK << 2 << "x";
        // The first statement would succeed on its own. It has to be undone with the failing one,
        // so the version stays 1 and the column is absent; an empty expectedNote stands for that.
        QTest::newRow("a failing step changes nothing")
            << QByteArray("ALTER TABLE samples ADD COLUMN note TEXT; UPDATE nosuch SET x = 1") << SQLITE_ERROR << 1
            << QString();
    }
    void upgradeSteps()
    {
        QFETCH(QByteArray, secondStep);
        QFETCH(int, expectedRc);
        QFETCH(int, expectedVersion);
        QFETCH(QString, expectedNote);
        {
            auto store = OpenStore();
            store->Record(At(T0, 1.0));
            store->Record(At(T0 + 60, 2.0));
        }
        // Extends a copy of the real list. The file is already at version 1, so just the added
        // entry is due. The list holds bare pointers, and secondStep must stay alive while it is
        // used.
        std::vector<const char *> steps(HistorySchemaSteps().begin(), HistorySchemaSteps().end());
        steps.push_back(secondStep.constData());
        TRawDb raw(file_);
        QCOMPARE(UpgradeHistorySchema(raw.Get(), steps), expectedRc);
        QCOMPARE(raw.Int("PRAGMA user_version"), qint64(expectedVersion));
        QCOMPARE(raw.Int("SELECT count(*) FROM samples"), qint64(2));
        const bool hasNote = raw.Int("SELECT count(*) FROM pragma_table_info('samples') WHERE name = 'note'") == 1;
        QCOMPARE(hasNote, !expectedNote.isEmpty());
        if (hasNote)
            QCOMPARE(raw.Text("SELECT note FROM samples LIMIT 1"), expectedNote);
    }

    // A broken or foreign file is moved aside untouched, a new one begun,
    // and the user told once.
    void brokenFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not SQLite") << "garbage";
        QTest::newRow("foreign SQLite") << "foreign";
        QTest::newRow("newer version") << "newer";
        QTest::newRow("unknown shape") << "shape";
        QTest::newRow("damaged page") << "damaged";
        QTest::newRow("symlink") << "symlink";
        QTest::newRow("folder") << "folder";
    }
    void brokenFile()
    {
        QFETCH(QString, kind);
        const QString target = dir_->filePath(QStringLiteral("elsewhere.txt"));
        if (kind == QLatin1String("garbage")) {
            QVERIFY(testenv::WriteBytes(file_, QByteArray("not a database at all\n").repeated(300)));
        } else if (kind == QLatin1String("foreign")) {
            // The temporary connection closes with the statement, so the database is complete on
            // disk before its bytes are read below.
            QCOMPARE(TRawDb(file_).Exec("CREATE TABLE notes(x); INSERT INTO notes VALUES('mine')"), SQLITE_OK);
        } else if (kind == QLatin1String("newer")) {
            // The table is the known one, so the version alone must cause the rejection. The
            // number has to stay above HistorySchemaVersion: once the schema reaches 2, this case
            // needs a higher one.
            QCOMPARE(TRawDb(file_).Exec((QByteArray(kV1Shape) + "; PRAGMA user_version = 2").constData()), SQLITE_OK);
        } else if (kind == QLatin1String("shape")) {
            // Table name and version match here, but columns are missing, so a check of the
            // version alone would accept the file.
            QCOMPARE(TRawDb(file_).Exec("CREATE TABLE samples(login, time, balance); PRAGMA user_version = 1"),
                     SQLITE_OK);
        } else if (kind == QLatin1String("damaged")) {
            {
                // A new balance each minute makes all 600 samples count as changes, which fills
                // several pages. The store closes at the end of the block, before the file is read
                // and altered.
                auto store = OpenStore();
                for (int i = 0; i < 600; ++i)
                    store->Record(At(T0 + i * 60, 1000.0 - i));
            }
            QByteArray bytes = testenv::ReadBytes(file_);
            QVERIFY(bytes.size() > 3 * 4096);
            // With 4096-byte pages this overwrites bytes 8 to 71 of the second page. The first
            // page with the database header stays whole, so the file still looks like SQLite and
            // the damage lies deeper.
            bytes.replace(4096 + 8, 64, QByteArray(64, '\xa5'));
            QVERIFY(testenv::WriteBytes(file_, bytes));
        } else if (kind == QLatin1String("symlink")) {
            QVERIFY(testenv::WriteBytes(target, "the user's own file"));
            QVERIFY(QFile::link(target, file_));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(file_));
        }
        const QByteArray before = testenv::ReadBytes(file_);
        // The aside name must carry this time, so the store has to take it from Now and not from
        // the system clock.
        now_ = T0 + 7;

        auto store = OpenStore();
        QVERIFY(store->Working());
        store->Record(At(now_, 42.0));
        store.reset();

        const QString aside = dir_->filePath(AsideName(now_));
        QCOMPARE(notices_.size(), size_t(1));
        QCOMPARE(notices_[0].first, THistoryNotice::StartedAnew);
        QCOMPARE(
            notices_[0].second,
            QStringLiteral("История баланса была повреждена и начата заново. Старый файл сохранён: %1").arg(aside));
        // exists() follows links and says no to a dangling one, hence the second test.
        QVERIFY(QFileInfo::exists(aside) || QFileInfo(aside).isSymLink());
        QCOMPARE(testenv::ReadBytes(aside), before);
        if (kind == QLatin1String("symlink")) {
            QVERIFY(QFileInfo(aside).isSymLink());
            QCOMPARE(testenv::ReadBytes(target), QByteArray("the user's own file"));
        }
        // The new file holds just the sample recorded after the open: no rows are carried over,
        // not even from the damaged file.
        const std::vector<THistorySample> rows = AllRows();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].Balance, 42.0);
    }

    // Anything else that fails turns history off for the run, with one
    // notice; what was written stays, and the program goes on.
    void turnedOff_data()
    {
        QTest::addColumn<QString>("fault");
        // True when the fault strikes a store that opened well and wrote one row, false when the
        // open itself meets it.
        QTest::addColumn<bool>("afterOpen");
        QTest::addColumn<QString>("reason");
        const QString readOnly = QStringLiteral("нет права записи в папку {dir}");
        QTest::newRow("full disk at a write") << "full" << true << "на диске нет места";
        QTest::newRow("full disk at the open") << "full" << false << "на диске нет места";
        QTest::newRow("read-only folder, no file yet") << "create" << false << readOnly;
        QTest::newRow("read-only folder, file there") << "readonly" << false << readOnly;
        QTest::newRow("taken by another program") << "locked" << true << "файл {file} занят другой программой";
    }
    void turnedOff()
    {
        QFETCH(QString, fault);
        QFETCH(bool, afterOpen);
        QFETCH(QString, reason);
        // The folder differs on each run, so the table holds placeholders that are filled in here.
        reason.replace(QLatin1String("{dir}"), dir_->path()).replace(QLatin1String("{file}"), file_);
        // Rows written before the fault stay readable.
        const size_t rowsBefore = afterOpen || fault == QLatin1String("readonly") ? 1 : 0;
        // The file is made by an ordinary store that closes again before the fault is set.
        if (fault == QLatin1String("readonly")) {
            OpenStore()->Record(At(T0 - 60, 7.0));
            QCOMPARE(AllRows().size(), size_t(1));
        }
        std::unique_ptr<THistoryStore> store;
        if (afterOpen) {
            // The store already uses the faulty VFS, but no fault is set yet, so the open and the
            // first row succeed.
            store = OpenStore(TFaultyVfs::Name);
            store->Record(At(T0 - 60, 7.0));
        }
        std::unique_ptr<TFailingWrites> failing;
        std::unique_ptr<TRawDb> other;
        if (fault == QLatin1String("full")) {
            TFaultyVfs::Set(TVfsFault::Full);
        } else if (fault == QLatin1String("readonly")) {
            TFaultyVfs::Set(TVfsFault::ReadOnlyFolder);
        } else if (fault == QLatin1String("create")) {
            failing = std::make_unique<TFailingWrites>(TWriteFault::CreateFile, EROFS);
        } else if (fault == QLatin1String("locked")) {
            other = std::make_unique<TRawDb>(file_);
            // BEGIN IMMEDIATE takes SQLite's single write lock. The store's next write waits out
            // its 50 ms and then fails.
            QCOMPARE(other->Exec("BEGIN IMMEDIATE"), SQLITE_OK);
        }
        if (!store)
            store = OpenStore(TFaultyVfs::Name);
        // Two records and another Open() after the failure must neither bring the store back nor
        // report again; the count of one notice below depends on it.
        store->Record(At(T0, 8.0));
        store->Record(At(T0 + 60, 9.0));
        store->Open();
        QVERIFY(!store->Working());
        // The store is closed while the fault still holds, so closing must not add a notice
        // either. The faults are lifted afterwards, because the checks need to read the file.
        store.reset();
        TFaultyVfs::Set(TVfsFault::None);
        failing.reset();
        other.reset();

        QCOMPARE(notices_.size(), size_t(1));
        QCOMPARE(notices_[0].first, THistoryNotice::TurnedOff);
        QCOMPARE(notices_[0].second,
                 QStringLiteral("История баланса отключена до перезапуска программы: %1").arg(reason));
        QCOMPARE(QFileInfo::exists(file_), fault != QLatin1String("create"));
        const std::vector<THistorySample> rows = AllRows();
        QCOMPARE(rows.size(), rowsBefore);
        if (rowsBefore)
            QCOMPARE(rows[0].Balance, 7.0);
        // None of these faults means a broken file, so nothing may be moved aside.
        QVERIFY(QDir(dir_->path()).entryList({QStringLiteral("*.broken-*")}, QDir::Files).isEmpty());
    }

    // A second connection reads while the first writes: no error, and it
    // sees what was committed.
    void readerBesideTheWriter()
    {
        auto store = OpenStore();
        store->Record(At(T0, 1.0));
        {
            TRawDb other(file_);
            // A plain BEGIN takes no snapshot yet; the first SELECT does. That is why the count
            // stays 1 after the store has committed a second row.
            QCOMPARE(other.Exec("BEGIN"), SQLITE_OK);
            QCOMPARE(other.Int("SELECT count(*) FROM samples"), qint64(1));
            store->Record(At(T0 + 60, 2.0)); // a reader's snapshot does not stop the writer
            QCOMPARE(other.Int("SELECT count(*) FROM samples"), qint64(1));
            QCOMPARE(other.Exec("COMMIT"), SQLITE_OK);
        }
        const auto rows = ReadHistory(file_, QStringLiteral("user1"), T0, T0 + 61);
        QVERIFY(rows.has_value());
        QCOMPARE(rows->size(), size_t(2));
        QVERIFY(notices_.empty());
        // The last connection to close folds the log into the database and removes it. The other
        // reader had to end its block first for this to happen here.
        store.reset();
        // With the program gone the file still reads (no log beside it).
        QVERIFY(!QFileInfo::exists(file_ + QStringLiteral("-wal")));
        QCOMPARE(
            ReadHistory(file_, QStringLiteral("user1"), T0, T0 + 61).value_or(std::vector<THistorySample>{}).size(),
            size_t(2));
        // A missing file is an empty history and not an error. The one-row fallback makes an empty
        // optional fail the size check.
        QCOMPARE(ReadHistory(dir_->filePath(QStringLiteral("missing.sqlite")), {}, 0, T0)
                     .value_or(std::vector{At(T0, 1.0)})
                     .size(),
                 size_t(0));
        const QString garbage = dir_->filePath(QStringLiteral("garbage.sqlite"));
        QVERIFY(testenv::WriteBytes(garbage, QByteArray(5000, 'x')));
        QVERIFY(!ReadHistory(garbage, {}, 0, T0).has_value());
    }

    // With no writer left, a read (the command line's) makes nothing beside
    // the file and changes nothing in it, even where no file may be made.
    void readerLeavesTheFolderAsFound_data()
    {
        QTest::addColumn<TVfsFault>("fault");
        QTest::newRow("plain folder") << TVfsFault::None;
        QTest::newRow("read-only folder") << TVfsFault::ReadOnlyFolder;
    }
    void readerLeavesTheFolderAsFound()
    {
        QFETCH(TVfsFault, fault);
        {
            auto store = OpenStore();
            store->Record(At(T0, 1.0));
            store->Record(At(T0 + 60, 2.0));
        }
        const QDir folder(dir_->path());
        // Hidden entries are included, so that log, shared-memory or journal files of any name
        // would show in the comparison.
        const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(before, QStringList{QStringLiteral("history.sqlite")});
        const QByteArray bytes = testenv::ReadBytes(file_);
        TFaultyVfs::Set(fault);
        // The read goes through the faulty VFS too, otherwise the fault would not reach it. It is
        // lifted again before the first check that could leave the function.
        const auto rows = ReadHistory(file_, QStringLiteral("user1"), T0, T0 + 61, TFaultyVfs::Name);
        TFaultyVfs::Set(TVfsFault::None);
        QVERIFY(rows.has_value());
        QCOMPARE(rows->size(), size_t(2));
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        QCOMPARE(testenv::ReadBytes(file_), bytes);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
