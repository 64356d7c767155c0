/*
 * Tests the object core: the allocation wrappers, the object header, relocatable objects copied by
 * Obj_Clone or through Obj_SaveBlob and Obj_LoadBlob, the per-thread Crt_Rand with its range
 * helpers, and Math_IsPowerOfTwo. MakeTestObject builds one 64-byte object whose internal links
 * are relative pointers. Every handle lies kObjHeaderSize bytes into its block, and Obj_Block maps
 * it back to the block that Mem_Free takes. The clone and blob tests free or drop the source
 * before checking the copy with ExpectLiveObject, so a link still aimed at the old block would
 * fail there.
 */
#include "core/engine_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

// A small relocatable object: after the magic, a relative pointer to four words, a count,
// a relative pointer to a byte string, then the two arrays themselves.
constexpr uint32_t kTestMagic = 0x1234ABCD;
constexpr uint32_t kTestStamp = 14020309;
// The offsets are counted from the block start and leave 8 bytes for each relative-pointer field:
// words field 20..27, count 28..31, text field 32..39, words 40..55.
constexpr uint32_t kWordsField = 20;
constexpr uint32_t kCountField = 28;
constexpr uint32_t kTextField = 32;
constexpr uint32_t kWordsAt = 40;
constexpr uint32_t kTextAt = 56;
constexpr uint32_t kTestSize = 64;
constexpr uint32_t kWords[4] = {0xDEADBEEF, 1, 2, 0x80000000};
// Eight bytes with the terminator fill 56..63, ending exactly at kTestSize.
constexpr char kText[8] = "relptr!";

unsigned char* Bytes(void* handle) { return static_cast<unsigned char*>(Obj_Block(handle)); }

T_RelPtr* Field(void* handle, uint32_t at) { return reinterpret_cast<T_RelPtr*>(Bytes(handle) + at); }

void* MakeTestObject() {
  auto* block = static_cast<unsigned char*>(Mem_Alloc(kTestSize));
  // Size low word 64 with a zero high word is the only form that the clone and save checks accept.
  Obj_InitHeader(block, kTestSize, 0, kTestMagic, kTestStamp);
  void* handle = block + kObjHeaderSize;
  std::memcpy(block + kWordsAt, kWords, sizeof kWords);
  std::memcpy(block + kTextAt, kText, sizeof kText);
  const uint32_t count = 4;
  std::memcpy(block + kCountField, &count, sizeof count);
  // Stored offsets are relative to each field: 40 - 20 = 20 here and 56 - 32 = 24 for the text.
  RelPtr_Set(Field(handle, kWordsField), block + kWordsAt);
  RelPtr_Set(Field(handle, kTextField), block + kTextAt);
  return handle;
}

// The object is live where it lies: its relative pointers reach its own arrays.
void ExpectLiveObject(void* handle) {
  unsigned char* block = Bytes(handle);
  EXPECT_EQ(Obj_IsInvalid(handle, kTestMagic), 0);
  EXPECT_EQ(RelPtr_Get(Field(handle, kWordsField)), block + kWordsAt);
  EXPECT_EQ(RelPtr_Get(Field(handle, kTextField)), block + kTextAt);
  EXPECT_EQ(std::memcmp(RelPtr_Get(Field(handle, kWordsField)), kWords, sizeof kWords), 0);
  EXPECT_STREQ(static_cast<const char*>(RelPtr_Get(Field(handle, kTextField))), kText);
}

TEST(Allocation, ZeroAndOverflowingRequestsGiveNull) {
  EXPECT_EQ(Mem_Alloc(0), nullptr);
  EXPECT_EQ(Mem_Calloc(0, 16), nullptr);
  EXPECT_EQ(Mem_Calloc(16, 0), nullptr);
  const size_t max = std::numeric_limits<size_t>::max();
  // (max/2 + 1) * 2 wraps to 0 in size_t, so a null result shows that the wrapped product is not
  // used as the request.
  EXPECT_EQ(Mem_Calloc(max / 2 + 1, 2), nullptr);
  EXPECT_EQ(Mem_Calloc(2, max / 2 + 1), nullptr);
  EXPECT_EQ(Mem_Calloc(max, max), nullptr);
  // Freeing null carries no expectation beyond not crashing.
  Mem_Free(nullptr);
}

