// Geometric queries: containment, crossings of segments, rays and lines with rectangles,
// boxes, planes, triangles and spheres, areas and circumcircles, and the ray helpers.
//
// All conventions of core/vector.h hold. Boxes and rectangles are two opposite corners in
// either order. Yes/no tests return 1 or 0. Ray directions need not have unit length.
//
// The mesh octree runs Ray3d_HitsBox and Triangle3d_OverlapsBox (and through them the 2D
// rectangle tests and the slice tests) in its innermost loops, so they and the other small
// per-ray tests are inline here and allocate nothing; the rest lives in geometry.cpp.
#pragma once

#include <cstddef>
#include <type_traits>

#include "core/vector.h"

namespace geometry_detail {

using math_detail::Scalar;

template <class T> constexpr T kGuard = math_detail::kGuard<T>;
// The triangle tests' parallel and distance guard is held as a float in both precisions.
template <class T> constexpr T kTriangleGuard = T(1e-10f);
template <> inline constexpr float kTriangleGuard<float> = 1e-5f;

template <class V>
using Vec2Of = std::conditional_t<std::is_same_v<Scalar<V>, double>, T_Vector2d, T_Vector2f>;
template <class V>
using Vec3Of = std::conditional_t<std::is_same_v<Scalar<V>, double>, T_Vector3d, T_Vector3f>;

// v lies between two bounds given in either order, both included.
template <class T> constexpr bool inRange(T v, T b1, T b2) {
  return b2 > b1 ? (b1 <= v && v <= b2) : (b2 <= v && v <= b1);
}
template <class V2> constexpr bool inRect(const V2* p, const V2* c1, const V2* c2) {
  return inRange(p->x, c1->x, c2->x) && inRange(p->y, c1->y, c2->y);
}

// A divisor pushed away from zero to +-guard, keeping its sign (zero counts as positive).
template <class T> constexpr T guarded(T d) {
  if (d < kGuard<T> && d > -kGuard<T>) return d >= T(0) ? kGuard<T> : -kGuard<T>;
  return d;
}

// (x, y, z) -> (y, z, x). The Y and Z forms of the per-axis tests run the X form on turned
// coordinates: once turned, x is the old y and the plane coordinates are (z, x); twice
// turned, x is the old z and the plane coordinates are (x, y). Three turns are the identity.
template <int Turns, class V3> constexpr V3 turned(const V3& v) {
  if constexpr (Turns % 3 == 0) return v;
  else return turned<Turns - 1>(V3{v.y, v.z, v.x});
}
template <int Turns, class V3> constexpr V3 unturned(const V3& v) { return turned<(3 - Turns % 3) % 3>(v); }

template <class V3> constexpr Vec2Of<V3> planeYZ(const V3& v) { return {v.y, v.z}; }

// ---- 2D rectangle tests ----

// Both corners lie on one side of the origin along an axis and the ray heads the other way.
template <class T> constexpr bool headsAway(T o, T d, T k1, T k2) {
  return (k1 > o && k2 > o && d < T(0)) || (k1 < o && k2 < o && d > T(0));
}

template <class V2> int ray2HitsRect(const V2* o, const V2* d, const V2* c1, const V2* c2, int normalize) {
  using T = Scalar<V2>;
  if (inRect(o, c1, c2)) return 1;
  if (headsAway(o->x, d->x, c1->x, c2->x) || headsAway(o->y, d->y, c1->y, c2->y)) return 0;
  V2 dir = *d;
  if (normalize != 0) math_detail::normalize(&dir, d);
  // Seen from outside, the angles spanned by the two diagonals together cover the rectangle.
  V2 u, v;
  math_detail::direction(&u, o, c1);
  math_detail::direction(&v, o, c2);
  const T vu = math_detail::dot(&v, &u);
  if (math_detail::dot(&dir, &u) >= vu && vu <= math_detail::dot(&v, &dir)) return 1;
  const V2 k1{c1->x, c2->y};
  const V2 k2{c2->x, c1->y};
  V2 w1, w2;
  math_detail::direction(&w1, o, &k1);
  math_detail::direction(&w2, o, &k2);
  const T ww = math_detail::dot(&w1, &w2);
  return (ww <= math_detail::dot(&w1, &dir) && ww <= math_detail::dot(&w2, &dir)) ? 1 : 0;
}

// Both end points lie beyond both bounds on the same side.
template <class T> constexpr bool bothBeyond(T a, T b, T k1, T k2) {
  return (a < k1 && a < k2 && b < k1 && b < k2) || (a > k1 && a > k2 && b > k1 && b > k2);
}

// Where the line through p with slope d (guarded g) reaches the value c on the other axis.
template <class T> constexpr T lineAt(T c, T pAcross, T pAlong, T dAlong, T g) {
  return (c - pAcross) * dAlong / g + pAlong;
}

template <class V2> int segment2HitsRect(const V2* p, const V2* q, const V2* c1, const V2* c2) {
  using T = Scalar<V2>;
  if (inRect(p, c1, c2) || inRect(q, c1, c2)) return 1;
  if (bothBeyond(p->x, q->x, c1->x, c2->x) || bothBeyond(p->y, q->y, c1->y, c2->y)) return 0;
  const T dx = q->x - p->x;
  const T dy = q->y - p->y;
  const T gx = guarded(dx);
  const T gy = guarded(dy);
  // The segment's line at the rectangle's two x values and at its two y values.
  const T yA = lineAt(c1->x, p->x, p->y, dy, gx);
  const T yB = lineAt(c2->x, p->x, p->y, dy, gx);
  const T xA = lineAt(c1->y, p->y, p->x, dx, gy);
  const T xB = lineAt(c2->y, p->y, p->x, dx, gy);
  const auto within = [&](T v, T s1, T s2, T r1, T r2) { return inRange(v, s1, s2) && inRange(v, r1, r2); };
  return (within(xA, p->x, q->x, c1->x, c2->x) || within(xB, p->x, q->x, c1->x, c2->x) ||
          within(yA, p->y, q->y, c1->y, c2->y) || within(yB, p->y, q->y, c1->y, c2->y))
             ? 1
             : 0;
}

// ---- Slices and boxes ----

template <class T, class V3> constexpr T cutAt(T k, const V3* from, const V3* to) {
  return (k - from->x) / guarded(to->x - from->x);
}

// The cut of the triangle with the plane x = k against the rectangle r1-r2 in (y, z).
template <class V3, class V2>
int triangle3SliceHitsRectX(const V3* t0, const V3* t1, const V3* t2, Scalar<V3> k, const V2* r1,
                            const V2* r2) {
  using T = Scalar<V3>;
  const bool s0 = t0->x < k;
  const bool s1 = t1->x < k;
  const bool s2 = t2->x < k;
  if (s0 == s1 && s1 == s2) return 0;
  // L is the vertex alone on its side, A and B follow it in cyclic order.
  const V3 *lone, *a, *b;
  if (s0 == s1) {
    lone = t2, a = t0, b = t1;
  } else if (s0 == s2) {
    lone = t1, a = t2, b = t0;
  } else {
    lone = t0, a = t1, b = t2;
  }
  const T tA = cutAt(k, lone, a);
  const T tB = cutAt(k, lone, b);
  const V2 pA{lone->y + (a->y - lone->y) * tA, lone->z + (a->z - lone->z) * tA};
  const V2 pB{lone->y + (b->y - lone->y) * tB, lone->z + (b->z - lone->z) * tB};
  return segment2HitsRect(&pA, &pB, r1, r2);
}

template <int Turns, class V3, class V2>
int triangle3SliceHitsRect(const V3* t0, const V3* t1, const V3* t2, Scalar<V3> k, const V2* r1,
                           const V2* r2) {
  const V3 u0 = turned<Turns>(*t0), u1 = turned<Turns>(*t1), u2 = turned<Turns>(*t2);
  return triangle3SliceHitsRectX(&u0, &u1, &u2, k, r1, r2);
}

// The (x, y) projections, in turned coordinates.
template <int Turns, class V3> bool projectionHitsRect(const V3* o, const V3* d, const V3* c1, const V3* c2) {
  using V2 = Vec2Of<V3>;
  const V3 to = turned<Turns>(*o), td = turned<Turns>(*d), a = turned<Turns>(*c1), b = turned<Turns>(*c2);
  const V2 o2{to.x, to.y}, d2{td.x, td.y}, a2{a.x, a.y}, b2{b.x, b.y};
  return ray2HitsRect(&o2, &d2, &a2, &b2, 1) != 0;
}

template <class V3> int ray3HitsBox(const V3* o, const V3* d, const V3* c1, const V3* c2) {
  return (projectionHitsRect<0>(o, d, c1, c2) && projectionHitsRect<1>(o, d, c1, c2) &&
          projectionHitsRect<2>(o, d, c1, c2))
             ? 1
             : 0;
}

template <class V3> constexpr bool inBox(const V3* p, const V3& lo, const V3& hi) {
  return lo.x <= p->x && p->x <= hi.x && lo.y <= p->y && p->y <= hi.y && lo.z <= p->z && p->z <= hi.z;
}

// The triangle's cuts with the box's two faces across the turned x axis.
template <int Turns, class V3>
bool slicesHitFaces(const V3* t0, const V3* t1, const V3* t2, const V3& lo, const V3& hi) {
  const V3 tlo = turned<Turns>(lo), thi = turned<Turns>(hi);
  const auto r1 = planeYZ(tlo), r2 = planeYZ(thi);
  return triangle3SliceHitsRect<Turns>(t0, t1, t2, tlo.x, &r1, &r2) != 0 ||
         triangle3SliceHitsRect<Turns>(t0, t1, t2, thi.x, &r1, &r2) != 0;
}

template <class V3>
int triangle3OverlapsBox(const V3* c1, const V3* c2, const V3* t0, const V3* t1, const V3* t2) {
  V3 lo, hi;
  math_detail::minMax(&lo, &hi, c1, c2);
  if (inBox(t0, lo, hi) || inBox(t1, lo, hi) || inBox(t2, lo, hi)) return 1;
  const auto below = [&](auto coord, auto bound) {
    return coord(*t0) < bound && coord(*t1) < bound && coord(*t2) < bound;
  };
  const auto above = [&](auto coord, auto bound) {
    return coord(*t0) > bound && coord(*t1) > bound && coord(*t2) > bound;
  };
  const auto x = [](const V3& v) { return v.x; };
  const auto y = [](const V3& v) { return v.y; };
  const auto z = [](const V3& v) { return v.z; };
  if (below(x, lo.x) || below(y, lo.y) || below(z, lo.z) || above(x, hi.x) || above(y, hi.y) ||
      above(z, hi.z)) {
    return 0;
  }
  // No vertex inside: any overlap reaches the box's surface, so one face's slice meets it.
  return (slicesHitFaces<0>(t0, t1, t2, lo, hi) || slicesHitFaces<1>(t0, t1, t2, lo, hi) ||
          slicesHitFaces<2>(t0, t1, t2, lo, hi))
             ? 1
             : 0;
}

// ---- Ray helpers ----

template <class R, class V> R* rayFromPoints(R* out, const V* a, const V* b) {
  V dir;
  math_detail::direction(&dir, a, b);
  out->origin = *a;
  out->direction = dir;
  return out;
}

template <class V> V* pointAlong(V* out, const V* p, const V* d, Scalar<V> t, int normalize) {
  if (normalize != 0) t = t / (math_detail::length(d) + kGuard<Scalar<V>>);
  return math_detail::addScaled(out, p, d, t);
}

// ---- Triangles, planes, spheres ----

// The line p + d s against the triangle (steps shared by the segment, ray and line tests).
template <class V3> struct LineTriangle {
  bool crosses;  // the line meets the triangle and is not parallel to it
  Scalar<V3> s;  // the crossing's parameter along d
  V3 e1, e2;     // t1 - t0, t2 - t0
  Scalar<V3> r;  // 1 / det
};

template <class V3>
LineTriangle<V3> lineTriangle(const V3* p, const V3* d, const V3* t0, const V3* t1, const V3* t2) {
  using T = Scalar<V3>;
  constexpr T g = kTriangleGuard<T>;
  LineTriangle<V3> hit{false, T(0), {}, {}, T(0)};
  math_detail::subtract(&hit.e1, t1, t0);
  math_detail::subtract(&hit.e2, t2, t0);
  V3 pv, s, q;
  math_detail::cross(&pv, d, &hit.e2);
  const T det = math_detail::dot(&hit.e1, &pv);
  if (-g < det && det < g) return hit;
  hit.r = T(1) / det;
  math_detail::subtract(&s, p, t0);
  const T u = math_detail::dot(&s, &pv) * hit.r;
  if (!(u >= T(0) && u <= T(1))) return hit;
  math_detail::cross(&q, &s, &hit.e1);
  const T v = math_detail::dot(d, &q) * hit.r;
  if (!(v >= T(0) && u + v <= T(1))) return hit;
  hit.crosses = true;
  hit.s = math_detail::dot(&hit.e2, &q) * hit.r;
  return hit;
}

template <class V3>
int segment3HitsTriangle(const V3* a, const V3* b, const V3* t0, const V3* t1, const V3* t2) {
  using T = Scalar<V3>;
  V3 d;
  math_detail::subtract(&d, b, a);
  const LineTriangle<V3> hit = lineTriangle(a, &d, t0, t1, t2);
  if (!hit.crosses || !(hit.s > kTriangleGuard<T>)) return 0;
  // The same parameter measured from b: the plane must lie strictly between the ends.
  V3 s, q;
  math_detail::subtract(&s, b, t0);
  math_detail::cross(&q, &s, &hit.e1);
  return math_detail::dot(&hit.e2, &q) * hit.r < -kTriangleGuard<T> ? 1 : 0;
}

template <class V3> int ray3HitsTriangle(const V3* o, const V3* d, const V3* t0, const V3* t1, const V3* t2) {
  const LineTriangle<V3> hit = lineTriangle(o, d, t0, t1, t2);
  return (hit.crosses && hit.s > kTriangleGuard<Scalar<V3>>) ? 1 : 0;
}

template <class V3>
int line3HitsTriangle(const V3* p, const V3* d, const V3* t0, const V3* t1, const V3* t2) {
  return lineTriangle(p, d, t0, t1, t2).crosses ? 1 : 0;
}

template <class V> Scalar<V> unitFactor(const V* v, int normalize) {
  using T = Scalar<V>;
  return normalize != 0 ? T(1) / (math_detail::length(v) + kGuard<T>) : T(1);
}

template <class V3> Scalar<V3> plane3SignedDistance(const V3* p, const V3* q, const V3* n, int normalize) {
  V3 pq;
  math_detail::subtract(&pq, p, q);
  return math_detail::dot(&pq, n) * unitFactor(n, normalize);
}

template <class V3>
Scalar<V3> line3PlaneIntersect(V3* out, const V3* p, const V3* d, const V3* q, const V3* n, int normalize) {
  using T = Scalar<V3>;
  V3 qp;
  math_detail::subtract(&qp, q, p);
  const T t = math_detail::dot(&qp, n) / guarded(math_detail::dot(n, d));
  const T k = unitFactor(d, normalize);
  if (out != nullptr) math_detail::addScaled(out, p, d, t);
  return t / k;
}

template <class V3>
int ray3HitSphere(Scalar<V3>* outT, const V3* o, const V3* d, const V3* centre, Scalar<V3> radius,
                  int normalize) {
  using T = Scalar<V3>;
  V3 v;
  math_detail::subtract(&v, centre, o);
  const T l2 = math_detail::dot(&v, &v);
  const T r2 = radius * radius;
  if (outT == nullptr && r2 > l2) return 1;
  const T m = unitFactor(d, normalize) * math_detail::dot(&v, d);
  if (l2 < r2 || m >= T(0)) {
    const int hit = (l2 - r2 < m * m) ? 1 : 0;
    if (outT != nullptr) {
      const T root = std::sqrt(std::fabs(r2 - l2 + m * m));
      *outT = hit == 0 ? T(-1) : (r2 <= l2 ? m - root : m + root);
    }
    return hit;
  }
  if (outT != nullptr) *outT = T(-1);
  return 0;
}

}  // namespace geometry_detail

