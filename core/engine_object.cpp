/*
 * Provides the engine's object blocks and small runtime services around them. A block starts with
 * a header holding its size as two 32-bit words, the payload offset and a version stamp. The
 * handle callers hold points just past the header, at the magic word, and Obj_Block steps back
 * from a handle to its block. Clone, save and load each check the size through ReadBlockSize and
 * move the whole block by that size. Allocation goes through Mem_Alloc and Mem_Calloc, which a
 * debug counter can make fail on chosen calls; relative pointers, a linear congruential random
 * generator and a power-of-two test complete the file.
 */
#include "core/engine_object.h"

#include "core/bytes.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Reads the recorded size of a block of which `available` bytes may be read and checks it:
// a non-zero size must cover the header and magic, fit the bytes available and have no high word.
T_EngineStatus ReadBlockSize(const void* block, uint64_t available, uint64_t* size) {
  // The whole header must be readable before either size word is loaded.
  if (available < kObjHeaderSize) return kObjStatusBadSize;
  const auto* bytes = static_cast<const unsigned char*>(block);
  const uint32_t low = Bytes_LoadU32(bytes + offsetof(T_ObjHeader, sizeLow));
  const uint32_t high = Bytes_LoadU32(bytes + offsetof(T_ObjHeader, sizeHigh));
  // An all-zero size marks a block without data, which is reported apart from a malformed size.
  if (low == 0 && high == 0) return kObjStatusNoData;
  // The high word must be 0, so every accepted size fits in 32 bits; low must reach at least the
  // payload offset and lie within available.
  if (high != 0 || low < kObjPayloadOffset || low > available) return kObjStatusBadSize;
  *size = low;
  return kStatusOk;
}

// A live block was sized by its creator: its header is the only bound there is.
constexpr uint64_t kLiveBlock = std::numeric_limits<uint64_t>::max();

T_EngineStatus CopyBlock(const void* block, uint64_t size, void** outHandle) {
  // Mem_Alloc takes part in injected failures, so a clone or load can report kObjStatusNoMemory on
  // a chosen call.
  void* copy = Mem_Alloc(size);
  if (!copy) return kObjStatusNoMemory;
  std::memcpy(copy, block, size);
  *outHandle = static_cast<unsigned char*>(copy) + kObjHeaderSize;
  return kStatusOk;
}

// The stored word is the low 32 bits of the difference; read back as signed, so targets
// before the field resolve as well as those after it.
void* Resolve(const void* field, uint32_t offset) {
  // Example: a stored word 0xFFFFFFF0 becomes -16 and resolves 16 bytes before the field, while
  // 0x10 resolves 16 bytes after it.
  const auto delta = static_cast<intptr_t>(static_cast<int32_t>(offset));
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(field) + static_cast<uintptr_t>(delta));
}

int64_t Offset(const void* field, const void* target) {
  // A null target gives offset 0, which the getters read back as null; a target at the field
  // itself gives the same 0.
  if (!target) return 0;
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(target) - reinterpret_cast<uintptr_t>(field));
}

}  // namespace

// ---- Allocation ----

namespace {
T_AllocFailures MemFailures;
}  // namespace

bool T_AllocFailures::Fails() {
  // While counting is off, calls are not numbered either, so Seen holds only the calls made since
  // the last Set.
  if (!Counting.load(std::memory_order_relaxed)) return false;
  // Seen numbers the calls from 0: with FailFirst 2 and FailEnd 5, the third, fourth and fifth
  // calls fail.
  const int64_t index = Seen.fetch_add(1, std::memory_order_relaxed);
  return index >= FailFirst.load(std::memory_order_relaxed) &&
         index < FailEnd.load(std::memory_order_relaxed);
}

