// The render manager: the conversion of linear pixels for display, the sizing of the canvas
// and the float image, bucket marks and copies, and the render thread's life (start, stop,
// refusal while a render thread lives, waiting, Escape, failures).

#include "render/render_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine_object.h"
#include "core/system_memory.h"
#include "platform/keys.h"
#include "render/renderer.h"
#include "scene/plane_light.h"
#include "tests/platform/surface.h"
#include "tests/render/render_scene.h"
#include "tests/support/memory_limits.h"

namespace {

constexpr uint32_t kSentinel = 0x5A5A5A5A;
constexpr uint32_t kMark = 0x00FFE000;

// A renderer that answers from a formula, so every copied pixel is known.
class FakeRenderer final : public _I_RENDERER {
 public:
  FakeRenderer(int width, int height) : Width(width), Height(height) {}

  static T_Vector4f Color(int x, int y) { return {float(x) / 64.0f, float(y) / 32.0f, 0.5f, 1.0f}; }

  int GetWidth() const override { return Width; }
  int GetHeight() const override { return Height; }
  T_RenderSettings* GetSettings(T_RenderSettings* out) const override { return out; }
  T_Vector4f* GetPixel(T_Vector4f* out, int x, int y) const override {
    *out = Uniform ? UniformColor : Color(x, y);
    return out;
  }
  T_ColorPacked GetPixelPacked(int x, int y) const override {
    T_Vector4f c;
    return Color_Float4ToPacked(GetPixel(&c, x, y));
  }
  int GetProgress() const override { return Progress; }
  int QueryPixel(int, int) const override { return -1; }
  int Render(const _I_SCENE3D*, _I_RENDER_MANAGER*) override { return -1; }

