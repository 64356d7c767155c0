#pragma once
// While a heap_fill::Scope lives, every block the heap hands out is filled with one byte
// value, so that a result read from memory nobody wrote differs between two fills. Works
// under AddressSanitizer, through its allocation hooks; elsewhere Available() is false.

#include <atomic>
#include <cstddef>
#include <cstring>

extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));

namespace heap_fill {

inline std::atomic<int> fillByte{-1};  // -1: blocks are left as the heap gives them

inline void OnMalloc(const volatile void* block, size_t size) {
  const int value = fillByte.load(std::memory_order_relaxed);
  if (value >= 0) std::memset(const_cast<void*>(block), value, size);
}
inline void OnFree(const volatile void*) {}

inline bool Available() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  return installed;
}

class Scope {
 public:
  explicit Scope(unsigned char value) {
    Available();
    fillByte = value;
  }
  ~Scope() { fillByte = -1; }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

}  // namespace heap_fill
