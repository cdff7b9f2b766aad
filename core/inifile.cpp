/*
 * Reads and edits INI text as raw Windows-1251 bytes, so an edit can copy whatever it does not
 * replace byte for byte. ForEachLine cuts the content into lines, Classify finds the offsets
 * inside each line, and just the names and values that matter are decoded. Reads search the bytes
 * that ReadFileBytes delivers. Writes check the input, load the whole file, build the new content
 * in memory and then replace the file. Nothing is cached between calls, so each one goes to the
 * file again.
 */
#include "core/inifile.h"

#include "base/textcodec.h"
#include "platform/safefile.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {
// Windows-1251 has one byte per character, so a table decodes names and
// values without a codec per line: a large file reads in one quick pass.
const std::array<char16_t, 256> &Cp1251Table()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const QString c = FromCp1251(QByteArray(1, char(i)));
            // A byte that does not decode to exactly one UTF-16 unit becomes U+FFFD, so text
            // length always equals byte length; Decode and the length check in NameIs depend on
            // that.
            t[std::size_t(i)] = c.size() == 1 ? c.at(0).unicode() : char16_t(0xFFFD);
        }
        return t;
    }();
    return table;
}

QString Decode(const QByteArray &content, qsizetype begin, qsizetype end)
{
    const auto &table = Cp1251Table();
    QString text(end - begin, Qt::Uninitialized);
    QChar *out = text.data();
    // Plain char may be signed, and bytes from 0x80 up would then give negative table indexes.
    const uchar *in = reinterpret_cast<const uchar *>(content.constData());
    for (qsizetype i = begin; i < end; ++i)
        *out++ = QChar(table[in[i]]);
    return text;
}

// The bytes whose characters QString::trimmed removes.
bool IsBlank(uchar c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0;
}

// next equals end only for a last line without a line end; WithValues compares the two to learn
// whether it must add one.
struct TRawLine {
    qsizetype begin = 0; // offset of the first byte of the line
    qsizetype end = 0;   // offset just past the line's text, before its line end
    qsizetype next = 0;  // offset of the next line
};

enum class TLineKind { Other, Section, Key };

// All offsets count from the start of the content, not of the line. The name offsets mean
// something only for Section and Key, Eq only for Key.
struct TLineInfo {
    TLineKind Kind = TLineKind::Other;
    qsizetype NameBegin = 0; // section name or key, trimmed
    qsizetype NameEnd = 0;
    qsizetype Eq = -1;       // offset of "=" of a key line
    qsizetype TextBegin = 0; // the line without its blanks
    qsizetype TextEnd = 0;
};

// Sorts a line by its first non-blank byte and its first "=". For "  Name = x " at offset 0 the
// text spans 2 to 10, the name 2 to 6, and Eq is 7. Blank lines, comments and lines without a
// usable key stay Other.
TLineInfo Classify(const QByteArray &content, const TRawLine &line)
{
    const uchar *d = reinterpret_cast<const uchar *>(content.constData());
    TLineInfo info;
    qsizetype tb = line.begin;
    qsizetype te = line.end;
    while (tb < te && IsBlank(d[tb]))
        ++tb;
    while (te > tb && IsBlank(d[te - 1]))
        --te;
    info.TextBegin = tb;
    info.TextEnd = te;
    if (tb >= te)
        return info;
    if (d[tb] == '[') {
        // The first "]" closes the name and the rest of the line is ignored. Without a "]" the
        // line falls through and may still be a key: "[a=1" has the key "[a".
        if (const void *close = std::memchr(d + tb + 1, ']', std::size_t(te - tb - 1))) {
            qsizetype nb = tb + 1;
            qsizetype ne = static_cast<const uchar *>(close) - d;
            while (nb < ne && IsBlank(d[nb]))
                ++nb;
            while (ne > nb && IsBlank(d[ne - 1]))
                --ne;
            info.Kind = TLineKind::Section;
            info.NameBegin = nb;
            info.NameEnd = ne;
            return info;
        }
    }
    // Must come before the search for "=", or "; a=1" would count as a key.
    if (d[tb] == ';' || d[tb] == '#')
        return info;
    const void *eq = std::memchr(d + tb, '=', std::size_t(te - tb));
    // With "=" as the first byte there is no name, so the line is not a key.
    if (!eq || eq == d + tb)
        return info;
    info.Kind = TLineKind::Key;
    info.Eq = static_cast<const uchar *>(eq) - d;
    info.NameBegin = tb;
    qsizetype ke = info.Eq;
    while (ke > tb && IsBlank(d[ke - 1]))
        --ke;
    info.NameEnd = ke;
    return info;
}

// Needs a Key line, since it starts from Eq. "=" is itself not blank, so Eq + 1 is at most
// TextEnd, and "a=" gives an empty value.
QString ValueOf(const QByteArray &content, const TLineInfo &info)
{
    const uchar *d = reinterpret_cast<const uchar *>(content.constData());
    qsizetype vb = info.Eq + 1;
    while (vb < info.TextEnd && IsBlank(d[vb]))
        ++vb;
    QString value = Decode(content, vb, info.TextEnd);
    // Strips one matching pair of quotes, after the trimming, so blanks inside the quotes survive.
    // The size check keeps a lone quote character as it is.
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        value = value.mid(1, value.size() - 2);
    return value;
}

