/*
 * Tests for T_Viewport3DView. Each test builds its own view, changes it through sizes, view type,
 * camera state or navigation, and then reads back the camera state, the render rectangle or the
 * matrices. The helpers fetch matrices through the view's out-parameter getters and carry world or
 * camera-space points to panel pixels plus a depth. That lets most checks be stated as where a
 * point lands on the panel. No state is shared between tests.
 */
#include "scene/view3d.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include "platform/gdi.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reads the matrix as its 16 doubles in storage order; bit_cast only compiles if T_Matrix4x4d is
// trivially copyable and exactly that size.
std::array<double, 16> Elements(const T_Matrix4x4d& m) { return std::bit_cast<std::array<double, 16>>(m); }

// The getters fill the out parameter and return the same pointer, so dereferencing the result
// hands back a copy.
T_Matrix4x4d WorldToScreen(const T_Viewport3DView& view) {
  T_Matrix4x4d m;
  return *view.GetWorldToScreenMatrix(&m);
}
T_Matrix4x4d CameraMatrix(const T_Viewport3DView& view) {
  T_Matrix4x4d m;
  return *view.GetCameraMatrix(&m);
}
T_CameraState State(const T_Viewport3DView& view) {
  T_CameraState s;
  view.GetCameraState(&s);
  return s;
}

// Panel pixel position (and depth) of a world point.
T_Vector3d ToPanel(const T_Viewport3DView& view, T_Vector3d p) {
  // The world-to-screen matrix keeps its translation in the fourth row (m30..m32), as the camera
  // position check further down reads it. Points are therefore transformed as row vectors, and the
  // result is panel x, y and a depth.
  const T_Matrix4x4d m = WorldToScreen(view);
  Vector3d_TransformCoord(&p, &p, &m);
  return p;
}
// Panel position of a camera-space point.
T_Vector3d CameraToPanel(const T_Viewport3DView& view, T_Vector3d p) {
  // The camera matrix takes camera space to world space: its product with the view matrix is the
  // identity, as checked in EveryViewTypeLooksAtThePivot. It is applied first, then the world
  // point goes through ToPanel.
  const T_Matrix4x4d c = CameraMatrix(view);
  Vector3d_TransformCoord(&p, &p, &c);
  return ToPanel(view, p);
}

// A tolerance of 0.0 demands bit-for-bit equal elements, which is how the "nothing changed" checks
// use it.
void ExpectMatrixNear(const T_Matrix4x4d& a, const T_Matrix4x4d& b, double tolerance) {
  const auto x = Elements(a), y = Elements(b);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(x[i], y[i], tolerance) << "element " << i;
}

// Finite in single precision too: the displayers draw through the float copies.
void ExpectAllMatricesFinite(const T_Viewport3DView& view) {
  // All four float copies are checked, since a double that is finite can still overflow to
  // infinity when narrowed.
  T_Matrix4x4f m[4];
  view.GetCameraMatrixF(&m[0]);
  view.GetViewMatrixF(&m[1]);
  view.GetProjectionMatrixF(&m[2]);
  view.GetWorldToScreenMatrixF(&m[3]);
  for (const T_Matrix4x4f& each : m)
    for (float e : std::bit_cast<std::array<float, 16>>(each)) ASSERT_TRUE(std::isfinite(e));
  // The inverse projection and the light point are checked as well, because an infinite or NaN
  // element in either would reach what is drawn.
  T_Matrix4x4d inverse;
  view.GetInverseProjectionMatrix(&inverse);
  for (double e : Elements(inverse)) ASSERT_TRUE(std::isfinite(e));
  T_Vector3f light;
  view.GetLightPoint(&light);
  ASSERT_TRUE(std::isfinite(light.x) && std::isfinite(light.y) && std::isfinite(light.z));
}

