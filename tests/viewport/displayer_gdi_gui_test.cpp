#include "viewport/displayer_gdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/color.h"
#include "scene/prim_flat.h"
#include "tests/platform/gui_test_main.h"
#include "tests/viewport/viewport_fixture.h"

namespace {

constexpr gdi::COLORREF kBackground = 0x303030;
constexpr gdi::COLORREF kBand = 0x606060;
constexpr gdi::COLORREF kFrame = 0x0090B0;

struct GdiFixture : testing::Test {
  void Draw(uint32_t w, uint32_t h) {
    if (!window || window->surface.width != static_cast<int32_t>(w) ||
        window->surface.height != static_cast<int32_t>(h))
      window = std::make_unique<TestWindow>(w, h);
    displayer->Draw(&scene, &view, window.get(), {0, 0});
  }
  gdi::COLORREF At(int32_t x, int32_t y) const { return window->surface.At(x, y); }
  // The canvas and the window agree after every draw.
  void ExpectWindowShowsCanvas() const {
    const T_DibCanvas* canvas = displayer->GetCanvas();
    for (uint32_t y = 0; y < DibCanvas_GetHeight(canvas); y += 7)
      for (uint32_t x = 0; x < DibCanvas_GetWidth(canvas); x += 7)
        ASSERT_EQ(*DibCanvas_GetPixelPtr(canvas, x, y), window->surface.Word(x, y)) << x << "," << y;
  }

  T_Scene3D scene;
  T_Viewport3DView view;
  std::unique_ptr<TestWindow> window;
  std::unique_ptr<T_Displayer3D_GDI> displayer{T_Displayer3D_GDI::Create(nullptr)};
};

TEST_F(GdiFixture, EmptySceneDrawsBackgroundBandsFrameAndTripod) {
  // Image narrower than the panel: bands left and right.
  SetUpView(&view, 300, 200, 200, 200, VIEW_TOP, 0, SHADE_GOURAUD);
  ASSERT_EQ(view.GetLeft(), 50u);
  Draw(300, 200);
  EXPECT_EQ(window->frames, 1);
  EXPECT_EQ(At(10, 100), kBand);
  EXPECT_EQ(At(49, 199), kBand);
  EXPECT_EQ(At(250, 100), kBand);
  EXPECT_EQ(At(299, 100), kBand);
  for (int32_t x : {50, 53, 246, 249}) EXPECT_EQ(At(x, 180), kFrame) << x;
  for (int32_t y : {196, 199}) EXPECT_EQ(At(150, y), kFrame) << y;
  EXPECT_EQ(At(150, 2), kFrame);
  EXPECT_EQ(At(54, 180), kBackground);
  EXPECT_EQ(At(150, 100), kBackground);
  // Tripod in the top view: x to the right (red over light red), y up (green).
  EXPECT_EQ(At(70, 150), 0x0000FFu);
  EXPECT_EQ(At(50, 130), 0x00FF00u);
  ExpectWindowShowsCanvas();

  // Image wider than the panel: bands above and below.
  SetUpView(&view, 200, 300, 200, 200, VIEW_TOP, 0, SHADE_GOURAUD);
  ASSERT_EQ(view.GetTop(), 50u);
  Draw(200, 300);
  EXPECT_EQ(At(100, 10), kBand);
  EXPECT_EQ(At(100, 260), kBand);
  EXPECT_EQ(At(100, 50), kFrame);
  EXPECT_EQ(At(100, 249), kFrame);
  EXPECT_EQ(At(100, 150), kBackground);
}

TEST_F(GdiFixture, CanvasGrowsWithAPanelLargerThanTheDesktop) {
  SetUpView(&view, 3000, 2400, 3000, 2400, VIEW_TOP, 0, SHADE_GOURAUD);
  Draw(3000, 2400);
  EXPECT_EQ(DibCanvas_GetWidth(displayer->GetCanvas()), 3000u);
  EXPECT_EQ(At(2997, 1200), kFrame);
  EXPECT_EQ(At(2900, 2300), kBackground);
  // A smaller panel afterwards uses part of the same canvas.
  SetUpView(&view, 100, 80, 100, 80, VIEW_TOP, 0, SHADE_GOURAUD);
  Draw(100, 80);
  EXPECT_EQ(DibCanvas_GetWidth(displayer->GetCanvas()), 100u);
  EXPECT_EQ(At(97, 40), kFrame);
}

TEST_F(GdiFixture, GridLinesAndTheirPens) {
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_GRID, SHADE_GOURAUD);
  Draw(300, 300);
  // One world unit is one pixel; the origin is at (150, 150); y runs up the screen. Lines
  // parallel to Y are drawn last, so row 121 (y = 29) shows them whole.
  EXPECT_EQ(At(150, 121), 0x000000u);  // x = 0: black, 2 pixels wide
  EXPECT_EQ(At(160, 121), 0x606060u);  // every tenth unit
  EXPECT_EQ(At(152, 121), 0x404040u);  // every second unit
  EXPECT_EQ(At(153, 121), kBackground);
  EXPECT_EQ(At(141, 150), 0x000000u);    // y = 0
  EXPECT_EQ(At(141, 140), 0x606060u);    // y = 10
  EXPECT_EQ(At(141, 148), 0x404040u);    // y = 2
  EXPECT_EQ(At(141, 210), kBackground);  // beyond the grid's reach (y < -50)
  EXPECT_EQ(At(210, 141), kBackground);
}

