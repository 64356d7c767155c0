/*
 * Tests the 2D view: a record of base scale, origin, view zoom/angle/pan and object
 * zoom/angle/pan, plus forward and inverse screen, aspect, view, object and composite matrices
 * that every setter must rebuild. ExpectConsistent rebuilds each matrix from the fields with local
 * helpers and compares it with what the view stores. The tests then drive the setters, the
 * cursor-anchored ZoomAt, PanBy and RotateAt, and matrix decomposition. They also cover point
 * transforms in double and float, the NaN result for a zero weight, and the getters that copy into
 * optional destinations.
 */
#include "ui/view2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

namespace {

// Lets unique_ptr free views through View2D_Destroy, so a view is released even when an ASSERT
// leaves a test early.
struct ViewDeleter {
  void operator()(T_View2D* v) const { View2D_Destroy(v); }
};
using ViewPtr = std::unique_ptr<T_View2D, ViewDeleter>;

// Creation failure is recorded with EXPECT rather than ASSERT, so the test goes on running after a
// null view.
ViewPtr NewView() {
  ViewPtr v(View2D_Create());
  EXPECT_NE(v, nullptr);
  return v;
}

// Largest absolute element difference between two matrices, taken over every element that
// math_detail::elements exposes; 0 for identical matrices.
double MaxDiff(const T_Matrix3x3d& a, const T_Matrix3x3d& b) {
  const auto x = math_detail::elements(&a), y = math_detail::elements(&b);
  double d = 0;
  for (std::size_t i = 0; i < x.size(); ++i) d = std::fmax(d, std::fabs(x[i] - y[i]));
  return d;
}

// Returns the product by value, with operands in the library's order; with translation in the last
// row, a·b applies a to a row vector first, then b.
T_Matrix3x3d Mul(const T_Matrix3x3d& a, const T_Matrix3x3d& b) {
  T_Matrix3x3d m;
  return *Matrix3x3d_Multiply(&m, &a, &b);
}

// Returns the library inverse by value; the middle argument is passed as null.
T_Matrix3x3d Inv(const T_Matrix3x3d& a) {
  T_Matrix3x3d m;
  return *Matrix3x3d_Inverse(&m, nullptr, &a);
}

T_Matrix3x3d Srt(double zx, double zy, double a, double px, double py) {
  // Scaling · RotationZ · Translation written out independently of the library.
  const double c = std::cos(a), s = std::sin(a);
  // Row-vector layout: the point (1, 0) maps to (zx·cos a, zx·sin a) plus (px, py). For example zx
  // = 2 and a = 0 give a first row of (2, 0, 0).
  return {zx * c, zx * s, 0, -zy * s, zy * c, 0, px, py, 1};
}

// Every matrix of the view rebuilt from its fields, from first principles.
void ExpectConsistent(const T_View2D& v) {
  // Absolute tolerance for every check except the composite, whose entries grow with the base
  // scale.
  const double tol = 1e-9;
  const T_Matrix3x3d object = Srt(v.ObjectZoomX, v.ObjectZoomY, v.ObjectAngle, v.ObjectPanX, v.ObjectPanY);
  const T_Matrix3x3d view = Srt(v.ZoomX, v.ZoomY, v.Angle, v.PanX, v.PanY);
  // Rescales x by BaseScaleY/BaseScaleX so that one picture unit covers equal pixel lengths on
  // both axes; it is the identity when the base scales match.
  const T_Matrix3x3d aspect{v.BaseScaleY / v.BaseScaleX, 0, 0, 0, 1, 0, 0, 0, 1};
  // Scales by the base, flips y so that picture up is screen up, and shifts to origin plus half a
  // base unit. The defaults (800, origin 400, 300) give a translation of (800, 700).
  const T_Matrix3x3d screen{v.BaseScaleX,
                            0,
                            0,
                            0,
                            -v.BaseScaleY,
                            0,
                            v.OriginX + 0.5 * v.BaseScaleX,
                            v.OriginY + 0.5 * v.BaseScaleY,
                            1};
  EXPECT_LT(MaxDiff(v.ObjectMatrix, object), tol);
  EXPECT_LT(MaxDiff(v.ViewMatrix, view), tol);
  EXPECT_LT(MaxDiff(v.AspectMatrix, aspect), tol);
  EXPECT_LT(MaxDiff(v.ScreenMatrix, screen), tol);
  const T_Matrix3x3d identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_LT(MaxDiff(Mul(v.ObjectMatrix, v.InverseObjectMatrix), identity), tol);
  EXPECT_LT(MaxDiff(Mul(v.ViewMatrix, v.InverseViewMatrix), identity), tol);
  EXPECT_LT(MaxDiff(Mul(v.AspectMatrix, v.InverseAspectMatrix), identity), tol);
  EXPECT_LT(MaxDiff(Mul(v.ScreenMatrix, v.InverseScreenMatrix), identity), tol);
  // A picture point passes through the object matrix, then the inverse of the view (which moves
  // the picture against the camera), then aspect, then screen.
  const T_Matrix3x3d composite = Mul(Mul(Mul(object, Inv(view)), aspect), screen);
  // Scaled by 1 + |BaseScaleX|, so a base of 800 allows about 8e-7.
  EXPECT_LT(MaxDiff(v.CompositeMatrix, composite), tol * (1 + std::fabs(v.BaseScaleX)));
  EXPECT_LT(MaxDiff(Mul(v.CompositeMatrix, v.InverseCompositeMatrix), identity), tol);
}

TEST(View2D, CreateHasTheDefaultsAndConsistentMatrices) {
  ViewPtr v = NewView();
  EXPECT_EQ(View2D_GetBaseScaleX(v.get()), 800);
  EXPECT_EQ(View2D_GetBaseScaleY(v.get()), 800);
  EXPECT_EQ(View2D_GetOriginX(v.get()), 400);
  EXPECT_EQ(View2D_GetOriginY(v.get()), 300);
  EXPECT_EQ(View2D_GetZoom(v.get()), 1);
  EXPECT_EQ(View2D_GetZoomY(v.get()), 1);
  EXPECT_EQ(View2D_GetAngle(v.get()), 0);
  EXPECT_EQ(View2D_GetPanX(v.get()), 0);
  EXPECT_EQ(View2D_GetPanY(v.get()), 0);
  EXPECT_EQ(View2D_GetObjectZoomX(v.get()), 1);
  EXPECT_EQ(View2D_GetObjectZoomY(v.get()), 1);
  EXPECT_EQ(View2D_GetObjectAngle(v.get()), 0);
  EXPECT_EQ(View2D_GetObjectPanX(v.get()), 0);
  EXPECT_EQ(View2D_GetObjectPanY(v.get()), 0);
  // With identity object and view matrices and equal base scales, the composite is just the screen
  // matrix.
  ExpectConsistent(*v);
  // The centre of the picture sits at the origin plus half a base unit.
  const T_Vector2d centre{0, 0};
  T_Vector2d out;
  View2D_TransformPoint(v.get(), &out, &centre);
  EXPECT_DOUBLE_EQ(out.x, 800);
  // Worked: x = 0·800 + 400 + 400 = 800; y = 0·(−800) + 300 + 400 = 700.
  EXPECT_DOUBLE_EQ(out.y, 700);
}

TEST(View2D, BaseScaleAndZoomClamps) {
  struct Case {
    double x, y, wantX, wantY;
  };
  ViewPtr v = NewView();
  // The base scale is clamped below at 1 on each axis: 0.5 and 0 become 1, −7 becomes 1, while 3
  // and 2.5 stay.
  for (const Case& c : {Case{0.5, 0, 1, 1}, Case{-7, 3, 1, 3}, Case{2.5, 1, 2.5, 1}}) {
    View2D_SetBaseScale(v.get(), c.x, c.y);
    EXPECT_EQ(v->BaseScaleX, c.wantX);
    EXPECT_EQ(v->BaseScaleY, c.wantY);
    ExpectConsistent(*v);
  }
  // Zoom keeps its sign while its magnitude is clamped to [1e-20, 1e20]. Zero and NaN both become
  // +1e-20.
  const Case zooms[] = {{0, -5, 1e-20, -5},
                        {-1e30, 1e30, -1e20, 1e20},
                        {-1e-30, 1e-30, -1e-20, 1e-20},
                        {0.25, -0.5, 0.25, -0.5},
                        {std::nan(""), 2, 1e-20, 2}};
  for (const Case& c : zooms) {
    View2D_SetZoom(v.get(), c.x, c.y);
    EXPECT_EQ(v->ZoomX, c.wantX) << c.x;
    EXPECT_EQ(v->ZoomY, c.wantY) << c.y;
    View2D_SetObjectZoom(v.get(), c.x, c.y);
    EXPECT_EQ(v->ObjectZoomX, c.wantX);
    EXPECT_EQ(v->ObjectZoomY, c.wantY);
    // SetZoom, SetObjectZoom and SetViewTransform must all apply the same clamp.
    View2D_SetViewTransform(v.get(), c.x, c.y, 0, 0, 0);
    EXPECT_EQ(v->ZoomX, c.wantX);
    EXPECT_EQ(v->ZoomY, c.wantY);
  }
  EXPECT_EQ(View2D_ClampZoom(0), 1e-20);
  // Negative zero is treated as zero and comes back positive.
  EXPECT_EQ(View2D_ClampZoom(-0.0), 1e-20);
  // Argument order is value, low, high.
  EXPECT_EQ(View2D_Clamp(5, 0, 1), 1);
  EXPECT_EQ(View2D_Clamp(-5, 0, 1), 0);
}

TEST(View2D, UnitScaleMapsThePictureAroundTheOrigin) {
  struct Case {
    double cx, cy;
  };
  for (const Case& c : {Case{0, 0}, Case{320, 240}, Case{-10.5, 7.25}}) {
    ViewPtr v = NewView();
    View2D_SetBaseScale(v.get(), 1, 1);
    View2D_SetOrigin(v.get(), c.cx, c.cy);
    const T_Vector2d p0{0, 0}, p1{1, 1};
    T_Vector2d q0, q1;
    View2D_TransformPoint(v.get(), &q0, &p0);
    View2D_TransformPoint(v.get(), &q1, &p1);
    // Worked for a base of 1 and c = (320, 240): (0, 0) maps to (320.5, 240.5), and (1, 1) maps to
    // (321.5, 239.5) because y is flipped.
    EXPECT_DOUBLE_EQ(q0.x, c.cx + 0.5);
    EXPECT_DOUBLE_EQ(q0.y, c.cy + 0.5);
    EXPECT_DOUBLE_EQ(q1.x, c.cx + 1.5);
    EXPECT_DOUBLE_EQ(q1.y, c.cy - 0.5);
    // The float twin computes the same in double.
    const T_Vector2f f1{1, 1};
    T_Vector2f g1;
    View2D_TransformPointF(v.get(), &g1, &f1);
    // Exact equality: the float result must be the double result rounded once.
    EXPECT_EQ(g1.x, float(c.cx + 1.5));
    EXPECT_EQ(g1.y, float(c.cy - 0.5));
  }
}

TEST(View2D, EverySetterKeepsTheMatricesConsistent) {
  ViewPtr v = NewView();
  // Each setter is followed by a full consistency check, so a setter that forgets to rebuild any
  // one matrix fails right there.
  View2D_SetBaseScaleAndOrigin(v.get(), 640, 480, 12, 34);
  ExpectConsistent(*v);
  View2D_SetZoom(v.get(), 2, 0.5);
  ExpectConsistent(*v);
  View2D_SetAngle(v.get(), 0.7);
  ExpectConsistent(*v);
  View2D_SetPan(v.get(), -3, 4);
  ExpectConsistent(*v);
  View2D_SetObjectTransform(v.get(), 1.5, -2, -0.3, 10, 20);
  ExpectConsistent(*v);
  View2D_SetObjectAngle(v.get(), 1.1);
  ExpectConsistent(*v);
  View2D_SetObjectPan(v.get(), 0.5, 0.25);
  ExpectConsistent(*v);
  // The zoom step −0.12 multiplies both zooms by 0.88 about window pixel (100, 200).
  View2D_ZoomAt(v.get(), -0.12, 0.3, 100, 200);
  ExpectConsistent(*v);
  View2D_PanBy(v.get(), 5, -6);
  ExpectConsistent(*v);
  View2D_RotateAt(v.get(), 0.4, 300, 10);
  ExpectConsistent(*v);
  const T_Matrix3x3d* c = View2D_SetOrigin(v.get(), 1, 2);
  // Setters return the view's own composite matrix, not a copy.
  EXPECT_EQ(c, &v->CompositeMatrix);
  ExpectConsistent(*v);
}

TEST(View2D, FromMatrixRecoversTheTransform) {
  struct Case {
    double zx, zy, a, px, py, w;
  };
  // Angles lie in (−π, π], so each can be recovered uniquely. The last case also scales every
  // element by 2.
  const Case cases[] = {{1, 1, 0, 0, 0, 1}, {2, 3, 0.5, -4, 7, 1}, {0.25, 4, -2.5, 100, -0.5, 2}};
  for (const Case& c : cases) {
    T_Matrix3x3d m = Srt(c.zx, c.zy, c.a, c.px, c.py);
    // A homogeneous scale of the whole matrix does not change what it means.
    auto e = math_detail::elements(&m);
    // Multiplying all nine elements, the bottom-right 1 included, leaves a homogeneous transform
    // unchanged, so decomposition must give the same fields for w = 1 and w = 2.
    for (auto& x : e) x *= c.w;
    m = std::bit_cast<T_Matrix3x3d>(e);
    ViewPtr v = NewView();
    View2D_SetViewFromMatrix(v.get(), &m);
    EXPECT_NEAR(v->ZoomX, c.zx, 1e-12);
    EXPECT_NEAR(v->ZoomY, c.zy, 1e-12);
    EXPECT_NEAR(v->Angle, c.a, 1e-12);
    EXPECT_NEAR(v->PanX, c.px, 1e-12);
    EXPECT_NEAR(v->PanY, c.py, 1e-12);
    ExpectConsistent(*v);
    T_Matrix3x3f f;
    Matrix3x3f_FromMatrix3x3d(&f, &m);
    // Decomposes the float copy into the object fields while the view fields from the double pass
    // stay. Tolerances are relative at about 1e-5 because of float rounding.
    View2D_SetObjectFromMatrixF(v.get(), &f);
    EXPECT_NEAR(v->ObjectZoomX, c.zx, 1e-5 * c.zx);
    EXPECT_NEAR(v->ObjectAngle, c.a, 1e-5);
    EXPECT_NEAR(v->ObjectPanX, c.px, 1e-5 * (1 + std::fabs(c.px)));
    ExpectConsistent(*v);
  }
}

TEST(View2D, ZoomAtKeepsThePointUnderTheCursor) {
  // A fixed seed makes the 50 random window points repeat from run to run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-500, 1500);
  ViewPtr v = NewView();
  View2D_SetBaseScale(v.get(), 1, 1);
  View2D_SetOrigin(v.get(), 400, 300);
  // The turned, panned and zoomed view, plus a non-trivial object matrix, make a pure-scale
  // shortcut insufficient.
  View2D_SetViewTransform(v.get(), 1.5, 1.5, 0.3, 12, -40);
  View2D_SetObjectTransform(v.get(), 2, 2, -0.2, 5, 5);
  for (int i = 0; i < 50; ++i) {
    const T_Vector2d w{u(rng), u(rng)};
    T_Vector2d before, after;
    View2D_InverseTransformPoint(v.get(), &before, &w);
    const double zx = v->ZoomX, zy = v->ZoomY;
    // Alternating −12% and +12% keeps the zoom near its start instead of compounding toward a
    // clamp.
    const double d = (i % 2 == 0) ? -0.12 : 0.12;
    View2D_ZoomAt(v.get(), d, d, w.x, w.y);
    View2D_InverseTransformPoint(v.get(), &after, &w);
    EXPECT_NEAR(after.x, before.x, 1e-9 * (1 + std::fabs(before.x)));
    EXPECT_NEAR(after.y, before.y, 1e-9 * (1 + std::fabs(before.y)));
    // Worked: from 1.5, d = −0.12 gives 1.32, and the next step multiplies by 1.12.
    EXPECT_DOUBLE_EQ(v->ZoomX, zx * (1 + d));
    EXPECT_DOUBLE_EQ(v->ZoomY, zy * (1 + d));
  }
}

TEST(View2D, PanByMovesThePictureByWindowPixelsAtUnitScale) {
  ViewPtr v = NewView();
  View2D_SetBaseScale(v.get(), 1, 1);
  const T_Vector2d p{3, 4};
  T_Vector2d a, b;
  View2D_TransformPoint(v.get(), &a, &p);
  View2D_PanBy(v.get(), 10, -7);
  View2D_TransformPoint(v.get(), &b, &p);
  // Moving the view right moves the picture left; picture y points up, screen y down.
  EXPECT_DOUBLE_EQ(b.x, a.x - 10);
  EXPECT_DOUBLE_EQ(b.y, a.y - 7);
  // Along the view's own axes when it is zoomed and turned.
  View2D_SetViewTransform(v.get(), 2, 3, std::numbers::pi / 2, 0, 0);
  // Worked: one pixel along the view's x axis, turned by π/2, points along picture +y; scaled by
  // ZoomX = 2, it gives a pan of (0, 2).
  View2D_PanBy(v.get(), 1, 0);
  EXPECT_NEAR(v->PanX, 0, 1e-12);
  EXPECT_NEAR(v->PanY, 2, 1e-12);
}

TEST(View2D, RotateAtTurnsAboutThePointUnderTheCursor) {
  ViewPtr v = NewView();
  View2D_SetBaseScale(v.get(), 1, 1);
  View2D_SetPan(v.get(), 30, -20);
  const T_Vector2d w{250, 100};
  T_Vector2d before, after;
  View2D_InverseTransformPoint(v.get(), &before, &w);
  View2D_RotateAt(v.get(), 0.75, w.x, w.y);
  View2D_InverseTransformPoint(v.get(), &after, &w);
  EXPECT_NEAR(after.x, before.x, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  // The angle starts at 0, so the rotation step is added to it exactly.
  EXPECT_DOUBLE_EQ(v->Angle, 0.75);
}

TEST(View2D, InverseUndoesTheTransform) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1000, 1000);
  ViewPtr v = NewView();
  View2D_SetBaseScaleAndOrigin(v.get(), 640, 360, 17, -3);
  // A negative ZoomY mirrors the view, which the inverse must undo as well.
  View2D_SetViewTransform(v.get(), 0.3, -0.7, 1.2, 5, 6);
  View2D_SetObjectTransform(v.get(), 4, 0.5, -0.9, -8, 2);
  for (int i = 0; i < 100; ++i) {
    T_Vector2d p{u(rng), u(rng)}, q;
    View2D_TransformPoint(v.get(), &q, &p);
    // Source and destination are the same object, so the transform must read both coordinates
    // before writing either one.
    View2D_InverseTransformPoint(v.get(), &q, &q);  // in place
    EXPECT_NEAR(q.x, p.x, 1e-9 * (1 + std::fabs(p.x)));
    EXPECT_NEAR(q.y, p.y, 1e-9 * (1 + std::fabs(p.y)));
  }
  T_Vector2f pf{1.5f, -2.5f}, qf;
  View2D_TransformPointF(v.get(), &qf, &pf);
  View2D_InverseTransformPointF(v.get(), &qf, &qf);
  // The float round trip through 640-pixel scales only holds to about 1e-3.
  EXPECT_NEAR(qf.x, pf.x, 1e-3);
  EXPECT_NEAR(qf.y, pf.y, 1e-3);
}

