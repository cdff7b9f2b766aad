/*
 * Builds the key from three 32-bit words and a vendor text: CPUID supplies them on x86, a hash of
 * the machine id file elsewhere. Both sources end in FormatMachineKey, so the layout is the same.
 * A non-empty override is returned by GetMachineKey before either source is asked.
 */
#include "platform/machinekey.h"

#include <QCryptographicHash>
#include <QFile>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define KVT_HAVE_CPUID 1
#endif

namespace {
QByteArray &MachineKeyOverride()
{
    static QByteArray key;
    return key;
}

// Padding to eight digits keeps the length fixed: 0x1234AB gives "0012-34AB".
QByteArray HexWord(quint32 value)
{
    const QByteArray hex = QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
    return hex.left(4) + '-' + hex.mid(4);
}

#ifdef KVT_HAVE_CPUID
// Takes the lowest byte first, the order in which CPUID packs text: 0x44434241 gives "ABCD".
QByteArray RegisterChars(unsigned value)
{
    QByteArray chars(4, '\0');
    for (int i = 0; i < 4; ++i)
        chars[i] = char((value >> (8 * i)) & 0xFF);
    return chars;
}

QByteArray CpuidMachineKey()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    QByteArray vendor;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        vendor = RegisterChars(ebx) + RegisterChars(edx) + RegisterChars(ecx);
    quint32 signature = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        signature = eax;
    // Leaf 3 (the serial number) is absent or zero on nearly every processor
    // today; __get_cpuid refuses leaves above the maximum, so zeros stand in.
    quint32 leaf3Edx = 0, leaf3Ecx = 0;
    if (__get_cpuid(3, &eax, &ebx, &ecx, &edx)) {
        leaf3Edx = edx;
        leaf3Ecx = ecx;
    }
    return FormatMachineKey(vendor, signature, leaf3Edx, leaf3Ecx);
}
#else
QByteArray MachineIdKey()
{
    QByteArray id;
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            id = file.readAll().trimmed();
            if (!id.isEmpty())
                break;
        }
    }
    // The hash gives the three words the processor would have supplied.
    const QByteArray digest = QCryptographicHash::hash(id, QCryptographicHash::Sha256);
    // Reads four digest bytes from i on, highest first: 12 34 AB CD gives 0x1234ABCD. Offsets 0, 4
    // and 8 use the first 12 of 32 bytes.
    auto word = [&digest](int i) {
        return quint32(quint8(digest[i])) << 24 | quint32(quint8(digest[i + 1])) << 16 |
               quint32(quint8(digest[i + 2])) << 8 | quint32(quint8(digest[i + 3]));
    };
    return FormatMachineKey(QByteArrayLiteral("LinuxMachine"), word(0), word(4), word(8));
}
#endif
} // namespace

QByteArray FormatMachineKey(const QByteArray &vendor, quint32 signature, quint32 leaf3Edx, quint32 leaf3Ecx)
{
    QByteArray key = vendor.left(12).leftJustified(12, ' ');
    // Signature 0x000306C3 gives stepping 3, model C and family 6, so "3C6" and then "0003-06C3".
    // Stepping and family are decimal and take two characters from 10 up, which is why the key's
    // length varies.
    key += QByteArray::number(signature & 0xF);
    key += QByteArray::number((signature >> 4) & 0xF, 16).toUpper();
    key += QByteArray::number((signature >> 8) & 0xF);
    key += HexWord(signature);
    key += '-' + HexWord(leaf3Edx);
    key += '-' + HexWord(leaf3Ecx);
    return key;
}

QByteArray GetMachineKey()
{
    if (!MachineKeyOverride().isEmpty())
        return MachineKeyOverride();
#ifdef KVT_HAVE_CPUID
    return CpuidMachineKey();
#else
    return MachineIdKey();
#endif
}

void SetMachineKeyOverride(const QByteArray &key)
{
    MachineKeyOverride() = key;
}

void ClearMachineKeyOverride()
{
    MachineKeyOverride().clear();
}
