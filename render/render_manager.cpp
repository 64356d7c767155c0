#include "render/render_manager.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "core/byte_count.h"
#include "core/system_memory.h"
#include "platform/keys.h"
#include "render/renderer.h"

namespace {

// 1/2.2 as a float, and the scale that keeps 1.0 below 256.
constexpr float kDisplayExponent = 0.45454544f;
constexpr float kDisplayScale = 255.99f;

// Corner marks of a bucket in progress: red 255, green 224, blue 0.
constexpr uint32_t kBucketMarkWord = 0x00FFE000;

// Arm length of a corner mark, in pixels.
constexpr int32_t kMarkArm = 5;

std::atomic<bool> DebugRefuseThreads{false};

// The renderer's image size, negative sides read as 0.
T_ImageRect ImageBounds(const _I_RENDERER* renderer) {
  return {0, 0, std::max(renderer->GetWidth(), 0), std::max(renderer->GetHeight(), 0)};
}

// The part of a rectangle inside another (x1, y1 exclusive); empty when x1 <= x0 or y1 <= y0.
T_ImageRect Intersect(const T_ImageRect& a, const T_ImageRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

bool IsEmpty(const T_ImageRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

void FillCanvas(T_DibCanvas* canvas, const T_ImageRect& r, uint32_t word) {
  for (int32_t y = r.y0; y < r.y1; ++y) {
    for (int32_t x = r.x0; x < r.x1; ++x) DibCanvas_StorePixel(canvas, uint32_t(x), uint32_t(y), word);
  }
}

// The eight arms of the corner marks of r, each from its first pixel (x0, y0) to its last
// (x1, y1), both included.
void DrawCornerMarks(T_DibCanvas* canvas, const T_ImageRect& r, const T_ImageRect& clip) {
  const int32_t a = kMarkArm - 1;
  const int32_t right = r.x1 - 1;
  const int32_t bottom = r.y1 - 1;
  const T_ImageRect strokes[8] = {
      {r.x0, r.y0, r.x0 + a, r.y0},            // top-left, across
      {right - a, r.y0, right, r.y0},          // top-right, across
      {r.x0, bottom, r.x0 + a, bottom},        // bottom-left, across
      {right - a, bottom, right, bottom},      // bottom-right, across
      {r.x0, r.y0 + 1, r.x0, r.y0 + a},        // top-left, down
      {r.x0, bottom - a, r.x0, bottom - 1},    // bottom-left, down
      {right, r.y0 + 1, right, r.y0 + a},      // top-right, down
      {right, bottom - a, right, bottom - 1},  // bottom-right, down
  };
  // In buckets smaller than an arm the strokes overlap; the parts outside the bucket and
  // the canvas are dropped.
  const T_ImageRect inside = Intersect(r, clip);
  for (const T_ImageRect& s : strokes) {
    FillCanvas(canvas, Intersect({s.x0, s.y0, s.x1 + 1, s.y1 + 1}, inside), kBucketMarkWord);
  }
}

// A packed colour (red in the low byte) as a canvas word (blue in the low byte), top byte 0.
uint32_t CanvasWordFromPacked(T_ColorPacked c) {
  return (c & 0xFF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
}

// Transparent black, so a render saved before it ends shows no stale memory; null without
// memory or for an empty size (the canvas is then fed packed pixels).
T_ImageBuffer* CreateFloatImage(uint32_t width, uint32_t height) {
  // The gamma is recorded for the savers; the pixels themselves are linear.
  const T_ImageDesc desc{
      width, height, kPixelRgbaF32, {22000, 22000, 22000, 22000}, {0.0f, 0.0f, 0.0f, 0.0f}};
  T_ImageBuffer* image = nullptr;
  if (Image_Create(&image, &desc) != 0) return nullptr;
  const std::vector<T_Vector4f> black(width);
  for (uint32_t y = 0; y < height; ++y) Image_WritePixels(image, black.data(), y * width, width);
  return image;
}

}  // namespace

// What a render reads of the scene, taken on the interface thread when the render starts:
// the render data (meshes, lights and a copy of the render camera) and the render settings.
// The interface thread may then go on navigating the camera and writing the settings while
// the render runs, since the render thread never reads the scene's own records. The render
// data still points at the scene's materials and textures: commands that change or free
// those stop the render and wait for its thread first (StopAndWait).
class T_PreparedScene final : public _I_SCENE3D {
 public:
  explicit T_PreparedScene(const _I_SCENE3D* scene) : Scene(scene) { Scene->GetRenderSettings(&Settings); }
  ~T_PreparedScene() { Scene->FreeRenderData(&Data); }  // what the renderer did not take
  T_PreparedScene(const T_PreparedScene&) = delete;
  T_PreparedScene& operator=(const T_PreparedScene&) = delete;

  // The scene's status: 0, or a failure with nothing kept.
  int Prepare() {
    Renderer_DebugResetRandom();
    return Scene->PrepareRender(&Data);
  }

  // Every allocation the render of the scene makes, counted before any is made: the scene's
  // render data of the given size, the renderer's, and the manager's canvas and float image
  // for its size.
  uint64_t MemoryNeeded(const T_RenderDataSize& size) const {
    T_RenderSettings clamped = Settings;
    Renderer_ClampSettings(&clamped);
    const uint64_t pixels = uint64_t(clamped.Width) * uint64_t(clamped.Height);
    return ByteCount_Add(Renderer_MemoryNeeded(&clamped, &size),
                         ByteCount_Mul(pixels, sizeof(uint32_t) + sizeof(T_Vector4f)));
  }

  // Hands the prepared data over once (the caller frees it with FreeRenderData); a second
  // call gets an empty record and -1.
  int PrepareRender(T_RenderData* out) const override {
    if (out == nullptr || Taken) return -1;
    *out = std::exchange(Data, T_RenderData{});
    Taken = true;
    return 0;
  }
  int FreeRenderData(T_RenderData* data) const override { return Scene->FreeRenderData(data); }
  int GetRenderSettings(T_RenderSettings* out) const override {
    if (out == nullptr) return -1;
    *out = Settings;
    return 0;
  }
  int SetRenderSettings(const T_RenderSettings* settings) override {
    if (settings == nullptr) return -1;
    Settings = *settings;
    return 0;
  }
  int GetRenderDataSize(T_RenderDataSize* out) const override { return Scene->GetRenderDataSize(out); }

 private:
  const _I_SCENE3D* Scene;
  T_RenderSettings Settings;
  // Handed over by the const PrepareRender of the interface.
  mutable T_RenderData Data;
  mutable bool Taken = false;
};

struct T_RenderThreadArg {
  T_RenderThreadArg(T_RenderManager* manager, const _I_SCENE3D* scene) : Manager(manager), Scene(scene) {}
  T_RenderManager* Manager;
  T_PreparedScene Scene;
};

// ---- Conversions ----

uint8_t RenderManager_DisplayByte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN as well
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::pow(v, kDisplayExponent) * kDisplayScale);
}

uint32_t RenderManager_DisplayWord(const T_Vector4f& linear) {
  return uint32_t(RenderManager_DisplayByte(linear.z)) | uint32_t(RenderManager_DisplayByte(linear.y)) << 8 |
         uint32_t(RenderManager_DisplayByte(linear.x)) << 16;
}

// ---- Draw canvas ----

int DrawCanvas_Init(T_DrawCanvas* canvas, uint32_t width, uint32_t height, gdi::COLORREF fill) {
  if (canvas == nullptr) return 0;
  canvas->Canvas = DibCanvas_Create(width, height, fill);
  canvas->BkColor = 0;
  canvas->BkMode = gdi::TRANSPARENT;
  canvas->TextColor = 0;
  canvas->Font = gdi::LOGFONTW{};
  canvas->Font.lfWidth = 10;
  canvas->Font.lfWeight = gdi::FW_NORMAL;
  canvas->Font.lfCharSet = gdi::DEFAULT_CHARSET;
  std::copy_n(u"Courier New", 12, canvas->Font.lfFaceName);
  canvas->Pen = {gdi::PS_SOLID, {1, 0}, 0};
  canvas->Brush = {gdi::BS_SOLID, 0xFFFFFF, 0};

  DibCanvas_SelectFont(canvas->Canvas, gdi::CreateFontIndirectW(&canvas->Font));
  DibCanvas_SelectBrush(canvas->Canvas, gdi::CreateBrushIndirect(&canvas->Brush));
  const int selected = DibCanvas_SelectPen(canvas->Canvas, gdi::CreatePenIndirect(&canvas->Pen));
  DibCanvas_SetBkColor(canvas->Canvas, canvas->BkColor);
  DibCanvas_SetBkMode(canvas->Canvas, canvas->BkMode);
  return selected;
}

// ---- Manager ----

T_RenderManager::T_RenderManager(uint32_t width, uint32_t height) {
  DrawCanvas_Init(&DrawCanvas, width, height, 0);
}

T_RenderManager::~T_RenderManager() {
  Stop();
  JoinRenderThread();
  if (Image != nullptr) Image_Destroy(Image);
  DibCanvas_Destroy(DrawCanvas.Canvas);
}

void T_RenderManager::OnRenderBegin(_I_RENDERER* renderer) {
  const T_ImageRect bounds = ImageBounds(renderer);
  const auto width = uint32_t(bounds.x1);
  const auto height = uint32_t(bounds.y1);
  {
    std::lock_guard lock(CanvasMutex);
    T_DibCanvas* canvas = DrawCanvas.Canvas;
    if (DibCanvas_GetWidth(canvas) != width || DibCanvas_GetHeight(canvas) != height) {
      DibCanvas_Resize(canvas, width, height, DrawCanvas.Brush.lbColor);
    }
  }
  std::lock_guard lock(ImageMutex);
  T_ImageDesc desc;
  if (Image != nullptr && Image_GetDesc(Image, &desc) == 0 &&
      (desc.width != width || desc.height != height)) {
    Image_Destroy(Image);
    Image = nullptr;
  }
  if (Image == nullptr) Image = CreateFloatImage(width, height);
}

void T_RenderManager::OnRenderEnd(_I_RENDERER*) {}

void T_RenderManager::OnBucketBegin(_I_RENDERER* renderer, const T_ImageRect& rect) {
  const T_ImageRect bounds = ImageBounds(renderer);
  FillCanvas(DrawCanvas.Canvas, Intersect(rect, bounds), 0);
  DrawCornerMarks(DrawCanvas.Canvas, rect, bounds);
  UpdateCount.fetch_add(1);
}

void T_RenderManager::OnBucketEnd(_I_RENDERER* renderer, const T_ImageRect& rect) {
  Progress.store(renderer->GetProgress());
  const T_ImageRect r = Intersect(rect, ImageBounds(renderer));
  if (!IsEmpty(r)) {
    // The image was made in OnRenderBegin, before this render's workers started, and is not
    // replaced until the next render begins.
    const bool haveImage = Image != nullptr;
    std::vector<T_Vector4f> row(haveImage ? size_t(r.x1 - r.x0) : 0);
    for (int32_t y = r.y0; y < r.y1; ++y) {
      if (haveImage) {
        StoreBucketRow(renderer, y, r.x0, r.x1, row.data());
      } else {
        for (int32_t x = r.x0; x < r.x1; ++x) {
          DibCanvas_StorePixel(DrawCanvas.Canvas, uint32_t(x), uint32_t(y),
                               CanvasWordFromPacked(renderer->GetPixelPacked(x, y)));
        }
      }
    }
  }
  UpdateCount.fetch_add(1);
}

void T_RenderManager::StoreBucketRow(_I_RENDERER* renderer, int32_t y, int32_t x0, int32_t x1,
                                     T_Vector4f* row) {
  for (int32_t x = x0; x < x1; ++x) {
    T_Vector4f& c = row[x - x0];
    if (renderer->GetPixel(&c, x, y) == nullptr) c = T_Vector4f{};
    DibCanvas_StorePixel(DrawCanvas.Canvas, uint32_t(x), uint32_t(y), RenderManager_DisplayWord(c));
  }
  const auto first = uint32_t(y) * uint32_t(renderer->GetWidth()) + uint32_t(x0);
  std::lock_guard lock(ImageMutex);
  Image_WritePixels(Image, row, first, uint32_t(x1 - x0));
}

int T_RenderManager::IsRendering() { return Running.load(); }

int T_RenderManager::SampleEscapeKey() {
  // A tap that began and ended between two samples (the interface thread may be drawing a
  // large frame for a while) counts as much as a key held now.
  const bool tapped = keys::TakeKeyPress(keys::VK_ESCAPE);
  if (!tapped && !Key_IsDown(keys::VK_ESCAPE)) return 0;
  return Stop();
}

int T_RenderManager::GetProgress() { return Progress.load(); }

int T_RenderManager::Stop() { return Running.exchange(0) != 0 ? 1 : 0; }

int T_RenderManager::Start(const _I_SCENE3D* scene) {
  if (scene == nullptr || Running.load() != 0) return -1;
  if (RenderThread.joinable()) {
    // A thread that has released its scene and stopped only frees its renderer now: waiting
    // for that cannot end a later render. One still working is refused.
    std::unique_lock lock(ReleaseMutex);
    if (!RenderReleased) return -1;
    lock.unlock();
    RenderThread.join();
  }
  UpdateCount.store(0);
  Progress.store(0);
  Status.store(0);
  MemoryNeeded.store(0);
  MemoryAvailable.store(0);
  Oversized = T_OversizedObject{};

  auto arg = std::make_unique<T_RenderThreadArg>(this, scene);
  // Checked before the scene builds anything: its sky and light samples alone may be the
  // largest part.
  T_RenderDataSize size;
  arg->Scene.GetRenderDataSize(&size);
  // A mesh or sample set that no block can hold cannot be had whatever the memory: that, not
  // the memory, is what the user must hear of, even when the render would not fit either.
  if (size.Oversized.Index >= 0) {
    Oversized = std::move(size.Oversized);
    Status.store(kRenderStatusObjectTooLarge);
    return 0;
  }
  const uint64_t needed = arg->Scene.MemoryNeeded(size);
  const uint64_t available = Memory_Budget();
  MemoryNeeded.store(needed);
  MemoryAvailable.store(available);
  if (needed > available) {
    Status.store(kRenderStatusNeedsMemory);
    return 0;
  }
  if (const int prepared = arg->Scene.Prepare(); prepared != 0) {
    // The message tells what a next render can have, once what was built is freed.
    arg.reset();
    MemoryAvailable.store(Memory_Budget());
    Status.store(prepared == kSceneStatusNoMemory ? kRenderStatusNoMemory : kRenderStatusSceneFailed);
    return 0;
  }
  // Samples count presses from here on: an Escape that closed a window before this render
  // asked nothing of it.
  keys::TakeKeyPress(keys::VK_ESCAPE);
  Running.store(1);
  RenderThreadEnded.store(false);
  {
    std::lock_guard lock(ReleaseMutex);
    RenderReleased = false;
  }
  try {
    if (DebugRefuseThreads.load())
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    RenderThread = std::thread(RenderThreadMain, std::move(arg));
  } catch (const std::system_error&) {
    Running.store(0);
    RenderThreadEnded.store(true);
    {
      std::lock_guard lock(ReleaseMutex);
      RenderReleased = true;
    }
    Status.store(kRenderStatusNoThread);
  }
  return 0;
}

int T_RenderManager::StopAndWait() {
  const int stopped = Stop();
  WaitForRenderRelease();
  if (RenderThreadEnded.load(std::memory_order_acquire)) JoinRenderThread();
  return stopped;
}

int T_RenderManager::GetRenderStatus() const { return Status.load(); }

uint64_t T_RenderManager::GetRenderMemoryNeeded() const { return MemoryNeeded.load(); }

uint64_t T_RenderManager::GetRenderMemoryAvailable() const { return MemoryAvailable.load(); }

const T_OversizedObject& T_RenderManager::GetOversizedObject() const { return Oversized; }

void RenderManager_SetDebugRefuseThreads(bool refuse) { DebugRefuseThreads.store(refuse); }

void T_RenderManager::RenderThreadMain(std::unique_ptr<T_RenderThreadArg> arg) {
  T_RenderManager* manager = arg->Manager;
  T_Renderer_01* renderer = nullptr;
  const int status = manager->RunRenderer(arg.get(), &renderer);
  arg.reset();  // frees the render data
  if (status == kRenderStatusNoMemory) {
    // The message tells what a next render can have: measured once this one's memory is
    // back, before the window learns that the render ended.
    ReleaseRenderer(std::exchange(renderer, nullptr));
    manager->MemoryAvailable.store(Memory_Budget());
  }
  if (status != 0) manager->Status.store(status);
  manager->Stop();
  {
    std::lock_guard lock(manager->ReleaseMutex);
    manager->RenderReleased = true;
  }
  manager->Released.notify_all();
  // The samples of a large image are millions of blocks: freeing them takes a while, which
  // nobody waiting for the stop needs to sit through.
  if (renderer != nullptr) ReleaseRenderer(renderer);
  // Last: from here on Start may join this thread and begin the next render.
  manager->RenderThreadEnded.store(true, std::memory_order_release);
}

void T_RenderManager::ReleaseRenderer(T_Renderer_01* renderer) {
  DestroyRenderer(renderer);
  // The samples, octree and render data are freed now, spread over the heaps of this thread
  // and the workers; the allocator would keep them all for the life of the process. The
  // next render's first touch of its fresh pages costs far less than its tracing.
  Memory_ReleaseFreed();
}

int T_RenderManager::RunRenderer(T_RenderThreadArg* arg, T_Renderer_01** renderer) {
  T_RenderSettings settings;
  arg->Scene.GetRenderSettings(&settings);
  const int status = CreateRenderer(&settings, renderer);
  return status == 0 ? (*renderer)->Render(&arg->Scene, this) : status;
}

void T_RenderManager::WaitForRenderRelease() {
  std::unique_lock lock(ReleaseMutex);
  Released.wait(lock, [this] { return RenderReleased; });
}

void T_RenderManager::JoinRenderThread() {
  if (RenderThread.joinable()) RenderThread.join();
}

int T_RenderManager::Draw(int32_t x, int32_t y, gdi::HDC dc) {
  std::lock_guard lock(CanvasMutex);
  UpdateCount.exchange(0);
  return DibCanvas_BlitToDC(DrawCanvas.Canvas, x, y, dc);
}

int T_RenderManager::GetUpdateCount() const { return UpdateCount.load(); }

T_ImageDesc T_RenderManager::ImageDescLocked() const {
  T_ImageDesc desc{};
  if (Image == nullptr || Image_GetDesc(Image, &desc) != 0) desc = T_ImageDesc{};
  return desc;
}

int T_RenderManager::GetImageWidth() const {
  std::lock_guard lock(ImageMutex);
  return int(ImageDescLocked().width);
}

int T_RenderManager::GetImageHeight() const {
  std::lock_guard lock(ImageMutex);
  return int(ImageDescLocked().height);
}

T_Vector4f* T_RenderManager::GetImageRow(T_Vector4f* out, int y, int x, int n) const {
  if (out == nullptr || y < 0 || x < 0 || n < 0) return nullptr;
  std::lock_guard lock(ImageMutex);
  const T_ImageDesc desc = ImageDescLocked();
  if (desc.width == 0) return nullptr;
  const uint64_t first = uint64_t(uint32_t(y)) * desc.width + uint32_t(x);
  const uint32_t count = n == 0 ? desc.width : uint32_t(n);
  if (first > UINT32_MAX) return nullptr;
  return Image_ReadPixels(Image, out, uint32_t(first), count) == 0 ? out : nullptr;
}
