/*
 * Splits detailed statistics lines into fields and turns type codes and date texts into small
 * numbers. ParseDetailRecord yields views into the line, whose trimmed type field suits
 * TrafficTypeIndex. A TDateKeyShape must first learn its shape through Set; after that Key packs a
 * date into a sortable number and Text rebuilds the date from it. The month functions form a pair
 * too: MonthQueryOf takes apart the entries that DetailMonthList builds.
 */
#include "statistics/detailrecords.h"

#include "server/endpoints.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif
#endif

// A new entry needs its code at the same position in TypeCodes, because TrafficTypeIndex returns
// positions found there.
const QStringList TrafficTypes = {
    QStringLiteral("10 Вх.интернет"),  QStringLiteral("15 Вх.интернет(ночь)"),
    QStringLiteral("20 Исх.интернет"), QStringLiteral("1000 Локальный"),
    QStringLiteral("1001 Внутренний"), QStringLiteral("1002 Местный"),
    QStringLiteral("1003 Радио"),      QStringLiteral("1005 Медиа"),
    QStringLiteral("1008 Игровой"),    QStringLiteral("1010 Видеокамера"),
    QStringLiteral("1012 VoD"),
};

namespace {
// The codes of TrafficTypes, in table order, as the file writes them.
constexpr QByteArrayView TypeCodes[] = {"10",   "15",   "20",   "1000", "1001", "1002",
                                        "1003", "1005", "1008", "1010", "1012"};
constexpr int TypeCount = int(sizeof TypeCodes / sizeof TypeCodes[0]);

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

QByteArrayView TrimBlanks(QByteArrayView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // The cast matters: where char is signed, Windows-1251 letters from 0x80 up would be negative
    // and be trimmed as blanks.
    while (from < to && static_cast<uchar>(text[from]) <= 0x20)
        ++from;
    while (to > from && static_cast<uchar>(text[to - 1]) <= 0x20)
        --to;
    return text.sliced(from, to - from);
}

namespace {
// Every code is one to four digits: the index of each possible code text, by
// its length and its number, so a field is looked up without comparing texts.
struct TTypeLookup {
    std::array<qint8, 10 + 100 + 1000 + 10000> Index;
    TTypeLookup()
    {
        Index.fill(-1);
        for (int i = 0; i < TypeCount; ++i) {
            int slot = 0;
            if (CodeSlot(TypeCodes[i], slot))
                Index[size_t(slot)] = qint8(i);
        }
    }
    // The slot of a text of one to four digits.
    static bool CodeSlot(QByteArrayView code, int &slot)
    {
        // Each length has its own range, so leading zeros count: "15" gets slot 10 + 15 = 25,
        // "0015" gets 1110 + 15 = 1125. Entry 0 only fills the place of the rejected empty text.
        static constexpr int Base[] = {0, 0, 10, 110, 1110};
        const qsizetype size = code.size();
        if (size < 1 || size > 4)
            return false;
        unsigned n = 0;
        bool digits = true;
#pragma GCC unroll 4
        for (qsizetype i = 0; i < 4; ++i) {
            if (i < size) {
                // A character below '0' wraps to a huge unsigned value, so the one test against 9
                // catches both sides. The slot is then meaningless, and callers may use it only
                // when true is returned.
                const unsigned d = unsigned(uchar(code[i])) - unsigned('0');
                digits = digits && d <= 9;
                n = n * 10 + d;
            }
        }
        slot = Base[size] + int(n);
        return digits;
    }
};
const TTypeLookup TypeLookup;
} // namespace

int TrafficTypeIndex(QByteArrayView code)
{
    int slot = 0;
    return TTypeLookup::CodeSlot(code, slot) ? TypeLookup.Index[size_t(slot)] : -1;
}

QString TrafficTypeName(const QString &field)
{
    qsizetype from = 0;
    qsizetype to = field.size();
    while (from < to && field.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && field.at(to - 1).unicode() <= 0x20)
        --to;
    const QString code = field.mid(from, to - from);
    for (const QString &entry : TrafficTypes) {
        // The whole code is compared, not a prefix: "1000" does not match the entry that starts
        // with "10 ".
        if (QStringView(entry).left(entry.indexOf(u' ')) == code)
            return entry;
    }
    return code;
}

// The record is written only after all checks have passed, so a rejected line leaves it as it was.
bool ParseDetailRecord(QByteArrayView line, TDetailRecord &record)
{
    // Fields are short: the tabs of up to 64 bytes at a time are found as one
    // 64-bit mask, not by a call or a branch per byte.
    const char *const begin = line.data();
    const char *const end = begin + line.size();
    const char *tabs[7];
    int found = 0;
    const char *p = begin;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i tab = _mm_set1_epi8('\t');
    const auto tabsAt = [&tab](const char *at) {
        return quint64(
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), tab))));
    };
    // A window needs at least 16 bytes, or its last block would start before p; a shorter rest
    // goes to the byte loop below.
    while (found < 7 && end - p >= 16) {
        const qsizetype size = std::min<qsizetype>(end - p, 64);
        // The window's last 16 bytes, then whole blocks from its start: an
        // overlap sets the same bits twice.
        quint64 mask = tabsAt(p + size - 16) << (size - 16);
#pragma GCC unroll 3
        // With 40 bytes left, the block above covers 24 to 39 and this loop adds 0 to 15 and 16 to
        // 31. Bit i of the mask stands for p + i.
        for (qsizetype at = 0; at < 48; at += 16) {
            if (at + 16 < size)
                mask |= tabsAt(p + at) << at;
        }
        if (found == 0) {
            // Usually all seven tabs stand in the first window.
#pragma GCC unroll 7
            for (int i = 0; i < 7 && mask != 0; ++i) {
                tabs[i] = p + __builtin_ctzll(mask);
                // This clears the lowest set bit, so the next count of trailing zeros finds the
                // next tab.
                mask &= mask - 1;
                found = i + 1;
            }
        } else {
            for (; found < 7 && mask != 0; ++found) {
                tabs[found] = p + __builtin_ctzll(mask);
                mask &= mask - 1;
            }
        }
        p += size;
    }
