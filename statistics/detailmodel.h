// The rows of the detailed statistics list: compact records written by the
// worker into a store both sides share, shown through a table model in
// ascending order of the date text.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// One record as the list shows it. The texts stay Windows-1251 bytes in the
// store's text blocks; they become QString only when a cell is drawn.
struct TDetailRow {
    quint64 Key;      // sort key of the date (TDateKeyShape), NoKey when the date has another shape
    const char *Text; // date, host, port, bytes, then the type when TypeIndex < 0
    quint32 HostId;   // 0: the host as written; else the 1-based entry of the name table
    quint16 DateLen;
    quint16 HostLen;
    quint16 PortLen;
    quint16 BytesLen;
    quint16 TypeLen;
    qint8 TypeIndex; // entry of TrafficTypes; -1: the type text as it came
};

// The rows of one run. The worker fills rows and texts past what it has
// handed over; the model reads only what it has been handed. Nothing moves
// once written, so neither side ever waits for the other.
class TDetailStore {
public:
    explicit TDetailStore(size_t capacity);
    TDetailStore(const TDetailStore &) = delete;
    TDetailStore &operator=(const TDetailStore &) = delete;

    size_t Capacity() const { return capacity_; }
    TDetailRow *Rows() { return rows_.get(); }
    const TDetailRow *Rows() const { return rows_.get(); }
    // Room for n bytes of text (worker only).
    char *AllocText(size_t n);

private:
    size_t capacity_;
    std::unique_ptr<TDetailRow[]> rows_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *free_ = nullptr;
    size_t left_ = 0;
};

// Row numbers of a store in display order; the same sharing rule as the store.
struct TDetailOrder {
    explicit TDetailOrder(size_t capacity) : Index(new quint32[capacity ? capacity : 1]) {}
    std::unique_ptr<quint32[]> Index;
};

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
    // ignored from now on. Main thread.
    quint64 Clear();
    quint64 CurrentRun() const { return run_; }
    // Takes the rows and names of a batch of the current run. Main thread.
    void ApplyBatch(TDetailBatch batch);

    QString Text(int row, int column) const;

private:
    const TDetailRow &RowAt(int row) const;

    quint64 run_ = 0;
    std::shared_ptr<const TDetailStore> store_;
    std::shared_ptr<const TDetailOrder> order_;
    int rows_ = 0;
    std::vector<QString> names_;
};
