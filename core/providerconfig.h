// The provider constants of this edition, readable at run time. Tests point
// the hosts at the fake provider's ports through OverrideProvider.
#pragma once

#include <QByteArray>
#include <QString>

struct TFeedLink {
    QString Caption;
    QString Url;
};

struct TProviderConfig {
    QString EditionName;
    QString StatHost;        // statistics server host, host[:port]
    QString FallbackAddress; // internal fallback address, IPv4[:port]
    QString WebHost;         // provider web host (news, updates), host[:port]
    QString PortalHost;
    QString PortalName;
    QString MailHost;
    TFeedLink Feed1;
    TFeedLink Feed2;
    QString ProviderName;
    QString Requisites;
    QString Contacts;
    QString DeveloperLine;
    QByteArray ExtraCaPem; // PEM certificates trusted besides the system roots; may be empty
    QString Version;
    // Addresses the support page's buttons open.
    QString SupportPortalUrl;
    QString SupportStatUrl;
    QString SupportMailUrl;
    // The payment page; empty when the edition has none.
    QString PaymentUrl;
};

const TProviderConfig &Provider();
void OverrideProvider(const TProviderConfig &config);

// "host:port" -> "host"; IPv6 literals in brackets lose their brackets.
QString HostWithoutPort(const QString &hostAndPort);
