/*
 * Exercises the sample buffer's C interface: creating a buffer with a clamped border, per-pixel
 * square grids of samples, and the lock, copy, unlock cycle that hands a tracer a private copy of
 * a pixel's samples. It also covers filtered reconstruction at arbitrary image points. Buffers and
 * filter tables live in unique_ptrs whose deleters call the matching free function, so a failed
 * assertion still releases them. Tests write samples in the same lock, fill, unlock order the
 * tracer uses, then check results through the interface and by reading buffer rows directly. A
 * brute-force reference and a threaded run check reconstruction against the stored samples.
 */
#include "render/sample_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// unique_ptr skips the deleter for a null pointer, so a buffer whose creation failed never reaches
// SampleBuffer_Free.
struct BufferDeleter {
  void operator()(T_SampleBuffer* buffer) const { SampleBuffer_Free(buffer); }
};
using BufferPtr = std::unique_ptr<T_SampleBuffer, BufferDeleter>;

struct FilterDeleter {
  void operator()(T_PixelFilterTable* table) const { PixelFilter_Free(table); }
};
using FilterPtr = std::unique_ptr<T_PixelFilterTable, FilterDeleter>;

// Uses EXPECT rather than ASSERT so the helper can still return a value; on failure it returns an
// empty pointer, which callers such as BorderRules check with ASSERT_TRUE.
BufferPtr MakeBuffer(int32_t width, int32_t height, int32_t border) {
  T_SampleBuffer* buffer = nullptr;
  EXPECT_EQ(SampleBuffer_Create(&buffer, width, height, border), kStatusOk);
  return BufferPtr(buffer);
}

// Tables default to 100 entries; BadHandles passes 4 to get a small table that only serves as a
// handle of the wrong type.
FilterPtr MakeFilter(T_PixelFilterType type, int32_t size = 100) {
  T_PixelFilterTable* table = nullptr;
  EXPECT_EQ(PixelFilter_Create(&table, type, size), kStatusOk);
  return FilterPtr(table);
}

// Gives every pixel n samples per side with colours drawn from the generator, written the
// way the tracer writes them: lock, fill the copy, unlock.
void FillRandom(T_SampleBuffer* buffer, int32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Walks the full bordered width and height, so border pixels get samples too; the brute-force
  // and wide-radius tests depend on those border samples.
  for (int32_t y = 0; y < buffer->height; ++y) {
    for (int32_t x = 0; x < buffer->width; ++x) {
      ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer, x, y, n), kStatusOk);
      T_PixelLock lock{};
      ASSERT_EQ(SampleBuffer_LockPixel(buffer, &lock, x, y), kStatusOk);
      // Loops to lock.n rather than n, because the buffer may store a different count than asked
      // (SampleCountLayoutAndLimit shows 40 becoming 32).
      for (int32_t k = 0; k < lock.n * lock.n; ++k) {
        lock.samples[k].red = unit(random);
        lock.samples[k].green = unit(random);
        lock.samples[k].blue = unit(random);
        lock.samples[k].alpha = unit(random);
      }
      ASSERT_EQ(SampleBuffer_UnlockPixel(buffer, x, y), kStatusOk);
    }
  }
}

// Takes image coordinates and radii, so the buffer shifts them by its border before searching.
T_Vector4f Filter(const T_SampleBuffer* buffer, float x, float y, float rx, float ry,
                  const T_PixelFilterTable* filter) {
  // Starts from -1 in every channel, so a call that reports success but leaves the output
  // untouched fails any comparison with zero or a real colour.
  T_Vector4f out{-1.0f, -1.0f, -1.0f, -1.0f};
  EXPECT_EQ(SampleBuffer_FilterPixel(buffer, &out, x, y, rx, ry, filter), kStatusOk);
  return out;
}

// Compares exactly, with no tolerance, for results that must come out bit for bit equal.
void ExpectColor(const T_Vector4f& got, const T_Vector4f& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
  EXPECT_EQ(got.w, want.w);
}

void ExpectColorNear(const T_Vector4f& got, const T_Vector4f& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
  EXPECT_NEAR(got.w, want.w, tolerance);
}

const T_Vector4f kZero{0.0f, 0.0f, 0.0f, 0.0f};

// ---- Sizes and coordinates ----