TEST(View3dTest, InitGivesTheDefaults) {
  T_Viewport3DView view;
  // Clearing every flag and picking the top view first shows that Init overwrites both:
  // DisplayFlags comes back as 10 and the type as perspective.
  view.ClearFlags(0xFF);
  view.SetViewType(VIEW_TOP);
  view.Init();
  const T_CameraState s = State(view);
  // Origin.z 150, Angle[1] 0.35 and Fov 0.5 are the starting values that the Dolly, Orbit,
  // ChangeFov and projection checks below build on.
  const double camera[] = {0.0, 0.0, 150.0, 0.0, 0.35, 0.25, 0.0, 0.0, 0.0, 0.5};
  const auto fields = std::bit_cast<std::array<double, 10>>(s.Camera);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fields[i], camera[i]) << i;
  EXPECT_EQ(s.ViewType, VIEW_PERSPECTIVE);
  EXPECT_EQ(s.KeepAspect, 1);
  EXPECT_EQ(s.Near, 1.0);
  EXPECT_EQ(s.Far, 100000.0);
  // 10 is SHADED (2) plus GRID (8), going by the flag values that SettersAndFlags traces.
  EXPECT_EQ(s.DisplayFlags, 10);
  EXPECT_EQ(s.ShadeStyle, SHADE_GOURAUD);
  EXPECT_EQ(s.UseHeight, 0);
  EXPECT_EQ(view.GetLeft(), 0u);
  EXPECT_EQ(view.GetTop(), 0u);
  EXPECT_EQ(view.GetWidth(), 1024u);
  EXPECT_EQ(view.GetHeight(), 512u);
  EXPECT_EQ(view.GetPanelWidth(), 1024u);
  EXPECT_EQ(view.GetPanelHeight(), 512u);
  // -1 means no header zone is hot until HitTestHeader finds one.
  EXPECT_EQ(view.GetHotHeaderZone(), -1);
  EXPECT_EQ(view.IsPerspective(), 1);
}

TEST(View3dTest, RenderRectangleFitsTheImageAspectIntoThePanel) {
  struct Case {
    uint32_t imageW, imageH, panelW, panelH;
    int32_t keepAspect;
    uint32_t left, top, width, height;
  };
  // With keepAspect, the image ratio is fitted inside the panel and the result centred. Example:
  // 1024x512 in 1200x500 is limited by height, so the width is 500*1024/512 = 1000 and left is
  // (1200-1000)/2 = 100. Without keepAspect the whole panel is used.
  const Case cases[] = {
      {1024, 512, 1000, 500, 1, 0, 0, 1000, 500},  // equal ratios: the height branch
      {1024, 512, 1200, 500, 1, 100, 0, 1000, 500},
      {1024, 512, 1200, 500, 0, 0, 0, 1200, 500},
      {1024, 512, 1001, 500, 1, 0, 0, 1000, 500},  // left rounds down
      {1024, 512, 500, 1000, 1, 0, 375, 500, 250},
      {640, 480, 800, 800, 1, 0, 100, 800, 600},
      {100, 300, 1000, 600, 1, 400, 0, 200, 600},
      {1024, 512, 1, 1000, 1, 0, 499, 1, 1},  // would be 0 high: kept at 1
      {1, 4000000000u, 7, 3, 1, 3, 0, 1, 3},  // would be 0 wide: kept at 1
      // 64-bit products: panel × image height overflows 32 bits.
      {4000000000u, 3000000000u, 5000, 4000, 1, 0, 125, 5000, 3750},
  };
  for (const Case& k : cases) {
    T_Viewport3DView view;
    view.SetKeepAspect(k.keepAspect);
    view.SetSizes(k.imageW, k.imageH, k.panelW, k.panelH);
    const std::string label = std::to_string(k.imageW) + "x" + std::to_string(k.imageH) + " in " +
                              std::to_string(k.panelW) + "x" + std::to_string(k.panelH);
    EXPECT_EQ(view.GetLeft(), k.left) << label;
    EXPECT_EQ(view.GetTop(), k.top) << label;
    EXPECT_EQ(view.GetWidth(), k.width) << label;
    EXPECT_EQ(view.GetHeight(), k.height) << label;
    ExpectAllMatricesFinite(view);
  }
}

TEST(View3dTest, SetSizesKeepsWhatIsGivenAsZero) {
  T_Viewport3DView view;
  // Zero image sizes keep the 2000x1000 image, and zero panel sizes keep the previous panel, so
  // this pair of calls yields an 800x600 panel with a 2:1 image.
  view.SetSizes(2000, 1000, 0, 0);
  view.SetSizes(0, 0, 800, 600);
  EXPECT_EQ(view.GetPanelWidth(), 800u);
  EXPECT_EQ(view.GetPanelHeight(), 600u);
  EXPECT_EQ(view.GetWidth(), 800u);  // the 2:1 image kept
  EXPECT_EQ(view.GetHeight(), 400u);
  // All zeros changes nothing; CameraStateIsCopied uses exactly this call to trigger an update.
  view.SetSizes(0, 0, 0, 0);
  EXPECT_EQ(view.GetPanelWidth(), 800u);
  EXPECT_EQ(view.GetPanelHeight(), 600u);
}

