// The version file as it comes off the wire: Windows-1251 bytes split into
// lines, joined again and compared with our own version.
#include "base/textcodec.h"
#include "update/versioncheck.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = SplitTextLines(FromCp1251(body));
    const QString text = VersionFileText(lines);
    const bool newer = IsNewerVersion(text, OwnVersion());
    // A version is newer only through digits, up to the first place that differs.
    if (newer) {
        const QString own = OwnVersion();
        if (text.size() < 7)
            std::abort();
        for (const int at : {0, 2, 4, 6}) {
            if (text.at(at) < u'0' || text.at(at) > u'9')
                std::abort();
            if (text.at(at) != own.at(at)) {
                if (text.at(at) < own.at(at))
                    std::abort();
                break;
            }
        }
    }
    // Never newer than itself; and of two different versions at most one is newer.
    if (IsNewerVersion(OwnVersion(), OwnVersion()))
        std::abort();
    const QString local = QStringLiteral("1.1.1.1");
    if (IsNewerVersion(text, local) && text.size() >= 7 && IsNewerVersion(local, text.left(7)))
        std::abort();
    return 0;
}
