/*
 * Keeps a bordered grid of pixel records, each with n x n samples that carry a colour and a
 * position, and filters those samples back into colours. A pixel's samples are edited only through
 * a lock. SamplePixel_Lock copies them, with positions cut down to their fraction of the pixel,
 * into the caller's scratch or a block of its own. SamplePixel_Unlock writes the copy back and
 * moves the positions to the pixel's coordinates again. Reconstruction gathers samples from every
 * pixel around a point in image coordinates and weights them with a filter table, reading floats
 * that workers may be writing back at the same time. Every SampleBuffer_ entry point checks the
 * object header first, and its pixel coordinates are buffer coordinates, with the border included.
 */
#include "render/sample_buffer.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Sample floats that a reconstruction may read while the pixel's worker writes them back
// go through these, whole and without ordering.
float LoadShared(const float& value) {
  // atomic_ref needs a non-const object, but a load does not modify it, so casting away const here
  // does not change the float.
  return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed);
}

void StoreShared(float& value, float v) { std::atomic_ref<float>(value).store(v, std::memory_order_relaxed); }

bool IsInvalid(const T_SampleBuffer* buffer) { return Obj_IsInvalid(buffer, kSampleBufferMagic) != 0; }

// The pixel at buffer coordinates (x, y), or null outside the buffer (negatives included).
T_SamplePixel* PixelAt(const T_SampleBuffer* buffer, int32_t x, int32_t y) {
  // Casting to unsigned turns a negative coordinate into a huge one, so one comparison rejects
  // both ends: x = -1 becomes 4294967295, which is at least width.
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(buffer->width) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(buffer->height)) {
    return nullptr;
  }
  return &buffer->rows[y][x];
}

// The stored width and height include a border on each side, so the image is two borders smaller.
int32_t ImageWidth(const T_SampleBuffer& buffer) { return buffer.width - 2 * buffer.border; }
int32_t ImageHeight(const T_SampleBuffer& buffer) { return buffer.height - 2 * buffer.border; }

int32_t NormalizedBorder(int32_t border) {
  // A border of 0 means the default, and a negative border compared unsigned becomes the maximum:
  // -1 gives kSampleBufferMaxBorder.
  if (border == 0) return kSampleBufferDefaultBorder;
  if (static_cast<uint32_t>(border) > static_cast<uint32_t>(kSampleBufferMaxBorder))
    return kSampleBufferMaxBorder;
  return border;
}

// A size plus both borders, or -1 when it cannot be made in 32 bits.
int32_t BorderedSize(int32_t size, int32_t border) {
  // The sum is taken in 64 bits so that it cannot overflow before the check. A size of 2147483640
  // with a border of 16 gives 2147483672, which is above INT32_MAX, so the result is -1.
  const int64_t bordered = static_cast<int64_t>(size) + 2 * static_cast<int64_t>(border);
  if (size < 0 || bordered > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(bordered);
}

// Releases every pixel of each row that was made (a buffer cut short by a failed
// allocation included), then the rows and the buffer.
void ReleaseBuffer(T_SampleBuffer* buffer) {
  // The row table is null when its own allocation failed. Rows after a failed row are null because
  // the table came from calloc.
  if (buffer->rows) {
    for (int32_t y = 0; y < buffer->height; ++y) {
      T_SamplePixel* row = buffer->rows[y];
      if (!row) continue;
      for (int32_t x = 0; x < buffer->width; ++x) SamplePixel_Release(&row[x]);
      Mem_Free(row);
    }
    Mem_Free(buffer->rows);
  }
  // The record was placed behind the object header in one block, so the whole block is freed
  // through Obj_Block.
  Mem_Free(Obj_Block(buffer));
}

// Moves a point by `shift` pixels on both axes; null outputs are skipped, and results
// beyond 32 bits wrap instead of overflowing.
void ShiftCoords(int32_t* outX, int32_t* outY, int32_t x, int32_t y, int64_t shift) {
  // The point is moved in 64 bits, and the cast back keeps the low 32 bits.
  if (outX) *outX = static_cast<int32_t>(static_cast<int64_t>(x) + shift);
  if (outY) *outY = static_cast<int32_t>(static_cast<int64_t>(y) + shift);
}

// Radius as the reconstruction uses it: a NaN or negative radius is the smallest one, 0.
float UsableRadius(float radius) { return radius >= 0.0f ? radius : 0.0f; }

}  // namespace

