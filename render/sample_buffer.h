#pragma once
// The traced samples of one render before they become pixels. The buffer covers the image
// plus a border on every side, so that pixels at the image edge are filtered with real
// neighbours. Every pixel holds its own n x n samples; the tracer locks a pixel, writes the
// colours of its lock copy and unlocks it, and a pixel's colour is reconstructed as the
// filter-weighted average of the samples around its centre.
//
// Threads: workers lock, write and unlock different pixels at the same time, while
// reconstructions near their buckets read those pixels' samples. Sample floats that a worker
// writes back and a reconstruction reads are accessed whole through relaxed atomics, so a
// reconstruction may mix old and new samples but never reads a torn value. Counts and
// positions are set before the workers start and do not change during a render.

#include <cstdint>

#include "core/engine_object.h"
#include "core/vector.h"
#include "render/pixel_filter.h"

inline constexpr uint32_t kSampleBufferMagic = 0xB0AC4659;
inline constexpr uint32_t kSampleBufferStamp = 14020308;

inline constexpr int32_t kSampleBufferDefaultBorder = 8;  // asked for with 0
inline constexpr int32_t kSampleBufferMaxBorder = 16;
inline constexpr int32_t kSampleBufferMaxSamplesPerSide = 32;

inline constexpr T_EngineStatus kSampleBufferStatusNoMemory = -3;
inline constexpr T_EngineStatus kSampleBufferStatusEmptySize = -5;  // width or height 0
inline constexpr T_EngineStatus kSampleBufferStatusOutOfRange = -6;
inline constexpr T_EngineStatus kSampleBufferStatusLocked = -7;

// Linear colour and position. In the buffer the position is in absolute buffer coordinates
// (pixel (px, py) covers [px, px + 1) x [py, py + 1)); in a lock copy it is the fraction
// within the pixel.
struct T_PixelSample {
  float red, green, blue, alpha;
  float x, y;
};
static_assert(sizeof(T_PixelSample) == 24);

// One pixel: sample k = i * n + j (row i, column j) lies at (px + (j + 0.5) / n,
// py + (i + 0.5) / n).
struct T_SamplePixel {
  T_PixelSample* samples;  // n * n, owned; null when n = 0
  int32_t n;               // samples per side, 0 to kSampleBufferMaxSamplesPerSide
  bool locked;
  bool ownsLockCopy;  // false when the copy lives in the caller's scratch
  T_PixelSample* lockCopy;
};

// What a lock hands the caller: the lock copy's samples and the samples per side.
struct T_PixelLock {
  T_PixelSample* samples;
  int32_t n;
};

// Room for the lock copy of any pixel. A worker keeps one and passes it to every lock, so
// that tracing allocates nothing per pixel; it holds one locked pixel at a time.
struct T_PixelLockScratch {
  T_PixelSample samples[kSampleBufferMaxSamplesPerSide * kSampleBufferMaxSamplesPerSide];
};

// The handle points at `magic`, 16 bytes into the block. The rows are separate allocations,
// so the block records size 0 and is never cloned or stored.
struct T_SampleBuffer {
  uint32_t magic;
  T_SamplePixel** rows;  // height rows of width pixels
  int32_t width;         // bordered: image width + 2 * border
  int32_t height;        // bordered: image height + 2 * border
  int32_t border;
};

// Border 0 means kSampleBufferDefaultBorder; larger ones (negative included, compared
// unsigned) become kSampleBufferMaxBorder. Every pixel starts with n = 0 and no samples.
// -1 null output, -5 width or height 0, -3 out of memory or a size that cannot be made
// (negative, or bordered beyond 32 bits); nothing is left allocated on failure.
T_EngineStatus SampleBuffer_Create(T_SampleBuffer** outBuffer, int32_t width, int32_t height, int32_t border);
// Releases every pixel's samples and lock copy, the rows and the buffer.
T_EngineStatus SampleBuffer_Free(T_SampleBuffer* buffer);

