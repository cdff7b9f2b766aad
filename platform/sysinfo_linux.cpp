#include "platform/sysinfo.h"

#include "platform/systemfiles.h"

#include <QFile>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

TKernelVersion ParseKernelRelease(const QString &release)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    TKernelVersion v;
    const auto m = re.match(release);
    if (!m.hasMatch())
        return v;
    v.Major = m.captured(1).toUInt();
    v.Minor = m.captured(2).toUInt();
    v.Patch = m.captured(3).isEmpty() ? 0 : m.captured(3).toUInt();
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
