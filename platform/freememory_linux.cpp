/*
 * Trims the heap through malloc_trim, asking it to keep no padding at the top, unless a
 * replacement answers instead.
 */
#include "platform/freememory.h"

#include <malloc.h>

namespace {
std::function<bool()> &Replacement()
{
    static std::function<bool()> replacement;
    return replacement;
}
} // namespace

bool ReturnFreeMemory()
{
    if (Replacement())
        return Replacement()();
    return malloc_trim(0) == 1;
}

void OverrideReturnFreeMemory(std::function<bool()> replacement)
{
    Replacement() = std::move(replacement);
}
