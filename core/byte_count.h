#pragma once
// Byte counts of memory estimates, made before anything is allocated: sums and products stop
// at UINT64_MAX instead of wrapping, so a count that no allocation could ever hold still reads
// as more than any budget. Every term of an estimate goes through these: one plain sum after
// a saturated term would wrap it round to a few bytes.

#include <cstdint>

inline uint64_t ByteCount_Add(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// The saturated sum of three or more counts.
template <typename... T> inline uint64_t ByteCount_Add(uint64_t a, uint64_t b, uint64_t c, T... rest) {
  return ByteCount_Add(ByteCount_Add(a, b), c, rest...);
}

inline uint64_t ByteCount_Mul(uint64_t a, uint64_t b) {
  uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}
