/*
 * Turns dates of one fixed layout into 64-bit integers and back. Set learns the layout from a
 * sample, recording which places hold digits and which hold fixed characters. Key then checks a
 * text against that layout and packs its digits, with SSSE3 where Set found it usable and one
 * digit at a time otherwise, both giving the same key. Text reverses the packing.
 */
#include "statistics/datekeyshape.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif
#endif

namespace {
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

bool TDateKeyShape::Set(QByteArrayView date)
{
    // Stays 0 on any early return, so after a failed Set every Key call yields NoKey.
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
    // Nineteen decimal digits are the most that always fit in 64 bits.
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
    // Up to 16 digits take four bits each, so "2024-01-15" becomes 0x20240115; 17 to 19 digits
    // need a plain decimal number. Either way the first digit weighs most, so keys of one shape
    // sort like their digits.
    nibbles_ = digits_ <= 16;

    vector_ = false;
#if defined(__SSE2__) && defined(__x86_64__)
    if (nibbles_ && length_ >= 16 && length_ <= 32 && __builtin_cpu_supports("ssse3")) {
        // The second block ends at the last character and may overlap the first: for length 19 it
        // starts at 3, so the blocks cover 0-15 and 3-18 without reading outside the text.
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
            // In "2024-01-15 10:20:30" there are 14 digits, so the first goes to slot 2. The one
            // at position 17 is digit 12: it goes to slot 14 and is read from index 14 of the
            // second block.
            const int slot = 16 - digits_ + k;
            const int pos = digitAt_[k];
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
        // Characters below '0' wrap to large unsigned values, so one comparison rejects both
        // sides. The key may be garbage by then, but bad discards it.
        const unsigned d = unsigned(uchar(text[digitAt_[i]])) - unsigned('0');
        bad |= d > 9 ? 1u : 0u;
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
        // Saturating subtraction leaves 0 exactly for values 0 to 9.
        const unsigned digitOk = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(d, nine), zero)));
        const unsigned otherOk = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i *>(otherBytes_[b])))));
        // Only the places each mask names count; the other bits of the comparison results mean
        // nothing.
        if ((digitOk & digitMask_[b]) != digitMask_[b] || (otherOk & otherMask_[b]) != otherMask_[b])
            return NoKey;
        digits =
            _mm_or_si128(digits, _mm_shuffle_epi8(d, _mm_load_si128(reinterpret_cast<const __m128i *>(gather_[b]))));
    }
    const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x0110)); // 16 * first + second
    // Each pair is at most 0x99, so narrowing to bytes loses nothing. The first pair lands in the
    // lowest byte, and the swap below moves it to the top, as in ScalarKey.
    const quint64 packed = quint64(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, zero)));
    return __builtin_bswap64(packed);
}
#else
quint64 TDateKeyShape::VectorKey(const char *text) const
{
    // Set leaves vector_ false in this build, so Key does not come here.
    return ScalarKey(text);
}
#endif

QByteArray TDateKeyShape::Text(quint64 key) const
{
    QByteArray text(length_, Qt::Uninitialized);
    // Runs backwards because the last digit is the lowest in the key. The key must come from this
    // same shape, as nothing here checks it.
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