TEST(Allocation, CallocZeroesEveryByte) {
  // Dirty the heap first so a reused block would show.
  void* dirty = Mem_Alloc(4096);
  std::memset(dirty, 0xA5, 4096);
  Mem_Free(dirty);
  auto* p = static_cast<unsigned char*>(Mem_Calloc(1024, 4));
  ASSERT_NE(p, nullptr);
  // 1024 * 4 = 4096 bytes, the size that was dirtied, each checked.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  Mem_Free(p);
}

TEST(ObjectHeader, InitWritesLittleEndianFieldsAndMagic) {
  unsigned char block[24];
  Obj_InitHeader(block, 0x04030201, 0, 0xA1B2C3D4, 14020225);
  // Byte layout: 0..3 size low word, 4..7 size high word, 8..11 a word read back as 20, 12..15 the
  // stamp, 16..19 the magic, all little-endian.
  const unsigned char expected[20] = {0x01, 0x02, 0x03, 0x04, 0,    0,    0,    0,    20,   0,
                                      0,    0,    0x81, 0xEE, 0xD5, 0x00, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(std::memcmp(block, expected, sizeof expected), 0);
  // The handle sits on the magic, 16 bytes in.
  EXPECT_EQ(Obj_Block(block + 16), block);
}

TEST(ObjectHeader, MagicTest) {
  void* handle = MakeTestObject();
  EXPECT_EQ(Obj_IsInvalid(nullptr, kTestMagic), 1);
  EXPECT_EQ(Obj_IsInvalid(handle, kTestMagic), 0);
  // Each of the 32 single-bit flips of the magic must be rejected.
  for (int bit = 0; bit < 32; ++bit) EXPECT_EQ(Obj_IsInvalid(handle, kTestMagic ^ (1u << bit)), 1) << bit;
  Mem_Free(Obj_Block(handle));
}

TEST(ObjectHeader, HasDataLooksAtBothSizeWords) {
  unsigned char block[20];
  // A header-only buffer: 20 bytes, the handle on the magic.
  void* handle = block + 16;
  EXPECT_EQ(Obj_HasData(nullptr), 0);
  Obj_InitHeader(block, 0, 0, kTestMagic, kTestStamp);
  EXPECT_EQ(Obj_HasData(handle), 0);
  Obj_InitHeader(block, 0, 1, kTestMagic, kTestStamp);
  EXPECT_EQ(Obj_HasData(handle), 1);
  // Either size word being nonzero counts as data.
  Obj_InitHeader(block, 20, 0, kTestMagic, kTestStamp);
  EXPECT_EQ(Obj_HasData(handle), 1);
}

TEST(ObjectClone, IsByteIdenticalAndLive) {
  void* source = MakeTestObject();
  void* clone = nullptr;
  ASSERT_EQ(Obj_Clone(source, &clone), kStatusOk);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, source);
  EXPECT_EQ(std::memcmp(Obj_Block(clone), Obj_Block(source), kTestSize), 0);
  // Freeing the source first proves the clone reaches nothing of it.
  Mem_Free(Obj_Block(source));
  ExpectLiveObject(clone);
  Mem_Free(Obj_Block(clone));
}

TEST(ObjectClone, RefusesNullAndEmptyBlocks) {
  void* out = nullptr;
  unsigned char block[20];
  EXPECT_EQ(Obj_Clone(nullptr, &out), kStatusInvalid);
  EXPECT_EQ(Obj_Clone(block + 16, nullptr), kStatusInvalid);
  Obj_InitHeader(block, 0, 0, kTestMagic, kTestStamp);  // e.g. a sample buffer
  EXPECT_EQ(Obj_Clone(block + 16, &out), kObjStatusNoData);
  EXPECT_EQ(Obj_SaveBlob(block + 16, nullptr, nullptr), kObjStatusNoData);
  Obj_InitHeader(block, 20, 1, kTestMagic, kTestStamp);
  // A set high word is refused as a bad size even though the low word alone would be valid.
  EXPECT_EQ(Obj_Clone(block + 16, &out), kObjStatusBadSize);
  EXPECT_EQ(Obj_SaveBlob(block + 16, nullptr, nullptr), kObjStatusBadSize);
  // No refusal writes the output pointer.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Obj_SaveBlob(nullptr, nullptr, nullptr), kStatusInvalid);
}

