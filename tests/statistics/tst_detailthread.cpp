// The detailed statistics worker against the fake provider on loopback:
// download, unpack, day filter, types, host names, cancel and failure texts.
#include "base/textcodec.h"
#include "common/fakeprovider.h"
#include "common/statpageenv.h"
#include "common/testenv.h"
#include "core/appstate.h"
#include "platform/diskspace.h"
#include "server/endpoints.h"
#include "statistics/detailrecords.h"
#include "statistics/gunzipthread.h"
#include "statistics/rawinflater.h"
#include "statistics/statdetailthread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <mutex>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

#include <zlib.h>

namespace {
// The tests compare reports with these texts by equality, so a change of one dot or letter in the
// worker's wording must be made here too.
const QString Finished = QStringLiteral("Процесс завершен.");
const QString NoPeriodData = QStringLiteral("Нет данных статистики за выбранный период.");
const QString NoData = QStringLiteral("Нет данных статистики!");
const QString DownloadFailed = QStringLiteral("Ошибка загрузки статистики!");
const QString Unpacked = QStringLiteral("Распаковка завершена...");
const QString Fetching = QStringLiteral("Получение информации с сервера статистики. Подождите...");
const QString Processing = QStringLiteral("Обработка полученной информации...");
const QString Incomplete = QStringLiteral("Статистика загружена не полностью!");
const QString DownloadTooLarge = QStringLiteral("Файл статистики слишком велик! Загрузка прервана.");
const QString UnpackTooLarge = QStringLiteral("Статистика слишком велика для распаковки! Распаковка прервана.");
const QString NoDiskSpace = QStringLiteral("Недостаточно места на диске для распаковки статистики!");

// What one run told its callbacks. Progress keeps the reports in the order they arrived; Started
// and Finished are counts, not flags, so a test can tell one call from two.
struct TRunLog {
    QList<TDetailProgress> Progress;
    int Started = 0;
    int Finished = 0;

    QStringList Texts() const
    {
        QStringList t;
        for (const TDetailProgress &p : Progress)
            t << p.StatusText;
        return t;
    }
    // Gives the first report whose text matches in full, or nullptr. The pointer leads into
    // Progress and lives as long as the log. Tests that dereference it at once rely on the report
    // having been made.
    const TDetailProgress *Find(const QString &text) const
    {
        for (const TDetailProgress &p : Progress) {
            if (p.StatusText == text)
                return &p;
        }
        return nullptr;
    }
};

// The worker's text without the reason. Tests for files that cannot be written append a space and
// the system's error text to get the whole report.
QString SaveFailed(const QString &path)
{
    return QStringLiteral("Не удалось сохранить файл статистики \"%1\".").arg(path);
}

QString March2009()
{
    // The list is indexed from 0, so 2 is the third month. The request built from this text asks
    // the server for year=2009 and month=03.
    return LocaleMonthNames().at(2) + QStringLiteral(" 2009");
}

// A gzip file; a non-empty name is stored in its header as the original file name.
QByteArray Gzip(const QByteArray &data, const QByteArray &name = {})
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
    // format. A failure here or in deflate gives an empty array.
    if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The header takes a plain pointer to the name, which zlib reads while deflate runs. This copy
    // keeps the bytes alive, and zero-terminated, until then.
    QByteArray stored = name;
    gz_header header{};
    if (!name.isEmpty()) {
        header.name = reinterpret_cast<Bytef *>(stored.data());
        header.os = 3;
        deflateSetHeader(&z, &header);
    }
    // The whole stream must fit, because deflate is called just once with Z_FINISH. The name and
    // some slack are added to the bound, and the array is cut to the bytes really written
    // afterwards.
    QByteArray out(int(deflateBound(&z, uLong(data.size())) + name.size() + 16), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    // Anything but Z_STREAM_END means that the stream was not finished, so the partial output is
    // not handed on.
    return rc == Z_STREAM_END ? out : QByteArray();
}

// A heading and count records of March 2009, one a minute from the 1st on.
QByteArray MonthText(int count)
{
    // Record i = 1500 is dated 02.03.2009 01:00:00: 1500 / 1440 gives one full day, 1500 / 60 % 24
    // gives hour 1, and the minute is 0. The byte count is i itself, so a row can be traced to its
    // record. March has room for 44640 records; the largest count used here, 40000, ends on the
    // 28th.
    QByteArray text = "heading\r\n";
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("%1.03.2009 %2:%3:00\t10.0.0.1\t80\t6\t1\t1\t%4\t10\r\n")
                    .arg(1 + i / 1440, 2, 10, QLatin1Char('0'))
                    .arg(i / 60 % 24, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(i)
                    .toLatin1();
    return text;
}

// The records of an unpacked file that pass the day range, as their date texts.
QStringList DatesInFile(const QString &path, int first, int last)
{
    // Gives the tests an expectation taken from the file on disk. It uses the program's own parser
    // and day check, so it proves that the list and the file agree, not that the parser is right.
    // A file that cannot be opened gives an empty list.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = SplitTextLines(FromCp1251(f.readAll()));
    QStringList dates;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        TDetailRecord rec;
        const QByteArray line = ToCp1251(lines.at(i));
        if (ParseDetailRecord(line, rec) && DayInRange(rec.Day, first, last))
            dates << FromCp1251(rec.Date.toByteArray());
    }
    return dates;
}
} // namespace

