#include "app/commandline.h"
#include "app/program_gui.h"
#include "core/appevents.h"
#include "core/appinit.h"
#include "core/appstate.h"
#include "core/notices.h"
#include "history/historycsv.h"
#include "history/historyrecorder.h"
#include "launcher/accountstatus.h"
#include "launcher/appentry.h"
#include "mainwindow/tfmmain.h"
#include "platform/activation.h"
#include "server/accountbus.h"
#include "server/presentation.h"
#include "server/transport.h"

#include <QApplication>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#define KVT_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVT_LEAK_CHECK 1
#endif
#endif
#ifdef KVT_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// Called by the launcher (launcher/main.cpp), which answers the plain status
// query itself and loads this module for everything else.
int KvtQueltMain(int argc, char *argv[])
{
    // --help and --version answer before the lock, so they work beside a
    // running copy and without a display.
    const TCommandLine commandLine = ParseCommandLine(ArgumentList(argc, argv));
    if (commandLine.Action == TCommandLineAction::Status) {
        // A question for the copy that runs: no lock, no window. Only with
        // options the launcher leaves to us (Qt's own, repeats).
        return PrintRunningAccountStatus(commandLine.Json);
    }
    if (commandLine.Action == TCommandLineAction::History) {
        // The file as it stands, read-only: no lock, no window, no bus, so
        // it answers the same whether or not a copy runs.
        const QString file = HistoryFileName();
        const std::optional<QByteArray> csv = ReadHistoryCsv(file);
        if (!csv) {
            std::fputs((HistoryUnreadableText(file) + u'\n').toLocal8Bit().constData(), stderr);
            return 1;
        }
        if (std::fwrite(csv->constData(), 1, size_t(csv->size()), stdout) != size_t(csv->size()) ||
            std::fflush(stdout) != 0) {
            std::perror("kvtquelt");
            return 1;
        }
        return 0;
    }
    if (commandLine.Action != TCommandLineAction::Run) {
        std::FILE *out = commandLine.Action == TCommandLineAction::Error ? stderr : stdout;
        std::fputs(commandLine.Text.toLocal8Bit().constData(), out);
        return commandLine.ExitCode;
    }
    if (!IsFirstInstance(ApplicationTitle)) {
        // The user who started us wants to see the program: ask the copy that
        // runs to show its window, then end quietly either way.
        QCoreApplication app(argc, argv);
        ActivateRunningInstance();
        return 0;
    }
    QApplication app(argc, argv);
    QPixmapCache::setCacheLimit(ProgramPixmapCacheKib);
    // The HTTP library loads beside the window's start-up, after Qt has
    // loaded its own plugins (library loads take turns).
    PreloadTransport();
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setApplicationVersion(ProgramVersion());
    QApplication::setQuitOnLastWindowClosed(false);
    // Registered as soon as the event loop runs: that is after the tray icon
    // is on show, or while the window's start-up holds a dialog open (the
    // new-profile wizard), which a second start should bring forward. The
    // bus's answer is a round trip the icon need not wait for.
    QPointer<TfmMain> mainForm;
    TActivationService activation([&mainForm] {
        if (mainForm)
            mainForm->ShowMainForm();
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
    });
    // The account object shares the name the activation service owns.
    TAccountBus accountBus;
    QTimer::singleShot(0, &activation, [&activation, &accountBus] {
        if (activation.Register())
            accountBus.Register(QDBusConnection::sessionBus());
    });
    // The account's history: written on a worker after every answer, which
    // then makes the forecast the bus shows. The file opens at the first answer.
    auto history = std::make_unique<THistoryRecorder>();
    QObject::connect(&AppEvents(), &TAppEvents::accountStateChanged, history.get(),
                     [recorder = history.get()] { recorder->RecordAccountState(AppState()); });
    QObject::connect(history.get(), &THistoryRecorder::historyNotice, history.get(),
                     [](THistoryNotice, const QString &text) { ShowNotice(text, nkWarning); });
    QObject::connect(history.get(), &THistoryRecorder::forecastReady, &accountBus, &TAccountBus::SetForecast);
    QObject::connect(&accountBus, &TAccountBus::forecastWanted, history.get(), &THistoryRecorder::RequestForecast);
    TProgram program;
    mainForm = &program.Window();
    // The options may have changed the login or the low-balance threshold.
    QObject::connect(&program.Window(), &TfmMain::optionsClosed, &accountBus, &TAccountBus::CheckForecast);
    if (!program.StartupAccepted())
        return 0;
    if (program.ShowMainFormAtStart())
        program.Window().show();
    const int code = QApplication::exec();
    // Workers free themselves and may still wait on the network (up to the
    // transport's timeout, or for ever for the switch-off sent at exit to a
    // server that stalls); they must not run on into the teardown of what
    // they report to. Everything the program keeps is already on disk.
    // The samples still queued go to disk.
    history.reset();
    std::fflush(nullptr);
#ifdef KVT_LEAK_CHECK
    // _Exit skips the sanitizer's own check at exit; what is still held here
    // is reachable, so only real leaks show up.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}
