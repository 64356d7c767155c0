#include "viewport/displayer_dx9.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QWidget>

#include <cmath>
#include <memory>

#include "core/color.h"
#include "scene/plane_light.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"
#include "tests/viewport/viewport_fixture.h"
#include "viewport/displayer_gdi.h"

namespace {

std::string EffectText() {
  QFile file(LUNEDRA_VIEWPORT_EFFECT);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

// A channel byte as the device stores a float colour channel.
int Byte(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

void ExpectColorNear(gdi::COLORREF actual, int r, int g, int b, int tolerance, const char* what) {
  EXPECT_NEAR(static_cast<int>(actual & 0xFF), r, tolerance) << what;
  EXPECT_NEAR(static_cast<int>(actual >> 8 & 0xFF), g, tolerance) << what;
  EXPECT_NEAR(static_cast<int>(actual >> 16 & 0xFF), b, tolerance) << what;
}

struct Dx9Fixture : testing::Test {
  static void SetUpTestSuite() { gl::SetMultisampleAllowed(false); }

  void SetUp() override {
    displayer.reset(T_Displayer3D_DX9::Create(nullptr, EffectText().c_str()));
    ASSERT_NE(displayer, nullptr) << (dialogs.messages.empty() ? "" : dialogs.messages[0].text.toStdString());
    EXPECT_EQ(displayer->GetDevice()->GetSampleCount(), 0);
  }
  void Draw(uint32_t w, uint32_t h) {
    if (!window || window->surface.width != static_cast<int32_t>(w) ||
        window->surface.height != static_cast<int32_t>(h))
      window = std::make_unique<TestWindow>(w, h);
    displayer->Draw(&scene, &view, window.get(), {0, 0});
  }
  gdi::COLORREF At(int32_t x, int32_t y) const { return window->surface.At(x, y); }
  T_Material* MaterialOf(int index) { return scene.GetObjectMaterial(index); }
  void SetSpecular(int index, T_Vector4f color) {
    T_MaterialParams params;
    MaterialOf(index)->GetParams(&params);
    params.SpecularColor = color;
    MaterialOf(index)->SetParams(&params);
  }

  ScriptedDialogs dialogs;
  T_Scene3D scene;
  T_Viewport3DView view;
  std::unique_ptr<TestWindow> window;
  std::unique_ptr<T_Displayer3D_DX9> displayer;
};

TEST_F(Dx9Fixture, EmptySceneDrawsGradientsFrameAndTripod) {
  SetUpView(&view, 300, 200, 200, 200, VIEW_TOP, 0, SHADE_GOURAUD);
  Draw(300, 200);
  EXPECT_EQ(window->frames, 1);
  EXPECT_TRUE(dialogs.messages.empty());
  // Panel gradient 0x404040 at the top to 0x808080 at the bottom, outside the rectangle.
  ExpectColorNear(At(10, 45), 0x40 + 0x40 * 45 / 200, 0x40 + 0x40 * 45 / 200, 0x40 + 0x40 * 45 / 200, 1,
                  "panel top");
  ExpectColorNear(At(10, 199), 0x80, 0x80, 0x80, 1, "panel bottom");
  ExpectColorNear(At(290, 100), 0x60, 0x60, 0x60, 1, "panel middle");
  // Render rectangle: black at the top to 0x404040 at the bottom.
  ExpectColorNear(At(150, 100), 0x20, 0x20, 0x20, 1, "rectangle middle");
  ExpectColorNear(At(150, 195), 0x3F, 0x3F, 0x3F, 1, "rectangle bottom");
  // The frame, the same orange as the software driver's.
  for (int32_t x : {50, 53, 246, 249}) EXPECT_EQ(At(x, 180), 0x0090B0u) << x;
  EXPECT_EQ(At(150, 199), 0x0090B0u);
  EXPECT_EQ(At(150, 0), 0x0090B0u);
  EXPECT_NE(At(54, 180), 0x0090B0u);
  // Tripod: x red to the right, y green upward, over lighter borders.
  EXPECT_EQ(At(70, 150), 0x0000FFu);
  EXPECT_EQ(At(50, 130), 0x00FF00u);
  EXPECT_EQ(At(70, 148), 0x8080FFu);
}

TEST_F(Dx9Fixture, FrameBandsAndTripodAgreeWithTheSoftwareDriver) {
  std::unique_ptr<T_Displayer3D_GDI> gdiDisplayer(T_Displayer3D_GDI::Create(nullptr));
  TestWindow gdiWindow(320, 240);
  for (int32_t type : {VIEW_PERSPECTIVE, VIEW_FRONT, VIEW_TOP}) {
    SetUpView(&view, 320, 240, 400, 200, type, 0, SHADE_GOURAUD);
    Draw(320, 240);
    gdiDisplayer->Draw(&scene, &view, &gdiWindow, {0, 0});
    const int32_t top = static_cast<int32_t>(view.GetTop());
    for (int32_t y : {top, top + 3, 240 - top - 1})
      for (int32_t x = 60; x < 320; x += 37) EXPECT_EQ(At(x, y), gdiWindow.surface.At(x, y)) << x << "," << y;
    T_TripodSegment tripod[3];
    Displayer_Tripod(&view, tripod);
    for (const T_TripodSegment& s : tripod) {
      // The middle of each pure-coloured segment that is long enough to have one.
      if (std::abs(s.To.x - s.From.x) + std::abs(s.To.y - s.From.y) < 10) continue;
      const int32_t mx = (s.From.x + s.To.x) / 2, my = (s.From.y + s.To.y) / 2;
      EXPECT_EQ(At(mx, my), gdiWindow.surface.At(mx, my)) << type << " " << mx << "," << my;
    }
  }
}

TEST_F(Dx9Fixture, FlatColourStyleDrawsTheGammaEncodedDiffuseColour) {
  AddPlane(&scene, 40.0f, 0.0f, {0.25f, 0.5f, 0.75f, 1.0f});
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED, SHADE_FLAT_COLOR);
  Draw(300, 300);
  ExpectColorNear(At(150, 150), Byte(std::pow(0.25f, 0.45454544f)), Byte(std::pow(0.5f, 0.45454544f)),
                  Byte(std::pow(0.75f, 0.45454544f)), 1, "flat colour");
  // Not shaded: nothing of the plane shows (the rectangle's gradient is there).
  view.ClearFlags(VIEWFLAG_SHADED);
  Draw(300, 300);
  ExpectColorNear(At(150, 150), 0x20, 0x20, 0x20, 1, "not shaded");
}

TEST_F(Dx9Fixture, NormalModeAndCartoonBanding) {
  const int plane = AddPlane(&scene, 40.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f});
  SetSpecular(plane, {0.0f, 0.0f, 0.0f, 1.0f});  // no highlight
  // A face whose normal points along +Z, coloured by its normal: (0.5, 0.5, 1.0).
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED | VIEWFLAG_NORMAL_MODE, SHADE_GOURAUD);
  Draw(300, 300);
  ExpectColorNear(At(150, 150), 128, 128, 255, 1, "normal mode");
  // In the top view the camera's lights give the +Z face d = 300 / |(150, 150, 300)| from
  // the first and nothing from the second; cartoon bands it down to a tenth.
  const float d = 300.0f / std::sqrt(150.0f * 150.0f * 2.0f + 300.0f * 300.0f);
  const struct {
    int32_t style;
    float value;
  } cases[] = {{SHADE_FLAT, d}, {SHADE_GOURAUD, d}, {SHADE_CARTOON, std::floor(10.0f * d) * 0.1f}};
  for (const auto& c : cases) {
    SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED, c.style);
    Draw(300, 300);
    ExpectColorNear(At(150, 150), Byte(c.value), Byte(c.value), Byte(c.value), 1, "lit");
  }
}

