#include "diagnostics/supportpage_gui.h"

#include "diagnostics/securityprobes.h"
#include "diagnostics/supportactions.h"
#include "widgets/dialogs_gui.h"

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

namespace {
// Rows as high as the page's small font needs.
int RowHeight(const QWidget *w)
{
    return qMax(17, w->fontMetrics().height() + 4);
}

QString ColorName(quint32 rgb)
{
    return QColor::fromRgb(QRgb(rgb)).name();
}

QTableWidget *MakeList(QWidget *parent, const char *name, const QList<int> &widths, const QStringList &headers)
{
    auto *list = new QTableWidget(0, int(widths.size()), parent);
    list->setObjectName(QLatin1String(name));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setShowGrid(true);
    list->setWordWrap(false);
    // Fixed rows in fixed columns; a scroll bar would only cover them.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->verticalHeader()->hide();
    list->ensurePolished();
    list->verticalHeader()->setDefaultSectionSize(RowHeight(list));
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    if (headers.isEmpty())
        list->horizontalHeader()->hide();
    else
        list->setHorizontalHeaderLabels(headers);
    list->horizontalHeader()->setHighlightSections(false);
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, widths[i]);
    list->setProperty("firstColumnLeast", widths.value(0));
    return list;
}

void FillList(QTableWidget *list, const QList<TSupportRow> &rows)
{
    list->clearContents();
    list->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        list->setItem(r, 0, new QTableWidgetItem(rows[r].Parameter));
        list->setItem(r, 1, new QTableWidgetItem(rows[r].Value));
        // A tooltip starting with "<" would be taken for markup: say it is
        // text, escaped, so it shows as written.
        list->item(r, 1)->setToolTip(
            QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(rows[r].Value.toHtmlEscaped()));
    }
    // The designed widths suit a small font; a wider one would cut the
    // captions ("Пинг сервера провайдера"), so the first column grows to
    // fit them, up to half the list, and the values give way.
    const int least = list->property("firstColumnLeast").toInt();
    const int total = list->columnWidth(0) + list->columnWidth(1);
    int first = least;
    for (const TSupportRow &row : rows)
        first = qMax(first, list->fontMetrics().horizontalAdvance(row.Parameter) + 10);
    first = qMin(first, qMax(least, total / 2));
    list->setColumnWidth(0, first);
    list->setColumnWidth(1, total - first);
    TSupportPage::TintEvenRows(list);
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
}
} // namespace

