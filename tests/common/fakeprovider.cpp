/*
 * Runs a Python script as a child process, learns its listening ports from a JSON ready file, and
 * points the program's provider settings at them. Start fills in the ports, and StatHost,
 * FallbackAddress and WebHost build host strings from them for OverrideProviderHosts to put into
 * the config. While the child runs, its behaviour is changed by HTTP requests sent through
 * Control, and what it received is read back from a log in the state folder. Start has to succeed
 * before any of this, because the ports are 0 until then.
 */
#include "common/fakeprovider.h"

#include "common/testenv.h"
#include "server/endpoints.h"
#include "server/transport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrlQuery>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

TFakeProvider::~TFakeProvider()
{
    // Ending the child here gives it time to leave by itself, whereas a QProcess destroyed while
    // running kills it. The settings are put back only if OverrideProviderHosts saved some.
    Stop();
    if (savedProvider_)
        OverrideProvider(*savedProvider_);
}

bool TFakeProvider::Start(const QString &scenario)
{
    error_.clear();
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        error_ = QStringLiteral("python3 not found");
        return false;
    }
    const QString readyFile = dir_.filePath(QStringLiteral("ready.json"));
    process_.setProgram(python);
    // Port 0 in both options leaves the choice open, so the real numbers are known only from the
    // ready file read further down.
    QStringList args{testenv::SourceDir() + QStringLiteral("/tools/fake_provider.py"),
                     QStringLiteral("--state-dir"),
                     StateDir(),
                     QStringLiteral("--https-port"),
                     QStringLiteral("0"),
                     QStringLiteral("--http-port"),
                     QStringLiteral("0"),
                     QStringLiteral("--scenario"),
                     scenario,
                     QStringLiteral("--ready-file"),
                     readyFile,
                     QStringLiteral("--new-message-after"),
                     QStringLiteral("0")};
    // The certificate the test edition has built in its CA for.
    const QString caDir = BuildCaDir();
    if (!caDir.isEmpty())
        args << QStringLiteral("--ca-cert") << caDir + QStringLiteral("/ca.pem") << QStringLiteral("--ca-key")
             << caDir + QStringLiteral("/ca.key") << QStringLiteral("--cert") << caDir + QStringLiteral("/server.pem")
             << QStringLiteral("--key") << caDir + QStringLiteral("/server.key");
    process_.setArguments(args);
    // The provider dies with the test process, even one killed by a timeout
    // or a sanitizer; it never runs on as an orphan holding its ports.
    const pid_t parent = getpid();
    // This runs in the child between fork and exec, so it must be set before start(). The death
    // signal covers only a parent that dies after the prctl call. If the parent died earlier, the
    // child already has another parent, which the getppid comparison notices.
    process_.setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
    });
    process_.start();
    // This proves only that python3 was launched. Whether the script is listening shows in the
    // loop below.
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral("fake provider did not start: ") + process_.errorString();
        return false;
    }
    // Making the certificates takes a moment the first time.
    QDeadlineTimer deadline(30000);
    // Without an event loop, QProcess notices the child's end only inside its wait functions.
    // waitForFinished(50) therefore serves both as the pause between looks at the file and as the
    // update of state(), and it returns early when the script exits.
    while (!QFile::exists(readyFile)) {
        if (process_.state() != QProcess::Running || deadline.hasExpired()) {
            error_ = QStringLiteral("fake provider did not come up: ") +
                     QString::fromLocal8Bit(process_.readAllStandardError());
            Stop();
            return false;
        }
        process_.waitForFinished(50);
    }
    QFile ready(readyFile);
    if (!ready.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("cannot read the ready file");
        Stop();
        return false;
    }
    const QJsonObject info = QJsonDocument::fromJson(ready.readAll()).object();
    httpsPort_ = quint16(info.value(QStringLiteral("https_port")).toInt());
    httpPort_ = quint16(info.value(QStringLiteral("http_port")).toInt());
    wrongNamePort_ = quint16(info.value(QStringLiteral("wrong_name_port")).toInt());
    unknownCaPort_ = quint16(info.value(QStringLiteral("unknown_ca_port")).toInt());
    caFile_ = info.value(QStringLiteral("ca")).toString();
    caKeyFile_ = info.value(QStringLiteral("ca_key")).toString();
    // A missing or non-numeric port was read as 0, and text that is not JSON gives an empty
    // object, so this one check catches a damaged ready file as well as an incomplete one.
    if (!httpsPort_ || !httpPort_ || !wrongNamePort_ || !unknownCaPort_ || !QFile::exists(caFile_) ||
        !QFile::exists(caKeyFile_)) {
        error_ = QStringLiteral("incomplete ready file");
        Stop();
        return false;
    }
    return true;
}

// Does nothing when no child runs, so error paths and the destructor can call it freely. It can
// block for about ten seconds: five after the polite request and five after the kill. The port
// members keep their old values.
void TFakeProvider::Stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString TFakeProvider::BuildCaDir()
{
    return QStringLiteral(KVT_PROVIDER_CA_DIR);
}

QString TFakeProvider::StateDir() const
{
    return dir_.filePath(QStringLiteral("state"));
}