// ---- Pixel records ----

T_EngineStatus SamplePixel_SetSampleCount(T_SamplePixel* pixel, int32_t px, int32_t py, int32_t n) {
  if (!pixel) return kStatusInvalid;
  // This is refused while locked, because Unlock writes n x n samples back from the lock copy and
  // n must not change in between.
  if (pixel->locked) return kSampleBufferStatusLocked;
  // Compared unsigned, so a negative count becomes the maximum too.
  if (static_cast<uint32_t>(n) > static_cast<uint32_t>(kSampleBufferMaxSamplesPerSide)) {
    n = kSampleBufferMaxSamplesPerSide;
  }
  // The same count keeps the existing samples and their colours untouched.
  if (n == pixel->n) return kStatusOk;
  T_PixelSample* samples = nullptr;
  if (n > 0) {
    samples = static_cast<T_PixelSample*>(Mem_Alloc(static_cast<size_t>(n * n) * sizeof(T_PixelSample)));
    if (!samples) return kSampleBufferStatusNoMemory;
    const float side = static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i) {
      // Samples sit at cell centres. For px = 3 and n = 2 the x positions are 3.25 and 3.75, and
      // the y positions follow the same rule from py.
      const float y = static_cast<float>(py) + (static_cast<float>(i) + 0.5f) / side;
      for (int32_t j = 0; j < n; ++j) {
        const float x = static_cast<float>(px) + (static_cast<float>(j) + 0.5f) / side;
        samples[i * n + j] = T_PixelSample{0.0f, 0.0f, 0.0f, 0.0f, x, y};
      }
    }
  }
  // The old samples are freed only after the new ones exist, so a failed allocation leaves the
  // pixel as it was. With n = 0 the pixel keeps no samples.
  Mem_Free(pixel->samples);
  pixel->samples = samples;
  pixel->n = n;
  return kStatusOk;
}

T_EngineStatus SamplePixel_Lock(T_SamplePixel* pixel, T_PixelLock* outLock, T_PixelLockScratch* scratch) {
  if (!pixel || !outLock) return kStatusInvalid;
  if (pixel->locked) return kSampleBufferStatusLocked;
  const int32_t count = pixel->n * pixel->n;
  // With scratch, the copy goes into the caller's array, which must hold n x n samples, and Unlock
  // does not free it. Without scratch, a block is allocated here and freed on unlock.
  T_PixelSample* copy = scratch ? scratch->samples : nullptr;
  if (!copy && count > 0) {
    copy = static_cast<T_PixelSample*>(Mem_Alloc(static_cast<size_t>(count) * sizeof(T_PixelSample)));
    if (!copy) return kSampleBufferStatusNoMemory;
  }
  for (int32_t k = 0; k < count; ++k) {
    T_PixelSample sample = pixel->samples[k];
    // Each position becomes its fraction within the pixel: 3.25 becomes 0.25.
    sample.x -= std::floor(sample.x);
    sample.y -= std::floor(sample.y);
    copy[k] = sample;
  }
  pixel->locked = true;
  pixel->ownsLockCopy = !scratch;
  pixel->lockCopy = copy;
  *outLock = T_PixelLock{copy, pixel->n};
  return kStatusOk;
}

