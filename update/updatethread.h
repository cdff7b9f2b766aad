// The installer download: a worker that resumes a dropped transfer where it
// stopped (only while the server's file is the same) and drives a progress
// dialog through main-thread hand-offs, then fetches the signature and checks
// the package, so the main thread never reads the file.
#pragma once

#include "update/updatepackage.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// What the worker asks of its progress dialog; called on the main thread only.
class IUpdateProgressView {
public:
    virtual ~IUpdateProgressView() = default;
    virtual void SetProgress(const QString &text, int gaugeMax, int gaugePos) = 0;
    // The download failed; tell the user before the dialog closes.
    virtual void ShowFailure(const QString &text) = 0;
    // The worker's close request, obeyed whatever the gauge shows.
    virtual void CloseProgress() = 0;
};

inline const QString UpdatePreparingText = QStringLiteral("Подготовка к загрузке обновления. Подождите...");
inline const QString UpdateCancellingText = QStringLiteral("Отмена загрузки. Подождите...");
inline const QString UpdateCompleteText = QStringLiteral("Загрузка завершена.");
inline const QString UpdateNoConnectionText =
    QStringLiteral("Не удалось загрузить обновление: нет соединения с сервером.");
inline const QString UpdateNoSizeText =
    QStringLiteral("Не удалось загрузить обновление: сервер не отдал файл или не сообщил его размер.");
inline const QString UpdateWriteFailedText =
    QStringLiteral("Не удалось загрузить обновление: не удалось записать файл.");
inline const QString UpdateBadRangeText =
    QStringLiteral("Не удалось загрузить обновление: сервер прислал не ту часть файла.");

// Larger answers are not taken for an installer.
inline constexpr qint64 MaxInstallerBytes = qint64(1) << 30;
inline constexpr qint64 MaxSignatureBytes = 64 * 1024;
// Tries in a row that bring no byte before a download or the signature is
// given up (the waits between them are the retry delays).
inline constexpr int MaxFruitlessTries = 6;

class TUpdateThread : public QThread {
    Q_OBJECT

public:
    // progressForm implements IUpdateProgressView; it may be freed at any
    // time, and is then left alone. The worker frees itself when it ends.
    // announcedVersion: what the version file named; the package must be it.
    TUpdateThread(QObject *progressForm, const QString &installerUrl, const QString &signatureUrl,
                  const QString &installerFile, const QString &announcedVersion = QString());
    ~TUpdateThread() override;

    QPointer<QObject> ProgressForm;
    std::atomic<qint64> TotalSize{100};
    std::atomic<qint64> Downloaded{0};

    // "Подождите. Идет загрузка обновления. ..." for these sizes.
    static QString ProgressText(qint64 downloaded, qint64 total);
    // Bytes in KiB, to the nearest whole number (halves to even).
    static int Kib(qint64 bytes);

    static int WorkersRunning();
    // Waits between connection attempts: the first, doubled up to the last.
    static void SetRetryDelays(int firstMs, int maxMs);

signals:
    // Main thread, after UpdateDownloaded is set: the installer is complete
    // and was checked; a definite rejection has already deleted it.
    void downloaded(const TPackageCheck &check);

protected:
    void run() override; // the Execute body

private:
    enum class TOutcome { Complete, Cancelled, NoConnection, NoSize, WriteFailed, BadRange };

    void UpdateProgress(); // main thread
    void Synchronize(const std::function<void()> &step);
    TOutcome Download();
    // Nullopt when it could not be had (or the user cancelled meanwhile).
    std::optional<QByteArray> FetchSignature();
    // Waits the next retry delay; false when cancelled or the tries are used up.
    bool WaitToRetry(int &delay, int &fruitless);
    bool Cancelled() const;
    IUpdateProgressView *View() const;

    const QString installerUrl_;
    const QString signatureUrl_;
    const QString installerFile_;
    const QString announcedVersion_;
    const QString ownVersion_;
    const QByteArray caPem_;
};