TSupportPage::TSupportPage(QAction *refresh, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SupportPage"));
    resize(728, 315);
    // Eleven rows and eight buttons share 315 pixels: a small font for all,
    // whatever size the skin gives other pages.
    setStyleSheet(QStringLiteral("QWidget { font-size: 8pt; }"));
    ensurePolished();
    const int row = RowHeight(this);

    gbSystemInfo = new QGroupBox(QStringLiteral("Информация о системе"), this);
    const int title = fontMetrics().height() + 4;
    gbSystemInfo->setGeometry(0, 0, 432, title + 5 * row + 6);
    lvSystemInfo = MakeList(gbSystemInfo, "lvSystemInfo", {150, 265}, {});
    lvSystemInfo->setGeometry(6, title, 420, 5 * row + 2);

    gbNetworkInfo = new QGroupBox(QStringLiteral("Тесты сети"), this);
    gbNetworkInfo->setGeometry(0, gbSystemInfo->geometry().bottom() + 2, 432, title + 6 * row + 6);
    lvNetworkInfo = MakeList(gbNetworkInfo, "lvNetworkInfo", {150, 265}, {});
    lvNetworkInfo->setGeometry(6, title, 420, 6 * row + 2);

    gbInterfaces = new QGroupBox(QStringLiteral("Сетевые интерфейсы"), this);
    gbInterfaces->setGeometry(438, 0, 290, 315);
    twInterfaces = new QTabWidget(gbInterfaces);
    twInterfaces->setObjectName(QStringLiteral("twInterfaces"));
    twInterfaces->setGeometry(5, title, 280, 312 - title);
    for (int i = 0; i < MaxInterfaceSheets; ++i) {
        const int n = i + 1;
        auto *sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("tabInterface%1").arg(n));
        auto *nameCaption = new QLabel(QStringLiteral("Наименование:"), sheet);
        nameCaption->setGeometry(4, 4, 260, 16);
        lbInterfaceName[i] = new QLabel(sheet);
        lbInterfaceName[i]->setObjectName(QStringLiteral("lbInterfaceName%1").arg(n));
        lbInterfaceName[i]->setGeometry(4, 20, 266, 32);
        lbInterfaceName[i]->setWordWrap(true);
        lbInterfaceName[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbInterfaceName[i]->setTextFormat(Qt::PlainText);
        lbInterfaceName[i]->setStyleSheet(QStringLiteral("color: #000080; font-weight: bold;"));
        lvInterface[i] = MakeList(sheet, "", {100, 160}, {QStringLiteral("Параметр"), QStringLiteral("Значение")});
        lvInterface[i]->setObjectName(QStringLiteral("lvInterface%1").arg(n));
        const int header = lvInterface[i]->horizontalHeader()->sizeHint().height();
        lvInterface[i]->setGeometry(4, 56, 266, header + 7 * row + 6);
        auto *activeCaption = new QLabel(QStringLiteral("Активность:"), sheet);
        activeCaption->setGeometry(4, 66 + header + 7 * row, 80, row);
        lbInterfaceActive[i] = new QLabel(sheet);
        lbInterfaceActive[i]->setObjectName(QStringLiteral("lbInterfaceActive%1").arg(n));
        lbInterfaceActive[i]->setGeometry(86, 66 + header + 7 * row, 180, row);
        tabInterface[i] = sheet;
        twInterfaces->addTab(sheet, QStringLiteral("Интерфейс %1").arg(n));
        twInterfaces->setTabVisible(i, false);
    }

    gbControl = new QGroupBox(QStringLiteral("Управление"), this);
    gbControl->setObjectName(QStringLiteral("gbControl"));
    const int buttonsTop = gbNetworkInfo->geometry().bottom() + 2;
    gbControl->setGeometry(0, buttonsTop, 432, qMax(315 - buttonsTop, title + 54));
    btRefresh = new QToolButton(gbControl);
    btRefresh->setObjectName(QStringLiteral("btRefresh"));
    btRefresh->setDefaultAction(refresh);
    btRefresh->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const QString portal = SupportPortalHost();
    btOpenPortal = MakeButton(gbControl, "btOpenPortal", portal, QStringLiteral("Открыть сайт ") + portal);
    btOpenStat =
        MakeButton(gbControl, "btOpenStat", QStringLiteral("Статистика"), QStringLiteral("Открыть Веб-статистику"));
    btOpenMail = MakeButton(gbControl, "btOpenMail", QStringLiteral("Веб почта"), QStringLiteral("Открыть Веб-почту"));
    btDisableFirewall = MakeButton(gbControl, "btDisableFirewall", QStringLiteral("Отключить\nБрандмауэр"),
                                   QStringLiteral("Отключить Брандмауэр"));
    btNetworkSettings = MakeButton(gbControl, "btNetworkSettings", QStringLiteral("Сетевые подключения"),
                                   QStringLiteral("Открыть Сетевые подключения"));
    btTerminal = MakeButton(gbControl, "btTerminal", QStringLiteral("Терминал"), QStringLiteral("Открыть терминал"));
    btNetworkListing = MakeButton(gbControl, "btNetworkListing", QStringLiteral("Сведения о сети"),
                                  QStringLiteral("Вывести настройки сети"));
    // A two-line caption in a one-line button.
    btDisableFirewall->setStyleSheet(QStringLiteral("QPushButton { font-size: 6pt; padding: 0px; }"));
    // Two rows of four in columns as wide as their widest button needs; the
    // room left is shared out evenly.
    QWidget *grid[2][4] = {{btRefresh, btOpenPortal, btOpenStat, btOpenMail},
                           {btDisableFirewall, btNetworkSettings, btTerminal, btNetworkListing}};
    constexpr int margin = 6;
    constexpr int gap = 4;
    int widths[4] = {};
    int needed = 0;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 2; ++r) {
            grid[r][c]->ensurePolished();
            widths[c] = qMax(widths[c], grid[r][c]->sizeHint().width());
        }
        needed += widths[c];
    }
    const int spare = gbControl->width() - 2 * margin - 3 * gap - needed;
    int x = margin;
    for (int c = 0; c < 4; ++c) {
        const int width = widths[c] + spare * (c + 1) / 4 - spare * c / 4;
        for (int r = 0; r < 2; ++r)
            grid[r][c]->setGeometry(x, title + r * 27, width, 25);
        x += width + gap;
    }

    connect(btOpenPortal, &QPushButton::clicked, this, &TSupportPage::OpenPortalSite);
    connect(btOpenStat, &QPushButton::clicked, this, &TSupportPage::OpenWebStatistics);
    connect(btOpenMail, &QPushButton::clicked, this, &TSupportPage::OpenWebMail);
    connect(btDisableFirewall, &QPushButton::clicked, this, &TSupportPage::AskToDisableFirewall);
    connect(btNetworkSettings, &QPushButton::clicked, this, &TSupportPage::StartNetworkSettings);
    connect(btTerminal, &QPushButton::clicked, this, &TSupportPage::StartTerminal);
    connect(btNetworkListing, &QPushButton::clicked, this, &TSupportPage::ShowNetworkListing);
}