  int Width, Height;
  int Progress = 0;
  bool Uniform = false;
  T_Vector4f UniformColor{};
};

// The canvas as Draw shows it on a surface of w x h words filled with kSentinel first: the
// canvas's size is where the sentinel stops.
std::vector<uint32_t> Shown(T_RenderManager& manager, int32_t w, int32_t h) {
  Surface surface(w, h);
  surface.FillWords(kSentinel);
  EXPECT_NE(manager.Draw(0, 0, surface.dc), 0);
  return {surface.bits, surface.bits + size_t(w) * size_t(h)};
}

// Fills the renderer's whole image with one colour through a bucket end.
void PaintAll(T_RenderManager& manager, FakeRenderer& renderer, const T_Vector4f& color) {
  renderer.Uniform = true;
  renderer.UniformColor = color;
  manager.OnBucketEnd(&renderer, {0, 0, renderer.Width, renderer.Height});
  renderer.Uniform = false;
}

// ---- Conversion ----

TEST(RenderManagerConvert, DisplayBytesFollowTheExponentAndSaturate) {
  const std::pair<float, uint8_t> cases[] = {
      {0.5f, 186},  // 0.5^0.45454544 x 255.99 = 186.8
      {1.0f, 255},
      {1.5f, 255},
      {std::numeric_limits<float>::infinity(), 255},
      {0.0f, 0},
      {-0.0f, 0},
      {-0.25f, 0},
      {-std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::denorm_min(), 0},
      {0.99999994f, 255},  // just below 1 still truncates to 255
      {0.218f, 128},       // 0.218^(1/2.2) x 255.99 = 128.3
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(RenderManager_DisplayByte(v), expected) << v;
}

TEST(RenderManagerConvert, DisplayBytesRiseThroughEveryValue) {
  std::set<int> seen;
  int previous = 0;
  for (int i = 0; i <= 1 << 20; ++i) {
    const int b = RenderManager_DisplayByte(float(i) / float(1 << 20));
    ASSERT_GE(b, previous) << i;
    previous = b;
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 256u);
}

TEST(RenderManagerConvert, CanvasWordsAreBlueGreenRedWithTheTopByteZero) {
  EXPECT_EQ(RenderManager_DisplayWord({1, 0, 0, 1}), 0x00FF0000u);
  EXPECT_EQ(RenderManager_DisplayWord({0, 1, 0, 0}), 0x0000FF00u);
  EXPECT_EQ(RenderManager_DisplayWord({0, 0, 1, 1}), 0x000000FFu);
  EXPECT_EQ(RenderManager_DisplayWord({0.5f, 2.0f, -1.0f, 1.0f}), 0x00BAFF00u);
}

// ---- Draw canvas ----

TEST(RenderManagerCanvas, DrawCanvasInitSetsAndSelectsTheDrawingState) {
  T_DrawCanvas record;
  ASSERT_EQ(DrawCanvas_Init(&record, 6, 6, gdi::RGB(255, 0, 0)), 1);
  ASSERT_NE(record.Canvas, nullptr);
  EXPECT_EQ(DibCanvas_GetWidth(record.Canvas), 6u);
  EXPECT_EQ(record.BkMode, gdi::TRANSPARENT);
  EXPECT_EQ(record.BkColor, 0u);
  EXPECT_EQ(record.TextColor, 0u);
  EXPECT_EQ(record.Font.lfHeight, 0);
  EXPECT_EQ(record.Font.lfWidth, 10);
  EXPECT_EQ(record.Font.lfWeight, gdi::FW_NORMAL);
  EXPECT_EQ(record.Font.lfCharSet, gdi::DEFAULT_CHARSET);
  EXPECT_EQ(std::u16string(record.Font.lfFaceName), u"Courier New");
  EXPECT_EQ(record.Pen.lopnStyle, gdi::PS_SOLID);
  EXPECT_EQ(record.Pen.lopnWidth.x, 1);
  EXPECT_EQ(record.Brush.lbColor, 0xFFFFFFu);

  // The selected pen (black) outlines and the selected brush (white) fills.
  ASSERT_NE(DibCanvas_Rectangle(record.Canvas, 1, 1, 5, 5), 0);
  const auto at = [&](uint32_t x, uint32_t y) {
    return *DibCanvas_GetPixelPtr(record.Canvas, x, y) & 0xFFFFFFu;
  };
  EXPECT_EQ(at(0, 0), 0xFF0000u);  // the red fill, untouched
  EXPECT_EQ(at(1, 1), 0u);
  EXPECT_EQ(at(4, 2), 0u);
  EXPECT_EQ(at(2, 2), 0xFFFFFFu);
  EXPECT_EQ(at(3, 3), 0xFFFFFFu);
  EXPECT_EQ(at(5, 5), 0xFF0000u);
  DibCanvas_Destroy(record.Canvas);

  EXPECT_EQ(DrawCanvas_Init(nullptr, 4, 4, 0), 0);
}

// ---- Manager without a render thread ----

TEST(RenderManager, StartsIdleWithABlackCanvasAndNoImage) {
  T_RenderManager manager(64, 64);
  const std::vector<uint32_t> shown = Shown(manager, 70, 66);
  for (int y = 0; y < 66; ++y) {
    for (int x = 0; x < 70; ++x)
      ASSERT_EQ(shown[y * 70 + x], x < 64 && y < 64 ? 0u : kSentinel) << x << "," << y;
  }
  T_Vector4f row[64];
  EXPECT_EQ(manager.GetImageWidth(), 0);
  EXPECT_EQ(manager.GetImageHeight(), 0);
  EXPECT_EQ(manager.GetImageRow(row, 0, 0, 0), nullptr);
  EXPECT_EQ(manager.IsRendering(), 0);
  EXPECT_EQ(manager.Stop(), 0);
  EXPECT_EQ(manager.StopAndWait(), 0);
  EXPECT_EQ(manager.GetProgress(), 0);
  EXPECT_EQ(manager.GetUpdateCount(), 0);
  EXPECT_EQ(manager.GetRenderStatus(), 0);
  EXPECT_EQ(manager.Start(nullptr), -1);
}

TEST(RenderManager, RenderBeginSizesTheCanvasAndTheFloatImage) {
  T_RenderManager manager(64, 64);
  FakeRenderer small(40, 30);
  manager.OnRenderBegin(&small);
  EXPECT_EQ(manager.GetImageWidth(), 40);
  EXPECT_EQ(manager.GetImageHeight(), 30);
  std::vector<uint32_t> shown = Shown(manager, 100, 40);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(shown[y * 100 + x], x < 40 && y < 30 ? 0u : kSentinel) << x << "," << y;
  }

  // A new image starts transparent black, not with what the memory held.
  std::vector<T_Vector4f> pixels(40 * 30, T_Vector4f{9, 9, 9, 9});
  ASSERT_NE(manager.GetImageRow(pixels.data(), 0, 0, 40 * 30), nullptr);
  for (const T_Vector4f& p : pixels) ASSERT_TRUE(p.x == 0 && p.y == 0 && p.z == 0 && p.w == 0);

  // The same size again keeps the image and what it holds.
  manager.OnBucketEnd(&small, {0, 0, 40, 30});
  manager.OnRenderBegin(&small);
  T_Vector4f p;
  ASSERT_NE(manager.GetImageRow(&p, 29, 39, 1), nullptr);
  EXPECT_EQ(p.x, FakeRenderer::Color(39, 29).x);
  EXPECT_EQ(p.y, FakeRenderer::Color(39, 29).y);

  // Wider than the allocation: a new canvas whose new part is white (the brush colour), the
  // old top-left part copied in; the image is made anew.
  FakeRenderer wide(100, 20);
  manager.OnRenderBegin(&wide);
  EXPECT_EQ(manager.GetImageWidth(), 100);
  EXPECT_EQ(manager.GetImageHeight(), 20);
  shown = Shown(manager, 100, 21);
  EXPECT_EQ(shown[0], RenderManager_DisplayWord(FakeRenderer::Color(0, 0)));
  EXPECT_EQ(shown[19 * 100 + 39], RenderManager_DisplayWord(FakeRenderer::Color(39, 19)));
  EXPECT_EQ(shown[19 * 100 + 40], 0x00FFFFFFu);
  EXPECT_EQ(shown[99], 0x00FFFFFFu);
  EXPECT_EQ(shown[20 * 100], kSentinel);
  ASSERT_NE(manager.GetImageRow(&p, 0, 0, 1), nullptr);
  EXPECT_EQ(p.x, 0.0f);
}

TEST(RenderManager, BucketBeginClearsToBlackAndMarksTheCorners) {
  T_RenderManager manager(64, 64);
  FakeRenderer renderer(64, 64);
  manager.OnRenderBegin(&renderer);
  PaintAll(manager, renderer, {1, 1, 1, 1});
  manager.Draw(0, 0, nullptr);  // takes the update count

  manager.OnBucketBegin(&renderer, {16, 8, 48, 40});
  EXPECT_EQ(manager.GetUpdateCount(), 1);
  const std::vector<uint32_t> shown = Shown(manager, 64, 64);
  int marks = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint32_t word = shown[y * 64 + x];
      const bool inside = x >= 16 && x < 48 && y >= 8 && y < 40;
      if (!inside) {
        ASSERT_EQ(word, 0x00FFFFFFu) << x << "," << y;
        continue;
      }
      const int dx = std::min(x - 16, 47 - x);
      const int dy = std::min(y - 8, 39 - y);
      const bool corner = (dx == 0 && dy < 5) || (dy == 0 && dx < 5);
      ASSERT_EQ(word, corner ? kMark : 0u) << x << "," << y;
      marks += corner;
    }
  }
  EXPECT_EQ(marks, 36);  // four corners of nine pixels
}

// The marks of a bucket as the rule reads: each stroke's ends clamped into the bucket, put
// in order, clamped into the image, and every pixel between them marked.
std::set<std::pair<int, int>> ExpectedMarks(const T_ImageRect& r, int width, int height) {
  const int strokes[8][4] = {
      {r.x0, r.y0, r.x0 + 4, r.y0},
      {r.x1 - 5, r.y0, r.x1 - 1, r.y0},
      {r.x0, r.y1 - 1, r.x0 + 4, r.y1 - 1},
      {r.x1 - 5, r.y1 - 1, r.x1 - 1, r.y1 - 1},
      {r.x0, r.y0 + 1, r.x0, r.y0 + 4},
      {r.x0, r.y1 - 5, r.x0, r.y1 - 2},
      {r.x1 - 1, r.y0 + 1, r.x1 - 1, r.y0 + 4},
      {r.x1 - 1, r.y1 - 5, r.x1 - 1, r.y1 - 2},
  };
  std::set<std::pair<int, int>> marks;
  for (const auto& s : strokes) {
    int xa = std::clamp(s[0], r.x0, r.x1 - 1), ya = std::clamp(s[1], r.y0, r.y1 - 1);
    int xb = std::clamp(s[2], r.x0, r.x1 - 1), yb = std::clamp(s[3], r.y0, r.y1 - 1);
    if (xa > xb) std::swap(xa, xb);
    if (ya > yb) std::swap(ya, yb);
    xa = std::clamp(xa, 0, width - 1), xb = std::clamp(xb, 0, width - 1);
    ya = std::clamp(ya, 0, height - 1), yb = std::clamp(yb, 0, height - 1);
    for (int y = ya; y <= yb; ++y) {
      for (int x = xa; x <= xb; ++x) marks.insert({x, y});
    }
  }
  return marks;
}

