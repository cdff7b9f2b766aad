/*
 * Turns bytes in Windows-1251, KOI8-R and other named encodings into UTF-16 or UTF-8, and text
 * back into Windows-1251. Each Cyrillic page is a 128-entry table for the bytes from 0x80 up;
 * lower bytes are ASCII and stand for themselves. Decoding to text looks characters up in that
 * table, while the UTF-8 route first turns it into ready byte sequences, so those two pages need
 * no QString in between. Both lookups by name use the same normalised spelling, and the UTF-8 one
 * falls back on the text one for names it does not handle itself.
 */
#include "news/codepages.h"

#include "base/textcodec.h"

#include <QStringDecoder>

#include <array>
#include <cstring>

namespace {
// Upper halves of the two Cyrillic code pages as feeds are read: an unused
// byte is U+FFFD, not a control character in a page's text.
constexpr std::array<char16_t, 128> Cp1251High = [] {
    std::array<char16_t, 128> t{};
    for (int i = 0; i < 128; ++i)
        t[i] = Cp1251UpperHalf[i] == 0x0098 ? char16_t(0xFFFD) : Cp1251UpperHalf[i];
    return t;
}();
// Byte 0x98 is index 0x18 and byte 0xFF is index 0x7F, so a table that is shifted or lost its
// replacement entry does not compile.
static_assert(Cp1251High[0x18] == 0xFFFD && Cp1251High[0x7F] == 0x044F);
// Indexed by the byte minus 0x80, in byte order; moving an entry changes what its byte decodes to.
constexpr char16_t Koi8rHigh[128] = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584,
    0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265,
    0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555,
    0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E, 0x255F, 0x2560, 0x2561, 0x0401,
    0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9, 0x044E,
    0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C,
    0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437,
    0x0448, 0x044D, 0x0449, 0x0447, 0x044A, 0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422,
    0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

// Each byte gives exactly one UTF-16 unit, so the string is sized once and every unit of it is
// written. high must have 128 entries.
QString DecodeHigh(const QByteArray &bytes, const char16_t *high)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (const char ch : bytes) {
        // Where char is signed, a byte such as 0xE0 would be negative, pass the ASCII test and
        // never reach the table.
        const auto c = static_cast<unsigned char>(ch);
        *d++ = c < 0x80 ? QChar(c) : QChar(high[c - 0x80]);
    }
    return out;
}

// The UTF-8 form of each upper-half byte: up to three bytes, then the length.
struct TUtf8Table {
    unsigned char Bytes[128][4];
    explicit TUtf8Table(const char16_t *high)
    {
        for (int i = 0; i < 128; ++i) {
            const char16_t u = high[i];
            unsigned char *b = Bytes[i];
            // Two bytes are enough below U+0800: U+0430 gives 0xC0 | 0x10 = 0xD0 and 0x80 | 0x30 =
            // 0xB0. There is no one-byte form, so a table entry must be 0x80 or more.
            if (u < 0x800) {
                b[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
                b[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
                b[2] = 0;
                b[3] = 2;
            } else {
                // U+2500 gives E2 94 80. Surrogates are not handled, so an entry must be a whole
                // character.
                b[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
                b[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
                b[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
                b[3] = 3;
            }
        }
    }
};

QByteArray HighToUtf8(const QByteArray &bytes, const TUtf8Table &table)
{
    // Three bytes for each input byte at most, plus room for the last copy.
    QByteArray out(bytes.size() * 3 + 4, Qt::Uninitialized);
    char *d = out.data();
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            *d++ = char(c);
        } else {
            const unsigned char *b = table.Bytes[c - 0x80];
            // Copies three bytes whatever the length, then moves on by the real length; the next
            // character overwrites a spare byte.
            memcpy(d, b, 3);
            d += b[3];
        }
    }
    // Drops the unused room and any spare byte of the last copy.
    out.truncate(d - out.constData());
    return out;
}

// "Windows-1251" and " windows_1251 " both become "windows1251", so names compared with the result
// must be lower case without hyphens or underscores.
QString Normalised(const QString &name)
{
    QString n = name.trimmed().toLower();
    n.remove(u'-');
    n.remove(u'_');
    return n;
}
} // namespace

QString DecodeCp1251(const QByteArray &bytes)
{
    return DecodeHigh(bytes, Cp1251High.data());
}

QString DecodeKoi8r(const QByteArray &bytes)
{
    return DecodeHigh(bytes, Koi8rHigh);
}

void AppendCp1251Lossy(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char *d = out.data() + at;
    for (const QChar ch : text) {
        // Zero from Cp1251ByteOf is taken as "no such character"; a real U+0000 is below 0x80 and
        // is written as itself.
        const char16_t u = ch.unicode();
        // U+0098 has no place in a page: its byte stands for nothing there.
        const unsigned char b = u == 0x0098 ? 0 : Cp1251ByteOf(u);
        *d++ = u < 0x80 ? char(u) : b ? char(b) : '?';
    }
}

QByteArray EncodeCp1251Lossy(const QString &text, const char *tail)
{
    QByteArray out;
    out.reserve(text.size() + (tail ? qsizetype(strlen(tail)) : 0));
    AppendCp1251Lossy(out, text);
    if (tail)
        out += tail;
    return out;
}

bool ToUtf8Named(const QByteArray &bytes, const QString &encoding, QByteArray &utf8)
{
    const QString n = Normalised(encoding);
    if (n.isEmpty() || n == QLatin1String("utf8")) {
        utf8 = bytes;
        return true;
    }
    if (n == QLatin1String("windows1251") || n == QLatin1String("cp1251") || n == QLatin1String("xcp1251")) {
        // Built on the first call that needs it and kept for later ones.
        static const TUtf8Table table(Cp1251High.data());
        utf8 = HighToUtf8(bytes, table);
        return true;
    }
    if (n == QLatin1String("koi8r") || n == QLatin1String("koi8")) {
        static const TUtf8Table table(Koi8rHigh);
        utf8 = HighToUtf8(bytes, table);
        return true;
    }
    QString text;
    // utf8 is left untouched when this fails.
    if (!DecodeNamed(bytes, encoding, text))
        return false;
    utf8 = text.toUtf8();
    return true;
}

bool DecodeNamed(const QByteArray &bytes, const QString &encoding, QString &text)
{
    const QString n = Normalised(encoding);
    if (n.isEmpty() || n == QLatin1String("utf8")) {
        // Stateless, so a sequence cut off at the end is replaced at once and not held back for a
        // next call. Malformed UTF-8 still returns true.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(bytes);
        return true;
    }
    if (n == QLatin1String("windows1251") || n == QLatin1String("cp1251") || n == QLatin1String("xcp1251")) {
        text = DecodeCp1251(bytes);
        return true;
    }
    if (n == QLatin1String("koi8r") || n == QLatin1String("koi8")) {
        text = DecodeKoi8r(bytes);
        return true;
    }
    if (n == QLatin1String("usascii") || n == QLatin1String("ascii") || n == QLatin1String("iso88591") ||
        n == QLatin1String("latin1")) {
        text = QString::fromLatin1(bytes);
        return true;
    }
    // Qt gets the name with its hyphens, not the normalised one. False from here on means an
    // unknown name or bytes that do not decode; in the second case text has already been set.
    QStringDecoder decoder(encoding.trimmed().toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return false;
    text = decoder.decode(bytes);
    return !decoder.hasError();
}
