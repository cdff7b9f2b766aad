// The "Информация" page: who the provider is and how to reach it.
#pragma once

#include <QColor>
#include <QScrollArea>

class QLabel;
class QPainter;
class QTableWidget;
class TWebLabel;

inline const QColor InfoEvenRowColor(231, 243, 250);
inline const QColor InfoValueColor(0, 0, 128);

class TInfoPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TInfoPage(QWidget *parent = nullptr);

    QLabel *lbInfo = nullptr;
    QTableWidget *lvRequisites = nullptr;
    TWebLabel *lbRouteMap = nullptr; // "Карта проезда"

    // lbInfo and the requisites.
    void FillProviderInfo(const QString &appTitle, const QString &version);
    // One cell of the requisites: even rows tinted, labels black, values
    // navy, from the top-left corner; the selection is not shown.
    void DrawRequisiteCell(QPainter *painter, int column, int row, const QRect &rect) const;

public slots:
    void ShowRouteMap();
};
