#pragma once
// The render manager runs one render at a time for the application and listens to the
// renderer. It owns the frame buffer shown on screen (a 32-bit canvas) and the linear float
// image that the saving commands read, and the render thread that creates, runs and
// destroys a renderer.
//
// Threads: the interface thread calls Start, Stop, StopAndWait, SampleEscapeKey,
// IsRendering, the getters, Draw and the image readers; the render thread calls
// OnRenderBegin, OnRenderEnd and the final OnBucketEnd; every worker calls IsRendering,
// OnBucketBegin and OnBucketEnd.
// - The running flag, update counter, progress and status are atomics. Workers read only
//   the running flag; the Escape key is sampled into it on the interface thread.
// - The canvas and the float image are reallocated only in OnRenderBegin, before the
//   workers start, under locks that Draw and the image readers take too.
// - Workers store canvas pixels as relaxed atomic words without a lock (disjoint buckets),
//   so Draw may show a bucket half written; the next Draw corrects it. Their float rows go
//   into the image under the image lock, held for one row copy, because the saving command
//   may read the image while a render writes it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/dib_canvas.h"
#include "core/image_buffer.h"
#include "core/vector.h"
// The frame buffer is a DIB canvas drawn through the 2D layer: its drawing state (pen, brush,
// font, colours) is the layer's own records, and Draw blits to one of its device contexts.
#include "platform/gdi.h"
#include "render/render_interfaces.h"
#include "scene/scene3d.h"

// Status of a render whose thread could not be started.
inline constexpr int kRenderStatusNoThread = -5;

// For tests: while set, no render thread can be started, as at the process's thread limit.
void RenderManager_SetDebugRefuseThreads(bool refuse);

// The 2D drawing state around a DIB canvas: what DrawCanvas_Init creates and selects into
// it. The canvas owns the pen, brush and font selected into it.
struct T_DrawCanvas {
  gdi::COLORREF BkColor = 0;
  int BkMode = gdi::TRANSPARENT;
  gdi::COLORREF TextColor = 0;
  gdi::LOGFONTW Font{};
  gdi::LOGPEN Pen{};
  gdi::LOGBRUSH Brush{};
  T_DibCanvas* Canvas = nullptr;
};

// Creates the canvas filled with the colour, sets the record's drawing state (transparent
// text background, black text, a "Courier New" font 10 pixels wide, a solid black pen one
// pixel wide, a solid white brush), selects the font, brush and pen into the canvas and
// returns the result of selecting the pen: 1, or 0 when the canvas could not be made.
int DrawCanvas_Init(T_DrawCanvas* canvas, uint32_t width, uint32_t height, gdi::COLORREF fill);

// A linear channel value as a display byte: 0 for v <= 0 and NaN, 255 for v >= 1, else
// v^(1/2.2) x 255.99 truncated, in single precision.
uint8_t RenderManager_DisplayByte(float v);
// A linear RGBA pixel as a canvas word: blue, green, red from the low byte up, top byte 0.
uint32_t RenderManager_DisplayWord(const T_Vector4f& linear);

struct T_RenderThreadArg;
class T_Renderer_01;

class T_RenderManager : public _I_RENDER_MANAGER {
 public:
  // A black canvas of width x height, no float image, idle.
  T_RenderManager(uint32_t width, uint32_t height);
  // Stops a running render and joins its thread before anything is freed.
  virtual ~T_RenderManager();
  T_RenderManager(const T_RenderManager&) = delete;
  T_RenderManager& operator=(const T_RenderManager&) = delete;

  // ---- Renderer callbacks ----
  // Sizes the canvas (a new allocation filled white) and the float image to the renderer.
  void OnRenderBegin(_I_RENDERER* renderer) override;
  void OnRenderEnd(_I_RENDERER* renderer) override;
  // Clears the rectangle to black and marks its corners.
  void OnBucketBegin(_I_RENDERER* renderer, const T_ImageRect& rect) override;
  // Copies the rectangle's filtered pixels into the canvas (display exponent) and the
  // float image (linear), and takes the renderer's progress.
  void OnBucketEnd(_I_RENDERER* renderer, const T_ImageRect& rect) override;

