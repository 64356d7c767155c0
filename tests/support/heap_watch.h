#pragma once
// Watches the blocks the heap hands out, through AddressSanitizer's allocation hooks
// (elsewhere Available() is false). While a heap_watch::Fill lives, every block is filled with
// one byte value, so that a result read from memory nobody wrote differs between two fills;
// blocks above kFillLimit are left alone, as filling would make memory that a reader only
// reserves (Qt's readers reserve up to 2 GB for a file they have not read yet) really used.
// While a heap_watch::Largest lives, it keeps the size of the largest block.

#include <atomic>
#include <cstddef>
#include <cstring>

extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));

namespace heap_watch {

inline constexpr size_t kFillLimit = size_t{64} << 20;
inline std::atomic<int> fillByte{-1};  // -1: blocks are left as the heap gives them
inline std::atomic<bool> watching{false};
inline std::atomic<size_t> largest{0};

// The hooks also run where the sanitizers' own threads allocate (the leak check at exit),
// which have no thread-local storage: they are built without instrumentation.
#if defined(__clang__)
#define HEAP_WATCH_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define HEAP_WATCH_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))
#endif

HEAP_WATCH_UNINSTRUMENTED inline void OnMalloc(const volatile void* block, size_t size) {
  const int value = fillByte.load(std::memory_order_relaxed);
  if (value >= 0 && size <= kFillLimit) std::memset(const_cast<void*>(block), value, size);
  if (watching.load(std::memory_order_relaxed)) {
    size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
}
HEAP_WATCH_UNINSTRUMENTED inline void OnFree(const volatile void*) {}

inline bool Available() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  return installed;
}

class Fill {
 public:
  explicit Fill(unsigned char value) {
    Available();
    fillByte = value;
  }
  ~Fill() { fillByte = -1; }
  Fill(const Fill&) = delete;
  Fill& operator=(const Fill&) = delete;
};

class Largest {
 public:
  Largest() {
    Available();
    largest = 0;
    watching = true;
  }
  ~Largest() { watching = false; }
  Largest(const Largest&) = delete;
  Largest& operator=(const Largest&) = delete;
  size_t Bytes() const { return largest; }
};

}  // namespace heap_watch
