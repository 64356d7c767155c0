/*
 * Tests the pixel filter table, a square grid of kernel values over offsets from -1 to 1 on both
 * axes. A table is built by PixelFilter_Create from a type code or by PixelFilter_CreateFromKernel
 * from a function, refilled by Fill or SetType, read by Lookup, and released by FreeRows and then
 * Free. Entry (row i, column j) holds kernel(-1 + j / scale, -1 + i / scale), where scale is (size
 * - 1) / 2. The tests check kernel values and symmetry, which codes have kernels, the status codes
 * for bad input and bad handles, the size rules, and how Lookup turns an offset into an index.
 */
#include "render/pixel_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

// RAII owner so that a failing expectation never leaks a table.
struct TableOwner {
  // Stays null when Create fails, so the destructor frees only a table that was really made; a
  // test that frees the table itself must null this.
  T_PixelFilterTable* table = nullptr;
  ~TableOwner() {
    if (table) PixelFilter_Free(table);
  }
};

// Expected kernel values at grid points of a 9 x 9 table (step 0.25), in the order of kPoints.
struct KernelCase {
  T_PixelFilterType type;
  // One value for each entry of kPoints, in the same order.
  float expected[6];
};

// (x, y) and the table entry T[row][column] that holds kernel(x, y) when N = 9.
struct GridPoint {
  float x, y;
  int row, column;
};
// With N = 9 the scale is 4, so column = (x + 1) * 4 and row = (y + 1) * 4: x = 0.25 gives column
// 5 and x = 1 gives column 8.
constexpr GridPoint kPoints[6] = {
    {0.0f, 0.0f, 4, 4}, {0.25f, 0.0f, 4, 5}, {0.5f, 0.0f, 4, 6},
    {0.5f, 0.5f, 6, 6}, {1.0f, 0.0f, 4, 8},  {1.0f, 1.0f, 8, 8},
};

// The 43 codes with a kernel: centre, (0.25, 0), (0.5, 0), (0.5, 0.5), edge (1, 0), corner (1, 1).
const KernelCase kKernelCases[] = {
    {0x10001, {1, 1, 1, 1, 1, 1}},
    {0x20001, {1, 1, 1, 1, 1, 0}},
    {0x30001, {1, 0.75f, 0.5f, 0.5f, 0, 0}},
    {0x30002, {1, 0.5625f, 0.25f, 0.25f, 0, 0}},
    {0x30004, {1, 0.3164062f, 0.0625f, 0.0625f, 0, 0}},
    {0x30008, {1, 0.1001129f, 0.00390625f, 0.00390625f, 0, 0}},
    {0x30010, {1, 0.0100226f, 1.525879e-05f, 1.525879e-05f, 0, 0}},
    {0x38002, {1, 0.9375f, 0.75f, 0.75f, 0, 0}},
    {0x38004, {1, 0.9960938f, 0.9375f, 0.9375f, 0, 0}},
    {0x38008, {1, 0.9999847f, 0.9960938f, 0.9960938f, 0, 0}},
    {0x38010, {1, 1, 0.9999847f, 0.9999847f, 0, 0}},
    {0x40001, {1, 0.75f, 0.5f, 0.2928932f, 0, 0}},
    {0x40002, {1, 0.5625f, 0.25f, 0.08578644f, 0, 0}},
    {0x40004, {1, 0.3164062f, 0.0625f, 0.007359313f, 0, 0}},
    {0x40008, {1, 0.1001129f, 0.00390625f, 5.415949e-05f, 0, 0}},
    {0x40010, {1, 0.0100226f, 1.525879e-05f, 2.93325e-09f, 0, 0}},
    {0x48002, {1, 0.9375f, 0.75f, 0.5f, 0, 0}},
    {0x48004, {1, 0.9960938f, 0.9375f, 0.75f, 0, 0}},
    {0x48008, {1, 0.9999847f, 0.9960938f, 0.9375f, 0, 0}},
    {0x48010, {1, 1, 0.9999847f, 0.9960938f, 0, 0}},
    {0x50001, {1, 0.8838835f, 0.7905694f, 0.5f, 0.7071068f, 0}},
    {0x50002, {1, 0.78125f, 0.625f, 0.25f, 0.5f, 0}},
    {0x50004, {1, 0.6103515f, 0.390625f, 0.0625f, 0.25f, 0}},
    {0x50008, {1, 0.372529f, 0.1525879f, 0.00390625f, 0.0625f, 0}},
    {0x50010, {1, 0.1387778f, 0.02328306f, 1.525879e-05f, 0.00390625f, 0}},
    {0x58002, {1, 0.9865169f, 0.9561388f, 0.75f, 0.9142136f, 0}},
    {0x58004, {1, 0.9998182f, 0.9980762f, 0.9375f, 0.9926407f, 0}},
    {0x58008, {1, 1, 0.9999963f, 0.9960937f, 0.9999458f, 0}},
    {0x58010, {1, 1, 1, 0.9999847f, 1, 0}},
    {0x60001, {1, 0.9873616f, 0.9497657f, 0.9003783f, 0.8041098f, 0}},
    {0x60002, {1, 0.9748829f, 0.9020549f, 0.8106811f, 0.6465926f, 0}},
    {0x60004, {1, 0.9503966f, 0.8137031f, 0.6572038f, 0.418082f, 0}},
    {0x60008, {1, 0.9032537f, 0.6621127f, 0.4319169f, 0.1747926f, 0}},
    {0x60010, {1, 0.8158672f, 0.4383932f, 0.1865522f, 0.03055245f, 0}},
    {0x68002, {1, 0.9998403f, 0.9974765f, 0.9900755f, 0.961627f, 0}},
    {0x68004, {1, 1, 0.9999936f, 0.9999015f, 0.9985275f, 0}},
    {0x68008, {1, 1, 1, 1, 0.9999978f, 0}},
    {0x68010, {1, 1, 1, 1, 1, 0}},
    {0x70001, {1, 0.8535534f, 0.5f, 0.1971501f, 0, 0}},
    {0x78002, {1, 0.9571068f, 0.5f, 0.0777363f, 0, 0}},
    {0x78004, {1, 0.9963203f, 0.5f, 0.01208586f, 0, 0}},
    {0x78008, {1, 0.9999729f, 0.5f, 0.0002921362f, 0, 0}},
    {0x78010, {1, 1, 0.5f, 1.706871e-07f, 0, 0}},
};
// The distinct-kernel count in OnlyTheListedCodesHaveKernels relies on this list holding exactly
// 43 codes.
static_assert(sizeof(kKernelCases) / sizeof(kKernelCases[0]) == 43);

