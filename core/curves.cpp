/*
 * Evaluates easing, cubic Hermite and Bezier curves, the inverse of a rising Bezier, and
 * multilinear tables of one to four axes, in double and float. Each exported function forwards to
 * a template in the anonymous namespace. The vector forms pass a lambda capturing t to
 * perComponent, so each output component is the scalar curve of the matching input components. The
 * table types keep their 2^n corner values in v: the Set functions fill them in argument order,
 * and the Eval functions blend them through lerpCorners.
 */
#include "core/curves.h"

#include <algorithm>
#include <initializer_list>

namespace {

// out_i = f(a_i, b_i, c_i, d_i). Component i of out is written only after component i of every
// input has been read, so out may alias any input.
template <class V, class F> V* perComponent(V* out, const V* a, const V* b, const V* c, const V* d, F f) {
  using math_detail::comp;
  math_detail::forEach<V>(
      [&](auto i) { comp<i>(*out) = f(comp<i>(*a), comp<i>(*b), comp<i>(*c), comp<i>(*d)); });
  return out;
}

// One overload per precision, so lerpCorners and its recursion call Scalard_Lerp or Scalarf_Lerp
// according to S.
inline double lerp(double a, double b, double t) { return Scalard_Lerp(a, b, t); }
inline float lerp(float a, float b, float t) { return Scalarf_Lerp(a, b, t); }

template <class S> S easeInOut(S t) {
  if (t < S(0.5)) return S(2) * t * t;
  return t * (S(4) - S(2) * t) - S(1);
}

// At t = 0 only h00 is nonzero, giving p0; at t = 1 only h01 is, giving p1. m0 and m1 are the
// slopes per unit of t at the two ends; p0 = 0, p1 = 1, zero slopes and t = 0.5 give 0.5.
template <class S> S hermite(S p0, S m0, S p1, S m1, S t) {
  const S t2 = t * t;
  const S t3 = t2 * t;
  const S h00 = S(2) * t3 - S(3) * t2 + S(1);
  const S h10 = t3 - S(2) * t2 + t;
  const S h01 = S(3) * t2 - S(2) * t3;
  const S h11 = t3 - t2;
  return h00 * p0 + h10 * m0 + h01 * p1 + h11 * m1;
}

// Power form p0 + t (c1 + t (c2 + t c3)).
template <class S> S bezier(S p0, S p1, S p2, S p3, S t) {
  // The Bernstein terms gathered by power of t: control values 0, 0, 1, 1 give c1 = 0, c2 = 3 and
  // c3 = -2, so t = 0.5 gives 0.75 - 0.25 = 0.5.
  const S c3 = S(3) * p1 + p3 - (p0 + S(3) * p2);
  const S c2 = S(3) * p0 + S(3) * p2 - S(6) * p1;
  const S c1 = S(3) * p1 - S(3) * p0;
  return p0 + t * (c1 + t * (c2 + t * c3));
}

template <class S> S bezierTangent(S p0, S p1, S p2, S p3, S t) {
  // Expands to (1-t)^2 (p1 - p0) + 2t(1-t)(p2 - p1) + t^2 (p3 - p2), one third of the curve's
  // derivative: t = 0 gives p1 - p0, and t = 1 gives p3 - p2.
  return p1 + t * (t * p3 + (S(2) - S(3) * t) * p2 - (S(4) - S(3) * t) * p1 + (S(2) - t) * p0) - p0;
}

template <class S> S bezierEase(S x, S x0, S x1, S x2, S x3, int count) {
  // The ends are returned exactly, with no search. x is taken as a value of the curve through
  // x0..x3, which must rise for the moves below to go the right way.
  if (x == x0) return S(0);
  if (x == x3) return S(1);
  // Bisection on the rising curve, then a secant step between the last two samples.
  S t = S(0.5);
  S step = S(0.5);
  S prev = S(0);
  // Runs count passes, and one pass when count is zero or negative; prev keeps the sample taken
  // before the last move of t.
  for (int i = 0; i < std::max(count, 1); ++i) {
    prev = bezier(x0, x1, x2, x3, t);
    step = step * S(0.5);
    t = x > prev ? t + step : t - step;
  }
  const S cur = bezier(x0, x1, x2, x3, t);
  // Equal samples would divide by zero, so t is kept as it is.
  if (prev == cur) return t;
  // Secant between prev, at the previous t, and cur, one step away. With 0, 0, 1, 1, x = 0.5 and
  // count 1: the pass samples 0.5 at t = 0.5 and moves to 0.25, where cur = 0.15625, and the
  // secant returns 0.5.
  step = step * (cur - x) / (cur - prev);
  // On a rising curve prev < cur only after a move up, so the correction is subtracted then and
  // added after a move down.
  return prev < cur ? t - step : t + step;
}

// dims fractions over 2^dims corner values: blend the two halves, each with one fraction fewer.
template <class S> S lerpCorners(const S* v, int dims, const S* fractions) {
  // Bit k of a corner's index gives its end on axis k: fractions[0] blends adjacent pairs and the
  // last fraction blends the two halves. Corners 0, 10, 20, 30 with fractions 0.5, 0.5 give
  // lerp(5, 25, 0.5) = 15. The callers pass dims 1 to 4.
  if (dims == 1) return lerp(v[0], v[1], fractions[0]);
  const int half = 1 << (dims - 1);
  return lerp(lerpCorners(v, dims - 1, fractions), lerpCorners(v + half, dims - 1, fractions),
              fractions[dims - 1]);
}

template <class Table, class S> Table* setTable(Table* out, std::initializer_list<S> values) {
  // Copies the values in argument order into v; the wrappers pass 2, 4, 8 or 16 values.
  std::copy(values.begin(), values.end(), out->v);
  return out;
}

template <class S> S evalTable(const S* v, std::initializer_list<S> fractions) {
  // The Eval wrappers pass one to four fractions, which gives dims 1 to 4.
  return lerpCorners(v, static_cast<int>(fractions.size()), fractions.begin());
}

template <class V, class S>
V* hermiteVector(V* out, const V* p0, const V* m0, const V* p1, const V* m1, S t) {
  // t is captured once, and the four components at each index are passed as p0, m0, p1, m1.
  return perComponent(out, p0, m0, p1, m1, [t](S a, S b, S c, S d) { return hermite(a, b, c, d, t); });
}

template <class V, class S> V* bezierVector(V* out, const V* p0, const V* p1, const V* p2, const V* p3, S t) {
  return perComponent(out, p0, p1, p2, p3, [t](S a, S b, S c, S d) { return bezier(a, b, c, d, t); });
}

template <class V, class S>
V* bezierTangentVector(V* out, const V* p0, const V* p1, const V* p2, const V* p3, S t) {
  return perComponent(out, p0, p1, p2, p3, [t](S a, S b, S c, S d) { return bezierTangent(a, b, c, d, t); });
}

}  // namespace

