#pragma once
// The renderer: one image of a scene, rendered bucket by bucket by a pool of worker
// threads. It is made for one render from a copy of the scene's render settings, made safe
// once here, and keeps its samples after Render returns so that the manager can read the
// finished pixels until DestroyRenderer.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "render/pixel_filter.h"
#include "render/render_interfaces.h"
#include "render/sample_buffer.h"
#include "scene/render_settings.h"

// The render's one lock: it guards the bucket queue (next index, done flags, done count)
// and the renderer's progress, and is never held while tracing.
extern std::mutex RenderQueueMutex;

// Samples of border around the image in the sample buffer.
inline constexpr int32_t kRenderBorder = 16;

// What the renderer makes of settings that are missing or out of range.
inline constexpr int32_t kRendererDefaultWidth = 1024;
inline constexpr int32_t kRendererDefaultHeight = 512;
inline constexpr int32_t kRendererMaxSamplesPerPixel = 16;
inline constexpr float kRendererMaxFilterRadius = 4.0f;
inline constexpr int32_t kRendererDefaultFilterTableSize = 100;
inline constexpr int32_t kRendererMaxFilterTableSize = 1024;
inline constexpr int32_t kRendererDefaultFilterCode = 0x10001;  // box
inline constexpr int32_t kRendererMaxSkyLightQuality = kRenderSettingsMaxSkyLightQuality;
inline constexpr int32_t kRendererMaxGILevel =
    kRenderSettingsMaxGILevel;  // indirect rays recurse once per level
inline constexpr int32_t kRendererDefaultBucketSize = 32;

// The settings as the renderer uses them; see renderer.cpp for each rule.
T_RenderSettings* Renderer_ClampSettings(T_RenderSettings* settings);

// Bytes the sample buffer of a width x height image with n x n samples a pixel takes, border,
// allocator overhead and row tables included.
uint64_t Renderer_SampleMemory(int32_t width, int32_t height, int32_t n);
// Bytes every allocation of a render with these settings (clamped first) takes: the sample
// buffer, the bucket flags, the filter table, the workers' scratch, and with the size of the
// scene's render data, that data (meshes, light sample sets) and the octree and trace records
// built over it. What a render's memory check compares with the memory available before
// anything is allocated, the scene's render data included.
uint64_t Renderer_MemoryNeeded(const T_RenderSettings* settings, const T_RenderDataSize* data);

// The image and its samples.
class TRenderTarget final : public _I_RENDER_TARGET {
 public:
  // Every pixel of the bordered buffer gets n x n samples of (0, 0, 0, 1), at once or, with
  // `fillNow` false, by FillSamples, which then makes the buffer too. Without memory for the
  // buffer (compared with what the process can still have, Memory_Budget) the target has none.
  TRenderTarget(int32_t width, int32_t height, int32_t n, bool fillNow = true);
  ~TRenderTarget();
  TRenderTarget(const TRenderTarget&) = delete;
  TRenderTarget& operator=(const TRenderTarget&) = delete;

  int GetWidth() const override { return Width; }
  int GetHeight() const override { return Height; }
  int GetAuxA() const override { return 0; }
  int GetAuxB() const override { return 0; }
  T_SampleBuffer* GetSampleBuffer() const override { return Samples; }
  int GetStat(int) const override { return 0; }
  enum class FillResult { Done, Stopped, NoMemory };
  // Gives every pixel its samples, row by row, unless the manager says the render stopped
  // before a row: a large buffer takes a while to fill, and a stop must not wait for it.
  // NoMemory when the buffer cannot be had.
  FillResult FillSamples(_I_RENDER_MANAGER* manager);

 private:
  int32_t Width;
  int32_t Height;
  int32_t N;
  bool Fits = false;  // the buffer is within the memory available
  T_SampleBuffer* Samples = nullptr;
};

struct T_RenderJob;
struct T_MeshOctree;

class T_Renderer_01 final : public _I_RENDERER {
 public:
  explicit T_Renderer_01(const T_RenderSettings& settings);
  ~T_Renderer_01();
  T_Renderer_01(const T_Renderer_01&) = delete;
  T_Renderer_01& operator=(const T_Renderer_01&) = delete;

  int GetWidth() const override;
  int GetHeight() const override;
  T_RenderSettings* GetSettings(T_RenderSettings* out) const override;
  T_Vector4f* GetPixel(T_Vector4f* out, int x, int y) const override;
  T_ColorPacked GetPixelPacked(int x, int y) const override;
  int GetProgress() const override;
  int QueryPixel(int x, int y) const override;
  int Render(const _I_SCENE3D* scene, _I_RENDER_MANAGER* manager) override;

  // A worker's loop: takes buckets from the job's queue until it is empty or the render
  // stopped.
  static void WorkerThreadMain(T_RenderJob* job);

 private:
  // Render once the scene has prepared its data, and once the octree stands.
  int RenderScene(const T_RenderData& data, _I_RENDER_MANAGER* manager);
  int RenderWithOctree(const T_MeshOctree& octree, const T_RenderData& data, _I_RENDER_MANAGER* manager);

  T_RenderSettings Settings;             // clamped
  T_PixelFilterTable* Filter = nullptr;  // null when the table cannot be made
  TRenderTarget Target;
  std::atomic<int32_t> Progress{0};  // per mille; written under RenderQueueMutex
};

// 0 for a non-null settings record and output (-1 otherwise; kRenderStatusNoMemory when not
// even the renderer can be allocated). A renderer whose samples could not be allocated is
// still made, and its Render fails.
int CreateRenderer(const T_RenderSettings* settings, T_Renderer_01** outRenderer);
// Releases the renderer with its target and filter table; null is allowed. 0.
int DestroyRenderer(T_Renderer_01* renderer);

// For tests and benchmarks: renders that start after this call use `workerCount` workers
// (0: one per hardware thread) and, with `resetRandom`, set the random generators' counters
// to 0 before their scene is prepared (its light samples are jittered) and again before
// tracing, so that a render can be repeated exactly.
void Renderer_SetDebugOptions(int32_t workerCount, bool resetRandom);
// Sets the counters to 0 when the option above asks for it; the render manager calls it
// before it prepares a scene.
void Renderer_DebugResetRandom();