  // ---- Control ----
  // The running flag, and nothing else: workers ask before every pixel.
  int IsRendering() override;
  // On the interface thread, from the timer that follows a render: stops the render when
  // Escape is held (whichever window has the focus) or was pressed since the previous sample
  // (or since Start, which forgets earlier presses). 1 when this call stopped it.
  int SampleEscapeKey();
  int GetProgress() override;
  int Stop() override;
  // -1 while the running flag is set or the previous render thread has not yet wholly
  // ended (a render thread's final Stop must never end a later render), and for a null
  // scene. Otherwise starts a render of the scene as it stands now and returns 0: its render
  // data (with a copy of the camera) and settings are taken here, on the calling thread, so
  // the interface may navigate and change settings during the render. A render that cannot
  // be prepared or started ends at once and leaves its status. Before anything is
  // allocated, every allocation of the render (the scene's render data with its meshes and
  // light samples, renderer, octree, canvas, float image) is estimated and compared with the
  // memory the process can still have (Memory_Budget: the machine's available memory, the
  // address-space limit and the control group's limit, less a reserve): a render that does
  // not fit ends at once with kRenderStatusNeedsMemory. Before that, a scene with a mesh or
  // light sample set that no block can hold ends at once with kRenderStatusObjectTooLarge,
  // whatever the memory. A render that runs out of memory all the same, also while its scene
  // is prepared, ends with kRenderStatusNoMemory.
  int Start(const _I_SCENE3D* scene) override;
  // Stops a render and waits until its workers have ended and its render data is freed;
  // what commands that reset, reload or close the scene call first. Returns at once after a
  // stop, whatever the image and bucket size: the renderer's own memory is released by the
  // render thread after this returns (a following Start or the destructor joins it).
  // Returns what Stop returned.
  int StopAndWait();
  // 0 while a render runs and after one that ended well (or before any); otherwise the
  // failing status of the last render: kRenderStatusObjectTooLarge (refused: an object's mesh
  // or samples cannot be had), kRenderStatusNeedsMemory (refused: its estimate did not fit),
  // kRenderStatusNoMemory (memory ran out while its scene was prepared, or while it
  // was made or rendered), kRenderStatusSceneFailed (the scene could not give its render data
  // for another reason), kRenderStatusNoThread or a renderer's status.
  int GetRenderStatus() const;
  // Bytes the last render asked to start needs (its estimate), and the bytes the process
  // could still have (Memory_Budget) when it was refused or, after it ran out of memory, once
  // its memory was given back: what a next render can have. kMemoryNoLimit when nothing
  // tells; 0 before the estimate is made.
  uint64_t GetRenderMemoryNeeded() const;
  uint64_t GetRenderMemoryAvailable() const;
  // After kRenderStatusObjectTooLarge, the first object past its block's limit, as it was when
  // the render was asked for; an empty record (index -1) otherwise. Interface thread only.
  const T_OversizedObject& GetOversizedObject() const;

  // ---- Interface thread ----
  // Blits the whole canvas to (x, y) of the context and returns the blit's result. The
  // update counter is taken (set to 0) before the blit, so an update that lands during the
  // blit is counted for the next Draw.
  int Draw(int32_t x, int32_t y, gdi::HDC dc);
  int GetUpdateCount() const;
  // The float image's size; 0 when there is none.
  int GetImageWidth() const;
  int GetImageHeight() const;
  // Copies n pixels (0: one image width) of the float image starting at pixel index
  // y x width + x into out; out, or null when there is no image or the range leaves it.
  T_Vector4f* GetImageRow(T_Vector4f* out, int y, int x, int n) const;

 private:
  static void RenderThreadMain(std::unique_ptr<T_RenderThreadArg> arg);
  // What the render thread does once the scene is taken; returns the render's status.
  int RunRenderer(T_RenderThreadArg* arg, T_Renderer_01** renderer);
  // Destroys the renderer (null is allowed) and hands the freed memory back to the system.
  static void ReleaseRenderer(T_Renderer_01* renderer);
  void StoreBucketRow(_I_RENDERER* renderer, int32_t y, int32_t x0, int32_t x1, T_Vector4f* row);
  void JoinRenderThread();
  // Waits until the render thread has released the scene (or there is none).
  void WaitForRenderRelease();
  // The float image's description, all 0 without an image; under ImageMutex.
  T_ImageDesc ImageDescLocked() const;

  T_DrawCanvas DrawCanvas;
  T_ImageBuffer* Image = nullptr;  // null until the first render begins
  mutable std::mutex CanvasMutex;  // canvas reallocation against Draw
  mutable std::mutex ImageMutex;   // image reallocation and row writes against the readers

  std::atomic<int32_t> Running{0};
  std::atomic<int32_t> UpdateCount{0};
  std::atomic<int32_t> Progress{0};
  std::atomic<int32_t> Status{0};
  std::atomic<uint64_t> MemoryNeeded{0};
  std::atomic<uint64_t> MemoryAvailable{0};
  // Written and read by the interface thread only (Start and the getter).
  T_OversizedObject Oversized;

  // Touched by the interface thread only; joinable from Start until joined.
  std::thread RenderThread;
  // Set by the render thread as its last step.
  std::atomic<bool> RenderThreadEnded{true};
  // Set by the render thread once its workers have ended and the render data is freed, the
  // running flag down; under ReleaseMutex, signalled through Released.
  bool RenderReleased = true;
  std::mutex ReleaseMutex;
  std::condition_variable Released;
};
