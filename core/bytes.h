#pragma once
// Little-endian loads and stores at any byte address. Stored layouts (engine objects, mesh
// blobs, scene files) are read and written field by field through these, never by casting
// bytes to a struct, so unaligned fields are fine.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "stored layouts are little-endian and are copied as they lie in memory");

template <typename T> inline T Bytes_Load(const void* at) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <typename T> inline void Bytes_Store(void* at, T v) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(at, &v, sizeof v);
}

// The same at a byte offset from a base address, for fixed layouts given as offsets.
template <typename T> inline T Bytes_LoadAt(const void* base, uint64_t offset) {
  return Bytes_Load<T>(static_cast<const unsigned char*>(base) + offset);
}

template <typename T> inline void Bytes_StoreAt(void* base, uint64_t offset, T v) {
  Bytes_Store(static_cast<unsigned char*>(base) + offset, v);
}

inline uint32_t Bytes_LoadU32(const void* at) { return Bytes_Load<uint32_t>(at); }
inline void Bytes_StoreU32(void* at, uint32_t v) { Bytes_Store(at, v); }
