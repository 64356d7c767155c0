#include "platform/keys.h"

#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace keys {

namespace {

// One word per key: the down bit and the native code of the press that put it down (0 when
// unknown), so a reader never pairs the state of one press with the code of another.
constexpr uint32_t kDown = 0x80000000u;
constexpr uint32_t kNativeMask = 0x7FFFFFFFu;
std::atomic<uint32_t> g_keys[kKeyCount];
// Set by every press, taken by TakeKeyPress.
std::atomic<bool> g_pressed[kKeyCount];
// The thread that records presses with their native codes: the only one that asks the keyboard.
std::atomic<std::thread::id> g_recorder;

int AskTheXServer(uint32_t keycode) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return -1;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return -1;
  xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
  if (reply == nullptr) return -1;
  const int held = KeymapHoldsKey(reply->keys, keycode) ? 1 : 0;
  std::free(reply);
  return held;
}

std::atomic<KeyboardQuery> g_query{AskTheXServer};
// Both coordinates in one word, so a reader never sees x of one position and y of another.
std::atomic<uint64_t> g_cursor{0};

bool InRange(int virtualKey) { return virtualKey >= 0 && virtualKey < kKeyCount; }

uint64_t PackPoint(int32_t x, int32_t y) { return uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << 32; }

}  // namespace

int16_t GetAsyncKeyState(int virtualKey) {
  if (!InRange(virtualKey)) return 0;
  std::atomic<uint32_t>& key = g_keys[virtualKey];
  uint32_t word = key.load(std::memory_order_relaxed);
  if ((word & kDown) == 0) return 0;
  const uint32_t nativeKey = word & kNativeMask;
  if (nativeKey != 0 && std::this_thread::get_id() == g_recorder.load(std::memory_order_relaxed) &&
      g_query.load(std::memory_order_relaxed)(nativeKey) == 0) {
    // Its release went elsewhere. A press recorded meanwhile stays.
    key.compare_exchange_strong(word, 0, std::memory_order_relaxed);
    return 0;
  }
  return int16_t(INT16_MIN);
}

void SetKeyDown(int virtualKey, bool down, uint32_t nativeKey) {
  if (!InRange(virtualKey)) return;
  std::atomic<uint32_t>& key = g_keys[virtualKey];
  if (down) g_pressed[virtualKey].store(true, std::memory_order_relaxed);
  if (!down) {
    key.store(0, std::memory_order_relaxed);
  } else if (nativeKey == 0 || nativeKey > kNativeMask) {
    // Down as far as the event knows: a press already on record keeps its native code.
    uint32_t up = 0;
    key.compare_exchange_strong(up, kDown, std::memory_order_relaxed);
  } else {
    g_recorder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    key.store(kDown | nativeKey, std::memory_order_relaxed);
  }
}

void ClearAll() {
  for (auto& key : g_keys) key.store(0, std::memory_order_relaxed);
}

bool TakeKeyPress(int virtualKey) {
  return InRange(virtualKey) && g_pressed[virtualKey].exchange(false, std::memory_order_relaxed);
}

void SetKeyboardQuery(KeyboardQuery query) {
  g_query.store(query != nullptr ? query : AskTheXServer, std::memory_order_relaxed);
}

bool KeymapHoldsKey(const uint8_t (&keymap)[32], uint32_t keycode) {
  return keycode < 256 && (keymap[keycode / 8] >> (keycode % 8) & 1) != 0;
}

bool GetCursorPos(gdi::POINT* point) {
  if (point == nullptr) return false;
  const uint64_t packed = g_cursor.load(std::memory_order_relaxed);
  *point = {int32_t(uint32_t(packed)), int32_t(uint32_t(packed >> 32))};
  return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
  NoteCursorPos(x, y);
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) QCursor::setPos(x, y);
  return true;
}

void NoteCursorPos(int32_t x, int32_t y) { g_cursor.store(PackPoint(x, y), std::memory_order_relaxed); }

}  // namespace keys