TEST(PixelFilter, EveryCodeAtCentreEdgesAndCorner) {
  for (const KernelCase& c : kKernelCases) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.type);
    TableOwner owner;
    // An ASSERT inside the loop ends the whole test at the first code that fails to build;
    // TableOwner still frees its table.
    ASSERT_EQ(PixelFilter_Create(&owner.table, c.type, 9), kStatusOk);
    const T_PixelFilterTable& t = *owner.table;
    EXPECT_EQ(PixelFilter_GetType(&t), c.type);
    EXPECT_EQ(PixelFilter_GetKernel(&t), PixelFilter_KernelForType(c.type));
    EXPECT_EQ(t.size, 9);
    // (9 - 1) / 2 = 4, so every grid step is 0.25.
    EXPECT_EQ(t.scale, 4.0f);
    for (int p = 0; p < 6; ++p) {
      // The tolerance covers only the rounding of the listed values; the next check compares the
      // entry with a fresh call of the kernel to the bit.
      EXPECT_NEAR(t.rows[kPoints[p].row][kPoints[p].column], c.expected[p], 1e-5f) << "point " << p;
      EXPECT_EQ(t.rows[kPoints[p].row][kPoints[p].column], t.kernel(kPoints[p].x, kPoints[p].y));
    }
    // Every kernel is symmetric in both axes and under swapping them; a step of 0.25 makes
    // mirrored grid points exact, so the entries must match to the bit.
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) {
        // Index 8 - i mirrors a row across the centre row 4.
        EXPECT_EQ(t.rows[i][j], t.rows[8 - i][j]);
        EXPECT_EQ(t.rows[i][j], t.rows[i][8 - j]);
        EXPECT_EQ(t.rows[i][j], t.rows[j][i]);
      }
    }
  }
}