// Each test builds a request, lets Run() drive a real worker to its end, and then checks the log,
// the model, the files and what the fake provider was asked. The provider, the folder and the
// model are shared by all tests, so init() puts back the state that one test could leave to the
// next.
class TDetailThreadTest : public QObject {
    Q_OBJECT

    TFakeProvider fake_;
    QTemporaryDir temp_;
    TDetailStatModel model_;
    // Becomes null by itself when the worker object is deleted. Run() waits for that, and hooks
    // that cancel test it before use.
    QPointer<TStatDetailThread> thread_;
    // Called for each report after it has been logged. It may capture locals of a test, so init()
    // clears it before the next one.
    std::function<void(const TDetailProgress &)> onProgress_;

    // The unpacked file. The download is kept beside it under the same name with ".gz" added.
    QString File() const { return temp_.path() + QStringLiteral("/kvtquelt"); }

    // The login also serves as the password, and it picks the data the fake provider answers with:
    // "demo" is a full month, "edge" a handful of special records.
    TDetailRequest Request(const QString &login = QStringLiteral("demo")) const
    {
        TDetailRequest r;
        r.Login = login;
        r.Password = login;
        r.MonthText = March2009();
        r.DetailStatFile = File();
        return r;
    }

    // Runs one report to its end, recording what the window would have shown.
    TRunLog Run(const TDetailRequest &request)
    {
        // The callbacks hold references to this local log, so Run() must not return while the
        // worker can still call them. That is the second reason to wait for the thread object to
        // go, besides leaving no worker behind for the next run.
        TRunLog log;
        TDetailCallbacks cb;
        cb.UpdateProgress = [&log, this](const TDetailProgress &p) {
            log.Progress << p;
            if (onProgress_)
                onProgress_(p);
        };
        cb.RunStarted = [&log] { ++log.Started; };
        cb.RunFinished = [&log] { ++log.Finished; };
        thread_ = TStatDetailThread::Start(request, &model_, cb);
        // The QTRY macros leave the enclosing function with a plain return, which does not compile
        // in a function that returns a value; hence the void lambda. A timeout marks the test as
        // failed, but Run() goes on and returns the log so far. The macro handles events while it
        // waits, so timers and queued calls keep working.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(log.Finished > 0, 60000); }();
        // The worker frees itself once its body has ended.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(thread_.isNull(), 10000); }();
        return log;
    }

    // Picks the requests for detailed statistics out of all that the provider logged, so a count
    // of 0 means that no download was asked for, whatever else was requested.
    QList<TFakeRequest> DetailRequests() const
    {
        QList<TFakeRequest> out;
        for (const TFakeRequest &r : fake_.Requests()) {
            if (r.Path.contains(QStringLiteral("get_det=1")))
                out << r;
        }
        return out;
    }

    QStringList Column(int column) const
    {
        QStringList out;
        for (int i = 0; i < model_.rowCount(); ++i)
            out << model_.Text(i, column);
        return out;
    }

private slots:
    void initTestCase()
    {
        // A failed check in this function makes Qt Test skip all the tests, so none runs without
        // the folder or the provider.
        testenv::PrepareHome();
        // ctest runs this binary once more with KVT_TEST_INFLATE=zlib.
        if (qEnvironmentVariable("KVT_TEST_INFLATE") == QLatin1String("zlib"))
            SetInflateBackend(TInflateBackend::Zlib);
        QVERIFY(temp_.isValid());
        QVERIFY2(fake_.Start(), qPrintable(fake_.ErrorText()));
    }

    void init()
    {
        // Qt Test calls this before each test and again before each data row, so rows do not
        // affect one another through the provider or the hook.
        QVERIFY(fake_.ResetForTest());
        // Without this the worker would stop before its run starts, as
        // serverNotReachableWhenTheWorkerStarts() shows.
        AppState().ServerReachable = true;
        onProgress_ = nullptr;
        // The path may hold a file or a directory, since one test puts a directory there on
        // purpose; each call deals with one of the two cases. The ".gz" is not removed here, so a
        // run can meet one from an earlier test, and the checks that it is absent cover that as
        // well.
        QDir(File()).removeRecursively();
        QFile::remove(File());
    }

    void monthFromTheServer()
    {
        const TRunLog log = Run(Request());
        QCOMPARE(log.Progress.last().StatusText, Finished);
        QCOMPARE(log.Started, 1);
        QCOMPARE(log.Finished, 1);

        const QList<TFakeRequest> asked = DetailRequests();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.at(0).Path.endsWith(QStringLiteral("&year=2009&month=03&gzip=1")), qPrintable(asked[0].Path));
        QVERIFY(asked.at(0).Path.contains(QStringLiteral("uname=demo&upass=demo")));

