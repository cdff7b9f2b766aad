// Reading a file that may have been put in our way: only a regular file is
// read, it is opened without blocking (a FIFO would hang the opener) and no
// more than a cap is read (a device would never end).
#pragma once

#include <QByteArray>
#include <QString>

// False, with out empty, when path is not a regular file, cannot be read, or
// holds more than maxBytes. noFollow refuses a symlink as the last component.
bool ReadRegularFileCapped(const QString &path, qint64 maxBytes, QByteArray &out, bool noFollow = false);