TEST(SampleBuffer, BorderRules) {
  struct Case {
    int32_t border, expectedBorder, width, height;
  };
  // Image 256 x 128: border 0 takes the default 8, giving 256 + 2*8 = 272 by 128 + 16 = 144; 40 is
  // capped at 16, giving 288 x 160; 5 is kept, giving 266 x 138.
  const Case cases[] = {
      {0, 8, 272, 144},    // 0 asks for the default
      {40, 16, 288, 160},  // capped
      {16, 16, 288, 160},  // what the render target asks for
      {5, 5, 266, 138},
      {-1, 16, 288, 160},  // compared unsigned: a negative border is a large one
      {std::numeric_limits<int32_t>::min(), 16, 288, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.border);
    BufferPtr buffer = MakeBuffer(256, 128, c.border);
    ASSERT_TRUE(buffer);
    int32_t w = 0, h = 0, b = 0;
    EXPECT_EQ(SampleBuffer_GetSize(buffer.get(), &w, &h), kStatusOk);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(SampleBuffer_GetImageSize(buffer.get(), &w, &h), kStatusOk);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(SampleBuffer_GetBorder(buffer.get(), &b), kStatusOk);
    EXPECT_EQ(b, c.expectedBorder);
    // Image coordinates are buffer coordinates minus the border; with border 8, buffer (0, 3) maps
    // to image (-8, -5).
    EXPECT_EQ(SampleBuffer_ToImageCoords(buffer.get(), &w, &h, 0, 3), kStatusOk);
    EXPECT_EQ(w, -b);
    EXPECT_EQ(h, 3 - b);
    // Feeding the image coordinates back must restore the starting buffer coordinates (0, 3).
    EXPECT_EQ(SampleBuffer_ToBufferCoords(buffer.get(), &w, &h, w, h), kStatusOk);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 3);
    // Every pixel starts empty.
    int32_t n = -1;
    EXPECT_EQ(SampleBuffer_GetPixelSampleCount(buffer.get(), c.width - 1, c.height - 1, &n), kStatusOk);
    EXPECT_EQ(n, 0);
  }
  // Null outputs are skipped.
  BufferPtr buffer = MakeBuffer(4, 4, 1);
  EXPECT_EQ(SampleBuffer_GetSize(buffer.get(), nullptr, nullptr), kStatusOk);
  EXPECT_EQ(SampleBuffer_GetImageSize(buffer.get(), nullptr, nullptr), kStatusOk);
  EXPECT_EQ(SampleBuffer_ToImageCoords(buffer.get(), nullptr, nullptr, 1, 1), kStatusOk);
  // Coordinates at the ends of the range wrap instead of overflowing.
  int32_t x = 0, y = 0;
  // With border 1, INT32_MIN - 1 wraps to INT32_MAX rather than failing.
  EXPECT_EQ(SampleBuffer_ToImageCoords(buffer.get(), &x, &y, std::numeric_limits<int32_t>::min(), 0),
            kStatusOk);
  EXPECT_EQ(x, std::numeric_limits<int32_t>::max());
}

TEST(SampleBuffer, HostileSizesAreRefused) {
  struct Case {
    int32_t width, height, border;
    T_EngineStatus status;
  };
  const int32_t max = std::numeric_limits<int32_t>::max();
  const int32_t min = std::numeric_limits<int32_t>::min();
  // An empty side is refused as EmptySize even when a border would make it positive ({0, 0, 16}).
  // Negative sides are refused as NoMemory even when the border would lift them above 0: -1 with
  // the default border 8 would give 15. max - 15 plus 2*8 is one past INT32_MAX.
  const Case cases[] = {
      {0, 10, 0, kSampleBufferStatusEmptySize},
      {10, 0, 0, kSampleBufferStatusEmptySize},
      {0, 0, 16, kSampleBufferStatusEmptySize},
      {-1, 10, 0, kSampleBufferStatusNoMemory},  // would border to a positive size
      {10, -16, 16, kSampleBufferStatusNoMemory},
      {min, 10, 0, kSampleBufferStatusNoMemory},
      {max, 10, 0, kSampleBufferStatusNoMemory},  // bordered size beyond 32 bits
      {10, max - 15, 8, kSampleBufferStatusNoMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " border " << c.border);
    T_SampleBuffer* buffer = nullptr;
    EXPECT_EQ(SampleBuffer_Create(&buffer, c.width, c.height, c.border), c.status);
    // A refused creation must leave the output handle null.
    EXPECT_EQ(buffer, nullptr);
  }
  // A null output handle gives Invalid rather than a size status.
  EXPECT_EQ(SampleBuffer_Create(nullptr, 10, 10, 0), kStatusInvalid);
}

