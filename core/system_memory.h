#pragma once
// How much memory the process can still have, for the checks made before large allocations
// (a render's buffers, a decoded picture). Allocations on Linux are only promised, not
// given, so a request past this would not fail cleanly but end the process when filled, or
// fail half-way through a long fill when a limit of the process's own stops it.
// And handing freed memory back to the system after such allocations are released.

#include <cstdint>

// A limit that is not there, or that the system does not tell.
inline constexpr uint64_t kMemoryNoLimit = UINT64_MAX;

// Kept back from the least room: this much for the program's own memory beyond what a check
// estimates (windows, pictures, thread stacks) and for the desktop and the other programs,
// and a sixteenth of the room for what an estimate misses (the allocator's slack), but never
// more than half the room, so that a small render or picture still goes on a busy machine.
inline constexpr uint64_t kMemoryReserveBytes = uint64_t{512} << 20;
inline constexpr uint64_t kMemoryReserveFraction = 16;

// The room each limit leaves the process, in bytes; kMemoryNoLimit where there is no such
// limit or the system does not say.
struct T_MemoryRoom {
  // What the machine can give without swapping: the kernel's estimate of available memory
  // (free memory and the caches it can drop; MemAvailable of /proc/meminfo), or free memory
  // alone (MemFree) from a kernel that does not estimate it.
  uint64_t Machine = kMemoryNoLimit;
  // The address-space limit (the soft RLIMIT_AS, "Max address space" of /proc/self/limits)
  // less what the process maps already (VmSize of /proc/self/status).
  uint64_t AddressSpace = kMemoryNoLimit;
  // The least room of the process's control group, of every group above it and of the group
  // mounted at the hierarchy's top (a container's own), in the unified (v2) hierarchy under
  // /sys/fs/cgroup and in the memory controller's v1 one under /sys/fs/cgroup/memory, the
  // least of the two where both are. A group's room is its limit (memory.max,
  // memory.limit_in_bytes) less its use (memory.current, memory.usage_in_bytes), the
  // inactive page cache that the kernel reclaims first counted as room.
  uint64_t Group = kMemoryNoLimit;
};

// Reads the room of every limit from the system's files under `root`: "" for the system
// itself; a test gives a folder laid out the same way.
T_MemoryRoom Memory_ReadRoom(const char* root);

// What the process can still have: the least room less the reserve above; kMemoryNoLimit
// when no limit is known.
uint64_t Memory_BudgetOf(const T_MemoryRoom& room);

// Memory_BudgetOf the system's figures now: what a render or a picture must fit in.
uint64_t Memory_Budget();

// For tests: Memory_Budget reads its figures under this folder from now on; null or "" for
// the system's own.
void Memory_SetDebugRoot(const char* root);

// Hands the memory that the allocator keeps after frees back to the system. A render's
// samples are millions of small blocks spread over the heaps of its threads; freeing them
// never shrinks those heaps, so without this an idle program would keep the largest render's
// sample memory for the rest of its life. The call walks the allocator's free lists, so it is
// made after large releases only: the end of a render, a new or a loaded scene.
void Memory_ReleaseFreed();
// How many times Memory_ReleaseFreed has run; tests follow the release points by it.
uint64_t Memory_ReleaseFreedCalls();