// The screen matrix centres the rectangle on the panel's centre, also for odd widths where
// left has been rounded down.
TEST(View3dTest, ScreenMappingSpansTheRectangleAroundThePanelCentre) {
  for (int32_t type : {VIEW_PERSPECTIVE, VIEW_ORTHOGRAPHIC}) {
    T_Viewport3DView view;
    view.SetViewType(type);
    // The rectangle is 1000x500 at left 0 (0.5 rounded down), yet the pivot maps to the panel's
    // centre at 500.5, not to left + width/2.
    view.SetSizes(1024, 512, 1001, 500);
    const T_CameraState s = State(view);
    const T_Vector3d pivot = ToPanel(view, s.Camera.Pivot);
    EXPECT_NEAR(pivot.x, 500.5, 1e-9);
    EXPECT_NEAR(pivot.y, 250.0, 1e-9);
    // Points at the edges of the view volume land on the rectangle's edges.
    const double d = 200.0;  // a depth in front of the camera
    // Perspective: Fov 0.5 gives tan(0.5π/2) = 1, so the half width at depth 200 is 200.
    // Orthographic: the half width is Origin.z, 150, whatever the depth.
    const double halfWidth =
        type == VIEW_PERSPECTIVE ? d * std::tan(s.Camera.Fov * kPi / 2.0) : s.Camera.Origin.z;
    // The rectangle is 1000x500, so the visible half height is half the half width.
    const double halfHeight = halfWidth * 500.0 / 1000.0;
    const T_Vector3d right = CameraToPanel(view, {halfWidth, 0.0, -d});
    const T_Vector3d top = CameraToPanel(view, {0.0, halfHeight, -d});
    EXPECT_NEAR(right.x, 500.5 + 500.0, 1e-6) << type;
    EXPECT_NEAR(right.y, 250.0, 1e-6) << type;
    EXPECT_NEAR(top.x, 500.5, 1e-6) << type;
    // Panel y grows downward, so the top of the view volume maps to y 0.
    EXPECT_NEAR(top.y, 0.0, 1e-6) << type;
  }
}

TEST(View3dTest, DepthRangeOfEachProjection) {
  struct Case {
    int32_t type;
    double cameraZ, depth;
  };
  const Case cases[] = {
      {VIEW_PERSPECTIVE, -1.0, 0.0},       // near plane
      {VIEW_PERSPECTIVE, -100000.0, 1.0},  // far plane
      {VIEW_ORTHOGRAPHIC, 100000.0, 0.0},  // +far, behind the camera plane
      {VIEW_ORTHOGRAPHIC, 0.0, 0.5},      {VIEW_ORTHOGRAPHIC, -100000.0, 1.0}, {VIEW_TOP, 100000.0, 0.0},
  };
  for (const Case& k : cases) {
    T_Viewport3DView view;
    view.SetViewType(k.type);
    EXPECT_NEAR(CameraToPanel(view, {0.0, 0.0, k.cameraZ}).z, k.depth, 1e-9) << k.type << " " << k.cameraZ;
  }
}

TEST(View3dTest, PerspectiveProjectionElements) {
  T_Viewport3DView view;
  // A 2:1 image in 800x600 gives an 800x400 rectangle. With t = tan(π/4) = 1, m11 = 800/400 = 2
  // carries that ratio.
  view.SetSizes(1024, 512, 800, 600);  // rectangle 800 x 400
  T_Matrix4x4d p;
  view.GetProjectionMatrix(&p);
  const double t = std::tan(0.5 * kPi * 0.5);
  EXPECT_DOUBLE_EQ(p.m00, 1.0 / t);
  EXPECT_DOUBLE_EQ(p.m11, 800.0 / (t * 400.0));
  // m22 and m32 are both Far/(Near-Far), which coincide only because Near is 1.
  EXPECT_DOUBLE_EQ(p.m22, 100000.0 / (1.0 - 100000.0));
  EXPECT_EQ(p.m23, -1.0);
  EXPECT_DOUBLE_EQ(p.m32, 100000.0 / (1.0 - 100000.0));
  T_Matrix4x4d inverse, product, identity;
  view.GetInverseProjectionMatrix(&inverse);
  ExpectMatrixNear(*Matrix4x4d_Multiply(&product, &p, &inverse), *Matrix4x4d_Identity(&identity), 1e-12);
}

