/*
 * Draws the viewport in software onto a canvas that starts at the desktop's size and grows with
 * the panel. Draw fills the background and optional grid, brings the per-object wire-mesh cache in
 * line with the scene's revision stamps, and draws each object's polygons as lit fills or outlines
 * according to flags taken from the view and the selection. Letterbox bands, the frame, header
 * labels and the axis tripod are painted over the objects before the canvas is copied to the
 * window. DrawObject reuses the PolygonVertices and PolygonPoints buffers across polygons and
 * draws.
 */
#include "viewport/displayer_gdi.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "core/color.h"
#include "core/matrix.h"

namespace {

// Screen coordinates are rounded as int(0.5 + v), truncated toward zero. The clamp keeps
// points far off the panel from an undefined conversion and from the rasteriser's fixed
// point range; a point 16 million pixels away is as good as infinitely far.
int32_t RoundPixel(float v) {
  // 2^24.
  constexpr float kLimit = 16777216.0f;
  const float r = 0.5f + v;
  // NaN lands here too. Examples: 2.4 gives int(2.9) = 2, and -0.7 gives int(-0.2) = 0, since
  // truncation goes toward zero.
  if (!(r > -kLimit)) return -static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(std::min(r, kLimit));
}

// Screen-space depth outside 0..1 puts a point before the near or beyond the far plane; such
// points are not drawn.
bool DepthInRange(float z) { return z >= 0.0f && z <= 1.0f; }

bool IsFinite(const T_Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void FillSolid(T_DibCanvas* canvas, gdi::COLORREF color, int32_t left, int32_t top, int32_t right,
               int32_t bottom) {
  // A brush is created and deleted for each fill.
  gdi::HBRUSH brush = gdi::CreateSolidBrush(color);
  const gdi::RECT rect{left, top, right, bottom};
  DibCanvas_FillRect(canvas, brush, &rect);
  gdi::DeleteObject(brush);
}

// The desktop's size, as the canvas starts out; the first draw grows it to the panel when
// that is larger (or when there is no screen at all).
void DesktopSize(uint32_t* width, uint32_t* height) {
  *width = *height = 0;
  // Without an application instance the canvas starts at 0x0.
  if (QGuiApplication::instance() == nullptr) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->virtualGeometry();
    *width = static_cast<uint32_t>(std::max(0, r.width()));
    *height = static_cast<uint32_t>(std::max(0, r.height()));
  }
}

}  // namespace

// Always returns a displayer; if the canvas could not be created, Draw does nothing.
T_Displayer3D_GDI* T_Displayer3D_GDI::Create(gdi::HWND window) { return new T_Displayer3D_GDI(window); }

T_Displayer3D_GDI::T_Displayer3D_GDI(gdi::HWND window) : Window(window) {
  uint32_t width, height;
  DesktopSize(&width, &height);
  Canvas = DibCanvas_Create(width, height, 0);
}

T_Displayer3D_GDI::~T_Displayer3D_GDI() {
  for (WireEntry& entry : WireCache) ReleaseEntry(entry);
  DibCanvas_Destroy(Canvas);
}

// The wire mesh needs its contents freed and the object deleted; then the slot returns to its
// default, unbuilt state.
void T_Displayer3D_GDI::ReleaseEntry(WireEntry& entry) {
  if (entry.Wire != nullptr) {
    WireMesh_Free(entry.Wire);
    delete entry.Wire;
  }
  entry = WireEntry{};
}

int T_Displayer3D_GDI::SyncWireCache(const T_Scene3D* scene) {
  const int built = Displayer_SyncCache(
      WireCache, scene, ReleaseEntry,
      [](WireEntry& entry, const T_Object3D& object) { entry.Wire = object.BuildWireMesh(); });
  BuildCount += built;
  return built;
}

