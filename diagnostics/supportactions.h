// What the support page's buttons start: the provider's web pages, the
// desktop's network settings, a terminal, the network listing.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The three web addresses of this edition.
QString SupportPortalUrl();
QString SupportStatUrl();
QString SupportMailUrl();
// The portal's host name, the caption of its button.
QString SupportPortalHost();

enum class TActionResult { Started, NotFound, NotWritten, NotStarted };

struct TActionOutcome {
    TActionResult Result = TActionResult::NotFound;
    QString Subject; // the program, file or address concerned
};

// The message for an outcome other than Started.
QString ActionFailureText(const TActionOutcome &outcome, const QString &notFoundText);

inline const QString NoNetworkSettingsText = QStringLiteral("Не найдена программа настройки сети.");
inline const QString NoTerminalText = QStringLiteral("Не найден эмулятор терминала.");
inline const QString NoUrlOpenerText = QStringLiteral("Не найдена программа для открытия адреса.");

struct TProgramCall {
    QString Program;
    QStringList Arguments;
};

// The user's terminal; run, when given, is the program it runs with its
// arguments.
std::optional<TProgramCall> FindTerminal(const QStringList &run = {});
// nm-connection-editor, else the GNOME or KDE network panel.
std::optional<TProgramCall> FindNetworkSettings();

TActionOutcome OpenSupportUrl(const QString &url);
TActionOutcome OpenNetworkSettings();
TActionOutcome OpenTerminal();

// Lists addresses, routes and DNS servers, then waits for Enter.
QByteArray NetworkConfigScript();
TActionOutcome ShowNetworkConfig();
