// What the statistics pages say when a file of theirs cannot be saved.
#pragma once

#include <QString>

class QFileDevice;

// "Не удалось сохранить файл статистики "path"." and, when error (an errno
// value, 0: unknown) says why, the reason: a full disk and a folder that may
// not be written in are told in words, anything else as the system puts it.
QString StatSaveFailedText(const QString &path, int error);

// The errno value behind the last failure of file, as far as its error text
// tells it; 0 when it does not.
int FileErrorCode(const QFileDevice &file);
