#include "core/system_memory.h"

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

std::atomic<uint64_t> ReleaseFreedCalls{0};

// "MemAvailable:  123456 kB" from /proc/meminfo; 0 when absent.
uint64_t MemAvailableFromProc() {
  std::FILE* file = std::fopen("/proc/meminfo", "re");
  if (file == nullptr) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
  }
  std::fclose(file);
  return uint64_t(kib) * 1024;
}

}  // namespace

uint64_t Memory_Available() {
  if (const uint64_t available = MemAvailableFromProc(); available > 0) return available;
  // Older kernels: free pages only, which understates what can be had.
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

uint64_t Memory_Budget() {
  const uint64_t available = Memory_Available();
  return available > 0 ? available : std::numeric_limits<uint64_t>::max();
}

void Memory_ReleaseFreed() {
  ReleaseFreedCalls.fetch_add(1, std::memory_order_relaxed);
#ifdef __GLIBC__
  // Every arena, the worker threads' included, down to whole free pages inside the heaps.
  malloc_trim(0);
#endif
}

uint64_t Memory_ReleaseFreedCalls() { return ReleaseFreedCalls.load(std::memory_order_relaxed); }
