#include "platform/keys.h"

#include <QCursor>
#include <QGuiApplication>

#include <atomic>

namespace keys {

namespace {

std::atomic<bool> g_down[kKeyCount];
// Both coordinates in one word, so a reader never sees x of one position and y of another.
std::atomic<uint64_t> g_cursor{0};

bool InRange(int virtualKey) { return virtualKey >= 0 && virtualKey < kKeyCount; }

uint64_t PackPoint(int32_t x, int32_t y) { return uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << 32; }

}  // namespace

int16_t GetAsyncKeyState(int virtualKey) {
  if (!InRange(virtualKey)) return 0;
  return g_down[virtualKey].load(std::memory_order_relaxed) ? int16_t(INT16_MIN) : int16_t(0);
}

void SetKeyDown(int virtualKey, bool down) {
  if (InRange(virtualKey)) g_down[virtualKey].store(down, std::memory_order_relaxed);
}

void ClearAll() {
  for (auto& key : g_down) key.store(false, std::memory_order_relaxed);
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