void T_Displayer3D_GDI::Draw(T_Scene3D* scene, T_Viewport3DView* view, gdi::HWND window, gdi::POINT) {
  if (view == nullptr || Canvas == nullptr) return;
  const uint32_t panelWidth = view->GetPanelWidth();
  const uint32_t panelHeight = view->GetPanelHeight();
  // The canvas is at least the panel: it grows with the panel and keeps its allocation.
  if (!DibCanvas_Resize(Canvas, std::max(panelWidth, Canvas->allocWidth),
                        std::max(panelHeight, Canvas->allocHeight), 0) ||
      !DibCanvas_Resize(Canvas, panelWidth, panelHeight, 0))
    return;
  const int32_t pw = static_cast<int32_t>(panelWidth);
  const int32_t ph = static_cast<int32_t>(panelHeight);

  FillSolid(Canvas, 0x303030, 0, 0, pw, ph);
  // The grid is drawn before the objects so they cover it.
  if (view->HasFlags(VIEWFLAG_GRID)) DrawGrid(Canvas, view);

  SyncWireCache(scene);
  // With no scene the cache was synced to zero entries, so the loop below never dereferences a
  // null scene.
  const int selected = scene != nullptr ? scene->GetSelected() : -1;
  for (size_t i = 0; i < WireCache.size(); ++i) {
    const int index = static_cast<int>(i);
    const T_Object3D* object = scene->GetObject(index);
    if (object == nullptr) continue;
    const bool isLight = (object->GetTypeId() & TYPECAT_LIGHT) != 0;
    uint32_t flags = 0;
    if (view->HasFlags(VIEWFLAG_SHADED)) flags |= kGdiDrawFill;
    if (index == selected || view->HasFlags(VIEWFLAG_WIREFRAME)) flags |= kGdiDrawOutline;
    if (index == selected) flags |= kGdiDrawSelected;
    if (view->HasFlags(VIEWFLAG_NORMAL_MODE) && !isLight) flags |= kGdiDrawNormal;
    // A single flag set per object from view state, so every object in a frame gets the same fill,
    // outline and colour mode, apart from the selection.
    if (view->GetShadeStyle() == SHADE_FLAT_COLOR) flags |= kGdiDrawFlatColor;
    DrawObject(Canvas, view, object, Displayer_ObjectMaterial(scene, index), flags, WireCache[i].Wire);
  }

  // Letterbox bands outside the render rectangle.
  const int32_t left = static_cast<int32_t>(view->GetLeft());
  const int32_t top = static_cast<int32_t>(view->GetTop());
  // The letterbox is symmetric: for pw = 800 and left = 100 the bands are x 0..100 and 700..800;
  // when left is 0 a non-zero top gives bands at the top and bottom instead.
  if (left != 0) {
    FillSolid(Canvas, 0x606060, 0, 0, left, ph);
    FillSolid(Canvas, 0x606060, pw - left, 0, pw, ph);
  } else if (top != 0) {
    FillSolid(Canvas, 0x606060, 0, 0, pw, top);
    FillSolid(Canvas, 0x606060, 0, ph - top, pw, ph);
  }

  // The frame: four bands 4 pixels wide along the inside of the render rectangle.
  gdi::RECT bands[4];
  // The render rectangle is derived assuming it is centred, mirroring left and top on the far
  // edges.
  Displayer_FrameBands({left, top, pw - left, ph - top}, bands);
  for (const gdi::RECT& band : bands)
    FillSolid(Canvas, 0x0090B0, band.left, band.top, band.right, band.bottom);

  // The font is selected again on every draw.
  DibCanvas_SelectFont(
      Canvas, gdi::CreateFontW(18, 8, 0, 0, 500, 0, 0, 0, gdi::DEFAULT_CHARSET, 0, 0, 0, 0, u"Courier New"));
  DibCanvas_SetBkMode(Canvas, gdi::TRANSPARENT);
  T_HeaderLabel labels[3];
  Displayer_HeaderLabels(view, u"GDI", labels);
  for (T_HeaderLabel& label : labels) {
    DibCanvas_SetTextColor(Canvas, label.Color);
    DibCanvas_DrawText(Canvas, label.Text, -1, &label.Rect,
                       gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE, nullptr);
  }

  // Axis tripod: a lighter border under each axis, x red, y green, z blue.
  T_TripodSegment tripod[3];
  Displayer_Tripod(view, tripod);
  // COLORREF values, lighter than the pure colours below.
  static const gdi::COLORREF kBorder[3] = {0x8080FF, 0x80FF80, 0xFF8080};
  static const gdi::COLORREF kPure[3] = {0x0000FF, 0x00FF00, 0xFF0000};
  // All borders first, then the pure lines, so no border covers another axis' line.
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 3; ++k) {
      DibCanvas_SelectPen(Canvas, pass == 0 ? gdi::CreatePen(gdi::PS_SOLID, 4, kBorder[k])
                                            : gdi::CreatePen(gdi::PS_SOLID, 3, kPure[k]));
      DibCanvas_MoveTo(Canvas, tripod[k].From.x, tripod[k].From.y);
      DibCanvas_LineTo(Canvas, tripod[k].To.x, tripod[k].To.y);
    }
  }
  static const char16_t* const kLetters[3] = {u"x", u"y", u"z"};
  for (int k = 0; k < 3; ++k) {
    // Each letter is centred in a 20x20 box just above the axis' end point.
    gdi::RECT rect{tripod[k].To.x - 10, tripod[k].To.y - 20, tripod[k].To.x + 10, tripod[k].To.y};
    DibCanvas_SetTextColor(Canvas, kPure[k]);
    DibCanvas_DrawText(Canvas, kLetters[k], 1, &rect, gdi::DT_CENTER | gdi::DT_VCENTER, nullptr);
  }

  DibCanvas_BlitToWindow(Canvas, 0, 0, window);
}