// Sweeps every shape 0 to 9, with and without the reciprocal flag, and every tension from 0 to
// 0x40, and requires a kernel exactly for the listed codes.
TEST(PixelFilter, OnlyTheListedCodesHaveKernels) {
  std::set<T_PixelFilterType> listed;
  for (const KernelCase& c : kKernelCases) listed.insert(c.type);
  std::set<T_PixelFilterKernel> distinct;
  for (int32_t shape = 0; shape <= 9; ++shape) {
    for (int32_t reciprocal : {0, kPixelFilterReciprocal}) {
      for (int32_t t = 0; t <= 0x40; ++t) {
        // The shape sits above bit 16 and the low bits hold the tension; for example 0x38002 is
        // shape 3 with the flag and tension 2.
        const T_PixelFilterType code = shape << 16 | reciprocal | t;
        const T_PixelFilterKernel kernel = PixelFilter_KernelForType(code);
        EXPECT_EQ(kernel != nullptr, listed.count(code) == 1) << std::hex << code;
        if (kernel) distinct.insert(kernel);
      }
    }
  }
  // 43 different function pointers: no two listed codes share a kernel.
  EXPECT_EQ(distinct.size(), 43u);
  // Codes outside the sweep: negative, the largest int, codes with high or extra bits set, and the
  // reciprocal form with tension 1, which the list does not contain.
  for (T_PixelFilterType code : {-1, 0x7FFFFFFF, 0x10000001 | 0x10001, 0x30001 | 0x4000, 0x38001}) {
    EXPECT_EQ(PixelFilter_KernelForType(code), nullptr) << std::hex << code;
  }
}

TEST(PixelFilter, CodesWithoutKernelAreRefused) {
  for (T_PixelFilterType code : {0, 0x10002, 0x20002, 0x70002, 0x70010, 0x18002, 0x80001, -1}) {
    // A non-null marker that is never dereferenced, so the test can see that a refused Create
    // leaves the out-pointer as it was.
    T_PixelFilterTable* table = reinterpret_cast<T_PixelFilterTable*>(uintptr_t{0x1234});
    EXPECT_EQ(PixelFilter_Create(&table, code, 100), kPixelFilterStatusBadType) << std::hex << code;
    EXPECT_EQ(table, reinterpret_cast<T_PixelFilterTable*>(uintptr_t{0x1234}));
  }
}

TEST(PixelFilter, CreateErrors) {
  EXPECT_EQ(PixelFilter_Create(nullptr, 0x10001, 100), kStatusInvalid);
  T_PixelFilterTable* table = nullptr;
  // A null kernel is refused with its own status, not with kStatusInvalid.
  EXPECT_EQ(PixelFilter_CreateFromKernel(&table, nullptr, 100), kPixelFilterStatusNoKernel);
  // A negative size cannot be made.
  EXPECT_EQ(PixelFilter_Create(&table, 0x10001, -1), kPixelFilterStatusNoMemory);
  EXPECT_EQ(PixelFilter_Create(&table, 0x10001, std::numeric_limits<int32_t>::min()),
            kPixelFilterStatusNoMemory);
  // None of the failed calls above wrote a table to the out-pointer.
  EXPECT_EQ(table, nullptr);
}

TEST(PixelFilter, BadHandles) {
  // A block of the wrong type: a magic one bit off.
  struct {
    unsigned char header[16];
    T_PixelFilterTable table;
  } fake{};
  // A zero-filled table whose magic differs in one bit; the header before it gives the table some
  // memory in front.
  fake.table.magic = kPixelFilterMagic ^ 1u;
  // Each accessor answers a null or a foreign handle with a neutral value: kStatusInvalid,
  // nullptr, kPixelFilterNoType, 0, or false.
  for (T_PixelFilterTable* bad : {static_cast<T_PixelFilterTable*>(nullptr), &fake.table}) {
    EXPECT_EQ(PixelFilter_Fill(bad, PixelFilter_KernelForType(0x10001)), kStatusInvalid);
    EXPECT_EQ(PixelFilter_SetType(bad, 0x10001), kStatusInvalid);
    EXPECT_EQ(PixelFilter_FreeRows(bad), kStatusInvalid);
    EXPECT_EQ(PixelFilter_Free(bad), kStatusInvalid);
    EXPECT_EQ(PixelFilter_GetKernel(bad), nullptr);
    EXPECT_EQ(PixelFilter_GetType(bad), kPixelFilterNoType);
    EXPECT_EQ(PixelFilter_Lookup(bad, 0.0f, 0.0f), 0.0f);
    EXPECT_FALSE(PixelFilter_IsUsable(bad));
  }
}

TEST(PixelFilter, SizeZeroMeansSixteen) {
  TableOwner owner;
  ASSERT_EQ(PixelFilter_Create(&owner.table, 0x30001, 0), kStatusOk);
  // A size of 0 selects 16 entries, giving a scale of 15 / 2 = 7.5.
  EXPECT_EQ(owner.table->size, 16);
  EXPECT_EQ(owner.table->scale, 7.5f);
  // No entry lies on the centre of an even table; the corners are 0.
  EXPECT_EQ(owner.table->rows[0][0], 0.0f);
  // Entry (15, 15) lies at offset (1, 1), where the tension-1 pyramid is 0.
  EXPECT_EQ(owner.table->rows[15][15], 0.0f);
}

