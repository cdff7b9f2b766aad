#include "core/savereason.h"

#include <QFileDevice>

#include <cerrno>

QString SaveFailureReason(int error)
{
    switch (error) {
    case 0:
        return QString();
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral(" Недостаточно места на диске.");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral(" Нет прав на запись в папку.");
    default:
        return u' ' + qt_error_string(error);
    }
}
