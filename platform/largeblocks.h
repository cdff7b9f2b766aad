// Memory for large buffers that are filled once and read many times.
#pragma once

#include <cstddef>

// A block of bytes aligned to 2 MiB, mapped on its own and returned to the
// system when freed, which the system is asked to back by huge pages where
// it allows that: a month of detail rows is about 100 MB, and faulting it in
// 4 KiB pages costs more than filling it. Throws std::bad_alloc when there
// is no memory. Free it with FreeLargeBlock and the same size.
char *AllocLargeBlock(size_t bytes);
void FreeLargeBlock(char *block, size_t bytes);

// The alignment of AllocLargeBlock; blocks of a multiple of it waste nothing.
inline constexpr size_t LargeBlockAlign = size_t(2) << 20;
