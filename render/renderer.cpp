#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/byte_count.h"
#include "core/parallel.h"
#include "core/random.h"
#include "core/system_memory.h"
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
};

namespace {

constexpr float kDefaultFilterRadius = 0.5f;

std::atomic<int32_t> DebugWorkerCount{0};
std::atomic<bool> DebugResetRandom{false};

T_RenderSettings ClampedCopy(const T_RenderSettings& settings) {
  T_RenderSettings copy = settings;
  Renderer_ClampSettings(&copy);
  return copy;
}

int32_t WorkerCount() { return Parallel_ThreadCount(DebugWorkerCount.load()); }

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

using T_InitResult = TRenderTarget::FillResult;

// Every pixel n x n samples of (0, 0, 0, 1), unless the manager (when given) says the render
// stopped before a row.
T_InitResult InitSamples(T_SampleBuffer* samples, int32_t n, _I_RENDER_MANAGER* manager) {
  int32_t width = 0;
  int32_t height = 0;
  SampleBuffer_GetSize(samples, &width, &height);
  T_PixelLockScratch scratch;
  for (int32_t y = 0; y < height; ++y) {
    if (manager && manager->IsRendering() != 1) return T_InitResult::Stopped;
    for (int32_t x = 0; x < width; ++x) {
      if (SampleBuffer_SetPixelSampleCount(samples, x, y, n) != kStatusOk) return T_InitResult::NoMemory;
      T_PixelLock lock;
      if (SampleBuffer_LockPixel(samples, &lock, x, y, &scratch) != kStatusOk) return T_InitResult::NoMemory;
      for (int32_t k = 0; k < lock.n * lock.n; ++k) {
        T_PixelSample& sample = lock.samples[k];
        sample.red = sample.green = sample.blue = 0.0f;
        sample.alpha = 1.0f;
      }
      SampleBuffer_UnlockPixel(samples, x, y);
    }
  }
  return T_InitResult::Done;
}

// The octree input of every render geometry: its position channel, read in place.
void FillOctreeInputs(T_MeshOctreeInput* inputs, const T_RenderData& data) {
  for (int32_t i = 0; i < data.GeometryCount; ++i) {
    const T_MeshChannel* positions = Mesh_GetVertexChannel(data.Geometries[i].Mesh);
    const T_Vector3f* vertices = MeshChannel_GetVertexArray(positions);
    // Same layout; int32 and uint32 may alias.
    const auto* faces = reinterpret_cast<const uint32_t*>(MeshChannel_GetFaceArray(positions));
    inputs[i] = T_MeshOctreeInput{
        vertices, faces, vertices ? static_cast<uint32_t>(MeshChannel_GetVertexCount(positions)) : 0u,
        faces ? static_cast<uint32_t>(MeshChannel_GetFaceCount(positions)) : 0u};
  }
}

bool AllBucketsDone(const T_RenderJob& job) { return job.Queue.DoneCount.load() >= job.Queue.BucketCount; }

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

// ---- Memory ----

namespace {

// What the allocator adds to every block it hands out, at least.
constexpr uint64_t kAllocationOverhead = 16;
// The octree's memory per face over the render data at the build's peak: the face frame and
// the record in the copy that rays are cast through (the inverse frame), 128 bytes each, the
// corners and face lists the build splits with, and the face's places in the leaf lists (a
// face lies in several leaves).
constexpr uint64_t kOctreeBytesPerFace = 512;

uint64_t Block(uint64_t bytes) { return ByteCount_Add(bytes, kAllocationOverhead); }

}  // namespace

uint64_t Renderer_SampleMemory(int32_t width, int32_t height, int32_t n) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t columns = uint64_t(width) + 2 * kRenderBorder;
  const uint64_t rows = uint64_t(height) + 2 * kRenderBorder;
  const uint64_t samples = uint64_t(std::max(n, 1)) * uint64_t(std::max(n, 1));
  // Every pixel holds its samples in a block of its own; every row is one block of records.
  const uint64_t perPixel = sizeof(T_SamplePixel) + Block(samples * sizeof(T_PixelSample));
  const uint64_t perRow = ByteCount_Add(ByteCount_Mul(columns, perPixel), Block(0), sizeof(T_SamplePixel*));
  return ByteCount_Mul(rows, perRow);
}

uint64_t Renderer_MemoryNeeded(const T_RenderSettings* settings, const T_RenderDataSize* data) {
  if (!settings) return 0;
  T_RenderSettings s = *settings;
  Renderer_ClampSettings(&s);
  const uint64_t columns = uint64_t(s.Width) + 2 * kRenderBorder;
  const uint64_t rows = uint64_t(s.Height) + 2 * kRenderBorder;
  const uint64_t size = uint64_t(s.BucketSize);
  uint64_t bytes = ByteCount_Add(
      Renderer_SampleMemory(s.Width, s.Height, s.SamplesPerPixel),
      // One flag per bucket.
      Block(ByteCount_Mul((columns + size - 1) / size, (rows + size - 1) / size)),
      // The filter table, and the workers' scratch on their stacks.
      ByteCount_Mul(uint64_t(s.FilterTableSize), Block(uint64_t(s.FilterTableSize) * sizeof(float))),
      ByteCount_Mul(uint64_t(WorkerCount()), sizeof(T_TraceScratch)));
  if (data) {
    const uint64_t geometries = uint64_t(std::max(data->GeometryCount, 0));
    bytes = ByteCount_Add(bytes, data->Bytes, ByteCount_Mul(data->FaceCount, kOctreeBytesPerFace),
                          ByteCount_Mul(geometries, sizeof(T_MeshOctreeInput) + sizeof(T_TraceMesh) + 64),
                          ByteCount_Mul(uint64_t(std::max(data->LightCount, 0)), sizeof(T_TraceLight)));
  }
  return bytes;
}

