#include "diagnostics/supportpage.h"

#include "diagnostics/ipinfo.h"
#include "diagnostics/securityprobes.h"
#include "platform/processlist.h"

namespace {
const QString kZero = QStringLiteral("0.0.0.0");

QString OrZero(const QString &s)
{
    return s.isEmpty() ? kZero : s;
}

bool Connected(const QString &address)
{
    return !address.isEmpty() && address != kZero;
}

QString Passed(bool passed)
{
    return passed ? QStringLiteral("пройден") : QStringLiteral("не пройден");
}
} // namespace

TSupportPageContent BuildSupportPage(const TAppState &state)
{
    TSupportPageContent page;
    const TIPInfo info;
    // Adapters past the last sheet are neither shown nor counted.
    const int shown = qMin(info.Count(), MaxInterfaceSheets);
    for (int i = 0; i < shown; ++i) {
        const TAdapter &a = info.Adapter(i);
        const TInfoIPAddress &address = a.IPAddresses.first();
        const TInfoIPAddress &gateway = a.Gateways.first();
        TInterfaceSheet sheet;
        sheet.Caption = QStringLiteral("Интерфейс ") + QString::number(i + 1);
        sheet.Name = a.Description;
        sheet.Rows = {
            {QStringLiteral("MAC адрес"), a.MacAddress},
            {QStringLiteral("IP адрес"), OrZero(address.IPAddress)},
            {QStringLiteral("IP маска"), OrZero(address.IPMask)},
            {QStringLiteral("IP шлюза"), OrZero(gateway.IPAddress)},
            {QStringLiteral("Маска шлюза"), OrZero(gateway.IPMask)},
            {QStringLiteral("DHCP статус"), a.DhcpEnabled ? QStringLiteral("включен") : QStringLiteral("выключен")},
            {QStringLiteral("DHCP сервер"), OrZero(a.DhcpServer.IPAddress)},
        };
        if (Connected(address.IPAddress)) {
            if (page.LocalIPAddress.isEmpty())
                page.LocalIPAddress = address.IPAddress;
            if (page.LocalGatewayAddress.isEmpty() && Connected(gateway.IPAddress))
                page.LocalGatewayAddress = gateway.IPAddress;
            if (page.LocalDhcpAddress.isEmpty() && !a.DhcpServer.IPAddress.isEmpty())
                page.LocalDhcpAddress = a.DhcpServer.IPAddress;
        }
        const bool active = sheet.Rows[1].Value != kZero;
        sheet.ActiveText = active ? QStringLiteral("подключен") : QStringLiteral("интерфейс не активен");
        sheet.ActiveColor = active ? ActiveColor : InactiveColor;
        page.Sheets.append(sheet);
    }

    const TSysIdentity &id = state.SysIdentity;
    // One look at the processes serves both rows.
    const QStringList executables = ProcessList().ExecutablePaths();
    page.SystemInfo = {
        {QStringLiteral("ОС"), id.OsName + u' ' + id.OsServicePack},
        {QStringLiteral("Компьютер"), id.ComputerName},
        {QStringLiteral("Пользователь"), id.UserName},
        {QStringLiteral("Антивирус"), DetectAntivirus(executables)},
        {QStringLiteral("Брандмауэр"), DetectFirewall(executables)},
    };

    page.NetworkInfo = {
        {QStringLiteral("Подключение интернета"), Passed(state.NetConnected)},
        {QStringLiteral("Пинг сервера провайдера"), Passed(state.ServerReachable)},
        {QStringLiteral("Локальный IP адрес"), OrZero(page.LocalIPAddress)},
        {QStringLiteral("Локальный DHCP адрес"), OrZero(page.LocalDhcpAddress)},
        {QStringLiteral("Локальный DNS адрес"), GetDnsServers()},
        {QStringLiteral("Локальный адрес Шлюза"), OrZero(page.LocalGatewayAddress)},
    };
    return page;
}
