#pragma once
// The three interfaces between the render manager, the renderer and the tracer. Their
// virtual operations stand in a fixed order; none of them is deletable through the
// interface.

#include <cstdint>

#include "core/color.h"
#include "core/vector.h"
#include "render/sample_buffer.h"
#include "scene/render_settings.h"
#include "scene/scene3d.h"

class _I_RENDER_MANAGER;

// A rectangle of image pixels, x1 and y1 exclusive.
struct T_ImageRect {
  int32_t x0, y0, x1, y1;
};

// Render statuses besides 0 (success) and -1 (a null scene or manager).
// Memory ran out during the render: for the scene's render data (a mesh, the sky's or a
// light's samples), or for the renderer, its sample buffer, filter table, octree, trace
// records or bucket queue. Nothing was rendered.
inline constexpr int kRenderStatusNoMemory = -3;
// The scene could not give its render data for a reason other than memory.
inline constexpr int kRenderStatusSceneFailed = -4;
// A render whose estimate does not fit in the memory the process can still have: refused by
// the render manager before anything was allocated. The manager's GetRenderMemoryNeeded and
// GetRenderMemoryAvailable give the figures for the message.
inline constexpr int kRenderStatusNeedsMemory = -6;
// A render with a mesh or light sample set past what one block can hold, whatever the memory:
// refused by the render manager before anything was allocated. The manager's
// GetOversizedObject names the object.
inline constexpr int kRenderStatusObjectTooLarge = -7;

class _I_RENDERER {
 public:
  // The clamped image size.
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  // Copies the clamped settings out; returns out (null for a null out).
  virtual T_RenderSettings* GetSettings(T_RenderSettings* out) const = 0;
  // The filtered linear colour of image pixel (x, y); out, or null when it cannot be
  // computed (out is then (0, 0, 0, 0)).
  virtual T_Vector4f* GetPixel(T_Vector4f* out, int x, int y) const = 0;
  // GetPixel packed to bytes; 0 when GetPixel fails.
  virtual T_ColorPacked GetPixelPacked(int x, int y) const = 0;
  // Done buckets per mille.
  virtual int GetProgress() const = 0;
  // Not provided by this renderer: -1.
  virtual int QueryPixel(int x, int y) const = 0;
  // Renders the scene on the calling thread, reporting to the manager. 0, or a negative
  // status (nothing was rendered and no manager callback ran).
  virtual int Render(const _I_SCENE3D* scene, _I_RENDER_MANAGER* manager) = 0;

 protected:
  ~_I_RENDERER() = default;
};

class _I_RENDER_TARGET {
 public:
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual int GetAuxA() const = 0;
  virtual int GetAuxB() const = 0;
  // Null when the sample buffer could not be made.
  virtual T_SampleBuffer* GetSampleBuffer() const = 0;
  virtual int GetStat(int i) const = 0;

 protected:
  ~_I_RENDER_TARGET() = default;
};

class _I_RENDER_MANAGER {
 public:
  // On the render thread, before any worker starts.
  virtual void OnRenderBegin(_I_RENDERER* renderer) = 0;
  // On the render thread, after the workers have been joined.
  virtual void OnRenderEnd(_I_RENDERER* renderer) = 0;
  // On a worker, for a non-empty rectangle of image pixels it is about to trace.
  virtual void OnBucketBegin(_I_RENDERER* renderer, const T_ImageRect& rect) = 0;
  // On a worker when the rectangle is traced, and once on the render thread for the whole
  // image at the end of a render.
  virtual void OnBucketEnd(_I_RENDERER* renderer, const T_ImageRect& rect) = 0;
  // 1 while the render is to go on; read by the workers and the render thread.
  virtual int IsRendering() = 0;
  virtual int GetProgress() = 0;
  // Clears the running flag: 1 if it was set, 0 if not.
  virtual int Stop() = 0;
  // -1 when a render is running; otherwise starts one and returns 0.
  virtual int Start(const _I_SCENE3D* scene) = 0;

 protected:
  ~_I_RENDER_MANAGER() = default;
};