TEST(ObjectBlob, SaveAtOddOffsetThenLoadElsewhereStaysLive) {
  void* source = MakeTestObject();
  uint64_t size = 0;
  // A null destination only reports the size.
  ASSERT_EQ(Obj_SaveBlob(source, nullptr, &size), kStatusOk);
  ASSERT_EQ(size, kTestSize);

  // An odd offset: the stored header and fields are unaligned in the file buffer.
  std::vector<unsigned char> file(size + 3, 0xEE);
  ASSERT_EQ(Obj_SaveBlob(source, file.data() + 1, nullptr), kStatusOk);
  EXPECT_EQ(file[0], 0xEE);
  EXPECT_EQ(file[size + 1], 0xEE);
  // The saved bytes are the block verbatim; relative links need no patching to move.
  EXPECT_EQ(std::memcmp(file.data() + 1, Obj_Block(source), size), 0);
  Mem_Free(Obj_Block(source));

  uint64_t reported = 0;
  // A null out-handle validates and reports the size without allocating.
  ASSERT_EQ(Obj_LoadBlob(file.data() + 1, size, nullptr, &reported), kStatusOk);
  EXPECT_EQ(reported, size);

  // Copying into an exact-size buffer moves the stored bytes to a new address before loading.
  std::vector<unsigned char> exact(file.begin() + 1, file.begin() + 1 + static_cast<std::ptrdiff_t>(size));
  void* loaded = nullptr;
  reported = 0;
  ASSERT_EQ(Obj_LoadBlob(exact.data(), exact.size(), &loaded, &reported), kStatusOk);
  EXPECT_EQ(reported, size);
  ExpectLiveObject(loaded);
  Mem_Free(Obj_Block(loaded));
}

struct RefusedBlob {
  const char* name;
  uint32_t sizeLow;
  uint32_t sizeHigh;
  uint64_t available;
  T_EngineStatus expected;
};

TEST(ObjectBlob, LoadChecksTheStoredSizeAgainstTheBytesAvailable) {
  // Sizes below 20 (header plus magic), above the bytes available, or with any high-word bit are
  // refused; size zero alone gives NoData.
  const RefusedBlob cases[] = {
      {"shorter than the header", 64, 0, 15, kObjStatusBadSize},
      {"no bytes", 64, 0, 0, kObjStatusBadSize},
      {"size zero", 0, 0, 64, kObjStatusNoData},
      {"size of the header only", 16, 0, 64, kObjStatusBadSize},
      {"size one below the magic's end", 19, 0, 64, kObjStatusBadSize},
      {"size one above the bytes available", 65, 0, 64, kObjStatusBadSize},
      {"size far above the bytes available", 0xFFFFFFFF, 0, 64, kObjStatusBadSize},
      {"high word set", 64, 1, 64, kObjStatusBadSize},
      {"high word only", 0, 0x80000000, 64, kObjStatusBadSize},
      {"smallest block", 20, 0, 20, kStatusOk},
      {"block shorter than the bytes available", 20, 0, 64, kStatusOk},
      {"block filling the bytes available", 64, 0, 64, kStatusOk},
  };
  for (const RefusedBlob& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char header[20];
    Obj_InitHeader(header, c.sizeLow, c.sizeHigh, kTestMagic, kTestStamp);
    // Exactly the bytes available, on the heap, so a read past them trips the sanitizer.
    std::vector<unsigned char> stored(c.available, 0x5A);
    // With 15 bytes available only 15 header bytes are copied, yet the size word at 0..3 is still
    // present.
    if (!stored.empty()) std::memcpy(stored.data(), header, std::min<size_t>(sizeof header, stored.size()));
    // An empty vector may give a null data pointer; using the header keeps the pointer non-null,
    // so only the length check can refuse it.
    const unsigned char* at = stored.empty() ? header : stored.data();

    // The vector's address serves only as a recognisable value that a refusal must leave in place.
    void* sentinel = &stored;
    void* loaded = sentinel;
    uint64_t size = 12345;
    const T_EngineStatus status = Obj_LoadBlob(at, c.available, &loaded, &size);
    EXPECT_EQ(status, c.expected);
    if (status == kStatusOk) {
      EXPECT_EQ(size, c.sizeLow);
      EXPECT_EQ(std::memcmp(Obj_Block(loaded), stored.data(), c.sizeLow), 0);
      Mem_Free(Obj_Block(loaded));
    } else {
      EXPECT_EQ(loaded, sentinel);
      EXPECT_EQ(size, 12345u);
    }
  }
  // Null data is invalid even when no output is asked for.
  EXPECT_EQ(Obj_LoadBlob(nullptr, 64, nullptr, nullptr), kStatusInvalid);
}

