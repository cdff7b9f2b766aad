// The program's wiring: makes the main window and runs start-up in order,
// then applies the settings again whenever the options dialog closes.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>

// Qt's pixmap cache limit for this program, in KiB. The style caches a pixmap
// for every palette it paints with, and widgets made afresh bring palettes
// of their own, so the cache fills towards Qt's 10 MiB while a long-running
// tray program keeps its window; a small window needs little of it.
inline constexpr int ProgramPixmapCacheKib = 1024;

// Start-up and the first exchange with the server free much of what they
// allocated, but malloc keeps it; it is handed back this long after the
// first presentation of the account, once.
inline constexpr int FreeMemoryDelayMs = 3000;

class ITrayIcon;
class QTimer;
class TfmMain;

class TProgram : public QObject {
    Q_OBJECT

public:
    // tray: a tray for tests; null makes the real one.
    explicit TProgram(ITrayIcon *tray = nullptr);
    ~TProgram() override;

    // False when start-up refused to run on this system.
    bool StartupAccepted() const { return startupAccepted_; }
    // Start-up's verdict: show the window, or stay in the tray.
    bool ShowMainFormAtStart() const { return showMainForm_; }
    TfmMain &Window() { return *window_; }

private:
    void Startup();
    // The new-profile wizard offered when there is no profile yet.
    void RunWizard();
    void SaveAndApplySettings();
    // Shows a pending settings or start-up failure as a warning and clears it.
    void ShowSettingsFailure();

    std::unique_ptr<TfmMain> window_;
    QTimer *freeMemoryTimer_ = nullptr;
    QMetaObject::Connection firstPresentation_;
    bool startupAccepted_ = true;
    bool showMainForm_ = false;
};