// ---- Render target ----

TRenderTarget::TRenderTarget(int32_t width, int32_t height, int32_t n, bool fillNow)
    : Width(width), Height(height), N(n) {
  // Allocations are only promised, not given, on Linux: a buffer past the memory the
  // process can have would not fail here but end the process, or this render, when filled.
  if (Renderer_SampleMemory(width, height, n) > Memory_Budget()) return;
  Fits = true;
  if (fillNow) FillSamples(nullptr);
}

TRenderTarget::FillResult TRenderTarget::FillSamples(_I_RENDER_MANAGER* manager) {
  if (!Samples) {
    if (!Fits) return FillResult::NoMemory;
    // Made here rather than with the target: a stop must not wait for a large buffer either.
    if (manager && manager->IsRendering() != 1) return FillResult::Stopped;
    if (SampleBuffer_Create(&Samples, Width, Height, kRenderBorder) != kStatusOk) {
      Samples = nullptr;
      Fits = false;
      return FillResult::NoMemory;
    }
  }
  const FillResult result = InitSamples(Samples, N, manager);
  // A buffer with pixels missing their samples would render as success with holes.
  if (result == FillResult::NoMemory) {
    SampleBuffer_Free(Samples);
    Samples = nullptr;
    Fits = false;
  }
  return result;
}

TRenderTarget::~TRenderTarget() {
  if (Samples) SampleBuffer_Free(Samples);
}

// ---- Renderer ----

T_Renderer_01::T_Renderer_01(const T_RenderSettings& settings)
    : Settings(ClampedCopy(settings)),
      Target(Settings.Width, Settings.Height, Settings.SamplesPerPixel, false) {
  if (PixelFilter_Create(&Filter, Settings.FilterCode, Settings.FilterTableSize) != kStatusOk)
    Filter = nullptr;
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
  if (!Filter) return kRenderStatusNoMemory;
  switch (Target.FillSamples(manager)) {
    case T_InitResult::Done: break;
    case T_InitResult::Stopped: return kStatusOk;
    case T_InitResult::NoMemory: return kRenderStatusNoMemory;
  }
  Renderer_DebugResetRandom();
  T_RenderData data;
  if (const int prepared = scene->PrepareRender(&data); prepared != kStatusOk)
    return prepared == kSceneStatusNoMemory ? kRenderStatusNoMemory : kRenderStatusSceneFailed;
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
  // An octree missing faces, or the copy that rays are cast through, would render holes or
  // nothing but the background, as if it had succeeded: the render fails for want of memory.
  // One whose leaves could not all be split still finds every face, only more slowly.
  const int built_status =
      MeshOctree_Build(&octree, inputs, static_cast<int32_t>(count), kMeshOctreeRenderPasses, WorkerCount());
  int status = kRenderStatusNoMemory;
  if (built_status == kStatusOk || built_status == kMeshOctreeStatusShallow) {
    status = RenderWithOctree(octree, data, manager);
  }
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
  if (BucketQueue_Init(&job.Queue, Settings.BucketSize, trace.BorderedWidth, trace.BorderedHeight) !=
      kStatusOk) {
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
  Parallel_Run(WorkerCount(), [&job] { WorkerThreadMain(&job); });
  manager->OnRenderEnd(this);
  const bool complete = AllBucketsDone(job);
  BucketQueue_Free(&job.Queue);
  TraceScene_Release(&trace);
  // The manager copies the whole image once more. Not after a stop: its buckets are in the
  // image already, and filtering a large image again would hold up the stop for seconds.
  if (complete) manager->OnBucketEnd(this, T_ImageRect{0, 0, GetWidth(), GetHeight()});
  return kStatusOk;
}

void T_Renderer_01::WorkerThreadMain(T_RenderJob* job) {
  // Made once per worker: tracing allocates nothing per pixel.
  T_TraceScratch scratch;
  // A stopped render takes no further bucket: the workers end within one pixel of a stop,
  // whatever the number of buckets left.
  while (job->Manager->IsRendering() == 1) {
    T_Bucket bucket;
    int32_t index;
    {
      std::lock_guard lock(RenderQueueMutex);
      index = BucketQueue_Take(&job->Queue, &bucket);
    }
    if (index < 0) return;
    // A bucket cut short by a stop is not done.
    if (TraceScene_RenderBucket(job->Renderer, job->TraceScene, job->Manager, job->Target, job->Settings,
                                &bucket, &scratch) != kStatusOk) {
      return;
    }
    std::lock_guard lock(RenderQueueMutex);
    BucketQueue_MarkDone(&job->Queue, index);
    job->Renderer->Progress.store(BucketQueue_Progress(&job->Queue));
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

void Renderer_DebugResetRandom() {
  if (DebugResetRandom.load()) ResetRandomCounters();
}