TEST(SampleBuffer, BadHandles) {
  // A filter table is an engine object of another type.
  FilterPtr filter = MakeFilter(0x10001, 4);
  // The filter table handle is passed where a buffer is expected; each call must notice the wrong
  // object type and return Invalid instead of reading it as a buffer.
  auto* wrongType = reinterpret_cast<T_SampleBuffer*>(filter.get());
  BufferPtr good = MakeBuffer(2, 2, 1);
  for (T_SampleBuffer* bad : {static_cast<T_SampleBuffer*>(nullptr), wrongType}) {
    int32_t v = 0;
    T_PixelLock lock{};
    T_Vector4f color{};
    // Freeing a null or wrong-type handle is itself reported as Invalid.
    EXPECT_EQ(SampleBuffer_Free(bad), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_GetSize(bad, &v, &v), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_GetImageSize(bad, &v, &v), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_GetBorder(bad, &v), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_ToImageCoords(bad, &v, &v, 0, 0), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_ToBufferCoords(bad, &v, &v, 0, 0), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_SetPixelSampleCount(bad, 0, 0, 1), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_GetPixelSampleCount(bad, 0, 0, &v), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_LockPixel(bad, &lock, 0, 0), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_UnlockPixel(bad, 0, 0), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_FilterPixel(bad, &color, 1, 1, 0.5f, 0.5f, filter.get()), kStatusInvalid);
    EXPECT_EQ(SampleBuffer_FilterPixelNormalized(bad, &color, 0.5f, 0.5f, 0.5f, 0.5f, filter.get()),
              kStatusInvalid);
  }
  // Null required outputs.
  EXPECT_EQ(SampleBuffer_LockPixel(good.get(), nullptr, 0, 0), kStatusInvalid);
  // Outputs the result cannot do without are refused when null, unlike the optional outputs of
  // GetSize and ToImageCoords in BorderRules.
  EXPECT_EQ(SampleBuffer_FilterPixel(good.get(), nullptr, 1, 1, 0.5f, 0.5f, filter.get()), kStatusInvalid);
  EXPECT_EQ(SampleBuffer_GetPixelSampleCount(good.get(), 0, 0, nullptr), kStatusInvalid);
  EXPECT_EQ(SampleBuffer_GetBorder(good.get(), nullptr), kStatusInvalid);
}

// ---- Sample counts ----

TEST(SampleBuffer, PixelOperationsOutsideTheBuffer) {
  // Pixel calls take buffer coordinates, so valid x is 0 to 7 and valid y is 0 to 6.
  BufferPtr buffer = MakeBuffer(4, 3, 2);  // 8 x 7 bordered
  T_PixelLock lock{};
  int32_t n = 0;
  // (8, 0) and (0, 7) are one past the last column and row; negative coordinates and INT32_MIN are
  // refused too.
  for (auto [x, y] : {std::pair{8, 0}, {0, 7}, {-1, 0}, {0, -1}, {std::numeric_limits<int32_t>::min(), 0}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), x, y, 2), kSampleBufferStatusOutOfRange);
    EXPECT_EQ(SampleBuffer_GetPixelSampleCount(buffer.get(), x, y, &n), kSampleBufferStatusOutOfRange);
    EXPECT_EQ(SampleBuffer_LockPixel(buffer.get(), &lock, x, y), kSampleBufferStatusOutOfRange);
    EXPECT_EQ(SampleBuffer_UnlockPixel(buffer.get(), x, y), kSampleBufferStatusOutOfRange);
  }
  // (7, 6), the last bordered pixel, is accepted.
  EXPECT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), 7, 6, 2), kStatusOk);
}

TEST(SampleBuffer, SampleCountLayoutAndLimit) {
  BufferPtr buffer = MakeBuffer(4, 4, 1);
  ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), 3, 5, 2), kStatusOk);
  // Rows are indexed [y][x], so pixel (3, 5) is rows[5][3].
  const T_SamplePixel& pixel = buffer->rows[5][3];
  ASSERT_EQ(pixel.n, 2);
  // With n = 2, sample positions sit at pixel + (i + 0.5) / 2 and are stored row by row with x
  // varying fastest: 3.25 then 3.75, first at y 5.25, then at 5.75.
  const float expected[4][2] = {{3.25f, 5.25f}, {3.75f, 5.25f}, {3.25f, 5.75f}, {3.75f, 5.75f}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(pixel.samples[k].x, expected[k][0]);
    EXPECT_EQ(pixel.samples[k].y, expected[k][1]);
    EXPECT_EQ(pixel.samples[k].red, 0.0f);
    EXPECT_EQ(pixel.samples[k].alpha, 0.0f);
  }
  struct Case {
    int32_t asked, made;
  };
  // Counts above 32 and -1 both become 32; 0 leaves the pixel with no samples.
  for (const Case& c : {Case{40, 32}, Case{32, 32}, Case{-1, 32}, Case{0, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.asked);
    ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), 1, 1, c.asked), kStatusOk);
    int32_t n = -1;
    EXPECT_EQ(SampleBuffer_GetPixelSampleCount(buffer.get(), 1, 1, &n), kStatusOk);
    EXPECT_EQ(n, c.made);
    const T_SamplePixel& p = buffer->rows[1][1];
    // A count of 0 must release the sample array, not just mark it empty.
    EXPECT_EQ(p.samples == nullptr, c.made == 0);
    if (c.made > 0) {
      // The last sample sits half a step in from the pixel's far corner.
      const float half = 0.5f / static_cast<float>(c.made);
      // Pixel (1, 1) with n = 32: the last position is 1 + 31.5 / 32 = 2 - 1/64 = 1.984375.
      EXPECT_FLOAT_EQ(p.samples[c.made * c.made - 1].x, 2.0f - half);
      EXPECT_FLOAT_EQ(p.samples[c.made * c.made - 1].y, 2.0f - half);
    }
  }
}

