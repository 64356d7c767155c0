/*
 * Keeps a 2D view record whose fields are mirrored by four matrix pairs and two composite
 * matrices. The fields are the base scale, the origin, the view zoom, angle and pan, and a second
 * object zoom, angle and pan; the composites map picture points to window pixels and back. Every
 * setter writes fields, rebuilds the pair that reads them, then rebuilds the composites, which
 * read all four pairs, so RebuildComposite must run last. The view and object setters share one
 * path through member-pointer tables. The interaction functions work out a new zoom, pan or angle
 * from a window point and go through the same setter.
 */
#include "ui/view2d.h"

#include <cmath>
#include <cstdlib>

namespace {

// Zoom magnitudes stay within these bounds, so a zoom never reaches 0.
constexpr double kZoomMin = 1e-20;
constexpr double kZoomMax = 1e20;

// The matrix and its inverse; the builders never make a singular matrix (zooms are never 0,
// base scales at least 1).
void SetPair(T_Matrix3x3d* matrix, T_Matrix3x3d* inverse, const T_Matrix3x3d& m) {
  *matrix = m;
  // The inverse is stored alongside the matrix, so the composites are built from stored inverses
  // and never invert anything themselves.
  Matrix3x3d_Inverse(inverse, nullptr, &m);
}

// (x, y) · InverseCompositeMatrix · ObjectMatrix: a window point in the view's parent
// coordinates, where pan and zoom live.
T_Vector2d ParentPoint(const T_View2D* view, double x, double y) {
  const T_Vector2d window{x, y};
  T_Vector2d p;
  Vector2d_TransformCoord2(&p, &window, &view->InverseCompositeMatrix, &view->ObjectMatrix);
  return p;
}

template <class M> M* CopyPair(const T_Matrix3x3d& m, const T_Matrix3x3d& inv, M* matrix, M* inverse);

template <>
T_Matrix3x3d* CopyPair(const T_Matrix3x3d& m, const T_Matrix3x3d& inv, T_Matrix3x3d* matrix,
                       T_Matrix3x3d* inverse) {
  // Either destination may be null; the result is the matrix destination if given, else the
  // inverse one, else null.
  if (matrix != nullptr) *matrix = m;
  if (inverse != nullptr) *inverse = inv;
  return matrix != nullptr ? matrix : inverse;
}

template <>
T_Matrix3x3f* CopyPair(const T_Matrix3x3d& m, const T_Matrix3x3d& inv, T_Matrix3x3f* matrix,
                       T_Matrix3x3f* inverse) {
  // The float version rounds each double element into the caller's float matrix.
  if (matrix != nullptr) Matrix3x3f_FromMatrix3x3d(matrix, &m);
  if (inverse != nullptr) Matrix3x3f_FromMatrix3x3d(inverse, &inv);
  return matrix != nullptr ? matrix : inverse;
}

template <class V> V* TransformVia(const T_Matrix3x3d& m, V* out, const V* in) {
  // The input is copied into doubles before out is written, so out may be the same object as in;
  // float vectors are computed in double and rounded back.
  const T_Vector2d p{double(in->x), double(in->y)};
  T_Vector2d q;
  Vector2d_TransformCoord(&q, &p, &m);
  *out = V{static_cast<decltype(out->x)>(q.x), static_cast<decltype(out->y)>(q.y)};
  return out;
}

}  // namespace

T_View2D* View2D_Create() {
  // calloc zeroes every field, so angles and pans start at 0 and every matrix is blank until
  // rebuilt below.
  auto* view = static_cast<T_View2D*>(std::calloc(1, sizeof(T_View2D)));
  if (view == nullptr) return nullptr;
  view->BaseScaleX = 800;
  view->BaseScaleY = 800;
  view->OriginX = 400;
  view->OriginY = 300;
  view->ZoomX = 1;
  view->ZoomY = 1;
  view->ObjectZoomX = 1;
  view->ObjectZoomY = 1;
  // All four pairs must be built before RebuildComposite multiplies them.
  View2D_RebuildObject(view);
  View2D_RebuildView(view);
  View2D_RebuildAspect(view);
  View2D_RebuildScreen(view);
  View2D_RebuildComposite(view);
  return view;
}

void View2D_Destroy(T_View2D* view) { std::free(view); }

// ---------------------------------------------------------------------------------------------
// Steps