TEST(RelativePointer, NullAndSelfTargetsStoreZero) {
  unsigned char area[64] = {};
  auto* field = reinterpret_cast<T_RelPtr*>(area + 8);
  EXPECT_EQ(RelPtr_Get(field), nullptr);
  RelPtr_Set(field, area + 40);
  // 40 - 8 = 32, counted from the field's own address.
  EXPECT_EQ(field->offset, 32u);
  EXPECT_EQ(RelPtr_Get(field), area + 40);
  EXPECT_EQ(RelPtr_Offset(field, area + 40), 32);
  // Offset 0 doubles as null, so a field aimed at itself reads back as null.
  RelPtr_Set(field, field);
  EXPECT_EQ(field->offset, 0u);
  EXPECT_EQ(RelPtr_Get(field), nullptr);
  field->high = 7;
  // Setting null clears both words, including the stray high word 7.
  RelPtr_Set(field, nullptr);
  EXPECT_EQ(field->offset, 0u);
  EXPECT_EQ(field->high, 0u);
  EXPECT_EQ(RelPtr_Get(field), nullptr);
  EXPECT_EQ(RelPtr_Offset(field, nullptr), 0);
}

TEST(RelativePointer, TargetsBeforeTheFieldResolve) {
  unsigned char area[64] = {};
  auto* field = reinterpret_cast<T_RelPtr*>(area + 48);
  RelPtr_Set(field, area + 4);
  // 4 - 48 = -44 is kept in the offset word as its two's complement, with the high word left at 0.
  EXPECT_EQ(field->offset, static_cast<uint32_t>(-44));
  EXPECT_EQ(field->high, 0u);
  EXPECT_EQ(RelPtr_Offset(field, area + 4), -44);
  EXPECT_EQ(RelPtr_Get(static_cast<const T_RelPtr*>(field)), area + 4);

  auto* field32 = reinterpret_cast<T_RelPtr32*>(area + 20);
  EXPECT_EQ(RelPtr32_Get(field32), nullptr);
  RelPtr32_Set(field32, area + 8);
  // 8 - 20 = -12.
  EXPECT_EQ(RelPtr32_Offset(field32, area + 8), -12);
  EXPECT_EQ(RelPtr32_Get(field32), area + 8);
  RelPtr32_Set(field32, area + 60);
  EXPECT_EQ(RelPtr32_Get(static_cast<const T_RelPtr32*>(field32)), area + 60);
  RelPtr32_Set(field32, nullptr);
  EXPECT_EQ(field32->offset, 0u);
  EXPECT_EQ(RelPtr32_Get(field32), nullptr);
}

TEST(RelativePointer, ANonZeroHighWordAloneIsNotNull) {
  unsigned char area[16] = {};
  auto* field = reinterpret_cast<T_RelPtr*>(area);
  field->high = 1;
  // Offset 0 with a nonzero high word resolves to the field's address instead of null.
  EXPECT_EQ(RelPtr_Get(field), static_cast<void*>(field));
}

// The original runtime's sequence from its initial state 1.
TEST(CrtRand, UnseededThreadStartsFromStateOne) {
  std::vector<int> values;
  std::thread([&] {
    // A fresh thread that has never been seeded.
    for (int i = 0; i < 5; ++i) values.push_back(Crt_Rand());
  }).join();
  EXPECT_EQ(values, (std::vector<int>{346, 130, 10982, 1090, 11656}));
}