T_EngineStatus SamplePixel_Unlock(T_SamplePixel* pixel, int32_t px, int32_t py) {
  if (!pixel) return kStatusInvalid;
  // Unlocking a pixel that is not locked does nothing, so a second unlock is harmless.
  if (!pixel->locked) return kStatusOk;
  const float x = static_cast<float>(px);
  const float y = static_cast<float>(py);
  const int32_t count = pixel->n * pixel->n;
  for (int32_t k = 0; k < count; ++k) {
    const T_PixelSample& from = pixel->lockCopy[k];
    T_PixelSample& to = pixel->samples[k];
    // Relaxed atomic stores, so a reconstruction reading this pixel meanwhile sees each float
    // whole.
    StoreShared(to.red, from.red);
    StoreShared(to.green, from.green);
    StoreShared(to.blue, from.blue);
    StoreShared(to.alpha, from.alpha);
    // Only the fraction of the edited position is kept and moved onto the pixel. With px = 3, a
    // copy left at 0.25 returns as 3.25, and one moved to 1.1 returns as 3.1.
    StoreShared(to.x, from.x + (x - std::floor(from.x)));
    StoreShared(to.y, from.y + (y - std::floor(from.y)));
  }
  if (pixel->ownsLockCopy) Mem_Free(pixel->lockCopy);
  pixel->locked = false;
  pixel->ownsLockCopy = false;
  pixel->lockCopy = nullptr;
  return kStatusOk;
}

T_EngineStatus SamplePixel_Release(T_SamplePixel* pixel) {
  if (!pixel) return kStatusInvalid;
  Mem_Free(pixel->samples);
  if (pixel->ownsLockCopy) Mem_Free(pixel->lockCopy);
  *pixel = T_SamplePixel{};
  return kStatusOk;
}

// ---- The buffer ----

T_EngineStatus SampleBuffer_Create(T_SampleBuffer** outBuffer, int32_t width, int32_t height,
                                   int32_t border) {
  if (!outBuffer) return kStatusInvalid;
  // A zero size is rejected here. Negative sizes fail in BorderedSize below and return NoMemory.
  if (width == 0 || height == 0) return kSampleBufferStatusEmptySize;
  border = NormalizedBorder(border);
  const int32_t borderedWidth = BorderedSize(width, border);
  const int32_t borderedHeight = BorderedSize(height, border);
  if (borderedWidth < 0 || borderedHeight < 0) return kSampleBufferStatusNoMemory;

  // One block holds the object header followed by the buffer record, which is constructed in place
  // behind it.
  void* block = Mem_Alloc(kObjHeaderSize + sizeof(T_SampleBuffer));
  if (!block) return kSampleBufferStatusNoMemory;
  auto* buffer = new (static_cast<unsigned char*>(block) + kObjHeaderSize) T_SampleBuffer{};
  Obj_InitHeader(block, 0, 0, kSampleBufferMagic, kSampleBufferStamp);
  // Calloc leaves every row pointer null and every pixel empty and unlocked, so a partial
  // buffer releases cleanly.
  buffer->rows =
      static_cast<T_SamplePixel**>(Mem_Calloc(static_cast<size_t>(borderedHeight), sizeof(T_SamplePixel*)));
  // The size is set before the rows are made, so ReleaseBuffer walks the right extent after a
  // partial failure.
  buffer->width = borderedWidth;
  buffer->height = borderedHeight;
  buffer->border = border;
  if (!buffer->rows) {
    ReleaseBuffer(buffer);
    return kSampleBufferStatusNoMemory;
  }
  for (int32_t y = 0; y < borderedHeight; ++y) {
    buffer->rows[y] =
        static_cast<T_SamplePixel*>(Mem_Calloc(static_cast<size_t>(borderedWidth), sizeof(T_SamplePixel)));
    if (!buffer->rows[y]) {
      ReleaseBuffer(buffer);
      return kSampleBufferStatusNoMemory;
    }
  }
  *outBuffer = buffer;
  return kStatusOk;
}

T_EngineStatus SampleBuffer_Free(T_SampleBuffer* buffer) {
  if (IsInvalid(buffer)) return kStatusInvalid;
  ReleaseBuffer(buffer);
  return kStatusOk;
}

T_EngineStatus SampleBuffer_GetSize(const T_SampleBuffer* buffer, int32_t* outWidth, int32_t* outHeight) {
  if (IsInvalid(buffer)) return kStatusInvalid;
  // These sizes include the border; GetImageSize gives them without it.
  if (outWidth) *outWidth = buffer->width;
  if (outHeight) *outHeight = buffer->height;
  return kStatusOk;
}

