#pragma once
// The buckets of one render: the bordered sample buffer cut into squares, handed out to the
// workers in order (rows top to bottom, left to right within a row), each exactly once.
// Apart from BucketQueue_Init and BucketQueue_Free, which run before the workers start and
// after they have been joined, every operation runs under RenderQueueMutex.

#include <atomic>
#include <cstdint>

#include "core/engine_object.h"

// Sample-buffer coordinates (border included), x1 and y1 exclusive.
struct T_Bucket {
  int32_t x0, y0, x1, y1;
};

struct T_BucketQueue {
  int32_t BucketSize = 0;
  int32_t Width = 0;             // bordered
  int32_t Height = 0;            // bordered
  int32_t Columns = 0;           // buckets in a row
  uint8_t* DoneFlags = nullptr;  // Mem_Alloc, BucketCount entries of 0 or 1
  int32_t NextIndex = 0;
  std::atomic<int32_t> DoneCount{0};
  int32_t BucketCount = 0;
};

inline constexpr T_EngineStatus kBucketQueueStatusNoMemory = -3;

// Cuts width x height into squares of `size` (the last column and row may be narrower).
// Buckets are worked out from their index, so even millions of them (bucket size 1 on a
// large image) cost one byte each and no time to list.
// -1 for a null queue, a size below 1 or a negative width or height; -3 when the lists
// cannot be allocated (the queue is then empty).
T_EngineStatus BucketQueue_Init(T_BucketQueue* queue, int32_t size, int32_t width, int32_t height);
// Releases the lists; the queue is then empty.
void BucketQueue_Free(T_BucketQueue* queue);

// Bucket `index` (0 <= index < BucketCount).
T_Bucket BucketQueue_Bucket(const T_BucketQueue* queue, int32_t index);
// The next bucket and its index, advancing the queue; -1 once every bucket has been taken.
int32_t BucketQueue_Take(T_BucketQueue* queue, T_Bucket* outBucket);
// Marks bucket `index` done (once; a second call changes nothing) and returns the done count.
int32_t BucketQueue_MarkDone(T_BucketQueue* queue, int32_t index);
// Done buckets per mille, truncated; 0 for an empty queue.
int32_t BucketQueue_Progress(const T_BucketQueue* queue);
