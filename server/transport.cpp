#include "server/transport.h"

#include "base/textcodec.h"
#include "base/trace.h"
#include "core/providerconfig.h"
#include "platform/icmp.h"
#include "platform/resolver.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDevice>
#include <QLibrary>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace {
using Clock = std::chrono::steady_clock;

std::atomic<int> g_timeoutMs{DefaultHttpTimeoutMs};

// Text answers (status, pages, feeds) are small; a runaway body must not eat
// the memory. The large gzip goes through HttpGetStream, which keeps nothing.
constexpr qsizetype MaxTextBodyBytes = 64 * 1024 * 1024;

struct TTransfer {
    std::function<bool(const char *, size_t)> Sink; // false stops the transfer
    Clock::time_point LastActivity;
    int TimeoutMs = DefaultHttpTimeoutMs;
    // The timeout also bounds the whole request, counted from its start: a
    // server that drips a byte now and then must not hold it for ever.
    bool WholeDeadline = false;
    QByteArray TrustedPem;  // given to curl as its CA blob when not empty
    QByteArray NameToCheck; // the name the certificate must carry when it is not the URL's host

    THttpOptions Options;
    qint64 From = 0;                 // asks for the bytes from here on when > 0
    QByteArray IfRange;              // sent with the range when not empty
    std::function<bool()> Cancelled; // true stops the transfer
    QList<QByteArray> Headers;       // header lines of the last response
};

// libcurl is loaded with the first transfer, on the worker that makes it:
// it and the two dozen libraries it pulls in cost about as much to load as
// the whole of Qt, and nothing before the tray icon needs them.
struct TCurl {
    decltype(&curl_global_init) GlobalInit = nullptr;
    decltype(&curl_version_info) VersionInfo = nullptr;
    decltype(&curl_easy_init) EasyInit = nullptr;
    decltype(&curl_easy_setopt) EasySetopt = nullptr;
    decltype(&curl_easy_perform) EasyPerform = nullptr;
    decltype(&curl_easy_getinfo) EasyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) EasyCleanup = nullptr;
    decltype(&curl_slist_append) SlistAppend = nullptr;
    decltype(&curl_slist_free_all) SlistFreeAll = nullptr;
    decltype(&curl_url) Url = nullptr;
    decltype(&curl_url_set) UrlSet = nullptr;
    decltype(&curl_url_get) UrlGet = nullptr;
    decltype(&curl_url_cleanup) UrlCleanup = nullptr;
    decltype(&curl_free) Free = nullptr;
};

// Null when libcurl cannot be loaded: every transfer then fails.
const TCurl *Curl()
{
    static const TCurl *const api = []() -> const TCurl * {
        static QLibrary library(QStringLiteral("curl"), 4);
        if (!library.load())
            return nullptr;
        static TCurl c;
        bool ok = true;
        const auto resolve = [&ok](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
            ok = ok && fn;
        };
        resolve(c.GlobalInit, "curl_global_init");
        resolve(c.VersionInfo, "curl_version_info");
        resolve(c.EasyInit, "curl_easy_init");
        resolve(c.EasySetopt, "curl_easy_setopt");
        resolve(c.EasyPerform, "curl_easy_perform");
        resolve(c.EasyGetinfo, "curl_easy_getinfo");
        resolve(c.EasyCleanup, "curl_easy_cleanup");
        resolve(c.SlistAppend, "curl_slist_append");
        resolve(c.SlistFreeAll, "curl_slist_free_all");
        resolve(c.Url, "curl_url");
        resolve(c.UrlSet, "curl_url_set");
        resolve(c.UrlGet, "curl_url_get");
        resolve(c.UrlCleanup, "curl_url_cleanup");
        resolve(c.Free, "curl_free");
        if (!ok || c.GlobalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        return &c;
    }();
    return api;
}

} // namespace

void PreloadTransport()
{
    std::thread([] { Curl(); }).detach();
}

