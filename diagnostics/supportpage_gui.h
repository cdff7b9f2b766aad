// The technical-support page: system facts, network interfaces, the last
// probe's results and the support buttons.
#pragma once

#include "diagnostics/supportpage.h"

#include <QWidget>

class QAction;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

class TSupportPage : public QWidget {
    Q_OBJECT

public:
    // refresh: the window's "Обновить" command, shared with the tray menu.
    TSupportPage(QAction *refresh, QWidget *parent);

    // Shows content; a page with no sheets shows an empty interfaces group.
    void Fill(const TSupportPageContent &content);
    // Tints the even rows of a list.
    static void TintEvenRows(QTableWidget *list);

    QGroupBox *gbSystemInfo = nullptr;
    QTableWidget *lvSystemInfo = nullptr;
    QGroupBox *gbInterfaces = nullptr;
    // One tab per adapter; tabs without an adapter are hidden.
    QTabWidget *twInterfaces = nullptr;
    QWidget *tabInterface[MaxInterfaceSheets] = {};
    QLabel *lbInterfaceName[MaxInterfaceSheets] = {};
    QTableWidget *lvInterface[MaxInterfaceSheets] = {};
    QLabel *lbInterfaceActive[MaxInterfaceSheets] = {};
    QGroupBox *gbNetworkInfo = nullptr;
    QTableWidget *lvNetworkInfo = nullptr;
    QGroupBox *gbControl = nullptr;
    QToolButton *btRefresh = nullptr;
    QPushButton *btOpenPortal = nullptr;
    QPushButton *btOpenStat = nullptr;
    QPushButton *btOpenMail = nullptr;
    QPushButton *btDisableFirewall = nullptr;
    QPushButton *btNetworkSettings = nullptr;
    QPushButton *btTerminal = nullptr;
    QPushButton *btNetworkListing = nullptr;

public slots:
    void OpenPortalSite();
    void OpenWebStatistics();
    void OpenWebMail();
    // Asks first, then reports whether the firewall was stopped.
    void AskToDisableFirewall();
    void StartNetworkSettings();
    void StartTerminal();
    // Addresses, routes and DNS servers in a terminal.
    void ShowNetworkListing();

private:
    void ReportFailure(const QString &text);
};
