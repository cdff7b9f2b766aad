/*
 * Renders history samples as CSV in UTF-8, from memory or from a history file. HistoryCsv puts the
 * header first and adds the samples through AppendHistoryCsvRow, which appends to the caller's
 * buffer and so also serves for building the text row by row. The header and the row function must
 * keep the same column order, as nothing else ties them together.
 */
#include "history/historycsv.h"

#include <QDateTime>
#include <QTimeZone>

#include <limits>

namespace {
// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b".
void AppendField(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r')) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void AppendMoney(QByteArray &out, double roubles)
{
    // Whole kopecks first: -0.004 is "0.00", not "-0.00", and no binary
    // noise reaches the text.
    const qint64 kopecks = qRound64(roubles * 100.0);
    // Negating the lowest qint64 would overflow, so one is added before the sign change and again
    // after it: -5 gives 4 + 1 = 5.
    const quint64 magnitude = kopecks < 0 ? quint64(-(kopecks + 1)) + 1 : quint64(kopecks);
    if (kopecks < 0)
        out += '-';
    out += QByteArray::number(magnitude / 100);
    out += '.';
    const quint64 cents = magnitude % 100;
    // Keeps two digits: 1205 kopecks are written as 12.05, not 12.5.
    if (cents < 10)
        out += '0';
    out += QByteArray::number(cents);
}
} // namespace

QByteArray HistoryCsvHeader()
{
    return QByteArrayLiteral("time,login,balance,credit,blocked,internet_on\n");
}

void AppendHistoryCsvRow(QByteArray &out, const THistorySample &sample)
{
    // Written out: Qt's ISO form gives "+00:00" rather than "Z" for a UTC zone.
    out += QDateTime::fromSecsSinceEpoch(sample.Time, QTimeZone::utc())
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
               .toLatin1();
    out += 'Z';
    out += ',';
    AppendField(out, sample.Login);
    out += ',';
    AppendMoney(out, sample.Balance);
    out += ',';
    AppendMoney(out, sample.Credit);
    out += sample.Blocked ? ",1" : ",0";
    out += sample.InternetOn ? ",1\n" : ",0\n";
}

QByteArray HistoryCsv(std::span<const THistorySample> samples)
{
    QByteArray out = HistoryCsvHeader();
    out.reserve(out.size() + qsizetype(samples.size()) * 48);
    for (const THistorySample &sample : samples)
        AppendHistoryCsvRow(out, sample);
    return out;
}

std::optional<QByteArray> ReadHistoryCsv(const QString &fileName)
{
    const auto rows =
        ReadHistory(fileName, QString(), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    if (!rows)
        return std::nullopt;
    // A successful read without rows still gives the header line, which tells it apart from a
    // failed one.
    return HistoryCsv(*rows);
}

QString HistoryUnreadableText(const QString &fileName)
{
    return QStringLiteral("kvtquelt: не удалось прочитать историю баланса из файла %1.").arg(fileName);
}
