/*
 * Makes and frees the chunks of a row order; the pointer table has its full size from the start,
 * so growing never moves an entry.
 */
#include "statistics/detailorder.h"

#include "statistics/detailstore.h"

TDetailOrder::TDetailOrder() : chunks_(new quint32 *[TDetailStore::MaxRows >> ChunkBits]()) {}

TDetailOrder::~TDetailOrder()
{
    for (size_t c = 0; c < (TDetailStore::MaxRows >> ChunkBits); ++c)
        delete[] chunks_[c];
}

void TDetailOrder::Grow(size_t n)
{
    n = qMin(n, TDetailStore::MaxRows);
    // Chunks wholly inside the identity run are skipped: with identity_ 300000 and n 600000 only
    // chunks 1 and 2 are made.
    for (size_t c = identity_ >> ChunkBits; c < (n + (size_t(1) << ChunkBits) - 1) >> ChunkBits; ++c) {
        if (!chunks_[c])
            chunks_[c] = new quint32[size_t(1) << ChunkBits];
    }
}