TEST(SampleBuffer, SameCountKeepsColoursAnotherResetsThem) {
  BufferPtr buffer = MakeBuffer(2, 2, 1);
  FillRandom(buffer.get(), 3, 7);
  // Index 4 is the centre of the 3 x 3 grid of pixel (2, 1).
  const T_PixelSample before = buffer->rows[1][2].samples[4];
  ASSERT_NE(before.red, 0.0f);
  ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), 2, 1, 3), kStatusOk);
  // Setting the count it already has must leave every byte of the sample alone, colour included.
  EXPECT_EQ(std::memcmp(&buffer->rows[1][2].samples[4], &before, sizeof before), 0);
  // 40 is stored as 32; switching back to 3 then rebuilds the grid with zero colour but the same
  // positions.
  ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), 2, 1, 40), kStatusOk);
  ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), 2, 1, 3), kStatusOk);
  EXPECT_EQ(buffer->rows[1][2].samples[4].red, 0.0f);
  EXPECT_EQ(buffer->rows[1][2].samples[4].x, before.x);
}

// ---- Lock and unlock ----

TEST(SampleBuffer, LockRules) {
  BufferPtr buffer = MakeBuffer(2, 2, 1);
  ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), 1, 2, 2), kStatusOk);
  T_PixelLock lock{};
  ASSERT_EQ(SampleBuffer_LockPixel(buffer.get(), &lock, 1, 2), kStatusOk);
  EXPECT_EQ(lock.n, 2);
  T_PixelLock again{};
  // A second lock of a locked pixel is refused, not nested.
  EXPECT_EQ(SampleBuffer_LockPixel(buffer.get(), &again, 1, 2), kSampleBufferStatusLocked);
  EXPECT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), 1, 2, 3), kSampleBufferStatusLocked);
  // Changing the count of a locked pixel is refused even when the count would not change, since
  // the lock copy depends on the array.
  EXPECT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), 1, 2, 2), kSampleBufferStatusLocked);
  // The copy holds fractions within the pixel.
  EXPECT_EQ(lock.samples[1].x, 0.75f);
  EXPECT_EQ(lock.samples[1].y, 0.25f);
  lock.samples[3].green = 0.5f;
  // Unlocking writes the copy's colours back and turns offsets into buffer positions again: 1 +
  // 0.75 = 1.75.
  EXPECT_EQ(SampleBuffer_UnlockPixel(buffer.get(), 1, 2), kStatusOk);
  EXPECT_EQ(buffer->rows[2][1].samples[3].green, 0.5f);
  EXPECT_EQ(buffer->rows[2][1].samples[3].x, 1.75f);
  // Unlocking a pixel that is not locked is no error.
  EXPECT_EQ(SampleBuffer_UnlockPixel(buffer.get(), 1, 2), kStatusOk);
  EXPECT_EQ(SampleBuffer_UnlockPixel(buffer.get(), 0, 0), kStatusOk);
  // A pixel without samples locks to an empty copy.
  ASSERT_EQ(SampleBuffer_LockPixel(buffer.get(), &lock, 0, 0), kStatusOk);
  EXPECT_EQ(lock.n, 0);
  EXPECT_EQ(SampleBuffer_UnlockPixel(buffer.get(), 0, 0), kStatusOk);
  // A buffer freed with a pixel still locked releases the copy too (the leak checker watches).
  ASSERT_EQ(SampleBuffer_LockPixel(buffer.get(), &lock, 1, 2), kStatusOk);
}

