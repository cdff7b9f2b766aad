// The provider's information page data: the requisites grid, the two
// contact blocks, the web resources and the developer, all edition constants.
#pragma once

#include <QList>
#include <QString>

struct TRequisiteRow {
    QString Label;
    QString Value;
};

struct TContactBlock {
    QString Heading;
    QString WeekdayHours;
    QString WeekendHours;
    QString Phone;
    QString Email;
};

struct TWebResource {
    QString Label;
    QString Url;
};

struct TProviderInfo {
    QList<TRequisiteRow> Requisites; // 13 rows, in the page's order
    TContactBlock Sales;
    TContactBlock Tech;
    QList<TWebResource> Resources; // site, webmail, statistics
    QString DeveloperLine;
    QString DeveloperUrl;
    QString DeveloperEmail;
};

const TProviderInfo &ProviderInfo();

// "KVT.Mivora Quelt Edition\n\rВерсия 1.1.1.1"
QString InfoTitleText(const QString &appTitle, const QString &version);