TEST_F(Dx9Fixture, ObjectsOnTheDefaultMaterialDrawInItsColour) {
  // The scene gives no material of its own for material 0; a render shades the object with
  // the default material, and so does the viewport.
  scene.AddObject(new T_GeomPlane(40.0f, 40.0f), 0);
  ASSERT_EQ(scene.GetObjectMaterial(0), nullptr);
  T_MaterialParams params;
  scene.GetMaterial(0)->GetParams(&params);
  params.DiffuseColor = {0.25f, 0.5f, 0.75f, 1.0f};
  params.SpecularColor = {0.0f, 0.0f, 0.0f, 1.0f};  // no highlight
  scene.GetMaterial(0)->SetParams(&params);
  const float d = 300.0f / std::sqrt(150.0f * 150.0f * 2.0f + 300.0f * 300.0f);  // as in the lit cases above
  for (int32_t style : {SHADE_FLAT_COLOR, SHADE_GOURAUD}) {
    SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED, style);
    Draw(300, 300);
    const float light = style == SHADE_FLAT_COLOR ? 1.0f : d;
    ExpectColorNear(At(150, 150), Byte(light * std::pow(0.25f, 0.45454544f)),
                    Byte(light * std::pow(0.5f, 0.45454544f)), Byte(light * std::pow(0.75f, 0.45454544f)), 1,
                    style == SHADE_FLAT_COLOR ? "flat colour" : "lit");
  }
}

