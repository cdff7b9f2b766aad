// The account status body: Windows-1251 bytes, split into lines and joined
// again as the exchange does, then the four values cut out of it.
#include "base/textcodec.h"
#include "server/serverthread.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = SplitTextLines(FromCp1251(body));
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    static const QStringList markers{
        QStringLiteral("<integer name=\"is_blocked\" value=\""), QStringLiteral("<double name=\"credit\" value=\""),
        QStringLiteral("<double name=\"balance\" value=\""), QStringLiteral("<integer name=\"int_status\" value=\"")};
    for (const QString &marker : markers) {
        const QString v = ExtractDecimalAttr(marker, text);
        const float f = ParseAccountValue(v);
        if (!std::isfinite(f))
            std::abort(); // only plain decimals are taken, and the tray shows a number
    }
    (void)ParseAccountValue(FromCp1251(body));
    return 0;
}
