// The update as the main window runs it: the check, the questions, the
// progress dialog and the download worker, and what the worker's check of
// the package decided before it goes to the desktop's installer.
#pragma once

#include "update/updatepackage.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;
class QWidget;
class TfmProgress;
class TUpdateThread;

inline const QString UpdateNoNewVersionText = QStringLiteral("Новых версий не обнаружено.");
inline const QString UpdateAskText = QStringLiteral("Обнаружена новая версия программы. Загрузить сейчас?");
inline const QString UpdateReadyText =
    QStringLiteral("Загрузка файла новой версии программы завершена.\n\r\n\rСейчас программа будет закрыта и "
                   "запустится процесс установки.\n\rСледуйте инструкциям программы установки.");
inline const QString UpdateRejectedText =
    QStringLiteral("Загруженное обновление не прошло проверку цифровой подписи и было удалено.\n\rУстановка отменена.");
inline const QString UpdateOpenFailedText =
    QStringLiteral("Не удалось передать обновление программе установки.\n\rФайл сохранен: %1");
inline const QString UpdateNotNewerText = QStringLiteral(
    "Загруженное обновление не новее установленной версии программы и было удалено.\n\rУстановка отменена.");
inline const QString UpdateNotAnnouncedText =
    QStringLiteral("Загруженное обновление не той версии, о которой сообщил сервер, и было удалено.\n\rУстановка "
                   "отменена.");
inline const QString UpdateNoSignatureText =
    QStringLiteral("Не удалось загрузить цифровую подпись обновления.\n\rУстановка отменена. Файл сохранен: %1");
inline const QString UpdateUncheckedText =
    QStringLiteral("Не удалось проверить загруженное обновление.\n\rУстановка отменена. Файл сохранен: %1");

class TUpdateController : public QObject {
    Q_OBJECT

public:
    // tmDownload: the main window's timer that acts on a finished download.
    TUpdateController(QWidget *mainWindow, QTimer *tmDownload);

    // Silent when nothing is new (the check at start-up). A check that is not
    // silent while a silent one runs makes that one report.
    void Check(bool silent);
    void tmDownloadTimer();

    // Ends the program once an installer took the package; tests record it.
    std::function<void()> Terminate;

    bool Checking() const { return checking_; }
    // The package is with the installer, whose answer is awaited.
    bool HandingOver() const { return handingOver_; }
    TfmProgress *ProgressForm() const;

private:
    void Checked(bool newer, const QString &announced);
    void StartDownload(const QString &announced);

    QPointer<QWidget> mainWindow_;
    QTimer *tmDownload_ = nullptr;
    bool checking_ = false;
    bool silent_ = false;
    bool handingOver_ = false;
    QPointer<TfmProgress> progress_;
    QPointer<TUpdateThread> worker_;
    TPackageCheck check_;
};
