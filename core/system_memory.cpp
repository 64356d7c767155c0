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

// The part of `text` from `start` to the next `separator` or the end; `start` moves past it.
std::string_view NextItem(std::string_view text, size_t& start, char separator) {
  size_t end = text.find(separator, start);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view item = text.substr(start, end - start);
  start = end + 1;
  return item;
}

// The rest of the line that begins with `key`, or nothing.
std::optional<std::string_view> LineAfter(std::string_view text, std::string_view key) {
  for (size_t start = 0; start < text.size();) {
    const std::string_view line = NextItem(text, start, '\n');
    if (line.substr(0, key.size()) == key) return line.substr(key.size());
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

// The number after `key` on the line that begins with it, or nothing.
std::optional<uint64_t> NumberAfter(std::string_view text, std::string_view key) {
  const std::optional<std::string_view> rest = LineAfter(text, key);
  return rest ? LeadingNumber(*rest) : std::nullopt;
}

// "Key:   123456 kB" of /proc/meminfo and /proc/self/status, in bytes.
std::optional<uint64_t> KiBField(std::string_view text, std::string_view key) {
  const std::optional<uint64_t> kib = NumberAfter(text, key);
  if (!kib || *kib > kMemoryNoLimit / 1024) return std::nullopt;
  return *kib * 1024;
}

uint64_t Less(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

uint64_t MachineRoom(const std::string& root) {
  const std::string meminfo = ReadText(root + "/proc/meminfo");
  if (const std::optional<uint64_t> available = KiBField(meminfo, "MemAvailable:")) return *available;
  // Kernels before 3.14 do not estimate it: free memory alone leaves out the caches they
  // could drop, which errs on the safe side.
  return KiBField(meminfo, "MemFree:").value_or(kMemoryNoLimit);
}

uint64_t AddressSpaceRoom(const std::string& root) {
  // The soft limit is the first of the two columns; "unlimited" reads as no number.
  const std::optional<uint64_t> limit =
      NumberAfter(ReadText(root + "/proc/self/limits"), "Max address space");
  if (!limit) return kMemoryNoLimit;
  return Less(*limit, KiBField(ReadText(root + "/proc/self/status"), "VmSize:").value_or(0));
}

// Where a hierarchy keeps the memory controller's figures of the process's group.
struct T_GroupFiles {
  // Listed among the controllers of the hierarchy's line of /proc/self/cgroup.
  std::string_view Controller;
  // The folder of the group at the hierarchy's top; the groups lie below it by their paths.
  const char* Top;
  const char* Limit;
  const char* Usage;
  // memory.stat's line of the inactive page cache of the group and of the groups below it.
  std::string_view InactiveFile;
};

// The unified hierarchy's line lists no controllers: "0::/path".
constexpr T_GroupFiles kUnifiedGroup{"", "/sys/fs/cgroup", "/memory.max", "/memory.current",
                                     "inactive_file "};
// v1's plain inactive_file leaves out the groups below, which its usage counts.
constexpr T_GroupFiles kV1Group{"memory", "/sys/fs/cgroup/memory", "/memory.limit_in_bytes",
                                "/memory.usage_in_bytes", "total_inactive_file "};

// A limit this high is none: v1 writes its "no limit" as the largest page count times the
// page size (9223372036854771712 with 4 KiB pages), where v2 writes "max".
constexpr uint64_t kGroupNoLimitFrom = uint64_t{1} << 62;

// Whether the comma-separated `list` holds `name`; the empty list holds the empty name only.
bool ListHolds(std::string_view list, std::string_view name) {
  for (size_t start = 0; start <= list.size();) {
    if (NextItem(list, start, ',') == name) return true;
  }
  return false;
}

// The path of the process's group in the hierarchy whose line of /proc/self/cgroup
// ("id:controller,controller:/path") lists `controller`, or nothing.
std::optional<std::string_view> GroupPath(std::string_view groups, std::string_view controller) {
  for (size_t start = 0; start < groups.size();) {
    const std::string_view line = NextItem(groups, start, '\n');
    size_t field = line.find(':');
    if (field == std::string_view::npos) continue;
    ++field;
    const std::string_view controllers = NextItem(line, field, ':');
    if (field <= line.size() && ListHolds(controllers, controller)) return line.substr(field);
  }
  return std::nullopt;
}

// The limit less the use of one group, where the inactive page cache counts as room: the
// kernel reclaims it before an allocation in the group fails. kMemoryNoLimit for no limit or
// no such files.
uint64_t OneGroupRoom(const std::string& folder, const T_GroupFiles& files) {
  const std::optional<uint64_t> limit = LeadingNumber(ReadText(folder + files.Limit));
  if (!limit || *limit >= kGroupNoLimitFrom) return kMemoryNoLimit;
  const uint64_t usage = LeadingNumber(ReadText(folder + files.Usage)).value_or(0);
  // memory.stat is read after the usage and may count more by now.
  const uint64_t cache = NumberAfter(ReadText(folder + "/memory.stat"), files.InactiveFile).value_or(0);
  return Less(*limit, usage - std::min(cache, usage));
}

// The least room of the process's group in one hierarchy, of every group above it and of the
// group at the hierarchy's top: a group's limit holds for every group below it. A container
// sees its own group at the top (as "/" in a cgroup namespace, by the host's path in v1
// without one); outside a container the top is the root group, which has no limit files.
uint64_t HierarchyRoom(const std::string& root, std::string_view groups, const T_GroupFiles& files) {
  const std::optional<std::string_view> path = GroupPath(groups, files.Controller);
  if (!path) return kMemoryNoLimit;
  std::string folder = root + files.Top;
  const size_t top = folder.size();
  folder.append(*path);
  for (uint64_t room = kMemoryNoLimit;;) {
    while (folder.size() > top && folder.back() == '/') folder.pop_back();
    room = std::min(room, OneGroupRoom(folder, files));
    if (folder.size() == top) return room;
    folder.resize(std::max(top, folder.rfind('/')));
  }
}

// Where both hierarchies are mounted (the hybrid layout), each may limit the process.
uint64_t GroupRoom(const std::string& root) {
  const std::string groups = ReadText(root + "/proc/self/cgroup");
  return std::min(HierarchyRoom(root, groups, kUnifiedGroup), HierarchyRoom(root, groups, kV1Group));
}

}  // namespace

T_MemoryRoom Memory_ReadRoom(const char* rootText) {
  const std::string root = rootText != nullptr ? rootText : "";
  T_MemoryRoom room;
  room.Machine = MachineRoom(root);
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
