#include "heaptrim.h"

#include <malloc.h>

namespace HeapTrim {

void giveBackFreeMemory()
{
    // The C runtime's heap decommits what it no longer uses.
    _heapmin();
}

} // namespace HeapTrim
