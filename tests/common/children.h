// Controls found by object name, as a user finds them by caption.
#pragma once

#include <QObject>

template <typename T> T *Child(const QObject &parent, const char *name)
{
    T *child = parent.findChild<T *>(QLatin1String(name));
    Q_ASSERT_X(child, "Child", name);
    return child;
}
