// A small INI reader and writer in the manner of the private-profile
// functions: keys and sections match without regard to case, every write
// reaches the disk at once, and whatever the program does not know (other
// keys, sections, comments, odd bytes) is kept as it is.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString &FileName() const { return fileName_; }

    // nullopt when the key or the file is missing or the file cannot be read.
    std::optional<QString> ReadValue(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // A value that is not a whole number reads as def.
    qint32 ReadInteger(const QString &section, const QString &key, qint32 def) const;
    // Any non-zero integer is true; a value that is not a number reads as def.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    // Each write rewrites the file atomically and syncs it; false on failure.
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, qint32 value);
    bool WriteBool(const QString &section, const QString &key, bool value);

    // How values read: a missing value or one that is not a whole number
    // gives def; for booleans any non-zero number is true.
    static qint32 ToInteger(const std::optional<QString> &value, qint32 def);
    static bool ToBool(const std::optional<QString> &value, bool def);

    // Pure helpers over the raw bytes, for tests and for the writer.
    static std::optional<QString> FindValue(const QByteArray &content, const QString &section, const QString &key);
    static QByteArray WithValue(const QByteArray &content, const QString &section, const QString &key,
                                const QString &value);

private:
    QString fileName_;
};
