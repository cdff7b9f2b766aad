#include "platform/sysinfo.h"

#include "platform/systemfiles.h"

#include <QFile>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {
// The run of ASCII digits at pos, moving pos past it; empty when none.
QStringView DigitsAt(QStringView text, qsizetype &pos)
{
    const qsizetype start = pos;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9')
        ++pos;
    return text.sliced(start, pos - start);
}
} // namespace

TKernelVersion ParseKernelRelease(const QString &release)
{
    // "major.minor[.patch]" at the start, anything after it. A plain scan:
    // this runs at every start, before the tray icon, where a regular
    // expression would load pcre2's JIT compiler for nothing else.
    TKernelVersion v;
    qsizetype pos = 0;
    const QStringView major = DigitsAt(release, pos);
    if (major.isEmpty() || pos >= release.size() || release[pos] != u'.')
        return v;
    ++pos;
    const QStringView minor = DigitsAt(release, pos);
    if (minor.isEmpty())
        return v;
    QStringView patch;
    if (pos < release.size() && release[pos] == u'.') {
        qsizetype after = pos + 1;
        patch = DigitsAt(release, after);
    }
    v.Major = major.toUInt();
    v.Minor = minor.toUInt();
    v.Patch = patch.isEmpty() ? 0 : patch.toUInt();
    v.Valid = true;
    return v;
}

TKernelVersion RunningKernelVersion()
{
    utsname u{};
    if (uname(&u) != 0)
        return {};
    return ParseKernelRelease(QString::fromLocal8Bit(u.release));
}

QString ParseOsReleasePrettyName(const QByteArray &content)
{
    for (const QByteArray &raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        QByteArray value = line.mid(int(sizeof("PRETTY_NAME=") - 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Shell-style escapes inside double quotes.
        QByteArray out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            out.append(value[i]);
        }
        return QString::fromUtf8(out);
    }
    return {};
}

QString OsReleasePrettyName(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ParseOsReleasePrettyName(ReadAtMost(f, 64 * 1024));
}

QString SystemHostName()
{
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buf);
}

QString SystemLoginName()
{
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    const QByteArray user = qgetenv("USER");
    return QString::fromLocal8Bit(user);
}