#endif
    for (; p < end && found < 7; ++p) {
        if (*p == '\t')
            tabs[found++] = p;
    }
    if (found < 7)
        return false;
    if (tabs[0] == begin || !IsDigit(begin[0]))
        return false;
    int day = begin[0] - '0';
    // A longer date field must have a digit in second place too: "05.03" gives day 5 and "5" alone
    // does as well, but "5.03" is rejected.
    if (tabs[0] - begin > 1) {
        if (!IsDigit(begin[1]))
            return false;
        day = day * 10 + (begin[1] - '0');
    }
    record.Date = QByteArrayView(begin, tabs[0] - begin);
    record.Host = QByteArrayView(tabs[0] + 1, tabs[1] - tabs[0] - 1);
    record.Port = QByteArrayView(tabs[1] + 1, tabs[2] - tabs[1] - 1);
    record.Bytes = QByteArrayView(tabs[5] + 1, tabs[6] - tabs[5] - 1);
    // Further tabs stay part of the type, as the search stops at the seventh.
    record.Type = TrimBlanks(QByteArrayView(tabs[6] + 1, end - tabs[6] - 1));
    record.Day = day;
    return true;
}

bool HostNeedsLookup(QByteArrayView host)
{
    const QByteArrayView head = host.first(qMin<qsizetype>(3, host.size()));
    for (const char *prefix : {"10.", "192", "176", "127", "169"}) {
        if (head == QByteArrayView(prefix))
            return false;
    }
    return true;
}

