/*
 * Replaces the five markup characters with entities; the QString overload scans first and returns
 * a plain string untouched.
 */
#include "news/markupescape.h"

#include <algorithm>

namespace {
bool Special(QChar c)
{
    return c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'';
}
} // namespace

QString EscapeMarkup(QStringView text)
{
    QString out;
    out.reserve(text.size() + 16);
    // One pass over the source, so the "&" that starts an added entity is not escaped again.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString EscapeMarkup(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), Special))
        return text;
    // The explicit view picks the other overload; passing text itself would call this one again
    // without end.
    return EscapeMarkup(QStringView(text));
}