T_EngineStatus SampleBuffer_GetImageSize(const T_SampleBuffer* buffer, int32_t* outWidth,
                                         int32_t* outHeight) {
  if (IsInvalid(buffer)) return kStatusInvalid;
  if (outWidth) *outWidth = ImageWidth(*buffer);
  if (outHeight) *outHeight = ImageHeight(*buffer);
  return kStatusOk;
}

T_EngineStatus SampleBuffer_GetBorder(const T_SampleBuffer* buffer, int32_t* outBorder) {
  if (IsInvalid(buffer) || !outBorder) return kStatusInvalid;
  *outBorder = buffer->border;
  return kStatusOk;
}

T_EngineStatus SampleBuffer_ToImageCoords(const T_SampleBuffer* buffer, int32_t* outX, int32_t* outY,
                                          int32_t x, int32_t y) {
  if (IsInvalid(buffer)) return kStatusInvalid;
  // Image coordinates are buffer coordinates minus the border: with a border of 16, buffer (16,
  // 16) is image (0, 0). ToBufferCoords adds it back.
  ShiftCoords(outX, outY, x, y, -static_cast<int64_t>(buffer->border));
  return kStatusOk;
}

T_EngineStatus SampleBuffer_ToBufferCoords(const T_SampleBuffer* buffer, int32_t* outX, int32_t* outY,
                                           int32_t x, int32_t y) {
  if (IsInvalid(buffer)) return kStatusInvalid;
  ShiftCoords(outX, outY, x, y, buffer->border);
  return kStatusOk;
}

T_EngineStatus SampleBuffer_SetPixelSampleCount(T_SampleBuffer* buffer, int32_t x, int32_t y, int32_t n) {
  if (IsInvalid(buffer)) return kStatusInvalid;
  T_SamplePixel* pixel = PixelAt(buffer, x, y);
  if (!pixel) return kSampleBufferStatusOutOfRange;
  // The pixel's own buffer coordinates become the origin of its sample positions.
  return SamplePixel_SetSampleCount(pixel, x, y, n);
}

T_EngineStatus SampleBuffer_GetPixelSampleCount(const T_SampleBuffer* buffer, int32_t x, int32_t y,
                                                int32_t* outN) {
  if (IsInvalid(buffer) || !outN) return kStatusInvalid;
  const T_SamplePixel* pixel = PixelAt(buffer, x, y);
  if (!pixel) return kSampleBufferStatusOutOfRange;
  *outN = pixel->n;
  return kStatusOk;
}

T_EngineStatus SampleBuffer_LockPixel(T_SampleBuffer* buffer, T_PixelLock* outLock, int32_t x, int32_t y,
                                      T_PixelLockScratch* scratch) {
  if (IsInvalid(buffer) || !outLock) return kStatusInvalid;
  T_SamplePixel* pixel = PixelAt(buffer, x, y);
  if (!pixel) return kSampleBufferStatusOutOfRange;
  // Each pixel can have only one lock at a time; a second lock returns kSampleBufferStatusLocked
  // until the pixel is unlocked.
  return SamplePixel_Lock(pixel, outLock, scratch);
}

T_EngineStatus SampleBuffer_UnlockPixel(T_SampleBuffer* buffer, int32_t x, int32_t y) {
  if (IsInvalid(buffer)) return kStatusInvalid;
  T_SamplePixel* pixel = PixelAt(buffer, x, y);
  if (!pixel) return kSampleBufferStatusOutOfRange;
  return SamplePixel_Unlock(pixel, x, y);
}

// ---- Reconstruction ----