TMonthList DetailMonthList(const QDate &today)
{
    const QStringList names = LocaleMonthNames();
    const int m = today.month();
    const int y = today.year();
    // The list starts six months back: for March 2024 that is month 3 + 6 = 9 of 2023, and seven
    // steps end at March 2024.
    int month = m >= 7 ? m - 6 : m + 6;
    int year = m >= 7 ? y : y - 1;
    TMonthList list;
    for (int i = 0; i < 7; ++i) {
        // The year is padded to four digits because MonthQueryOf reads it back as the last four
        // characters.
        list.Entries.append(names.value(month - 1) + u' ' + QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')));
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    list.Selected = int(list.Entries.size()) - 1;
    return list;
}

TMonthQuery MonthQueryOf(const QString &monthText)
{
    const qsizetype space = monthText.indexOf(u' ');
    return {monthText.right(4), MonthNameToNumber(space < 0 ? QString() : monthText.left(space))};
}

bool TDateKeyShape::Set(QByteArrayView date)
{
    // The old shape is dropped first, so after a failed Set the object counts as unset and Key()
    // answers NoKey.
    length_ = 0;
    if (date.size() > qsizetype(sizeof pattern_))
        return false;
    int digits = 0;
    for (qsizetype i = 0; i < date.size(); ++i) {
        // A NUL would pass for a digit's place below and overrun digitAt_.
        if (date[i] == '\0')
            return false;
        const bool digit = IsDigit(date[i]);
        pattern_[i] = digit ? '\0' : date[i];
        digits += digit ? 1 : 0;
    }
    // Nineteen nines still fit in 64 bits and stay below NoKey; a twentieth digit could overflow.
    if (digits == 0 || digits > 19)
        return false;
    length_ = date.size();
    digits_ = others_ = 0;
    for (qsizetype i = 0; i < length_; ++i) {
        if (pattern_[i] == '\0')
            digitAt_[digits_++] = quint8(i);
        else
            otherAt_[others_++] = quint8(i);
    }
    // Sixteen nibbles fill the 64 bits exactly, and as none exceeds 9 the key cannot equal NoKey.
    nibbles_ = digits_ <= 16;

    vector_ = false;
#if defined(__SSE2__) && defined(__x86_64__)
    // Under 16 characters a block would read past the text, and over 32 the two blocks would leave
    // a gap between them. The processor is asked at run time because VectorKey uses SSSE3
    // instructions.
    if (nibbles_ && length_ >= 16 && length_ <= 32 && __builtin_cpu_supports("ssse3")) {
        const qsizetype second = length_ - 16;
        for (int b = 0; b < 2; ++b) {
            const qsizetype at = b == 0 ? 0 : second;
            digitMask_[b] = otherMask_[b] = 0;
            for (int i = 0; i < 16; ++i) {
                const char c = pattern_[at + i];
                otherBytes_[b][i] = c;
                if (c == '\0')
                    digitMask_[b] |= 1u << i;
                else
                    otherMask_[b] |= 1u << i;
            }
        }
        // Digit k of the key's 16 places (right-aligned) comes from the
        // first block when its place is below 16, else from the second.
        for (int b = 0; b < 2; ++b)
            std::memset(gather_[b], 0x80, 16);
        for (int k = 0; k < digits_; ++k) {
            const int slot = 16 - digits_ + k;
            const int pos = digitAt_[k];
            // For "05.03.2024 12:34:56" there are 14 digits and the second block starts at 3: the
            // first digit goes to slot 2 from place 0, the last to slot 15 from place 18, which is
            // byte 15 of the second block.
            if (pos < 16)
                gather_[0][slot] = char(pos);
            else
                gather_[1][slot] = char(pos - second);
        }
        vector_ = true;
    }
#endif
    return true;
}

quint64 TDateKeyShape::Key(QByteArrayView date) const
{
    // The length test also guards the block reads of VectorKey, which rely on length_ and not on
    // the size of the text.
    if (date.size() != length_ || length_ == 0)
        return NoKey;
    return vector_ ? VectorKey(date.data()) : ScalarKey(date.data());
}

quint64 TDateKeyShape::ScalarKey(const char *text) const
{
    for (int i = 0; i < others_; ++i) {
        if (text[otherAt_[i]] != pattern_[otherAt_[i]])
            return NoKey;
    }
    quint64 key = 0;
    unsigned bad = 0;
    for (int i = 0; i < digits_; ++i) {
        const unsigned d = unsigned(uchar(text[digitAt_[i]])) - unsigned('0');
        bad |= d > 9 ? 1u : 0u;
        // "05.03.2024" becomes 0x05032024. A wrong character spoils the key, but bad remembers it
        // and the result is thrown away.
        key = nibbles_ ? key << 4 | d : key * 10 + d;
    }
    return bad ? NoKey : key;
}

#if defined(__SSE2__) && defined(__x86_64__)
__attribute__((target("ssse3"))) quint64 TDateKeyShape::VectorKey(const char *text) const
{
    // Per block: every digit place holds 0-9 after '0' is taken off, every
    // other place its character. Then the digits of both blocks are gathered
    // into the key's 16 places and packed two to a byte, first digit on top.
    const __m128i zero = _mm_setzero_si128();
    const __m128i nine = _mm_set1_epi8(9);
    __m128i digits = zero;
    for (int b = 0; b < 2; ++b) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + (b == 0 ? 0 : length_ - 16)));
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        // The saturating subtraction leaves 0 just for values 0 to 9; characters below '0' have
        // wrapped to 208 or more and fail as well.
        const unsigned digitOk = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(d, nine), zero)));
        const unsigned otherOk = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i *>(otherBytes_[b])))));
        if ((digitOk & digitMask_[b]) != digitMask_[b] || (otherOk & otherMask_[b]) != otherMask_[b])
            return NoKey;
        // Each digit is gathered from one block only and the other block puts 0 in its place, so
        // the OR merges them without mixing.
        digits =
            _mm_or_si128(digits, _mm_shuffle_epi8(d, _mm_load_si128(reinterpret_cast<const __m128i *>(gather_[b]))));
    }
    // The digits 2 and 4 become 16 * 2 + 4 = 0x24; the largest pair is 153, so packing to bytes
    // loses nothing.
    const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x0110)); // 16 * first + second
    const quint64 packed = quint64(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, zero)));
    // The first pair sits in the lowest byte, so the bytes are reversed to put it on top, which
    // gives the same key as ScalarKey.
    return __builtin_bswap64(packed);
}
#else
quint64 TDateKeyShape::VectorKey(const char *text) const
{
    return ScalarKey(text);
}
#endif

QByteArray TDateKeyShape::Text(quint64 key) const
{
    QByteArray text(length_, Qt::Uninitialized);
    // The last digit is the lowest part of the key, so the text is filled from its end. Leading
    // zeros return because the shape fixes the number of digits. The key must come from this shape
    // and not be NoKey.
    for (qsizetype i = length_ - 1; i >= 0; --i) {
        if (pattern_[i] == '\0') {
            if (nibbles_) {
                text[i] = char('0' + (key & 0x0F));
                key >>= 4;
            } else {
                text[i] = char('0' + key % 10);
                key /= 10;
            }
        } else {
            text[i] = pattern_[i];
        }
    }
    return text;
}
