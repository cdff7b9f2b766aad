/*
 * Forwards writes to a target device until the next one would pass a byte cap. OpenWrite must
 * succeed first; writeData then counts what the target accepted.
 */
#include "statistics/cappedwriter.h"

TCappedWriter::TCappedWriter(QIODevice &target, qint64 maxBytes, QObject *parent)
    : QIODevice(parent), target_(target), maxBytes_(maxBytes)
{
}

bool TCappedWriter::OpenWrite()
{
    if (!target_.isOpen() || !target_.isWritable())
        return false;
    return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TCappedWriter::readData(char *, qint64)
{
    return -1;
}

qint64 TCappedWriter::writeData(const char *data, qint64 size)
{
    // The refusal is permanent: even a smaller write that would still fit fails.
    if (exceeded_)
        return -1;
    // Subtracting keeps the sum from overflowing.
    if (size > maxBytes_ - written_) {
        exceeded_ = true;
        setErrorString(QStringLiteral("size limit reached"));
        return -1;
    }
    const qint64 n = target_.write(data, size);
    if (n > 0)
        written_ += n;
    return n;
}
