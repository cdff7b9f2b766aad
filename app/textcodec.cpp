#include "app/textcodec.h"


namespace {
// Windows-1251 is one byte per character, so a fixed table does the work;
// the platform's converter would load the ICU data at start-up for it.
// The upper half; the one unused byte stands for the C1 control of its number,
// as the platform's converter has it.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
constexpr char kSubstitute = 0x1A; // what the platform's encoder writes for a character it lacks

// Code point -> byte for the upper half, 0 where the code page has none.
struct TCp1251Reverse {
    static constexpr char16_t Limit = 0x2200;
    unsigned char bytes[Limit] = {};
    TCp1251Reverse()
    {
        for (int i = 0; i < 128; ++i)
            bytes[kCp1251High[i]] = static_cast<unsigned char>(0x80 + i);
    }
};
} // namespace

QString FromCp1251(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        *out++ = c < 0x80 ? char16_t(c) : kCp1251High[c - 0x80];
    }
    return text;
}

QByteArray ToCp1251(const QString &text)
{
    static const TCp1251Reverse reverse;
    QByteArray out(text.size(), Qt::Uninitialized);
    char *d = out.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            *d++ = char(c);
        } else if (c < TCp1251Reverse::Limit && reverse.bytes[c]) {
            *d++ = char(reverse.bytes[c]);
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
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