// Draws 51 lines in each direction at z = 0, from -50 to 50 in steps of 2, each split into 50
// segments of 2 units. A segment with an end outside the depth range is dropped on its own, so a
// line behind the camera is cut piece by piece instead of disappearing whole.
void T_Displayer3D_GDI::DrawGrid(T_DibCanvas* canvas, const T_Viewport3DView* view) {
  T_Matrix4x4f toScreen;
  view->GetWorldToScreenMatrixF(&toScreen);
  // Lines parallel to X first (y fixed), then those parallel to Y (x fixed).
  for (int direction = 0; direction < 2; ++direction) {
    for (int i = -25; i <= 25; ++i) {
      // The axis line (i = 0) is 2 pixels black; every fifth line is lighter than the rest.
      gdi::HPEN pen = i == 0 ? gdi::CreatePen(gdi::PS_SOLID, 2, 0x000000)
                             : gdi::CreatePen(gdi::PS_SOLID, 1, i % 5 == 0 ? 0x606060 : 0x404040);
      DibCanvas_SelectPen(canvas, pen);
      const float at = static_cast<float>(2 * i);
      // j from -25 to 24 gives segments covering -50 to 50.
      for (int j = -25; j < 25; ++j) {
        const float from = static_cast<float>(2 * j);
        const float to = static_cast<float>(2 * j + 2);
        const T_Vector3f a = direction == 0 ? T_Vector3f{from, at, 0.0f} : T_Vector3f{at, from, 0.0f};
        const T_Vector3f b = direction == 0 ? T_Vector3f{to, at, 0.0f} : T_Vector3f{at, to, 0.0f};
        T_Vector3f pa, pb;
        Vector3f_TransformCoord(&pa, &a, &toScreen);
        Vector3f_TransformCoord(&pb, &b, &toScreen);
        if (!DepthInRange(pa.z) || !DepthInRange(pb.z)) continue;
        DibCanvas_MoveTo(canvas, RoundPixel(pa.x), RoundPixel(pa.y));
        DibCanvas_LineTo(canvas, RoundPixel(pb.x), RoundPixel(pb.y));
      }
    }
  }
}