TEST(SampleBuffer, LockAndUnlockKeepPositionsExactly) {
  // Positions far from the origin have few fraction bits; the round trip must still be exact.
  for (int32_t n : {1, 2, 3, 5, 7, 32}) {
    SCOPED_TRACE(n);
    // Border 16 makes the buffer 3032 wide, so x = 3031 is its last column; near 2048 a float
    // keeps only 12 bits below the point.
    BufferPtr buffer = MakeBuffer(3000, 2, 16);
    for (int32_t x : {0, 1, 17, 1023, 2048, 3031}) {
      ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), x, 1, n), kStatusOk);
      const T_SamplePixel& pixel = buffer->rows[1][x];
      std::vector<T_PixelSample> before(pixel.samples, pixel.samples + n * n);
      T_PixelLock lock{};
      ASSERT_EQ(SampleBuffer_LockPixel(buffer.get(), &lock, x, 1), kStatusOk);
      for (int32_t k = 0; k < n * n; ++k) {
        ASSERT_GE(lock.samples[k].x, 0.0f);
        ASSERT_LT(lock.samples[k].x, 1.0f);
      }
      ASSERT_EQ(SampleBuffer_UnlockPixel(buffer.get(), x, 1), kStatusOk);
      // memcmp checks positions bit for bit, so taking the offset and adding the pixel back must
      // return the exact stored float.
      ASSERT_EQ(std::memcmp(before.data(), pixel.samples, before.size() * sizeof(T_PixelSample)), 0) << x;
    }
  }
}

TEST(SampleBuffer, LockCopyCanLiveInTheCallersScratch) {
  BufferPtr buffer = MakeBuffer(3, 3, 1);
  // Heap-allocated because it must hold a 32 x 32 grid of samples.
  auto scratch = std::make_unique<T_PixelLockScratch>();
  for (int32_t x = 0; x < 5; ++x) {
    ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), x, 2, 32), kStatusOk);
    T_PixelLock lock{};
    ASSERT_EQ(SampleBuffer_LockPixel(buffer.get(), &lock, x, 2, scratch.get()), kStatusOk);
    EXPECT_EQ(lock.samples, scratch->samples);
    // A copy placed in the caller's scratch is marked as not owned by the pixel, so unlock and
    // free must not release it.
    EXPECT_FALSE(buffer->rows[2][x].ownsLockCopy);
    for (int32_t k = 0; k < 32 * 32; ++k) lock.samples[k].blue = static_cast<float>(x);
    // Unlocking must write back without freeing the scratch (the address checker watches).
    ASSERT_EQ(SampleBuffer_UnlockPixel(buffer.get(), x, 2), kStatusOk);
    EXPECT_EQ(buffer->rows[2][x].samples[32 * 32 - 1].blue, static_cast<float>(x));
  }
  // Freeing a buffer while a pixel is locked into a scratch leaves the scratch alone.
  T_PixelLock lock{};
  // Left locked on purpose: freeing the buffer at scope exit must not free the caller's scratch.
  ASSERT_EQ(SampleBuffer_LockPixel(buffer.get(), &lock, 0, 2, scratch.get()), kStatusOk);
}

TEST(SamplePixel, FreeStandingRecord) {
  T_SamplePixel pixel{};
  EXPECT_EQ(SamplePixel_SetSampleCount(nullptr, 0, 0, 1), kStatusInvalid);
  EXPECT_EQ(SamplePixel_Lock(&pixel, nullptr, nullptr), kStatusInvalid);
  ASSERT_EQ(SamplePixel_SetSampleCount(&pixel, 10, 20, 4), kStatusOk);
  // 4 samples per side: the first sits 0.5 / 4 = 0.125 into pixel (10, 20).
  EXPECT_EQ(pixel.samples[0].x, 10.125f);
  EXPECT_EQ(pixel.samples[0].y, 20.125f);
  T_PixelLock lock{};
  ASSERT_EQ(SamplePixel_Lock(&pixel, &lock, nullptr), kStatusOk);
  EXPECT_EQ(lock.samples[0].x, 0.125f);
  // Only the fraction within the unit counts: one moved past the edge wraps back into the pixel.
  lock.samples[0].x = 1.125f;
  ASSERT_EQ(SamplePixel_Unlock(&pixel, 10, 20), kStatusOk);
  // Only the fraction is kept on unlock: 1.125 gives 0.125, so the sample returns to 10.125.
  EXPECT_EQ(pixel.samples[0].x, 10.125f);
  // Releasing a locked record frees its copy as well.
  ASSERT_EQ(SamplePixel_Lock(&pixel, &lock, nullptr), kStatusOk);
  // Release clears samples, n and the locked flag together, freeing the lock copy as well.
  EXPECT_EQ(SamplePixel_Release(&pixel), kStatusOk);
  EXPECT_EQ(pixel.samples, nullptr);
  EXPECT_EQ(pixel.n, 0);
  EXPECT_FALSE(pixel.locked);
  EXPECT_EQ(SamplePixel_Release(nullptr), kStatusInvalid);
}

// ---- Reconstruction ----

