#include "platform/largeblocks.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace {
size_t Rounded(size_t bytes)
{
    return (bytes + LargeBlockAlign - 1) / LargeBlockAlign * LargeBlockAlign;
}
} // namespace

char *AllocLargeBlock(size_t bytes)
{
    const size_t size = Rounded(bytes == 0 ? 1 : bytes);
    // Mapped with room for the alignment; what lies outside it is unmapped again.
    const size_t span = size + LargeBlockAlign;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + LargeBlockAlign - 1) & ~uintptr_t(LargeBlockAlign - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (const size_t tail = start + span - (aligned + size))
        munmap(reinterpret_cast<void *>(aligned + size), tail);
    // Only a hint: without it the block works the same, in small pages.
    (void)madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<char *>(aligned);
}

void FreeLargeBlock(char *block, size_t bytes)
{
    if (block)
        munmap(block, Rounded(bytes == 0 ? 1 : bytes));
}
