/*
 * Words a failed save for the user and recovers an errno value from a file object by matching its
 * error text.
 */
#include "statistics/savefailure.h"

#include "core/savereason.h"

#include <QDir>
#include <QFileDevice>

#include <cerrno>

QString StatSaveFailedText(const QString &path, int error)
{
    return QStringLiteral("Не удалось сохранить файл статистики \"%1\".").arg(QDir::toNativeSeparators(path)) +
           SaveFailureReason(error);
}

int FileErrorCode(const QFileDevice &file)
{
    if (file.error() == QFileDevice::NoError)
        return 0;
    // The file engine keeps the system's text of the failure, not its number.
    const QString said = file.errorString();
    // Each code is turned into its system text and compared whole; a failure outside this list
    // gives 0.
    for (int code : {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, EFBIG, ENOENT, EISDIR, EIO}) {
        if (said == qt_error_string(code))
            return code;
    }
    return 0;
}
