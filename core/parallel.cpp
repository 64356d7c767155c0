/*
 * Runs work on count threads: count-1 helper threads each start with their own copy, the caller
 * runs it too, and the call returns after joining every helper that started.
 */
#include "core/parallel.h"

#include <exception>
#include <thread>
#include <vector>

int32_t Parallel_ThreadCount(int32_t requested) {
  if (requested > 0) return requested;
  return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

void Parallel_Run(int32_t threads, const std::function<void()>& work) {
  const int32_t count = Parallel_ThreadCount(threads);
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(static_cast<size_t>(count - 1));
    for (int32_t t = 1; t < count; ++t) helpers.emplace_back(work);
  } catch (const std::exception&) {
    // Fewer helpers (or none): the caller's share grows.
  }
  // The caller's share starts only after every helper has been started.
  work();
  for (std::thread& helper : helpers) helper.join();
}