TEST(SampleBuffer, BoxOfHalfAPixelIsThePlainMean) {
  for (int32_t n : {1, 2, 3, 4, 6}) {
    SCOPED_TRACE(n);
    // Border 2, so image pixel (x, y) is rows[y + 2][x + 2].
    BufferPtr buffer = MakeBuffer(5, 4, 2);
    FillRandom(buffer.get(), n, 100 + n);
    FilterPtr box = MakeFilter(0x10001);
    for (auto [x, y] : {std::pair{0, 0}, {4, 3}, {2, 1}, {4, 0}}) {
      // (4, 0) and (4, 3) are image pixels on the last column and corners, next to the border.
      const T_SamplePixel& pixel = buffer->rows[y + 2][x + 2];
      T_Vector4f sum{0, 0, 0, 0};
      for (int32_t k = 0; k < n * n; ++k) {
        sum.x += pixel.samples[k].red;
        sum.y += pixel.samples[k].green;
        sum.z += pixel.samples[k].blue;
        sum.w += pixel.samples[k].alpha;
      }
      const float count = static_cast<float>(n * n);
      const T_Vector4f mean{sum.x / count, sum.y / count, sum.z / count, sum.w / count};
      // Centre x + 0.5 with radius 0.5 covers exactly this pixel's samples, and the check is
      // exact, not within a tolerance.
      ExpectColor(Filter(buffer.get(), x + 0.5f, y + 0.5f, 0.5f, 0.5f, box.get()), mean);
    }
  }
}

// The reconstruction as the design defines it, over every sample of the buffer rather than
// the pixels around the point, so that a search window that misses samples shows.
T_Vector4f BruteForce(const T_SampleBuffer& buffer, float x, float y, float rx, float ry,
                      const T_PixelFilterTable& filter) {
  // Sample positions are stored in buffer coordinates, so the image point moves by the border.
  const float b = static_cast<float>(buffer.border);
  const float cx = x + b, cy = y + b;
  // Distances are scaled so a radius maps to 1, but never by more than the border; the tiny addend
  // keeps a zero radius from dividing by zero. Radius 2.5 with border 4 gives a scale of 0.4, so
  // dx 1.25 looks up 0.5.
  const float toUnitX = 1.0f / (std::min(rx, b) + 1e-30f);
  const float toUnitY = 1.0f / (std::min(ry, b) + 1e-30f);
  double sum[4] = {0, 0, 0, 0};
  double total = 0;
  for (int32_t row = 0; row < buffer.height; ++row) {
    for (int32_t column = 0; column < buffer.width; ++column) {
      const T_SamplePixel& pixel = buffer.rows[row][column];
      for (int32_t k = 0; k < pixel.n * pixel.n; ++k) {
        const T_PixelSample& s = pixel.samples[k];
        const float dx = std::fabs(s.x - cx), dy = std::fabs(s.y - cy);
        // A sample is kept only inside the rectangle of half-widths rx and ry; samples outside it
        // get no weight at all.
        if (dx > rx || dy > ry) continue;
        // Weights and sums are double, so rounding in the reference stays well below the 1e-5
        // tolerance used against it.
        const double w = PixelFilter_Lookup(&filter, dx * toUnitX, dy * toUnitY);
        sum[0] += w * s.red;
        sum[1] += w * s.green;
        sum[2] += w * s.blue;
        sum[3] += w * s.alpha;
        total += w;
      }
    }
  }
  // No weighted sample means black with zero alpha rather than a division by zero.
  if (total <= 0) return kZero;
  return T_Vector4f{static_cast<float>(sum[0] / total), static_cast<float>(sum[1] / total),
                    static_cast<float>(sum[2] / total), static_cast<float>(sum[3] / total)};
}

TEST(SampleBuffer, ReconstructionMatchesBruteForce) {
  // Border 4 matches the largest radius tried, so the table search window reaches every sample the
  // brute force accepts.
  BufferPtr buffer = MakeBuffer(9, 7, 4);
  FillRandom(buffer.get(), 3, 11);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (T_PixelFilterType type : {0x10001, 0x20001, 0x30002, 0x48004, 0x50001, 0x60008, 0x78002}) {
    FilterPtr filter = MakeFilter(type);
    // ry is 0.75 of rx, so the two axes are scaled differently.
    for (float radius : {0.3f, 0.5f, 1.0f, 1.7f, 2.5f, 4.0f}) {
      for (int trial = 0; trial < 20; ++trial) {
        const float x = unit(random) * 9.0f, y = unit(random) * 7.0f;
        SCOPED_TRACE(testing::Message()
                     << std::hex << type << std::dec << " r " << radius << " at " << x << "," << y);
        // Points are drawn anywhere in the 9 x 7 image, including points next to its edges, where
        // border samples join in.
        ExpectColorNear(Filter(buffer.get(), x, y, radius, radius * 0.75f, filter.get()),
                        BruteForce(*buffer, x, y, radius, radius * 0.75f, *filter), 1e-5f);
      }
    }
  }
}

