/*
 * Tests the shared random lookup tables and the generators that read them. Every check reads the
 * one table set returned by RandomTables_Get, and the tables are compared against the hash
 * functions, their scaled float and double copies, and Init. The indexed lookups are checked for
 * masking and range mapping. The stateful generators are checked for their per-generator counters
 * and wraparound, including a concurrent draw. Generator tests set each counter first, so their
 * results do not depend on test order.
 */
#include "core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Returns a reference to the one shared table set, so every check reads the same storage.
const T_RandomTables& T() { return RandomTables_Get(); }

TEST(RandomTables, FixedEntries) {
  // Derived by hand from the nibble permutation 13, 6, 14, 3, 8, 4, 7, 1, 12, 9, 0, 10, 5, 15, 2, 11.
  EXPECT_EQ(T().perm8[0], 0xFE);
  EXPECT_EQ(T().perm8[1], 0x70);
  EXPECT_EQ(T().perm8[2], 0x23);
  EXPECT_EQ(T().perm8[255], 0x83);
  // Pins perm16 at both ends and in the middle, so a change to either table's construction fails
  // here.
  EXPECT_EQ(T().perm16[0], 0xF876);
  EXPECT_EQ(T().perm16[1], 0x06B9);
  EXPECT_EQ(T().perm16[2], 0x65B2);
  EXPECT_EQ(T().perm16[0x1234], 0x5D70);
  EXPECT_EQ(T().perm16[65535], 0xEA36);
}

TEST(RandomTables, ArePermutations) {
  // Each counter is indexed by table value, and the table size equals the value range. A count of
  // exactly 1 everywhere means each table is a bijection.
  std::vector<int> seen8(kPerm8Size, 0), seen16(kPerm16Size, 0);
  for (int i = 0; i < kPerm8Size; ++i) ++seen8[T().perm8[i]];
  for (int i = 0; i < kPerm16Size; ++i) ++seen16[T().perm16[i]];
  EXPECT_TRUE(std::all_of(seen8.begin(), seen8.end(), [](int n) { return n == 1; }));
  EXPECT_TRUE(std::all_of(seen16.begin(), seen16.end(), [](int n) { return n == 1; }));
}

TEST(RandomTables, HashesRecomputeTheTables) {
  // ASSERT stops at the first mismatch and streams the failing index.
  for (int i = 0; i < kPerm8Size; ++i) ASSERT_EQ(Hash8_Of(static_cast<uint8_t>(i)), T().perm8[i]) << i;
  for (int i = 0; i < kPerm16Size; ++i) ASSERT_EQ(Hash16_Of(static_cast<uint16_t>(i)), T().perm16[i]) << i;
}

TEST(RandomTables, ScaledCopiesAreExactAndInRange) {
  for (int i = 0; i < kPerm8Size; ++i) {
    // Dividing by a power of two is exact in double. The float copies must equal the rounded
    // double, and the signed copies must equal 2v-1; for example, entry 0 maps to -1.
    const double v = T().perm8[i] / 256.0;
    ASSERT_EQ(T().perm8Double01[i], v);
    ASSERT_EQ(T().perm8Float01[i], static_cast<float>(v));
    ASSERT_EQ(T().perm8Double11[i], 2.0 * v - 1.0);
    ASSERT_EQ(T().perm8Float11[i], static_cast<float>(2.0 * v - 1.0));
  }
  for (int i = 0; i < kPerm16Size; ++i) {
    const double v = T().perm16[i] / 65536.0;
    ASSERT_EQ(T().perm16Double01[i], v);
    ASSERT_EQ(T().perm16Float01[i], static_cast<float>(v));
    ASSERT_EQ(T().perm16Double11[i], 2.0 * v - 1.0);
    ASSERT_EQ(T().perm16Float11[i], static_cast<float>(2.0 * v - 1.0));
  }
  // Because the tables are permutations, the extremes are entry 0 and the largest entry. This
  // gives half-open ranges [0, 1) and [-1, 1), so 1.0 is never produced.
  const auto [min01, max01] = std::minmax_element(T().perm16Float01, T().perm16Float01 + kPerm16Size);
  EXPECT_EQ(*min01, 0.0f);
  EXPECT_EQ(*max01, 65535.0f / 65536.0f);
  const auto [min11, max11] = std::minmax_element(T().perm16Double11, T().perm16Double11 + kPerm16Size);
  EXPECT_EQ(*min11, -1.0);
  EXPECT_EQ(*max11, 1.0 - 2.0 / 65536.0);
  const auto [min8, max8] = std::minmax_element(T().perm8Float11, T().perm8Float11 + kPerm8Size);
  EXPECT_EQ(*min8, -1.0f);
  EXPECT_EQ(*max8, 1.0f - 2.0f / 256.0f);
}

TEST(RandomTables, InitIsANoOp) {
  // Calling Init twice must neither move the table set nor change its contents.
  const T_RandomTables* before = &RandomTables_Get();
  std::vector<uint16_t> copy(T().perm16, T().perm16 + kPerm16Size);
  RandomTables_Init();
  RandomTables_Init();
  EXPECT_EQ(&RandomTables_Get(), before);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), T().perm16));
}

