#include "app/textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
// Windows-1251 is one byte per character: a table built once through the
// platform's decoder replaces opening a decoder by name on every call, which
// costs far more than the decoding itself.
struct TCp1251Table {
    char16_t chars[256];
    TCp1251Table()
    {
        QStringDecoder decoder("windows-1251", QStringDecoder::Flag::Stateless);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString c = decoder.decode(QByteArrayView(&byte, 1));
            chars[b] = c.size() == 1 ? c.at(0).unicode() : char16_t(QChar::ReplacementCharacter);
        }
    }
};
} // namespace

QString FromCp1251(const QByteArray &bytes)
{
    static const TCp1251Table table;
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char c : bytes)
        *out++ = table.chars[uchar(c)];
    return text;
}

QByteArray ToCp1251(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    return encoder.encode(text);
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