TEST(SampleBuffer, PointsOutsideTheImageReadZero) {
  BufferPtr buffer = MakeBuffer(6, 4, 2);
  FillRandom(buffer.get(), 2, 3);
  FilterPtr box = MakeFilter(0x10001);
  // The right and bottom edges still belong to the image.
  EXPECT_GT(Filter(buffer.get(), 6.0f, 2.0f, 0.5f, 0.5f, box.get()).w, 0.0f);
  EXPECT_GT(Filter(buffer.get(), 3.0f, 4.0f, 0.5f, 0.5f, box.get()).w, 0.0f);
  EXPECT_GT(Filter(buffer.get(), 0.0f, 0.0f, 0.5f, 0.5f, box.get()).w, 0.0f);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto [x, y] : {std::pair{6.01f, 2.0f},
                      {3.0f, 4.01f},
                      {-0.01f, 1.0f},
                      {1.0f, -0.01f},
                      {nan, 1.0f},
                      {1.0f, nan},
                      {inf, 1.0f},
                      {-inf, -inf},
                      {1e30f, 1e30f}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    // Anything outside [0, width] x [0, height], NaN and infinities included, reads as zero.
    ExpectColor(Filter(buffer.get(), x, y, 0.5f, 0.5f, box.get()), kZero);
  }
}

