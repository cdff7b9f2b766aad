#include "statistics/savefailure.h"

#include <QDir>
#include <QFileDevice>

#include <cerrno>

QString StatSaveFailedText(const QString &path, int error)
{
    QString text = QStringLiteral("Не удалось сохранить файл статистики \"%1\".").arg(QDir::toNativeSeparators(path));
    switch (error) {
    case 0:
        break;
    case ENOSPC:
    case EDQUOT:
        text += QStringLiteral(" Недостаточно места на диске.");
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        text += QStringLiteral(" Нет прав на запись в папку.");
        break;
    default:
        text += u' ' + qt_error_string(error);
    }
    return text;
}

int FileErrorCode(const QFileDevice &file)
{
    if (file.error() == QFileDevice::NoError)
        return 0;
    // The file engine keeps the system's text of the failure, not its number.
    const QString said = file.errorString();
    for (int code : {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, EFBIG, ENOENT, EISDIR, EIO}) {
        if (said == qt_error_string(code))
            return code;
    }
    return 0;
}
