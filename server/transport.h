// The transport under every server request: an HTTP(S) GET that returns the
// body as text lines or as bytes, an ICMP echo, and a reverse lookup. Each
// call has its own connection and no shared state, so any thread may call
// these at any time.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

inline constexpr int DefaultHttpTimeoutMs = 90000;
inline constexpr int IcmpTimeoutMs = 5000;
inline constexpr int IcmpPayloadBytes = 32;
inline constexpr int IcmpTtl = 128;

// How a request differs from the program's own: those send the program's
// agent, go to the server directly and follow no redirect.
struct THttpOptions {
    QByteArray UserAgent; // empty: the program's own
    // The proxy the environment names: http_proxy, https_proxy (lower case
    // for plain HTTP; libcurl ignores HTTP_PROXY), all_proxy and no_proxy.
    bool SystemProxy = false;
    int MaxRedirects = 0; // followed to http and https addresses only
};

// GET of url ("http://" or "https://" only). True when a complete HTTP
// response arrived, whatever its status (a 404 page counts); lines then holds
// the body as Windows-1251 text split at CR LF, LF or CR. False when the
// connection, TLS verification, sending or receiving failed, or the url is
// empty; lines is then left as it was. Redirects are not followed.
bool HttpGetLines(const QString &url, QStringList &lines);
// The same with other options.
bool HttpGetLines(const QString &url, QStringList &lines, const THttpOptions &options);

// The same request with the body written into stream (open for writing) from
// its start, as it arrives. On true a random-access stream holds exactly the
// body and is positioned at its start. On false a stream that was never
// written to is untouched; a QBuffer or file that already got part of a body
// is emptied again.
bool HttpGetStream(const QString &url, QIODevice &stream);

// Bytes from `From` on ("Range: bytes=N-"; none when From is 0); with IfRange
// (an ETag or a Last-Modified date of an earlier answer) a server whose file
// changed since answers with the whole new file instead.
struct THttpRange {
    qint64 From = 0;
    QByteArray IfRange;
};

// What the answer's headers said, for a download that resumes. After
// redirects, the last answer's.
struct THttpHead {
    long Status = 0;
    qint64 ContentLength = -1; // -1: not sent
    qint64 RangeFirst = -1;    // from Content-Range; -1: not sent
    qint64 RangeLast = -1;     // from Content-Range; -1: not sent
    qint64 RangeTotal = -1;    // from Content-Range; -1: not sent or "*"
    QByteArray ETag;           // as sent, quotes and all; empty: none
    QByteArray LastModified;   // as sent; empty: none
};

// GET of url asking for the range's bytes. onHead runs once the headers are
// in, before any body byte, also for an answer without a body; onData gets
// the body as it arrives. Either returning false stops the transfer, and so
// does cancelled() returning true (checked while waiting, too). True when a
// complete response arrived; headSeen tells whether any answer came.
bool HttpGetFrom(const QString &url, const THttpOptions &options, const THttpRange &range,
                 const std::function<bool(const THttpHead &)> &onHead,
                 const std::function<bool(const char *, size_t)> &onData, const std::function<bool()> &cancelled,
                 bool *headSeen = nullptr);

// Starts loading the HTTP library on a thread of its own, so the first
// request need not wait for it. Returns at once.
void PreloadTransport();

// How long a request may wait for the server: for the connection and then
// between any two pieces of data. HttpGetLines and HttpGetStream also end
// when that long has passed since they started, whatever arrives. Tests set
// less to reach the slow cases.
int HttpTimeoutMs();
void SetHttpTimeoutMs(int ms);

enum class TPingMethod { None, IcmpDatagram, IcmpRaw, TcpConnect };

// One ICMP echo (32 bytes of payload, TTL 128) to host, a name or a dotted
// IPv4 address with an optional ":port", waiting at most 5000 ms. Returns the
// round trip in ms, or -1 when the name does not resolve, no reply came in
// time, or the reply was an error. Where the system allows no ICMP socket, a
// TCP connection to the host's port (443 unless host names one) within the
// same time stands in; used tells which way was taken.
qint32 IcmpPing(const QString &host, TPingMethod *used = nullptr);

// The name a reverse lookup finds for a dotted IPv4 address; empty when none.
QString HostNameOfAddress(const QString &address);