double View2D_Clamp(double value, double lo, double hi) { return std::fmin(std::fmax(value, lo), hi); }

double View2D_ClampZoom(double zoom) {
  // 0, −0.0 and NaN are not below 0 and so take the positive range, becoming 1e-20; −5 stays −5
  // and −1e-30 becomes −1e-20.
  if (zoom < 0) return View2D_Clamp(zoom, -kZoomMax, -kZoomMin);
  return View2D_Clamp(zoom, kZoomMin, kZoomMax);
}

T_Matrix3x3d* View2D_MakeScreenMatrix(const T_View2D* view, T_Matrix3x3d* out) {
  // Picture y points up, screen y down.
  return Matrix3x3d_Set(out, view->BaseScaleX, 0, 0, 0, -view->BaseScaleY, 0,
                        view->OriginX + 0.5 * view->BaseScaleX, view->OriginY + 0.5 * view->BaseScaleY, 1);
}

T_Matrix3x3d* View2D_MakeAspectMatrix(const T_View2D* view, T_Matrix3x3d* out) {
  // Only x changes: with base 1000 × 500 it is scaled by 0.5, so after ScreenMatrix one picture
  // unit spans 500 pixels both across and down.
  return Matrix3x3d_Scaling(out, view->BaseScaleY / view->BaseScaleX, view->BaseScaleY / view->BaseScaleY, 1);
}

T_Matrix3x3d* View2D_MakeViewMatrix(const T_View2D* view, T_Matrix3x3d* out) {
  return Matrix3x3d_ScaleRotateTranslate(out, view->ZoomX, view->ZoomY, view->Angle, view->PanX, view->PanY);
}

T_Matrix3x3d* View2D_MakeObjectMatrix(const T_View2D* view, T_Matrix3x3d* out) {
  return Matrix3x3d_ScaleRotateTranslate(out, view->ObjectZoomX, view->ObjectZoomY, view->ObjectAngle,
                                         view->ObjectPanX, view->ObjectPanY);
}

namespace {

// The float twins are the double matrices rounded element by element.
T_Matrix3x3f* MakeF(const T_View2D* view, T_Matrix3x3f* out,
                    T_Matrix3x3d* (*make)(const T_View2D*, T_Matrix3x3d*)) {
  T_Matrix3x3d m;
  // m is a temporary double matrix that make fills; the rounded copy goes into out, which is
  // returned.
  return Matrix3x3f_FromMatrix3x3d(out, make(view, &m));
}

}  // namespace

T_Matrix3x3f* View2D_MakeScreenMatrixF(const T_View2D* view, T_Matrix3x3f* out) {
  return MakeF(view, out, View2D_MakeScreenMatrix);
}
T_Matrix3x3f* View2D_MakeAspectMatrixF(const T_View2D* view, T_Matrix3x3f* out) {
  return MakeF(view, out, View2D_MakeAspectMatrix);
}
T_Matrix3x3f* View2D_MakeViewMatrixF(const T_View2D* view, T_Matrix3x3f* out) {
  return MakeF(view, out, View2D_MakeViewMatrix);
}
T_Matrix3x3f* View2D_MakeObjectMatrixF(const T_View2D* view, T_Matrix3x3f* out) {
  return MakeF(view, out, View2D_MakeObjectMatrix);
}

T_View2DTransform* View2D_DecomposeMatrix(T_View2DTransform* out, const T_Matrix3x3d* m) {
  // Dividing by m22 first normalises the matrix. The zooms are the lengths of the first two rows,
  // so they come back non-negative, and the angle is the direction of the first row.
  const double k = 1 / m->m22;
  const double a = k * m->m00, b = k * m->m01, c = k * m->m10, d = k * m->m11;
  out->ZoomX = std::sqrt(a * a + b * b);
  out->ZoomY = std::sqrt(c * c + d * d);
  out->Angle = std::atan2(b, a);
  // The pan is read from the last row, where translation lives.
  out->PanX = k * m->m20;
  out->PanY = k * m->m21;
  return out;
}

void View2D_RebuildScreen(T_View2D* view) {
  T_Matrix3x3d m;
  SetPair(&view->ScreenMatrix, &view->InverseScreenMatrix, *View2D_MakeScreenMatrix(view, &m));
}

