// The render manager under load: renders started and stopped over and over while the
// interface thread navigates the camera, writes the settings, draws the canvas and reads
// the image, as the main window does. Run under ThreadSanitizer as well.

#include "render/render_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/keys.h"
#include "render/renderer.h"
#include "tests/platform/surface.h"
#include "tests/render/render_scene.h"

namespace {

// Logs 'B' when a render begins, 'E' when its workers have ended and 'F' at its final
// whole-image copy (made only for a render that was not stopped), and counts the buckets in
// between.
class RecordingManager final : public T_RenderManager {
 public:
  RecordingManager() : T_RenderManager(64, 64) {}

  void OnRenderBegin(_I_RENDERER* renderer) override {
    Log('B');
    Buckets.store(0);
    T_RenderManager::OnRenderBegin(renderer);
  }
  void OnRenderEnd(_I_RENDERER* renderer) override {
    T_RenderManager::OnRenderEnd(renderer);
    Log('E');
  }
  void OnBucketEnd(_I_RENDERER* renderer, const T_ImageRect& rect) override {
    T_RenderManager::OnBucketEnd(renderer, rect);
    const bool whole =
        rect.x0 == 0 && rect.y0 == 0 && rect.x1 == renderer->GetWidth() && rect.y1 == renderer->GetHeight();
    if (whole) {
      Log('F');
    } else {
      Buckets.fetch_add(1);
    }
  }

  std::string Events() {
    std::lock_guard lock(Mutex);
    return EventLog;
  }

  std::atomic<int> Buckets{0};

 private:
  void Log(char event) {
    std::lock_guard lock(Mutex);
    EventLog += event;
  }

  std::mutex Mutex;
  std::string EventLog;
};

// True when the log is renders one after the other, never two at once: "BE" or "BEF" over
// and over (a render stopped before it began leaves nothing).
bool RendersFollowOneAnother(const std::string& events) {
  for (size_t i = 0; i < events.size();) {
    if (events.compare(i, 2, "BE") != 0) return false;
    i += 2;
    if (i < events.size() && events[i] == 'F') ++i;
  }
  return true;
}

// Starts a render, retrying while the previous render thread winds down.
void StartWhenFree(T_RenderManager& manager, const _I_SCENE3D* scene) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (manager.Start(scene) != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class RenderManagerLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    Renderer_SetDebugOptions(4, false);
    keys::ClearAll();
    T_RenderSettings settings;
    Scene.Scene.GetRenderSettings(&settings);
    settings.BucketSize = 16;
    Scene.Scene.SetRenderSettings(&settings);
  }
  void TearDown() override { Renderer_SetDebugOptions(0, false); }

  TestScene Scene{96, 48};
};

TEST_F(RenderManagerLoad, InterfaceThreadWorksOnTheSceneWhileRendersRun) {
  RecordingManager manager;
  std::mt19937 random(7);
  Surface surface(96, 48);
  std::vector<T_Vector4f> row(96);
  int fullBuckets = -1;

  for (int cycle = 0; cycle < 12; ++cycle) {
    const bool stopEarly = cycle % 3 == 2;
    StartWhenFree(manager, &Scene.Scene);
    ASSERT_EQ(manager.IsRendering(), 1);
    const auto stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 20);
    while (manager.IsRendering() != 0) {
      // What the interface may do during a render: navigate, change the sky colour in the
      // settings, redraw the frame buffer, save the image as far as it has come.
      Scene.Scene.GetCamera(0)->Orbit(1.0, 0.5);
      T_RenderSettings settings;
      Scene.Scene.GetRenderSettings(&settings);
      settings.EnvColor.x = float(random() % 100) / 100.0f;
      Scene.Scene.SetRenderSettings(&settings);
      if (manager.GetUpdateCount() != 0) manager.Draw(0, 0, surface.dc);
      manager.GetImageRow(row.data(), int(random() % 48), 0, 0);
      const int progress = manager.GetProgress();
      ASSERT_TRUE(progress >= 0 && progress <= 1000) << progress;
      if (stopEarly && std::chrono::steady_clock::now() > stopAt) manager.Stop();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    manager.StopAndWait();
    EXPECT_EQ(manager.GetRenderStatus(), 0);
    EXPECT_EQ(manager.GetImageWidth(), 96);
    // A render that nobody stopped ran every bucket: no earlier render thread ended it.
    if (!stopEarly) {
      if (fullBuckets < 0) fullBuckets = manager.Buckets.load();
      EXPECT_EQ(manager.Buckets.load(), fullBuckets) << cycle;
    }
  }
  EXPECT_GT(fullBuckets, 0);
  const std::string events = manager.Events();
  EXPECT_TRUE(RendersFollowOneAnother(events)) << events;
  EXPECT_GE(std::count(events.begin(), events.end(), 'F'), 8);
}

TEST_F(RenderManagerLoad, QuickStopsAndRestartsNeverOverlapTwoRenders) {
  RecordingManager manager;
  for (int cycle = 0; cycle < 40; ++cycle) {
    StartWhenFree(manager, &Scene.Scene);
    ASSERT_EQ(manager.IsRendering(), 1);
    if (cycle % 2 == 0) {
      manager.Stop();
    } else {
      manager.StopAndWait();
    }
  }
  manager.StopAndWait();
  EXPECT_TRUE(RendersFollowOneAnother(manager.Events())) << manager.Events();
}

// Stopping takes the same short time whatever the image and bucket size: the workers take
// no further bucket, a bucket in progress ends at the next pixel, the whole-image copy is
// left out and the renderer's samples are freed after the wait. The stop is timed while the
// samples are being filled and while buckets are traced, with one-pixel buckets (a million
// of them) and with one bucket as large as the image.
TEST(RenderManagerStop, StopsWellUnderAQuarterSecondWhateverTheBucketSize) {
  Renderer_SetDebugOptions(2, false);
  keys::ClearAll();
  TestScene scene{1000, 1000};
  for (int32_t bucketSize : {1, 4096}) {
    for (bool whileTracing : {false, true}) {
      SCOPED_TRACE(bucketSize * 10 + whileTracing);
      T_RenderSettings settings;
      scene.Scene.GetRenderSettings(&settings);
      settings.BucketSize = bucketSize;
      settings.SamplesPerPixel = 1;
      scene.Scene.SetRenderSettings(&settings);
      T_RenderManager manager(64, 64);
      StartWhenFree(manager, &scene.Scene);
      if (whileTracing) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (manager.GetUpdateCount() == 0 && std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(manager.GetUpdateCount(), 0);
      }
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(manager.StopAndWait(), 1);
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      EXPECT_LT(took.count(), 250);
      EXPECT_EQ(manager.GetRenderStatus(), 0);
    }
  }
  Renderer_SetDebugOptions(0, false);
}

}  // namespace
