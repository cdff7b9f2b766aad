/*
 * Supplies the memory behind a run's rows and texts in large blocks, all listed in blocks_ and
 * freed only by the destructor, so pointers into them hold as long as the store lives. AddRow
 * calls AddChunk at each 65,536-row boundary, and AllocText calls AddBlock when the current block
 * lacks room.
 */
#include "statistics/detailstore.h"

#include "platform/largeblocks.h"

#include <cstring>
#include <type_traits>

namespace {
constexpr size_t TextBlockSize = LargeBlockAlign;
// Chunks of rows are taken four at a time: 4 * 65,536 * 24 bytes is three
// whole huge pages.
constexpr size_t ChunksPerSlab = 4;
} // namespace

TDetailStore::TDetailStore() : chunks_(new TDetailRow *[MaxRows >> ChunkBits]()) {}

TDetailStore::~TDetailStore()
{
    for (const TBlock &block : blocks_)
        FreeLargeBlock(block.Data, block.Size);
}

bool TDetailStore::AddChunk()
{
    if (count_ >= MaxRows)
        return false;
    const size_t chunk = count_ >> ChunkBits;
    // The slab taken for chunk 0 also fills entries 1 to 3, so row 65,536 finds its chunk ready.
    if (!chunks_[chunk]) {
        static_assert(std::is_trivially_default_constructible_v<TDetailRow>);
        const size_t rows = size_t(1) << ChunkBits;
        // Reserved first, so that push_back cannot throw and lose the new block.
        blocks_.reserve(blocks_.size() + 1);
        const size_t bytes = ChunksPerSlab * rows * sizeof(TDetailRow);
        auto *slab = reinterpret_cast<TDetailRow *>(AllocLargeBlock(bytes));
        blocks_.push_back({reinterpret_cast<char *>(slab), bytes});
        for (size_t c = 0; c < ChunksPerSlab && chunk + c < (MaxRows >> ChunkBits); ++c)
            chunks_[chunk + c] = slab + c * rows;
    }
    return true;
}

void TDetailStore::AddBlock(size_t n)
{
    const size_t size = qMax(n, TextBlockSize);
    blocks_.reserve(blocks_.size() + 1);
    free_ = AllocLargeBlock(size);
    blocks_.push_back({free_, size});
    left_ = size;
}
