/*
 * Turns a page's bytes into text and decides which files the page may load and which of its links
 * may be opened. DecodePage gets the character set from PageCharset, which tries the byte order
 * mark, then the meta tags, then a default. LoadPageResource reads either a resource built into
 * the program or a file that PageResourceFile has placed inside the page's folder.
 * ExternalLinkTarget reduces a link to what may be handed on, or to an empty address.
 */
#include "widgets/pageloader.h"

#include "base/textcodec.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsNameChar(char c)
{
    return c != '>' && c != '/' && c != '=' && !IsSpace(c);
}

struct TTag {
    QByteArray Name;                                 // lower case; a closing tag starts with '/'
    QList<QPair<QByteArray, QByteArray>> Attributes; // names lower case
};

// Reads the tag that starts at html[pos] == '<'; pos ends past its '>'.
TTag ReadTag(const QByteArray &html, qsizetype &pos)
{
    // Names are lowered but values keep their case: META Charset="KOI8-R" gives the name meta and
    // the pair charset, KOI8-R.
    TTag tag;
    const qsizetype n = html.size();
    qsizetype i = pos + 1;
    if (i < n && html.at(i) == '/')
        tag.Name += html.at(i++);
    // The step through uchar keeps bytes above 0x7F from turning negative where char is signed.
    while (i < n && IsNameChar(html.at(i)))
        tag.Name += char(QChar::toLower(ushort(uchar(html.at(i++)))));
    for (;;) {
        while (i < n && (IsSpace(html.at(i)) || html.at(i) == '/'))
            ++i;
        if (i >= n || html.at(i) == '>')
            break;
        QByteArray name;
        while (i < n && IsNameChar(html.at(i)))
            name += char(QChar::toLower(ushort(uchar(html.at(i++)))));
        // Only '=' can get here without yielding a name; unless it is stepped over, the loop would
        // never move on.
        if (name.isEmpty()) { // a stray '='
            ++i;
            continue;
        }
        while (i < n && IsSpace(html.at(i)))
            ++i;
        QByteArray value;
        if (i < n && html.at(i) == '=') {
            ++i;
            while (i < n && IsSpace(html.at(i)))
                ++i;
            if (i < n && (html.at(i) == '"' || html.at(i) == '\'')) {
                const char quote = html.at(i++);
                // Inside quotes a '>' does not end the tag. A quote left open takes the rest of
                // the page as its value.
                const qsizetype end = html.indexOf(quote, i);
                const qsizetype stop = end < 0 ? n : end;
                value = html.mid(i, stop - i);
                i = end < 0 ? n : end + 1;
            } else {
                while (i < n && html.at(i) != '>' && !IsSpace(html.at(i)))
                    value += html.at(i++);
            }
        }
        tag.Attributes.append({name, value});
    }
    // Ends at least one byte past the '<', which is what keeps the loop in DeclaredCharset moving
    // forward.
    pos = i < n ? i + 1 : n;
    return tag;
}

// The first of several attributes with the same name wins. A missing attribute and an empty one
// look alike to the caller.
QByteArray Attribute(const TTag &tag, const char *name)
{
    for (const auto &a : tag.Attributes)
        if (a.first == name)
            return a.second;
    return {};
}

// "text/html; charset=koi8-r" -> "koi8-r"
QByteArray CharsetFromContentType(const QByteArray &content)
{
    const QByteArray lower = content.toLower();
    const qsizetype at = lower.indexOf("charset");
    if (at < 0)
        return {};
    // Steps over the seven letters of "charset".
    qsizetype i = at + 7;
    while (i < lower.size() && IsSpace(lower.at(i)))
        ++i;
    if (i >= lower.size() || lower.at(i) != '=')
        return {};
    ++i;
    // An opening quote is skipped and the closing one ends the name, so charset="KOI8-R" gives
    // koi8-r.
    while (i < lower.size() && (IsSpace(lower.at(i)) || lower.at(i) == '"' || lower.at(i) == '\''))
        ++i;
    qsizetype end = i;
    while (end < lower.size() && !IsSpace(lower.at(end)) && lower.at(end) != ';' && lower.at(end) != '"' &&
           lower.at(end) != '\'')
        ++end;
    return lower.mid(i, end - i);
}

// Mirrors the head's meta tags only: the word "charset" in the text, in a
// comment or in the body declares nothing.
QByteArray DeclaredCharset(const QByteArray &html)
{
    const qsizetype n = html.size();
    // Lowering keeps the length, so an offset found in this copy is also valid in html.
    const QByteArray lower = html.toLower();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf('<', i);
        if (lt < 0)
            break;
        if (html.mid(lt, 4) == "<!--") {
            const qsizetype end = html.indexOf("-->", lt + 4);
            // A comment that is never closed hides the rest of the page, so the search ends
            // without a result.
            if (end < 0)
                break;
            i = end + 3;
            continue;
        }
        i = lt;
        // Moves i past the tag, so the continue statements below resume behind it.
        const TTag tag = ReadTag(html, i);
        if (tag.Name == "body" || tag.Name == "/head")
            break;
        if (tag.Name == "script" || tag.Name == "style" || tag.Name == "title") {
            // Their content is not markup.
            const QByteArray close = "</" + tag.Name;
            const qsizetype end = lower.indexOf(close, i);
            if (end < 0)
                break;
            // Stops at the closing tag, which the next round reads as an ordinary tag and passes
            // over.
            i = end;
            continue;
        }
        if (tag.Name != "meta")
            continue;
        // Within one tag the charset attribute goes before http-equiv. The first non-empty
        // declaration ends the search, even if its name turns out to be unknown.
        const QByteArray charset = Attribute(tag, "charset").trimmed().toLower();
        if (!charset.isEmpty())
            return charset;
        if (Attribute(tag, "http-equiv").trimmed().toLower() == "content-type") {
            const QByteArray fromContent = CharsetFromContentType(Attribute(tag, "content"));
            if (!fromContent.isEmpty())
                return fromContent;
        }
    }
    return {};
}

