// The memory the process can still have: the figures read from the system's files (a folder
// laid out like them in the tests), the budget made of them, and a real address-space limit.

#include "core/system_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/memory_limits.h"

namespace {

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
      {"a kernel that does not estimate the available memory",
       [](const FakeMemoryRoot& r) { r.Write("proc/meminfo", "MemTotal: 999 kB\nMemFree: 500 kB\n"); },
       {}},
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
