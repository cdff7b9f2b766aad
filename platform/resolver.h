// IPv4 name lookups.
#pragma once

#include <QString>

// True for a dotted-quad IPv4 address such as "10.0.0.1" (four decimal parts).
bool IsDottedIpv4(const QString &text);

// True for a syntactically valid DNS host name (letters, digits, hyphens and
// dots, labels of 1 to 63 characters, not ending in an all-digit label).
// Anything else is never sent to the resolver.
bool IsValidHostName(const QString &text);

// The IPv4 address of host as a dotted quad. A dotted quad comes back as it
// is, without any lookup; a valid host name is resolved. Empty when the host
// cannot be resolved or is neither.
QString ResolveIpv4(const QString &host);

// The name a reverse lookup finds for a dotted IPv4 address; empty when there
// is none or the text is not a dotted quad.
QString ReverseLookupIpv4(const QString &address);