void View2D_RebuildAspect(T_View2D* view) {
  T_Matrix3x3d m;
  SetPair(&view->AspectMatrix, &view->InverseAspectMatrix, *View2D_MakeAspectMatrix(view, &m));
}

void View2D_RebuildView(T_View2D* view) {
  T_Matrix3x3d m;
  SetPair(&view->ViewMatrix, &view->InverseViewMatrix, *View2D_MakeViewMatrix(view, &m));
}

void View2D_RebuildObject(T_View2D* view) {
  T_Matrix3x3d m;
  SetPair(&view->ObjectMatrix, &view->InverseObjectMatrix, *View2D_MakeObjectMatrix(view, &m));
}

const T_Matrix3x3d* View2D_RebuildComposite(T_View2D* view) {
  T_Matrix3x3d m;
  // Forward order is object, inverse view, aspect, then screen; m holds the running product.
  Matrix3x3d_Multiply(&m, &view->ObjectMatrix, &view->InverseViewMatrix);
  Matrix3x3d_Multiply(&m, &m, &view->AspectMatrix);
  Matrix3x3d_Multiply(&view->CompositeMatrix, &m, &view->ScreenMatrix);
  // The inverse is the same chain reversed, with each factor replaced by its stored inverse.
  Matrix3x3d_Multiply(&m, &view->InverseScreenMatrix, &view->InverseAspectMatrix);
  Matrix3x3d_Multiply(&m, &m, &view->ViewMatrix);
  Matrix3x3d_Multiply(&view->InverseCompositeMatrix, &m, &view->InverseObjectMatrix);
  return &view->CompositeMatrix;
}

// ---------------------------------------------------------------------------------------------
// Setters

const T_Matrix3x3d* View2D_SetBaseScaleAndOrigin(T_View2D* view, double bx, double by, double ox, double oy) {
  // fmax also turns a NaN base scale into 1, so both base scales stay at least 1.
  view->BaseScaleX = std::fmax(bx, 1.0);
  view->BaseScaleY = std::fmax(by, 1.0);
  view->OriginX = ox;
  view->OriginY = oy;
  // The aspect pair depends on both base scales, so it is rebuilt with the screen pair; the view
  // and object pairs are unaffected.
  View2D_RebuildScreen(view);
  View2D_RebuildAspect(view);
  return View2D_RebuildComposite(view);
}

const T_Matrix3x3d* View2D_SetBaseScale(T_View2D* view, double x, double y) {
  // The current origin is passed back in unchanged.
  return View2D_SetBaseScaleAndOrigin(view, x, y, view->OriginX, view->OriginY);
}

const T_Matrix3x3d* View2D_SetOrigin(T_View2D* view, double x, double y) {
  return View2D_SetBaseScaleAndOrigin(view, view->BaseScaleX, view->BaseScaleY, x, y);
}

namespace {

// The view and the picture's own transform are set alike: five fields and the matrix pair
// built from them.
struct TransformFamily {
  // Member pointers let one SetFamily write either the view fields or the Object fields; the order
  // matches T_View2DTransform.
  double T_View2D::*field[5];  // zoom x, zoom y, angle, pan x, pan y
  void (*rebuild)(T_View2D*);
};
constexpr TransformFamily kViewFamily{
    {&T_View2D::ZoomX, &T_View2D::ZoomY, &T_View2D::Angle, &T_View2D::PanX, &T_View2D::PanY},
    View2D_RebuildView};
constexpr TransformFamily kObjectFamily{
    {&T_View2D::ObjectZoomX, &T_View2D::ObjectZoomY, &T_View2D::ObjectAngle, &T_View2D::ObjectPanX,
     &T_View2D::ObjectPanY},
    View2D_RebuildObject};

const T_Matrix3x3d* SetFamily(T_View2D* view, const TransformFamily& f, const T_View2DTransform& t) {
  // Both zooms are clamped; the angle and pan are stored unchanged.
  view->*f.field[0] = View2D_ClampZoom(t.ZoomX);
  view->*f.field[1] = View2D_ClampZoom(t.ZoomY);
  view->*f.field[2] = t.Angle;
  view->*f.field[3] = t.PanX;
  view->*f.field[4] = t.PanY;
  // The family's own pair must be rebuilt before the composites, which read it.
  f.rebuild(view);
  return View2D_RebuildComposite(view);
}

// The family's current fields, changed by `edit`, set again.
template <class Edit> const T_Matrix3x3d* ModifyFamily(T_View2D* view, const TransformFamily& f, Edit edit) {
  // Starting from the current five values means edit changes only the ones it names; unchanged
  // zooms pass the clamp again, which leaves an already clamped zoom as it is.
  T_View2DTransform t{view->*f.field[0], view->*f.field[1], view->*f.field[2], view->*f.field[3],
                      view->*f.field[4]};
  edit(t);
  return SetFamily(view, f, t);
}

const T_Matrix3x3d* SetFamilyFromMatrix(T_View2D* view, const TransformFamily& f, const T_Matrix3x3d* m) {
  T_View2DTransform t;
  // Only the zoom, angle and pan recovered by the decomposition are kept; the five fields hold
  // nothing else of m.
  return SetFamily(view, f, *View2D_DecomposeMatrix(&t, m));
}

const T_Matrix3x3d* SetFamilyFromMatrixF(T_View2D* view, const TransformFamily& f, const T_Matrix3x3f* m) {
  T_Matrix3x3d d;
  // The float matrix is widened to double before it is decomposed.
  return SetFamilyFromMatrix(view, f, Matrix3x3d_FromMatrix3x3f(&d, m));
}

}  // namespace

