// A small INI reader and writer in the manner of the private-profile
// functions: keys and sections match without regard to case, every write
// reaches the disk at once, and whatever the program does not know (other
// keys, sections, comments, odd bytes) is kept as it is.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct TIniValue {
    QString Key;
    QString Value;
};

class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString &FileName() const { return fileName_; }

    // A larger file is not read at all.
    static constexpr qint64 MaxFileBytes = 128 * 1024 * 1024;

    // nullopt when the key or the file is missing or the file cannot be read.
    std::optional<QString> ReadValue(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // A value that is not a whole number reads as def.
    qint32 ReadInteger(const QString &section, const QString &key, qint32 def) const;
    // Any non-zero integer is true; a value that is not a number reads as def.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    // Each write reads the file once and replaces it whole, synced; false on
    // failure, and then the file is as it was. A value with a line break is
    // refused: it would add lines of its own.
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, qint32 value);
    bool WriteBool(const QString &section, const QString &key, bool value);
    // All values in one replace, or none of them.
    bool WriteValues(const QString &section, const QList<TIniValue> &values);

    // The file's bytes. A missing file reads as empty, which is not an error;
    // a folder, a FIFO or any other non-file, an unreadable file and one over
    // MaxFileBytes are errors.
    static bool ReadFileBytes(const QString &fileName, QByteArray &content);

    // How values read: a missing value or one that is not a whole number
    // gives def; for booleans any non-zero number is true.
    static qint32 ToInteger(const std::optional<QString> &value, qint32 def);
    static bool ToBool(const std::optional<QString> &value, bool def);

    // True when a section, key or value can be written without changing the
    // file's structure (no CR or LF; no "=" in a key, no "]" in a section).
    static bool IsWritable(const QString &section, const QList<TIniValue> &values);

    // Pure helpers over the raw bytes, for tests and for the writer.
    static std::optional<QString> FindValue(const QByteArray &content, const QString &section, const QString &key);
    // Every key of the section (all sections of that name), by its case-folded
    // name, the first occurrence winning; read in one pass.
    static QHash<QString, QString> SectionValues(const QByteArray &content, const QString &section);
    static QByteArray WithValue(const QByteArray &content, const QString &section, const QString &key,
                                const QString &value);
    // All values set in one pass over the content.
    static QByteArray WithValues(const QByteArray &content, const QString &section, const QList<TIniValue> &values);

private:
    QString fileName_;
};
