// The rows of one detailed statistics run: compact records the worker
// writes into a store that it shares with the list.
#pragma once

#include "statistics/datekeyshape.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>
#include <memory>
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

// Per shown cell: inline, so the list model's text lookup stays one call.
inline QByteArray TDetailStore::Date(const TDetailRow &row) const
{
    if (row.Key != TDateKeyShape::NoKey)
        return Shape.Text(row.Key);
    const auto *tab = static_cast<const char *>(std::memchr(row.Text, '\t', row.TextLen));
    return QByteArray(row.Text, tab ? tab - row.Text : row.TextLen);
}

inline QByteArrayView TDetailStore::Field(const TDetailRow &row, int field) const
{
    const char *p = row.Text;
    const char *const end = p + row.TextLen;
    // The date, when kept as text, is one more field in front; the type is
    // the rest of the text, tabs and all.
    for (int skip = field + (row.Key == TDateKeyShape::NoKey ? 1 : 0); skip > 0 && p < end; --skip) {
        const auto *tab = static_cast<const char *>(std::memchr(p, '\t', size_t(end - p)));
        p = tab ? tab + 1 : end;
    }
    if (field == 3)
        return QByteArrayView(p, end - p);
    const auto *tab = static_cast<const char *>(std::memchr(p, '\t', size_t(end - p)));
    return QByteArrayView(p, (tab ? tab : end) - p);
}
