#include "render/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/random.h"
#include "render/bucket_queue.h"
#include "render/mesh_octree.h"
#include "render/tracer.h"

std::mutex RenderQueueMutex;

// What every worker of one render shares; on the render thread's stack.
struct T_RenderJob {
  T_BucketQueue Queue;
  T_Renderer_01* Renderer = nullptr;
  const T_TraceScene* TraceScene = nullptr;
  _I_RENDER_MANAGER* Manager = nullptr;
  _I_RENDER_TARGET* Target = nullptr;
  const T_RenderSettings* Settings = nullptr;
  // Signalled when the last bucket is done; waited on with RenderQueueMutex.
  std::condition_variable AllDone;
};

namespace {

constexpr auto kStopPollInterval = std::chrono::milliseconds(500);
constexpr float kDefaultFilterRadius = 0.5f;

std::atomic<int32_t> DebugWorkerCount{0};
std::atomic<bool> DebugResetRandom{false};

T_RenderSettings ClampedCopy(const T_RenderSettings& settings) {
  T_RenderSettings copy = settings;
  Renderer_ClampSettings(&copy);
  return copy;
}

int32_t WorkerCount() {
  const int32_t requested = DebugWorkerCount.load();
  if (requested > 0) return requested;
  return static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

void ResetRandomCounters() {
  Rnd8_Next_SetCounter(0);
  Rnd8_NextInRange_SetCounter(0);
  Rnd8_NextFloat_SetCounter(0);
  Rnd8_NextFloatIn_SetCounter(0);
  Rnd8_NextDouble_SetCounter(0);
  Rnd8_NextDoubleIn_SetCounter(0);
  Rnd16_Next_SetCounter(0);
  Rnd16_NextInRange_SetCounter(0);
  Rnd16_NextFloat_SetCounter(0);
  Rnd16_NextFloatIn_SetCounter(0);
  Rnd16_NextDouble_SetCounter(0);
  Rnd16_NextDoubleIn_SetCounter(0);
  Rnd32_Next_SetCounter(0);
}

// Physical memory in bytes, or 0 when the platform does not say.
double PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 0.0;
}

// True when the samples of a bordered width x height buffer with n x n samples per pixel
// would not fit in the machine's memory. Allocations are only promised, not given, on
// Linux, so such a buffer would not fail to allocate but end the process when filled.
bool SamplesExceedMemory(int32_t width, int32_t height, int32_t n) {
  const double memory = PhysicalMemory();
  const double pixels = (static_cast<double>(width) + 2.0 * kRenderBorder) *
                        (static_cast<double>(height) + 2.0 * kRenderBorder);
  const double perPixel =
      static_cast<double>(sizeof(T_SamplePixel)) + static_cast<double>(n) * n * sizeof(T_PixelSample);
  return memory > 0.0 && pixels * perPixel > memory;
}

// Every pixel n x n samples of (0, 0, 0, 1); false when memory ran out.
bool InitSamples(T_SampleBuffer* samples, int32_t n) {
  int32_t width = 0;
  int32_t height = 0;
  SampleBuffer_GetSize(samples, &width, &height);
  T_PixelLockScratch scratch;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (SampleBuffer_SetPixelSampleCount(samples, x, y, n) != kStatusOk) return false;
      T_PixelLock lock;
      if (SampleBuffer_LockPixel(samples, &lock, x, y, &scratch) != kStatusOk) return false;
      for (int32_t k = 0; k < lock.n * lock.n; ++k) {
        T_PixelSample& sample = lock.samples[k];
        sample.red = sample.green = sample.blue = 0.0f;
        sample.alpha = 1.0f;
      }
      SampleBuffer_UnlockPixel(samples, x, y);
    }
  }
  return true;
}

// The octree input of every render geometry: its position channel, read in place.
void FillOctreeInputs(T_MeshOctreeInput* inputs, const T_RenderData& data) {
  for (int32_t i = 0; i < data.GeometryCount; ++i) {
    const T_MeshChannel* positions = Mesh_GetVertexChannel(data.Geometries[i].Mesh);
    const T_Vector3f* vertices = MeshChannel_GetVertexArray(positions);
    // Same layout; int32 and uint32 may alias.
    const auto* faces = reinterpret_cast<const uint32_t*>(MeshChannel_GetFaceArray(positions));
    inputs[i] = T_MeshOctreeInput{vertices, faces,
                                  vertices ? static_cast<uint32_t>(MeshChannel_GetVertexCount(positions)) : 0u,
                                  faces ? static_cast<uint32_t>(MeshChannel_GetFaceCount(positions)) : 0u};
  }
}

bool AllBucketsDone(const T_RenderJob& job) { return job.Queue.DoneCount.load() >= job.Queue.BucketCount; }

