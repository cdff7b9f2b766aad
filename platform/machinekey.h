// The identity string of this computer that binds profile files to it.
#pragma once

#include <QByteArray>
#include <QtGlobal>

// vendor + stepping (decimal) + model (one hex digit) + family (decimal)
// + signature, then "-" + leaf3Edx and "-" + leaf3Ecx; every 32-bit value is
// written as "XXXX-XXXX" in upper-case hex. vendor is cut or padded to 12.
QByteArray FormatMachineKey(const QByteArray &vendor, quint32 signature, quint32 leaf3Edx, quint32 leaf3Ecx);

// 44 to 46 ASCII characters, computed afresh on every call: from CPUID on x86,
// from the systemd/D-Bus machine id elsewhere.
QByteArray GetMachineKey();

// Lets tests pretend to be another computer. An empty key clears the override.
void SetMachineKeyOverride(const QByteArray &key);
void ClearMachineKeyOverride();
