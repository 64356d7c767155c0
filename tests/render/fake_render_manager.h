/*
 * Stands in for the render manager. Callback events go into Events in call order under Mutex.
 * Bucket rectangles, and the renderer's progress at each bucket end, go into their own lists.
 * IsRendering answers from a shared atomic counter, while Start, Stop and GetProgress return fixed
 * values.
 */
#pragma once
// A render manager for tests: records every callback and says "rendering" for the first
// `RunningCalls` questions, then "stopped". Workers call it from several threads.

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "render/render_interfaces.h"

class T_FakeRenderManager final : public _I_RENDER_MANAGER {
 public:
  enum class Event { RenderBegin, RenderEnd, BucketBegin, BucketEnd };

  explicit T_FakeRenderManager(int64_t runningCalls = std::numeric_limits<int64_t>::max())
      : RunningCalls(runningCalls) {}

  void OnRenderBegin(_I_RENDERER*) override { Record(Event::RenderBegin); }
  void OnRenderEnd(_I_RENDERER*) override { Record(Event::RenderEnd); }
  void OnBucketBegin(_I_RENDERER*, const T_ImageRect& rect) override {
    std::lock_guard lock(Mutex);
    Events.push_back(Event::BucketBegin);
    BucketBegins.push_back(rect);
  }
  void OnBucketEnd(_I_RENDERER* renderer, const T_ImageRect& rect) override {
    std::lock_guard lock(Mutex);
    Events.push_back(Event::BucketEnd);
    BucketEnds.push_back(rect);
    // -1 marks a bucket end reported without a renderer.
    ProgressAtBucketEnd.push_back(renderer ? renderer->GetProgress() : -1);
  }
  // The atomic increment gives each call its own number without the mutex. With RunningCalls 2,
  // calls 1 and 2 return 1 and every later call returns 0.
  int IsRendering() override { return ++IsRenderingCalls <= RunningCalls ? 1 : 0; }
  int GetProgress() override { return 0; }
  int Stop() override { return 0; }
  int Start(const _I_SCENE3D*) override { return -1; }

  std::mutex Mutex;
  std::vector<Event> Events;
  std::vector<T_ImageRect> BucketBegins;
  std::vector<T_ImageRect> BucketEnds;
  std::vector<int> ProgressAtBucketEnd;
  std::atomic<int64_t> IsRenderingCalls{0};
  int64_t RunningCalls;

 private:
  void Record(Event event) {
    std::lock_guard lock(Mutex);
    Events.push_back(event);
  }
};

// Lets tests compare recorded rectangles with EXPECT_EQ, corner by corner.
inline bool operator==(const T_ImageRect& a, const T_ImageRect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