// ---------------------------------------------------------------------------------------------
// Tests used by the mesh octree

// 1 when the ray from o along d meets the rectangle c1-c2. Exact with normalize set (every
// caller sets it); without it the angle comparisons mix lengths.
inline int Ray2d_HitsRect(const T_Vector2d* o, const T_Vector2d* d, const T_Vector2d* c1,
                          const T_Vector2d* c2, int normalize) {
  return geometry_detail::ray2HitsRect(o, d, c1, c2, normalize);
}
inline int Ray2f_HitsRect(const T_Vector2f* o, const T_Vector2f* d, const T_Vector2f* c1,
                          const T_Vector2f* c2, int normalize) {
  return geometry_detail::ray2HitsRect(o, d, c1, c2, normalize);
}

// 1 when the segment p-q meets the rectangle c1-c2.
inline int Segment2d_HitsRect(const T_Vector2d* p, const T_Vector2d* q, const T_Vector2d* c1,
                              const T_Vector2d* c2) {
  return geometry_detail::segment2HitsRect(p, q, c1, c2);
}
inline int Segment2f_HitsRect(const T_Vector2f* p, const T_Vector2f* q, const T_Vector2f* c1,
                              const T_Vector2f* c2) {
  return geometry_detail::segment2HitsRect(p, q, c1, c2);
}

