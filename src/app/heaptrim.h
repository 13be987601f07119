#pragma once

// Gives the heap's free pages back to the system. The allocator keeps what
// was freed for the next allocation; after the window let go of its drawing
// most of that is free for good, and would otherwise stay resident.
namespace HeapTrim {
void giveBackFreeMemory();
}
