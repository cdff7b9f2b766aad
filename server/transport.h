// The transport under every server request: an HTTP(S) GET that returns the
// body as text lines or as bytes, an ICMP echo, and a reverse lookup. Each
// call has its own connection and no shared state, so any thread may call
// these at any time.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

inline constexpr int DefaultHttpTimeoutMs = 90000;
inline constexpr int IcmpTimeoutMs = 5000;
inline constexpr int IcmpPayloadBytes = 32;
inline constexpr int IcmpTtl = 128;

// GET of url ("http://" or "https://" only). True when a complete HTTP
// response arrived, whatever its status (a 404 page counts); lines then holds
// the body as Windows-1251 text split at CR LF, LF or CR. False when the
// connection, TLS verification, sending or receiving failed, or the url is
// empty; lines is then left as it was. Redirects are not followed.
bool HttpGetLines(const QString &url, QStringList &lines);

// The same request with the body written into stream (open for writing) from
// its start, as it arrives. On true a random-access stream holds exactly the
// body and is positioned at its start. On false a stream that was never
// written to is untouched; a QBuffer or file that already got part of a body
// is emptied again.
bool HttpGetStream(const QString &url, QIODevice &stream);

// What the answer's headers said, for a download that resumes.
struct THttpHead {
    long Status = 0;
    qint64 ContentLength = -1; // -1: not sent
    qint64 RangeFirst = -1;    // from Content-Range; -1: not sent
    qint64 RangeTotal = -1;    // from Content-Range; -1: not sent or "*"
};

// GET of url asking for its bytes from offset `from` on ("Range: bytes=N-";
// no Range header when from is 0). onHead runs once the headers are in,
// before any body byte, also for an answer without a body; onData gets the
// body as it arrives. Either returning false stops the transfer, and so does
// cancelled() returning true (checked while waiting, too). True when a
// complete response arrived; headSeen tells whether any answer came.
bool HttpGetFrom(const QString &url, qint64 from, const std::function<bool(const THttpHead &)> &onHead,
                 const std::function<bool(const char *, size_t)> &onData, const std::function<bool()> &cancelled,
                 bool *headSeen = nullptr);

// How long a request may wait for the server: for the connection and then
// between any two pieces of data. Tests set less to reach the slow cases.
// Starts loading the HTTP library on a thread of its own, so the first
// request need not wait for it. Returns at once.
void PreloadTransport();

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