TEST(CrtRand, SeedingAdvancesOnceAndStateIsPerThread) {
  Crt_Srand(12345);
  EXPECT_EQ(Crt_Rand(), 24996);
  int other = -1;
  std::thread([&] {
    Crt_Srand(0);  // 0 advances to state 1: the unseeded sequence
    other = Crt_Rand();
  }).join();
  EXPECT_EQ(other, 346);
  // This thread continues after 24996, so the other thread's seeding left this state alone.
  EXPECT_EQ(Crt_Rand(), 10921);
  EXPECT_EQ(Crt_Rand(), 23577);
}

TEST(CrtRand, StaysInItsRange) {
  Crt_Srand(7);
  int seenMax = 0, seenMin = kCrtRandMax;
  for (int i = 0; i < 200000; ++i) {
    const int r = Crt_Rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, kCrtRandMax);
    seenMax = std::max(seenMax, r);
    seenMin = std::min(seenMin, r);
  }
  EXPECT_EQ(seenMin, 0);
  // Both ends of the range are reached, not only values inside it.
  EXPECT_EQ(seenMax, kCrtRandMax);
}

TEST(RandRange, MapsTheNextRandValue) {
  Crt_Srand(12345);  // next values 24996, 10921, 23577
  // 1 + 24996 / 32768 * 2, about 2.5256; dividing by 32768 keeps the result below the upper bound.
  EXPECT_EQ(Rand_RangeF(1.0f, 3.0f), 1.0f + 24996.0f / 32768.0f * 2.0f);
  EXPECT_EQ(Rand_RangeD(-2.0, 2.0), -2.0 + 10921.0 / 32768.0 * 4.0);
  // Equal bounds give that bound but still draw a value.
  EXPECT_EQ(Rand_RangeF(5.0f, 5.0f), 5.0f);
  for (int i = 0; i < 10000; ++i) {
    const float f = Rand_RangeF(0.25f, 0.75f);
    ASSERT_GE(f, 0.25f);
    ASSERT_LT(f, 0.75f);
    // Reversed bounds run from 10 down towards -10 without reaching it.
    const double d = Rand_RangeD(10.0, -10.0);
    ASSERT_LE(d, 10.0);
    ASSERT_GT(d, -10.0);
  }
}

TEST(RandRange, StepModStoresTheStateBack) {
  Crt_Srand(12345);
  uint32_t state = 100;
  // (100 + 24996) % 1000 = 96, returned and stored back.
  EXPECT_EQ(Rand_StepMod(&state, 1000), (100u + 24996u) % 1000u);
  EXPECT_EQ(state, (100u + 24996u) % 1000u);
  // n = 0 is the full 32-bit modulus, not a division by zero.
  state = 0xFFFFFFF0u;
  EXPECT_EQ(Rand_StepMod(&state, 0), 0xFFFFFFF0u + 10921u);
  // 0xFFFFFFF0 + 10921 wraps past 2^32 to 10905.
  EXPECT_EQ(state, 10921u - 16u);
}

TEST(PowerOfTwo, MatchesABitCount) {
  struct Case {
    uint32_t v;
    int expected;
  };
  const Case cases[] = {{0, 1},  {1, 1},           {2, 1},           {3, 0},           {64, 1},
                        {96, 0}, {0x80000000u, 1}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}, {0xC0000000u, 0}};
  // Zero counts as a power of two here, as does 1.
  for (const Case& c : cases) EXPECT_EQ(Math_IsPowerOfTwo(c.v), c.expected) << c.v;
  for (uint32_t v = 0; v < (1u << 20); ++v)
    ASSERT_EQ(Math_IsPowerOfTwo(v), std::popcount(v) <= 1 ? 1 : 0) << v;
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) {
      // Any two distinct bits must be rejected, and one bit (a == b) accepted.
      const uint32_t v = (1u << a) | (1u << b);
      ASSERT_EQ(Math_IsPowerOfTwo(v), a == b ? 1 : 0) << v;
    }
}

}  // namespace
