/*
 * Reads and edits INI files as raw bytes, so a write changes or adds one key and copies the rest
 * as it stands. SplitRaw cuts the content into offsets, LineText decodes a line just for matching,
 * and SectionName and KeyValue classify it. FindValue and WithValue walk those lines for reading
 * and writing. The object holds just the file name: each read or write loads the file afresh, and
 * the typed methods go through ReadValue and WriteString.
 */
#include "app/inifile.h"

#include "app/textcodec.h"

#include <QFile>
#include <QSaveFile>

namespace {
// next equals end only for a last line without a line end; WithValue relies on this to know when
// it must add one.
struct TRawLine {
    qsizetype begin = 0; // offset of the first byte of the line
    qsizetype end = 0;   // offset just past the line's text, before its line end
    qsizetype next = 0;  // offset of the next line
};

// Accepts CRLF, LF and lone CR, even mixed. "a\r\nb" gives {0, 1, 3} and {3, 4, 4}; a trailing
// line end adds no empty line.
QList<TRawLine> SplitRaw(const QByteArray &content)
{
    QList<TRawLine> lines;
    qsizetype start = 0;
    const qsizetype n = content.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = content[i];
        if (c == '\r' || c == '\n') {
            qsizetype next = i + 1;
            if (c == '\r' && next < n && content[next] == '\n')
                ++next;
            lines.append({start, i, next});
            start = next;
            i = next;
            continue;
        }
        ++i;
    }
    if (start < n)
        lines.append({start, n, n});
    return lines;
}

QString LineText(const QByteArray &content, const TRawLine &line)
{
    return FromCp1251(content.mid(line.begin, line.end - line.begin));
}

// Section name of a "[name]" line, or nullopt for any other line.
std::optional<QString> SectionName(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() < 2 || t.front() != u'[')
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    // Text after the bracket is ignored: "[ Main ] x" names "Main".
    return t.mid(1, close - 1).trimmed();
}

bool IsComment(const QString &t)
{
    return t.startsWith(u';') || t.startsWith(u'#');
}

// Key of a "key=value" line with its value, or nullopt.
std::optional<std::pair<QString, QString>> KeyValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || IsComment(t))
        return std::nullopt;
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0)
        return std::nullopt;
    QString value = t.mid(eq + 1).trimmed();
    // One matching pair of quotes is dropped, so spaces inside them survive; the size test keeps a
    // lone quote from being taken as both ends.
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        value = value.mid(1, value.size() - 2);
    return std::make_pair(t.left(eq).trimmed(), value);
}

QByteArray DetectLineEnd(const QByteArray &content)
{
    const qsizetype i = content.indexOf('\n');
    const qsizetype j = content.indexOf('\r');
    // The earliest line end in the content decides, so added lines match it; content with none
    // gets CRLF.
    if (j >= 0 && (i < 0 || j < i))
        return (j + 1 < content.size() && content[j + 1] == '\n') ? QByteArray("\r\n") : QByteArray("\r");
    if (i >= 0)
        return QByteArray("\n");
    return QByteArray("\r\n");
}

bool ReadAll(const QString &fileName, QByteArray &content)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    content = f.readAll();
    // readAll() returns what it got even when a read fails; without this test a write could save a
    // cut-off file.
    return f.error() == QFileDevice::NoError;
}
} // namespace

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)) {}