// Every view type: view and camera matrices are inverses, the pivot projects to the panel's
// centre, and the fixed views look from their side whatever the camera's angles were.
TEST(View3dTest, EveryViewTypeLooksAtThePivot) {
  struct Case {
    int32_t type;
    T_Vector3d side;  // where the camera sits relative to the pivot; zero: free
    const char* label;
  };
  const Case cases[] = {
      {VIEW_PERSPECTIVE, {0, 0, 0}, "Perspective"},
      {VIEW_ORTHOGRAPHIC, {0, 0, 0}, "Orthographic"},
      {VIEW_LEFT, {-1, 0, 0}, "Left"},
      {VIEW_FRONT, {0, -1, 0}, "Front"},
      {VIEW_BOTTOM, {0, 0, -1}, "Bottom"},
      {VIEW_RIGHT, {1, 0, 0}, "Right"},
      {VIEW_BACK, {0, 1, 0}, "Back"},
      {VIEW_TOP, {0, 0, 1}, "Top"},
      {VIEW_CAMERA, {0, 0, 0}, "Camera"},
  };
  for (const Case& k : cases) {
    T_Viewport3DView view;
    // Focusing, orbiting and rolling first gives every view type non-zero angles to override or
    // keep.
    view.FocusOn(3.0, -4.0, 5.0, 150.0);
    view.Orbit(17.0, -23.0);
    view.Roll(100.0, 30.0, 5.0, 9.0);
    // SetViewType returns the type it set.
    EXPECT_EQ(view.SetViewType(k.type), k.type);
    EXPECT_EQ(view.GetViewType(), k.type);
    EXPECT_EQ(view.IsPerspective(), k.type == VIEW_PERSPECTIVE ? 1 : 0);
    EXPECT_STREQ(ViewType_Label(k.type), k.label);

    T_Matrix4x4d camera, viewMatrix, product, identity;
    view.GetCameraMatrix(&camera);
    view.GetViewMatrix(&viewMatrix);
    ExpectMatrixNear(*Matrix4x4d_Multiply(&product, &viewMatrix, &camera), *Matrix4x4d_Identity(&identity),
                     1e-12);

    const T_Vector3d pivot = {3.0, -4.0, 5.0};
    const T_Vector3d onPanel = ToPanel(view, pivot);
    // The default 1024x512 panel is filled by the rectangle, so the pivot lands at (512, 256).
    EXPECT_NEAR(onPanel.x, 512.0, 1e-9) << k.label;
    EXPECT_NEAR(onPanel.y, 256.0, 1e-9) << k.label;
    EXPECT_GT(onPanel.z, 0.0);
    EXPECT_LT(onPanel.z, 1.0);

    // For the fixed views, the camera position (row m30..m32 of the camera matrix) minus the
    // pivot, normalised, must point along that side, and the roll angle must be reset to 0.
    if (k.side.x != 0 || k.side.y != 0 || k.side.z != 0) {
      T_Vector3d fromPivot = {camera.m30 - pivot.x, camera.m31 - pivot.y, camera.m32 - pivot.z};
      Vector3d_Normalize(&fromPivot, &fromPivot);
      EXPECT_NEAR(fromPivot.x, k.side.x, 1e-12) << k.label;
      EXPECT_NEAR(fromPivot.y, k.side.y, 1e-12) << k.label;
      EXPECT_NEAR(fromPivot.z, k.side.z, 1e-12) << k.label;
      EXPECT_EQ(State(view).Camera.Angle[0], 0.0);
    }
  }
}

TEST(View3dTest, FixedViewsUndoOrbitAndRoll) {
  T_Viewport3DView view;
  view.SetViewType(VIEW_FRONT);
  const T_Matrix4x4d before = CameraMatrix(view);
  view.Orbit(40.0, -25.0);
  view.Roll(600.0, 100.0, -30.0, 40.0);
  // Zero tolerance: orbit and roll must leave a fixed view's camera matrix exactly unchanged.
  ExpectMatrixNear(CameraMatrix(view), before, 0.0);
}

