// Which antivirus and firewall run here, and switching the firewall off.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

inline const QString NotDeterminedText = QStringLiteral("<не определен>");

// Rows "key=product name": a process whose executable path contains the key
// (case-sensitive) runs that product. Rows are tried in order.
const QStringList &AntivirusTable();
const QStringList &FirewallTable();

// The firewall services of Linux desktops, in the order they are asked.
struct TFirewallUnit {
    QString Unit;
    QString Name;
};
const QList<TFirewallUnit> &FirewallUnits();
// ufw.conf says ENABLED=yes: ufw filters when its service runs.
bool UfwEnabled(const QByteArray &conf);

// The first process (in the list's order) that matches any row decides;
// within it the first matching row. Empty when nothing matches.
QString FindRunningProduct(const QStringList &table, const QStringList &executables);
QString FindRunningProduct(const QStringList &table);

QString DetectAntivirus(const QStringList &executables);
QString DetectAntivirus();
QString DetectFirewall(const QStringList &executables);
QString DetectFirewall();

// The script the support actions write and start; empty when there is no
// private folder for it.
QString SupportBatchFile();
// Replaces the script with content, executable by the owner only.
bool WriteSupportBatchFile(const QByteArray &content);

QByteArray FirewallStopScript(const QString &unit);
// Stops the running firewall service through pkexec. True when the command
// was issued; false when no firewall service runs (an ufw switched off does
// not count) or it could not be started.
bool DisableWindowsFirewall();