// Meaningful only after Start: with httpsPort_ still 0 the result is "localhost:0".
QString TFakeProvider::StatHost() const
{
    return QStringLiteral("localhost:%1").arg(httpsPort_);
}

// Uses the same port as StatHost, so the two differ only in the address.
QString TFakeProvider::FallbackAddress() const
{
    return QStringLiteral("127.0.0.2:%1").arg(httpsPort_);
}

QString TFakeProvider::WebHost() const
{
    return QStringLiteral("localhost:%1").arg(httpPort_);
}

void TFakeProvider::OverrideProviderHosts()
{
    // Saved on the first call only. ResetForTest calls this again before each case, and a second
    // save would store the fake's own hosts, which the destructor would then put back as the
    // originals.
    if (!savedProvider_)
        savedProvider_ = Provider();
    // Starts from the current settings, not the saved ones, so fields not assigned below keep
    // whatever a test has put there.
    TProviderConfig c = Provider();
    c.StatHost = StatHost();
    c.FallbackAddress = FallbackAddress();
    c.WebHost = WebHost();
    // A build given a CA file has no key to serve a certificate of it with:
    // the fake's own CA stands in. Otherwise the built-in CA, as it was.
    c.ExtraCaPem = BuildCaDir().isEmpty() ? testenv::ReadBytes(caFile_) : savedProvider_->ExtraCaPem;
    c.Feed1.Url = QStringLiteral("http://") + WebHost() + QStringLiteral("/humour.xml");
    c.Feed2.Url = QStringLiteral("http://") + WebHost() + QStringLiteral("/demo-feed.xml");
    c.PaymentUrl = QStringLiteral("http://") + WebHost() + QStringLiteral("/pay/");
    OverrideProvider(c);
}

// True only if the transfer worked and the first line of the answer starts with "ok", so a refused
// command counts as a failure just like a lost connection.
bool TFakeProvider::Control(const QString &pathAndQuery)
{
    QStringList answer;
    return HttpGetLines(QStringLiteral("http://127.0.0.1:%1/control/").arg(httpPort_) + pathAndQuery, answer) &&
           !answer.isEmpty() && answer.first().startsWith(QLatin1String("ok"));
}

// SetScenario("slow", 2) requests /control/scenario?name=slow&delay=2. A delay of 0 is sent too;
// only a negative one is left out.
bool TFakeProvider::SetScenario(const QString &name, double delaySeconds)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("name"), name);
    if (delaySeconds >= 0)
        q.addQueryItem(QStringLiteral("delay"), QString::number(delaySeconds));
    return Control(QStringLiteral("scenario?") + q.toString(QUrl::FullyEncoded));
}

bool TFakeProvider::SetPublishedVersion(const QString &version)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("value"), version);
    return Control(QStringLiteral("version?") + q.toString(QUrl::FullyEncoded));
}

// Options that are off are left out of the query, not sent as 0: (1000, true) gives
// installer?cut_at=1000&ignore_range=1. A cutAt of 0 is a real position and is sent.
bool TFakeProvider::SetInstallerOptions(qint64 cutAt, bool ignoreRange, bool noLength)
{
    QUrlQuery q;
    if (cutAt >= 0)
        q.addQueryItem(QStringLiteral("cut_at"), QString::number(cutAt));
    if (ignoreRange)
        q.addQueryItem(QStringLiteral("ignore_range"), QStringLiteral("1"));
    if (noLength)
        q.addQueryItem(QStringLiteral("no_length"), QStringLiteral("1"));
    return Control(QStringLiteral("installer?") + q.toString(QUrl::FullyEncoded));
}

QString TFakeProvider::PublishDir() const
{
    return StateDir() + QStringLiteral("/publish");
}

bool TFakeProvider::PublishNewMessage()
{
    return Control(QStringLiteral("newmessage"));
}

bool TFakeProvider::ClearRequests()
{
    return Control(QStringLiteral("clear"));
}

// Reads the whole log anew on every call. A log that cannot be opened gives an empty list, the
// same result as no requests.
QList<TFakeRequest> TFakeProvider::Requests() const
{
    QList<TFakeRequest> out;
    QFile log(StateDir() + QStringLiteral("/requests.log"));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    while (!log.atEnd()) {
        const QByteArray line = log.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // The values go in by position and the fields are all QString, so this order must match
        // TFakeRequest; a swap would still compile. A key absent from the line gives an empty
        // string.
        out.append({o.value(QStringLiteral("listener")).toString(), o.value(QStringLiteral("local")).toString(),
                    o.value(QStringLiteral("method")).toString(), o.value(QStringLiteral("path")).toString(),
                    o.value(QStringLiteral("host")).toString(), o.value(QStringLiteral("range")).toString()});
    }
    return out;
}

bool TFakeProvider::StartForTest()
{
    testenv::PrepareHome();
    if (!Start())
        return false;
    // Must follow Start, which sets the ports that the hosts are built from.
    OverrideProviderHosts();
    return true;
}

bool TFakeProvider::ResetForTest()
{
    // Repeated for each case to undo changes the previous one made to these settings. If a control
    // request then fails, the URL templates are not rebuilt.
    OverrideProviderHosts();
    if (!SetScenario(QStringLiteral("normal")) || !ClearRequests())
        return false;
    BuildServerUrls(StatHost());
    return true;
}