std::optional<QString> TIniFile::FindValue(const QByteArray &content, const QString &section, const QString &key)
{
    bool inSection = false;
    for (const TRawLine &line : SplitRaw(content)) {
        const QString text = LineText(content, line);
        if (const auto name = SectionName(text)) {
            // Same-named sections further down are searched too, and the first matching key wins.
            inSection = name->compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        if (const auto kv = KeyValue(text); kv && kv->first.compare(key, Qt::CaseInsensitive) == 0)
            return kv->second;
    }
    return std::nullopt;
}

QByteArray TIniFile::WithValue(const QByteArray &content, const QString &section, const QString &key,
                               const QString &value)
{
    const QByteArray eol = DetectLineEnd(content);
    const QByteArray newLine = ToCp1251(key) + '=' + ToCp1251(value);
    const QList<TRawLine> lines = SplitRaw(content);

    bool inSection = false;
    qsizetype sectionEnd = -1; // where a new key of the section goes
    bool sectionEndHasEol = true;
    for (const TRawLine &line : lines) {
        const QString text = LineText(content, line);
        if (const auto name = SectionName(text)) {
            // Only the first section with the name is edited. If the key stands solely in a later
            // one, the new line goes into the first, where FindValue meets it earlier.
            if (inSection)
                break;
            inSection = name->compare(section, Qt::CaseInsensitive) == 0;
            if (inSection) {
                sectionEnd = line.next;
                sectionEndHasEol = line.next > line.end;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (const auto kv = KeyValue(text); kv && kv->first.compare(key, Qt::CaseInsensitive) == 0) {
            // Keep the key's own spelling; replace only what follows "=".
            const QByteArray raw = content.mid(line.begin, line.end - line.begin);
            // KeyValue has already found a "=" in this line. Spaces before the key stay, as does
            // the line end; quotes round the old value go.
            const qsizetype eq = raw.indexOf('=');
            QByteArray result = content.left(line.begin);
            result += raw.left(eq + 1) + ToCp1251(value);
            result += content.mid(line.end);
            return result;
        }
        // Blank lines do not move the insertion point: adding y to "[A]\nx=1\n\n[B]\n" puts it
        // after x=1, before the gap.
        if (!text.trimmed().isEmpty()) {
            sectionEnd = line.next;
            sectionEndHasEol = line.next > line.end;
        }
    }

    // With no such section, it is appended with its key; a last line lacking a line end gets one
    // first, or the header would run on from it.
    if (sectionEnd < 0) {
        QByteArray result = content;
        if (!result.isEmpty() && !result.endsWith('\n') && !result.endsWith('\r'))
            result += eol;
        result += '[' + ToCp1251(section) + ']' + eol + newLine + eol;
        return result;
    }
    QByteArray result = content.left(sectionEnd);
    if (!sectionEndHasEol)
        result += eol;
    result += newLine + eol;
    result += content.mid(sectionEnd);
    return result;
}

std::optional<QString> TIniFile::ReadValue(const QString &section, const QString &key) const
{
    QByteArray content;
    if (!ReadAll(fileName_, content))
        return std::nullopt;
    return FindValue(content, section, key);
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    return ReadValue(section, key).value_or(def);
}

qint32 TIniFile::ToInteger(const std::optional<QString> &value, qint32 def)
{
    if (!value)
        return def;
    bool ok = false;
    const qint32 n = value->toInt(&ok);
    return ok ? n : def;
}

bool TIniFile::ToBool(const std::optional<QString> &value, bool def)
{
    if (!value)
        return def;
    bool ok = false;
    // Wider than ToInteger, where 3000000000 overflows and gives def; here it still counts as
    // true.
    const qlonglong n = value->toLongLong(&ok);
    return ok ? n != 0 : def;
}

qint32 TIniFile::ReadInteger(const QString &section, const QString &key, qint32 def) const
{
    return ToInteger(ReadValue(section, key), def);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ToBool(ReadValue(section, key), def);
}

bool TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    QByteArray content;
    // A missing file starts as empty content, but one that exists and cannot be read stops the
    // write; going on would replace all of it with this single key.
    if (QFile::exists(fileName_) && !ReadAll(fileName_, content))
        return false;
    QSaveFile out(fileName_);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray updated = WithValue(content, section, key, value);
    // Returning before commit() leaves the old file in place, as QSaveFile writes to a temporary
    // file first.
    if (out.write(updated) != updated.size())
        return false;
    return out.commit();
}

bool TIniFile::WriteInteger(const QString &section, const QString &key, qint32 value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