// Top view, plane of side 40 at the origin: the centre pixel shows its fill.
struct FillCase {
  int32_t flags;
  int32_t style;
  T_Vector3f expected;  // colour as floats, packed as the displayer packs
};

TEST_F(GdiFixture, FillColourForFlatColourNormalModeAndLighting) {
  AddPlane(&scene, 40.0f, 0.0f, {0.25f, 0.5f, 0.75f, 1.0f});
  const FillCase cases[] = {
      {VIEWFLAG_SHADED, SHADE_FLAT_COLOR, {0.25f, 0.5f, 0.75f}},
      {VIEWFLAG_SHADED | VIEWFLAG_NORMAL_MODE, SHADE_GOURAUD, {0.5f, 0.5f, 1.0f}},
  };
  for (const FillCase& c : cases) {
    SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, c.flags, c.style);
    Draw(300, 300);
    EXPECT_EQ(At(150, 150), Color_Float3ToPacked(&c.expected, 0)) << c.flags << " " << c.style;
  }
  // Lit: the base colour times |N . L|, L toward the view's light point from the first vertex.
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED, SHADE_GOURAUD);
  Draw(300, 300);
  T_WireMesh* wire = scene.GetObject(0)->BuildWireMesh();
  ASSERT_LE(WireMesh_GetPolygonVertexCount(wire, 0), 8);
  T_Vector3f corners[8], light, l;
  WireMesh_GetPolygonVertices(wire, corners, 0);
  WireMesh_Free(wire);
  delete wire;
  view.GetLightPoint(&light);
  Vector3f_Direction(&l, &corners[0], &light);
  T_MaterialParams params;
  scene.GetObjectMaterial(0)->GetParams(&params);
  T_Vector3f base;
  Color_PackedToFloat3(&base, Color_Float4ToPacked(&params.DiffuseColor));
  Vector3f_Scale(&base, &base, std::fabs(l.z));
  EXPECT_EQ(At(150, 150), Color_Float3ToPacked(&base, 0));
  // Without a shaded flag or a selection nothing shows.
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, 0, SHADE_GOURAUD);
  Draw(300, 300);
  EXPECT_EQ(At(150, 150), kBackground);
}

TEST_F(GdiFixture, ObjectsOnTheDefaultMaterialFillInItsColour) {
  // Material 0 is the scene's default material, which a render shades the object with.
  scene.AddObject(new T_GeomPlane(40.0f, 40.0f), 0);
  T_MaterialParams params;
  scene.GetMaterial(0)->GetParams(&params);
  params.DiffuseColor = {0.25f, 0.5f, 0.75f, 1.0f};
  scene.GetMaterial(0)->SetParams(&params);
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED, SHADE_FLAT_COLOR);
  Draw(300, 300);
  EXPECT_EQ(At(150, 150), Color_Float4ToPacked(&params.DiffuseColor) & 0xFFFFFFu);
}

TEST_F(GdiFixture, LaterObjectsCoverEarlierOnesWhateverTheirDepth) {
  AddPlane(&scene, 40.0f, 20.0f, {1.0f, 0.0f, 0.0f, 1.0f});  // nearer the camera, drawn first
  AddPlane(&scene, 20.0f, 0.0f, {0.0f, 0.0f, 1.0f, 1.0f});
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED, SHADE_FLAT_COLOR);
  Draw(300, 300);
  EXPECT_EQ(At(150, 150), 0xFF0000u);  // blue
  EXPECT_EQ(At(135, 150), 0x0000FFu);  // red around it
}