double Scalard_EaseInOut(double t) { return easeInOut(t); }
float Scalarf_EaseInOut(float t) { return easeInOut(t); }
// The eased fraction scales b - a: a = 10, b = 20 and t = 0.25 give 10 + 10 * 0.125 = 11.25.
double Scalard_LerpEaseInOut(double a, double b, double t) { return a + (b - a) * easeInOut(t); }
float Scalarf_LerpEaseInOut(float a, float b, float t) { return a + (b - a) * easeInOut(t); }

T_Vector2d* Vector2d_Hermite(T_Vector2d* out, const T_Vector2d* p0, const T_Vector2d* m0,
                             const T_Vector2d* p1, const T_Vector2d* m1, double t) {
  return hermiteVector(out, p0, m0, p1, m1, t);
}
T_Vector3d* Vector3d_Hermite(T_Vector3d* out, const T_Vector3d* p0, const T_Vector3d* m0,
                             const T_Vector3d* p1, const T_Vector3d* m1, double t) {
  return hermiteVector(out, p0, m0, p1, m1, t);
}
T_Vector4d* Vector4d_Hermite(T_Vector4d* out, const T_Vector4d* p0, const T_Vector4d* m0,
                             const T_Vector4d* p1, const T_Vector4d* m1, double t) {
  return hermiteVector(out, p0, m0, p1, m1, t);
}
T_Vector2f* Vector2f_Hermite(T_Vector2f* out, const T_Vector2f* p0, const T_Vector2f* m0,
                             const T_Vector2f* p1, const T_Vector2f* m1, float t) {
  return hermiteVector(out, p0, m0, p1, m1, t);
}
T_Vector3f* Vector3f_Hermite(T_Vector3f* out, const T_Vector3f* p0, const T_Vector3f* m0,
                             const T_Vector3f* p1, const T_Vector3f* m1, float t) {
  return hermiteVector(out, p0, m0, p1, m1, t);
}
T_Vector4f* Vector4f_Hermite(T_Vector4f* out, const T_Vector4f* p0, const T_Vector4f* m0,
                             const T_Vector4f* p1, const T_Vector4f* m1, float t) {
  return hermiteVector(out, p0, m0, p1, m1, t);
}

