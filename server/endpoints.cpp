/*
 * Builds the URL templates for a host, fills their "%s" slots, and turns switch requests and month
 * names into the text the server takes. ServerUrlsFor only composes the set, while BuildServerUrls
 * stores it in AppState(). The order of the slots in a template is the order in which values must
 * be given to FillTemplate, so the two have to change together.
 */
#include "server/endpoints.h"

#include "core/providerconfig.h"

#include <QLocale>

TServerUrls ServerUrlsFor(const QString &host)
{
    const QString statHost = Provider().StatHost;
    TServerUrls urls;
    urls.StatusUrlTemplate = QStringLiteral("https://") + host + QStringLiteral("/tray/index.php?uname=%s&upass=%s");
    // Extends the template assigned just before, so int_status is the third value, after uname and
    // upass.
    urls.SwitchUrlTemplate = urls.StatusUrlTemplate + QStringLiteral("&int_status=%s");
    urls.StatUrlTemplate =
        QStringLiteral("https://") + statHost + QStringLiteral("/tray/info.php?uname=%s&upass=%s&stat=stat");
    urls.DetailStatUrlTemplate = QStringLiteral("https://") + statHost +
                                 QStringLiteral("/tray/info.php?uname=%s&upass=%s&get_det=1&year=%s&month=%s&gzip=1");
    urls.MessagesUrlTemplate =
        QStringLiteral("https://") + host + QStringLiteral("/tray/message.php?uname=%s&upass=%s&messages=true");
    return urls;
}

void BuildServerUrls(const QString &host)
{
    AppState().SetServerUrls(ServerUrlsFor(host));
}

QString SwitchValue(TSwitchRequest request)
{
    switch (request) {
    case TSwitchRequest::On:
        return QStringLiteral("1");
    case TSwitchRequest::Off:
        return QStringLiteral("0");
    case TSwitchRequest::None:
        break;
    }
    return QString();
}

QString FillTemplate(const QString &templ, const QStringList &values)
{
    static const QString placeholder = QStringLiteral("%s");
    QString out;
    out.reserve(templ.size() + 64);
    qsizetype from = 0;
    qsizetype next = 0;
    // The search runs over templ and resumes after each placeholder, so inserted values are not
    // scanned again: "a=%s&b=%s" with the values "%s" and "1" gives "a=%s&b=1".
    for (qsizetype at = templ.indexOf(placeholder); at >= 0; at = templ.indexOf(placeholder, from)) {
        out += QStringView(templ).mid(from, at - from);
        if (next < values.size())
            out += values.at(next);
        ++next;
        from = at + placeholder.size();
    }
    out += QStringView(templ).mid(from);
    return out;
}

QStringList LocaleMonthNames()
{
    // The nominative form matches the month names of the original platform's
    // locale data and reads right in "<month> <year>".
    const QLocale locale = QLocale::system();
    QStringList names;
    names.reserve(12);
    for (int month = 1; month <= 12; ++month)
        names.append(locale.standaloneMonthName(month, QLocale::LongFormat));
    return names;
}

QString MonthNameToNumber(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("0");
    const QStringList names = LocaleMonthNames();
    for (int i = 0; i < names.size(); ++i) {
        // The index starts at 0, so the third name gives "03".
        if (names.at(i) == name)
            return QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("0");
}
