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
    static void lvSytemInfoCustomDrawItem(QTableWidget *list);

    QGroupBox *gbSystemInfo = nullptr;
    QTableWidget *lvSytemInfo = nullptr;
    QGroupBox *gbInterfaces = nullptr;
    QTabWidget *sPageControl1 = nullptr;
    QWidget *sTabSheet[MaxInterfaceSheets] = {};
    QLabel *lbIntName[MaxInterfaceSheets] = {};
    QTableWidget *lvInt[MaxInterfaceSheets] = {};
    QLabel *lbIntActive[MaxInterfaceSheets] = {};
    QGroupBox *gbNetworkInfo = nullptr;
    QTableWidget *lvNetworkInfo = nullptr;
    QGroupBox *gbControl = nullptr;
    QToolButton *sBitBtn1 = nullptr;
    QPushButton *btTech1 = nullptr;
    QPushButton *btTech2 = nullptr;
    QPushButton *btTech3 = nullptr;
    QPushButton *btTech4 = nullptr;
    QPushButton *btTech5 = nullptr;
    QPushButton *btTech6 = nullptr;
    QPushButton *btTech7 = nullptr;

public slots:
    void btTech1Click();
    void btTech2Click();
    void btTech3Click();
    void btTech4Click();
    void btTech5Click();
    void btTech6Click();
    void btTech7Click();

private:
    void ReportFailure(const QString &text);
};
