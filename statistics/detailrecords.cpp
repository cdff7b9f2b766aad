#include "statistics/detailrecords.h"

#include "server/endpoints.h"

#include <cstring>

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
    while (from < to && static_cast<uchar>(text[from]) <= 0x20)
        ++from;
    while (to > from && static_cast<uchar>(text[to - 1]) <= 0x20)
        --to;
    return text.sliced(from, to - from);
}

int TrafficTypeIndex(QByteArrayView code)
{
    for (int i = 0; i < TypeCount; ++i) {
        if (code == TypeCodes[i])
            return i;
    }
    return -1;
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
        if (QStringView(entry).left(entry.indexOf(u' ')) == code)
            return entry;
    }
    return code;
}

bool ParseDetailRecord(QByteArrayView line, TDetailRecord &record)
{
    // Fields are short: a plain loop beats a library call per tab.
    const char *const begin = line.data();
    const char *const end = begin + line.size();
    const char *tabs[7];
    int found = 0;
    for (const char *p = begin; p < end; ++p) {
        if (*p == '\t') {
            tabs[found] = p;
            if (++found == 7)
                break;
        }
    }
    if (found < 7)
        return false;
    const auto field = [&](int i) {
        const char *from = i == 0 ? begin : tabs[i - 1] + 1;
        return QByteArrayView(from, tabs[i] - from);
    };
    const char *const p = tabs[6] + 1;
    QByteArrayView fields[7];
    for (int i = 0; i < 7; ++i)
        fields[i] = field(i);
    const QByteArrayView date = fields[0];
    if (date.isEmpty() || !IsDigit(date[0]))
        return false;
    int day = date[0] - '0';
    if (date.size() > 1) {
        if (!IsDigit(date[1]))
            return false;
        day = day * 10 + (date[1] - '0');
    }
    record.Date = date;
    record.Host = fields[1];
    record.Port = fields[2];
    record.Bytes = fields[6];
    record.Type = TrimBlanks(QByteArrayView(p, end - p));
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
    int month = m >= 7 ? m - 6 : m + 6;
    int year = m >= 7 ? y : y - 1;
    TMonthList list;
    for (int i = 0; i < 7; ++i) {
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
    return true;
}

quint64 TDateKeyShape::Key(QByteArrayView date) const
{
    if (date.size() != length_ || length_ == 0)
        return NoKey;
    const char *const text = date.data();
    for (int i = 0; i < others_; ++i) {
        if (text[otherAt_[i]] != pattern_[otherAt_[i]])
            return NoKey;
    }
    quint64 key = 0;
    unsigned bad = 0;
    for (int i = 0; i < digits_; ++i) {
        const unsigned d = unsigned(uchar(text[digitAt_[i]])) - unsigned('0');
        bad |= d > 9 ? 1u : 0u;
        key = key * 10 + d;
    }
    return bad ? NoKey : key;
}

QByteArray TDateKeyShape::Text(quint64 key) const
{
    QByteArray text(length_, Qt::Uninitialized);
    for (qsizetype i = length_ - 1; i >= 0; --i) {
        if (pattern_[i] == '\0') {
            text[i] = char('0' + key % 10);
            key /= 10;
        } else {
            text[i] = pattern_[i];
        }
    }
    return text;
}