TEST(View3dTest, LabelsOfViewTypesAndShadeStyles) {
  // Out-of-range view types fall back to "Perspective", while out-of-range shade styles give an
  // empty string.
  EXPECT_STREQ(ViewType_Label(-1), "Perspective");
  EXPECT_STREQ(ViewType_Label(9), "Perspective");
  const char* styles[] = {"Flat_Color", "Flat", "Gouraud", "Cartoon"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(ShadeStyle_Label(i), styles[i]);
  EXPECT_STREQ(ShadeStyle_Label(4), "");
  EXPECT_STREQ(ShadeStyle_Label(-1), "");
}

TEST(View3dTest, LightPointIsACameraSpacePointInTheWorld) {
  T_Viewport3DView view;
  view.Orbit(12.0, 7.0);
  // The light sits at this fixed camera-space point. The expected world position is computed in
  // double and then narrowed, and exact float equality requires the view to do the same.
  T_Vector3d expected = {5000.0, 5000.0, 10000.0};
  const T_Matrix4x4d camera = CameraMatrix(view);
  Vector3d_TransformCoord(&expected, &expected, &camera);
  T_Vector3f light;
  view.GetLightPoint(&light);
  EXPECT_EQ(light.x, static_cast<float>(expected.x));
  EXPECT_EQ(light.y, static_cast<float>(expected.y));
  EXPECT_EQ(light.z, static_cast<float>(expected.z));
}

TEST(View3dTest, FloatGettersNarrowTheDoubleMatrices) {
  T_Viewport3DView view;
  view.Orbit(3.0, 5.0);
  T_Matrix4x4d d;
  T_Matrix4x4f f, expected;
  using GetD = T_Matrix4x4d* (T_Viewport3DView::*)(T_Matrix4x4d*) const;
  using GetF = T_Matrix4x4f* (T_Viewport3DView::*)(T_Matrix4x4f*) const;
  // Pointers to member pair each double getter with its float twin; the float result must match
  // the narrowed double matrix byte for byte.
  const std::pair<GetD, GetF> pairs[] = {
      {&T_Viewport3DView::GetCameraMatrix, &T_Viewport3DView::GetCameraMatrixF},
      {&T_Viewport3DView::GetViewMatrix, &T_Viewport3DView::GetViewMatrixF},
      {&T_Viewport3DView::GetProjectionMatrix, &T_Viewport3DView::GetProjectionMatrixF},
      {&T_Viewport3DView::GetWorldToScreenMatrix, &T_Viewport3DView::GetWorldToScreenMatrixF},
  };
  for (const auto& [getD, getF] : pairs) {
    (view.*getD)(&d);
    (view.*getF)(&f);
    Matrix4x4f_FromMatrix4x4d(&expected, &d);
    EXPECT_EQ(std::memcmp(&f, &expected, sizeof f), 0);
  }
}

TEST(View3dTest, CameraStateIsCopiedWholeAndAppliedAtTheNextUpdate) {
  T_Viewport3DView view;
  T_CameraState s = State(view);
  s.Camera.Pivot = {10.0, 20.0, 30.0};
  s.ViewType = VIEW_ORTHOGRAPHIC;
  s.ShadeStyle = SHADE_CARTOON;
  s.UseHeight = 1;
  const T_Matrix4x4d before = WorldToScreen(view);
  // SetCameraState returns 1 and copies the whole struct, but the matrices keep their old values
  // until something recomputes them.
  EXPECT_EQ(view.SetCameraState(&s), 1);
  ExpectMatrixNear(WorldToScreen(view), before, 0.0);  // no update yet
  const T_CameraState copy = State(view);
  EXPECT_EQ(std::memcmp(&s, &copy, sizeof s), 0);
  // SetSizes with all zeros keeps every size and recomputes, after which the new pivot projects to
  // the panel's centre.
  view.SetSizes(0, 0, 0, 0);
  const T_Vector3d pivot = ToPanel(view, {10.0, 20.0, 30.0});
  EXPECT_NEAR(pivot.x, 512.0, 1e-9);
  EXPECT_NEAR(pivot.y, 256.0, 1e-9);
}

TEST(View3dTest, SettersAndFlags) {
  T_Viewport3DView view;
  EXPECT_EQ(view.SetKeepAspect(0), 0);
  EXPECT_EQ(view.GetKeepAspect(), 0);
  EXPECT_EQ(view.SetShadeStyle(SHADE_FLAT), SHADE_FLAT);
  EXPECT_EQ(view.GetShadeStyle(), SHADE_FLAT);
  // SetFlags on WIREFRAME yields 11 from the default 10, so WIREFRAME is 1. Clearing SHADED leaves
  // 9, so SHADED is 2. Toggling GRID and NORMAL_MODE turns 9 (1+8) into 5 (1+4), so GRID is 8 and
  // was on, and NORMAL_MODE is 4.
  view.SetFlags(VIEWFLAG_WIREFRAME);
  EXPECT_EQ(view.HasFlags(0xFF), 11);
  view.ClearFlags(VIEWFLAG_SHADED);
  EXPECT_EQ(view.HasFlags(0xFF), 9);
  view.ToggleFlags(VIEWFLAG_GRID | VIEWFLAG_NORMAL_MODE);
  EXPECT_EQ(view.HasFlags(0xFF), 5);
  EXPECT_EQ(view.HasFlags(VIEWFLAG_GRID), 0);
}

TEST(View3dTest, HeaderHitTestsAndZones) {
  struct Case {
    int32_t x, y;
    int zone;
  };
  // The three zones are x in [0,120), [120,460) and [460,560), for y in [0,40); anything else,
  // including negative coordinates, is -1. Each hit test also sets the hot zone.
  const Case cases[] = {{119, 39, 0}, {0, 0, 0},    {120, 39, 1}, {459, 10, 1}, {460, 10, 2},
                        {559, 0, 2},  {560, 0, -1}, {10, 40, -1}, {-1, 5, -1},  {10, -1, -1}};
  T_Viewport3DView view;
  for (const Case& k : cases) {
    EXPECT_EQ(view.HitTestHeader(k.x, k.y), k.zone) << k.x << "," << k.y;
    EXPECT_EQ(view.GetHotHeaderZone(), k.zone);
  }

  // The engine's rectangle, and the 2D layer's through the same call.
  const T_Rect rects[] = {{0, 0, 120, 40}, {120, 0, 460, 40}, {460, 0, 560, 40}};
  for (int zone = 0; zone < 3; ++zone) {
    T_Rect r;
    view.GetHeaderZoneRect(&r, zone);
    EXPECT_EQ(std::memcmp(&r, &rects[zone], sizeof r), 0) << zone;
    // The gdi::RECT overload must produce the same edges as the T_Rect one.
    gdi::RECT g;
    view.GetHeaderZoneRect(&g, zone);
    EXPECT_TRUE(g.left == r.left && g.top == r.top && g.right == r.right && g.bottom == r.bottom) << zone;
  }
  // For a zone out of range, only top and bottom are written (0 and 40); left and right keep what
  // the caller put there.
  T_Rect r = {-7, 5, -9, 6};
  view.GetHeaderZoneRect(&r, 3);
  EXPECT_EQ(r.left, -7);
  EXPECT_EQ(r.right, -9);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 40);
  gdi::RECT g = {-7, 5, -9, 6};
  view.GetHeaderZoneRect(&g, -1);
  EXPECT_TRUE(g.left == -7 && g.right == -9 && g.top == 0 && g.bottom == 40);

  // Hovering at (200, 20) makes zone 1 hot, which is the only zone whose colour differs.
  view.HitTestHeader(200, 20);
  T_ColorPacked colors[3];
  for (int zone = 0; zone < 3; ++zone) view.GetHeaderZoneColor(&colors[zone], zone);
  EXPECT_EQ(colors[0], 0xFFAAAAAAu);
  EXPECT_EQ(colors[1], 0xFF00C0FFu);
  EXPECT_EQ(colors[2], 0xFFAAAAAAu);
}