TEST(View2D, PointWithZeroWeightGivesTheNoResultValue) {
  ViewPtr v = NewView();
  // A last column of zeros makes w 0 for every point.
  v->CompositeMatrix.m22 = 0;
  const T_Vector2d p{1, 2};
  T_Vector2d q;
  View2D_TransformPoint(v.get(), &q, &p);
  const double nan = Scalard_NaN();
  // Compared bytewise because NaN never equals itself under ==; this also pins the exact bit
  // pattern that Scalard_NaN returns.
  EXPECT_EQ(std::memcmp(&q.x, &nan, sizeof nan), 0);
  EXPECT_EQ(std::memcmp(&q.y, &nan, sizeof nan), 0);
}

TEST(View2D, MatrixGettersCopyIntoTheGivenDestinations) {
  ViewPtr v = NewView();
  View2D_SetViewTransform(v.get(), 2, 3, 0.1, 4, 5);
  using GetD = T_Matrix3x3d* (*)(const T_View2D*, T_Matrix3x3d*, T_Matrix3x3d*);
  using GetF = T_Matrix3x3f* (*)(const T_View2D*, T_Matrix3x3f*, T_Matrix3x3f*);
  // Pairs each double and float getter with the stored matrix and inverse it should copy.
  struct Case {
    GetD d;
    GetF f;
    const T_Matrix3x3d *m, *inv;
  };
  const Case cases[] = {
      {View2D_GetScreenMatrix, View2D_GetScreenMatrixF, &v->ScreenMatrix, &v->InverseScreenMatrix},
      {View2D_GetAspectMatrix, View2D_GetAspectMatrixF, &v->AspectMatrix, &v->InverseAspectMatrix},
      {View2D_GetViewMatrix, View2D_GetViewMatrixF, &v->ViewMatrix, &v->InverseViewMatrix},
      {View2D_GetObjectMatrix, View2D_GetObjectMatrixF, &v->ObjectMatrix, &v->InverseObjectMatrix},
  };
  for (const Case& c : cases) {
    T_Matrix3x3d m{}, inv{};
    // With both destinations given, the getter fills both and returns the matrix destination.
    EXPECT_EQ(c.d(v.get(), &m, &inv), &m);
    EXPECT_EQ(MaxDiff(m, *c.m), 0);
    EXPECT_EQ(MaxDiff(inv, *c.inv), 0);
    // With only the inverse destination, that destination is returned; with neither, the result is
    // null.
    EXPECT_EQ(c.d(v.get(), nullptr, &inv), &inv);
    EXPECT_EQ(c.d(v.get(), nullptr, nullptr), nullptr);
    T_Matrix3x3f mf{}, invf{};
    EXPECT_EQ(c.f(v.get(), nullptr, &invf), &invf);
    // Float getters copy elementwise casts of the double matrices.
    EXPECT_EQ(invf.m00, float(c.inv->m00));
    EXPECT_EQ(invf.m21, float(c.inv->m21));
    EXPECT_EQ(c.f(v.get(), &mf, nullptr), &mf);
    EXPECT_EQ(mf.m20, float(c.m->m20));
  }
  T_Matrix3x3d comp;
  EXPECT_EQ(View2D_GetCompositeMatrix(v.get(), &comp), &comp);
  EXPECT_EQ(MaxDiff(comp, v->CompositeMatrix), 0);
  EXPECT_EQ(View2D_GetInverseCompositeMatrix(v.get(), &comp), &comp);
  EXPECT_EQ(MaxDiff(comp, v->InverseCompositeMatrix), 0);
  T_Matrix3x3f compf;
  EXPECT_EQ(View2D_GetCompositeMatrixF(v.get(), &compf), &compf);
  EXPECT_EQ(compf.m11, float(v->CompositeMatrix.m11));
  EXPECT_EQ(View2D_GetInverseCompositeMatrixF(v.get(), &compf), &compf);
  EXPECT_EQ(compf.m20, float(v->InverseCompositeMatrix.m20));
  T_Vector2d pair;
  // Default base scale 800 and origin (400, 300), unchanged by the view transform.
  EXPECT_EQ(View2D_GetBaseScale(v.get(), &pair)->x, 800);
  EXPECT_EQ(View2D_GetOrigin(v.get(), &pair)->y, 300);
  T_Matrix3x3f made;
  View2D_MakeViewMatrixF(v.get(), &made);
  EXPECT_EQ(made.m00, float(v->ViewMatrix.m00));
}

}  // namespace
