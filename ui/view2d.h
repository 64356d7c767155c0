// A 2D view of a picture: maps picture points to window pixels and back, with zoom, rotation
// and pan about the picture, a fixed screen scale and origin, and a second transform of the
// picture itself. A plain record handled by free functions, all in double precision (the F
// variants read and write floats but compute in double). No Qt here: the frame-buffer window
// and the tests drive it as logic.
//
// Matrices follow core/matrix.h: row vectors times the matrix, translation in the last row.
//   ObjectMatrix    = Scaling(ObjectZoom) · RotationZ(ObjectAngle) · Translation(ObjectPan)
//   ViewMatrix      = Scaling(Zoom) · RotationZ(Angle) · Translation(Pan)
//   AspectMatrix    = Scaling(BaseScaleY / BaseScaleX, 1)
//   ScreenMatrix    = rows (BaseScaleX, 0, 0), (0, -BaseScaleY, 0),
//                     (OriginX + BaseScaleX / 2, OriginY + BaseScaleY / 2, 1)
//   CompositeMatrix = ObjectMatrix · InverseViewMatrix · AspectMatrix · ScreenMatrix
//   InverseCompositeMatrix = InverseScreenMatrix · InverseAspectMatrix · ViewMatrix · InverseObjectMatrix
// Every setter rebuilds the pairs that depend on what it set and then both composites, so the
// matrices always agree with the fields. Setters return the rebuilt CompositeMatrix.
#pragma once

#include "core/matrix.h"
#include "core/vector.h"

struct T_View2D {
  double BaseScaleX, BaseScaleY;  // screen pixels per picture unit at zoom 1; each at least 1
  double OriginX, OriginY;
  double ZoomX, ZoomY;  // a larger zoom shows more and magnifies less; never 0
  double Angle;         // radians
  double PanX, PanY;    // view centre in picture coordinates
  double ObjectZoomX, ObjectZoomY;
  double ObjectAngle;
  double ObjectPanX, ObjectPanY;
  T_Matrix3x3d ObjectMatrix, InverseObjectMatrix;
  T_Matrix3x3d ViewMatrix, InverseViewMatrix;
  T_Matrix3x3d AspectMatrix, InverseAspectMatrix;
  T_Matrix3x3d ScreenMatrix, InverseScreenMatrix;
  T_Matrix3x3d InverseCompositeMatrix;  // window pixels to picture
  T_Matrix3x3d CompositeMatrix;         // picture to window pixels
};

// Base scale 800 × 800, origin (400, 300), zoom 1, everything else neutral; null when out of
// memory.
T_View2D* View2D_Create();
void View2D_Destroy(T_View2D* view);

// ---------------------------------------------------------------------------------------------
// Setters

const T_Matrix3x3d* View2D_SetBaseScale(T_View2D* view, double x, double y);
const T_Matrix3x3d* View2D_SetOrigin(T_View2D* view, double x, double y);
const T_Matrix3x3d* View2D_SetBaseScaleAndOrigin(T_View2D* view, double bx, double by, double ox, double oy);

const T_Matrix3x3d* View2D_SetZoom(T_View2D* view, double x, double y);
const T_Matrix3x3d* View2D_SetAngle(T_View2D* view, double radians);
const T_Matrix3x3d* View2D_SetPan(T_View2D* view, double x, double y);
const T_Matrix3x3d* View2D_SetViewTransform(T_View2D* view, double zoomX, double zoomY, double angle,
                                            double panX, double panY);
const T_Matrix3x3d* View2D_SetViewFromMatrix(T_View2D* view, const T_Matrix3x3d* m);
const T_Matrix3x3d* View2D_SetViewFromMatrixF(T_View2D* view, const T_Matrix3x3f* m);

const T_Matrix3x3d* View2D_SetObjectZoom(T_View2D* view, double x, double y);
const T_Matrix3x3d* View2D_SetObjectAngle(T_View2D* view, double radians);
const T_Matrix3x3d* View2D_SetObjectPan(T_View2D* view, double x, double y);
const T_Matrix3x3d* View2D_SetObjectTransform(T_View2D* view, double zoomX, double zoomY, double angle,
                                              double panX, double panY);
const T_Matrix3x3d* View2D_SetObjectFromMatrix(T_View2D* view, const T_Matrix3x3d* m);
const T_Matrix3x3d* View2D_SetObjectFromMatrixF(T_View2D* view, const T_Matrix3x3f* m);

// ---------------------------------------------------------------------------------------------
// Interaction

// Scales the visible area by (1 + dx, 1 + dy) keeping the picture point under the window point
// (x, y) where it is; a negative dx magnifies.
const T_Matrix3x3d* View2D_ZoomAt(T_View2D* view, double dx, double dy, double x, double y);
// Moves the view by (dx, dy) along its own axes.
const T_Matrix3x3d* View2D_PanBy(T_View2D* view, double dx, double dy);
// Turns the view by angle about the picture point under the window point (x, y).
const T_Matrix3x3d* View2D_RotateAt(T_View2D* view, double angle, double x, double y);

// ---------------------------------------------------------------------------------------------
// Points (out may be in). A homogeneous w of 0 gives the no-result value.