TEST_F(Dx9Fixture, OutlinesOnlyAroundTheSelectedObject) {
  const int left = AddPlane(&scene, 40.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f});
  const int right = AddPlane(&scene, 40.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f});
  scene.GetObject(left)->SetPosition({-50.0f, 0.0f, 0.0f});
  scene.GetObject(right)->SetPosition({50.0f, 0.0f, 0.0f});
  scene.SetSelected(right);
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED, SHADE_FLAT_COLOR);
  Draw(300, 300);
  // The right plane's left edge lies at x = 30 units, pixel column 180.
  EXPECT_EQ(At(180, 150), 0x000000u);
  EXPECT_EQ(At(200, 150), 0xFFFFFFu);  // inside: its colour
  // The left plane's right edge at column 120 keeps the plane's colour.
  EXPECT_EQ(At(119, 150), 0xFFFFFFu);
  EXPECT_NE(At(120, 150), 0x000000u);
  // With the wireframe flag every object is outlined.
  view.SetFlags(VIEWFLAG_WIREFRAME);
  Draw(300, 300);
  EXPECT_EQ(At(120, 150), 0x000000u);
}

TEST_F(Dx9Fixture, HotHeaderLabelIsOrange) {
  SetUpView(&view, 600, 300, 600, 300, VIEW_TOP, 0, SHADE_GOURAUD);
  view.HitTestHeader(10, 10);  // zone 0 is hot
  Draw(600, 300);
  auto count = [&](int zone, gdi::COLORREF color) {
    gdi::RECT r;
    view.GetHeaderZoneRect(&r, zone);
    int n = 0;
    for (int32_t y = 4; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) n += At(x, y) == color;
    return n;
  };
  EXPECT_GT(count(0, 0x00C0FF), 0);  // red 255, green 192, blue 0
  EXPECT_EQ(count(0, 0xAAAAAA), 0);
  EXPECT_GT(count(1, 0xAAAAAA), 0);
  EXPECT_GT(count(2, 0xAAAAAA), 0);
}

TEST_F(Dx9Fixture, CacheFollowsRevisionStamps) {
  SetUpView(&view, 100, 100, 100, 100, VIEW_TOP, VIEWFLAG_SHADED, SHADE_GOURAUD);
  ExpectCacheFollowsStamps(&scene, *displayer, [&] { Draw(100, 100); });
}

TEST_F(Dx9Fixture, LightsDrawInTheirDisplayColour) {
  auto* light = new T_LightPlane(40.0f, 40.0f);
  light->T_Object3D::SetColor(0x00FF0000);  // display colour: blue (red in the low byte)
  scene.AddObject(light, 0);
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED | VIEWFLAG_NORMAL_MODE, SHADE_FLAT_COLOR);
  Draw(300, 300);
  EXPECT_EQ(At(150, 150), 0xFF0000u);
}

// A widget that is also a drawing window, so that it can have the focus.
class FocusWindow final : public QWidget, public gdi::Window {
 public:
  FocusWindow() : surface(100, 100) {}
  gdi::HDC AcquireDC() override { return surface.dc; }
  void ReleaseDC(gdi::HDC) override { ++frames; }
  Surface surface;
  int frames = 0;
};

