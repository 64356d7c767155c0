#include "core/system_memory.h"

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::atomic<uint64_t> ReleaseFreedCalls{0};

std::mutex DebugRootMutex;
std::string DebugRoot;  // "" for the system's own files

// The whole of a small system file; "" when it cannot be read. Files under /proc report no
// size, so they are read until their end.
std::string ReadText(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return text;
  char chunk[4096];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  std::fclose(file);
  return text;
}

// The rest of the line that begins with `key`, or nothing.
std::optional<std::string_view> LineAfter(std::string_view text, std::string_view key) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.substr(0, key.size()) == key) return line.substr(key.size());
    start = end + 1;
  }
  return std::nullopt;
}

// The whole number at the start of `text` after blanks, or nothing.
std::optional<uint64_t> LeadingNumber(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + first, text.data() + text.size(), value);
  if (error != std::errc{}) return std::nullopt;
  return value;
}

// "Key:   123456 kB" of /proc/meminfo and /proc/self/status, in bytes.
std::optional<uint64_t> KiBField(std::string_view text, std::string_view key) {
  const std::optional<std::string_view> rest = LineAfter(text, key);
  if (!rest) return std::nullopt;
  const std::optional<uint64_t> kib = LeadingNumber(*rest);
  if (!kib || *kib > kMemoryNoLimit / 1024) return std::nullopt;
  return *kib * 1024;
}

uint64_t Less(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

uint64_t AddressSpaceRoom(const std::string& root) {
  // The soft limit is the first of the two columns; "unlimited" reads as no number.
  const std::string limits = ReadText(root + "/proc/self/limits");
  const std::optional<std::string_view> columns = LineAfter(limits, "Max address space");
  const std::optional<uint64_t> limit = columns ? LeadingNumber(*columns) : std::nullopt;
  if (!limit) return kMemoryNoLimit;
  return Less(*limit, KiBField(ReadText(root + "/proc/self/status"), "VmSize:").value_or(0));
}

// memory.max less memory.current of one group; kMemoryNoLimit for "max" or no such files.
uint64_t OneGroupRoom(const std::string& folder) {
  const std::optional<uint64_t> max = LeadingNumber(ReadText(folder + "/memory.max"));
  if (!max) return kMemoryNoLimit;
  return Less(*max, LeadingNumber(ReadText(folder + "/memory.current")).value_or(0));
}

uint64_t GroupRoom(const std::string& root) {
  // The unified hierarchy's line is "0::/path/of/the/group".
  const std::string groups = ReadText(root + "/proc/self/cgroup");
  const std::optional<std::string_view> line = LineAfter(groups, "0::");
  if (!line) return kMemoryNoLimit;
  std::string path(*line);
  // A group's limit holds for every group below it: the tightest one up to the root counts
  // (the root group itself has no memory.max).
  uint64_t room = kMemoryNoLimit;
  for (size_t slash; !path.empty() && (slash = path.rfind('/')) != std::string::npos; path.resize(slash)) {
    if (path.size() > 1) room = std::min(room, OneGroupRoom(root + "/sys/fs/cgroup" + path));
  }
  return room;
}

}  // namespace

T_MemoryRoom Memory_ReadRoom(const char* rootText) {
  const std::string root = rootText != nullptr ? rootText : "";
  T_MemoryRoom room;
  room.Machine = KiBField(ReadText(root + "/proc/meminfo"), "MemAvailable:").value_or(kMemoryNoLimit);
  room.AddressSpace = AddressSpaceRoom(root);
  room.Group = GroupRoom(root);
  return room;
}

uint64_t Memory_BudgetOf(const T_MemoryRoom& room) {
  const uint64_t least = std::min({room.Machine, room.AddressSpace, room.Group});
  if (least == kMemoryNoLimit) return kMemoryNoLimit;
  const uint64_t reserve = std::min(kMemoryReserveBytes + least / kMemoryReserveFraction, least / 2);
  return least - reserve;
}

uint64_t Memory_Budget() {
  std::string root;
  {
    std::lock_guard lock(DebugRootMutex);
    root = DebugRoot;
  }
  return Memory_BudgetOf(Memory_ReadRoom(root.c_str()));
}

void Memory_SetDebugRoot(const char* root) {
  std::lock_guard lock(DebugRootMutex);
  DebugRoot = root != nullptr ? root : "";
}

void Memory_ReleaseFreed() {
  ReleaseFreedCalls.fetch_add(1, std::memory_order_relaxed);
#ifdef __GLIBC__
  // Every arena, the worker threads' included, down to whole free pages inside the heaps.
  malloc_trim(0);
#endif
}

uint64_t Memory_ReleaseFreedCalls() { return ReleaseFreedCalls.load(std::memory_order_relaxed); }