const T_Matrix3x3d* View2D_SetViewTransform(T_View2D* view, double zoomX, double zoomY, double angle,
                                            double panX, double panY) {
  // The brace list fills T_View2DTransform in field order: zoom x, zoom y, angle, pan x, pan y.
  return SetFamily(view, kViewFamily, {zoomX, zoomY, angle, panX, panY});
}
const T_Matrix3x3d* View2D_SetZoom(T_View2D* view, double x, double y) {
  // The lambda captures the arguments by reference and runs before ModifyFamily returns.
  return ModifyFamily(view, kViewFamily, [&](T_View2DTransform& t) { t.ZoomX = x, t.ZoomY = y; });
}
const T_Matrix3x3d* View2D_SetAngle(T_View2D* view, double radians) {
  return ModifyFamily(view, kViewFamily, [&](T_View2DTransform& t) { t.Angle = radians; });
}
const T_Matrix3x3d* View2D_SetPan(T_View2D* view, double x, double y) {
  return ModifyFamily(view, kViewFamily, [&](T_View2DTransform& t) { t.PanX = x, t.PanY = y; });
}
const T_Matrix3x3d* View2D_SetViewFromMatrix(T_View2D* view, const T_Matrix3x3d* m) {
  return SetFamilyFromMatrix(view, kViewFamily, m);
}
const T_Matrix3x3d* View2D_SetViewFromMatrixF(T_View2D* view, const T_Matrix3x3f* m) {
  return SetFamilyFromMatrixF(view, kViewFamily, m);
}

const T_Matrix3x3d* View2D_SetObjectTransform(T_View2D* view, double zoomX, double zoomY, double angle,
                                              double panX, double panY) {
  return SetFamily(view, kObjectFamily, {zoomX, zoomY, angle, panX, panY});
}
const T_Matrix3x3d* View2D_SetObjectZoom(T_View2D* view, double x, double y) {
  return ModifyFamily(view, kObjectFamily, [&](T_View2DTransform& t) { t.ZoomX = x, t.ZoomY = y; });
}
const T_Matrix3x3d* View2D_SetObjectAngle(T_View2D* view, double radians) {
  return ModifyFamily(view, kObjectFamily, [&](T_View2DTransform& t) { t.Angle = radians; });
}
const T_Matrix3x3d* View2D_SetObjectPan(T_View2D* view, double x, double y) {
  return ModifyFamily(view, kObjectFamily, [&](T_View2DTransform& t) { t.PanX = x, t.PanY = y; });
}
const T_Matrix3x3d* View2D_SetObjectFromMatrix(T_View2D* view, const T_Matrix3x3d* m) {
  return SetFamilyFromMatrix(view, kObjectFamily, m);
}
const T_Matrix3x3d* View2D_SetObjectFromMatrixF(T_View2D* view, const T_Matrix3x3f* m) {
  return SetFamilyFromMatrixF(view, kObjectFamily, m);
}

// ---------------------------------------------------------------------------------------------
// Interaction

