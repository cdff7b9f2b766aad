#include "diagnostics/supportactions.h"

#include "core/providerconfig.h"
#include "diagnostics/securityprobes.h"
#include "platform/programstarter.h"

namespace {
struct TKnownProgram {
    const char *Name;
    QStringList Arguments; // before the program to run, for terminals
};

TActionOutcome Start(const TProgramCall &call)
{
    if (ProgramStarter().StartDetached(call.Program, call.Arguments))
        return {TActionResult::Started, call.Program};
    return {TActionResult::NotStarted, call.Program};
}
} // namespace

QString SupportPortalUrl()
{
    return Provider().SupportPortalUrl;
}

QString SupportStatUrl()
{
    return Provider().SupportStatUrl;
}

QString SupportMailUrl()
{
    return Provider().SupportMailUrl;
}

QString SupportPortalHost()
{
    return HostWithoutPort(Provider().PortalHost);
}

QString ActionFailureText(const TActionOutcome &outcome, const QString &notFoundText)
{
    switch (outcome.Result) {
    case TActionResult::Started:
        return {};
    case TActionResult::NotFound:
        return notFoundText;
    case TActionResult::NotWritten:
        return QStringLiteral("Не удалось записать файл %1").arg(outcome.Subject);
    case TActionResult::NotStarted:
        return QStringLiteral("Не удалось запустить %1").arg(outcome.Subject);
    }
    return {};
}

std::optional<TProgramCall> FindTerminal(const QStringList &run)
{
    // Each one's way of taking a program and its arguments as separate words.
    static const TKnownProgram terminals[] = {
        {"x-terminal-emulator", {QStringLiteral("-e")}},
        {"gnome-terminal", {QStringLiteral("--")}},
        {"konsole", {QStringLiteral("-e")}},
        {"xfce4-terminal", {QStringLiteral("-x")}},
        {"mate-terminal", {QStringLiteral("-x")}},
        {"terminator", {QStringLiteral("-x")}},
        {"alacritty", {QStringLiteral("-e")}},
        {"kitty", {}},
        {"foot", {}},
        {"xterm", {QStringLiteral("-e")}},
    };
    for (const TKnownProgram &t : terminals) {
        const QString path = ProgramStarter().FindProgram(QLatin1String(t.Name));
        if (path.isEmpty())
            continue;
        TProgramCall call{path, {}};
        if (!run.isEmpty())
            call.Arguments = t.Arguments + run;
        return call;
    }
    return std::nullopt;
}

std::optional<TProgramCall> FindNetworkSettings()
{
    static const TKnownProgram tools[] = {
        {"nm-connection-editor", {}},
        {"gnome-control-center", {QStringLiteral("network")}},
        {"systemsettings", {QStringLiteral("kcm_networkmanagement")}},
        {"kcmshell6", {QStringLiteral("kcm_networkmanagement")}},
        {"kcmshell5", {QStringLiteral("kcm_networkmanagement")}},
    };
    for (const TKnownProgram &t : tools) {
        const QString path = ProgramStarter().FindProgram(QLatin1String(t.Name));
        if (!path.isEmpty())
            return TProgramCall{path, t.Arguments};
    }
    return std::nullopt;
}

TActionOutcome OpenSupportUrl(const QString &url)
{
    const QString opener = ProgramStarter().FindProgram(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return {TActionResult::NotFound, url};
    return Start({opener, {url}});
}

TActionOutcome OpenNetworkSettings()
{
    const auto tool = FindNetworkSettings();
    if (!tool)
        return {TActionResult::NotFound, {}};
    return Start(*tool);
}

TActionOutcome OpenTerminal()
{
    const auto terminal = FindTerminal();
    if (!terminal)
        return {TActionResult::NotFound, {}};
    return Start(*terminal);
}

QByteArray NetworkConfigScript()
{
    return QStringLiteral("#!/bin/sh\n"
                          "ip addr\n"
                          "echo\n"
                          "ip route\n"
                          "echo\n"
                          "resolvectl dns 2>/dev/null || cat /etc/resolv.conf\n"
                          "echo\n"
                          "printf '%s' 'Для продолжения нажмите Enter . . . '\n"
                          "read -r answer\n")
        .toUtf8();
}

TActionOutcome ShowNetworkConfig()
{
    // Nothing is written when there is no terminal to show it in.
    const QString script = SupportBatchFile();
    const auto terminal = FindTerminal({script});
    if (!terminal)
        return {TActionResult::NotFound, {}};
    if (!WriteSupportBatchFile(NetworkConfigScript()))
        return {TActionResult::NotWritten, script.isEmpty() ? QStringLiteral("aaa.sh") : script};
    return Start(*terminal);
}
