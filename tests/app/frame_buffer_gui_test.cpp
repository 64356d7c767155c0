// The frame-buffer window: drawing the render manager's image through the 2D view, wheel
// zoom about the cursor within its limits, left-drag panning, and resizing.

#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/frame_buffer_form.h"
#include "render/render_manager.h"
#include "tests/render/render_scene.h"
#include "tests/support/widgets_test_main.h"

namespace {

class FrameBufferTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One small render serves every test: a 40 x 20 image.
    manager = new T_RenderManager(64, 64);
    scene = new TestScene(40, 20);
    ASSERT_EQ(manager->Start(&scene->Scene), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return manager->IsRendering() == 0; }, 60000));
    manager->StopAndWait();  // the render has ended by itself; this joins its thread
    ASSERT_EQ(manager->GetProgress(), 1000);
    ASSERT_EQ(manager->GetImageWidth(), 40);
  }
  static void TearDownTestSuite() {
    delete manager;
    delete scene;
  }
  void SetUp() override {
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // The picture point under a window point.
  T_Vector2d PictureAt(double x, double y) const {
    const T_Vector2d in{x, y};
    T_Vector2d out;
    View2D_InverseTransformPoint(window.View, &out, &in);
    return out;
  }
  void Wheel(int delta, QPoint at) {
    QWheelEvent event(at, window.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &event);
  }
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
    QMouseEvent event(type, at, window.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
  }
  uint32_t BackPixel(uint32_t x, uint32_t y) const {
    return *DibCanvas_GetPixelPtr(window.BackBuffer(), x, y) & 0xFFFFFF;
  }

  static T_RenderManager* manager;
  static TestScene* scene;
  TForm_FrameBuffer window;
};

T_RenderManager* FrameBufferTest::manager = nullptr;
TestScene* FrameBufferTest::scene = nullptr;

TEST_F(FrameBufferTest, StartsUnzoomedWithTheImageCentred) {
  EXPECT_EQ(window.windowTitle(), "Form_FrameBuffer");
  EXPECT_EQ(window.RenderManager, nullptr);
  window.DrawImage(nullptr);
  EXPECT_EQ(window.BackBuffer(), nullptr);

  window.DrawImage(manager);
  EXPECT_EQ(window.RenderManager, manager);
  ASSERT_NE(window.BackBuffer(), nullptr);
  EXPECT_EQ(window.BackBuffer()->width, 200u);
  // Image pixel (0, 0) sits 20 left and 10 above the window centre; outside the image black.
  T_DibCanvas* image = DibCanvas_Create(40, 20, 0);
  manager->Draw(0, 0, DibCanvas_GetDC(image));
  int differing = 0;
  for (uint32_t y = 0; y < 20; ++y) {
    for (uint32_t x = 0; x < 40; ++x) {
      differing += BackPixel(80 + x, 40 + y) != (*DibCanvas_GetPixelPtr(image, x, y) & 0xFFFFFF);
    }
  }
  DibCanvas_Destroy(image);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(BackPixel(79, 50), 0u);
  EXPECT_EQ(BackPixel(120, 50), 0u);
  EXPECT_EQ(BackPixel(100, 39), 0u);
  EXPECT_EQ(BackPixel(100, 60), 0u);
}

// A window smaller than the image (an image larger than the screen) shows the image's middle,
// one image pixel a window pixel.
TEST_F(FrameBufferTest, AWindowSmallerThanTheImageShowsItsMiddlePixelForPixel) {
  window.resize(24, 12);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(24, 12); }));
  window.DrawImage(manager);
  ASSERT_EQ(window.BackBuffer()->width, 24u);
  T_DibCanvas* image = DibCanvas_Create(40, 20, 0);
  manager->Draw(0, 0, DibCanvas_GetDC(image));
  // The window's top left pixel shows image pixel (7, 3): the image's middle at the window's
  // middle, within the half pixel by which the view rounds.
  int differing = 0;
  for (uint32_t y = 0; y < 12; ++y) {
    for (uint32_t x = 0; x < 24; ++x) {
      differing += BackPixel(x, y) != (*DibCanvas_GetPixelPtr(image, 7 + x, 3 + y) & 0xFFFFFF);
    }
  }
  DibCanvas_Destroy(image);
  EXPECT_EQ(differing, 0);
}

TEST_F(FrameBufferTest, WheelZoomKeepsThePointUnderTheCursorAndStopsAtItsLimits) {
  window.DrawImage(manager);
  const QPoint cursor(130, 30);
  const T_Vector2d before = PictureAt(cursor.x(), cursor.y());
  Wheel(120, cursor);
  EXPECT_NEAR(View2D_GetZoom(window.View), 0.88, 1e-12);
  const T_Vector2d after = PictureAt(cursor.x(), cursor.y());
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  Wheel(-120, cursor);
  EXPECT_NEAR(View2D_GetZoom(window.View), 0.88 * 1.12, 1e-12);

  for (int i = 0; i < 200; ++i) Wheel(120, cursor);
  EXPECT_EQ(View2D_GetZoom(window.View), kFrameBufferMinZoom);
  EXPECT_EQ(View2D_GetZoomY(window.View), kFrameBufferMinZoom);
  for (int i = 0; i < 400; ++i) Wheel(-120, cursor);
  EXPECT_EQ(View2D_GetZoom(window.View), kFrameBufferMaxZoom);
  EXPECT_EQ(View2D_GetZoomY(window.View), kFrameBufferMaxZoom);
}

TEST_F(FrameBufferTest, ALeftDragPansTheImageWithTheCursorOtherButtonsDoNot) {
  window.DrawImage(manager);
  const T_Vector2d start = PictureAt(100, 50);
  Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {100, 50});
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {130, 70});
  Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {130, 70});
  EXPECT_EQ(View2D_GetPanX(window.View), 0.0);
  EXPECT_EQ(View2D_GetPanY(window.View), 0.0);

  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {100, 50});
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {110, 55});
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {130, 70});
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {130, 70});
  // The picture point that was under the press is under the release.
  const T_Vector2d moved = PictureAt(130, 70);
  EXPECT_NEAR(moved.x, start.x, 1e-9);
  EXPECT_NEAR(moved.y, start.y, 1e-9);
  // A move after the release pans no more.
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {150, 90});
  EXPECT_NEAR(PictureAt(130, 70).x, start.x, 1e-9);
}

TEST_F(FrameBufferTest, ResizingKeepsTheImageCentredAtTheSameZoom) {
  window.DrawImage(manager);
  Wheel(120, {60, 40});
  const double zoom = View2D_GetZoom(window.View);
  const T_Vector2d centre = PictureAt(100, 50);
  window.resize(300, 160);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.BackBuffer()->width == 300u; }));
  EXPECT_EQ(View2D_GetZoom(window.View), zoom);
  const T_Vector2d moved = PictureAt(150, 80);
  EXPECT_NEAR(moved.x, centre.x, 1e-9);
  EXPECT_NEAR(moved.y, centre.y, 1e-9);
}

TEST_F(FrameBufferTest, AManagerWithoutAnImageGivesABlackWindow) {
  T_RenderManager empty(64, 64);
  window.DrawImage(&empty);
  ASSERT_NE(window.BackBuffer(), nullptr);
  for (uint32_t y = 0; y < 100; y += 7) {
    for (uint32_t x = 0; x < 200; x += 7) ASSERT_EQ(BackPixel(x, y), 0u);
  }
}

}  // namespace
