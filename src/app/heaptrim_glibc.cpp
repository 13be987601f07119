#include "heaptrim.h"

#include <malloc.h>

namespace HeapTrim {

void giveBackFreeMemory()
{
    // Every arena, not only the top of the main one: freed pages in the
    // middle of the heap are returned too.
    malloc_trim(0);
}

} // namespace HeapTrim
