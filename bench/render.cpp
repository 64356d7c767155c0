// Whole renders through the render manager: a fixed room of boxes, spheres, a cone and a
// torus under one plane light and the sky, with one level of Global Light, 3 x 3 samples,
// 640 x 480. Prints, one figure a line, the time from Start to the first finished bucket,
// the render time at 1, 2, 4, ... workers up to the machine's hardware threads, the speed-up, pixels and
// primary rays per second (the renderer counts no other rays), the process's CPU time per render (beside the
// wall time it tells a busy machine from poor scaling) and the peak memory; writes the 8-worker image as a
// PNG to look at. Decides nothing.
//
// Usage: bench_render [--image=<path>] [--workers=all|N]; the image goes next to the program
// unless given; --workers=N times N workers only.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_scene.h"
#include "platform/picture.h"
#include "render/render_manager.h"
#include "render/renderer.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kSamplesPerSide = 3;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Notes when the first bucket's pixels have been copied.
class TimedManager final : public T_RenderManager {
 public:
  TimedManager() : T_RenderManager(64, 64) {}

  void OnBucketEnd(_I_RENDERER* renderer, const T_ImageRect& rect) override {
    T_RenderManager::OnBucketEnd(renderer, rect);
    bool expected = false;
    if (Seen.compare_exchange_strong(expected, true)) FirstBucket = Clock::now();
  }

  void Reset() { Seen.store(false); }
  Clock::time_point FirstBucket;  // read after the render thread has been joined

 private:
  std::atomic<bool> Seen{false};
};

void Add(T_Scene3D* scene, T_Object3D* object, T_Vector3f position, T_Vector3f rotation = {0, 0, 0},
         T_Vector4f diffuse = {0.7f, 0.7f, 0.7f, 1.0f}) {
  AddWithMaterial(scene, object, position, rotation, [&](T_MaterialParams& p) { p.DiffuseColor = diffuse; });
}

// A floor and three walls (open at the front and the top, so the sky looks in), with the
// objects standing on the floor and a plane light under the open ceiling facing down.
void BuildRoom(T_Scene3D* scene) {
  Add(scene, new T_GeomBox(400, 400, 400, 400, 10), {0, 0, -10});
  Add(scene, new T_GeomBox(400, 10, 400, 10, 220), {0, 195, 0});
  Add(scene, new T_GeomBox(10, 400, 10, 400, 220), {-195, 0, 0});
  Add(scene, new T_GeomBox(10, 400, 10, 400, 220), {195, 0, 0});
  Add(scene, new T_GeomBox(60, 60, 60, 60, 120), {-90, 80, 0}, {0, 0, 20}, {0.8f, 0.3f, 0.2f, 1.0f});
  Add(scene, new T_GeomBox(70, 70, 70, 70, 50), {100, -20, 0}, {0, 0, -15}, {0.3f, 0.5f, 0.8f, 1.0f});
  Add(scene, new T_GeomSphere(35, 48), {-30, -40, 35}, {0, 0, 0}, {0.9f, 0.8f, 0.3f, 1.0f});
  Add(scene, new T_GeomSphere(20, 32), {100, -20, 70}, {0, 0, 0}, {0.3f, 0.8f, 0.4f, 1.0f});
  Add(scene, new T_GeomSphere(15, 32), {60, 90, 15});
  Add(scene, new T_GeomCone(30, 0, 90, 32), {-110, -90, 0}, {0, 0, 0}, {0.6f, 0.3f, 0.7f, 1.0f});
  Add(scene, new T_GeomTorus(40, 10, 0, 48, 16), {40, 40, 10}, {0, 0, 0}, {0.9f, 0.5f, 0.2f, 1.0f});
  auto* light = new T_LightPlane(160, 160);
  Add(scene, light, {0, 0, 210}, {180, 0, 0});

  T_RenderSettings settings;
  scene->GetRenderSettings(&settings);
  settings.Width = kWidth;
  settings.Height = kHeight;
  settings.SamplesPerPixel = kSamplesPerSide;
  settings.SkyLightQuality = 32;
  settings.EnvColor.w = 0.15f;
  settings.GILevel = 1;
  scene->SetRenderSettings(&settings);

  // The view takes the image size, as the main window gives it before every draw, so that
  // the render camera has the image's aspect.
  T_Viewport3DView* camera = scene->GetCamera(0);
  camera->SetSizes(kWidth, kHeight, kWidth, kHeight);
  camera->FocusOn(0, 0, 60, 230);
  T_CameraState state;
  camera->GetCameraState(&state);
  state.Camera.Angle[1] = 0.35;  // tilted down into the room through its open front
  state.Camera.Angle[2] = 0.0;
  camera->SetCameraState(&state);
  camera->Update();
}

struct Timing {
  double firstBucket;
  double total;
  double cpu;  // all threads of the process; with the wall time it shows a busy machine
};

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// One whole render, polled like the main window's timer.
Timing Render(TimedManager* manager, const T_Scene3D& scene, int32_t workers) {
  Renderer_SetDebugOptions(workers, false);
  manager->Reset();
  const double cpuStart = ProcessCpuSeconds();
  const Clock::time_point start = Clock::now();
  if (manager->Start(&scene) != 0) return {-1, -1, -1};
  while (manager->IsRendering() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Clock::time_point end = Clock::now();
  manager->StopAndWait();
  if (manager->GetRenderStatus() != 0) std::printf("render failed: status %d\n", manager->GetRenderStatus());
  return {Seconds(start, manager->FirstBucket), Seconds(start, end), ProcessCpuSeconds() - cpuStart};
}

}  // namespace

int main(int argc, char** argv) {
  BenchArgs args(
      "Whole renders of a fixed room at growing worker counts.",
      {{"image", (ProgramFolder() / "bench_render.png").string(), "where the last render is saved as PNG"},
       {"workers", "all", "all: 1, 2, 4, ... up to the hardware threads; or one worker count"}});
  args.Parse(argc, argv);
  const std::string output = args.Text("image");
  const int all = HardwareThreads();
  const bool sweep = args.Text("workers") == "all";
  const int only = sweep ? all : int(args.Count("workers"));
  std::printf("# takes about %s on an 8-core machine\n", "2 minutes");
  T_Scene3D scene;
  BuildRoom(&scene);
  TimedManager manager;

  double oneWorker = 0;
  double eightWorkers = 0;
  std::vector<int32_t> counts;
  for (int32_t w = 1; sweep && w < all; w *= 2) counts.push_back(w);
  counts.push_back(only);
  for (const int32_t workers : counts) {
    const Timing t = Render(&manager, scene, workers);
    std::printf("first bucket, %d workers: %.3f s\n", workers, t.firstBucket);
    std::printf("render, %d workers: %.3f s\n", workers, t.total);
    std::printf("cpu time, %d workers: %.3f s\n", workers, t.cpu);
    if (workers == 1) oneWorker = t.total;
    if (workers == only) eightWorkers = t.total;
  }
  const double pixels = double(kWidth) * kHeight;
  if (sweep) std::printf("speed-up 1 to %d workers: %.2f\n", all, oneWorker / eightWorkers);
  std::printf("pixels per second, %d workers: %.0f\n", only, pixels / eightWorkers);
  std::printf("primary rays per second, %d workers: %.0f\n", only,
              pixels * kSamplesPerSide * kSamplesPerSide / eightWorkers);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);

  if (!SaveRenderPng(manager, output)) {
    std::printf("could not write %s\n", output.c_str());
    return 1;
  }
  std::printf("image: %s\n", output.c_str());
  return 0;
}
