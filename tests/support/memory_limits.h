#pragma once
// Memory limits for tests: a folder laid out like the system files that Memory_Budget reads,
// read in their place while it lives, and a child process run under a real address-space
// limit.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/system_memory.h"
#include "tests/platform/temp_dir.h"

inline constexpr uint64_t kMiB = uint64_t{1} << 20;
inline constexpr uint64_t kGiB = uint64_t{1} << 30;

class FakeMemoryRoot {
 public:
  // Nothing is known until a figure is set.
  FakeMemoryRoot() { Memory_SetDebugRoot(dir_.path().c_str()); }
  ~FakeMemoryRoot() { Memory_SetDebugRoot(nullptr); }
  FakeMemoryRoot(const FakeMemoryRoot&) = delete;
  FakeMemoryRoot& operator=(const FakeMemoryRoot&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

  // A file under the root (`name` without a leading slash), its folders made as needed.
  void Write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = dir_.path() / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  // The kernel's available memory, as /proc/meminfo says it.
  void SetMachine(uint64_t available) const {
    Write("proc/meminfo", "MemTotal:       99999999 kB\nMemFree:          123456 kB\nMemAvailable:   " +
                              std::to_string(available / 1024) + " kB\nBuffers:           4096 kB\n");
  }
  // The soft address-space limit and what the process maps, as /proc/self says them.
  void SetAddressSpace(uint64_t limit, uint64_t mapped) const {
    Write("proc/self/limits",
          "Limit                     Soft Limit           Hard Limit           Units     \n"
          "Max cpu time              unlimited            unlimited            seconds   \n"
          "Max address space         " +
              std::to_string(limit) +
              "           unlimited            bytes     \n"
              "Max locked memory         8388608              8388608              bytes     \n");
    Write("proc/self/status", "Name:\tlunedra\nVmPeak:\t 99999999 kB\nVmSize:\t " +
                                  std::to_string(mapped / 1024) + " kB\nVmRSS:\t   12345 kB\n");
  }
  // The process's group in the unified hierarchy ("/a/b"), with the hybrid layout's lines of
  // other hierarchies before it.
  void SetGroupPath(const std::string& path) const {
    Write("proc/self/cgroup", "4:memory:/elsewhere\n1:name=systemd:/\n0::" + path + "\n");
  }
  // memory.max ("max" or a number) and memory.current of a group in the unified hierarchy
  // ("" for the one mounted at its root), and when given the inactive page cache of its
  // memory.stat, beside the active cache that does not count.
  void SetGroup(const std::string& path, const std::string& max, uint64_t current,
                std::optional<uint64_t> inactiveFile = std::nullopt) const {
    WriteGroup("sys/fs/cgroup" + path, {"memory.max", max}, {"memory.current", std::to_string(current)},
               inactiveFile ? "anon 4096\nfile 8192\nactive_file 77777\ninactive_file " +
                                  std::to_string(*inactiveFile) + "\nslab 4096\n"
                            : "");
  }
  // The same in the memory controller's v1 hierarchy: memory.limit_in_bytes (a number, the
  // kernel's "no limit" being 9223372036854771712), memory.usage_in_bytes, and the inactive
  // cache of the group and the groups below it, beside that of the group alone.
  void SetV1Group(const std::string& path, uint64_t limit, uint64_t usage,
                  std::optional<uint64_t> inactiveFile = std::nullopt) const {
    WriteGroup("sys/fs/cgroup/memory" + path, {"memory.limit_in_bytes", std::to_string(limit)},
               {"memory.usage_in_bytes", std::to_string(usage)},
               inactiveFile ? "cache 8192\ninactive_file 4096\nactive_file 77777\ntotal_cache 8192\n"
                              "total_inactive_file " +
                                  std::to_string(*inactiveFile) + "\ntotal_active_file 77777\n"
                            : "");
  }

 private:
  struct File {
    const char* name;
    std::string text;
  };
  // A group's limit and usage files, and memory.stat when `stat` is not empty.
  void WriteGroup(const std::string& folder, const File& limit, const File& usage,
                  const std::string& stat) const {
    Write(folder + "/" + limit.name, limit.text + "\n");
    Write(folder + "/" + usage.name, usage.text + "\n");
    if (!stat.empty()) Write(folder + "/memory.stat", stat);
  }

  TempDir dir_;
};

// What the process maps now (VmSize), 0 when the system does not say.
inline uint64_t MappedBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "re");
  if (file == nullptr) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(file, "%llu", &pages);
  std::fclose(file);
  return read == 1 ? pages * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Runs `body` in a child process whose address space may grow by `room` bytes beyond what it
// maps now (a limit relative to the mapping works under the sanitizers too, whose shadow
// memory is mapped at start); the child's exit code is what `body` returns. -1 when the child
// could not be run or did not exit by itself.
template <class Body> int RunWithAddressSpaceRoom(uint64_t room, Body body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = MappedBytes() + room;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