// 1 when the triangle's cut with the plane x = k (y = k, z = k) meets the rectangle r1-r2 of
// that plane, given in (y, z) (Y form: (z, x); Z form: (x, y)). A vertex on the plane counts
// as not below it.
inline int Triangle3d_SliceHitsRectX(const T_Vector3d* t0, const T_Vector3d* t1, const T_Vector3d* t2,
                                     double k, const T_Vector2d* r1, const T_Vector2d* r2) {
  return geometry_detail::triangle3SliceHitsRect<0>(t0, t1, t2, k, r1, r2);
}
inline int Triangle3d_SliceHitsRectY(const T_Vector3d* t0, const T_Vector3d* t1, const T_Vector3d* t2,
                                     double k, const T_Vector2d* r1, const T_Vector2d* r2) {
  return geometry_detail::triangle3SliceHitsRect<1>(t0, t1, t2, k, r1, r2);
}
inline int Triangle3d_SliceHitsRectZ(const T_Vector3d* t0, const T_Vector3d* t1, const T_Vector3d* t2,
                                     double k, const T_Vector2d* r1, const T_Vector2d* r2) {
  return geometry_detail::triangle3SliceHitsRect<2>(t0, t1, t2, k, r1, r2);
}
inline int Triangle3f_SliceHitsRectX(const T_Vector3f* t0, const T_Vector3f* t1, const T_Vector3f* t2,
                                     float k, const T_Vector2f* r1, const T_Vector2f* r2) {
  return geometry_detail::triangle3SliceHitsRect<0>(t0, t1, t2, k, r1, r2);
}
inline int Triangle3f_SliceHitsRectY(const T_Vector3f* t0, const T_Vector3f* t1, const T_Vector3f* t2,
                                     float k, const T_Vector2f* r1, const T_Vector2f* r2) {
  return geometry_detail::triangle3SliceHitsRect<1>(t0, t1, t2, k, r1, r2);
}
inline int Triangle3f_SliceHitsRectZ(const T_Vector3f* t0, const T_Vector3f* t1, const T_Vector3f* t2,
                                     float k, const T_Vector2f* r1, const T_Vector2f* r2) {
  return geometry_detail::triangle3SliceHitsRect<2>(t0, t1, t2, k, r1, r2);
}

