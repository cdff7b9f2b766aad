// main.ini bytes: the one-pass section read, the key lookup and the writer.
#include "core/inifile.h"
#include "core/settings.h"

#include <cstdint>
#include <cstdlib>

// Feeds arbitrary bytes to the ini code as file content and aborts when its answers contradict
// each other, so a logic error stops the run just as a crash would. The content is first read in
// two ways and compared, then changed through both writers, and each result is read back with
// FindValue. Both writes start from the original content, not from each other's result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const QHash<QString, QString> values = TIniFile::SectionValues(content, SettingsSection);
    const std::optional<QString> profile =
        TIniFile::FindValue(content, SettingsSection, QStringLiteral("ProfileDefault"));
    // The one-pass reader and the single lookup agree.
    const auto it = values.constFind(QStringLiteral("profiledefault"));
    // Presence is compared first, so *it is reached only when both readers have found the key.
    if (profile.has_value() != (it != values.constEnd()) || (profile && *profile != *it))
        std::abort();
    (void)TIniFile::ToInteger(TIniFile::FindValue(content, SettingsSection, QStringLiteral("LastMessage")), 0);

    // A written value reads back, and other sections keep their values.
    const QList<TIniValue> set{{QStringLiteral("RefreshTime"), QStringLiteral("15")},
                               {QStringLiteral("SkinName"), QStringLiteral("Новый")}};
    const QByteArray written = TIniFile::WithValues(content, SettingsSection, set);
    for (const TIniValue &v : set) {
        const std::optional<QString> back = TIniFile::FindValue(written, SettingsSection, v.Key);
        if (!back || *back != v.Value)
            std::abort();
    }
    const QByteArray one =
        TIniFile::WithValue(content, SettingsSection, QStringLiteral("LastMessage"), QStringLiteral("7"));
    if (TIniFile::FindValue(one, SettingsSection, QStringLiteral("LastMessage")) != QStringLiteral("7"))
        std::abort();
    // A missing key is an empty optional on both sides, so a write that creates or drops this key
    // is caught too.
    if (TIniFile::FindValue(one, QStringLiteral("Other"), QStringLiteral("Key")) !=
        TIniFile::FindValue(content, QStringLiteral("Other"), QStringLiteral("Key")))
        std::abort();
    return 0;
}