TEST(View3dTest, NavigationStepsUseTheRectangleSize) {
  T_Viewport3DView view;
  view.SetSizes(1024, 512, 1200, 500);  // rectangle 1000 x 500
  // A dolly divides Origin.z by 1 + 10*amount/size, where size is the rectangle width (1000):
  // 150/1.5 = 100.
  view.Dolly(50.0);
  EXPECT_EQ(State(view).Camera.Origin.z, 150.0 / (1.0 + 10.0 * 50.0 / 1000.0));
  T_CameraState s = State(view);
  s.UseHeight = 1;
  view.SetCameraState(&s);
  // With UseHeight set, the rectangle height (500) is used instead: 100/(1 + 250/500) gives about
  // 66.67.
  view.Dolly(25.0);
  EXPECT_EQ(State(view).Camera.Origin.z, 100.0 / (1.0 + 10.0 * 25.0 / 500.0));
  view.ChangeFov(10.0);
  // 10 units change Fov from 0.5 to 0.55.
  EXPECT_DOUBLE_EQ(State(view).Camera.Fov, 0.55);
  view.Orbit(10.0, 20.0);
  // Orbit lowers Angle[1] by 0.005 per unit of its second argument: 0.35 - 0.1 = 0.25.
  EXPECT_EQ(State(view).Camera.Angle[1], 0.35 - 0.005 * 20.0);
}

