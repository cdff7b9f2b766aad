// A write-only device in front of another one that refuses to take more than
// a fixed number of bytes, so a download cannot fill the disk or the memory.
#pragma once

#include <QIODevice>

class TCappedWriter final : public QIODevice {
    Q_OBJECT
public:
    // target must be open for writing and outlive this device.
    TCappedWriter(QIODevice &target, qint64 maxBytes, QObject *parent = nullptr);

    // Opens write-only; false when the target is not writable.
    bool OpenWrite();

    qint64 Written() const { return written_; }
    qint64 MaxBytes() const { return maxBytes_; }
    // A write would have gone past the cap; nothing of it was taken.
    bool Exceeded() const { return exceeded_; }

    // Sequential: the transport must not seek or cut a target it cannot see.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QIODevice &target_;
    qint64 maxBytes_;
    qint64 written_ = 0;
    bool exceeded_ = false;
};

// The cap of the detailed statistics download (the month's gzip).
inline constexpr qint64 MaxDetailDownloadBytes = qint64(1) << 30;