namespace {
// The system roots as the folder of hashed names that the system keeps beside
// its bundle file: a connection then reads only the issuer it needs, where the
// bundle (over a hundred certificates) would be parsed whole every time.
// Empty when libcurl knows no such folder or it holds no hashed names; the
// bundle is used then.
const QByteArray &SystemCaFolder()
{
    static const QByteArray folder = [] {
        const curl_version_info_data *v = Curl()->VersionInfo(CURLVERSION_NOW);
        if (!v || !v->capath || !v->capath[0])
            return QByteArray();
        // A name of eight characters and ".0", tested as text (a wildcard
        // would compile a pattern, and pcre2's JIT compiler with it).
        QDirIterator it(QString::fromLocal8Bit(v->capath), QDir::Files);
        while (it.hasNext()) {
            const QString name = it.nextFileInfo().fileName();
            if (name.size() == 10 && name.endsWith(QLatin1String(".0")))
                return QByteArray(v->capath);
        }
        return QByteArray();
    }();
    return folder;
}

// Windows-1251 on the wire like every other text of the program. Values go
// into the query unescaped, but bytes no request line can carry are
// percent-encoded, and so is "#", which would otherwise end the query early.
QByteArray UrlBytes(const QString &url)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray raw = ToCp1251(url);
    QByteArray out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '#') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

size_t OnBody(char *data, size_t size, size_t count, void *userp)
{
    auto *t = static_cast<TTransfer *>(userp);
    const size_t n = size * count;
    t->LastActivity = Clock::now();
    return t->Sink(data, n) ? n : CURL_WRITEFUNC_ERROR;
}

size_t OnHeader(char *data, size_t size, size_t count, void *userp)
{
    auto *t = static_cast<TTransfer *>(userp);
    t->LastActivity = Clock::now();
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // A new status line (after an interim answer) starts a new header set.
    if (line.startsWith("HTTP/"))
        t->Headers.clear();
    if (!line.isEmpty() && t->Headers.size() < 200)
        t->Headers.append(line);
    return size * count;
}

int OnProgress(void *userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *t = static_cast<const TTransfer *>(userp);
    if (t->Cancelled && t->Cancelled())
        return 1;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t->LastActivity);
    return idle.count() > t->TimeoutMs ? 1 : 0;
}