// The scene under the cursor follows the mouse: at the pivot's depth in a perspective view,
// everywhere in an orthographic one.
TEST(View3dTest, PanFollowsTheCursor) {
  for (int32_t type : {VIEW_PERSPECTIVE, VIEW_ORTHOGRAPHIC, VIEW_TOP}) {
    T_Viewport3DView view;
    view.SetSizes(1024, 512, 1200, 500);
    view.SetViewType(type);
    const T_Vector3d pivot = State(view).Camera.Pivot;
    const T_Vector3d other = {40.0, -25.0, 13.0};
    const T_Vector3d a0 = ToPanel(view, pivot), b0 = ToPanel(view, other);
    view.Pan(37.0, -12.0);
    const T_Vector3d a1 = ToPanel(view, pivot), b1 = ToPanel(view, other);
    // The pivot follows the cursor exactly in every type; other depths move with it only without
    // perspective.
    EXPECT_NEAR(a1.x - a0.x, 37.0, 1e-9) << type;
    EXPECT_NEAR(a1.y - a0.y, -12.0, 1e-9) << type;
    if (type != VIEW_PERSPECTIVE) {
      EXPECT_NEAR(b1.x - b0.x, 37.0, 1e-9) << type;
      EXPECT_NEAR(b1.y - b0.y, -12.0, 1e-9) << type;
    }
  }
}

// A world point under the cursor stays under it while zooming at the cursor.
TEST(View3dTest, ZoomAtKeepsThePointUnderTheCursor) {
  struct Case {
    int32_t type;
    double amount, x, y;
  };
  const Case cases[] = {
      {VIEW_PERSPECTIVE, 40.0, 300.5, 120.5},  {VIEW_PERSPECTIVE, -25.0, 900.5, 400.5},
      {VIEW_ORTHOGRAPHIC, 40.0, 300.5, 120.5}, {VIEW_ORTHOGRAPHIC, -25.0, 900.5, 400.5},
      {VIEW_FRONT, 60.0, 150.0, 450.0},
  };
  for (const Case& k : cases) {
    T_Viewport3DView view;
    view.SetSizes(1024, 512, 1200, 500);
    view.SetViewType(k.type);
    // The point on the cursor's ray at camera depth 120.
    T_Matrix4x4d screenToWorld, camera;
    view.GetCameraMatrix(&camera);
    const T_Matrix4x4d w2s = WorldToScreen(view);
    // The whole world-to-screen matrix is inverted, so panel points at depth 0 and 1 come back as
    // the near and far ends of the cursor's ray in world space.
    Matrix4x4d_Inverse(&screenToWorld, nullptr, &w2s);
    T_Vector3d nearPoint = {k.x, k.y, 0.0}, farPoint = {k.x, k.y, 1.0};
    Vector3d_TransformCoord(&nearPoint, &nearPoint, &screenToWorld);
    Vector3d_TransformCoord(&farPoint, &farPoint, &screenToWorld);
    T_Matrix4x4d viewMatrix;
    view.GetViewMatrix(&viewMatrix);
    T_Vector3d n, f;
    Vector3d_TransformCoord(&n, &nearPoint, &viewMatrix);
    Vector3d_TransformCoord(&f, &farPoint, &viewMatrix);
    // In camera space, the fraction along the ray where z reaches -120 is found and then applied
    // to the world-space ends, which is valid because z is linear along the ray.
    const double s = (-120.0 - n.z) / (f.z - n.z);
    T_Vector3d target;
    Vector3d_Lerp(&target, &nearPoint, &farPoint, s);

    const double before = State(view).Camera.Origin.z;
    view.ZoomAt(k.amount, k.x, k.y);
    // The zoom must actually change the distance; otherwise keeping the point in place would prove
    // nothing.
    EXPECT_NE(State(view).Camera.Origin.z, before);
    const T_Vector3d p = ToPanel(view, target);
    EXPECT_NEAR(p.x, k.x, 1e-6) << k.type << " " << k.amount;
    EXPECT_NEAR(p.y, k.y, 1e-6) << k.type << " " << k.amount;
  }
}

TEST(View3dTest, RollTurnsByTheSweptAngle) {
  struct Case {
    double x, y, dx, dy, roll;
  };
  // The default pivot projects to the panel's centre (512, 256).
  const Case cases[] = {
      {612.0, 256.0, -100.0, 100.0, 0.5},  // a quarter turn, clockwise on the screen (y down)
      {612.0, 256.0, -100.0, -100.0, -0.5},
      {612.0, 256.0, -200.0, 0.0, 1.0},   // straight through the pivot: a half turn
      {612.0, 256.0, 50.0, 0.0, 0.0},     // along the radius: nothing
      {512.0, 256.0, 30.0, 40.0, 0.0},    // cursor on the pivot: nothing
      {542.0, 296.0, -30.0, -40.0, 0.0},  // step onto the pivot: nothing
  };
  for (const Case& k : cases) {
    T_Viewport3DView view;
    view.Roll(k.x, k.y, k.dx, k.dy);
    EXPECT_NEAR(State(view).Camera.Angle[0], k.roll, 1e-15)
        << k.x << "," << k.y << " " << k.dx << "," << k.dy;
  }
}