TEST(PixelFilter, SizeOneHoldsTheKernelAtHalf) {
  TableOwner owner;
  ASSERT_EQ(PixelFilter_Create(&owner.table, 0x40001, 1), kStatusOk);
  const T_PixelFilterTable& t = *owner.table;
  EXPECT_EQ(t.size, 1);
  // (1 - 1) / 2 = 0: every offset maps to index 0.
  EXPECT_EQ(t.scale, 0.0f);
  const float only = t.kernel(0.5f, 0.5f);
  // 1 - sqrt(0.5) is about 0.2929, the same value the 9 x 9 case lists for 0x40001 at (0.5, 0.5).
  EXPECT_NEAR(only, 1.0f - std::sqrt(0.5f), 1e-6f);
  EXPECT_EQ(t.rows[0][0], only);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Any input, NaN included, reads the one entry.
  for (float u : {-1.0f, 0.0f, 0.5f, 1.0f, 7.0f, nan}) EXPECT_EQ(PixelFilter_Lookup(&t, u, u), only);
}

// Entry value that names its own grid position.
float PositionKernel(float x, float y) { return (x + 1.0f) * 1000.0f + (y + 1.0f); }

// Each entry of PositionKernel encodes its own (x, y), so reading a wrong entry cannot go
// unnoticed.
TEST(PixelFilter, LookupTruncatesAndStaysInsideTheTable) {
  TableOwner owner;
  ASSERT_EQ(PixelFilter_CreateFromKernel(&owner.table, PositionKernel, 100), kStatusOk);
  const T_PixelFilterTable& t = *owner.table;
  // A table built from a bare kernel reports type 0.
  EXPECT_EQ(PixelFilter_GetType(&t), 0);
  // (100 - 1) / 2 = 49.5; offset 0 gives index 49.5, truncated to 49.
  EXPECT_EQ(t.scale, 49.5f);
  EXPECT_EQ(PixelFilter_Lookup(&t, 0.0f, 0.0f), t.rows[49][49]);
  EXPECT_EQ(PixelFilter_Lookup(&t, 1.0f, 1.0f), t.rows[99][99]);
  EXPECT_EQ(PixelFilter_Lookup(&t, 1.0f, 0.0f), t.rows[49][99]);  // x picks the column
  EXPECT_EQ(PixelFilter_Lookup(&t, -1.0f, -1.0f), t.rows[0][0]);
  // (0.5 + 1) * 49.5 = 74.25: truncated, not rounded.
  EXPECT_EQ(PixelFilter_Lookup(&t, 0.5f, 0.0f), t.rows[49][74]);
  // Offsets beyond the radius read the last entry, never past it.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // (3 + 1) * 49.5 = 198 and larger values clamp to index 99.
  EXPECT_EQ(PixelFilter_Lookup(&t, 3.0f, 1e30f), t.rows[99][99]);
  EXPECT_EQ(PixelFilter_Lookup(&t, inf, inf), t.rows[99][99]);
  EXPECT_EQ(PixelFilter_Lookup(&t, -5.0f, -inf), t.rows[0][0]);
  // NaN lands on index 0, as negative offsets do.
  EXPECT_EQ(PixelFilter_Lookup(&t, nan, nan), t.rows[0][0]);
}