TEST_F(GdiFixture, WireframeOnlyDrawsClosedOutlinesAndTheSelectionWider) {
  AddPlane(&scene, 40.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f});
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_WIREFRAME, SHADE_GOURAUD);
  Draw(300, 300);
  EXPECT_EQ(At(150, 150), kBackground);
  // The four edges at +-20 units.
  EXPECT_EQ(At(130, 150), 0x000000u);
  EXPECT_EQ(At(170, 150), 0x000000u);
  EXPECT_EQ(At(150, 130), 0x000000u);
  EXPECT_EQ(At(150, 170), 0x000000u);
  // Not shaded, no wireframe: only the selected object shows, as an outline.
  view.ClearFlags(VIEWFLAG_WIREFRAME);
  Draw(300, 300);
  EXPECT_EQ(At(130, 150), kBackground);
  scene.SetSelected(0);
  Draw(300, 300);
  EXPECT_EQ(At(130, 150), 0x000000u);
  EXPECT_EQ(At(150, 150), kBackground);
}

TEST_F(GdiFixture, FacesTurnedAwayAreCulled) {
  // A box seen from above shows its top (normal +Z), from below its bottom (normal -Z),
  // whatever order its polygons come in.
  auto* box = new T_GeomBox(40.0f, 40.0f, 40.0f, 40.0f, 10.0f);
  scene.AddObject(box, 0);
  const struct {
    int32_t type;
    T_Vector3f color;
  } cases[] = {{VIEW_TOP, {0.5f, 0.5f, 1.0f}}, {VIEW_BOTTOM, {0.5f, 0.5f, 0.0f}}};
  for (const auto& c : cases) {
    SetUpView(&view, 300, 300, 300, 300, c.type, VIEWFLAG_SHADED | VIEWFLAG_NORMAL_MODE, SHADE_GOURAUD);
    Draw(300, 300);
    EXPECT_EQ(At(150, 150), Color_Float3ToPacked(&c.color, 0)) << c.type;
  }
}

TEST_F(GdiFixture, HostilePolygonsAreSkipped) {
  // A wire mesh with a two-vertex polygon and one with a NaN vertex: neither is drawn,
  // the valid triangle after them is.
  T_WireMesh* wire = WireMesh_Create(5, 3, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const T_Vector3f v[5] = {{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {nan, 0, 0}, {-20, 20, 0}};
  std::copy(v, v + 5, wire->Vertices);
  int32_t* p0 = WireMesh_SetPolygon(wire, 0, 2);
  p0[0] = 0, p0[1] = 1;
  int32_t* p1 = WireMesh_SetPolygon(wire, 1, 3);
  p1[0] = 0, p1[1] = 3, p1[2] = 4;
  int32_t* p2 = WireMesh_SetPolygon(wire, 2, 3);
  p2[0] = 0, p2[1] = 1, p2[2] = 2;
  AddPlane(&scene, 1.0f, 0.0f, {1, 1, 1, 1});
  SetUpView(&view, 300, 300, 300, 300, VIEW_TOP, VIEWFLAG_SHADED, SHADE_GOURAUD);
  Draw(300, 300);
  T_DibCanvas* canvas = const_cast<T_DibCanvas*>(displayer->GetCanvas());
  displayer->DrawObject(canvas, &view, scene.GetObject(0), nullptr,
                        kGdiDrawFill | kGdiDrawFlatColor | kGdiDrawOutline, wire);
  EXPECT_EQ(ColorRefOfWord(*DibCanvas_GetPixelPtr(canvas, 160, 150)), 0x000000u);  // the triangle, black fill
  EXPECT_EQ(ColorRefOfWord(*DibCanvas_GetPixelPtr(canvas, 140, 140)), kBackground);
  WireMesh_Free(wire);
  delete wire;
}

TEST_F(GdiFixture, CacheRebuildsOnlyChangedShapes) {
  SetUpView(&view, 100, 100, 100, 100, VIEW_TOP, VIEWFLAG_SHADED, SHADE_GOURAUD);
  ExpectCacheFollowsStamps(&scene, *displayer, [&] { Draw(100, 100); });
}

}  // namespace