T_Vector2d* View2D_TransformPoint(const T_View2D* view, T_Vector2d* out, const T_Vector2d* in);
T_Vector2d* View2D_InverseTransformPoint(const T_View2D* view, T_Vector2d* out, const T_Vector2d* in);
T_Vector2f* View2D_TransformPointF(const T_View2D* view, T_Vector2f* out, const T_Vector2f* in);
T_Vector2f* View2D_InverseTransformPointF(const T_View2D* view, T_Vector2f* out, const T_Vector2f* in);

// ---------------------------------------------------------------------------------------------
// Getters. The matrix getters copy the matrix and its inverse into whichever destinations are
// not null and return the first non-null one.

double View2D_GetBaseScaleX(const T_View2D* view);
double View2D_GetBaseScaleY(const T_View2D* view);
T_Vector2d* View2D_GetBaseScale(const T_View2D* view, T_Vector2d* out);
double View2D_GetOriginX(const T_View2D* view);
double View2D_GetOriginY(const T_View2D* view);
T_Vector2d* View2D_GetOrigin(const T_View2D* view, T_Vector2d* out);
double View2D_GetZoom(const T_View2D* view);  // ZoomX
double View2D_GetZoomY(const T_View2D* view);
double View2D_GetAngle(const T_View2D* view);
double View2D_GetPanX(const T_View2D* view);
double View2D_GetPanY(const T_View2D* view);
double View2D_GetObjectZoomX(const T_View2D* view);
double View2D_GetObjectZoomY(const T_View2D* view);
double View2D_GetObjectAngle(const T_View2D* view);
double View2D_GetObjectPanX(const T_View2D* view);
double View2D_GetObjectPanY(const T_View2D* view);

T_Matrix3x3d* View2D_GetScreenMatrix(const T_View2D* view, T_Matrix3x3d* matrix, T_Matrix3x3d* inverse);
T_Matrix3x3f* View2D_GetScreenMatrixF(const T_View2D* view, T_Matrix3x3f* matrix, T_Matrix3x3f* inverse);
T_Matrix3x3d* View2D_GetAspectMatrix(const T_View2D* view, T_Matrix3x3d* matrix, T_Matrix3x3d* inverse);
T_Matrix3x3f* View2D_GetAspectMatrixF(const T_View2D* view, T_Matrix3x3f* matrix, T_Matrix3x3f* inverse);
T_Matrix3x3d* View2D_GetViewMatrix(const T_View2D* view, T_Matrix3x3d* matrix, T_Matrix3x3d* inverse);
T_Matrix3x3f* View2D_GetViewMatrixF(const T_View2D* view, T_Matrix3x3f* matrix, T_Matrix3x3f* inverse);
T_Matrix3x3d* View2D_GetObjectMatrix(const T_View2D* view, T_Matrix3x3d* matrix, T_Matrix3x3d* inverse);
T_Matrix3x3f* View2D_GetObjectMatrixF(const T_View2D* view, T_Matrix3x3f* matrix, T_Matrix3x3f* inverse);
T_Matrix3x3d* View2D_GetCompositeMatrix(const T_View2D* view, T_Matrix3x3d* matrix);
T_Matrix3x3f* View2D_GetCompositeMatrixF(const T_View2D* view, T_Matrix3x3f* matrix);
T_Matrix3x3d* View2D_GetInverseCompositeMatrix(const T_View2D* view, T_Matrix3x3d* matrix);
T_Matrix3x3f* View2D_GetInverseCompositeMatrixF(const T_View2D* view, T_Matrix3x3f* matrix);

// ---------------------------------------------------------------------------------------------
// The steps the setters are made of.

// value limited to [lo, hi]; a NaN gives lo.
double View2D_Clamp(double value, double lo, double hi);
// A negative zoom into [-1e20, -1e-20], anything else (0 and NaN included) into [1e-20, 1e20]:
// a zoom is never 0 and keeps its sign.
double View2D_ClampZoom(double zoom);

// The matrices from the view's fields.
T_Matrix3x3d* View2D_MakeScreenMatrix(const T_View2D* view, T_Matrix3x3d* out);
T_Matrix3x3f* View2D_MakeScreenMatrixF(const T_View2D* view, T_Matrix3x3f* out);
T_Matrix3x3d* View2D_MakeAspectMatrix(const T_View2D* view, T_Matrix3x3d* out);
T_Matrix3x3f* View2D_MakeAspectMatrixF(const T_View2D* view, T_Matrix3x3f* out);
T_Matrix3x3d* View2D_MakeViewMatrix(const T_View2D* view, T_Matrix3x3d* out);
T_Matrix3x3f* View2D_MakeViewMatrixF(const T_View2D* view, T_Matrix3x3f* out);
T_Matrix3x3d* View2D_MakeObjectMatrix(const T_View2D* view, T_Matrix3x3d* out);
T_Matrix3x3f* View2D_MakeObjectMatrixF(const T_View2D* view, T_Matrix3x3f* out);

// Zoom, angle and pan of a scale-rotate-translate matrix, after dividing it by m22.
struct T_View2DTransform {
  double ZoomX, ZoomY, Angle, PanX, PanY;
};
T_View2DTransform* View2D_DecomposeMatrix(T_View2DTransform* out, const T_Matrix3x3d* m);

// Rebuild one matrix pair from the fields, or the two composites from the pairs.
void View2D_RebuildScreen(T_View2D* view);
void View2D_RebuildAspect(T_View2D* view);
void View2D_RebuildView(T_View2D* view);
void View2D_RebuildObject(T_View2D* view);
const T_Matrix3x3d* View2D_RebuildComposite(T_View2D* view);
