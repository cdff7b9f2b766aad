/*
 * Checks addresses and host names by syntax, then asks the system resolver in either direction.
 * The checks run first, so malformed text costs no lookup. Both lookups block the calling thread
 * until the resolver answers.
 */
#include "platform/resolver.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

bool IsDottedIpv4(const QString &text)
{
    in_addr addr{};
    // toLatin1 replaces characters outside Latin-1 with "?", which inet_pton then refuses.
    return !text.isEmpty() && inet_pton(AF_INET, text.toLatin1().constData(), &addr) == 1;
}

bool IsValidHostName(const QString &text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    // One trailing dot, the mark of a fully qualified name, is allowed: "example.com." is checked
    // as "example.com". A lone "." leaves nothing and fails.
    const QString name = text.endsWith(u'.') ? text.chopped(1) : text;
    if (name.isEmpty())
        return false;
    // An all-digit last label is a malformed address, never a name.
    const QStringView last = QStringView(name).mid(name.lastIndexOf(u'.') + 1);
    if (std::all_of(last.begin(), last.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    for (const QString &label : name.split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label) {
            // Compared as ASCII, so an international name passes only in its "xn--" form.
            const char16_t u = c.unicode();
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
            if (!ok)
                return false;
        }
    }
    return true;
}

QString ResolveIpv4(const QString &host)
{
    if (IsDottedIpv4(host))
        return host;
    if (!IsValidHostName(host))
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toLatin1().constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    QString result;
    for (const addrinfo *ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || !ai->ai_addr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *sin = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) {
            // The first usable address wins; it is copied out before the list is freed.
            result = QString::fromLatin1(text);
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

QString ReverseLookupIpv4(const QString &address)
{
    if (!IsDottedIpv4(address))
        return {};
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.toLatin1().constData(), &sin.sin_addr) != 1)
        return {};
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD: no name must mean "none", not the address echoed back.
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&sin), sizeof sin, name, sizeof name, nullptr, 0, NI_NAMEREQD) !=
        0)
        return {};
    return QString::fromLocal8Bit(name);
}
