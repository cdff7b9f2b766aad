// Whether the system reports a connection to a network.
#pragma once

// NetworkManager's connectivity when it runs; otherwise whether any interface
// other than loopback is up with an IPv4 address.
bool SystemReportsNetwork();
// The fallback alone, for tests.
bool AnyInterfaceUpWithIpv4();
// Whether the loopback interface is up (it carries a loopback-only edition).
bool LoopbackInterfaceUp();