TEST(RandomLookups, MaskTheIndex) {
  // Indexes are masked to the low 8 or 16 bits. For example, 258 reads entry 2, 0xFFFFFF01 reads
  // entry 1, and 0x20001 reads perm16 entry 1.
  EXPECT_EQ(Rnd8_At(256 + 2), T().perm8[2]);
  EXPECT_EQ(Rnd8_FloatAt(0xFFFFFF01u), T().perm8Float01[1]);
  EXPECT_EQ(Rnd8_DoubleAt(511), T().perm8Double01[255]);
  EXPECT_EQ(Rnd16_At(0x10000 + 0x1234), T().perm16[0x1234]);
  EXPECT_EQ(Rnd16_FloatAt(0x20001), T().perm16Float01[1]);
  EXPECT_EQ(Rnd16_DoubleAt(0xFFFFFFFFu), T().perm16Double01[65535]);
  // The InAt forms scale a unit value as a + (b - a) * u. For example, [2, 4) gives 2 + 2u.
  EXPECT_EQ(Rnd8_FloatInAt(1, 2.0f, 4.0f), 2.0f + 2.0f * T().perm8Float01[1]);
  EXPECT_EQ(Rnd8_DoubleInAt(1, -1.0, 3.0), -1.0 + 4.0 * T().perm8Double01[1]);
  EXPECT_EQ(Rnd16_FloatInAt(7, 2.0f, 4.0f), 2.0f + 2.0f * T().perm16Float01[7]);
  EXPECT_EQ(Rnd16_DoubleInAt(7, -1.0, 3.0), -1.0 + 4.0 * T().perm16Double01[7]);
}

// Range mapping: [a, b) for a < b, (b, a] for a > b, a when equal, bounds compared signed.
TEST(RandomLookups, RangeMapping) {
  struct Case {
    uint16_t a, b;
    int lo, hi;
  };
  // Each case gives a, b and the inclusive lo..hi that must be hit. Sweeping every index visits
  // every permutation entry, so every reachable value appears.
  const Case cases16[] = {{10, 20, 10, 19}, {20, 10, 11, 20}, {5, 5, 5, 5}, {0, 65535, 0, 0}};
  for (const Case& c : cases16) {
    std::vector<int> hits(65536, 0);
    for (uint32_t i = 0; i < 65536; ++i) ++hits[Rnd16_InRangeAt(i, c.a, c.b)];
    // 65535 is -1 as a signed 16-bit bound: 0 > -1, so the range is (-1, 0], only 0.
    for (int v = 0; v < 65536; ++v)
      ASSERT_EQ(hits[v] > 0, v >= c.lo && v <= c.hi) << c.a << " " << c.b << " " << v;
  }
  const Case cases8[] = {{10, 20, 10, 19}, {20, 10, 11, 20}, {7, 7, 7, 7}};
  for (const Case& c : cases8) {
    std::vector<int> hits(256, 0);
    for (uint32_t i = 0; i < 256; ++i)
      ++hits[Rnd8_InRangeAt(i, static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b))];
    for (int v = 0; v < 256; ++v)
      ASSERT_EQ(hits[v] > 0, v >= c.lo && v <= c.hi) << c.a << " " << c.b << " " << v;
  }
  // Reversed bounds count down from a, so (20, 10) yields 20 - x % 10 in 11..20.
  EXPECT_EQ(Rnd8_InRangeAt(3, 10, 20), 10 + T().perm8[3] % 10);
  EXPECT_EQ(Rnd8_InRangeAt(3, 20, 10), 20 - T().perm8[3] % 10);
  // Signed bounds: -3 .. 3 as 8-bit values.
  for (uint32_t i = 0; i < 256; ++i) {
    // The result is read back as int8 so the bounds are compared signed, giving -3 through 2.
    const auto v = static_cast<int8_t>(Rnd8_InRangeAt(i, static_cast<uint8_t>(-3), 3));
    ASSERT_GE(v, -3);
    ASSERT_LT(v, 3);
  }
}

TEST(RandomGenerators, FirstValueIsEntryOneAndTheSequenceRepeats) {
  // Next advances the counter before reading. From counter 0 it returns entry 1 and leaves the
  // counter at 1.
  Rnd16_Next_SetCounter(0);
  EXPECT_EQ(Rnd16_Next(), T().perm16[1]);
  EXPECT_EQ(Rnd16_Next_GetCounter(), 1);
  std::vector<uint16_t> first;
  // After 65536 draws the counter is back at 1, so the sequence repeats with period 65536.
  for (int i = 0; i < kPerm16Size; ++i) first.push_back(Rnd16_Next());
  EXPECT_EQ(first.back(), T().perm16[1]);  // the counter wrapped through 0
  for (int i = 0; i < kPerm16Size; ++i) ASSERT_EQ(Rnd16_Next(), first[i]) << i;

  // The 8-bit counter wraps from 255 to 0.
  Rnd8_Next_SetCounter(255);
  EXPECT_EQ(Rnd8_Next(), T().perm8[0]);
  EXPECT_EQ(Rnd8_Next(), T().perm8[1]);
}