// 1 when the ray's (x, y), (y, z) and (z, x) projections all meet the box's. Never misses a
// box that the ray meets; the shadows between them test every separating axis of a ray and
// a box, so apart from rounding a ray that passes by is refused. The angle comparisons lose
// precision for boxes very small in view (about eps / (angular size)^2 of the box's size).
inline int Ray3d_HitsBox(const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* c1,
                         const T_Vector3d* c2) {
  return geometry_detail::ray3HitsBox(o, d, c1, c2);
}
inline int Ray3f_HitsBox(const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* c1,
                         const T_Vector3f* c2) {
  return geometry_detail::ray3HitsBox(o, d, c1, c2);
}

// 1 when the triangle t0 t1 t2 and the box c1-c2 overlap, a triangle lying in a face plane
// included. A contact in a single point or along a line only is left to rounding.
inline int Triangle3d_OverlapsBox(const T_Vector3d* c1, const T_Vector3d* c2, const T_Vector3d* t0,
                                  const T_Vector3d* t1, const T_Vector3d* t2) {
  return geometry_detail::triangle3OverlapsBox(c1, c2, t0, t1, t2);
}
inline int Triangle3f_OverlapsBox(const T_Vector3f* c1, const T_Vector3f* c2, const T_Vector3f* t0,
                                  const T_Vector3f* t1, const T_Vector3f* t2) {
  return geometry_detail::triangle3OverlapsBox(c1, c2, t0, t1, t2);
}

