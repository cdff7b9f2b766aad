/*
 * Converts text between Windows-1251 bytes and QString using the tables in the header, and splits
 * text into lines. Bytes below 0x80 pass unchanged both ways; CharsOutsideCp1251 finds what would
 * be lost by running both conversions.
 */
#include "base/textcodec.h"

namespace {
constexpr char kSubstitute = 0x1A; // what the platform's encoder writes for a character it lacks
} // namespace

// Each byte becomes exactly one UTF-16 unit, so the uninitialized string is filled completely:
// 0xC0 reads entry 64, U+0410.
QString FromCp1251(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        *out++ = c < 0x80 ? char16_t(c) : Cp1251UpperHalf[c - 0x80];
    }
    return text;
}

QByteArray ToCp1251(const QString &text)
{
    // One byte per UTF-16 unit is the upper bound; surrogate pairs use less, hence the truncate at
    // the end.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *d = out.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            *d++ = char(c);
        } else if (const unsigned char b = Cp1251ByteOf(c)) {
            *d++ = char(b);
        } else {
            // A surrogate pair is one character, and one substitute.
            if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate())
                ++i;
            *d++ = kSubstitute;
        }
    }
    out.truncate(d - out.constData());
    return out;
}

QString CharsOutsideCp1251(const QString &text)
{
    QString outside;
    for (qsizetype i = 0; i < text.size();) {
        // One character: a surrogate pair stays together.
        const qsizetype n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString c = text.mid(i, n);
        i += n;
        // Compares the round trip instead of looking for the substitute, so a real U+001A in the
        // text is not reported.
        if (FromCp1251(ToCp1251(c)) != c && !outside.contains(c))
            outside += c;
    }
    return outside;
}

QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            // For "a\r\nb" the CR at 1 moves i to 2 and start to 3, so the pair ends one line.
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