bool SampleBuffer_Reconstruct(const T_SampleBuffer& buffer, T_Vector4f* outColor, float x, float y, float rx,
                              float ry, const T_PixelFilterTable* filter) {
  // Written so that a NaN coordinate counts as outside.
  if (!(x >= 0.0f && y >= 0.0f && x <= static_cast<float>(ImageWidth(buffer)) &&
        y <= static_cast<float>(ImageHeight(buffer)))) {
    // A point outside the image gives false. The edges count as inside, so x equal to the width is
    // accepted; GetPixel passes pixel centres such as x + 0.5.
    return false;
  }
  T_Vector4f sum{0.0f, 0.0f, 0.0f, 0.0f};
  float totalWeight = 0.0f;
  // Without a table every weight is 0, and so is the result.
  if (PixelFilter_IsUsable(filter)) {
    rx = UsableRadius(rx);
    ry = UsableRadius(ry);
    const float border = static_cast<float>(buffer.border);
    // The point is moved from image coordinates into buffer coordinates.
    const float centreX = x + border;
    const float centreY = y + border;
    // The table only reaches one radius, and the search only the border.
    const float searchX = Scalarf_Min(rx, border);
    const float searchY = Scalarf_Min(ry, border);
    // The tiny term keeps a zero radius from dividing by zero. With rx = 0.5 and a border of 16,
    // the factor is 2, so a sample 0.25 away is looked up at 0.5 in the table.
    const float toUnitX = 1.0f / (searchX + 1e-30f);
    const float toUnitY = 1.0f / (searchY + 1e-30f);
    // These are the pixel columns and rows the search box spans, with the buffer's last index
    // passed as the bound.
    const int32_t column0 = PixelFilter_TruncIndex(centreX - searchX, buffer.width - 1);
    const int32_t column1 = PixelFilter_TruncIndex(centreX + searchX, buffer.width - 1);
    const int32_t row0 = PixelFilter_TruncIndex(centreY - searchY, buffer.height - 1);
    const int32_t row1 = PixelFilter_TruncIndex(centreY + searchY, buffer.height - 1);
    for (int32_t row = row0; row <= row1; ++row) {
      for (int32_t column = column0; column <= column1; ++column) {
        const T_SamplePixel& pixel = buffer.rows[row][column];
        const int32_t count = pixel.n * pixel.n;
        for (int32_t k = 0; k < count; ++k) {
          const T_PixelSample& sample = pixel.samples[k];
          const float dx = std::fabs(LoadShared(sample.x) - centreX);
          const float dy = std::fabs(LoadShared(sample.y) - centreY);
          // Each axis is tested on its own, so the region is a box; samples outside either radius
          // add nothing.
          if (dx > rx || dy > ry) continue;
          // The weight is read from the table at the sample's distance scaled to the search radius
          // on each axis.
          const float weight = PixelFilter_Weight(*filter, dx * toUnitX, dy * toUnitY);
          sum.x += weight * LoadShared(sample.red);
          sum.y += weight * LoadShared(sample.green);
          sum.z += weight * LoadShared(sample.blue);
          sum.w += weight * LoadShared(sample.alpha);
          totalWeight += weight;
        }
      }
    }
  }
  // With no weight, for example when no sample lies in range, the sum stays zero instead of being
  // divided by zero.
  if (totalWeight > 0.0f) {
    sum.x /= totalWeight;
    sum.y /= totalWeight;
    sum.z /= totalWeight;
    sum.w /= totalWeight;
  }
  *outColor = sum;
  return true;
}

T_EngineStatus SampleBuffer_FilterPixel(const T_SampleBuffer* buffer, T_Vector4f* outColor, float x, float y,
                                        float rx, float ry, const T_PixelFilterTable* filter) {
  if (IsInvalid(buffer) || !outColor) return kStatusInvalid;
  // A point outside the image or a NaN coordinate reads as transparent black, and the status is
  // still OK.
  if (!SampleBuffer_Reconstruct(*buffer, outColor, x, y, rx, ry, filter)) {
    *outColor = T_Vector4f{0.0f, 0.0f, 0.0f, 0.0f};
  }
  return kStatusOk;
}

T_EngineStatus SampleBuffer_FilterPixelNormalized(const T_SampleBuffer* buffer, T_Vector4f* outColor, float u,
                                                  float v, float rx, float ry,
                                                  const T_PixelFilterTable* filter) {
  if (IsInvalid(buffer)) return kStatusInvalid;
  // u and v are fractions of the image: u = 0.5 on an image 1024 wide filters at x = 512.
  return SampleBuffer_FilterPixel(buffer, outColor, u * static_cast<float>(ImageWidth(*buffer)),
                                  v * static_cast<float>(ImageHeight(*buffer)), rx, ry, filter);
}