// ---------------------------------------------------------------------------------------------
// Ray helpers

// Origin components, then direction components.
inline T_Ray2d* Ray2d_Set(T_Ray2d* out, double ox, double oy, double dx, double dy) {
  return Ray2d_Init(out, ox, oy, dx, dy);
}
inline T_Ray3d* Ray3d_Set(T_Ray3d* out, double ox, double oy, double oz, double dx, double dy, double dz) {
  return Ray3d_Init(out, ox, oy, oz, dx, dy, dz);
}
inline T_Ray2f* Ray2f_Set(T_Ray2f* out, float ox, float oy, float dx, float dy) {
  return Ray2f_Init(out, ox, oy, dx, dy);
}
inline T_Ray3f* Ray3f_Set(T_Ray3f* out, float ox, float oy, float oz, float dx, float dy, float dz) {
  return Ray3f_Init(out, ox, oy, oz, dx, dy, dz);
}
inline T_Ray4d* Ray4d_Set(T_Ray4d* out, double ox, double oy, double oz, double ow, double dx, double dy,
                          double dz, double dw) {
  Vector4d_Set(&out->origin, ox, oy, oz, ow);
  Vector4d_Set(&out->direction, dx, dy, dz, dw);
  return out;
}
inline T_Ray4f* Ray4f_Set(T_Ray4f* out, float ox, float oy, float oz, float ow, float dx, float dy, float dz,
                          float dw) {
  Vector4f_Set(&out->origin, ox, oy, oz, ow);
  Vector4f_Set(&out->direction, dx, dy, dz, dw);
  return out;
}

// Origin a, unit direction from a to b ((0, 0) when a = b).
inline T_Ray2d* Ray2d_FromPoints(T_Ray2d* out, const T_Vector2d* a, const T_Vector2d* b) {
  return geometry_detail::rayFromPoints(out, a, b);
}
inline T_Ray3d* Ray3d_FromPoints(T_Ray3d* out, const T_Vector3d* a, const T_Vector3d* b) {
  return geometry_detail::rayFromPoints(out, a, b);
}
inline T_Ray2f* Ray2f_FromPoints(T_Ray2f* out, const T_Vector2f* a, const T_Vector2f* b) {
  return geometry_detail::rayFromPoints(out, a, b);
}
inline T_Ray3f* Ray3f_FromPoints(T_Ray3f* out, const T_Vector3f* a, const T_Vector3f* b) {
  return geometry_detail::rayFromPoints(out, a, b);
}

// p + d t, with t taken as a distance (t / |d|) when normalize is set.
inline T_Vector2d* Vector2d_PointAlong(T_Vector2d* out, const T_Vector2d* p, const T_Vector2d* d, double t,
                                       int normalize) {
  return geometry_detail::pointAlong(out, p, d, t, normalize);
}
inline T_Vector3d* Vector3d_PointAlong(T_Vector3d* out, const T_Vector3d* p, const T_Vector3d* d, double t,
                                       int normalize) {
  return geometry_detail::pointAlong(out, p, d, t, normalize);
}
inline T_Vector2f* Vector2f_PointAlong(T_Vector2f* out, const T_Vector2f* p, const T_Vector2f* d, float t,
                                       int normalize) {
  return geometry_detail::pointAlong(out, p, d, t, normalize);
}
inline T_Vector3f* Vector3f_PointAlong(T_Vector3f* out, const T_Vector3f* p, const T_Vector3f* d, float t,
                                       int normalize) {
  return geometry_detail::pointAlong(out, p, d, t, normalize);
}
inline T_Vector2d* Ray2d_PointAt(T_Vector2d* out, const T_Ray2d* ray, double t, int normalize) {
  return geometry_detail::pointAlong(out, &ray->origin, &ray->direction, t, normalize);
}
inline T_Vector3d* Ray3d_PointAt(T_Vector3d* out, const T_Ray3d* ray, double t, int normalize) {
  return geometry_detail::pointAlong(out, &ray->origin, &ray->direction, t, normalize);
}
inline T_Vector2f* Ray2f_PointAt(T_Vector2f* out, const T_Ray2f* ray, float t, int normalize) {
  return geometry_detail::pointAlong(out, &ray->origin, &ray->direction, t, normalize);
}
inline T_Vector3f* Ray3f_PointAt(T_Vector3f* out, const T_Ray3f* ray, float t, int normalize) {
  return geometry_detail::pointAlong(out, &ray->origin, &ray->direction, t, normalize);
}

