// The display order of a detailed statistics run's rows.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <memory>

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