void TSupportPage::TintEvenRows(QTableWidget *list)
{
    const QBrush tint{QColor::fromRgb(QRgb(EvenRowColor))};
    for (int r = 0; r < list->rowCount(); ++r)
        for (int c = 0; c < list->columnCount(); ++c)
            if (QTableWidgetItem *item = list->item(r, c)) {
                item->setBackground(r % 2 == 0 ? tint : QBrush());
                // Dark skins write light text; it must stay readable on the tint.
                item->setForeground(r % 2 == 0 ? QBrush(Qt::black) : QBrush());
            }
}

void TSupportPage::Fill(const TSupportPageContent &content)
{
    for (int i = 0; i < MaxInterfaceSheets; ++i)
        twInterfaces->setTabVisible(i, false);
    for (int i = 0; i < content.Sheets.size() && i < MaxInterfaceSheets; ++i) {
        const TInterfaceSheet &s = content.Sheets[i];
        twInterfaces->setTabVisible(i, true);
        twInterfaces->setTabText(i, s.Caption);
        lbInterfaceName[i]->setText(s.Name);
        FillList(lvInterface[i], s.Rows);
        lbInterfaceActive[i]->setText(s.ActiveText);
        lbInterfaceActive[i]->setStyleSheet(
            QStringLiteral("color: %1; font-weight: bold;").arg(ColorName(s.ActiveColor)));
    }
    FillList(lvSystemInfo, content.SystemInfo);
    FillList(lvNetworkInfo, content.NetworkInfo);
}

void TSupportPage::ReportFailure(const QString &text)
{
    if (!text.isEmpty())
        Dialogs().Message(window(), TDialogType::Warning, text, TDialogButtons::Ok);
}

void TSupportPage::OpenPortalSite()
{
    ReportFailure(ActionFailureText(OpenSupportUrl(SupportPortalUrl()), NoUrlOpenerText));
}

void TSupportPage::OpenWebStatistics()
{
    ReportFailure(ActionFailureText(OpenSupportUrl(SupportStatUrl()), NoUrlOpenerText));
}

void TSupportPage::OpenWebMail()
{
    ReportFailure(ActionFailureText(OpenSupportUrl(SupportMailUrl()), NoUrlOpenerText));
}

void TSupportPage::AskToDisableFirewall()
{
    if (Dialogs().Message(window(), TDialogType::Confirmation,
                          QStringLiteral("Сейчас будет отключен Брандмауэр. Продолжить?"),
                          TDialogButtons::YesNo) != TDialogResult::Yes)
        return;
    if (DisableWindowsFirewall())
        Dialogs().Message(window(), TDialogType::Information, QStringLiteral("Брандмауэр отключен"),
                          TDialogButtons::Ok);
    else
        Dialogs().Message(window(), TDialogType::Warning, QStringLiteral("Не удалось отключить Брандмауэр"),
                          TDialogButtons::Ok);
}

void TSupportPage::StartNetworkSettings()
{
    ReportFailure(ActionFailureText(OpenNetworkSettings(), NoNetworkSettingsText));
}

void TSupportPage::StartTerminal()
{
    ReportFailure(ActionFailureText(OpenTerminal(), NoTerminalText));
}

void TSupportPage::ShowNetworkListing()
{
    ReportFailure(ActionFailureText(ShowNetworkConfig(), NoTerminalText));
}
