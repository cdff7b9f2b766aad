/*
 * Turns the edition's text constants into one TProviderInfo, built at the first request and shared
 * by its callers from then on. It also composes the title text from a program name and a version.
 */
#include "info/providerinfo.h"

#include "edition.h"

namespace {
// The constants are read as UTF-8 whatever the system's locale is.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

TProviderInfo Compiled()
{
    TProviderInfo i;
    // The list's order is the grid's row order, and its length sets the grid's height on the
    // information page.
    i.Requisites = {
        {QStringLiteral("Наименование"), S(edition::kInfoCompany)},
        {QStringLiteral("Генеральный директор"), S(edition::kInfoDirector)},
        {QStringLiteral("Юр.адрес"), S(edition::kInfoLegalAddress)},
        {QStringLiteral("Факт.адрес"), S(edition::kInfoActualAddress)},
        {QStringLiteral("ИНН/КПП"), S(edition::kInfoInnKpp)},
        {QStringLiteral("Банк"), S(edition::kInfoBank)},
        {QStringLiteral("БИК"), S(edition::kInfoBik)},
        {QStringLiteral("Кор.счет"), S(edition::kInfoCorrAccount)},
        {QStringLiteral("Лиц.счет"), S(edition::kInfoAccount)},
        {QStringLiteral("ОГРН"), S(edition::kInfoOgrn)},
        {QStringLiteral("ОКВЭД"), S(edition::kInfoOkved)},
        {QStringLiteral("ОКПО"), S(edition::kInfoOkpo)},
        {QStringLiteral("ОКАТО"), S(edition::kInfoOkato)},
    };
    // Filled by position: heading, weekday hours, weekend hours, phone, e-mail. All five are
    // strings, so a swapped pair would still compile.
    i.Sales = {QStringLiteral("Абонентский отдел, бухгалтерия, прием платежей:"), S(edition::kInfoSalesHours1),
               S(edition::kInfoSalesHours2), S(edition::kInfoSalesPhone), S(edition::kInfoSalesEmail)};
    i.Tech = {QStringLiteral("Технический отдел, служба тех. поддержки:"), S(edition::kInfoTechHours1),
              S(edition::kInfoTechHours2), S(edition::kInfoTechPhone), S(edition::kInfoTechEmail)};
    i.Resources = {
        {QStringLiteral("Сайт компании:"), S(edition::kInfoSiteUrl)},
        {QStringLiteral("Почтовый сервер:"), S(edition::kInfoWebmailUrl)},
        {QStringLiteral("Сервер статистики:"), S(edition::kInfoStatWebUrl)},
    };
    i.DeveloperLine = S(edition::kDeveloperLine);
    i.DeveloperUrl = S(edition::kDeveloperUrl);
    i.DeveloperEmail = S(edition::kDeveloperEmail);
    return i;
}
} // namespace

const TProviderInfo &ProviderInfo()
{
    // Initialised once, even with several threads calling, and kept until the program exits, so
    // the returned reference stays valid.
    static const TProviderInfo info = Compiled();
    return info;
}

QString InfoTitleText(const QString &appTitle, const QString &version)
{
    // The page passes this text through DisplayLines before it shows the line break.
    return appTitle + QStringLiteral("\n\r") + QStringLiteral("Версия ") + version;
}