TEST(PixelFilter, TableEntriesFollowTheGrid) {
  TableOwner owner;
  ASSERT_EQ(PixelFilter_Create(&owner.table, 0x10001, 100), kStatusOk);
  const T_PixelFilterTable& box = *owner.table;
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) ASSERT_EQ(box.rows[i][j], 1.0f);
  }

  // SetType refills the existing rows in place with the new code's kernel.
  ASSERT_EQ(PixelFilter_SetType(owner.table, 0x20001), kStatusOk);
  EXPECT_EQ(PixelFilter_GetType(owner.table), 0x20001);
  // 100 entries span the width of 2 in 99 steps.
  const float step = 2.0f / 99.0f;
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) {
      const float x = -1.0f + static_cast<float>(j) * step;
      const float y = -1.0f + static_cast<float>(i) * step;
      // The disc kernel is 1 where x² + y² ≤ 1 and 0 outside, with the grid coordinates computed
      // exactly as here.
      ASSERT_EQ(owner.table->rows[i][j], x * x + y * y <= 1.0f ? 1.0f : 0.0f) << i << "," << j;
    }
  }
  // The corners lie at distance sqrt(2), outside the disc.
  for (int i : {0, 99}) {
    for (int j : {0, 99}) EXPECT_EQ(owner.table->rows[i][j], 0.0f);
  }

  // A pyramid of tension 1 falls linearly from 1 at the centre of an odd table to 0 at its border.
  TableOwner pyramid;
  // 101 entries give a scale of 50, so index 50 is the exact centre and column 50 + k lies at
  // offset k / 50.
  ASSERT_EQ(PixelFilter_Create(&pyramid.table, 0x30001, 101), kStatusOk);
  for (int k = 0; k <= 50; ++k) {
    EXPECT_NEAR(pyramid.table->rows[50][50 + k], 1.0f - static_cast<float>(k) / 50.0f, 1e-6f) << k;
    EXPECT_NEAR(pyramid.table->rows[50 - k][50], 1.0f - static_cast<float>(k) / 50.0f, 1e-6f) << k;
  }
}

TEST(PixelFilter, RoundKernelsAtTheirRims) {
  const T_PixelFilterKernel cosinus = PixelFilter_KernelForType(0x60001);
  // At (1, 0) this kernel still gives about 0.804; the table lists 0.8041098 there.
  EXPECT_NEAR(cosinus(1.0f, 0.0f), 0.804f, 5e-4f);
  // Just past radius 1 the value drops straight to 0: r² = 1.000001 here, and 2 x 0.7072² =
  // 1.00027 on the next line.
  EXPECT_EQ(cosinus(1.0f, 0.001f), 0.0f);
  EXPECT_EQ(cosinus(0.7072f, 0.7072f), 0.0f);
  // Both halves of Cosinus_2x with a reciprocal tension meet at 0.5 on r = 0.5.
  const T_PixelFilterKernel cos2 = PixelFilter_KernelForType(0x78002);
  EXPECT_NEAR(cos2(0.4999f, 0.0f), 0.5f, 1e-3f);
  EXPECT_NEAR(cos2(0.5001f, 0.0f), 0.5f, 1e-3f);
  // The point on the y axis at radius 0.5 equals 0.5 to float precision.
  EXPECT_NEAR(cos2(0.0f, 0.5f), 0.5f, 1e-6f);
}

TEST(PixelFilter, RefillFreeRowsAndFree) {
  TableOwner owner;
  ASSERT_EQ(PixelFilter_Create(&owner.table, 0x30002, 9), kStatusOk);
  // 0x20002 has no kernel, so SetType fails and leaves the type and the entries as they were.
  EXPECT_EQ(PixelFilter_SetType(owner.table, 0x20002), kPixelFilterStatusBadType);
  EXPECT_EQ(PixelFilter_GetType(owner.table), 0x30002);  // unchanged
  // Entry (4, 6) is at (0.5, 0); the 0x30002 pyramid gives 0.25 there.
  EXPECT_EQ(owner.table->rows[4][6], 0.25f);
  EXPECT_EQ(PixelFilter_Fill(owner.table, nullptr), kPixelFilterStatusNoKernel);
  // Fill replaces the kernel without a type code, and GetKernel then returns the new function.
  EXPECT_EQ(PixelFilter_Fill(owner.table, PositionKernel), kStatusOk);
  EXPECT_EQ(PixelFilter_GetKernel(owner.table), &PositionKernel);
  EXPECT_EQ(owner.table->rows[4][6], PositionKernel(0.5f, 0.0f));

  // Without rows the table weighs every offset 0, and refilling it writes nothing.
  EXPECT_EQ(PixelFilter_FreeRows(owner.table), kStatusOk);
  EXPECT_EQ(owner.table->rows, nullptr);
  EXPECT_FALSE(PixelFilter_IsUsable(owner.table));
  EXPECT_EQ(PixelFilter_Lookup(owner.table, 0.0f, 0.0f), 0.0f);
  // With no rows, Fill still reports success and writes no entry.
  EXPECT_EQ(PixelFilter_Fill(owner.table, PositionKernel), kStatusOk);
  // FreeRows on a table that has no rows succeeds again.
  EXPECT_EQ(PixelFilter_FreeRows(owner.table), kStatusOk);
  EXPECT_EQ(PixelFilter_Free(owner.table), kStatusOk);
  // The table is already freed, so TableOwner must not free it a second time.
  owner.table = nullptr;
}

}  // namespace