void T_Displayer3D_GDI::DrawObject(T_DibCanvas* canvas, const T_Viewport3DView* view,
                                   const T_Object3D* object, const T_Material* material, uint32_t flags,
                                   const T_WireMesh* wire) {
  if (object == nullptr || wire == nullptr) return;
  // Without fill and outline the null pen and no brush would leave no mark.
  if ((flags & (kGdiDrawFill | kGdiDrawOutline)) == 0) return;

  T_Matrix4x4f toScreen, camera;
  T_Vector3f lightPoint;
  view->GetWorldToScreenMatrixF(&toScreen);
  view->GetCameraMatrixF(&camera);
  view->GetLightPoint(&lightPoint);
  const bool perspective = view->IsPerspective() != 0;

  // Outlines are black, 2 pixels for the selected object and 1 otherwise; a fill-only draw uses
  // the null pen.
  DibCanvas_SelectPen(canvas,
                      (flags & kGdiDrawOutline) != 0
                          ? gdi::CreatePen(gdi::PS_SOLID, (flags & kGdiDrawSelected) != 0 ? 2 : 1, 0x000000)
                          : gdi::GetStockPen(gdi::NULL_PEN));

  // Lights use their own colour, other objects their material's diffuse; with neither, the base
  // stays black.
  T_ColorPacked base = 0;
  if ((object->GetTypeId() & TYPECAT_LIGHT) != 0) {
    base = object->GetColor();
  } else if (material != nullptr) {
    T_MaterialParams params;
    material->GetParams(&params);
    base = Color_Float4ToPacked(&params.DiffuseColor);
  }
  T_Vector3f baseRgb;
  Color_PackedToFloat3(&baseRgb, base);

  T_Matrix4x4f world, m;
  object->GetMatrix(&world);
  Matrix4x4f_Multiply(&m, &world, &toScreen);
  const bool twoSided = WireMesh_IsTwoSided(wire) != 0;
  // The camera's position and view axis are read from its matrix's fourth and third rows.
  const T_Vector3f cameraPosition{camera.m30, camera.m31, camera.m32};
  const T_Vector3f cameraAxisZ{camera.m20, camera.m21, camera.m22};
  static const T_Vector3f kOne{1.0f, 1.0f, 1.0f};
  gdi::COLORREF brushColor = gdi::CLR_INVALID;

  const int polygonCount = WireMesh_GetPolygonCount(wire);
  for (int p = 0; p < polygonCount; ++p) {
    const int count = WireMesh_GetPolygonVertexCount(wire, p);
    if (count < 3) continue;  // no normal can be formed
    // The buffers only grow, so they are reused across polygons and draws; PolygonPoints gets one
    // spare slot for closing an outline.
    if (PolygonVertices.size() < static_cast<size_t>(count)) PolygonVertices.resize(count);
    if (PolygonPoints.size() < static_cast<size_t>(count) + 1) PolygonPoints.resize(count + 1);
    T_Vector3f* local = PolygonVertices.data();
    WireMesh_GetPolygonVertices(wire, local, p);
    if (!std::all_of(local, local + count, IsFinite)) continue;

    T_Vector3f a, b, c, ab, ac, n;
    Vector3f_TransformCoord(&a, &local[0], &world);
    Vector3f_TransformCoord(&b, &local[1], &world);
    Vector3f_TransformCoord(&c, &local[2], &world);
    Vector3f_Normalize(&n,
                       Vector3f_Cross(&n, Vector3f_Subtract(&ab, &b, &a), Vector3f_Subtract(&ac, &c, &a)));
    // Back-face culling: perspective views test against the direction from the first vertex to the
    // camera, orthographic ones against the camera's z axis.
    if (!twoSided) {
      T_Vector3f toViewer;
      if (perspective) Vector3f_Direction(&toViewer, &a, &cameraPosition);
      else toViewer = cameraAxisZ;
      if (Vector3f_Dot(&n, &toViewer) < 0.0f) continue;
    }
    T_Vector3f toLight;
    // Lighting uses the direction from the polygon's first vertex to the view's light point.
    Vector3f_Direction(&toLight, &a, &lightPoint);

    gdi::COLORREF color;
    if ((flags & kGdiDrawFlatColor) != 0) {
      color = base & 0xFFFFFF;
    } else {
      T_Vector3f rgb;
      // Normal mode maps each component from -1..1 to 0..1: n = (0, 0, 1) gives (0.5, 0.5, 1).
      // Otherwise brightness is |n . toLight|, so faces turned away from the light are lit the
      // same.
      if ((flags & kGdiDrawNormal) != 0) Vector3f_AddScalar(&rgb, Vector3f_Scale(&rgb, &n, 0.5f), 0.5f);
      else Vector3f_Scale(&rgb, &baseRgb, std::fabs(Vector3f_Dot(&n, &toLight)));
      // Clamped to 1 per channel before packing.
      Vector3f_Min(&rgb, &rgb, &kOne);
      color = Color_Float3ToPacked(&rgb, 0);
    }

    bool visible = true;
    // Transforming stops at the first vertex outside the depth range, and the whole polygon is
    // dropped.
    for (int k = 0; k < count && visible; ++k) {
      T_Vector3f s;
      Vector3f_TransformCoord(&s, &local[k], &m);
      visible = DepthInRange(s.z);
      PolygonPoints[k] = {RoundPixel(s.x), RoundPixel(s.y)};
    }
    if (!visible) continue;

    if ((flags & kGdiDrawFill) != 0) {
      // One brush serves a run of polygons of the same colour.
      if (color != brushColor) {
        DibCanvas_SelectBrush(canvas, gdi::CreateSolidBrush(color));
        brushColor = color;
      }
      // The current pen draws the outline along with the fill, or none with the null pen.
      DibCanvas_Polygon(canvas, PolygonPoints.data(), count);
    } else {
      // Repeating the first point closes the outline, which needs the spare slot.
      PolygonPoints[count] = PolygonPoints[0];
      DibCanvas_Polyline(canvas, PolygonPoints.data(), count + 1);
    }
  }
}
