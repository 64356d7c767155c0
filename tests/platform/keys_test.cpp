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

TEST(Keys, APressIsKeptUntilTakenWhateverFollowsIt) {
  keys::ClearAll();
  keys::TakeKeyPress(keys::VK_ESCAPE);  // presses of earlier tests
  EXPECT_FALSE(keys::TakeKeyPress(keys::VK_ESCAPE));
  // Pressed and let go before anyone asked; the window then hid and the table was cleared.
  keys::SetKeyDown(keys::VK_ESCAPE, true, 9);
  keys::SetKeyDown(keys::VK_ESCAPE, false);
  keys::ClearAll();
  // Reading the state neither takes the press nor is changed by it.
  EXPECT_EQ(keys::GetAsyncKeyState(keys::VK_ESCAPE), 0);
  EXPECT_FALSE(keys::TakeKeyPress(keys::VK_SHIFT));
  EXPECT_TRUE(keys::TakeKeyPress(keys::VK_ESCAPE));
  EXPECT_FALSE(keys::TakeKeyPress(keys::VK_ESCAPE));  // taken once
  // A key still held was taken with its press; only a new press counts again.
  keys::SetKeyDown(keys::VK_ESCAPE, true);
  EXPECT_TRUE(keys::TakeKeyPress(keys::VK_ESCAPE));
  EXPECT_LT(keys::GetAsyncKeyState(keys::VK_ESCAPE), 0);
  EXPECT_FALSE(keys::TakeKeyPress(keys::VK_ESCAPE));
  keys::SetKeyDown(keys::VK_ESCAPE, false);
  EXPECT_FALSE(keys::TakeKeyPress(keys::VK_ESCAPE));
  for (int vk : {-1, 256, INT32_MIN}) EXPECT_FALSE(keys::TakeKeyPress(vk)) << vk;
}

TEST(Keys, KeymapBitsFollowTheXServersLayout) {
  uint8_t keymap[32] = {};
  keymap[1] = 0x02;   // keycode 9, Escape on a PC keyboard
  keymap[31] = 0x80;  // keycode 255
  keymap[0] = 0x01;   // keycode 0
  struct Case {
    uint32_t keycode;
    bool held;
  };
  const Case cases[] = {{9, true},    {8, false}, {10, false},  {17, false},        {255, true},
                        {254, false}, {0, true},  {256, false}, {0x7FFFFFFF, false}};
  for (const Case& c : cases) EXPECT_EQ(keys::KeymapHoldsKey(keymap, c.keycode), c.held) << c.keycode;
}

// A keyboard that answers from a script and counts the questions.
struct FakeKeyboard {
  static inline int answer = -1;
  static inline uint32_t asked = 0;
  static inline int questions = 0;
  static int Query(uint32_t nativeKey) {
    asked = nativeKey;
    ++questions;
    return answer;
  }
};

class HeldKeysTest : public testing::Test {
 protected:
  HeldKeysTest() {
    keys::ClearAll();
    keys::SetKeyboardQuery(FakeKeyboard::Query);
    FakeKeyboard::answer = -1;
    FakeKeyboard::questions = 0;
  }
  ~HeldKeysTest() override {
    keys::SetKeyboardQuery(nullptr);
    keys::ClearAll();
  }
  static bool Down(int vk) { return keys::GetAsyncKeyState(vk) < 0; }
};

TEST_F(HeldKeysTest, AKeyWhoseReleaseWentElsewhereIsLetGo) {
  keys::SetKeyDown(keys::VK_ESCAPE, true, 9);
  FakeKeyboard::answer = 1;
  EXPECT_TRUE(Down(keys::VK_ESCAPE));
  EXPECT_EQ(FakeKeyboard::asked, 9u);
  FakeKeyboard::answer = -1;  // cannot tell: the table stands
  EXPECT_TRUE(Down(keys::VK_ESCAPE));
  FakeKeyboard::answer = 0;  // released, and the release reached none of our windows
  EXPECT_FALSE(Down(keys::VK_ESCAPE));
  // Let go for good: a key up is not asked about, even when the keyboard says otherwise.
  FakeKeyboard::answer = 1;
  const int questions = FakeKeyboard::questions;
  EXPECT_FALSE(Down(keys::VK_ESCAPE));
  EXPECT_EQ(FakeKeyboard::questions, questions);
  // The next press counts again.
  keys::SetKeyDown(keys::VK_ESCAPE, true, 9);
  EXPECT_TRUE(Down(keys::VK_ESCAPE));
}

TEST_F(HeldKeysTest, KeysWithoutANativeCodeAreNotAsked) {
  FakeKeyboard::answer = 0;
  keys::SetKeyDown(keys::VK_ESCAPE, true);  // a synthesized event
  EXPECT_TRUE(Down(keys::VK_ESCAPE));
  keys::SetKeyDown(keys::VK_SHIFT, true, 0x80000000u);  // no room for the code: unknown
  EXPECT_TRUE(Down(keys::VK_SHIFT));
  EXPECT_EQ(FakeKeyboard::questions, 0);
  keys::SetKeyDown(keys::VK_ESCAPE, false);
  EXPECT_FALSE(Down(keys::VK_ESCAPE));
}

TEST_F(HeldKeysTest, APointerEventKeepsThePressOnRecord) {
  // Shift pressed, then a mouse event that carries Shift: the press's code is still asked.
  keys::SetKeyDown(keys::VK_SHIFT, true, 50);
  keys::SetKeyDown(keys::VK_SHIFT, true);
  FakeKeyboard::answer = 0;
  EXPECT_FALSE(Down(keys::VK_SHIFT));
  EXPECT_EQ(FakeKeyboard::asked, 50u);
}

TEST_F(HeldKeysTest, OnlyTheThreadThatRecordsPressesAsks) {
  // Workers read the table; the keyboard is asked on the interface thread alone.
  keys::SetKeyDown(keys::VK_ESCAPE, true, 9);
  FakeKeyboard::answer = 0;
  bool downElsewhere = false;
  std::thread([&] { downElsewhere = Down(keys::VK_ESCAPE); }).join();
  EXPECT_TRUE(downElsewhere);
  EXPECT_EQ(FakeKeyboard::questions, 0);
  EXPECT_FALSE(Down(keys::VK_ESCAPE));
}

TEST(Keys, WithoutAnApplicationTheKeyboardCannotBeAsked) {
  // The default query: no application here, so the table alone answers.
  keys::ClearAll();
  keys::SetKeyboardQuery(nullptr);
  keys::SetKeyDown(keys::VK_ESCAPE, true, 9);
  EXPECT_LT(keys::GetAsyncKeyState(keys::VK_ESCAPE), 0);
  keys::ClearAll();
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