        // Both files stay on disk; every record of March is listed, in date order.
        QVERIFY(QFile::exists(File() + QStringLiteral(".gz")));
        const QStringList expected = DatesInFile(File(), 1, 31);
        // Guards the comparisons below: with an empty or tiny expectation they would pass and
        // prove little. 28 * 25 asks for more than 700 records.
        QVERIFY(expected.size() > 28 * 25);
        QCOMPARE(model_.rowCount(), int(expected.size()));
        const QStringList dates = Column(TDetailStatModel::ColDate);
        // Within one month, dates of the shape "05.03.2009 09:00:00" sort as text just as they do
        // by time. The stable sort gives the order that the model must show.
        QStringList sorted = expected;
        std::stable_sort(sorted.begin(), sorted.end());
        QCOMPARE(dates, sorted);
        const QStringList typeColumn = Column(TDetailStatModel::ColType);
        const QSet<QString> types(typeColumn.begin(), typeColumn.end());
        QVERIFY(types.contains(QStringLiteral("1012 VoD")));
        QVERIFY(types.contains(QStringLiteral("1004")));

        // The reports in order; the unpacking gauge ends at 100 of 105.
        const QStringList texts = log.Texts();
        // Each search starts where the last text was found, so the texts must come in this order,
        // while other reports may lie between them. In the last but one, arg() fills both places
        // of %1, so 800 records would read "800 из 800".
        qsizetype at = 0;
        for (const QString &t :
             {QStringLiteral("Подготовка запроса..."), Fetching, QStringLiteral("Файл статистики получен..."),
              QStringLiteral("Распаковка файла статистики. Подождите..."), Unpacked, Processing,
              QStringLiteral("Обработка записи %1 из %1.").arg(expected.size()), Finished}) {
            at = texts.indexOf(t, at);
            QVERIFY2(at >= 0, qPrintable(t + QStringLiteral(" | ") + texts.join(u'|')));
        }
        // The report just before this one is the last state of the unpacking gauge.
        const qsizetype unpacked = texts.indexOf(Unpacked);
        const TDetailProgress &beforeUnpacked = log.Progress.at(unpacked - 1);
        QCOMPARE(beforeUnpacked.GaugeMax, 105);
        QCOMPARE(beforeUnpacked.GaugePos, 100);
        // Every line after the heading is a record in this month, so the number of lines and the
        // number of expected rows are the same here. The "edge" data is where they differ.
        QCOMPARE(log.Find(Processing)->GaugeMax, qint32(expected.size()));
        QCOMPARE(log.Find(Processing)->GaugePos, 0);
        QCOMPARE(log.Progress.last().GaugeMax, 100);
        QCOMPARE(log.Progress.last().GaugePos, 100);
    }

    void dayFilter_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QStringList>("days");
        // The 5th stands twice because two records fall on that day. Both limits are inclusive:
        // 5-5 still shows them, and 6-31 leaves them out. A range whose first day is after its
        // last matches nothing and ends with the text for a period without data.
        QTest::newRow("1-31") << 1 << 31 << QStringList{"01", "03", "04", "05", "05", "06", "07", "31"};
        QTest::newRow("5-5") << 5 << 5 << QStringList{"05", "05"};
        QTest::newRow("6-31") << 6 << 31 << QStringList{"06", "07", "31"};
        QTest::newRow("first after last") << 10 << 3 << QStringList{};
    }
    void dayFilter()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QStringList, days);
        TDetailRequest r = Request(QStringLiteral("edge"));
        r.FirstDay = first;
        r.LastDay = last;
        const TRunLog log = Run(r);
        QStringList shown;
        // The first two characters of a date are its day.
        for (const QString &d : Column(TDetailStatModel::ColDate))
            shown << d.left(2);
        QCOMPARE(shown, days);
        QCOMPARE(log.Progress.last().StatusText, days.isEmpty() ? NoPeriodData : Finished);
        // Eleven lines after the heading, three of them no records.
        QCOMPARE(log.Find(Processing)->GaugeMax, 11);
    }

    void typesAndFieldsOfTheRecords()
    {
        Run(Request(QStringLiteral("edge")));
        // A type with a known name is shown as code and name, while "1004" and "7" stay bare
        // codes. The rows are in date order, so index 3, used below, is the earlier of the two
        // records of the 5th.
        QCOMPARE(Column(TDetailStatModel::ColType),
                 (QStringList{"15\tночь", "10 Вх.интернет", "10 Вх.интернет", "1004", "1012 VoD", "7",
                              "20 Исх.интернет", "1000 Локальный"}));
        QCOMPARE(Column(TDetailStatModel::ColDate).at(3), QStringLiteral("05.03.2009 09:00:00"));
        QCOMPARE(Column(TDetailStatModel::ColHost).at(3), QStringLiteral("172.16.0.5"));
        QCOMPARE(Column(TDetailStatModel::ColPort).at(3), QStringLiteral("443"));
        QCOMPARE(Column(TDetailStatModel::ColBytes).at(3), QStringLiteral("6000"));
    }

    void hostNamesOnlyForAddressesOutsideTheListedPrefixes()
    {
        // The lookup may be called from a thread other than the test's, hence the lock. After
        // Run() the worker is gone, so the list can be read without it.
        std::mutex lock;
        QStringList asked;
        TDetailRequest r = Request(QStringLiteral("edge"));
        r.HostNamesWanted = true;
        r.HostLookup = [&](const QString &address) {
            std::lock_guard<std::mutex> g(lock);
            asked << address;
            return address == QStringLiteral("172.16.0.5") ? QStringLiteral("gw.example.test") : QString();
        };
        const TRunLog log = Run(r);
        QCOMPARE(log.Progress.last().StatusText, Finished);
        asked.sort();
        QCOMPARE(asked, (QStringList{"172.16.0.5", "172.20.1.1"}));
        QCOMPARE(Column(TDetailStatModel::ColHost),
                 (QStringList{"10.1.2.3", "176.9.1.2", "10.0.0.7", "gw.example.test", "192.168.1.5", "172.20.1.1",
                              "gw.example.test", "169.254.1.1"}));
    }

    void noHostNamesUnlessWanted()
    {
        bool asked = false;
        TDetailRequest r = Request(QStringLiteral("edge"));
        // A lookup is supplied but HostNamesWanted is left at its default, so the test shows that
        // the flag decides and not the presence of the function.
        r.HostLookup = [&](const QString &) {
            asked = true;
            return QStringLiteral("x");
        };
        Run(r);
        QVERIFY(!asked);
        QVERIFY(Column(TDetailStatModel::ColHost).contains(QStringLiteral("172.20.1.1")));
    }

    void cancelAtEachCheck_data()
    {
        QTest::addColumn<QString>("at");
        QTest::newRow("before the download") << Fetching;
        QTest::newRow("before the records") << Unpacked;
        // This row has no status text to wait for; the test body cancels on the model's first rows
        // instead.
        QTest::newRow("before a record") << QString();
    }
    void cancelAtEachCheck()
    {
        QFETCH(QString, at);
        // -1 means not cancelled yet, so later resets do not change the count noted at the first
        // one.
        int rowsAtCancel = -1;
        QMetaObject::Connection onRows;
        if (at.isEmpty()) {
            // Cancel while the first rows are handed over; the next record is not taken.
            const auto cancelOnRows = [&] {
                // The model can also be reset while it has no rows, so an empty one is passed
                // over.
                if (rowsAtCancel < 0 && model_.rowCount() > 0 && thread_) {
                    rowsAtCancel = model_.rowCount();
                    thread_->Cancel();
                }
            };
            onRows = connect(&model_, &QAbstractItemModel::modelReset, this, cancelOnRows);
        } else {
            onProgress_ = [&](const TDetailProgress &p) {
                if (p.StatusText == at && thread_)
                    thread_->Cancel();
            };
        }
        TDetailRequest r = Request();
        // With 50 rows a batch, the first handover shows exactly 50. A worker that took one more
        // batch after the cancel would leave more rows than rowsAtCancel.
        r.BatchRows = 50;
        const TRunLog log = Run(r);
        // The connected lambda refers to locals of this function, while the model outlives them,
        // so the connection has to go before the function ends. For the rows that made no
        // connection the call does nothing.
        disconnect(onRows);
        QCOMPARE(log.Progress.last().StatusText, TStatDetailThread::CancelledText);
        QCOMPARE(log.Finished, 1);
        if (at == Fetching) {
            // A cancel at this report comes before the request goes out, so the provider has seen
            // nothing and no download file is there.
            QCOMPARE(DetailRequests().size(), 0);
            QCOMPARE(model_.rowCount(), 0);
            QVERIFY(!QFile::exists(File() + QStringLiteral(".gz")));
        } else if (at == Unpacked) {
            QCOMPARE(DetailRequests().size(), 1);
            QVERIFY(QFile::exists(File()));
            QCOMPARE(model_.rowCount(), 0);
            QVERIFY(!log.Find(Processing));
        } else {
            QCOMPARE(rowsAtCancel, 50);
            QCOMPARE(model_.rowCount(), rowsAtCancel);
            // Shows that more records were waiting in the file, so the list stopped at 50 through
            // the cancel and not because the data ran out.
            QVERIFY(DatesInFile(File(), 1, 31).size() > 50);
        }
    }

    void cancelWhileTheServerTrickles()
    {
        // Sends a little every quarter second and never finishes: the idle
        // timeout never trips, so only the cancel flag can end the transfer.
        TTricklingServer server;
        QVERIFY(server.Listen());
        TServerUrls urls = AppState().ServerUrls();
        urls.DetailStatUrlTemplate = server.Url();
        AppState().SetServerUrls(urls);
        // Polls from the test's own thread while Run() waits. Cancelling after more than 1024
        // bytes have been sent makes sure that the transfer is really under way.
        QTimer cancelOnceSending;
        connect(&cancelOnceSending, &QTimer::timeout, this, [&] {
            if (server.Sent > 1024 && thread_) {
                thread_->Cancel();
                cancelOnceSending.stop();
            }
        });
        cancelOnceSending.start(20);
        const TRunLog log = Run(Request());
        QVERIFY(server.Sent > 1024);
        QCOMPARE(log.Progress.last().StatusText, TStatDetailThread::CancelledText);
        QCOMPARE(log.Finished, 1);
        // The server must also see the connection close: a worker that only reported the cancel
        // and left the transfer open would fail here.
        QTRY_VERIFY_WITH_TIMEOUT(server.ClientGone, 10000);
        QVERIFY(!QFile::exists(File() + QStringLiteral(".gz")));
        QCOMPARE(model_.rowCount(), 0);
    }

    void failureTexts_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("monthText");
        QTest::addColumn<QString>("text");
        QTest::newRow("unpacked file without lines") << "empty"
                                                     << "normal" << March2009() << NoData;
        QTest::newRow("download is no gzip: no unpacked file") << "notgzip"
                                                               << "normal" << March2009() << NoData;
        // The text before the year is no month name, so the request carries month=0 and the answer
        // holds a heading without records. That gives the text for an empty period, not the one
        // for missing data.
        QTest::newRow("only the heading") << "demo"
                                          << "normal" << QStringLiteral("Смарт 2009") << NoPeriodData;
        QTest::newRow("download cut short") << "demo"
                                            << "cut" << March2009() << DownloadFailed;
        QTest::newRow("error page is no gzip") << "demo"
                                               << "error500" << March2009() << NoData;
    }
    void failureTexts()
    {
        QFETCH(QString, login);
        QFETCH(QString, scenario);
        QFETCH(QString, monthText);
        QFETCH(QString, text);
        // The scenario is set after init() has reset the provider, so it holds for this row alone.
        QVERIFY(fake_.SetScenario(scenario));
        TDetailRequest r = Request(login);
        r.MonthText = monthText;
        const TRunLog log = Run(r);
        QCOMPARE(log.Progress.last().StatusText, text);
        QCOMPARE(log.Started, 1);
        QCOMPARE(log.Finished, 1);
        QCOMPARE(model_.rowCount(), 0);
        if (text == DownloadFailed)
            QVERIFY(!QFile::exists(File() + QStringLiteral(".gz")));
        if (text == NoPeriodData) {
            QVERIFY(DetailRequests().at(0).Path.contains(QStringLiteral("&month=0&")));
            // The heading is not counted as a line to process.
            QCOMPARE(log.Find(Processing)->GaugeMax, 0);
        }
    }

    void serverNotReachableWhenTheWorkerStarts()
    {
        // The run must end before it touches the model: RunStarted is not called and the model's
        // run number stays as it was. RunFinished still comes, and Run() depends on it.
        const quint64 before = model_.CurrentRun();
        AppState().ServerReachable = false;
        const TRunLog log = Run(Request());
        QCOMPARE(log.Progress.last().StatusText, QStringLiteral("ОШИБКА. Недоступен сервер статистики."));
        QCOMPARE(log.Started, 0);
        QCOMPARE(model_.CurrentRun(), before);
        QCOMPARE(DetailRequests().size(), 0);
    }

    // A file that cannot be saved is told as such, not as a download error.
    void downloadThatCannotBeSaved()
    {
        TDetailRequest r = Request();
        // The folder "missing" is never created, so opening the ".gz" in it fails with ENOENT,
        // whose system text ends the report.
        r.DetailStatFile = temp_.path() + QStringLiteral("/missing/kvtquelt");
        const TRunLog log = Run(r);
        QCOMPARE(log.Progress.last().StatusText,
                 SaveFailed(r.DetailStatFile + QStringLiteral(".gz")) + u' ' + qt_error_string(ENOENT));
        QCOMPARE(log.Finished, 1);
        QCOMPARE(log.Progress.last().GaugePos, 100);
    }

    void unpackedFileThatCannotBeCreated()
    {
        // A directory in the place of the unpacked file lets the download succeed and makes the
        // opening for writing fail with EISDIR.
        QVERIFY(QDir().mkpath(File()));
        const TRunLog log = Run(Request());
        QCOMPARE(log.Progress.last().StatusText, SaveFailed(File()) + u' ' + qt_error_string(EISDIR));
        QCOMPARE(log.Finished, 1);
        QCOMPARE(model_.rowCount(), 0);
        QDir(File()).removeRecursively();
    }

    void manyRowsInAnyOrderComeOutInDateOrder()
    {
        // More rows than one chunk of the store, dates shuffled and repeated;
        // the byte count tells the order the records came in.
        QByteArray text = "heading\r\n";
        // A fixed seed gives the same sequence on each run, so a failure can be repeated. The
        // arithmetic is unsigned and wraps around by definition.
        quint32 seed = 7;
        const int records = 200000;
        for (int i = 0; i < records; ++i) {
            seed = seed * 1103515245u + 12345u;
            // 28 days and 30 minutes make at most 840 different dates for 200000 records, some 238
            // records to a date. That puts many equal keys into the sort.
            const int day = 1 + int((seed >> 16) % 28);
            const int minute = int((seed >> 8) % 30);
            text += QStringLiteral("%1.03.2009 12:%2:00\t10.0.0.1\t80\t6\t1\t1\t%3\t10\r\n")
                        .arg(day, 2, 10, QLatin1Char('0'))
                        .arg(minute, 2, 10, QLatin1Char('0'))
                        .arg(i)
                        .toLatin1();
        }
        const QByteArray gz = Gzip(text);
        TDetailRequest r = Request();
        // Stands in for the download: the worker gets the prepared bytes through the same device
        // it would save a server's answer to.
        r.Fetch = [&gz](const QString &, QIODevice &out) { return out.write(gz) == gz.size(); };
        const TRunLog log = Run(r);
        QCOMPARE(log.Progress.last().StatusText, Finished);
        QCOMPARE(model_.rowCount(), records);
        // The unpacked file stays on disk exactly as the server packed it.
        QFile unpacked(File());
        QVERIFY(unpacked.open(QIODevice::ReadOnly));
        QVERIFY(unpacked.readAll() == text);
        // Comparing neighbours is enough to prove the whole order. Where two dates are equal, the
        // byte count, which is the record's number, must rise, so equal dates keep the order they
        // arrived in.
        for (int i = 1; i < records; ++i) {
            const QString a = model_.Text(i - 1, TDetailStatModel::ColDate);
            const QString b = model_.Text(i, TDetailStatModel::ColDate);
            QVERIFY2(a <= b, qPrintable(QStringLiteral("row %1: %2 > %3").arg(i).arg(a, b)));
            if (a == b)
                QVERIFY(model_.Text(i - 1, TDetailStatModel::ColBytes).toInt() <
                        model_.Text(i, TDetailStatModel::ColBytes).toInt());
        }
    }

    void downloadOverTheCap()
    {
        const QByteArray gz = Gzip(MonthText(2000));
        TDetailRequest r = Request();
        QCOMPARE(r.MaxDownloadBytes, qint64(1) << 30);
        // One byte less than the file needs, to test the limit exactly.
        r.MaxDownloadBytes = gz.size() - 1;
        int chunksTaken = 0;
        // The server goes on sending; the run stops at the cap.
        r.Fetch = [&](const QString &, QIODevice &out) {
            for (qsizetype at = 0; at < gz.size(); at += 1000) {
                if (out.write(gz.mid(at, 1000)) < 0)
                    return false;
                ++chunksTaken;
            }
            return true;
        };
        const TRunLog log = Run(r);
        QCOMPARE(log.Progress.last().StatusText, DownloadTooLarge);
        // Counts the chunks that fit under the cap. For a file of 12345 bytes the cap is 12344:
        // twelve chunks of 1000 are taken, and the last one of 345 would pass the cap and is
        // refused.
        QCOMPARE(chunksTaken, int((gz.size() - 1) / 1000));
        QVERIFY(!QFile::exists(File() + QStringLiteral(".gz")));
        QVERIFY(!QFile::exists(File()));
        QCOMPARE(model_.rowCount(), 0);

        // One byte more and the same file is taken.
        r.MaxDownloadBytes = gz.size();
        QCOMPARE(Run(r).Progress.last().StatusText, Finished);
        QCOMPARE(model_.rowCount(), 2000);
    }

    void unpackCaps_data()
    {
        QTest::addColumn<quint64>("maxUnpacked");
        QTest::addColumn<qint64>("freeBytes"); // before the unpacking; -1: unknown
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("bombBytes"); // 0: the small bomb
        QTest::addColumn<quint64>("margin");
        // A small bomb: 8 MiB of one line packed into some KiB, over a cap of 1 MiB.
        QTest::newRow("over the size cap")
            << (quint64(1) << 20) << qint64(-1) << UnpackTooLarge << quint64(0) << quint64(1 << 20);
        // 5 MiB are free and 1 MiB must stay free, so some 4 MiB can be written before the text of
        // 8 MiB is stopped. The size cap of 1 TiB is too far away to trip first.
        QTest::newRow("within the margin of a full disk")
            << (quint64(1) << 40) << qint64((1 << 20) + (4 << 20)) << NoDiskSpace << quint64(0) << quint64(1 << 20);
        // A real one: some 5 MB that inflate to 5 GiB.
        const quint64 big = quint64(5) << 30;
        QTest::newRow("5 GiB bomb, size cap")
            << (quint64(1) << 20) << qint64(-1) << UnpackTooLarge << big << quint64(1 << 20);
        QTest::newRow("5 GiB bomb, the program's caps, 72 MiB free")
            << TGUnZipThread::DefaultMaxOutputBytes << qint64(72 << 20) << NoDiskSpace << big
            << TGUnZipThread::DefaultDiskMargin;
    }
    void unpackCaps()
    {
        QFETCH(quint64, maxUnpacked);
        QFETCH(qint64, freeBytes);
        QFETCH(QString, text);
        QFETCH(quint64, bombBytes);
        QFETCH(quint64, margin);
        const QByteArray gz =
            bombBytes ? testenv::GzipBomb(MonthText(10), bombBytes) : Gzip(MonthText(10) + QByteArray(8 << 20, 'x'));
        // Makes sure that the test data really is a bomb: 5 GiB must come from less than about
        // 10.7 MB.
        QVERIFY(bombBytes == 0 || (gz.size() > 0 && quint64(gz.size()) < bombBytes / 500));
        // The recipe makes a whole, valid member: checked on a small one.
        if (bombBytes)
            QCOMPARE(testenv::Gunzip(testenv::GzipBomb("lead", (3 << 20) + 17)),
                     QByteArray("lead") + QByteArray((3 << 20) + 17, '\0'));
        TDetailRequest r = Request();
        r.Fetch = [&gz](const QString &, QIODevice &out) { return out.write(gz) == gz.size(); };
        r.MaxUnpackedBytes = maxUnpacked;
        r.DiskMargin = margin;
        // Plays a disk that fills as the unpacked file grows, by taking the file's present size
        // off the starting amount. A negative value is passed on unchanged as "unknown".
        SetFreeDiskBytesOverride(
            [&](const QString &) { return freeBytes < 0 ? freeBytes : freeBytes - QFileInfo(File()).size(); });
        const TRunLog log = Run(r);
        // The override refers to locals and holds for the whole program, so it is removed before
        // the first check: a failing check returns at once.
        SetFreeDiskBytesOverride({});
        QCOMPARE(log.Progress.last().StatusText, text);
        QCOMPARE(log.Finished, 1);
        QVERIFY(!QFile::exists(File()));
        // The text starts with ten good records, yet none is shown: unpacking stopped by a cap
        // gives no rows, unlike the damaged downloads further down.
        QCOMPARE(model_.rowCount(), 0);
    }

    // The disk fills up part way (the process's file size limit stands in
    // for it: it stops root too).
    void diskFullMidway_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("text");
        // The process's size limit: the system says "File too large".
        QTest::newRow("while downloading")
            << qint64(64 << 10) << SaveFailed(File() + QStringLiteral(".gz")) + u' ' + qt_error_string(EFBIG);
        QTest::newRow("while unpacking") << qint64(1 << 20) << Incomplete;
    }
    void diskFullMidway()
    {
        QFETCH(qint64, limit);
        QFETCH(QString, text);
        const int records = 40000;
        const QByteArray month = MonthText(records);
        const QByteArray gz = Gzip(month);
        // The two limits rest on these sizes. 64 KiB must be too small for the download; 1 MiB
        // must hold the download but not the unpacked text, which is about 1.9 million bytes.
        QVERIFY(gz.size() > (64 << 10) && gz.size() < (1 << 20) && month.size() > (1 << 20));
        TDetailRequest r = Request();
        r.Fetch = [&gz](const QString &, QIODevice &out) {
            for (qsizetype at = 0; at < gz.size(); at += 4096)
                if (out.write(gz.mid(at, 4096)) < 0)
                    return false;
            return true;
        };
        struct rlimit old {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        // By default this signal ends the process when a write passes the limit. With the signal
        // ignored, the write fails with EFBIG, which the worker can report.
        const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered, so the process may raise it again without special
        // rights. It applies to every file the process writes, so it is put back straight after
        // the run, before any check can leave the function.
        small.rlim_cur = rlim_t(limit);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        const TRunLog log = Run(r);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldSignal);
        QCOMPARE(log.Progress.last().StatusText, text);
        QCOMPARE(log.Finished, 1);
        if (text != Incomplete) {
            QVERIFY(!QFile::exists(File() + QStringLiteral(".gz")));
            QCOMPARE(model_.rowCount(), 0);
        } else {
            // What was unpacked before the disk filled is shown, and said to be incomplete.
            QVERIFY(model_.rowCount() > 0 && model_.rowCount() < records);
            // The rows must match the records found in the shortened file, including how a line
            // cut off at its end is judged.
            QCOMPARE(model_.rowCount(), int(DatesInFile(File(), 1, 31).size()));
        }
    }

    void damagedDownloadKeepsTheRowsRead_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short") << "cut";
        QTest::newRow("bad CRC") << "crc";
    }
    void damagedDownloadKeepsTheRowsRead()
    {
        QFETCH(QString, damage);
        const int records = 40000; // a few blocks of the unpacking
        QByteArray gz = Gzip(MonthText(records));
        // A gzip file ends with four bytes of CRC and four of length, so the byte at size - 8 is
        // the first of the CRC. Flipping bits there leaves the packed data whole, and the error
        // shows up only at the very end; that is why the CRC case still expects all 40000 rows.
        // The cut loses half of the packed data.
        if (damage == QLatin1String("cut"))
            gz.truncate(gz.size() / 2);
        else
            gz[gz.size() - 8] = char(gz.at(gz.size() - 8) ^ 0x5A);
        TDetailRequest r = Request();
        r.Fetch = [&gz](const QString &, QIODevice &out) { return out.write(gz) == gz.size(); };
        const TRunLog log = Run(r);
        QCOMPARE(log.Progress.last().StatusText, Incomplete);
        QVERIFY(!log.Texts().contains(Finished));
        if (damage == QLatin1String("cut")) {
            QVERIFY2(model_.rowCount() > 0 && model_.rowCount() < records,
                     qPrintable(QString::number(model_.rowCount())));
            QCOMPARE(model_.rowCount(), int(DatesInFile(File(), 1, 31).size()));
        } else {
            QCOMPARE(model_.rowCount(), records);
        }
    }

    void storedNameDoesNotChooseTheFile_data()
    {
        QTest::addColumn<QByteArray>("stored");
        // The names cover a new file, a file that already exists in the folder, and one that
        // differs from the right name in case alone.
        QTest::newRow("report.txt") << QByteArray("report.txt");
        QTest::newRow("default.css") << QByteArray("default.css");
        QTest::newRow("KVTQUELT") << QByteArray("KVTQUELT");
    }
    void storedNameDoesNotChooseTheFile()
    {
        QFETCH(QByteArray, stored);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString css = folder.filePath(QStringLiteral("default.css"));
        QFile cached(css);
        // Stands for another file in the same folder, which the "default.css" row would overwrite
        // if the stored name were followed.
        QVERIFY(cached.open(QIODevice::WriteOnly) && cached.write("body {}") == 7);
        cached.close();

        const QByteArray gz = Gzip(MonthText(50), stored);
        TDetailRequest r = Request();
        r.DetailStatFile = folder.filePath(QStringLiteral("kvtquelt"));
        r.Fetch = [&gz](const QString &, QIODevice &out) { return out.write(gz) == gz.size(); };
        const TRunLog log = Run(r);
        QCOMPARE(log.Progress.last().StatusText, Finished);
        QCOMPARE(model_.rowCount(), 50);
        QStringList files = QDir(folder.path()).entryList(QDir::Files);
        files.sort();
        // The list must match in full, so a file made under the stored name would show up as an
        // extra entry.
        QCOMPARE(files, (QStringList{QStringLiteral("default.css"), QStringLiteral("kvtquelt"),
                                     QStringLiteral("kvtquelt.gz")}));
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QCOMPARE(cached.readAll(), QByteArray("body {}"));
    }

    void overLongLineIsSkipped()
    {
        // A line that would pass as a record, but for its type field of 600 KB,
        // then good records.
        QByteArray text = MonthText(3);
        text += "05.03.2009 10:00:00\t10.0.0.9\t80\t6\t1\t1\t999\t" + QByteArray(600000, '7') + "\r\n";
        text += "06.03.2009 10:00:00\t10.0.0.2\t443\t6\t1\t1\t555\t20\r\n";
        const QByteArray gz = Gzip(text);
        TDetailRequest r = Request();
        // The default limit is 524287 bytes, so the type field of 600000 alone takes the line past
        // it.
        QCOMPARE(r.MaxLineBytes, qint64(65535) * 8 + 7);
        r.Fetch = [&gz](const QString &, QIODevice &out) { return out.write(gz) == gz.size(); };
        const TRunLog log = Run(r);
        QCOMPARE(log.Progress.last().StatusText, Finished);
        // The byte counts identify the rows: the long line would have brought 999. That 555 is
        // there proves that reading resumed at the right place after the skipped line.
        QCOMPARE(Column(TDetailStatModel::ColBytes), (QStringList{"0", "1", "2", "555"}));
        QCOMPARE(model_.Text(3, TDetailStatModel::ColType), QStringLiteral("20 Исх.интернет"));
        // The long line still counts as a line of the file.
        QCOMPARE(log.Find(Processing)->GaugeMax, 5);
    }

    void oddDatesStillSortByText()
    {
        // A date of another shape ("9:30:00") comes after several batches and
        // switches the order to collation; the list must stay in text order.
        TDetailRequest r = Request(QStringLiteral("edge"));
        // Batches of two spread the eight rows over several handovers, so rows are already in the
        // list when the odd date arrives.
        r.BatchRows = 2;
        Run(r);
        const QStringList dates = Column(TDetailStatModel::ColDate);
        QStringList sorted = dates;
        // The rule is the order of the text, not of the time. "9:30:00" would come after
        // "10:00:00" on the same day, because '9' is greater than '1'.
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(dates, sorted);
        QCOMPARE(dates.size(), 8);
        QCOMPARE(dates.at(2), QStringLiteral("04.03.2009 9:30:00"));
    }
};

// Creates a QCoreApplication, so the test has an event loop but needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TDetailThreadTest)
#include "tst_detailthread.moc"
