// Reads the lines of a file that may still be growing, in bounded memory.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>

namespace detailrun {

// The longest record line worth reading: eight fields of at most 65535 bytes
// and the seven tabs between them. Anything longer is no record.
inline constexpr qint64 MaxRecordLineBytes = qint64(65535) * 8 + 7;

// The lines of a file that may still be growing, without their line ends
// (CR LF, LF or CR; a final line end adds no empty line). A line is handed
// out once its end is in the file, the last one once the caller says the
// file is complete.
//
// A line longer than maxLine is never held: it is read through to its end and
// handed out as an empty view, so it still counts as a line but holds nothing.
class TLineReader {
public:
    explicit TLineReader(const QString &path, qint64 maxLine = MaxRecordLineBytes)
        : file_(path), maxLine_(std::max<qint64>(maxLine, 1)), capacity_(std::max<qint64>(4 << 20, maxLine_ * 2 + 2))
    {
    }

    bool Open(qint64 from = 0)
    {
        return file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && (from == 0 || file_.seek(from));
    }
    bool IsOpen() const { return file_.isOpen(); }
    // Bytes of the file behind the lines handed out so far (and of an
    // over-long line being skipped).
    qint64 Consumed() const { return consumed_; }

    // Hands out the lines the file holds now; with complete, the file has
    // stopped growing. onLine returns false to stop the reading for good.
    // False on a read error.
    template <typename F> bool Read(bool complete, F &&onLine)
    {
        if (stopped_)
            return true;
        if (!buffer_)
            buffer_.reset(new char[size_t(capacity_)]);
        while (true) {
            const qint64 n = file_.read(buffer_.get() + have_, capacity_ - have_);
            if (n < 0)
                return false;
            have_ += n;
            const bool atEnd = n == 0 && complete;
            const char *p = buffer_.get();
            const char *const end = p + have_;
            // The next LF at or after p, searched again only once p has
            // passed it: a file of CR line ends stays linear.
            const char *nl = nullptr;
            bool noMoreNl = false;
            while (p < end) {
                if (!noMoreNl && (!nl || nl < p)) {
                    nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
                    noMoreNl = nl == nullptr;
                }
                const char *limit = nl ? nl : end;
                const auto *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(limit - p)));
                const char *lineEnd;
                const char *next;
                if (cr) {
                    if (cr + 1 == end && !atEnd)
                        break; // the LF of a CR LF may still come
                    lineEnd = cr;
                    next = cr + 1 < end && cr[1] == '\n' ? cr + 2 : cr + 1;
                } else if (nl) {
                    lineEnd = nl;
                    next = nl + 1;
                } else {
                    if (!atEnd)
                        break; // not a whole line yet
                    lineEnd = end;
                    next = end;
                }
                const bool tooLong = skipping_ || lineEnd - p > maxLine_;
                skipping_ = false;
                if (!onLine(tooLong ? QByteArrayView() : QByteArrayView(p, lineEnd - p))) {
                    stopped_ = true;
                    return true;
                }
                consumed_ += next - p;
                p = next;
            }
            if (atEnd && skipping_ && p == end) {
                // The file ends inside a line already dropped.
                skipping_ = false;
                if (!onLine(QByteArrayView())) {
                    stopped_ = true;
                    return true;
                }
            }
            qint64 rest = end - p;
            if (rest > maxLine_) {
                // No line end in sight and already too long: drop what is
                // here, but keep a last CR, whose LF may still follow.
                const qint64 drop = p[rest - 1] == '\r' ? rest - 1 : rest;
                consumed_ += drop;
                p += drop;
                rest -= drop;
                skipping_ = true;
            }
            std::memmove(buffer_.get(), p, size_t(rest));
            have_ = rest;
            if (n == 0)
                return true;
        }
    }

private:
    QFile file_;
    qint64 maxLine_;
    std::unique_ptr<char[]> buffer_;
    qint64 capacity_;
    qint64 have_ = 0;
    qint64 consumed_ = 0;
    bool skipping_ = false;
    bool stopped_ = false;
};

} // namespace detailrun