int64_t T_AllocFailures::Set(int64_t skip, int64_t count) {
  Counting.store(false);
  const int64_t seen = Seen.exchange(0);
  // A negative skip only reads and resets the count and leaves counting off.
  if (skip < 0) return seen;
  FailFirst.store(skip);
  // skip + count is clamped to the int64 maximum instead of overflowing; a count of 0 or less
  // gives an empty window, so no call fails.
  FailEnd.store(count > std::numeric_limits<int64_t>::max() - skip ? std::numeric_limits<int64_t>::max()
                                                                   : skip + count);
  Counting.store(true);
  return seen;
}

int64_t Mem_SetDebugAllocFailures(int64_t skip, int64_t count) { return MemFailures.Set(skip, count); }

// A size of 0 returns null without using up a numbered call, since Fails is not reached.
void* Mem_Alloc(size_t size) { return size && !MemFailures.Fails() ? std::malloc(size) : nullptr; }

void* Mem_Calloc(size_t count, size_t size) {
  // The overflow test on count * size runs before Fails, so a refused request is not numbered
  // either.
  if (count == 0 || size == 0 || count > std::numeric_limits<size_t>::max() / size) return nullptr;
  return MemFailures.Fails() ? nullptr : std::calloc(count, size);
}

void Mem_Free(void* pointer) { std::free(pointer); }

// ---- Block helpers ----

void* Obj_Block(void* handle) { return static_cast<unsigned char*>(handle) - kObjHeaderSize; }

const void* Obj_Block(const void* handle) {
  return static_cast<const unsigned char*>(handle) - kObjHeaderSize;
}

int Obj_IsInvalid(const void* handle, uint32_t expectedMagic) {
  // The handle's first word is the magic that Obj_InitHeader writes just past the header.
  return (!handle || Bytes_LoadU32(handle) != expectedMagic) ? 1 : 0;
}

// payloadOffset is always written as kObjPayloadOffset, whatever sizes are given.
void Obj_InitHeader(void* block, uint32_t sizeLow, uint32_t sizeHigh, uint32_t magic, uint32_t stamp) {
  auto* bytes = static_cast<unsigned char*>(block);
  Bytes_StoreU32(bytes + offsetof(T_ObjHeader, sizeLow), sizeLow);
  Bytes_StoreU32(bytes + offsetof(T_ObjHeader, sizeHigh), sizeHigh);
  Bytes_StoreU32(bytes + offsetof(T_ObjHeader, payloadOffset), kObjPayloadOffset);
  Bytes_StoreU32(bytes + offsetof(T_ObjHeader, versionStamp), stamp);
  Bytes_StoreU32(bytes + kObjHeaderSize, magic);
}

int Obj_HasData(const void* handle) {
  if (!handle) return 0;
  const auto* block = static_cast<const unsigned char*>(Obj_Block(handle));
  // Either size word being non-zero counts as data, even a size that ReadBlockSize would refuse.
  return (Bytes_LoadU32(block + offsetof(T_ObjHeader, sizeLow)) |
          Bytes_LoadU32(block + offsetof(T_ObjHeader, sizeHigh)))
             ? 1
             : 0;
}

T_EngineStatus Obj_Clone(const void* handle, void** outHandle) {
  if (!handle || !outHandle) return kStatusInvalid;
  const void* block = Obj_Block(handle);
  uint64_t size = 0;
  const T_EngineStatus status = ReadBlockSize(block, kLiveBlock, &size);
  if (status != kStatusOk) return status;
  return CopyBlock(block, size, outHandle);
}

T_EngineStatus Obj_SaveBlob(const void* handle, void* buffer, uint64_t* outSize) {
  if (!handle) return kStatusInvalid;
  const void* block = Obj_Block(handle);
  uint64_t size = 0;
  const T_EngineStatus status = ReadBlockSize(block, kLiveBlock, &size);
  if (status != kStatusOk) return status;
  // A null buffer turns the call into a size query; otherwise the buffer must hold size bytes.
  if (buffer) std::memcpy(buffer, block, size);
  if (outSize) *outSize = size;
  return kStatusOk;
}