TEST_F(Dx9Fixture, LostDeviceIsMadeAgainOnlyWhileTheWindowHasTheFocus) {
  AddPlane(&scene, 10.0f, 0.0f, {1, 1, 1, 1});
  SetUpView(&view, 100, 100, 100, 100, VIEW_TOP, VIEWFLAG_SHADED, SHADE_GOURAUD);
  Draw(100, 100);
  ASSERT_EQ(window->frames, 1);
  // Without the focus nothing is attempted and nothing is shown.
  displayer->GetDevice()->SimulateLoss();
  Draw(100, 100);
  Draw(100, 100);
  EXPECT_EQ(window->frames, 1);
  EXPECT_TRUE(dialogs.messages.empty());

  FocusWindow focused;
  focused.show();
  focused.activateWindow();
  for (QElapsedTimer t; !t.isValid() || (!focused.isActiveWindow() && t.elapsed() < 5000);) {
    if (!t.isValid()) t.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  if (!focused.isActiveWindow()) GTEST_SKIP() << "the platform gives no window the focus";
  displayer->Draw(&scene, &view, &focused, {0, 0});  // makes the device again
  EXPECT_TRUE(dialogs.messages.empty());
  const int built = displayer->GetCacheBuildCount();
  displayer->Draw(&scene, &view, &focused, {0, 0});
  EXPECT_EQ(focused.frames, 1);
  EXPECT_EQ(displayer->GetCacheBuildCount(), built + 1);  // buffers of the old device are gone
  EXPECT_EQ(focused.surface.At(50, 50),
            ColorRefOfWord(*DibCanvas_GetPixelPtr(displayer->GetCanvas(), 50, 50)));
}

TEST(Dx9Construction, EffectErrorsShowTheCompilerMessage) {
  gl::SetMultisampleAllowed(false);
  const char* const broken[] = {
      "uniform float x;\nvoid f() { undefined_call(); }\ntechnique T0 { pass P0 { VertexShader = f; "
      "PixelShader = f; } }\n",
      "void f() {}\n",  // no technique
      "technique T0 { pass P0 { FillMode = Sideways; } }\n",
  };
  for (const char* source : broken) {
    ScriptedDialogs dialogs;
    EXPECT_EQ(T_Displayer3D_DX9::Create(nullptr, source), nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1u) << source;
    EXPECT_EQ(dialogs.messages[0].caption, "VelmoraRender3D");
    EXPECT_FALSE(dialogs.messages[0].text.isEmpty());
  }
}

TEST(Dx9Construction, WithoutAnOpenGL45ContextTheUserIsToldDirectXIsMissing) {
  // Mesa then offers at most OpenGL 3.3, so no 4.5 core context can be made. ctest runs
  // every test in a process of its own, where no context has been made before.
  qputenv("MESA_GL_VERSION_OVERRIDE", "3.3");
  ScriptedDialogs dialogs;
  std::unique_ptr<T_Displayer3D_DX9> displayer(T_Displayer3D_DX9::Create(nullptr, EffectText().c_str()));
  qunsetenv("MESA_GL_VERSION_OVERRIDE");
  if (displayer != nullptr) GTEST_SKIP() << "a context was made before in this process";
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(
      dialogs.messages[0].text,
      "DirectX is not installed on your system!\r\n\r\nFor give maximum quality and performance Please\r\n"
      "install DirectX RunTime package.\r\n");
  EXPECT_EQ(dialogs.messages[0].caption, "VelmoraRender3D");
}

TEST(Dx9Construction, TheEffectHasSixPassesAndEveryParameter) {
  auto device = gl::Device::Create();
  ASSERT_NE(device, nullptr);
  const std::string text = EffectText();
  std::string errors;
  auto effect = gl::Effect::Create(*device, text.data(), text.size(), &errors);
  ASSERT_NE(effect, nullptr) << errors;
  ASSERT_TRUE(effect->SetTechnique("T0"));
  ASSERT_EQ(effect->GetPassCount(), 6u);
  const char* const passes[] = {"P0", "Pass_FlatColor", "P1", "P2", "P3", "P4"};
  for (uint32_t p = 0; p < 6; ++p) EXPECT_STREQ(effect->GetPassName(p), passes[p]);
  for (const char* name :
       {"WorldViewProjTM", "CameraTM", "WorldTM", "DiffuseColor", "SpecularColor", "Specular_Level",
        "Specular_PwrUp", "Specular_PwrDn", "InvViewWidth", "InvViewHeight", "Wireframe_Enabled",
        "Cartoon_Enabled", "ShadeSmooth_Enabled", "NormalMode_Enabled"})
    EXPECT_GE(effect->FindParameter(name), 0) << name;
  EXPECT_EQ(effect->FindParameter("NoSuchParameter"), -1);
  EXPECT_FALSE(effect->SetTechnique("T1"));
}

}  // namespace
