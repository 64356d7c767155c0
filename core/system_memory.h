#pragma once
// How much memory the machine can give now, for the checks made before large allocations
// (a render's buffers, a decoded picture). Allocations on Linux are only promised, not
// given, so a request past this would not fail cleanly but end the process when filled.

#include <cstdint>

// Bytes that can be allocated now without swapping: the kernel's estimate of available
// memory (free memory plus caches it can drop), not the installed size; 0 when the system
// does not say.
uint64_t Memory_Available();

// Memory_Available, or the largest value when the system does not say: what a budget
// compares with.
uint64_t Memory_Budget();