TEST(View3dTest, SetTargetKeepsWhatTheViewShows) {
  for (int32_t type : {VIEW_PERSPECTIVE, VIEW_ORTHOGRAPHIC, VIEW_LEFT}) {
    T_Viewport3DView view;
    view.SetViewType(type);
    view.Orbit(33.0, 21.0);
    const T_Matrix4x4d before = WorldToScreen(view);
    const double zoom = State(view).Camera.Origin.z;
    const T_Vector3d point = {70.0, -20.0, 45.0};
    // SetTarget always moves the pivot to the point. A perspective view keeps its whole
    // world-to-screen matrix within 1e-9.
    view.SetTarget(&point);
    const T_CameraState s = State(view);
    EXPECT_EQ(s.Camera.Pivot.x, 70.0);
    if (type == VIEW_PERSPECTIVE) {
      ExpectMatrixNear(WorldToScreen(view), before, 1e-9);
    } else {
      // Orthographic views keep their zoom distance, and their panel x and y stay put for any
      // point; only depth may change.
      EXPECT_EQ(s.Camera.Origin.z, zoom);
      // Moving along the viewing axis changes no panel position in an orthographic view.
      const T_Matrix4x4d after = WorldToScreen(view);
      for (const T_Vector3d& p : {T_Vector3d{0, 0, 0}, T_Vector3d{70, -20, 45}, T_Vector3d{-30, 80, 5}}) {
        T_Vector3d a = p, b = p;
        Vector3d_TransformCoord(&a, &a, &before);
        Vector3d_TransformCoord(&b, &b, &after);
        EXPECT_NEAR(a.x, b.x, 1e-9) << type;
        EXPECT_NEAR(a.y, b.y, 1e-9) << type;
      }
    }
  }
}

TEST(View3dTest, FocusOnFramesTheSphere) {
  T_Viewport3DView view;
  view.FocusOn(1.0, 2.0, 3.0, 150.0);
  const T_CameraState s = State(view);
  // The distance that frames a sphere of radius 150 with the default Fov and panel; the centre
  // goes to the panel's centre.
  EXPECT_NEAR(s.Camera.Origin.z, 265.165042944955, 1e-9);
  EXPECT_EQ(s.Camera.Pivot.z, 3.0);
  const T_Vector3d centre = ToPanel(view, {1.0, 2.0, 3.0});
  EXPECT_NEAR(centre.x, 512.0, 1e-9);
  EXPECT_NEAR(centre.y, 256.0, 1e-9);
}

TEST(View3dTest, FovChangesStayInsideTheOpenRange) {
  T_Viewport3DView view;
  view.ChangeFov(1e6);
  // A huge change is clamped to stay kNavFovEdge inside the open range (0, 1), at either end.
  // Keeping the framing at the smallest Fov must still leave a positive distance.
  EXPECT_EQ(State(view).Camera.Fov, 1.0 - kNavFovEdge);
  view.ChangeFovKeepFraming(-1e6);
  EXPECT_EQ(State(view).Camera.Fov, kNavFovEdge);
  EXPECT_GT(State(view).Camera.Origin.z, 0.0);
  ExpectAllMatricesFinite(view);
}

// Hostile navigation leaves every matrix finite.
TEST(View3dTest, HostileNavigationKeepsTheMatricesFinite) {
  // NaN, infinities, values near the double limit and very large steps are fed to every navigation
  // call, and to the cursor and focus positions. The view carries its state from one value to the
  // next, so each call also starts from whatever the previous ones left.
  const double values[] = {kNaN, kInf, -kInf, 1e308, -1e308, 1e200, -1e6, -100.0, 102.4};
  for (int32_t type : {VIEW_PERSPECTIVE, VIEW_ORTHOGRAPHIC, VIEW_TOP}) {
    T_Viewport3DView view;
    view.SetViewType(type);
    for (double v : values) {
      view.Orbit(v, v);
      view.Pan(v, -v);
      view.Dolly(v);
      view.ChangeFov(v);
      view.ChangeFovKeepFraming(-v);
      view.Roll(v, 10.0, v, 3.0);
      view.ZoomAt(v, 300.0, 200.0);
      view.ZoomAt(10.0, v, v);
      view.FocusOn(v, 0.0, 0.0, 150.0);
      const T_Vector3d point = {v, 1.0, 2.0};
      view.SetTarget(&point);
      ExpectAllMatricesFinite(view);
    }
  }
}

}  // namespace
