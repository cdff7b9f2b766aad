// The rows of the detailed statistics list: compact records written by the
// worker into a store both sides share, shown through a table model in
// ascending order of the date text.
#pragma once

#include "statistics/detailrecords.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// One record as the list shows it, 24 bytes. The texts stay Windows-1251
// bytes in the store's text blocks and become QString only when a cell is
// drawn. A date of the store's shape is kept as its key alone.
struct TDetailRow {
    quint64 Key;      // TDateKeyShape key of the date; NoKey: the date is the first field of Text
    const char *Text; // [date TAB] host TAB port TAB bytes [TAB type], as the file wrote them
    quint32 HostId;   // 0: the host as written; else the 1-based entry of the name table
    quint16 TextLen;
    qint8 TypeIndex; // entry of TrafficTypes; -1: the type is the last field of Text
    quint8 Day;      // the day number the date starts with
};

// The rows of one run. The worker fills rows and texts past what it has
// handed over; the model reads only what it has been handed. Nothing moves
// once written (rows live in fixed chunks), so neither side waits for the other.
class TDetailStore {
public:
    TDetailStore();
    ~TDetailStore();
    TDetailStore(const TDetailStore &) = delete;
    TDetailStore &operator=(const TDetailStore &) = delete;

    static constexpr size_t ChunkBits = 16;
    static constexpr size_t ChunkRows = size_t(1) << ChunkBits; // rows of a chunk lie side by side
    static constexpr size_t MaxRows = size_t(1) << 32;

    const TDetailRow &Row(size_t i) const { return chunks_[i >> ChunkBits][i & ((size_t(1) << ChunkBits) - 1)]; }
    TDetailRow &Row(size_t i) { return chunks_[i >> ChunkBits][i & ((size_t(1) << ChunkBits) - 1)]; }
    size_t Count() const { return count_; }
    // A new row at the end (worker only); null when the store is full.
    TDetailRow *AddRow()
    {
        if ((count_ & ((size_t(1) << ChunkBits) - 1)) == 0 && !AddChunk())
            return nullptr;
        return &Row(count_++);
    }
    // Room for n bytes of text (worker only).
    char *AllocText(size_t n)
    {
        if (n > left_)
            AddBlock(n);
        char *at = free_;
        free_ += n;
        left_ -= n;
        return at;
    }

    // Set by the worker before it hands over the first row, then fixed.
    TDateKeyShape Shape;

    // The date of a row as the file wrote it.
    QByteArray Date(const TDetailRow &row) const;
    // Field 0 to 3 of the row's text after the date: host, port, bytes, type.
    QByteArrayView Field(const TDetailRow &row, int field) const;

private:
    bool AddChunk();
    void AddBlock(size_t n);

    std::unique_ptr<TDetailRow *[]> chunks_; // MaxRows >> ChunkBits entries
    size_t count_ = 0;
    struct TBlock {
        char *Data;
        size_t Size;
    };
    std::vector<TBlock> blocks_; // row slabs and text blocks, large blocks each
    char *free_ = nullptr;
    size_t left_ = 0;
};

// Row numbers of a store in display order, in fixed chunks; the same
// sharing rule as the store. A leading run of rows already in order is
// known by its length alone.
class TDetailOrder {
public:
    TDetailOrder();
    ~TDetailOrder();
    TDetailOrder(const TDetailOrder &) = delete;
    TDetailOrder &operator=(const TDetailOrder &) = delete;

    static constexpr size_t ChunkBits = 18;

    quint32 operator[](size_t i) const
    {
        return i < identity_ ? quint32(i) : chunks_[i >> ChunkBits][i & ((size_t(1) << ChunkBits) - 1)];
    }
    // Worker only, before the order is handed over: entries 0 to n - 1 are
    // the rows 0 to n - 1.
    void SetIdentity(size_t n) { identity_ = n; }
    // Worker only: room for n entries, and one entry at or after the identity run.
    void Grow(size_t n);
    void Set(size_t i, quint32 row) { chunks_[i >> ChunkBits][i & ((size_t(1) << ChunkBits) - 1)] = row; }

private:
    std::unique_ptr<quint32 *[]> chunks_;
    size_t identity_ = 0;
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
