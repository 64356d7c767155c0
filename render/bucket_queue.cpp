/*
 * Cuts a bordered sample buffer into square buckets and hands them out in index order. Each bucket
 * is computed from its index, so nothing is listed. Init sizes the queue and allocates one done
 * flag per bucket. Take advances NextIndex, MarkDone counts each bucket once, and Progress reads
 * that count.
 */
#include "render/bucket_queue.h"

#include <algorithm>
#include <limits>

namespace {

// Buckets needed to cover `length` with steps of `size`, in 64 bits so that no sum overflows.
int64_t CellsAlong(int32_t length, int32_t size) { return (static_cast<int64_t>(length) + size - 1) / size; }

// Exclusive end of cell `index`, clamped to the length. With size 32 and length 100 there are 4
// cells, and cell 3 ends at 100 rather than 128.
int32_t CellEnd(int64_t index, int32_t size, int32_t length) {
  return static_cast<int32_t>(std::min<int64_t>((index + 1) * size, length));
}

}  // namespace

T_EngineStatus BucketQueue_Init(T_BucketQueue* queue, int32_t size, int32_t width, int32_t height) {
  if (!queue || size < 1 || width < 0 || height < 0) return kStatusInvalid;
  // Releases any earlier lists first, so a queue can be set up again and a failed Init leaves it
  // empty.
  BucketQueue_Free(queue);
  const int64_t columns = CellsAlong(width, size);
  const int64_t rows = CellsAlong(height, size);
  const int64_t count = columns * rows;
  // Indices and BucketCount are 32-bit, so a count beyond their range is refused with the same
  // code as a failed allocation.
  if (count > std::numeric_limits<int32_t>::max()) return kBucketQueueStatusNoMemory;
  // A zero width or height gives no buckets and no flag array, and Take then returns -1 at once.
  if (count > 0) {
    queue->DoneFlags = static_cast<uint8_t*>(Mem_Calloc(static_cast<size_t>(count), 1));
    if (!queue->DoneFlags) return kBucketQueueStatusNoMemory;
  }
  queue->BucketSize = size;
  queue->Width = width;
  queue->Height = height;
  queue->Columns = static_cast<int32_t>(columns);
  queue->BucketCount = static_cast<int32_t>(count);
  return kStatusOk;
}

void BucketQueue_Free(T_BucketQueue* queue) {
  Mem_Free(queue->DoneFlags);
  queue->DoneFlags = nullptr;
  queue->BucketSize = queue->Width = queue->Height = queue->Columns = 0;
  queue->NextIndex = 0;
  queue->DoneCount = 0;
  queue->BucketCount = 0;
}

T_Bucket BucketQueue_Bucket(const T_BucketQueue* queue, int32_t index) {
  // Row-major order. With 4 columns, index 5 is column 1, row 1, so its x runs from size to 2 x
  // size, clamped at the right edge by CellEnd.
  const int64_t column = index % queue->Columns;
  const int64_t row = index / queue->Columns;
  const int32_t size = queue->BucketSize;
  return T_Bucket{static_cast<int32_t>(column * size), static_cast<int32_t>(row * size),
                  CellEnd(column, size, queue->Width), CellEnd(row, size, queue->Height)};
}

int32_t BucketQueue_Take(T_BucketQueue* queue, T_Bucket* outBucket) {
  // NextIndex never passes BucketCount, so later calls keep returning -1 without changing the
  // queue.
  if (queue->NextIndex >= queue->BucketCount) return -1;
  const int32_t index = queue->NextIndex++;
  *outBucket = BucketQueue_Bucket(queue, index);
  return index;
}

int32_t BucketQueue_MarkDone(T_BucketQueue* queue, int32_t index) {
  if (queue->DoneFlags[index] == 0) {
    queue->DoneFlags[index] = 1;
    queue->DoneCount.fetch_add(1);
  }
  return queue->DoneCount.load();
}

int32_t BucketQueue_Progress(const T_BucketQueue* queue) {
  // Example: 3 of 7 buckets done gives 3000 / 7 = 428.
  if (queue->BucketCount == 0) return 0;
  // Truncated; in 64 bits so that done x 1000 cannot overflow.
  return static_cast<int32_t>(static_cast<uint64_t>(queue->DoneCount.load()) * 1000u /
                              static_cast<uint64_t>(queue->BucketCount));
}
