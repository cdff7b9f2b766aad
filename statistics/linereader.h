// Reads the lines of a file that may still be growing, in bounded memory.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace detailrun {

// The first CR or LF in [p, end), or end: one pass, 16 bytes at a time.
inline const char *FindLineEnd(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (m != 0)
            return p + __builtin_ctz(unsigned(m));
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\r' || *p == '\n')
            return p;
    }
    return end;
}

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
            while (p < end) {
                const char *const eol = FindLineEnd(p, end);
                const char *lineEnd;
                const char *next;
                if (eol == end) {
                    if (!atEnd)
                        break; // not a whole line yet
                    lineEnd = end;
                    next = end;
                } else if (*eol == '\r') {
                    if (eol + 1 == end && !atEnd)
                        break; // the LF of a CR LF may still come
                    lineEnd = eol;
                    next = eol + 1 < end && eol[1] == '\n' ? eol + 2 : eol + 1;
                } else {
                    lineEnd = eol;
                    next = eol + 1;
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
