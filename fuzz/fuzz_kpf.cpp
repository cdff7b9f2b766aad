// .kpf profile records: the raw record, and the fields of a record that
// passes this computer's check (so the fuzzer reaches the unscrambling).
#include "base/textcodec.h"
#include "platform/machinekey.h"
#include "profiles/profilefile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const bool keySet = [] {
        SetMachineKeyOverride(QByteArrayLiteral("GenuineIntel-000906EA-00000000-00000000"));
        return true;
    }();
    (void)keySet;

    QString login, password;
    bool save = false;
    ParseProfileRecord(TProfileRecord::FromBytes(bytes), login, password, save);

    // A record made here for "ivan", with the fuzzer's bytes over the password and the flag.
    static const QByteArray valid =
        BuildProfileRecord(QStringLiteral("ivan"), QStringLiteral("secret"), true).ToBytes();
    QByteArray mixed = valid;
    mixed.replace(282, qMin<qsizetype>(bytes.size(), TProfileRecord::Size - 282),
                  bytes.left(TProfileRecord::Size - 282));
    const TProfileRecord record = TProfileRecord::FromBytes(mixed);
    if (!VerifyMachineCheck(record))
        std::abort(); // the check covers only the first two fields
    ParseProfileRecord(record, login, password, save);
    if (login != QStringLiteral("ivan"))
        std::abort();

    // The scrambler round-trips any bytes that fit a record.
    const QByteArray text = bytes.left(MaxProfileTextBytes);
    if (UnscrambleText(ScrambleText(text)) != text)
        std::abort();
    (void)UnscrambleText(bytes);
    (void)FromCp1251(bytes);
    return 0;
}