T_EngineStatus Obj_LoadBlob(const void* stored, uint64_t available, void** outHandle, uint64_t* outSize) {
  if (!stored) return kStatusInvalid;
  uint64_t size = 0;
  const T_EngineStatus status = ReadBlockSize(stored, available, &size);
  if (status != kStatusOk) return status;
  // Without outHandle the stored block is only checked and measured.
  if (outHandle) {
    const T_EngineStatus copied = CopyBlock(stored, size, outHandle);
    if (copied != kStatusOk) return copied;
  }
  if (outSize) *outSize = size;
  return kStatusOk;
}

// ---- Relative pointers ----

void* RelPtr_Get(T_RelPtr* field) {
  // Either word being non-zero counts as set, but only offset takes part in resolving.
  return (field->offset | field->high) ? Resolve(field, field->offset) : nullptr;
}

const void* RelPtr_Get(const T_RelPtr* field) { return RelPtr_Get(const_cast<T_RelPtr*>(field)); }

void RelPtr_Set(T_RelPtr* field, const void* target) {
  // Only the low 32 bits of the difference are kept; RelPtr_Offset returns the full difference, so
  // a target beyond a signed 32-bit distance shows before setting.
  field->offset = static_cast<uint32_t>(Offset(field, target));
  field->high = 0;
}

int64_t RelPtr_Offset(const T_RelPtr* field, const void* target) { return Offset(field, target); }

void* RelPtr32_Get(T_RelPtr32* field) { return field->offset ? Resolve(field, field->offset) : nullptr; }

const void* RelPtr32_Get(const T_RelPtr32* field) { return RelPtr32_Get(const_cast<T_RelPtr32*>(field)); }

void RelPtr32_Set(T_RelPtr32* field, const void* target) {
  field->offset = static_cast<uint32_t>(Offset(field, target));
}

int64_t RelPtr32_Offset(const T_RelPtr32* field, const void* target) { return Offset(field, target); }

// ---- C-runtime random generator ----

namespace {
// An unseeded thread starts from state 1, like the original runtime.
thread_local uint32_t crtRandState = 1;

uint32_t CrtStep(uint32_t state) { return state * 22695477u + 1u; }
}  // namespace

int Crt_Rand() {
  crtRandState = CrtStep(crtRandState);
  // The result is the state's upper bits, masked to kCrtRandMax.
  return static_cast<int>((crtRandState >> 16) & kCrtRandMax);
}

// The seed is stepped once on the way in, so the first Crt_Rand after seeding returns bits of the
// seed's second step.
void Crt_Srand(uint32_t seed) { crtRandState = CrtStep(seed); }

// 2^-15 is exact in float, so the double twin uses the same constant.
constexpr float kRandScale = 1.0f / 32768.0f;

float Rand_RangeF(float a, float b) {
  const float r = static_cast<float>(Crt_Rand());
  return a + r * kRandScale * (b - a);
}

double Rand_RangeD(double a, double b) {
  const double r = static_cast<double>(Crt_Rand());
  return a + r * static_cast<double>(kRandScale) * (b - a);
}

uint32_t Rand_StepMod(uint32_t* state, uint32_t n) {
  // Unsigned arithmetic wraps at 2^32, which is the modulus when n is 0.
  uint32_t next = *state + static_cast<uint32_t>(Crt_Rand());
  // A non-zero n folds the sum into 0 .. n - 1 and keeps that folded value as the new state.
  if (n != 0) next %= n;
  *state = next;
  return next;
}

// Smearing the top set bit into every lower bit makes m >> 1 the bits below it, and v is a power
// of two when it has none of them. For 12 (1100), m is 1111 and 0111 & 1100 is 0100, giving 0; for
// 8 the AND is 0, giving 1. A v of 0 also gives 1.
int Math_IsPowerOfTwo(uint32_t v) {
  uint32_t m = v;
  m |= m >> 1;
  m |= m >> 2;
  m |= m >> 4;
  m |= m >> 8;
  m |= m >> 16;
  return ((m >> 1) & v) == 0 ? 1 : 0;
}