const T_Matrix3x3d* View2D_ZoomAt(T_View2D* view, double dx, double dy, double x, double y) {
  // dx = −0.5 gives a factor of 0.5, halving the zoom so the picture looks twice as large.
  const double fx = 1 + dx, fy = 1 + dy;
  const T_Vector2d p = ParentPoint(view, x, y);
  // Where p would go if the visible area grew about the view centre with the old zoom.
  T_Vector2d q;
  // p goes into the view's own frame, is scaled there, and comes back into parent coordinates.
  Vector2d_TransformCoord(&q, &p, &view->InverseViewMatrix);
  q.x *= fx;
  q.y *= fy;
  Vector2d_TransformCoord(&q, &q, &view->ViewMatrix);
  // Example with angle 0, zoom 1, pan (0, 0), factor 0.5 and p = (2, 0): q = (1, 0), so the pan
  // moves to (1, 0), and p, at (2 − 1) / 0.5 = 2 in the view frame, stays under the window point.
  return View2D_SetViewTransform(view, fx * view->ZoomX, fy * view->ZoomY, view->Angle,
                                 view->PanX + (p.x - q.x), view->PanY + (p.y - q.y));
}

const T_Matrix3x3d* View2D_PanBy(T_View2D* view, double dx, double dy) {
  const T_Matrix3x3d& v = view->ViewMatrix;
  // The upper 2×2 of ViewMatrix carries zoom and rotation, so the step is scaled by the zoom: with
  // zoom 2 and angle 0, PanBy(1, 0) adds 2 to PanX.
  return View2D_SetPan(view, view->PanX + (dx * v.m00 + dy * v.m10), view->PanY + (dx * v.m01 + dy * v.m11));
}

const T_Matrix3x3d* View2D_RotateAt(T_View2D* view, double angle, double x, double y) {
  const T_Vector2d p = ParentPoint(view, x, y);
  const double c = std::cos(angle), s = std::sin(angle);
  // The pan's offset from p is rotated about p by angle, so p stays under the window point.
  const double ox = view->PanX - p.x, oy = view->PanY - p.y;
  // Example p = (1, 0), pan (0, 0), angle π/2: the offset (−1, 0) becomes (0, −1) and the pan
  // moves to (1, −1).
  return View2D_SetViewTransform(view, view->ZoomX, view->ZoomY, view->Angle + angle, p.x + (ox * c - oy * s),
                                 p.y + (ox * s + oy * c));
}

// ---------------------------------------------------------------------------------------------
// Points

T_Vector2d* View2D_TransformPoint(const T_View2D* view, T_Vector2d* out, const T_Vector2d* in) {
  // CompositeMatrix maps picture points to window pixels.
  return TransformVia(view->CompositeMatrix, out, in);
}

T_Vector2d* View2D_InverseTransformPoint(const T_View2D* view, T_Vector2d* out, const T_Vector2d* in) {
  // InverseCompositeMatrix maps window pixels back to picture points.
  return TransformVia(view->InverseCompositeMatrix, out, in);
}

T_Vector2f* View2D_TransformPointF(const T_View2D* view, T_Vector2f* out, const T_Vector2f* in) {
  // The float versions also compute in double through TransformVia.
  return TransformVia(view->CompositeMatrix, out, in);
}

T_Vector2f* View2D_InverseTransformPointF(const T_View2D* view, T_Vector2f* out, const T_Vector2f* in) {
  return TransformVia(view->InverseCompositeMatrix, out, in);
}

// ---------------------------------------------------------------------------------------------
// Getters

double View2D_GetBaseScaleX(const T_View2D* view) { return view->BaseScaleX; }
double View2D_GetBaseScaleY(const T_View2D* view) { return view->BaseScaleY; }
T_Vector2d* View2D_GetBaseScale(const T_View2D* view, T_Vector2d* out) {
  *out = {view->BaseScaleX, view->BaseScaleY};
  return out;
}
double View2D_GetOriginX(const T_View2D* view) { return view->OriginX; }
double View2D_GetOriginY(const T_View2D* view) { return view->OriginY; }
T_Vector2d* View2D_GetOrigin(const T_View2D* view, T_Vector2d* out) {
  *out = {view->OriginX, view->OriginY};
  return out;
}
// Only ZoomX is returned; ZoomY has its own getter.
double View2D_GetZoom(const T_View2D* view) { return view->ZoomX; }
double View2D_GetZoomY(const T_View2D* view) { return view->ZoomY; }
double View2D_GetAngle(const T_View2D* view) { return view->Angle; }
double View2D_GetPanX(const T_View2D* view) { return view->PanX; }
double View2D_GetPanY(const T_View2D* view) { return view->PanY; }
double View2D_GetObjectZoomX(const T_View2D* view) { return view->ObjectZoomX; }
double View2D_GetObjectZoomY(const T_View2D* view) { return view->ObjectZoomY; }
double View2D_GetObjectAngle(const T_View2D* view) { return view->ObjectAngle; }
double View2D_GetObjectPanX(const T_View2D* view) { return view->ObjectPanX; }
double View2D_GetObjectPanY(const T_View2D* view) { return view->ObjectPanY; }

