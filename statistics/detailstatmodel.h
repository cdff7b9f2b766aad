// The detailed statistics list: the rows of a run shown through a table
// model in ascending order of the date text.
#pragma once

#include "statistics/detailorder.h"
#include "statistics/detailstore.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// What a worker hands to the model: the rows so far and their order.
struct TDetailBatch {
    quint64 Run = 0;
    std::shared_ptr<const TDetailStore> Store;
    std::shared_ptr<const TDetailOrder> Order;
    size_t RowCount = 0;
    // The rows handed before keep their places; the new ones follow them.
    bool Appended = true;
    // Entries of the name table so far, and names found since the last batch.
    quint32 NameCount = 0;
    std::vector<std::pair<quint32, QString>> Names;
};

class TDetailStatModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColDate, ColHost, ColPort, ColBytes, ColType, ColumnTotal };

    explicit TDetailStatModel(QObject *parent = nullptr);

    // "Дата", "Хост", "Порт", "Байт", "Тип".
    static QStringList ColumnCaptions();
    // The width of a column in pixels; 0 for the platform's default.
    static int ColumnWidth(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Empties the list and starts a new run; batches of earlier runs are
    // ignored from now on. Main thread. With previous, the rows shown so far
    // are moved there instead of freed, so that a worker can free them off
    // the main thread (a month of rows takes tens of milliseconds to free).
    quint64 Clear(TDetailBatch *previous = nullptr);
    quint64 CurrentRun() const { return run_; }
    // Takes the rows and names of a batch of the current run. Main thread.
    void ApplyBatch(TDetailBatch batch);

    QString Text(int row, int column) const;

private:
    quint64 run_ = 0;
    std::shared_ptr<const TDetailStore> store_;
    std::shared_ptr<const TDetailOrder> order_;
    int rows_ = 0;
    std::vector<QString> names_;
};