// Waits, with RenderQueueMutex, until every bucket is done or the manager says the render
// stopped; the stop is noticed within the poll interval.
void WaitForBuckets(T_RenderJob* job) {
  std::unique_lock lock(RenderQueueMutex);
  while (!AllBucketsDone(*job)) {
    lock.unlock();
    const bool running = job->Manager->IsRendering() != 0;
    lock.lock();
    if (!running) return;
    job->AllDone.wait_for(lock, kStopPollInterval, [job] { return AllBucketsDone(*job); });
  }
}

// Starts the workers, waits and joins them. Workers that cannot be started are done
// without; when none starts, this thread works the queue itself.
void RunWorkers(T_RenderJob* job) {
  std::vector<std::thread> workers;
  const int32_t count = WorkerCount();
  try {
    workers.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) workers.emplace_back(&T_Renderer_01::WorkerThreadMain, job);
  } catch (const std::exception&) {
    // Render with the workers that started.
  }
  if (workers.empty()) T_Renderer_01::WorkerThreadMain(job);
  WaitForBuckets(job);
  // A stopped render still lets the workers drain the queue.
  for (std::thread& worker : workers) worker.join();
}

}  // namespace

T_RenderSettings* Renderer_ClampSettings(T_RenderSettings* s) {
  if (!s) return nullptr;
  if (s->Width <= 0) s->Width = kRendererDefaultWidth;
  if (s->Height <= 0) s->Height = kRendererDefaultHeight;
  if (s->SamplesPerPixel == 0) s->SamplesPerPixel = 1;
  // Compared unsigned, so negative counts become the maximum too.
  if (static_cast<uint32_t>(s->SamplesPerPixel) > static_cast<uint32_t>(kRendererMaxSamplesPerPixel)) {
    s->SamplesPerPixel = kRendererMaxSamplesPerPixel;
  }
  if (std::isnan(s->FilterRadius) || s->FilterRadius < 0.0f) s->FilterRadius = kDefaultFilterRadius;
  if (s->FilterRadius > kRendererMaxFilterRadius) s->FilterRadius = kRendererMaxFilterRadius;
  if (s->FilterTableSize <= 0) s->FilterTableSize = kRendererDefaultFilterTableSize;
  s->FilterTableSize = std::min(s->FilterTableSize, kRendererMaxFilterTableSize);
  // A code without a kernel would leave every pixel black.
  if (!PixelFilter_KernelForType(s->FilterCode)) s->FilterCode = kRendererDefaultFilterCode;
  s->SkyLightQuality = std::clamp(s->SkyLightQuality, 0, kRendererMaxSkyLightQuality);
  // Indirect rays recurse depth first: a negative level (unbounded, compared unsigned) or
  // a huge one would exhaust the stack.
  s->GILevel = std::clamp(s->GILevel, 0, kRendererMaxGILevel);
  if (s->BucketSize <= 0) s->BucketSize = kRendererDefaultBucketSize;
  return s;
}

// ---- Render target ----

TRenderTarget::TRenderTarget(int32_t width, int32_t height, int32_t n) : Width(width), Height(height) {
  if (SamplesExceedMemory(width, height, n)) return;
  if (SampleBuffer_Create(&Samples, width, height, kRenderBorder) != kStatusOk) {
    Samples = nullptr;
    return;
  }
  // A buffer with pixels missing their samples would render as success with holes.
  if (!InitSamples(Samples, n)) {
    SampleBuffer_Free(Samples);
    Samples = nullptr;
  }
}

TRenderTarget::~TRenderTarget() {
  if (Samples) SampleBuffer_Free(Samples);
}

// ---- Renderer ----

T_Renderer_01::T_Renderer_01(const T_RenderSettings& settings)
    : Settings(ClampedCopy(settings)), Target(Settings.Width, Settings.Height, Settings.SamplesPerPixel) {
  if (PixelFilter_Create(&Filter, Settings.FilterCode, Settings.FilterTableSize) != kStatusOk) Filter = nullptr;
}

T_Renderer_01::~T_Renderer_01() {
  if (Filter) PixelFilter_Free(Filter);
}

int T_Renderer_01::GetWidth() const { return Settings.Width; }

int T_Renderer_01::GetHeight() const { return Settings.Height; }

T_RenderSettings* T_Renderer_01::GetSettings(T_RenderSettings* out) const {
  if (out) *out = Settings;
  return out;
}

T_Vector4f* T_Renderer_01::GetPixel(T_Vector4f* out, int x, int y) const {
  if (!out) return nullptr;
  const float radius = Settings.FilterRadius;
  if (SampleBuffer_FilterPixel(Target.GetSampleBuffer(), out, static_cast<float>(x + 0.5),
                               static_cast<float>(y + 0.5), radius, radius, Filter) != kStatusOk) {
    *out = T_Vector4f{0.0f, 0.0f, 0.0f, 0.0f};
    return nullptr;
  }
  return out;
}

T_ColorPacked T_Renderer_01::GetPixelPacked(int x, int y) const {
  T_Vector4f color;
  return GetPixel(&color, x, y) ? Color_Float4ToPacked(&color) : 0;
}