T_Matrix3x3d* View2D_GetScreenMatrix(const T_View2D* view, T_Matrix3x3d* matrix, T_Matrix3x3d* inverse) {
  return CopyPair(view->ScreenMatrix, view->InverseScreenMatrix, matrix, inverse);
}
T_Matrix3x3f* View2D_GetScreenMatrixF(const T_View2D* view, T_Matrix3x3f* matrix, T_Matrix3x3f* inverse) {
  // The float getters round every element of both matrices.
  return CopyPair(view->ScreenMatrix, view->InverseScreenMatrix, matrix, inverse);
}
T_Matrix3x3d* View2D_GetAspectMatrix(const T_View2D* view, T_Matrix3x3d* matrix, T_Matrix3x3d* inverse) {
  return CopyPair(view->AspectMatrix, view->InverseAspectMatrix, matrix, inverse);
}
T_Matrix3x3f* View2D_GetAspectMatrixF(const T_View2D* view, T_Matrix3x3f* matrix, T_Matrix3x3f* inverse) {
  return CopyPair(view->AspectMatrix, view->InverseAspectMatrix, matrix, inverse);
}
T_Matrix3x3d* View2D_GetViewMatrix(const T_View2D* view, T_Matrix3x3d* matrix, T_Matrix3x3d* inverse) {
  return CopyPair(view->ViewMatrix, view->InverseViewMatrix, matrix, inverse);
}
T_Matrix3x3f* View2D_GetViewMatrixF(const T_View2D* view, T_Matrix3x3f* matrix, T_Matrix3x3f* inverse) {
  return CopyPair(view->ViewMatrix, view->InverseViewMatrix, matrix, inverse);
}
T_Matrix3x3d* View2D_GetObjectMatrix(const T_View2D* view, T_Matrix3x3d* matrix, T_Matrix3x3d* inverse) {
  return CopyPair(view->ObjectMatrix, view->InverseObjectMatrix, matrix, inverse);
}
T_Matrix3x3f* View2D_GetObjectMatrixF(const T_View2D* view, T_Matrix3x3f* matrix, T_Matrix3x3f* inverse) {
  return CopyPair(view->ObjectMatrix, view->InverseObjectMatrix, matrix, inverse);
}
T_Matrix3x3d* View2D_GetCompositeMatrix(const T_View2D* view, T_Matrix3x3d* matrix) {
  // With a null inverse destination only matrix is filled; the result is matrix, or null when
  // matrix is null.
  return CopyPair(view->CompositeMatrix, view->CompositeMatrix, matrix, static_cast<T_Matrix3x3d*>(nullptr));
}
T_Matrix3x3f* View2D_GetCompositeMatrixF(const T_View2D* view, T_Matrix3x3f* matrix) {
  return CopyPair(view->CompositeMatrix, view->CompositeMatrix, matrix, static_cast<T_Matrix3x3f*>(nullptr));
}
T_Matrix3x3d* View2D_GetInverseCompositeMatrix(const T_View2D* view, T_Matrix3x3d* matrix) {
  return CopyPair(view->InverseCompositeMatrix, view->InverseCompositeMatrix, matrix,
                  static_cast<T_Matrix3x3d*>(nullptr));
}
T_Matrix3x3f* View2D_GetInverseCompositeMatrixF(const T_View2D* view, T_Matrix3x3f* matrix) {
  return CopyPair(view->InverseCompositeMatrix, view->InverseCompositeMatrix, matrix,
                  static_cast<T_Matrix3x3f*>(nullptr));
}
