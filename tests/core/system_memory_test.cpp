// The memory the process can still have: the figures read from the system's files (a folder
// laid out like them in the tests), the budget made of them, and a real address-space limit.

#include "core/system_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/memory_limits.h"

namespace {

// What the v1 hierarchy writes for no limit: the largest page count times a 4 KiB page.
constexpr uint64_t kV1NoLimit = 9223372036854771712u;

TEST(SystemMemory, TheRoomOfEveryLimitIsReadFromTheSystemsFiles) {
  const struct {
    const char* what;
    std::function<void(const FakeMemoryRoot&)> write;
    T_MemoryRoom room;
  } cases[] = {
      {"nothing tells", [](const FakeMemoryRoot&) {}, {}},
      {"available memory",
       [](const FakeMemoryRoot& r) { r.SetMachine(5 * kGiB); },
       {5 * kGiB, kMemoryNoLimit, kMemoryNoLimit}},
      // Free memory alone, which leaves out the caches: on the safe side.
      {"a kernel that does not estimate the available memory",
       [](const FakeMemoryRoot& r) { r.Write("proc/meminfo", "MemTotal: 999 kB\nMemFree: 500 kB\n"); },
       {500 * 1024, kMemoryNoLimit, kMemoryNoLimit}},
      {"an address-space limit less what is mapped",
       [](const FakeMemoryRoot& r) { r.SetAddressSpace(6000000000, 1500 * kMiB); },
       {kMemoryNoLimit, 6000000000 - 1500 * kMiB, kMemoryNoLimit}},
      {"more mapped than the limit",
       [](const FakeMemoryRoot& r) { r.SetAddressSpace(kGiB, 2 * kGiB); },
       {kMemoryNoLimit, 0, kMemoryNoLimit}},
      {"no address-space limit",
       [](const FakeMemoryRoot& r) {
         r.SetAddressSpace(kGiB, kMiB);
         r.Write("proc/self/limits",
                 "Max address space         unlimited            unlimited            bytes\n");
       },
       {}},
      {"the group's own limit",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/user.slice/app.scope");
         r.SetGroup("/user.slice/app.scope", std::to_string(3 * kGiB), kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, 2 * kGiB}},
      {"a tighter limit further up",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/user.slice/user-1000.slice/app.scope");
         r.SetGroup("/user.slice/user-1000.slice/app.scope", "max", 5 * kGiB);
         r.SetGroup("/user.slice/user-1000.slice", std::to_string(8 * kGiB), 7 * kGiB);
         r.SetGroup("/user.slice", std::to_string(16 * kGiB), 7 * kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, kGiB}},
      {"a group over its limit",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/app");
         r.SetGroup("/app", std::to_string(kGiB), 2 * kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, 0}},
      {"the root group", [](const FakeMemoryRoot& r) { r.SetGroupPath("/"); }, {}},
      // A container's cgroup namespace shows its own group as the root, mounted at the top.
      {"a container's group at the root of its namespace",
       [](const FakeMemoryRoot& r) {
         r.SetMachine(19 * kGiB + 512 * kMiB);
         r.SetGroupPath("/");
         r.SetGroup("", std::to_string(4 * kGiB), 3 * kGiB);
       },
       {19 * kGiB + 512 * kMiB, kMemoryNoLimit, kGiB}},
      {"a group in a container limited at the top",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/app/job");
         r.SetGroup("/app/job", std::to_string(8 * kGiB), 2 * kGiB);
         r.SetGroup("/app", "max", 2 * kGiB);
         r.SetGroup("", std::to_string(4 * kGiB), 3 * kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, kGiB}},
      // The kernel drops the inactive page cache before an allocation in the group fails.
      {"page cache the group can drop",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/app");
         r.SetGroup("/app", std::to_string(4 * kGiB), 4 * kGiB - 100 * kMiB, 3 * kGiB + 512 * kMiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, 4 * kGiB - 412 * kMiB}},
      // memory.stat is read after memory.current and may have grown since.
      {"more cache than use",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/app");
         r.SetGroup("/app", std::to_string(kGiB), 512 * kMiB, 768 * kMiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, kGiB}},
      {"each group's own cache",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/app/job");
         r.SetGroup("/app/job", std::to_string(3 * kGiB), 2 * kGiB, 2 * kGiB);
         r.SetGroup("/app", std::to_string(4 * kGiB), 3 * kGiB, kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, 2 * kGiB}},
      {"a group over its limit with little cache",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/app");
         r.SetGroup("/app", std::to_string(kGiB), 2 * kGiB, 512 * kMiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, 0}},
      {"the memory controller on the v1 hierarchy",
       [](const FakeMemoryRoot& r) {
         r.Write("proc/self/cgroup", "5:pids:/user.slice\n4:memory:/user.slice/app\n1:name=systemd:/\n");
         r.SetV1Group("/user.slice/app", 3 * kGiB, 2 * kGiB, kGiB);
         r.SetV1Group("/user.slice", 6 * kGiB, 5 * kGiB + 512 * kMiB);
         r.SetV1Group("", kV1NoLimit, 7 * kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, 512 * kMiB}},
      {"a controller list of several",
       [](const FakeMemoryRoot& r) {
         r.Write("proc/self/cgroup", "8:cpuset:/a\n7:cpu,memory:/x\n3:cpu,cpuacct:/b\n");
         r.SetV1Group("/x", 3 * kGiB, kGiB);
         r.SetV1Group("/a", kGiB, kGiB);
         r.SetV1Group("/b", kGiB, kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, 2 * kGiB}},
      // A v1 container sees the host's path of its group, which is mounted at the top.
      {"a v1 container's group at the top",
       [](const FakeMemoryRoot& r) {
         r.Write("proc/self/cgroup", "4:memory:/docker/5f9f537c\n0::/\n");
         r.SetV1Group("", 4 * kGiB, 3 * kGiB, 512 * kMiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, kGiB + 512 * kMiB}},
      {"no v1 limit anywhere",
       [](const FakeMemoryRoot& r) {
         r.Write("proc/self/cgroup", "4:memory:/process_api/5f9f537c\n0::/\n");
         r.SetV1Group("/process_api/5f9f537c", kV1NoLimit, 4517888, 73728);
         r.SetV1Group("/process_api", uint64_t{1} << 62, 5 * kGiB);
         r.SetV1Group("", kV1NoLimit, 4 * kGiB);
       },
       {}},
      {"the largest v1 limit that counts",
       [](const FakeMemoryRoot& r) {
         r.Write("proc/self/cgroup", "4:memory:/\n");
         r.SetV1Group("", (uint64_t{1} << 62) - 1, kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, (uint64_t{1} << 62) - 1 - kGiB}},
      {"both hierarchies, the v1 group tighter",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/app");
         r.SetGroup("/app", std::to_string(8 * kGiB), 2 * kGiB);
         r.SetV1Group("/elsewhere", 4 * kGiB, 3 * kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, kGiB}},
      {"both hierarchies, the unified group tighter",
       [](const FakeMemoryRoot& r) {
         r.SetGroupPath("/app");
         r.SetGroup("/app", std::to_string(3 * kGiB), 2 * kGiB);
         r.SetV1Group("/elsewhere", 8 * kGiB, 3 * kGiB);
       },
       {kMemoryNoLimit, kMemoryNoLimit, kGiB}},
      {"no unified hierarchy",
       [](const FakeMemoryRoot& r) {
         r.Write("proc/self/cgroup", "4:memory:/app\n");
         r.SetGroup("/app", std::to_string(kGiB), 0);
       },
       {}},
      {"every limit at once",
       [](const FakeMemoryRoot& r) {
         r.SetMachine(20 * kGiB);
         r.SetAddressSpace(8 * kGiB, 2 * kGiB);
         r.SetGroupPath("/app");
         r.SetGroup("/app", std::to_string(12 * kGiB), 4 * kGiB);
       },
       {20 * kGiB, 6 * kGiB, 8 * kGiB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FakeMemoryRoot root;
    c.write(root);
    const T_MemoryRoom room = Memory_ReadRoom(root.path().c_str());
    EXPECT_EQ(room.Machine, c.room.Machine);
    EXPECT_EQ(room.AddressSpace, c.room.AddressSpace);
    EXPECT_EQ(room.Group, c.room.Group);
  }
}

TEST(SystemMemory, TheBudgetIsTheLeastRoomLessTheReserve) {
  const struct {
    const char* what;
    T_MemoryRoom room;
    uint64_t budget;
  } cases[] = {
      {"nothing tells", {}, kMemoryNoLimit},
      // 512 MiB and a sixteenth kept back.
      {"the machine", {8 * kGiB, kMemoryNoLimit, kMemoryNoLimit}, 7 * kGiB},
      {"the address space", {20 * kGiB, 4 * kGiB, 16 * kGiB}, 4 * kGiB - 768 * kMiB},
      {"the group", {20 * kGiB, kMemoryNoLimit, 2 * kGiB}, 2 * kGiB - 640 * kMiB},
      // Never more than half kept back.
      {"a busy machine", {600 * kMiB, kMemoryNoLimit, kMemoryNoLimit}, 300 * kMiB},
      {"nothing left", {20 * kGiB, 0, kMemoryNoLimit}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Memory_BudgetOf(c.room), c.budget);
  }
}

TEST(SystemMemory, TheBudgetReadsTheTestsFolderWhileItIsSet) {
  {
    const FakeMemoryRoot root;
    EXPECT_EQ(Memory_Budget(), kMemoryNoLimit);
    root.SetMachine(8 * kGiB);
    EXPECT_EQ(Memory_Budget(), 7 * kGiB);
  }
  // The system's own files again: the machine tells what it has.
  EXPECT_NE(Memory_Budget(), kMemoryNoLimit);
}

// The real files: the machine says what it has available, and a limit on the address space
// set on the process shows as what is left of it, which bounds the budget.
TEST(SystemMemory, ARealAddressSpaceLimitIsRead) {
  const T_MemoryRoom room = Memory_ReadRoom("");
  EXPECT_GT(room.Machine, 0u);
  EXPECT_NE(room.Machine, kMemoryNoLimit);
  EXPECT_LE(Memory_Budget(), room.Machine);

  constexpr uint64_t kRoom = 512 * kMiB;
  const int code = RunWithAddressSpaceRoom(kRoom, [] {
    const uint64_t left = Memory_ReadRoom("").AddressSpace;
    // The child maps no more than a few pages of file buffers after the limit is set.
    if (left > kRoom || left < kRoom - 16 * kMiB) return 1;
    return Memory_Budget() <= left / 2 ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