// ---------------------------------------------------------------------------------------------
// Triangles, planes and spheres against lines and rays (inline: small per-ray tests)

// 1 when the segment a-b crosses the triangle with the plane strictly between its ends.
inline int Segment3d_HitsTriangle(const T_Vector3d* a, const T_Vector3d* b, const T_Vector3d* t0,
                                  const T_Vector3d* t1, const T_Vector3d* t2) {
  return geometry_detail::segment3HitsTriangle(a, b, t0, t1, t2);
}
inline int Segment3f_HitsTriangle(const T_Vector3f* a, const T_Vector3f* b, const T_Vector3f* t0,
                                  const T_Vector3f* t1, const T_Vector3f* t2) {
  return geometry_detail::segment3HitsTriangle(a, b, t0, t1, t2);
}
// 1 when the ray meets the triangle beyond the triangle guard.
inline int Ray3d_HitsTriangle(const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* t0,
                              const T_Vector3d* t1, const T_Vector3d* t2) {
  return geometry_detail::ray3HitsTriangle(o, d, t0, t1, t2);
}
inline int Ray3f_HitsTriangle(const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* t0,
                              const T_Vector3f* t1, const T_Vector3f* t2) {
  return geometry_detail::ray3HitsTriangle(o, d, t0, t1, t2);
}
inline int Ray3d_RecordHitsTriangle(const T_Ray3d* ray, const T_Vector3d* t0, const T_Vector3d* t1,
                                    const T_Vector3d* t2) {
  return geometry_detail::ray3HitsTriangle(&ray->origin, &ray->direction, t0, t1, t2);
}
inline int Ray3f_RecordHitsTriangle(const T_Ray3f* ray, const T_Vector3f* t0, const T_Vector3f* t1,
                                    const T_Vector3f* t2) {
  return geometry_detail::ray3HitsTriangle(&ray->origin, &ray->direction, t0, t1, t2);
}
// 1 when the whole line through p along d meets the triangle.
inline int Line3d_HitsTriangle(const T_Vector3d* p, const T_Vector3d* d, const T_Vector3d* t0,
                               const T_Vector3d* t1, const T_Vector3d* t2) {
  return geometry_detail::line3HitsTriangle(p, d, t0, t1, t2);
}
inline int Line3f_HitsTriangle(const T_Vector3f* p, const T_Vector3f* d, const T_Vector3f* t0,
                               const T_Vector3f* t1, const T_Vector3f* t2) {
  return geometry_detail::line3HitsTriangle(p, d, t0, t1, t2);
}
inline int Line3d_HitsTriangleByPoints(const T_Vector3d* a, const T_Vector3d* b, const T_Vector3d* t0,
                                       const T_Vector3d* t1, const T_Vector3d* t2) {
  T_Vector3d d;
  return geometry_detail::line3HitsTriangle(a, Vector3d_Subtract(&d, b, a), t0, t1, t2);
}
inline int Line3f_HitsTriangleByPoints(const T_Vector3f* a, const T_Vector3f* b, const T_Vector3f* t0,
                                       const T_Vector3f* t1, const T_Vector3f* t2) {
  T_Vector3f d;
  return geometry_detail::line3HitsTriangle(a, Vector3f_Subtract(&d, b, a), t0, t1, t2);
}

// (p - q) . n for the plane through q with normal n, divided by |n| when normalize is set.
inline double Plane3d_SignedDistance(const T_Vector3d* p, const T_Vector3d* q, const T_Vector3d* n,
                                     int normalize) {
  return geometry_detail::plane3SignedDistance(p, q, n, normalize);
}
inline float Plane3f_SignedDistance(const T_Vector3f* p, const T_Vector3f* q, const T_Vector3f* n,
                                    int normalize) {
  return geometry_detail::plane3SignedDistance(p, q, n, normalize);
}

// Crossing of the line p + d t with the plane through q with normal n; out (may be null)
// receives the point. Returns t, or with normalize set the distance along d (t |d|).
inline double Line3d_PlaneIntersect(T_Vector3d* out, const T_Vector3d* p, const T_Vector3d* d,
                                    const T_Vector3d* q, const T_Vector3d* n, int normalize) {
  return geometry_detail::line3PlaneIntersect(out, p, d, q, n, normalize);
}
inline float Line3f_PlaneIntersect(T_Vector3f* out, const T_Vector3f* p, const T_Vector3f* d,
                                   const T_Vector3f* q, const T_Vector3f* n, int normalize) {
  return geometry_detail::line3PlaneIntersect(out, p, d, q, n, normalize);
}

// 1 when the ray meets the sphere. outT (may be null) receives the entry distance (the exit
// distance from inside), -1 on a miss; the distance is along a unit direction when normalize
// is set. With outT null an origin inside the sphere answers 1 at once.
inline int Ray3d_HitSphere(double* outT, const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* centre,
                           double radius, int normalize) {
  return geometry_detail::ray3HitSphere(outT, o, d, centre, radius, normalize);
}
inline int Ray3f_HitSphere(float* outT, const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* centre,
                           float radius, int normalize) {
  return geometry_detail::ray3HitSphere(outT, o, d, centre, radius, normalize);
}