bool HasDotDotSegment(const QString &path)
{
    // A backslash counts as a separator too. Only a whole segment matches: a/../b does, a..b does
    // not.
    const QStringList parts = QString(path).replace(u'\\', u'/').split(u'/');
    return parts.contains(QStringLiteral(".."));
}
} // namespace

QByteArray PageCharset(const QByteArray &page)
{
    // A byte order mark outranks whatever the page declares.
    if (page.startsWith("\xEF\xBB\xBF"))
        return "utf-8";
    if (page.startsWith("\xFF\xFE"))
        return "utf-16le";
    if (page.startsWith("\xFE\xFF"))
        return "utf-16be";
    QByteArray declared = DeclaredCharset(page);
    // A page that is read as bytes cannot be in a two-byte set without a mark.
    if (declared.startsWith("utf-16") || declared.startsWith("utf-32"))
        declared = "utf-8";
    // A name QStringDecoder does not know is treated like no declaration and falls to the default
    // below.
    if (!declared.isEmpty() && QStringDecoder(declared.constData()).isValid())
        return declared;
    return "windows-1251";
}

QString DecodePage(const QByteArray &page)
{
    const QByteArray charset = PageCharset(page);
    if (charset == "windows-1251")
        return FromCp1251(page);
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(page);
    // A mark left at the front would otherwise count as the page's first character.
    if (!text.isEmpty() && text.front() == QChar::ByteOrderMark)
        text.remove(0, 1);
    return text;
}

bool IsProgramResource(const QUrl &name)
{
    // Both spellings are accepted, qrc:/a.png and :/a.png.
    if (name.scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0)
        return true;
    return name.scheme().isEmpty() && name.path().startsWith(QLatin1String(":/"));
}

// Gives the canonical path of an existing file below pageFolder, or an empty string for a refusal.
QString PageResourceFile(const QString &pageFolder, const QUrl &name)
{
    if (pageFolder.isEmpty() || !name.isValid() || name.isEmpty())
        return {};
    QString path;
    const QString scheme = name.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        // A host in a file address means another machine.
        if (!name.host().isEmpty())
            return {};
        path = name.toLocalFile();
    } else if (scheme.isEmpty()) {
        path = name.path();
        if (path.isEmpty())
            return {};
        // An absolute path is let through here but must still pass the folder test below.
        if (!QDir::isAbsolutePath(path))
            path = pageFolder + u'/' + path;
    } else {
        return {};
    }
    // Refused even where the path would lead back into the folder.
    if (HasDotDotSegment(path))
        return {};
    // Canonical paths have their symlinks resolved, so a link inside the folder that points
    // outside fails the prefix test. For a missing file the path is empty.
    const QString folder = QFileInfo(pageFolder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty())
        return {};
    // The closing slash keeps /a/page from matching /a/pages/x.png; the root folder already ends
    // in one.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!file.startsWith(prefix))
        return {};
    return file;
}

bool LoadPageResource(const QString &pageFolder, const QUrl &name, QByteArray &out)
{
    out.clear();
    if (IsProgramResource(name)) {
        // QFile wants the colon form: qrc:/a.png has the path /a.png and becomes :/a.png.
        const QString path = name.scheme().isEmpty() ? name.path() : u':' + name.path();
        QFile file(path);
        // A resource over the limit is refused whole rather than cut short.
        if (file.size() > PageResourceLimit || !file.open(QIODevice::ReadOnly))
            return false;
        out = file.read(PageResourceLimit);
        return true;
    }
    const QString file = PageResourceFile(pageFolder, name);
    // The canonical name has no symlink left in it; one appearing now is refused.
    return !file.isEmpty() && ReadRegularFileCapped(file, PageResourceLimit, out, true);
}

QUrl ExternalLinkTarget(const QUrl &url)
{
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url;
    if (scheme != QLatin1String("mailto"))
        return {};
    // Only the address: a link must not write the letter or attach files.
    QString address = url.path(QUrl::FullyDecoded).trimmed();
    // Checked after decoding: in a%3Fsubject=x the path itself now holds a '?', so the link is
    // refused. A plain ?subject=x is the address's query, not part of the path, and is simply left
    // behind.
    if (address.isEmpty() || address.contains(u'?'))
        return {};
    // Decoding can also bring out control characters, such as a line feed from %0A.
    for (const QChar c : address)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    // Built afresh, so nothing but the address is carried over from url.
    QUrl target;
    target.setScheme(QStringLiteral("mailto"));
    target.setPath(address);
    return target;
}
