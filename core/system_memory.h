#pragma once
// How much memory the machine can give now, for the checks made before large allocations
// (a render's buffers, a decoded picture). Allocations on Linux are only promised, not
// given, so a request past this would not fail cleanly but end the process when filled.
// And handing freed memory back to the system after such allocations are released.

#include <cstdint>

// Bytes that can be allocated now without swapping: the kernel's estimate of available
// memory (free memory plus caches it can drop), not the installed size; 0 when the system
// does not say.
uint64_t Memory_Available();

// Memory_Available, or the largest value when the system does not say: what a budget
// compares with.
uint64_t Memory_Budget();

// Hands the memory that the allocator keeps after frees back to the system. A render's
// samples are millions of small blocks spread over the heaps of its threads; freeing them
// never shrinks those heaps, so without this an idle program would keep the largest render's
// sample memory for the rest of its life. The call walks the allocator's free lists, so it is
// made after large releases only: the end of a render, a new or a loaded scene.
void Memory_ReleaseFreed();
// How many times Memory_ReleaseFreed has run; tests follow the release points by it.
uint64_t Memory_ReleaseFreedCalls();