CURLcode OnSslContext(CURL *, void *sslCtx, void *userp)
{
    const auto *t = static_cast<const TTransfer *>(userp);
    // OpenSSL checks the name during chain verification; curl's own check
    // (which would compare with the URL's address) is off for this request.
    X509_VERIFY_PARAM *param = SSL_CTX_get0_param(static_cast<SSL_CTX *>(sslCtx));
    const bool isIp = IsDottedIpv4(QString::fromLatin1(t->NameToCheck));
    const int ok = isIp ? X509_VERIFY_PARAM_set1_ip_asc(param, t->NameToCheck.constData())
                        : X509_VERIFY_PARAM_set1_host(param, t->NameToCheck.constData(), 0);
    return ok == 1 ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

QString UrlHost(const TCurl &curl, CURLU *parsed)
{
    char *part = nullptr;
    if (curl.UrlGet(parsed, CURLUPART_HOST, &part, 0) != CURLUE_OK || !part)
        return {};
    QString host = QString::fromLatin1(part);
    curl.Free(part);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    return host;
}

// What curl is to trust besides the system roots: the edition's PEM. The
// blob takes the place of curl's bundle file, so where the system keeps no
// hashed folder (read through CURLOPT_CAPATH) the bundle goes in after it.
QByteArray TrustedPem(const QByteArray &extra)
{
    if (extra.isEmpty() || !SystemCaFolder().isEmpty())
        return extra;
    static const QByteArray bundle = [] {
        const curl_version_info_data *v = Curl()->VersionInfo(CURLVERSION_NOW);
        if (!v || !v->cainfo || !v->cainfo[0])
            return QByteArray();
        QFile file(QString::fromLocal8Bit(v->cainfo));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bundle.isEmpty() ? extra : extra + '\n' + bundle;
}

// Why the server's certificate was refused, for the trace. Only the host and
// port of the address: its query may carry the password. curl's messages for
// this failure name nothing more than the host.
void TraceVerifyFailure(const TCurl &curl, CURL *h, CURLU *parsed, const QString &host, const char *errorText)
{
    if (!lcKvtTrace().isInfoEnabled())
        return;
    QString port;
    char *part = nullptr;
    if (curl.UrlGet(parsed, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK && part) {
        port = QString::fromLatin1(part);
        curl.Free(part);
    }
    long verify = X509_V_OK;
    if (curl.EasyGetinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify) != CURLE_OK)
        verify = X509_V_OK;
    Trace("tls-verify-failed",
          QStringLiteral("%1:%2 verify result %3 (%4); %5")
              .arg(host, port)
              .arg(verify)
              .arg(QString::fromLatin1(X509_verify_cert_error_string(verify)), QString::fromLocal8Bit(errorText)));
}

template <typename T> bool Set(CURL *h, CURLoption option, T value)
{
    return Curl()->EasySetopt(h, option, value) == CURLE_OK;
}

// One GET on a fresh handle. True when a complete HTTP response arrived.
bool Perform(const QString &url, TTransfer &t)
{
    const bool https = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    const bool http = url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    if (url.isEmpty() || (!https && !http))
        return false;
    const TCurl *curl = Curl();
    if (!curl)
        return false;

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl->Url(), curl->UrlCleanup);
    if (!parsed || curl->UrlSet(parsed.get(), CURLUPART_URL, UrlBytes(url).constData(), 0) != CURLUE_OK)
        return false;
    const QString host = UrlHost(*curl, parsed.get());
    if (host.isEmpty())
        return false;

    char errorText[CURL_ERROR_SIZE] = {}; // before the handle, which writes to it until its end
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl->EasyInit(), curl->EasyCleanup);
    CURL *h = handle.get();
    if (!h)
        return false;

    t.TimeoutMs = HttpTimeoutMs();
    const THttpOptions &o = t.Options;
    const bool follow = o.MaxRedirects > 0;
    bool ok = Set(h, CURLOPT_CURLU, parsed.get()) && Set(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
              Set(h, CURLOPT_HTTPGET, 1L) && Set(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) &&
              Set(h, CURLOPT_NOSIGNAL, 1L) && Set(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) &&
              Set(h, CURLOPT_CONNECTTIMEOUT_MS, long(t.TimeoutMs)) && Set(h, CURLOPT_WRITEFUNCTION, OnBody) &&
              Set(h, CURLOPT_WRITEDATA, &t) && Set(h, CURLOPT_HEADERFUNCTION, OnHeader) &&
              Set(h, CURLOPT_HEADERDATA, &t) && Set(h, CURLOPT_XFERINFOFUNCTION, OnProgress) &&
              Set(h, CURLOPT_XFERINFODATA, &t) && Set(h, CURLOPT_NOPROGRESS, 0L);
    if (ok && t.WholeDeadline)
        ok = Set(h, CURLOPT_TIMEOUT_MS, long(t.TimeoutMs));
    // Without CURLOPT_PROXY libcurl takes the proxy from the environment.
    if (ok && !o.SystemProxy)
        ok = Set(h, CURLOPT_PROXY, "");
    if (ok && follow)
        ok = Set(h, CURLOPT_MAXREDIRS, long(o.MaxRedirects)) && Set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    const QByteArray agent = o.UserAgent.isEmpty() ? "kvtquelt/" + Provider().Version.toLatin1() : o.UserAgent;
    ok = ok && Set(h, CURLOPT_USERAGENT, agent.constData());
    const QByteArray range = QByteArray::number(t.From) + '-';
    if (ok && t.From > 0)
        ok = Set(h, CURLOPT_RANGE, range.constData());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl->SlistFreeAll);
    if (ok && t.From > 0 && !t.IfRange.isEmpty()) {
        const QByteArray line = "If-Range: " + t.IfRange;
        headers.reset(curl->SlistAppend(nullptr, line.constData()));
        ok = headers && Set(h, CURLOPT_HTTPHEADER, headers.get());
    }

    // A redirect may lead from http to https, so those follow the same rules.
    if (ok && (https || follow)) {
        const TProviderConfig provider = Provider();
        t.TrustedPem = TrustedPem(provider.ExtraCaPem);
        // The internal fallback address serves the statistics server's own
        // certificate, so that is the name to expect there.
        const QString fallback = HostWithoutPort(provider.FallbackAddress);
        const QString statName = HostWithoutPort(provider.StatHost);
        if (!fallback.isEmpty() && !statName.isEmpty() && host.compare(fallback, Qt::CaseInsensitive) == 0)
            t.NameToCheck = statName.toLatin1();
        ok = Set(h, CURLOPT_SSL_VERIFYPEER, 1L) && Set(h, CURLOPT_SSL_VERIFYHOST, t.NameToCheck.isEmpty() ? 2L : 0L);
        if (ok && !SystemCaFolder().isEmpty())
            ok = Set(h, CURLOPT_CAINFO, static_cast<const char *>(nullptr)) &&
                 Set(h, CURLOPT_CAPATH, SystemCaFolder().constData());
        if (ok && !t.TrustedPem.isEmpty()) {
            // Not copied: t outlives the handle.
            curl_blob blob{t.TrustedPem.data(), size_t(t.TrustedPem.size()), CURL_BLOB_NOCOPY};
            ok = Set(h, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (ok && !t.NameToCheck.isEmpty())
            ok = Set(h, CURLOPT_SSL_CTX_FUNCTION, OnSslContext) && Set(h, CURLOPT_SSL_CTX_DATA, &t);
    }
    ok = ok && Set(h, CURLOPT_ERRORBUFFER, errorText);
    if (!ok)
        return false;

    t.LastActivity = Clock::now();
    const CURLcode result = curl->EasyPerform(h);
    if (result == CURLE_PEER_FAILED_VERIFICATION)
        TraceVerifyFailure(*curl, h, parsed.get(), host, errorText);
    if (result != CURLE_OK)
        return false;
    long status = 0;
    curl->EasyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status > 0;
}

void CutTo(QIODevice &device, qint64 size)
{
    if (auto *buffer = qobject_cast<QBuffer *>(&device)) {
        if (buffer->size() > size)
            buffer->buffer().truncate(size);
    } else if (auto *file = qobject_cast<QFileDevice *>(&device)) {
        if (file->size() > size)
            file->resize(size);
    }
}

quint16 PortOf(const QString &hostAndPort, quint16 fallback)
{
    const qsizetype colon = hostAndPort.lastIndexOf(u':');
    if (colon < 0 || hostAndPort.indexOf(u':') != colon)
        return fallback;
    bool ok = false;
    const uint port = hostAndPort.mid(colon + 1).toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : fallback;
}
} // namespace

namespace {
qint64 HeaderNumber(const QByteArray &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

THttpHead ParseHead(const QList<QByteArray> &lines)
{
    THttpHead head;
    for (const QByteArray &line : lines) {
        if (line.startsWith("HTTP/")) {
            const QList<QByteArray> parts = line.split(' ');
            head.Status = parts.size() > 1 ? parts.at(1).toLong() : 0;
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            head.ContentLength = HeaderNumber(value);
        } else if (name == "content-range" && value.startsWith("bytes ")) {
            // "bytes FIRST-LAST/TOTAL", TOTAL may be "*".
            const QByteArray range = value.mid(6);
            const qsizetype dash = range.indexOf('-');
            const qsizetype slash = range.indexOf('/');
            if (dash > 0 && slash > dash) {
                head.RangeFirst = HeaderNumber(range.left(dash));
                head.RangeLast = HeaderNumber(range.mid(dash + 1, slash - dash - 1));
                head.RangeTotal = HeaderNumber(range.mid(slash + 1));
            }
        } else if (name == "etag") {
            head.ETag = value;
        } else if (name == "last-modified") {
            head.LastModified = value;
        }
    }
    return head;
}
} // namespace

bool HttpGetFrom(const QString &url, const THttpOptions &options, const THttpRange &range,
                 const std::function<bool(const THttpHead &)> &onHead,
                 const std::function<bool(const char *, size_t)> &onData, const std::function<bool()> &cancelled,
                 bool *headSeen)
{
    TTransfer t;
    t.Options = options;
    t.From = range.From > 0 ? range.From : 0;
    t.IfRange = range.IfRange;
    t.Cancelled = cancelled;
    bool head = false;
    bool headOk = true;
    const auto deliverHead = [&] {
        if (!head) {
            head = true;
            headOk = onHead(ParseHead(t.Headers));
        }
        return headOk;
    };
    t.Sink = [&](const char *data, size_t n) {
        if (!deliverHead())
            return false;
        if (cancelled && cancelled())
            return false;
        return n == 0 || onData(data, n);
    };
    bool ok = Perform(url, t);
    // An answer without a body never reached the sink.
    if (!head && !t.Headers.isEmpty())
        ok = deliverHead() && ok;
    if (headSeen)
        *headSeen = head;
    return ok && headOk;
}

int HttpTimeoutMs()
{
    return g_timeoutMs.load();
}

void SetHttpTimeoutMs(int ms)
{
    g_timeoutMs.store(ms > 0 ? ms : DefaultHttpTimeoutMs);
}

bool HttpGetLines(const QString &url, QStringList &lines)
{
    return HttpGetLines(url, lines, THttpOptions());
}

bool HttpGetLines(const QString &url, QStringList &lines, const THttpOptions &options)
{
    QByteArray body;
    TTransfer t;
    t.Options = options;
    t.WholeDeadline = true;
    t.Sink = [&body](const char *data, size_t n) {
        if (body.size() + qsizetype(n) > MaxTextBodyBytes)
            return false;
        body.append(data, qsizetype(n));
        return true;
    };
    if (!Perform(url, t))
        return false;
    lines = SplitTextLines(FromCp1251(body));
    return true;
}

bool HttpGetStream(const QString &url, QIODevice &stream)
{
    if (!stream.isOpen() || !stream.isWritable())
        return false;
    const bool seekable = !stream.isSequential();
    bool started = false;
    qint64 written = 0;
    TTransfer t;
    t.WholeDeadline = true;
    t.Sink = [&](const char *data, size_t n) {
        if (!started) {
            started = true;
            if (seekable && !stream.seek(0))
                return false;
        }
        if (n == 0)
            return true;
        if (stream.write(data, qint64(n)) != qint64(n))
            return false;
        written += qint64(n);
        return true;
    };
    const bool ok = Perform(url, t);
    if (seekable && (ok || started)) {
        // Exactly the body on success; nothing of a broken one on failure.
        CutTo(stream, ok ? written : 0);
        stream.seek(0);
    }
    return ok;
}

qint32 IcmpPing(const QString &host, TPingMethod *used)
{
    if (used)
        *used = TPingMethod::None;
    const QString address = ResolveIpv4(HostWithoutPort(host));
    if (address.isEmpty())
        return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(IcmpTimeoutMs);
    const auto remaining = [&deadline] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? int(left) : 0;
    };
    const std::pair<TIcmpSocketKind, TPingMethod> kinds[] = {
        {TIcmpSocketKind::Datagram, TPingMethod::IcmpDatagram},
        {TIcmpSocketKind::Raw, TPingMethod::IcmpRaw},
    };
    for (const auto &[kind, method] : kinds) {
        const TEchoResult r = IcmpEcho(kind, address, IcmpPayloadBytes, IcmpTtl, remaining());
        if (r.Status == TEchoStatus::NotPermitted)
            continue;
        if (used)
            *used = method;
        return r.Status == TEchoStatus::Reply ? r.RoundTripMs : -1;
    }
    // No ICMP socket allowed here: whether the server takes a connection is
    // the next best sign that it is reachable.
    if (used)
        *used = TPingMethod::TcpConnect;
    return TcpConnectTime(address, PortOf(host, 443), remaining());
}

QString HostNameOfAddress(const QString &address)
{
    return ReverseLookupIpv4(address);
}