// Calls visit for every line, with its raw bounds; stops when visit returns
// false. Line ends are CR LF, LF or CR.
template <typename Visit> void ForEachLine(const QByteArray &content, Visit &&visit)
{
    const char *d = content.constData();
    const qsizetype n = content.size();
    qsizetype start = 0;
    const char *nl = nullptr; // next LF at or after start, found once per LF
    bool noMoreLf = false;    // a file of CR line ends must not be searched again per line
    while (start < n) {
        // The LF is searched again only once start has passed it, and the CR search stops at that
        // LF, so the whole walk stays linear in the file size.
        if (!noMoreLf && (!nl || nl < d + start)) {
            nl = static_cast<const char *>(std::memchr(d + start, '\n', std::size_t(n - start)));
            noMoreLf = !nl;
        }
        const qsizetype lfAt = nl ? nl - d : n;
        const void *cr = std::memchr(d + start, '\r', std::size_t(lfAt - start));
        const qsizetype end = cr ? static_cast<const char *>(cr) - d : lfAt;
        // Neither CR nor LF is left: this is the last line, and next equals end. Content that
        // closes with a line end gets no extra empty line, and empty content gets no visit.
        if (end == n) {
            visit(TRawLine{start, n, n});
            return;
        }
        qsizetype next = end + 1;
        // Takes CR LF as one line end: in "a\r\nb" end is 1 and next is 3. Otherwise the LF would
        // count as an empty line.
        if (d[end] == '\r' && next < n && d[next] == '\n')
            ++next;
        if (!visit(TRawLine{start, end, next}))
            return;
        start = next;
    }
}

bool NameIs(const QByteArray &content, const TLineInfo &info, const QString &name)
{
    // Windows-1251 letters fold one to one, so lengths must agree.
    if (info.NameEnd - info.NameBegin != name.size())
        return false;
    return Decode(content, info.NameBegin, info.NameEnd).compare(name, Qt::CaseInsensitive) == 0;
}

// The first line end in the content decides, even if later ones differ; content without a line end
// gets CR LF.
QByteArray DetectLineEnd(const QByteArray &content)
{
    const qsizetype i = content.indexOf('\n');
    const qsizetype j = content.indexOf('\r');
    if (j >= 0 && (i < 0 || j < i))
        return (j + 1 < content.size() && content[j + 1] == '\n') ? QByteArray("\r\n") : QByteArray("\r");
    if (i >= 0)
        return QByteArray("\n");
    return QByteArray("\r\n");
}

bool HasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}
} // namespace

TIniFile::TIniFile(QString fileName) : fileName_(std::move(fileName)) {}

bool TIniFile::ReadFileBytes(const QString &fileName, QByteArray &content)
{
    // Cleared first, so a missing file or a failure leaves the caller with empty content, not with
    // old bytes.
    content.clear();
    TReadResult r = ReadRegularFile(fileName, MaxFileBytes);
    if (r.Status == TReadStatus::Missing)
        return true;
    // A truncated read counts as a failure: writing a cut copy back would lose the rest of the
    // file.
    if (r.Status != TReadStatus::Ok || r.Truncated)
        return false;
    content = std::move(r.Bytes);
    return true;
}

// One bad entry refuses the whole list. Empty values are allowed, blank keys are not, because a
// line such as "=x" would never be read back as a key.
bool TIniFile::IsWritable(const QString &section, const QList<TIniValue> &values)
{
    if (HasLineBreak(section) || section.contains(u']'))
        return false;
    return std::none_of(values.begin(), values.end(), [](const TIniValue &v) {
        return v.Key.trimmed().isEmpty() || HasLineBreak(v.Key) || v.Key.contains(u'=') || HasLineBreak(v.Value);
    });
}

std::optional<QString> TIniFile::FindValue(const QByteArray &content, const QString &section, const QString &key)
{
    bool inSection = false;
    std::optional<QString> found;
    ForEachLine(content, [&](const TRawLine &line) {
        const TLineInfo info = Classify(content, line);
        if (info.Kind == TLineKind::Section) {
            // Set anew at each header, so all sections of that name are searched, and keys above
            // the first header never match.
            inSection = NameIs(content, info, section);
        } else if (inSection && info.Kind == TLineKind::Key && NameIs(content, info, key)) {
            found = ValueOf(content, info);
            return false;
        }
        return true;
    });
    return found;
}

QHash<QString, QString> TIniFile::SectionValues(const QByteArray &content, const QString &section)
{
    QHash<QString, QString> values;
    bool inSection = false;
    ForEachLine(content, [&](const TRawLine &line) {
        const TLineInfo info = Classify(content, line);
        if (info.Kind == TLineKind::Section) {
            inSection = NameIs(content, info, section);
        } else if (inSection && info.Kind == TLineKind::Key) {
            // Callers must look keys up in case-folded form too.
            const QString key = Decode(content, info.NameBegin, info.NameEnd).toCaseFolded();
            // The first occurrence wins, as it does in FindValue.
            if (!values.contains(key))
                values.insert(key, ValueOf(content, info));
        }
        return true;
    });
    return values;
}