double Scalard_Bezier(double p0, double p1, double p2, double p3, double t) {
  return bezier(p0, p1, p2, p3, t);
}
float Scalarf_Bezier(float p0, float p1, float p2, float p3, float t) { return bezier(p0, p1, p2, p3, t); }
T_Vector2d* Vector2d_Bezier(T_Vector2d* out, const T_Vector2d* p0, const T_Vector2d* p1, const T_Vector2d* p2,
                            const T_Vector2d* p3, double t) {
  return bezierVector(out, p0, p1, p2, p3, t);
}
T_Vector3d* Vector3d_Bezier(T_Vector3d* out, const T_Vector3d* p0, const T_Vector3d* p1, const T_Vector3d* p2,
                            const T_Vector3d* p3, double t) {
  return bezierVector(out, p0, p1, p2, p3, t);
}
T_Vector4d* Vector4d_Bezier(T_Vector4d* out, const T_Vector4d* p0, const T_Vector4d* p1, const T_Vector4d* p2,
                            const T_Vector4d* p3, double t) {
  return bezierVector(out, p0, p1, p2, p3, t);
}
T_Vector2f* Vector2f_Bezier(T_Vector2f* out, const T_Vector2f* p0, const T_Vector2f* p1, const T_Vector2f* p2,
                            const T_Vector2f* p3, float t) {
  return bezierVector(out, p0, p1, p2, p3, t);
}
T_Vector3f* Vector3f_Bezier(T_Vector3f* out, const T_Vector3f* p0, const T_Vector3f* p1, const T_Vector3f* p2,
                            const T_Vector3f* p3, float t) {
  return bezierVector(out, p0, p1, p2, p3, t);
}
T_Vector4f* Vector4f_Bezier(T_Vector4f* out, const T_Vector4f* p0, const T_Vector4f* p1, const T_Vector4f* p2,
                            const T_Vector4f* p3, float t) {
  return bezierVector(out, p0, p1, p2, p3, t);
}

// The result is one third of the derivative; multiply by 3 for the rate of change per unit of t.
double Scalard_BezierTangent(double p0, double p1, double p2, double p3, double t) {
  return bezierTangent(p0, p1, p2, p3, t);
}
float Scalarf_BezierTangent(float p0, float p1, float p2, float p3, float t) {
  return bezierTangent(p0, p1, p2, p3, t);
}
T_Vector2d* Vector2d_BezierTangent(T_Vector2d* out, const T_Vector2d* p0, const T_Vector2d* p1,
                                   const T_Vector2d* p2, const T_Vector2d* p3, double t) {
  return bezierTangentVector(out, p0, p1, p2, p3, t);
}
T_Vector3d* Vector3d_BezierTangent(T_Vector3d* out, const T_Vector3d* p0, const T_Vector3d* p1,
                                   const T_Vector3d* p2, const T_Vector3d* p3, double t) {
  return bezierTangentVector(out, p0, p1, p2, p3, t);
}
T_Vector4d* Vector4d_BezierTangent(T_Vector4d* out, const T_Vector4d* p0, const T_Vector4d* p1,
                                   const T_Vector4d* p2, const T_Vector4d* p3, double t) {
  return bezierTangentVector(out, p0, p1, p2, p3, t);
}
T_Vector2f* Vector2f_BezierTangent(T_Vector2f* out, const T_Vector2f* p0, const T_Vector2f* p1,
                                   const T_Vector2f* p2, const T_Vector2f* p3, float t) {
  return bezierTangentVector(out, p0, p1, p2, p3, t);
}
T_Vector3f* Vector3f_BezierTangent(T_Vector3f* out, const T_Vector3f* p0, const T_Vector3f* p1,
                                   const T_Vector3f* p2, const T_Vector3f* p3, float t) {
  return bezierTangentVector(out, p0, p1, p2, p3, t);
}
T_Vector4f* Vector4f_BezierTangent(T_Vector4f* out, const T_Vector4f* p0, const T_Vector4f* p1,
                                   const T_Vector4f* p2, const T_Vector4f* p3, float t) {
  return bezierTangentVector(out, p0, p1, p2, p3, t);
}

