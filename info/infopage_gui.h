// The "Информация" page: who the provider is and how to reach it.
#pragma once

#include <QColor>
#include <QScrollArea>
#include <QStyledItemDelegate>

class QLabel;
class QTableWidget;
class TWebLabel;

inline const QColor InfoEvenRowColor(231, 243, 250);
inline const QColor InfoValueColor(0, 0, 128);

class TInfoPage : public QScrollArea {
    Q_OBJECT

public:
    explicit TInfoPage(QWidget *parent = nullptr);

    QLabel *lbInfo = nullptr;
    QTableWidget *sgInfoRekvizit = nullptr;
    TWebLabel *sWebLabel8 = nullptr; // "Карта проезда"

    // lbInfo and the grid.
    void FillProviderInfo(const QString &appTitle, const QString &version);
    void sgInfoRekvizitDrawCell(QPainter *painter, int column, int row, const QRect &rect) const;

public slots:
    void sWebLabel8Click();
};

// Draws the grid's cells by the page's rule; the selection is not shown.
class TRequisiteDelegate : public QStyledItemDelegate {
public:
    explicit TRequisiteDelegate(TInfoPage *page) : QStyledItemDelegate(page), page_(page) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    TInfoPage *page_;
};