// Null outputs are skipped.
T_EngineStatus SampleBuffer_GetSize(const T_SampleBuffer* buffer, int32_t* outWidth, int32_t* outHeight);
T_EngineStatus SampleBuffer_GetImageSize(const T_SampleBuffer* buffer, int32_t* outWidth, int32_t* outHeight);
T_EngineStatus SampleBuffer_GetBorder(const T_SampleBuffer* buffer, int32_t* outBorder);
// Buffer to image coordinates (minus the border) and back.
T_EngineStatus SampleBuffer_ToImageCoords(const T_SampleBuffer* buffer, int32_t* outX, int32_t* outY,
                                          int32_t x, int32_t y);
T_EngineStatus SampleBuffer_ToBufferCoords(const T_SampleBuffer* buffer, int32_t* outX, int32_t* outY,
                                           int32_t x, int32_t y);

// Pixel operations take buffer coordinates; -6 outside the buffer.
// n is limited to kSampleBufferMaxSamplesPerSide (compared unsigned). The same n keeps the
// pixel as it is; another n makes n * n samples of colour (0, 0, 0, 0) at their layout
// positions. -7 while the pixel is locked, -3 out of memory (the pixel unchanged).
T_EngineStatus SampleBuffer_SetPixelSampleCount(T_SampleBuffer* buffer, int32_t x, int32_t y, int32_t n);
T_EngineStatus SampleBuffer_GetPixelSampleCount(const T_SampleBuffer* buffer, int32_t x, int32_t y,
                                                int32_t* outN);
// Copies the pixel's samples, positions reduced to their fractions, into a lock copy: in the
// scratch when one is given, else in a block of its own (-3 when it cannot be allocated).
// -7 when already locked.
T_EngineStatus SampleBuffer_LockPixel(T_SampleBuffer* buffer, T_PixelLock* outLock, int32_t x, int32_t y,
                                      T_PixelLockScratch* scratch = nullptr);
// Writes the lock copy back (colour, and position as fraction + (pixel - floor(fraction)))
// and releases it; 0 as well when the pixel is not locked.
T_EngineStatus SampleBuffer_UnlockPixel(T_SampleBuffer* buffer, int32_t x, int32_t y);

// The reconstruction at image coordinates (x, y) with filter radii rx, ry in pixels, or
// (0, 0, 0, 0) when the point lies outside the image or the filter is not a usable table.
// -1 bad handle or null output.
T_EngineStatus SampleBuffer_FilterPixel(const T_SampleBuffer* buffer, T_Vector4f* outColor, float x, float y,
                                        float rx, float ry, const T_PixelFilterTable* filter);
// The same at normalised image coordinates: x = u * width, y = v * height.
T_EngineStatus SampleBuffer_FilterPixelNormalized(const T_SampleBuffer* buffer, T_Vector4f* outColor, float u,
                                                  float v, float rx, float ry,
                                                  const T_PixelFilterTable* filter);
// The reconstruction itself, without the handle check: false (out untouched) when the point
// lies outside the image. A NaN or negative radius counts as 0; a radius beyond the border
// searches the border's reach and weighs farther samples with the table's last entry.
bool SampleBuffer_Reconstruct(const T_SampleBuffer& buffer, T_Vector4f* outColor, float x, float y, float rx,
                              float ry, const T_PixelFilterTable* filter);

// The same steps on a free-standing pixel record at buffer coordinates (px, py); a record
// that starts zeroed is an unlocked pixel with no samples. -1 null record or output.
T_EngineStatus SamplePixel_SetSampleCount(T_SamplePixel* pixel, int32_t px, int32_t py, int32_t n);
T_EngineStatus SamplePixel_Lock(T_SamplePixel* pixel, T_PixelLock* outLock, T_PixelLockScratch* scratch);
T_EngineStatus SamplePixel_Unlock(T_SamplePixel* pixel, int32_t px, int32_t py);
// Releases the samples and an owned lock copy; the record is then zeroed.
T_EngineStatus SamplePixel_Release(T_SamplePixel* pixel);