// count is the number of bisection passes before the single secant step.
double Scalard_BezierEase(double x, double x0, double x1, double x2, double x3, int count) {
  return bezierEase(x, x0, x1, x2, x3, count);
}
float Scalarf_BezierEase(float x, float x0, float x1, float x2, float x3, int count) {
  return bezierEase(x, x0, x1, x2, x3, count);
}

// Corner order follows lerpCorners: for Lerp2d_Set, v0 is at (0,0), v1 at (1,0), v2 at (0,1) and
// v3 at (1,1).
T_Lerp1d* Lerp1d_Set(T_Lerp1d* out, double v0, double v1) { return setTable(out, {v0, v1}); }
T_Lerp2d* Lerp2d_Set(T_Lerp2d* out, double v0, double v1, double v2, double v3) {
  return setTable(out, {v0, v1, v2, v3});
}
T_Lerp3d* Lerp3d_Set(T_Lerp3d* out, double v0, double v1, double v2, double v3, double v4, double v5,
                     double v6, double v7) {
  return setTable(out, {v0, v1, v2, v3, v4, v5, v6, v7});
}
T_Lerp4d* Lerp4d_Set(T_Lerp4d* out, double v0, double v1, double v2, double v3, double v4, double v5,
                     double v6, double v7, double v8, double v9, double v10, double v11, double v12,
                     double v13, double v14, double v15) {
  return setTable(out, {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15});
}
T_Lerp1f* Lerp1f_Set(T_Lerp1f* out, float v0, float v1) { return setTable(out, {v0, v1}); }
T_Lerp2f* Lerp2f_Set(T_Lerp2f* out, float v0, float v1, float v2, float v3) {
  return setTable(out, {v0, v1, v2, v3});
}
T_Lerp3f* Lerp3f_Set(T_Lerp3f* out, float v0, float v1, float v2, float v3, float v4, float v5, float v6,
                     float v7) {
  return setTable(out, {v0, v1, v2, v3, v4, v5, v6, v7});
}
T_Lerp4f* Lerp4f_Set(T_Lerp4f* out, float v0, float v1, float v2, float v3, float v4, float v5, float v6,
                     float v7, float v8, float v9, float v10, float v11, float v12, float v13, float v14,
                     float v15) {
  return setTable(out, {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15});
}

// u is the fraction along the first axis, choosing between v0 and v1; v, w and s belong to the
// following axes in order.
double Lerp1d_Eval(const T_Lerp1d* table, double u) { return evalTable(table->v, {u}); }
double Lerp2d_Eval(const T_Lerp2d* table, double u, double v) { return evalTable(table->v, {u, v}); }
double Lerp3d_Eval(const T_Lerp3d* table, double u, double v, double w) {
  return evalTable(table->v, {u, v, w});
}
double Lerp4d_Eval(const T_Lerp4d* table, double u, double v, double w, double s) {
  return evalTable(table->v, {u, v, w, s});
}
// The float forms use the float lerp overload at every level of the blend.
float Lerp1f_Eval(const T_Lerp1f* table, float u) { return evalTable(table->v, {u}); }
float Lerp2f_Eval(const T_Lerp2f* table, float u, float v) { return evalTable(table->v, {u, v}); }
float Lerp3f_Eval(const T_Lerp3f* table, float u, float v, float w) { return evalTable(table->v, {u, v, w}); }
float Lerp4f_Eval(const T_Lerp4f* table, float u, float v, float w, float s) {
  return evalTable(table->v, {u, v, w, s});
}