TEST(SampleBuffer, RadiusZeroTakesOnlySamplesAtThePoint) {
  FilterPtr box = MakeFilter(0x10001);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN or negative radius counts as 0.
  for (float radius : {0.0f, -1.0f, -0.0f, nan, -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(radius);
    BufferPtr even = MakeBuffer(3, 3, 1);
    FillRandom(even.get(), 2, 1);
    // With 2 samples per side the positions are at 0.25 and 0.75 of the pixel, so none lies at the
    // centre and radius 0 finds nothing.
    ExpectColor(Filter(even.get(), 1.5f, 1.5f, radius, radius, box.get()), kZero);

    BufferPtr odd = MakeBuffer(3, 3, 1);
    FillRandom(odd.get(), 3, 2);
    // Image (1.5, 1.5) is buffer (2.5, 2.5) in pixel rows[2][2]; with n = 3, sample 4 is its exact
    // centre.
    const T_PixelSample& centre = odd->rows[2][2].samples[4];
    ExpectColor(Filter(odd.get(), 1.5f, 1.5f, radius, radius, box.get()),
                T_Vector4f{centre.red, centre.green, centre.blue, centre.alpha});
    // Radius 0 in x alone at x 1.4 (buffer 2.4) misses the columns at 2.1667, 2.5 and 2.8333, so
    // nothing is found despite ry 0.5.
    ExpectColor(Filter(odd.get(), 1.4f, 1.5f, radius, 0.5f, box.get()), kZero);
  }
}

TEST(SampleBuffer, RadiusBeyondTheBorderStaysInTheTable) {
  // Border 2: the search reaches two pixels around the point, whatever the radius asks.
  BufferPtr buffer = MakeBuffer(4, 4, 2);
  // One sample per pixel, so each pixel adds exactly one red value to the mean.
  FillRandom(buffer.get(), 1, 9);
  FilterPtr box = MakeFilter(0x10001);
  const float inf = std::numeric_limits<float>::infinity();
  for (float radius : {2.5f, 100.0f, 1e30f, inf}) {
    SCOPED_TRACE(radius);
    // Image pixel (1, 1) is buffer pixel (3, 3); the window is buffer pixels 1 to 5.
    double sum = 0;
    // Image (1.5, 1.5) falls in buffer pixel (3, 3); two pixels either way gives the 5 x 5 window
    // of rows and columns 1 to 5.
    for (int32_t row = 1; row <= 5; ++row) {
      for (int32_t column = 1; column <= 5; ++column) sum += buffer->rows[row][column].samples[0].red;
    }
    // Each pixel's one sample has the same weight here, so the result is the plain mean of 25
    // reds.
    EXPECT_NEAR(Filter(buffer.get(), 1.5f, 1.5f, radius, radius, box.get()).x, sum / 25.0, 1e-6);
  }
  // Kernels that fall to 0 weigh the far samples with their last entry, 0: a cone then
  // gives the same colour as at a radius equal to the border.
  FilterPtr cone = MakeFilter(0x40001);
  // Radii past the border are compared with a radius equal to the border, 2, at a point on the
  // image's top edge.
  for (float radius : {3.0f, 1e6f, inf}) {
    ExpectColorNear(Filter(buffer.get(), 2.3f, 0.0f, radius, radius, cone.get()),
                    Filter(buffer.get(), 2.3f, 0.0f, 2.0f, 2.0f, cone.get()), 1e-6f);
  }
}

TEST(SampleBuffer, WithoutAUsableFilterEveryPixelIsZero) {
  BufferPtr buffer = MakeBuffer(3, 3, 1);
  FillRandom(buffer.get(), 2, 4);
  FilterPtr emptied = MakeFilter(0x10001);
  // Frees the table's rows but keeps the handle, giving a filter that exists yet has no entries.
  ASSERT_EQ(PixelFilter_FreeRows(emptied.get()), kStatusOk);
  // A buffer handle passed as a filter is the wrong object type.
  auto* wrongType = reinterpret_cast<const T_PixelFilterTable*>(buffer.get());
  for (const T_PixelFilterTable* filter : {static_cast<const T_PixelFilterTable*>(nullptr), wrongType,
                                           static_cast<const T_PixelFilterTable*>(emptied.get())}) {
    // Each unusable filter still reports success through Filter, but every channel comes out zero.
    ExpectColor(Filter(buffer.get(), 1.5f, 1.5f, 1.0f, 1.0f, filter), kZero);
  }
}

TEST(SampleBuffer, NormalizedCoordinatesScaleByTheImageSize) {
  BufferPtr buffer = MakeBuffer(8, 4, 2);
  FillRandom(buffer.get(), 2, 6);
  FilterPtr tent = MakeFilter(0x50002);
  T_Vector4f normalized{};
  EXPECT_EQ(
      SampleBuffer_FilterPixelNormalized(buffer.get(), &normalized, 0.3125f, 0.625f, 1.2f, 1.2f, tent.get()),
      kStatusOk);
  // Coordinates are scaled by the 8 x 4 image: 0.3125 * 8 = 2.5 and 0.625 * 4 = 2.5. The radii
  // pass through unchanged and must match exactly.
  ExpectColor(normalized, Filter(buffer.get(), 2.5f, 2.5f, 1.2f, 1.2f, tent.get()));
}

// ---- Threads ----

// Workers trace their own columns while reconstructing across their neighbours' edges, as
// the render does; under ThreadSanitizer this must report no race.
TEST(SampleBuffer, WorkersWriteTheirPixelsWhileOthersReconstruct) {
  constexpr int32_t kWorkers = 4, kColumnsEach = 4, kHeight = 6, kRounds = 20;
  // 16 x 6 image with border 2, so the buffer is 20 x 10 and worker w owns buffer columns 2 + 4w
  // to 5 + 4w.
  BufferPtr buffer = MakeBuffer(kWorkers * kColumnsEach, kHeight, 2);
  for (int32_t y = 0; y < buffer->height; ++y) {
    for (int32_t x = 0; x < buffer->width; ++x)
      ASSERT_EQ(SampleBuffer_SetPixelSampleCount(buffer.get(), x, y, 2), 0);
  }
  // Every pixel, border included, gets 2 x 2 samples before any thread starts, so no thread
  // changes a sample count.
  FilterPtr filter = MakeFilter(0x30001);
  std::vector<std::thread> workers;
  for (int32_t w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      // Each thread has its own scratch; sharing one would let two locks write the same memory.
      T_PixelLockScratch scratch;
      for (int32_t round = 1; round <= kRounds; ++round) {
        for (int32_t y = 2; y < 2 + kHeight; ++y) {
          for (int32_t x = 2 + w * kColumnsEach; x < 2 + (w + 1) * kColumnsEach; ++x) {
            T_PixelLock lock{};
            // A lock that fails is skipped rather than retried.
            if (SampleBuffer_LockPixel(buffer.get(), &lock, x, y, &scratch) != 0) continue;
            for (int32_t k = 0; k < lock.n * lock.n; ++k) {
              // Sets the colour to (1, 1, 1, round) and keeps the sample's position, so later
              // reconstruction still finds it in place.
              lock.samples[k] = T_PixelSample{
                  1.0f, 1.0f, 1.0f, static_cast<float>(round), lock.samples[k].x, lock.samples[k].y};
            }
            SampleBuffer_UnlockPixel(buffer.get(), x, y);
            T_Vector4f out{};
            // x - 2 + 1 is the image x of this pixel's right edge; with radius 1.5 the search
            // reaches into the next worker's columns while that worker may be writing.
            SampleBuffer_FilterPixel(buffer.get(), &out, static_cast<float>(x - 2 + 1),
                                     static_cast<float>(y - 2), 1.5f, 1.5f, filter.get());
          }
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  // Once all have finished, every image pixel reads the last round.
  const T_Vector4f last = Filter(buffer.get(), 5.5f, 2.5f, 1.5f, 1.5f, filter.get());
  // At image (5.5, 2.5) radius 1.5 reaches only image pixels, never the border, so every sample it
  // finds has red 1 and alpha equal to the last round, 20.
  EXPECT_EQ(last.x, 1.0f);
  EXPECT_FLOAT_EQ(last.w, static_cast<float>(kRounds));
}

}  // namespace
