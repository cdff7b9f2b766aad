// Memory the C library's allocator keeps free after a burst of work (the
// heap's top, whole free pages inside it and the threads' arenas), handed
// back to the system.
#pragma once

#include <functional>

// True when any memory was released (malloc_trim).
bool ReturnFreeMemory();
// Tests count the calls instead; null restores the real one.
void OverrideReturnFreeMemory(std::function<bool()> replacement);