// ---------------------------------------------------------------------------------------------
// Further queries (geometry.cpp)

// Point in triangle by its barycentric weights, edges included; 0 for a degenerate triangle.
int Triangle2d_ContainsPoint(const T_Vector2d* p, const T_Vector2d* a, const T_Vector2d* b,
                             const T_Vector2d* c);
int Triangle2f_ContainsPoint(const T_Vector2f* p, const T_Vector2f* a, const T_Vector2f* b,
                             const T_Vector2f* c);
// The same with vertex i read at byte address base + offset + i stride.
int Triangle2d_ContainsPointStrided(const T_Vector2d* p, const void* base, std::ptrdiff_t stride,
                                    std::ptrdiff_t offset);
int Triangle2f_ContainsPointStrided(const T_Vector2f* p, const void* base, std::ptrdiff_t stride,
                                    std::ptrdiff_t offset);
// Point in a convex polygon of count vertices read the same way; 0 when count <= 2.
int Polygon2d_ContainsPoint(const T_Vector2d* p, const void* base, int count, std::ptrdiff_t stride,
                            std::ptrdiff_t offset);
int Polygon2f_ContainsPoint(const T_Vector2f* p, const void* base, int count, std::ptrdiff_t stride,
                            std::ptrdiff_t offset);

// 1 when the segments p1-p2 and q1-q2 cross; out (may be null) receives the point. For
// parallel segments, 1 when q1 or q2 lies on p1-p2 (that end point is the crossing).
int Segment2d_Intersect(T_Vector2d* out, const T_Vector2d* p1, const T_Vector2d* p2, const T_Vector2d* q1,
                        const T_Vector2d* q2);
int Segment2f_Intersect(T_Vector2f* out, const T_Vector2f* p1, const T_Vector2f* p2, const T_Vector2f* q1,
                        const T_Vector2f* q2);

// On the line through a and b (through p along d): x at y = k, y at x = k.
double Segment2d_XAtY(const T_Vector2d* a, const T_Vector2d* b, double k);
double Segment2d_YAtX(const T_Vector2d* a, const T_Vector2d* b, double k);
float Segment2f_XAtY(const T_Vector2f* a, const T_Vector2f* b, float k);
float Segment2f_YAtX(const T_Vector2f* a, const T_Vector2f* b, float k);
double Line2d_XAtY(const T_Vector2d* p, const T_Vector2d* d, double k);
double Line2d_YAtX(const T_Vector2d* p, const T_Vector2d* d, double k);
float Line2f_XAtY(const T_Vector2f* p, const T_Vector2f* d, float k);
float Line2f_YAtX(const T_Vector2f* p, const T_Vector2f* d, float k);

// Entry and exit parameters (along d) of the line through o across the rectangle c1-c2.
// Returns 0 and writes nothing when the line misses; otherwise writes the outputs given
// (either may be null) and returns whether the exit lies ahead (far >= 0).
int Line2d_RectSpan(double* outNear, double* outFar, const T_Vector2d* o, const T_Vector2d* d,
                    const T_Vector2d* c1, const T_Vector2d* c2, int normalize);
int Line2f_RectSpan(float* outNear, float* outFar, const T_Vector2f* o, const T_Vector2f* d,
                    const T_Vector2f* c1, const T_Vector2f* c2, int normalize);

// Crossing of the lines p1 + d1 s and p2 + d2 t: out = p2 + d2 t, outT (may be null) = t.
// Null when the directions are parallel.
T_Vector2d* Line2d_Intersect(T_Vector2d* out, double* outT, const T_Vector2d* p1, const T_Vector2d* d1,
                             const T_Vector2d* p2, const T_Vector2d* d2, int normalize);
T_Vector2f* Line2f_Intersect(T_Vector2f* out, float* outT, const T_Vector2f* p1, const T_Vector2f* d1,
                             const T_Vector2f* p2, const T_Vector2f* d2, int normalize);
T_Vector2d* Segment2d_LineIntersect(T_Vector2d* out, double* outT, const T_Vector2d* a1, const T_Vector2d* b1,
                                    const T_Vector2d* a2, const T_Vector2d* b2, int normalize);
T_Vector2f* Segment2f_LineIntersect(T_Vector2f* out, float* outT, const T_Vector2f* a1, const T_Vector2f* b1,
                                    const T_Vector2f* a2, const T_Vector2f* b2, int normalize);

double Triangle2d_Area(const T_Vector2d* a, const T_Vector2d* b, const T_Vector2d* c);
double Triangle3d_Area(const T_Vector3d* a, const T_Vector3d* b, const T_Vector3d* c);
float Triangle2f_Area(const T_Vector2f* a, const T_Vector2f* b, const T_Vector2f* c);
float Triangle3f_Area(const T_Vector3f* a, const T_Vector3f* b, const T_Vector3f* c);
// 0 for a triangle of zero area.
double Triangle2d_Circumradius(const T_Vector2d* a, const T_Vector2d* b, const T_Vector2d* c);
double Triangle3d_Circumradius(const T_Vector3d* a, const T_Vector3d* b, const T_Vector3d* c);
float Triangle2f_Circumradius(const T_Vector2f* a, const T_Vector2f* b, const T_Vector2f* c);
float Triangle3f_Circumradius(const T_Vector3f* a, const T_Vector3f* b, const T_Vector3f* c);
// Centre of the circumcircle; outR (may be null) receives the radius. For collinear points
// the 2D form leaves out unchanged and writes 0 to outR.
T_Vector2d* Triangle2d_Circumcircle(T_Vector2d* out, double* outR, const T_Vector2d* a, const T_Vector2d* b,
                                    const T_Vector2d* c);