TEST(RandomGenerators, EachGeneratorWalksItsOwnCounter) {
  // Setting each counter to n makes that generator's next draw read entry n+1. The draws prove
  // that the six counters are independent.
  Rnd8_Next_SetCounter(0);
  Rnd8_NextInRange_SetCounter(9);
  Rnd8_NextFloat_SetCounter(19);
  Rnd8_NextFloatIn_SetCounter(29);
  Rnd8_NextDouble_SetCounter(39);
  Rnd8_NextDoubleIn_SetCounter(49);
  EXPECT_EQ(Rnd8_Next(), T().perm8[1]);
  EXPECT_EQ(Rnd8_NextInRange(0, 100), T().perm8[10] % 100);
  EXPECT_EQ(Rnd8_NextFloat(), T().perm8Float01[20]);
  EXPECT_EQ(Rnd8_NextFloatIn(1.0f, 3.0f), 1.0f + 2.0f * T().perm8Float01[30]);
  EXPECT_EQ(Rnd8_NextDouble(), T().perm8Double01[40]);
  EXPECT_EQ(Rnd8_NextDoubleIn(-2.0, 2.0), -2.0 + 4.0 * T().perm8Double01[50]);
  EXPECT_EQ(Rnd8_Next_GetCounter(), 1);
  EXPECT_EQ(Rnd8_NextInRange_GetCounter(), 10);
  EXPECT_EQ(Rnd8_NextFloat_GetCounter(), 20);
  EXPECT_EQ(Rnd8_NextFloatIn_GetCounter(), 30);
  EXPECT_EQ(Rnd8_NextDouble_GetCounter(), 40);
  EXPECT_EQ(Rnd8_NextDoubleIn_GetCounter(), 50);

  Rnd16_Next_SetCounter(0);
  Rnd16_NextInRange_SetCounter(999);
  Rnd16_NextFloat_SetCounter(1999);
  Rnd16_NextFloatIn_SetCounter(2999);
  Rnd16_NextDouble_SetCounter(3999);
  Rnd16_NextDoubleIn_SetCounter(65535);
  EXPECT_EQ(Rnd16_Next(), T().perm16[1]);
  // Swapped bounds (1000, 0) take the count-down branch.
  EXPECT_EQ(Rnd16_NextInRange(1000, 0), 1000 - T().perm16[1000] % 1000);
  EXPECT_EQ(Rnd16_NextFloat(), T().perm16Float01[2000]);
  EXPECT_EQ(Rnd16_NextFloatIn(1.0f, 3.0f), 1.0f + 2.0f * T().perm16Float01[3000]);
  EXPECT_EQ(Rnd16_NextDouble(), T().perm16Double01[4000]);
  // The counter set to 65535 wrapped to 0.
  EXPECT_EQ(Rnd16_NextDoubleIn(-2.0, 2.0), -2.0 + 4.0 * T().perm16Double01[0]);
  EXPECT_EQ(Rnd16_Next_GetCounter(), 1);
  EXPECT_EQ(Rnd16_NextInRange_GetCounter(), 1000);
  EXPECT_EQ(Rnd16_NextFloat_GetCounter(), 2000);
  EXPECT_EQ(Rnd16_NextFloatIn_GetCounter(), 3000);
  EXPECT_EQ(Rnd16_NextDouble_GetCounter(), 4000);
  EXPECT_EQ(Rnd16_NextDoubleIn_GetCounter(), 0);
}

TEST(RandomGenerators, Rnd32FixedValues) {
  // The 32-bit generator keeps its own counter. Starting at 0xFFFFFFFE, two draws reach 0.
  Rnd32_Next_SetCounter(0);
  EXPECT_EQ(Rnd32_Next(), 0x1C941BA6u);
  EXPECT_EQ(Rnd32_Next(), 0x5AAAC229u);
  EXPECT_EQ(Rnd32_Next(), 0x018B9E01u);
  EXPECT_EQ(Rnd32_Next_GetCounter(), 3u);
  Rnd32_Next_SetCounter(0xFFFFFFFEu);
  EXPECT_EQ(Rnd32_Next(), 0x01B96210u);
  EXPECT_EQ(Rnd32_Next(), 0x9A9E024Cu);  // wrapped to 0
}

// Workers draw at once: every increment is distinct, so one full cycle hands out each value once.
TEST(RandomGenerators, ConcurrentRnd16NextNeverRepeatsWithinACycle) {
  // Eight threads times 8192 draws makes exactly one 65536-step cycle, so the counter ends back at
  // 0. Each thread pushes only into its own vector, so the counter is the only shared state.
  constexpr int kThreads = 8;
  Rnd16_Next_SetCounter(0);
  std::vector<std::vector<uint16_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kPerm16Size / kThreads; ++i) drawn[t].push_back(Rnd16_Next());
    });
  // The threads are joined before their vectors are read.
  for (std::thread& th : threads) th.join();
  std::vector<int> seen(kPerm16Size, 0);
  for (const auto& values : drawn)
    for (uint16_t v : values) ++seen[v];
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
  EXPECT_EQ(Rnd16_Next_GetCounter(), 0);
}

}  // namespace
