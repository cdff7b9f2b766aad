/*
 * Keeps one provider configuration for the process, built from the edition constants on first use.
 * Provider() returns a reference to the very object that OverrideProvider() assigns to, so
 * references held earlier see the new values.
 */
#include "core/providerconfig.h"

#include "edition.h"

namespace {
// Splits at the first bar: "a|b|c" gives "a" and "b|c". Without a bar the whole text becomes the
// second field and the first stays empty.
TFeedLink ParseFeed(const char *spec)
{
    const QString s = QString::fromUtf8(spec);
    const qsizetype bar = s.indexOf(u'|');
    if (bar < 0)
        return {QString(), s};
    return {s.left(bar), s.mid(bar + 1)};
}

TProviderConfig Compiled()
{
    TProviderConfig c;
    c.EditionName = QString::fromUtf8(edition::kName);
    c.StatHost = QString::fromUtf8(edition::kStatHost);
    c.FallbackAddress = QString::fromUtf8(edition::kFallbackAddress);
    c.WebHost = QString::fromUtf8(edition::kWebHost);
    c.PortalHost = QString::fromUtf8(edition::kPortalHost);
    c.PortalName = QString::fromUtf8(edition::kPortalName);
    c.MailHost = QString::fromUtf8(edition::kMailHost);
    c.Feed1 = ParseFeed(edition::kFeed1);
    c.Feed2 = ParseFeed(edition::kFeed2);
    c.ProviderName = QString::fromUtf8(edition::kProviderName);
    c.Requisites = QString::fromUtf8(edition::kRequisites);
    c.Contacts = QString::fromUtf8(edition::kContacts);
    c.DeveloperLine = QString::fromUtf8(edition::kDeveloperLine);
    c.ExtraCaPem = QByteArray(edition::kExtraCaPem);
    c.Version = QString::fromUtf8(edition::kVersion);
    c.SupportPortalUrl = QString::fromUtf8(edition::kSupportPortalUrl);
    c.SupportStatUrl = QString::fromUtf8(edition::kSupportStatUrl);
    c.SupportMailUrl = QString::fromUtf8(edition::kSupportMailUrl);
    c.PaymentUrl = QString::fromUtf8(edition::kPaymentUrl);
    return c;
}

TProviderConfig &Current()
{
    static TProviderConfig config = Compiled();
    return config;
}
} // namespace

const TProviderConfig &Provider()
{
    return Current();
}

void OverrideProvider(const TProviderConfig &config)
{
    // Replaces every field at once and takes no lock, so no other thread may be reading Provider()
    // meanwhile.
    Current() = config;
}

// "[::1]:80" gives "::1", "host:80" gives "host". An unclosed bracket returns the input unchanged.
QString HostWithoutPort(const QString &hostAndPort)
{
    if (hostAndPort.startsWith(u'[')) {
        const qsizetype close = hostAndPort.indexOf(u']');
        return close < 0 ? hostAndPort : hostAndPort.mid(1, close - 1);
    }
    const qsizetype colon = hostAndPort.indexOf(u':');
    // More than one colon: a bare IPv6 literal, no port.
    if (colon < 0 || hostAndPort.indexOf(u':', colon + 1) >= 0)
        return hostAndPort;
    return hostAndPort.left(colon);
}