QByteArray TIniFile::WithValue(const QByteArray &content, const QString &section, const QString &key,
                               const QString &value)
{
    return WithValues(content, section, {{key, value}});
}

// One scan notes which value bytes to replace and where new keys belong; the result is then
// spliced from untouched pieces of the content. With LF line ends, setting x=2 and y=3 in "[A]",
// "x=1" replaces bytes 6 to 7, puts "y=3" at offset 8 and leaves the header alone.
QByteArray TIniFile::WithValues(const QByteArray &content, const QString &section, const QList<TIniValue> &values)
{
    struct TReplace {
        qsizetype From; // just past "="
        qsizetype To;   // end of the line's text
        qsizetype Index;
    };
    QList<TReplace> replaces;
    QList<bool> found(values.size(), false);

    bool inSection = false;
    bool seenSection = false;
    qsizetype sectionEnd = -1; // where new keys of the section go
    bool sectionEndHasEol = true;
    ForEachLine(content, [&](const TRawLine &line) {
        const TLineInfo info = Classify(content, line);
        if (info.Kind == TLineKind::Section) {
            // Only the first section of that name is written to.
            if (inSection)
                return false;
            if (!seenSection && NameIs(content, info, section)) {
                inSection = seenSection = true;
                sectionEnd = line.next;
                sectionEndHasEol = line.next > line.end;
            }
            return true;
        }
        if (!inSection)
            return true;
        if (info.Kind == TLineKind::Key) {
            for (qsizetype i = 0; i < values.size(); ++i) {
                // Once found, a later line with the same key stays as it is; readers take the
                // first one anyway.
                if (!found[i] && NameIs(content, info, values[i].Key)) {
                    // Keep the key's own spelling; replace only what follows "=".
                    found[i] = true;
                    // Appended in file order, so the offsets ascend, which the splicing below
                    // relies on. The range runs to the raw line end, so blanks around the old
                    // value go with it.
                    replaces.append({info.Eq + 1, line.end, i});
                    break;
                }
            }
        }
        // Blank lines do not move the insertion point: new keys land after the section's last line
        // with text, ahead of the blank lines before the next header.
        if (info.TextEnd > info.TextBegin) {
            sectionEnd = line.next;
            sectionEndHasEol = line.next > line.end;
        }
        return true;
    });

    const QByteArray eol = DetectLineEnd(content);
    QByteArray added;
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!found[i])
            added += ToCp1251(values[i].Key) + '=' + ToCp1251(values[i].Value) + eol;

    QByteArray result;
    result.reserve(content.size() + added.size() + 64 * values.size());
    qsizetype pos = 0;
    for (const TReplace &r : std::as_const(replaces)) {
        result.append(content.constData() + pos, r.From - pos);
        result += ToCp1251(values[r.Index].Value);
        pos = r.To;
    }
    if (added.isEmpty()) {
        result.append(content.constData() + pos, content.size() - pos);
        return result;
    }
    // No such section, hence no replacements either: it is appended at the end, after closing an
    // unfinished last line.
    if (sectionEnd < 0) {
        result.append(content.constData() + pos, content.size() - pos);
        if (!result.isEmpty() && !result.endsWith('\n') && !result.endsWith('\r'))
            result += eol;
        result += '[' + ToCp1251(section) + ']' + eol + added;
        return result;
    }
    // A replaced line has text, so sectionEnd lies at or past its end and this length cannot be
    // negative.
    result.append(content.constData() + pos, sectionEnd - pos);
    if (!sectionEndHasEol)
        result += eol;
    result += added;
    result.append(content.constData() + sectionEnd, content.size() - sectionEnd);
    return result;
}

std::optional<QString> TIniFile::ReadValue(const QString &section, const QString &key) const
{
    QByteArray content;
    // A failed read looks the same to the caller as a missing key.
    if (!ReadFileBytes(fileName_, content))
        return std::nullopt;
    return FindValue(content, section, key);
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    return ReadValue(section, key).value_or(def);
}

// A number outside 32 bits also gives def, for example "3000000000".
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
    // Parsed as 64 bits, so "3000000000" is still true; words such as "yes" give def.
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

bool TIniFile::WriteValues(const QString &section, const QList<TIniValue> &values)
{
    if (!IsWritable(section, values))
        return false;
    QByteArray content;
    // Must stop here: going on with empty content would replace an unreadable file with the new
    // keys alone. A missing file does read as empty and is created.
    if (!ReadFileBytes(fileName_, content))
        return false;
    return ReplaceFileThroughLink(fileName_, WithValues(content, section, values));
}

bool TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    return WriteValues(section, {{key, value}});
}

bool TIniFile::WriteInteger(const QString &section, const QString &key, qint32 value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