int T_Renderer_01::GetProgress() const { return Progress.load(); }

int T_Renderer_01::QueryPixel(int, int) const { return -1; }

int T_Renderer_01::Render(const _I_SCENE3D* scene, _I_RENDER_MANAGER* manager) {
  if (!scene || !manager) return kStatusInvalid;
  // Without samples or a filter there is nothing to render into or to read back.
  if (!Target.GetSampleBuffer() || !Filter) return kRenderStatusNoMemory;
  if (DebugResetRandom.load()) ResetRandomCounters();
  T_RenderData data;
  if (scene->PrepareRender(&data) != kStatusOk) return kRenderStatusSceneFailed;
  const int status = RenderScene(data, manager);
  scene->FreeRenderData(&data);
  return status;
}

int T_Renderer_01::RenderScene(const T_RenderData& data, _I_RENDER_MANAGER* manager) {
  const auto count = static_cast<size_t>(std::max(data.GeometryCount, 0));
  auto* inputs = static_cast<T_MeshOctreeInput*>(Mem_Calloc(count, sizeof(T_MeshOctreeInput)));
  if (count > 0 && !inputs) return kRenderStatusNoMemory;
  FillOctreeInputs(inputs, data);
  T_MeshOctree octree;
  // An octree missing faces would render as success with holes; one whose leaves could not
  // all be split still finds every face, only more slowly.
  const int built_status = MeshOctree_Build(&octree, inputs, static_cast<int32_t>(count), kMeshOctreeRenderPasses);
  const bool built = built_status == kStatusOk || built_status == kMeshOctreeStatusShallow;
  const int status = built ? RenderWithOctree(octree, data, manager) : kRenderStatusNoMemory;
  MeshOctree_Free(&octree);
  Mem_Free(inputs);
  return status;
}

int T_Renderer_01::RenderWithOctree(const T_MeshOctree& octree, const T_RenderData& data,
                                    _I_RENDER_MANAGER* manager) {
  T_SampleBuffer* samples = Target.GetSampleBuffer();
  T_TraceScene trace;
  SampleBuffer_GetSize(samples, &trace.BorderedWidth, &trace.BorderedHeight);
  trace.Octree = &octree;
  trace.RenderData = &data;
  trace.Settings = Settings;
  trace.Manager = manager;
  if (TraceScene_Prepare(&trace) != kStatusOk) return kRenderStatusNoMemory;

  T_RenderJob job;
  // The bucket size is the render's own copy, not the scene's live record.
  if (BucketQueue_Init(&job.Queue, Settings.BucketSize, trace.BorderedWidth, trace.BorderedHeight) != kStatusOk) {
    TraceScene_Release(&trace);
    return kRenderStatusNoMemory;
  }
  job.Renderer = this;
  job.TraceScene = &trace;
  job.Manager = manager;
  job.Target = &Target;
  job.Settings = &Settings;
  Progress.store(0);

  manager->OnRenderBegin(this);
  RunWorkers(&job);
  manager->OnRenderEnd(this);
  BucketQueue_Free(&job.Queue);
  TraceScene_Release(&trace);
  // The manager copies the whole image once more.
  manager->OnBucketEnd(this, T_ImageRect{0, 0, GetWidth(), GetHeight()});
  return kStatusOk;
}

void T_Renderer_01::WorkerThreadMain(T_RenderJob* job) {
  // Made once per worker: tracing allocates nothing per pixel.
  T_TraceScratch scratch;
  for (;;) {
    T_Bucket bucket;
    int32_t index;
    {
      std::lock_guard lock(RenderQueueMutex);
      index = BucketQueue_Take(&job->Queue, &bucket);
    }
    if (index < 0) return;
    // A bucket skipped because the render stopped counts as done: the queue drains.
    TraceScene_RenderBucket(job->Renderer, job->TraceScene, job->Manager, job->Target, job->Settings, &bucket,
                            &scratch);
    bool last;
    {
      std::lock_guard lock(RenderQueueMutex);
      last = BucketQueue_MarkDone(&job->Queue, index) == job->Queue.BucketCount;
      job->Renderer->Progress.store(BucketQueue_Progress(&job->Queue));
    }
    if (last) job->AllDone.notify_all();
  }
}

int CreateRenderer(const T_RenderSettings* settings, T_Renderer_01** outRenderer) {
  if (!settings || !outRenderer) return kStatusInvalid;
  *outRenderer = new (std::nothrow) T_Renderer_01(*settings);
  return *outRenderer ? kStatusOk : kRenderStatusNoMemory;
}

int DestroyRenderer(T_Renderer_01* renderer) {
  delete renderer;
  return kStatusOk;
}

void Renderer_SetDebugOptions(int32_t workerCount, bool resetRandom) {
  DebugWorkerCount.store(std::max(workerCount, 0));
  DebugResetRandom.store(resetRandom);
}
