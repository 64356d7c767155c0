#include "platform/keys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Keys, TableHoldsEachCodeOnItsOwn) {
  keys::ClearAll();
  for (int vk = 0; vk < keys::kKeyCount; ++vk) EXPECT_EQ(keys::GetAsyncKeyState(vk), 0);
  keys::SetKeyDown(keys::VK_ESCAPE, true);
  keys::SetKeyDown(0xFF, true);
  EXPECT_LT(keys::GetAsyncKeyState(keys::VK_ESCAPE), 0);  // bit 15: the value is negative
  EXPECT_EQ(uint16_t(keys::GetAsyncKeyState(keys::VK_ESCAPE)), 0x8000);
  EXPECT_LT(keys::GetAsyncKeyState(0xFF), 0);
  EXPECT_EQ(keys::GetAsyncKeyState(keys::VK_SHIFT), 0);
  keys::SetKeyDown(keys::VK_ESCAPE, false);
  EXPECT_EQ(keys::GetAsyncKeyState(keys::VK_ESCAPE), 0);
  keys::ClearAll();
  EXPECT_EQ(keys::GetAsyncKeyState(0xFF), 0);
}

TEST(Keys, CodesOutsideTheTableAreIgnored) {
  keys::ClearAll();
  for (int vk : {-1, 256, 100000, INT32_MIN}) {
    keys::SetKeyDown(vk, true);
    EXPECT_EQ(keys::GetAsyncKeyState(vk), 0);
  }
  for (int vk = 0; vk < keys::kKeyCount; ++vk) EXPECT_EQ(keys::GetAsyncKeyState(vk), 0);
}

TEST(Keys, CursorPositionIsKeptWhole) {
  gdi::POINT p{};
  keys::NoteCursorPos(-1234, 5678);
  ASSERT_TRUE(keys::GetCursorPos(&p));
  EXPECT_EQ(p.x, -1234);
  EXPECT_EQ(p.y, 5678);
  EXPECT_TRUE(keys::SetCursorPos(INT32_MIN, INT32_MAX));  // no application: only recorded
  keys::GetCursorPos(&p);
  EXPECT_EQ(p.x, INT32_MIN);
  EXPECT_EQ(p.y, INT32_MAX);
  EXPECT_FALSE(keys::GetCursorPos(nullptr));
}

TEST(Keys, ReadersOnOtherThreadsSeeWholeValues) {
  // One writer, several readers: every cursor read is a pair the writer stored, never half
  // of one and half of another (run under ThreadSanitizer too).
  keys::NoteCursorPos(0, 0);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        gdi::POINT p;
        keys::GetCursorPos(&p);
        if (p.y != -p.x) torn.fetch_add(1);
        (void)keys::GetAsyncKeyState(keys::VK_ESCAPE);
      }
    });
  }
  for (int i = 0; i < 20000; ++i) {
    keys::NoteCursorPos(i, -i);
    keys::SetKeyDown(keys::VK_ESCAPE, i % 2 == 0);
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  keys::ClearAll();
}

}  // namespace
