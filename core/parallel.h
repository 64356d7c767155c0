#pragma once
// Work split into parts that threads take from a shared counter or queue: the octree build's
// loops and a render's bucket workers. The caller's thread is one of the threads, so the
// work gets done even when no other thread can be started; threads that cannot be started
// are simply done without.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// `requested` when positive; one per hardware thread otherwise (at least 1).
int32_t Parallel_ThreadCount(int32_t requested);

// Runs `work` on Parallel_ThreadCount(threads) threads at once, the calling thread among
// them, and returns when every one has returned.
void Parallel_Run(int32_t threads, const std::function<void()>& work);

// Runs work(i) for every i below count, handing out blocks of `block` indices in turn to
// the threads of Parallel_Run (never more threads than blocks).
template <class F> void Parallel_For(size_t count, size_t block, int32_t threads, F work) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  const size_t blocks = (count + block - 1) / block;
  const auto wanted = static_cast<int32_t>(std::min<size_t>(size_t(Parallel_ThreadCount(threads)), blocks));
  Parallel_Run(wanted, [&] {
    for (size_t start; (start = next.fetch_add(block)) < count;) {
      const size_t end = std::min(count, start + block);
      for (size_t i = start; i < end; ++i) work(i);
    }
  });
}
