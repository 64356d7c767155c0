#pragma once
// Engine objects: one heap block per object, a 16-byte header and a 32-bit magic in front,
// internal arrays reached only through self-relative offsets, so a block can be cloned,
// stored and loaded byte for byte. Also the program-wide allocators and the C-runtime-style
// random helpers that live beside them.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "stored engine objects are little-endian and are copied byte for byte");

// Result of every engine-library operation: 0 success, negative failure.
using T_EngineStatus = int;

inline constexpr T_EngineStatus kStatusOk = 0;
// A null handle, a handle whose magic is wrong, or a null required argument.
inline constexpr T_EngineStatus kStatusInvalid = -1;

// Codes of the block helpers below (clone, save, load).
inline constexpr T_EngineStatus kObjStatusNoData = -2;    // recorded size is 0
inline constexpr T_EngineStatus kObjStatusNoMemory = -3;  // the copy could not be allocated
inline constexpr T_EngineStatus kObjStatusBadSize = -4;   // size too small, too large or truncated

// Layout of the header at the start of every block (stored little-endian, read with memcpy).
struct T_ObjHeader {
  uint32_t sizeLow;        // total size of the block: header, magic and payload
  uint32_t sizeHigh;       // always 0
  uint32_t payloadOffset;  // always kObjPayloadOffset
  uint32_t versionStamp;   // layout date as yyyymmdd
};
static_assert(sizeof(T_ObjHeader) == 16);

inline constexpr uint32_t kObjHeaderSize = 16;
inline constexpr uint32_t kObjPayloadOffset = 20;  // header + magic

// Self-relative pointer inside a block: target minus the field's own address, kept as a 32-bit
// word read back as signed (so a target may lie before the field); both words 0 = null.
struct T_RelPtr {
  uint32_t offset;
  uint32_t high;  // always written 0
};
static_assert(sizeof(T_RelPtr) == 8);

// Single-word twin; 0 = null.
struct T_RelPtr32 {
  uint32_t offset;
};
static_assert(sizeof(T_RelPtr32) == 4);

// ---- Allocation (the standard heap underneath; a request for 0 bytes returns null) ----
void* Mem_Alloc(size_t size);
// Zeroed; null when either factor is 0 or their product overflows.
void* Mem_Calloc(size_t count, size_t size);
void Mem_Free(void* pointer);

// For tests: a count of allocations that fails a chosen range of them, so that every path a
// failed allocation takes can be driven.
class T_AllocFailures {
 public:
  // Counts one allocation (only while a range is set); true when it is to fail.
  bool Fails();
  // From now on the allocations after the first `skip` fail, `count` of them, and then
  // succeed again; a negative skip ends the counting. Returns the allocations counted since
  // the previous call.
  int64_t Set(int64_t skip, int64_t count);

 private:
  // Counted only while set, so that nothing shares a counter otherwise.
  std::atomic<bool> Counting{false};
  std::atomic<int64_t> Seen{0};
  std::atomic<int64_t> FailFirst{0};
  std::atomic<int64_t> FailEnd{0};
};
// For tests: Mem_Alloc and Mem_Calloc fail as T_AllocFailures::Set says.
int64_t Mem_SetDebugAllocFailures(int64_t skip, int64_t count);

// ---- Block helpers (stateless) ----
// Handles point at the magic, 16 bytes into the block.
void* Obj_Block(void* handle);
const void* Obj_Block(const void* handle);
// 1 when the handle is null or its magic differs from the expected one, else 0.
int Obj_IsInvalid(const void* handle, uint32_t expectedMagic);
void Obj_InitHeader(void* block, uint32_t sizeLow, uint32_t sizeHigh, uint32_t magic, uint32_t stamp);
// 1 when the handle is non-null and the recorded size is non-zero.
int Obj_HasData(const void* handle);
// Copies the whole block; *outHandle receives the copy's handle.
T_EngineStatus Obj_Clone(const void* handle, void** outHandle);
// Copies the whole block into buffer (when given) and reports its size (when asked).
// With a null buffer it only tells how many bytes to reserve.
T_EngineStatus Obj_SaveBlob(const void* handle, void* buffer, uint64_t* outSize);
// Takes a block as saved, of which `available` bytes may be read; refuses a stored size
// below the payload offset, above `available` or with a high word. Checks neither magic
// nor stamp: the type's own loader does. With outHandle, allocates and copies the block.
T_EngineStatus Obj_LoadBlob(const void* stored, uint64_t available, void** outHandle, uint64_t* outSize);

// ---- Relative pointers ----
void* RelPtr_Get(T_RelPtr* field);
const void* RelPtr_Get(const T_RelPtr* field);
void RelPtr_Set(T_RelPtr* field, const void* target);
int64_t RelPtr_Offset(const T_RelPtr* field, const void* target);
void* RelPtr32_Get(T_RelPtr32* field);
const void* RelPtr32_Get(const T_RelPtr32* field);
void RelPtr32_Set(T_RelPtr32* field, const void* target);
int64_t RelPtr32_Offset(const T_RelPtr32* field, const void* target);

// ---- C-runtime random generator ----
// The original runtime's generator, kept per thread: state = state * 22695477 + 1, result
// (state >> 16) & 0x7FFF. Named apart from the C library's rand, whose range differs.
inline constexpr int kCrtRandMax = 0x7FFF;
int Crt_Rand();
// Sets the calling thread's state to seed and advances it once.
void Crt_Srand(uint32_t seed);

// a + r * 2^-15 * (b - a) with r the next Crt_Rand(): in [a, b) for a < b.
float Rand_RangeF(float a, float b);
double Rand_RangeD(double a, double b);
// state = (state + Crt_Rand()) mod n, stored back and returned; n = 0 means mod 2^32.
uint32_t Rand_StepMod(uint32_t* state, uint32_t n);

// 1 when v has at most one bit set (0 counts).
int Math_IsPowerOfTwo(uint32_t v);