T_Vector2f* Triangle2f_Circumcircle(T_Vector2f* out, float* outR, const T_Vector2f* a, const T_Vector2f* b,
                                    const T_Vector2f* c);
T_Vector3d* Triangle3d_Circumcircle(T_Vector3d* out, double* outR, const T_Vector3d* a, const T_Vector3d* b,
                                    const T_Vector3d* c);
T_Vector3f* Triangle3f_Circumcircle(T_Vector3f* out, float* outR, const T_Vector3f* a, const T_Vector3f* b,
                                    const T_Vector3f* c);

// The point of the line through a and b (through p along d) at x = k (y = k, z = k).
T_Vector3d* Segment3d_PointAtX(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b, double k);
T_Vector3d* Segment3d_PointAtY(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b, double k);
T_Vector3d* Segment3d_PointAtZ(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b, double k);
T_Vector3f* Segment3f_PointAtX(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b, float k);
T_Vector3f* Segment3f_PointAtY(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b, float k);
T_Vector3f* Segment3f_PointAtZ(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b, float k);
T_Vector3d* Line3d_PointAtX(T_Vector3d* out, const T_Vector3d* p, const T_Vector3d* d, double k);
T_Vector3d* Line3d_PointAtY(T_Vector3d* out, const T_Vector3d* p, const T_Vector3d* d, double k);
T_Vector3d* Line3d_PointAtZ(T_Vector3d* out, const T_Vector3d* p, const T_Vector3d* d, double k);
T_Vector3f* Line3f_PointAtX(T_Vector3f* out, const T_Vector3f* p, const T_Vector3f* d, float k);
T_Vector3f* Line3f_PointAtY(T_Vector3f* out, const T_Vector3f* p, const T_Vector3f* d, float k);
T_Vector3f* Line3f_PointAtZ(T_Vector3f* out, const T_Vector3f* p, const T_Vector3f* d, float k);

// Where the ray reaches the plane x = k (y = k, z = k): the origin itself when it lies on the
// plane; null when the ray runs parallel or heads away.
T_Vector3d* Ray3d_PointOnPlaneX(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k);
T_Vector3d* Ray3d_PointOnPlaneY(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k);
T_Vector3d* Ray3d_PointOnPlaneZ(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k);
T_Vector3f* Ray3f_PointOnPlaneX(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k);
T_Vector3f* Ray3f_PointOnPlaneY(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k);
T_Vector3f* Ray3f_PointOnPlaneZ(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k);

// 1 when the ray meets the face rectangle r1-r2 of the plane x = k, given in (y, z) (Y face:
// (z, x); Z face: (x, y)); out (may be null) receives the hit point.
int Ray3d_HitBoxFaceX(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k,
                      const T_Vector2d* r1, const T_Vector2d* r2);
int Ray3d_HitBoxFaceY(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k,
                      const T_Vector2d* r1, const T_Vector2d* r2);
int Ray3d_HitBoxFaceZ(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k,
                      const T_Vector2d* r1, const T_Vector2d* r2);
int Ray3f_HitBoxFaceX(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k,
                      const T_Vector2f* r1, const T_Vector2f* r2);
int Ray3f_HitBoxFaceY(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k,
                      const T_Vector2f* r1, const T_Vector2f* r2);
int Ray3f_HitBoxFaceZ(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k,
                      const T_Vector2f* r1, const T_Vector2f* r2);

// The first face that a ray from outside the box enters; null when none.
T_Vector3d* Ray3d_EnterBox(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* c1,
                           const T_Vector3d* c2);
T_Vector3f* Ray3f_EnterBox(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* c1,
                           const T_Vector3f* c2);
// The face a ray from inside or on the box leaves through; null when none.
T_Vector3d* Ray3d_ExitBox(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* c1,
                          const T_Vector3d* c2);
T_Vector3f* Ray3f_ExitBox(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* c1,
                          const T_Vector3f* c2);
// EnterBox, and when it finds nothing ExitBox.
T_Vector3d* Ray3d_HitBox(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* c1,
                         const T_Vector3d* c2);
T_Vector3f* Ray3f_HitBox(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* c1,
                         const T_Vector3f* c2);

// The heavier box-triangle test: a vertex in the box, a box edge through the triangle or a
// triangle edge through a box face. Contacts without a strict crossing may be missed.
int Box3d_OverlapsTriangle(const T_Vector3d* c1, const T_Vector3d* c2, const T_Vector3d* t0,
                           const T_Vector3d* t1, const T_Vector3d* t2);
int Box3f_OverlapsTriangle(const T_Vector3f* c1, const T_Vector3f* c2, const T_Vector3f* t0,
                           const T_Vector3f* t1, const T_Vector3f* t2);