TEST(RenderManager, MarksOfSmallAndEdgeBucketsFollowTheStrokeRule) {
  T_RenderManager manager(24, 20);
  FakeRenderer renderer(24, 20);
  manager.OnRenderBegin(&renderer);
  for (int w = 1; w <= 12; ++w) {
    for (int h = 1; h <= 12; ++h) {
      // One bucket at the top-left, one against the bottom-right edge of the image.
      for (const T_ImageRect r : {T_ImageRect{1, 2, 1 + w, 2 + h}, T_ImageRect{24 - w, 20 - h, 24, 20}}) {
        PaintAll(manager, renderer, {1, 1, 1, 1});
        manager.OnBucketBegin(&renderer, r);
        const std::vector<uint32_t> shown = Shown(manager, 24, 20);
        const auto expected = ExpectedMarks(r, 24, 20);
        for (int y = 0; y < 20; ++y) {
          for (int x = 0; x < 24; ++x) {
            const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
            const uint32_t want = expected.count({x, y}) ? kMark : inside ? 0u : 0x00FFFFFFu;
            ASSERT_EQ(shown[y * 24 + x], want) << w << "x" << h << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(RenderManager, BucketEndCopiesDisplayAndLinearPixelsOfItsRectangleOnly) {
  T_RenderManager manager(64, 64);
  FakeRenderer renderer(40, 24);
  manager.OnRenderBegin(&renderer);
  renderer.Progress = 345;
  manager.OnBucketEnd(&renderer, {8, 4, 24, 12});
  EXPECT_EQ(manager.GetProgress(), 345);
  EXPECT_EQ(manager.GetUpdateCount(), 1);

  const std::vector<uint32_t> shown = Shown(manager, 40, 24);
  std::vector<T_Vector4f> image(40 * 24);
  ASSERT_NE(manager.GetImageRow(image.data(), 0, 0, 40 * 24), nullptr);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
      const T_Vector4f want = inside ? FakeRenderer::Color(x, y) : T_Vector4f{};
      const T_Vector4f& got = image[y * 40 + x];
      ASSERT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w) << x << "," << y;
      ASSERT_EQ(shown[y * 40 + x], inside ? RenderManager_DisplayWord(want) : 0u) << x << "," << y;
    }
  }

  // An empty rectangle copies nothing but still takes the progress and counts (Shown drew,
  // which took the count before).
  renderer.Progress = 400;
  manager.OnBucketEnd(&renderer, {30, 5, 30, 9});
  EXPECT_EQ(manager.GetProgress(), 400);
  EXPECT_EQ(manager.GetUpdateCount(), 1);
}

TEST(RenderManager, WithoutAFloatImageTheCanvasTakesPackedPixels) {
  T_RenderManager manager(8, 2);
  // Too large for a float image or a canvas: the canvas keeps its size and no image exists.
  FakeRenderer renderer(1 << 30, 1);
  manager.OnRenderBegin(&renderer);
  EXPECT_EQ(manager.GetImageWidth(), 0);
  T_Vector4f p;
  EXPECT_EQ(manager.GetImageRow(&p, 0, 0, 1), nullptr);

  manager.OnBucketEnd(&renderer, {0, 0, 8, 1});
  const std::vector<uint32_t> shown = Shown(manager, 8, 2);
  for (int x = 0; x < 8; ++x) {
    // Linear bytes, no exponent: red x/64 x 255.99998, green 0, blue 0.5 -> 127.
    const uint32_t red = uint32_t(float(x) / 64.0f * 255.99998f);
    EXPECT_EQ(shown[x], red << 16 | 127u) << x;
    EXPECT_EQ(shown[8 + x], 0u);
  }
}

TEST(RenderManager, ImageRowsReadAnyRangeInsideTheImage) {
  T_RenderManager manager(64, 64);
  FakeRenderer renderer(16, 8);
  manager.OnRenderBegin(&renderer);
  manager.OnBucketEnd(&renderer, {0, 0, 16, 8});

  struct Case {
    int y, x, n;
    int expectedCount;  // 0: refused
  };
  const Case cases[] = {
      {0, 0, 0, 16},  // 0 means one image width
      {7, 0, 0, 16},  // the last row
      {0, 15, 2, 2},  // runs on into the next row
      {3, 4, 5, 5},
      {0, 0, 128, 128},  // the whole image
      {7, 15, 1, 1},
      {8, 0, 0, 0},   // below the image
      {7, 15, 2, 0},  // past the last pixel
      {7, 1, 0, 0},   // a width from x = 1 of the last row
      {0, 0, 129, 0},
      {-1, 0, 1, 0},
      {0, -1, 1, 0},
      {0, 0, -1, 0},
      {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<T_Vector4f> out(130, T_Vector4f{-7, -7, -7, -7});
    T_Vector4f* got = manager.GetImageRow(out.data(), c.y, c.x, c.n);
    if (c.expectedCount == 0) {
      EXPECT_EQ(got, nullptr) << c.y << "," << c.x << "," << c.n;
      continue;
    }
    ASSERT_EQ(got, out.data()) << c.y << "," << c.x << "," << c.n;
    for (int i = 0; i < c.expectedCount; ++i) {
      const int index = c.y * 16 + c.x + i;
      ASSERT_EQ(out[i].x, FakeRenderer::Color(index % 16, index / 16).x) << i;
      ASSERT_EQ(out[i].y, FakeRenderer::Color(index % 16, index / 16).y) << i;
    }
    EXPECT_EQ(out[c.expectedCount].x, -7.0f);
  }
  EXPECT_EQ(manager.GetImageRow(nullptr, 0, 0, 0), nullptr);
}

TEST(RenderManager, DrawBlitsAtItsOffsetAndTakesTheUpdateCount) {
  T_RenderManager manager(4, 3);
  FakeRenderer renderer(4, 3);
  manager.OnRenderBegin(&renderer);
  manager.OnBucketBegin(&renderer, {0, 0, 4, 3});
  manager.OnBucketEnd(&renderer, {0, 0, 4, 3});
  EXPECT_EQ(manager.GetUpdateCount(), 2);

  Surface surface(6, 5);
  surface.FillWords(kSentinel);
  EXPECT_NE(manager.Draw(2, 1, surface.dc), 0);
  EXPECT_EQ(manager.GetUpdateCount(), 0);
  EXPECT_EQ(surface.Word(1, 1), kSentinel);
  EXPECT_EQ(surface.Word(2, 1), RenderManager_DisplayWord(FakeRenderer::Color(0, 0)));
  EXPECT_EQ(surface.Word(5, 3), RenderManager_DisplayWord(FakeRenderer::Color(3, 2)));
  EXPECT_EQ(surface.Word(5, 4), kSentinel);
}

// ---- The render thread, with a real scene ----

// Polls like the main window's timer until the render is over; false after the time-out.
bool WaitForEnd(T_RenderManager& manager, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (manager.IsRendering() != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A whole render that nobody stops: its thread ends by itself and is joined.
void RenderToEnd(T_RenderManager& manager, const _I_SCENE3D* scene) {
  ASSERT_EQ(manager.Start(scene), 0);
  ASSERT_TRUE(WaitForEnd(manager));
  EXPECT_EQ(manager.StopAndWait(), 0);
}

class RenderManagerThread : public ::testing::Test {
 protected:
  void SetUp() override {
    Renderer_SetDebugOptions(1, true);
    keys::ClearAll();
  }
  void TearDown() override { Renderer_SetDebugOptions(0, false); }

  // Renders the scene at 32 x 16 pixels of one sample to the end: a render that fits
  // anywhere.
  void RenderSmallToEnd(T_RenderManager& manager) {
    T_RenderSettings settings;
    Scene.Scene.GetRenderSettings(&settings);
    settings.Width = 32;
    settings.Height = 16;
    settings.SamplesPerPixel = 1;
    Scene.Scene.SetRenderSettings(&settings);
    RenderToEnd(manager, &Scene.Scene);
  }

  TestScene Scene{32, 16};
};

TEST_F(RenderManagerThread, RendersASceneToTheEndIntoCanvasAndImage) {
  T_RenderManager manager(64, 64);
  RenderToEnd(manager, &Scene.Scene);
  EXPECT_EQ(manager.GetRenderStatus(), 0);
  EXPECT_EQ(manager.GetProgress(), 1000);
  ASSERT_EQ(manager.GetImageWidth(), 32);
  ASSERT_EQ(manager.GetImageHeight(), 16);
  EXPECT_GT(manager.GetUpdateCount(), 0);

  // The canvas shows exactly the display form of the float image, and the scene is seen.
  std::vector<T_Vector4f> image(32 * 16);
  ASSERT_NE(manager.GetImageRow(image.data(), 0, 0, 32 * 16), nullptr);
  const std::vector<uint32_t> shown = Shown(manager, 32, 16);
  int lit = 0;
  for (int i = 0; i < 32 * 16; ++i) {
    ASSERT_EQ(shown[i], RenderManager_DisplayWord(image[i])) << i;
    lit += image[i].x > 0.0f;
  }
  EXPECT_GT(lit, 0);
  EXPECT_EQ(manager.GetUpdateCount(), 0);
}

// Holds every render in OnRenderBegin until released.
class HeldManager final : public T_RenderManager {
 public:
  HeldManager() : T_RenderManager(64, 64) {}
  void OnRenderBegin(_I_RENDERER* renderer) override {
    std::unique_lock lock(Mutex);
    Entered = true;
    Changed.notify_all();
    Changed.wait(lock, [this] { return !Held; });
    T_RenderManager::OnRenderBegin(renderer);
  }
  void WaitUntilEntered() {
    std::unique_lock lock(Mutex);
    Changed.wait(lock, [this] { return Entered; });
  }
  void Release() {
    std::lock_guard lock(Mutex);
    Held = false;
    Changed.notify_all();
  }

 private:
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Held = true;
  bool Entered = false;
};

TEST_F(RenderManagerThread, StartIsRefusedUntilTheRenderThreadHasWhollyEnded) {
  HeldManager manager;
  ASSERT_EQ(manager.Start(&Scene.Scene), 0);
  manager.WaitUntilEntered();
  EXPECT_EQ(manager.Start(&Scene.Scene), -1);
  EXPECT_EQ(manager.IsRendering(), 1);
  EXPECT_EQ(manager.Stop(), 1);
  EXPECT_EQ(manager.Stop(), 0);
  EXPECT_EQ(manager.IsRendering(), 0);
  // The flag is down but the thread still renders: still refused.
  EXPECT_EQ(manager.Start(&Scene.Scene), -1);
  manager.Release();
  manager.StopAndWait();
  ASSERT_EQ(manager.Start(&Scene.Scene), 0);
  EXPECT_EQ(manager.IsRendering(), 1);
  ASSERT_TRUE(WaitForEnd(manager));
  manager.StopAndWait();
  EXPECT_EQ(manager.GetProgress(), 1000);
  EXPECT_EQ(manager.GetRenderStatus(), 0);
}

TEST_F(RenderManagerThread, StopAndWaitEndsTheRenderSoAStartIsAcceptedAtOnce) {
  T_RenderManager manager(64, 64);
  ASSERT_EQ(manager.Start(&Scene.Scene), 0);
  EXPECT_EQ(manager.StopAndWait(), 1);
  EXPECT_EQ(manager.IsRendering(), 0);
  EXPECT_EQ(manager.GetRenderStatus(), 0);  // a stopped render is not a failure
  RenderToEnd(manager, &Scene.Scene);
  EXPECT_EQ(manager.GetProgress(), 1000);
}

TEST_F(RenderManagerThread, ProgressAndUpdatesStartFromZeroWithEachRender) {
  T_RenderManager manager(64, 64);
  RenderToEnd(manager, &Scene.Scene);
  ASSERT_EQ(manager.GetProgress(), 1000);
  ASSERT_GT(manager.GetUpdateCount(), 0);

  std::unique_lock queue(RenderQueueMutex);
  ASSERT_EQ(manager.Start(&Scene.Scene), 0);
  EXPECT_EQ(manager.GetProgress(), 0);
  EXPECT_EQ(manager.GetUpdateCount(), 0);
  manager.Stop();
  queue.unlock();
  manager.StopAndWait();
}

TEST_F(RenderManagerThread, HeldEscapeStopsTheRender) {
  T_RenderManager manager(64, 64);
  std::unique_lock queue(RenderQueueMutex);
  ASSERT_EQ(manager.Start(&Scene.Scene), 0);
  EXPECT_EQ(manager.SampleEscapeKey(), 0);
  EXPECT_EQ(manager.IsRendering(), 1);
  // The workers read only the flag: a held key stops nothing until the interface thread
  // samples it.
  keys::SetKeyDown(keys::VK_ESCAPE, true);
  EXPECT_EQ(manager.IsRendering(), 1);
  EXPECT_EQ(manager.SampleEscapeKey(), 1);
  EXPECT_EQ(manager.IsRendering(), 0);
  EXPECT_EQ(manager.SampleEscapeKey(), 0);  // already stopped
  keys::SetKeyDown(keys::VK_ESCAPE, false);
  EXPECT_EQ(manager.IsRendering(), 0);  // stays stopped
  EXPECT_EQ(manager.Stop(), 0);
  queue.unlock();
  manager.StopAndWait();
}

TEST_F(RenderManagerThread, EscapeTappedBetweenTwoSamplesStopsTheRenderButNotOneTappedBeforeStart) {
  T_RenderManager manager(64, 64);
  std::unique_lock queue(RenderQueueMutex);
  // Before the render: forgotten when it starts.
  keys::SetKeyDown(keys::VK_ESCAPE, true);
  keys::SetKeyDown(keys::VK_ESCAPE, false);
  ASSERT_EQ(manager.Start(&Scene.Scene), 0);
  EXPECT_EQ(manager.SampleEscapeKey(), 0);
  EXPECT_EQ(manager.IsRendering(), 1);
  // During the render, pressed and let go between two samples.
  keys::SetKeyDown(keys::VK_ESCAPE, true);
  keys::SetKeyDown(keys::VK_ESCAPE, false);
  EXPECT_EQ(manager.IsRendering(), 1);
  EXPECT_EQ(manager.SampleEscapeKey(), 1);
  EXPECT_EQ(manager.IsRendering(), 0);
  queue.unlock();
  manager.StopAndWait();
}

// A scene whose render data cannot be made.
class FailingScene final : public _I_SCENE3D {
 public:
  int PrepareRender(T_RenderData* out) const override {
    *out = T_RenderData{};
    return kSceneStatusNoMemory;
  }
  int FreeRenderData(T_RenderData* data) const override {
    *data = T_RenderData{};
    return 0;
  }
  int GetRenderSettings(T_RenderSettings* out) const override {
    *out = T_RenderSettings{};
    return 0;
  }
  int SetRenderSettings(const T_RenderSettings*) override { return 0; }
  int GetRenderDataSize(T_RenderDataSize* out) const override {
    *out = T_RenderDataSize{};
    return 0;
  }
};

TEST_F(RenderManagerThread, FailedRendersLeaveTheirStatusAndReturnToIdle) {
  T_RenderManager manager(64, 64);
  FailingScene failing;
  EXPECT_EQ(manager.Start(&failing), 0);
  EXPECT_EQ(manager.IsRendering(), 0);
  EXPECT_EQ(manager.GetRenderStatus(), kRenderStatusNoMemory);

  // A render that needs more memory than there is ends before anything is allocated, and
  // says how much it needs.
  T_RenderSettings settings;
  Scene.Scene.GetRenderSettings(&settings);
  settings.Width = 1 << 20;
  settings.Height = 1 << 20;
  Scene.Scene.SetRenderSettings(&settings);
  RenderToEnd(manager, &Scene.Scene);
  EXPECT_EQ(manager.GetRenderStatus(), kRenderStatusNeedsMemory);
  EXPECT_GT(manager.GetRenderMemoryNeeded(), manager.GetRenderMemoryAvailable());
  EXPECT_GT(manager.GetRenderMemoryNeeded(), uint64_t{1} << 40);
  EXPECT_EQ(manager.GetImageWidth(), 0);

  // The next good render clears the status.
  RenderSmallToEnd(manager);
  EXPECT_EQ(manager.GetRenderStatus(), 0);
  EXPECT_EQ(manager.GetImageWidth(), 32);
}

// The check compares every allocation of the render (samples, canvas, float image, octree,
// overhead) with what the process can have now, not the memory installed: a render a little
// larger than that is refused before anything is allocated, and says how much it needs.
TEST_F(RenderManagerThread, ARenderLargerThanTheMemoryAvailableNowIsRefusedBeforeAllocating) {
  const uint64_t available = Memory_Budget();
  if (available == kMemoryNoLimit) GTEST_SKIP() << "the system does not say";
  T_RenderManager manager(64, 64);
  T_RenderSettings settings;
  Scene.Scene.GetRenderSettings(&settings);
  settings.SamplesPerPixel = 16;
  const uint64_t perPixel = Renderer_SampleMemory(1000, 1000, 16) / 1000000;
  const auto side = int32_t(std::sqrt(double(available) * 1.05 / double(perPixel)));
  settings.Width = settings.Height = side;
  Scene.Scene.SetRenderSettings(&settings);
  ASSERT_EQ(manager.Start(&Scene.Scene), 0);
  EXPECT_EQ(manager.IsRendering(), 0);
  EXPECT_EQ(manager.GetRenderStatus(), kRenderStatusNeedsMemory);
  const uint64_t needed = manager.GetRenderMemoryNeeded();
  EXPECT_GT(needed, manager.GetRenderMemoryAvailable());
  // Samples, then the canvas and the float image on top.
  EXPECT_GE(needed, Renderer_SampleMemory(side, side, 16) + uint64_t(side) * uint64_t(side) * 20);
  EXPECT_EQ(manager.GetImageWidth(), 0);
  manager.StopAndWait();

  // A render that fits starts, and its figures are there too.
  RenderSmallToEnd(manager);
  EXPECT_EQ(manager.GetRenderStatus(), 0);
  EXPECT_GT(manager.GetRenderMemoryNeeded(), Renderer_SampleMemory(32, 16, 1));
}

// Starts a render of the scene that must be refused with `status` before a single allocation.
void ExpectRefusedWithoutAllocating(T_RenderManager& manager, const T_Scene3D& scene, int status) {
  Mem_SetDebugAllocFailures(INT64_MAX, 0);
  const int started = manager.Start(&scene);
  EXPECT_EQ(Mem_SetDebugAllocFailures(-1, 0), 0);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(manager.IsRendering(), 0);
  EXPECT_EQ(manager.GetRenderStatus(), status);
}

// The scene's own parts count in the check, and are counted before any is built: a sky of
// 256 directions a pattern (about 670 MB of samples) where half a gigabyte is left is refused
// without a single allocation, and says what it needs.
TEST_F(RenderManagerThread, TheScenesSamplesAreCountedBeforeTheyAreBuilt) {
  const FakeMemoryRoot root;
  root.SetMachine(kGiB);
  T_RenderSettings settings;
  Scene.Scene.GetRenderSettings(&settings);
  settings.SkyLightQuality = 256;
  Scene.Scene.SetRenderSettings(&settings);
  T_RenderManager manager(64, 64);
  ExpectRefusedWithoutAllocating(manager, Scene.Scene, kRenderStatusNeedsMemory);
  EXPECT_EQ(manager.GetRenderMemoryAvailable(), 512 * kMiB);
  EXPECT_GT(manager.GetRenderMemoryNeeded(), LightSamples_MemoryNeeded(65536, 256));

  settings.SkyLightQuality = 2;
  Scene.Scene.SetRenderSettings(&settings);
  RenderSmallToEnd(manager);
  EXPECT_EQ(manager.GetRenderStatus(), 0);
}

// Sets the scene's render to about 1.1 GiB: 400 x 400 pixels of 16 x 16 samples.
void SetGigabyteRender(T_Scene3D* scene) {
  T_RenderSettings settings;
  scene->GetRenderSettings(&settings);
  settings.Width = settings.Height = 400;
  settings.SamplesPerPixel = 16;
  scene->SetRenderSettings(&settings);
}

// Besides the machine's available memory, the process's address-space limit and its control
// group's limit bound what a render may take: a render past the least of them, less the
// reserve, is refused at once with the figures of the message, and one within them runs.
TEST_F(RenderManagerThread, ARenderPastAProcessLimitIsRefusedAtOnce) {
  const struct {
    const char* what;
    void (*limit)(const FakeMemoryRoot&);
    T_MemoryRoom room;
  } cases[] = {
      {"the machine",
       [](const FakeMemoryRoot& r) { r.SetMachine(900 * kMiB); },
       {900 * kMiB, kMemoryNoLimit, kMemoryNoLimit}},
      {"the address space",
       [](const FakeMemoryRoot& r) {
         r.SetMachine(16 * kGiB);
         r.SetAddressSpace(6000000000, 4608 * kMiB);
       },
       {16 * kGiB, 6000000000 - 4608 * kMiB, kMemoryNoLimit}},
      {"the control group",
       [](const FakeMemoryRoot& r) {
         r.SetMachine(16 * kGiB);
         r.SetGroupPath("/user.slice/app.scope");
         r.SetGroup("/user.slice/app.scope", "max", 0);
         r.SetGroup("/user.slice", std::to_string(2 * kGiB), 1200 * kMiB);
       },
       {16 * kGiB, kMemoryNoLimit, 848 * kMiB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FakeMemoryRoot root;
    c.limit(root);
    T_RenderManager manager(64, 64);
    SetGigabyteRender(&Scene.Scene);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(manager.Start(&Scene.Scene), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(manager.IsRendering(), 0);
    EXPECT_EQ(manager.GetRenderStatus(), kRenderStatusNeedsMemory);
    EXPECT_GT(manager.GetRenderMemoryNeeded(), kGiB);
    EXPECT_EQ(manager.GetRenderMemoryAvailable(), Memory_BudgetOf(c.room));
    EXPECT_EQ(manager.GetImageWidth(), 0);

    RenderSmallToEnd(manager);
    EXPECT_EQ(manager.GetRenderStatus(), 0);
    EXPECT_EQ(manager.GetImageWidth(), 32);
  }
}

// The same under a real address-space limit (as `prlimit --as` sets it), in a child process:
// a render the machine could hold but the limit cannot is refused at once, rather than
// filling the address space and failing half-way, or going on without its sky: a render of
// 1.1 GiB of samples, and a small one under a sky of 256 directions a pattern (about 670 MB).
TEST_F(RenderManagerThread, ARenderPastARealAddressSpaceLimitIsRefusedAtOnce) {
  const struct {
    const char* what;
    void (*set)(T_Scene3D*);
  } cases[] = {
      {"samples", SetGigabyteRender},
      {"the sky",
       [](T_Scene3D* scene) {
         T_RenderSettings settings;
         scene->GetRenderSettings(&settings);
         settings.SkyLightQuality = 256;
         scene->SetRenderSettings(&settings);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestScene small(32, 32);
    c.set(&small.Scene);
    const T_Scene3D* scene = &small.Scene;
    const int code = RunWithAddressSpaceRoom(512 * kMiB, [scene] {
      T_RenderManager manager(64, 64);
      const int started = manager.Start(scene);
      const bool refused = manager.IsRendering() == 0 &&
                           manager.GetRenderStatus() == kRenderStatusNeedsMemory &&
                           manager.GetRenderMemoryAvailable() <= 256 * kMiB;
      manager.StopAndWait();
      return started == 0 && refused ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
  }
}

// Every term of the check before a render saturates: a scene count that stopped at UINT64_MAX
// or an image too large to count reads as more than any budget, never as a few kilobytes.
TEST(RenderMemoryEstimate, EveryTermSaturates) {
  T_RenderSettings settings;
  T_Scene3D().GetRenderSettings(&settings);
  const struct {
    const char* what;
    uint64_t bytes, faces;
    int32_t geometries, lights;
  } cases[] = {
      {"the scene's bytes, then its meshes' records", UINT64_MAX, 0, 1, 0},
      {"the scene's faces, then its lights' records", 0, UINT64_MAX, 0, 1},
      {"every count at its end", UINT64_MAX, UINT64_MAX, INT32_MAX, INT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    T_RenderDataSize size;
    size.Bytes = c.bytes;
    size.FaceCount = c.faces;
    size.GeometryCount = c.geometries;
    size.LightCount = c.lights;
    EXPECT_EQ(Renderer_MemoryNeeded(&settings, &size), UINT64_MAX);
  }
  EXPECT_EQ(Renderer_SampleMemory(INT32_MAX, INT32_MAX, 16), UINT64_MAX);
  settings.Width = settings.Height = INT32_MAX;
  EXPECT_EQ(Renderer_MemoryNeeded(&settings, nullptr), UINT64_MAX);
}

T_LightPlane* NamedPlaneLight(int32_t columns, int32_t rows, int32_t patterns) {
  auto* light = new T_LightPlane(10.0f, 10.0f);
  light->SetName(u"PlaneLight");
  light->SetWidthSamples(columns);
  light->SetLengthSamples(rows);
  light->SetNumPatterns(patterns);
  return light;
}

// A mesh or a light sample set past what one block can hold cannot be had whatever the
// memory: the render is refused before anything is allocated, naming the object and its
// counts, and not as memory that ran out or is short, even where it is short as well.
TEST_F(RenderManagerThread, AnObjectPastWhatOneBlockHoldsIsRefusedByName) {
  const struct {
    const char* what;
    uint64_t machine;
    T_Object3D* (*make)();
    T_OversizedObject expected;  // its index is the object's, after the sphere and the floor
  } cases[] = {
      {"a light of 4.3 GB where 64 GiB are free",
       64 * kGiB,
       []() -> T_Object3D* { return NamedPlaneLight(1300, 1300, 64); },
       {2, TYPEID_LIGHTPLANE, u"PlaneLight", 0, 1300, 1300, 64}},
      {"a light whose size is past any count",
       64 * kGiB,
       []() -> T_Object3D* { return NamedPlaneLight(1000000, 1000000, 1000000); },
       {2, TYPEID_LIGHTPLANE, u"PlaneLight", 0, 1000000, 1000000, 1000000}},
      {"a light past its limit where the memory is short too",
       64 * kMiB,
       []() -> T_Object3D* { return NamedPlaneLight(1300, 1300, 64); },
       {2, TYPEID_LIGHTPLANE, u"PlaneLight", 0, 1300, 1300, 64}},
      {"a sphere of 2^31 - 1 segments, as a file may hold it",
       64 * kGiB,
       []() -> T_Object3D* {
         auto* sphere = new T_GeomSphere(10.0f, INT32_MAX);
         sphere->SetName(u"Sphere");
         return sphere;
       },
       {2, TYPEID_SPHERE, u"Sphere", 4611686007689969668u, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestScene scene(32, 16);
    scene.Scene.AddObject(c.make(), 0);
    // Its estimate, were it asked, holds at least the scene's part: never wrapped round.
    T_RenderDataSize size;
    scene.Scene.GetRenderDataSize(&size);
    T_RenderSettings settings;
    scene.Scene.GetRenderSettings(&settings);
    EXPECT_GE(Renderer_MemoryNeeded(&settings, &size), size.Bytes);
    const FakeMemoryRoot root;
    root.SetMachine(c.machine);
    T_RenderManager manager(64, 64);
    ExpectRefusedWithoutAllocating(manager, scene.Scene, kRenderStatusObjectTooLarge);
    const T_OversizedObject& object = manager.GetOversizedObject();
    EXPECT_EQ(object.Index, c.expected.Index);
    EXPECT_EQ(object.TypeId, c.expected.TypeId);
    EXPECT_TRUE(object.Name == c.expected.Name);
    EXPECT_EQ(object.Faces, c.expected.Faces);
    EXPECT_EQ(object.Columns, c.expected.Columns);
    EXPECT_EQ(object.Rows, c.expected.Rows);
    EXPECT_EQ(object.Patterns, c.expected.Patterns);
    EXPECT_EQ(manager.GetImageWidth(), 0);

    // Without it the scene renders, and nothing is said of an object any more.
    scene.Scene.SetSelected(2);
    scene.Scene.DeleteSelected();
    RenderToEnd(manager, &scene.Scene);
    EXPECT_EQ(manager.GetRenderStatus(), 0);
    EXPECT_EQ(manager.GetOversizedObject().Index, -1);
  }
}

// A render whose thread cannot be started (at the process's thread limit) ends at once with
// its own status; what was prepared for it is freed, and the next render runs.
TEST_F(RenderManagerThread, ARenderWhoseThreadCannotStartEndsWithItsStatus) {
  T_RenderManager manager(64, 64);
  RenderManager_SetDebugRefuseThreads(true);
  EXPECT_EQ(manager.Start(&Scene.Scene), 0);
  RenderManager_SetDebugRefuseThreads(false);
  EXPECT_EQ(manager.IsRendering(), 0);
  EXPECT_EQ(manager.GetRenderStatus(), kRenderStatusNoThread);
  EXPECT_EQ(manager.StopAndWait(), 0);
  RenderSmallToEnd(manager);
  EXPECT_EQ(manager.GetRenderStatus(), 0);
  EXPECT_EQ(manager.GetImageWidth(), 32);
}

TEST_F(RenderManagerThread, DestroyingTheManagerStopsAndJoinsItsRender) {
  auto manager = std::make_unique<T_RenderManager>(64, 64);
  ASSERT_EQ(manager->Start(&Scene.Scene), 0);
  manager.reset();  // the sanitizers see any use of the freed manager by its thread
  SUCCEED();
}

// The outcome of one render: its status, and its float image and canvas when it ended well.
struct RenderOutcome {
  int status;
  std::vector<T_Vector4f> image;
  std::vector<uint32_t> shown;
};

RenderOutcome RenderOnce(const T_Scene3D& scene, int32_t width, int32_t height) {
  T_RenderManager manager(64, 64);
  RenderToEnd(manager, &scene);
  RenderOutcome outcome{manager.GetRenderStatus(), {}, {}};
  if (outcome.status != 0) return outcome;
  outcome.image.resize(size_t(width) * size_t(height));
  if (manager.GetImageRow(outcome.image.data(), 0, 0, width * height) == nullptr) outcome.image.clear();
  outcome.shown = Shown(manager, width, height);
  return outcome;
}

// The canvas of linear pixels shown packed, as it is without a float image.
std::vector<uint32_t> PackedCanvas(const std::vector<T_Vector4f>& image) {
  std::vector<uint32_t> words;
  for (const T_Vector4f& c : image) {
    const T_ColorPacked p = Color_Float4ToPacked(&c);
    words.push_back((p & 0xFF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu));
  }
  return words;
}

bool SameImage(const RenderOutcome& a, const RenderOutcome& b) {
  return a.shown == b.shown && a.image.size() == b.image.size() &&
         std::memcmp(a.image.data(), b.image.data(), a.image.size() * sizeof(T_Vector4f)) == 0;
}

// Whichever single allocation of a small render fails, from the preparation of its scene (a
// mesh, the sky's samples, a light's samples) to its last bucket, the render either ends for
// want of memory or gives the very image it gives when none fails: never a render shown as
// done with an object or a light missing.
TEST_F(RenderManagerThread, ASingleAllocationThatFailsNeverEndsAsDoneWithADifferentImage) {
#if defined(__SANITIZE_THREAD__)
  // Some 1500 renders, each building the sky's 65536 patterns: over a minute under the thread
  // checker, which finds nothing here that the other threaded tests do not cover.
  GTEST_SKIP() << "a sweep of single failures, run in the builds without the thread checker";
#endif
  constexpr int32_t kSide = 4;
  T_Scene3D& scene = Scene.Scene;
  T_RenderSettings settings;
  scene.GetRenderSettings(&settings);
  settings.Width = settings.Height = kSide;
  scene.SetRenderSettings(&settings);
  auto* light = new T_LightPlane(80.0f, 80.0f);
  light->SetNumPatterns(2);
  light->SetPosition({0.0f, 0.0f, 120.0f});
  light->SetRotation({180.0f, 0.0f, 0.0f});
  scene.AddObject(light, 0);

  Mem_SetDebugAllocFailures(INT64_MAX, 0);
  const RenderOutcome expected = RenderOnce(scene, kSide, kSide);
  const int64_t allocations = Mem_SetDebugAllocFailures(-1, 0);
  ASSERT_EQ(expected.status, 0);
  ASSERT_EQ(expected.image.size(), size_t(kSide * kSide));
  // Each part shows: without the light the image differs.
  light->SetEnabled(0);
  ASSERT_FALSE(SameImage(RenderOnce(scene, kSide, kSide), expected));
  light->SetEnabled(1);

  ASSERT_GT(allocations, 36 * 36);
  for (int64_t k = 0; k < allocations; ++k) {
    Mem_SetDebugAllocFailures(k, 1);
    const RenderOutcome outcome = RenderOnce(scene, kSide, kSide);
    Mem_SetDebugAllocFailures(-1, 0);
    if (outcome.status == kRenderStatusNoMemory) continue;
    ASSERT_EQ(outcome.status, 0) << "allocation " << k << " of " << allocations;
    if (outcome.image.empty()) {
      // Without its float image the canvas shows the same pixels, packed without the display
      // exponent.
      ASSERT_EQ(outcome.shown, PackedCanvas(expected.image)) << "allocation " << k << " of " << allocations;
      continue;
    }
    ASSERT_TRUE(SameImage(outcome, expected)) << "allocation " << k << " of " << allocations;
  }
}

// ---- Memory after a render ----

// Polls until `done` holds; false after the time-out.
template <class Done> bool PollUntil(Done done, std::chrono::seconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The render thread's last step after freeing its renderer: once for every render that ran,
// whether it ended by itself or was stopped.
TEST_F(RenderManagerThread, EveryRenderThreadHandsFreedMemoryBackOnce) {
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "to the end");
    const uint64_t before = Memory_ReleaseFreedCalls();
    HeldManager manager;
    ASSERT_EQ(manager.Start(&Scene.Scene), 0);
    manager.WaitUntilEntered();
    if (stopped) manager.Stop();
    manager.Release();
    ASSERT_TRUE(WaitForEnd(manager));
    manager.StopAndWait();
    // The next start joins the thread; one whose scene fails runs no thread of its own.
    FailingScene failing;
    ASSERT_TRUE(PollUntil([&] { return manager.Start(&failing) == 0; }));
    EXPECT_EQ(manager.GetRenderStatus(), kRenderStatusNoMemory);
    EXPECT_EQ(Memory_ReleaseFreedCalls(), before + 1);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

// The process's resident bytes, 0 when the system does not say.
uint64_t ResidentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "re");
  if (file == nullptr) return 0;
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  return read == 2 ? resident * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

// A render's samples are millions of small blocks freed on its threads. Once the render
// thread has ended, the idle process holds no more than the finished image (its float pixels
// and display canvas) above what it held before, not the samples' memory as well.
TEST_F(RenderManagerThread, AfterARenderTheIdleProcessHoldsOnlyTheFinishedImage) {
  if (kSanitizerAllocator) {
    GTEST_SKIP() << "the sanitizers' allocator stands in for the system's; measured in builds without them";
  }
  if (ResidentBytes() == 0) GTEST_SKIP() << "the system does not say";
  // Every worker, each with a heap of its own.
  Renderer_SetDebugOptions(0, false);
  constexpr int32_t kWidth = 160, kHeight = 120, kSamples = 16;
  T_RenderSettings settings;
  Scene.Scene.GetRenderSettings(&settings);
  settings.Width = kWidth;
  settings.Height = kHeight;
  settings.SamplesPerPixel = kSamples;
  Scene.Scene.SetRenderSettings(&settings);
  constexpr uint64_t kSlack = uint64_t{48} << 20;
  const uint64_t samples = Renderer_SampleMemory(kWidth, kHeight, kSamples);
  ASSERT_GT(samples, 3 * kSlack);  // a render whose samples would show

  T_RenderManager manager(64, 64);
  Memory_ReleaseFreed();  // what earlier tests left, so that the render cannot reuse it
  const uint64_t before = ResidentBytes();
  const uint64_t limit = before + uint64_t(kWidth) * kHeight * 20 + kSlack;
  RenderToEnd(manager, &Scene.Scene);
  ASSERT_EQ(manager.GetRenderStatus(), 0);
  ASSERT_EQ(manager.GetImageWidth(), kWidth);
  uint64_t after = 0;
  EXPECT_TRUE(PollUntil([&] { return (after = ResidentBytes()) <= limit; }))
      << "idle before " << (before >> 20) << " MiB, after " << (after >> 20) << " MiB, samples "
      << (samples >> 20) << " MiB";
}

}  // namespace
