#include "platform/largeblocks.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

char *AllocLargeBlock(size_t bytes)
{
    void *block = nullptr;
    if (posix_memalign(&block, LargeBlockAlign, bytes) != 0 || !block)
        throw std::bad_alloc();
    // Only a hint: without it the block works the same, in small pages.
    (void)madvise(block, bytes, MADV_HUGEPAGE);
    return static_cast<char *>(block);
}

void FreeLargeBlock(char *block)
{
    std::free(block);
}
