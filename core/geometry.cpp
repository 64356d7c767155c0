/*
 * Answers 2D and 3D containment, intersection and measure queries for double and float vectors.
 * Each query is a template in the anonymous namespace, and the exported functions fix the vector
 * type (T_Vector2d, T_Vector2f, T_Vector3d or T_Vector3f) and forward to it. The 3D axis-plane and
 * box queries are written once for the x axis: turned<Turns> remaps coordinates so that axis Turns
 * plays x, and unturned maps results back, so Turns 0, 1 and 2 give the X, Y and Z variants. Box
 * entry, exit and triangle overlap try the axes in the order x, y, z and stop at the first
 * success. Where a pointer result can be null, null means no answer and out is left unwritten.
 */
#include "core/geometry.h"

#include <cstring>
#include <type_traits>

namespace {

using geometry_detail::guarded;
using geometry_detail::inRange;
using geometry_detail::kGuard;
using geometry_detail::Scalar;
using geometry_detail::turned;
using geometry_detail::unturned;
using geometry_detail::Vec2Of;

// Rotates v a quarter turn: (x, y) becomes (-y, x), so (2, 0) gives (0, 2).
template <class V2> V2 perpendicular(const V2& v) { return V2{-v.y, v.x}; }

// Scalar 2D cross product of a and b, zero when they are parallel; segment, line and area code
// below rely on its sign and size.
template <class V2> Scalar<V2> cross2(const V2* a, const V2* b) {
  return math_detail::cross2(a->x, a->y, b->x, b->y);
}

// ---- Containment ----

template <class V2> int triangle2ContainsPoint(const V2* p, const V2* a, const V2* b, const V2* c) {
  using T = Scalar<V2>;
  // d is the negated cross product of b - a and c - a, so it is zero exactly when the vertices are
  // collinear, and such a triangle contains no point.
  const T d = (c->x - a->x) * (b->y - a->y) - (c->y - a->y) * (b->x - a->x);
  if (d == T(0)) return 0;
  const T r = T(1) / d;
  // u and v are p's barycentric weights on c and on b, so p - a = v (b - a) + u (c - a). The point
  // is inside, edges included, when both are non-negative and sum to at most 1. For a = (0,0), b =
  // (1,0), c = (0,1) and p = (0.25,0.25): d = -1, u = v = 0.25, sum 0.5, so 1.
  const T u = (b->y - a->y) * r * (p->x - a->x) - (b->x - a->x) * r * (p->y - a->y);
  const T v = (c->x - a->x) * r * (p->y - a->y) - (c->y - a->y) * r * (p->x - a->x);
  return (u >= T(0) && v >= T(0) && v <= T(1) - u) ? 1 : 0;
}

// Vertex i of an interleaved array; memcpy, as the stride need not keep the alignment.
template <class V2> V2 stridedVertex(const void* base, std::ptrdiff_t stride, std::ptrdiff_t offset, int i) {
  V2 v;
  // Byte address base + offset + stride * i; with stride 24 and offset 8, vertex 2 is read from
  // byte 56.
  std::memcpy(&v, static_cast<const unsigned char*>(base) + offset + stride * i, sizeof v);
  return v;
}

template <class V2>
int triangle2ContainsPointStrided(const V2* p, const void* base, std::ptrdiff_t stride,
                                  std::ptrdiff_t offset) {
  // The three vertices are the strided records 0, 1 and 2.
  const V2 a = stridedVertex<V2>(base, stride, offset, 0);
  const V2 b = stridedVertex<V2>(base, stride, offset, 1);
  const V2 c = stridedVertex<V2>(base, stride, offset, 2);
  return triangle2ContainsPoint(p, &a, &b, &c);
}

// Walks the vertices: at each one the direction to the point must not turn outside the
// corner formed by the incoming and the outgoing edge.
template <class V2>
int polygon2ContainsPoint(const V2* p, const void* base, int count, std::ptrdiff_t stride,
                          std::ptrdiff_t offset) {
  // Fewer than three vertices enclose nothing, so 0.
  if (count <= 2) return 0;
  // Indices wrap modulo count, so vertex count reads vertex 0 and count + 1 reads vertex 1.
  const auto vertex = [&](int i) { return stridedVertex<V2>(base, stride, offset, i % count); };
  V2 e, t, n;
  V2 q = vertex(0);
  V2 next = vertex(1);
  // e is seeded from vertices 0 and 1: the edge coming into the first corner tested.
  math_detail::direction(&e, &next, &q);
  // i runs from 1 through count, so each vertex is the corner q exactly once, with vertex 0 last
  // (for count 3 the corners are 1, 2, 0).
  for (int i = 1; i <= count; ++i) {
    q = next;
    next = vertex(i + 1);
    // t is the direction between the corner and p, and n is the outgoing edge, both from the same
    // helper as e, so the three dot products compare like with like.
    math_detail::direction(&t, p, &q);
    math_detail::direction(&n, &next, &q);
    // t . (-e) < n . (-e)
    if (math_detail::dot(&t, &e) > math_detail::dot(&n, &e)) return 0;
    // The outgoing edge becomes the incoming edge of the next corner.
    e = n;
  }
  return 1;
}

// ---- 2D segments and lines ----

template <class V2> int segment2Intersect(V2* out, const V2* p1, const V2* p2, const V2* q1, const V2* q2) {
  using T = Scalar<V2>;
  V2 d1, d2;
  // d1 and d2 span the segments from p1 to p2 and from q1 to q2.
  math_detail::subtract(&d1, p2, p1);
  math_detail::subtract(&d2, q2, q1);
  // den is the cross product of d1 and d2. Zero means the segments are parallel or one has zero
  // length, and that case is handled after the if.
  const T den = d2.y * d1.x - d1.y * d2.x;
  if (den != T(0)) {
    const T r = T(1) / den;
    // t places the crossing of the two lines on p1-p2, with 0 at p1 and 1 at p2, as cross(q2 - p1,
    // d2) / den; any t outside [0, 1] misses segment p.
    const T t = d2.y * r * (q2->x - p1->x) - d2.x * r * (q2->y - p1->y);
    if (t > T(1) || t < T(0)) return 0;
    V2 a, b;
    math_detail::subtract(&a, q1, p1);
    math_detail::subtract(&b, q2, p1);
    // q1 and q2 must also lie on opposite sides of p's line, or on it. For p1 = (0,0), p2 = (2,0),
    // q1 = (1,-1), q2 = (1,1): den is 4, t is 0.5, and the side values -2 and 2 multiply to a
    // negative, so out = (1,0).
    if (cross2(&d1, &a) * cross2(&d1, &b) > T(0)) return 0;
    if (out != nullptr) math_detail::addScaled(out, p1, &d1, t);
    return 1;
  }
  // Parallel: an end point of q1-q2 lying on p1-p2 is the crossing.
  const T length = math_detail::distance(p1, p2);
  // q1 lies on p1-p2 when its distances to the two ends add up to no more than the segment's
  // length, the triangle inequality turned into equality.
  if (math_detail::distance(q1, p2) + math_detail::distance(p1, q1) <= length) {
    if (out != nullptr) *out = *q1;
    return 1;
  }
  if (math_detail::distance(p1, q2) + math_detail::distance(p2, q2) <= length) {
    if (out != nullptr) *out = *q2;
    return 1;
  }
  return 0;
}

// The line p + d t where its y reaches k: t = (k - p.y) / d.y, the divisor guarded.
template <class V2> Scalar<V2> line2XAtY(const V2* p, const V2* d, Scalar<V2> k) {
  // For p = (1,0), d = (2,4) and k = 2: t = 0.5, so x = 2.
  return p->x + d->x * ((k - p->y) / guarded(d->y));
}
template <class V2> V2 swapped(const V2* v) { return V2{v->y, v->x}; }
template <class V2> Scalar<V2> line2YAtX(const V2* p, const V2* d, Scalar<V2> k) {
  // Swapping x and y turns the y-at-x query into the x-at-y one, so a single formula serves both.
  const V2 sp = swapped(p), sd = swapped(d);
  return line2XAtY(&sp, &sd, k);
}
// Returns b - a, the vector from a to b.
template <class V2> V2 difference(const V2* a, const V2* b) {
  V2 d;
  math_detail::subtract(&d, b, a);
  return d;
}

template <class V2>
int line2RectSpan(Scalar<V2>* outNear, Scalar<V2>* outFar, const V2* o, const V2* d, const V2* c1,
                  const V2* c2, int normalize) {
  using T = Scalar<V2>;
  // With normalize set, dir has unit length and the along values below are distances from o;
  // otherwise they are those distances times the length of d.
  V2 dir = *d;
  if (normalize != 0) math_detail::normalize(&dir, d);
  // Per side of the line, the corners nearest and farthest along it.
  struct Corner {
    T along, side;
  };
  // Keeps the added corners with the least and the greatest along; the first corner added sets
  // both.
  struct Side {
    bool any = false;
    Corner nearest{}, farthest{};
    void Add(Corner c) {
      if (!any || c.along < nearest.along) nearest = c;
      if (!any || c.along > farthest.along) farthest = c;
      any = true;
    }
  };
  Side negative, nonNegative;
  // The four corners in order around the rectangle, built from the opposite corners c1 and c2.
  const V2 corners[4] = {*c1, {c2->x, c1->y}, *c2, {c1->x, c2->y}};
  for (const V2& corner : corners) {
    const V2 rel = difference(o, &corner);
    // A corner exactly on the line (side 0) counts on the non-negative side.
    const Corner c{math_detail::dot(&dir, &rel), cross2(&dir, &rel)};
    (c.side < T(0) ? negative : nonNegative).Add(c);
  }
  // With every corner on one side the line does not pass through the rectangle, so 0 is returned
  // and neither output is written.
  if (!negative.any || !nonNegative.any) return 0;
  // Where the line passes between a corner a on one side and b on the other.
  const auto between = [](Corner a, Corner b) {
    // Interpolates along linearly to where side crosses zero between a and b; kGuard keeps the
    // divisor off zero when both sides are 0.
    return a.along + (b.along - a.along) * a.side / (a.side - b.side + kGuard<T>);
  };
  // For o = (0,0), d = (1,0) and corners (1,-1), (3,1): along is 1, 3, 3, 1 and side is -1, -1, 1,
  // 1, so nearT = 1 and farT = 3, the stretch of the x axis inside the rectangle.
  const T nearT = between(nonNegative.nearest, negative.nearest);
  const T farT = between(nonNegative.farthest, negative.farthest);
  if (outNear != nullptr) *outNear = nearT;
  if (outFar != nullptr) *outFar = farT;
  // Both outputs are written even when 0 is returned. The result is 1 when the span ends at or
  // ahead of o, so a ray from o along d meets the rectangle.
  return farT >= T(0) ? 1 : 0;
}

template <class V2>
V2* line2Intersect(V2* out, Scalar<V2>* outT, const V2* p1, const V2* d1, const V2* p2, const V2* d2,
                   int normalize) {
  using T = Scalar<V2>;
  // Works on copies so the inputs are only read. normalize replaces both with unit directions,
  // which makes t a distance.
  V2 a = *d1, b = *d2;
  if (normalize != 0) {
    math_detail::normalize(&a, d1);
    math_detail::normalize(&b, d2);
  }
  const T den = cross2(&a, &b);
  // Parallel or zero directions have no single crossing, so null is returned and neither out nor
  // outT is written.
  if (den == T(0)) return nullptr;
  // t is the parameter on the second line p2 + b t, found as cross(a, p1 - p2) / cross(a, b). For
  // p1 = (0,1), a = (1,0), p2 = (0,0), b = (0,2): den is 2 and t is 0.5, giving the crossing
  // (0,1).
  const T t = ((p1->x - p2->x) * (-a.y) + (p1->y - p2->y) * a.x) / den;
  if (outT != nullptr) *outT = t;
  return math_detail::addScaled(out, p2, &b, t);
}

template <class V2>
V2* segment2LineIntersect(V2* out, Scalar<V2>* outT, const V2* a1, const V2* b1, const V2* a2, const V2* b2,
                          int normalize) {
  // Directions b1 - a1 and b2 - a2. The lines through the segments are intersected without
  // checking the segments' extents, and with normalize 0, outT is 0 at a2 and 1 at b2.
  const V2 d1 = difference(a1, b1), d2 = difference(a2, b2);
  return line2Intersect(out, outT, a1, &d1, a2, &d2, normalize);
}

// ---- Triangle measures ----

template <class V2> Scalar<V2> triangle2Area(const V2* a, const V2* b, const V2* c) {
  const V2 ab = difference(a, b), ac = difference(a, c);
  // Half the absolute cross product of the edges from a; (0,0), (2,0), (0,2) gives 2.
  return Scalar<V2>(0.5) * std::fabs(cross2(&ab, &ac));
}
template <class V3> Scalar<V3> triangle3Area(const V3* a, const V3* b, const V3* c) {
  const V3 ab = difference(a, b), ac = difference(a, c);
  V3 n;
  // Half the length of the edges' cross product, so the winding of the triangle does not change
  // the sign.
  return Scalar<V3>(0.5) * math_detail::length(math_detail::cross(&n, &ab, &ac));
}
template <class V2> Scalar<V2> triangleArea(const V2* a, const V2* b, const V2* c) {
  // kDim picks the 2D or the 3D formula at compile time, so circumradius serves both dimensions.
  if constexpr (math_detail::kDim<V2> == 2) return triangle2Area(a, b, c);
  else return triangle3Area(a, b, c);
}

template <class V> Scalar<V> circumradius(const V* a, const V* b, const V* c) {
  using T = Scalar<V>;
  const T area = triangleArea(a, b, c);
  // Collinear points have no circumcircle, so 0 is returned instead of dividing by zero.
  if (area == T(0)) return T(0);
  // R = |ab| |bc| |ca| / (4 area); for (0,0), (2,0), (0,2) that is 2 * 2.83 * 2 / 8 = 1.41.
  return math_detail::distance(a, b) * math_detail::distance(b, c) * math_detail::distance(c, a) /
         (T(4) * area);
}

template <class V2>
V2* triangle2Circumcircle(V2* out, Scalar<V2>* outR, const V2* a, const V2* b, const V2* c) {
  using T = Scalar<V2>;
  V2 midAB, midBC, normalBC;
  math_detail::midpoint(&midAB, a, b);
  math_detail::midpoint(&midBC, b, c);
  // The centre is where the perpendicular bisectors of a-b and b-c meet. Only the b-c direction is
  // normalized, so the t returned on that second line is the distance from midBC to the centre.
  const V2 normalAB = perpendicular(difference(a, b));
  const V2 rawBC = perpendicular(difference(b, c));
  math_detail::normalize(&normalBC, &rawBC);
  const T halfBC = math_detail::distance(b, c) / T(2);
  T t;
  // Collinear points give parallel bisectors. out is then left unwritten and outR becomes 0, and
  // out is returned either way.
  if (line2Intersect(out, &t, &midAB, &normalAB, &midBC, &normalBC, 0) == nullptr) {
    if (outR != nullptr) *outR = T(0);
    return out;
  }
  // The radius comes from the right triangle formed by midBC, c and the centre. For (0,0), (2,0),
  // (0,2) the bisectors meet at (1,1) with t = 0, and half of |bc| is 1.41, so R = 1.41.
  if (outR != nullptr) *outR = std::sqrt(t * t + halfBC * halfBC);
  return out;
}

template <class V3>
V3* triangle3Circumcircle(V3* out, Scalar<V3>* outR, const V3* a, const V3* b, const V3* c) {
  using T = Scalar<V3>;
  // The radius comes from the side lengths; the centre is then looked for on the bisector of a-b.
  const T radius = circumradius(a, b, c);
  const V3 ab = difference(a, b), ac = difference(a, c);
  V3 normal, side, mid, plus, minus;
  math_detail::cross(&normal, &ab, &ac);
  // The bisector of a-b within the triangle's plane.
  math_detail::cross(&side, &normal, &ab);
  math_detail::normalize(&side, &side);
  math_detail::midpoint(&mid, a, b);
  // Distance from the midpoint of a-b to the centre, by Pythagoras with half the chord |ab|. fabs
  // keeps a slightly negative difference from rounding out of sqrt.
  const T offset = std::sqrt(std::fabs(radius * radius - math_detail::dot(&ab, &ab) / T(4)));
  math_detail::addScaled(&plus, &mid, &side, offset);
  math_detail::addScaled(&minus, &mid, &side, -offset);
  // The bisector gives two candidates, one on each side of a-b. The candidate whose distance to c
  // is closer to the radius is taken as the centre.
  const T errPlus = std::fabs(math_detail::distance(&plus, c) - radius);
  const T errMinus = std::fabs(math_detail::distance(&minus, c) - radius);
  if (outR != nullptr) *outR = radius;
  *out = errPlus < errMinus ? plus : minus;
  return out;
}

// ---- 3D points on axis planes ----

// In turned coordinates: the point of p + d t at x = k.
template <int Turns, class V3> V3* line3PointAt(V3* out, const V3* p, const V3* d, Scalar<V3> k) {
  // The formula is written for x only; turned picks which axis plays x and unturned maps the point
  // back.
  const V3 tp = turned<Turns>(*p), td = turned<Turns>(*d);
  // t solves tp.x + td.x t = k; guarded keeps a zero td.x, a line parallel to the plane, from
  // dividing by zero.
  const Scalar<V3> t = (k - tp.x) / guarded(td.x);
  V3 hit;
  math_detail::addScaled(&hit, &tp, &td, t);
  *out = unturned<Turns>(hit);
  return out;
}
template <int Turns, class V3> V3* segment3PointAt(V3* out, const V3* a, const V3* b, Scalar<V3> k) {
  // The direction is b - a, so the point lies on the whole line through a and b and is not clamped
  // between them.
  const V3 d = difference(a, b);
  return line3PointAt<Turns>(out, a, &d, k);
}

// The ray's crossing with x = k for an origin off the plane; false when parallel or heading away.
template <class V3> bool rayCrossesPlaneX(V3* out, const V3* o, const V3* d, Scalar<V3> k) {
  using T = Scalar<V3>;
  // The ray reaches x = k only when it moves toward the plane: d.x > 0 with k ahead of o.x, or d.x
  // < 0 with k behind it. Callers rule out o.x == k.
  if (d->x == T(0) || (k > o->x) == (d->x < T(0))) return false;
  const T t = (k - o->x) / d->x;
  *out = V3{k, o->y + t * d->y, o->z + t * d->z};
  return true;
}

template <int Turns, class V3> V3* ray3PointOnPlane(V3* out, const V3* o, const V3* d, Scalar<V3> k) {
  const V3 to = turned<Turns>(*o), td = turned<Turns>(*d);
  V3 hit = to;
  // An origin already on the plane is its own answer; otherwise the ray must cross the plane, or
  // null is returned.
  if (to.x != k && !rayCrossesPlaneX(&hit, &to, &td, k)) return nullptr;
  *out = unturned<Turns>(hit);
  return out;
}

// The X form of the face test, on coordinates already turned.
template <class V3, class V2>
bool rayHitsFaceX(V3* hit, const V3* o, const V3* d, Scalar<V3> k, const V2* r1, const V2* r2) {
  using T = Scalar<V3>;
  if (o->x != k) {
    // Off the plane, the ray hits when its crossing lies inside the rectangle r1-r2. The
    // rectangle's x range bounds the turned y and its y range bounds the turned z.
    return rayCrossesPlaneX(hit, o, d, k) && inRange(hit->y, r1->x, r2->x) && inRange(hit->z, r1->y, r2->y);
  }
  // The origin lies in the face plane: clip the ray's shadow in that plane.
  const V2 origin{o->y, o->z}, raw{d->y, d->z};
  V2 u;
  // The in-plane direction is normalized so that line2RectSpan returns distances along it.
  math_detail::normalize(&u, &raw);
  T nearT, farT;
  if (line2RectSpan(&nearT, &farT, &origin, &u, r1, r2, 0) == 0) return false;
  // A negative near distance means the origin already lies within the span, so the far crossing is
  // used.
  const T t = nearT < T(0) ? farT : nearT;
  *hit = V3{k, o->y + t * u.x, o->z + t * u.y};
  return true;
}

template <int Turns, class V3, class V2>
int ray3HitBoxFace(V3* out, const V3* o, const V3* d, Scalar<V3> k, const V2* r1, const V2* r2) {
  const V3 to = turned<Turns>(*o), td = turned<Turns>(*d);
  V3 hit;
  if (!rayHitsFaceX(&hit, &to, &td, k, r1, r2)) return 0;
  // out is written only on a hit and may be null when only the answer is wanted.
  if (out != nullptr) *out = unturned<Turns>(hit);
  return 1;
}

// ---- Boxes ----

// The box seen with the turned x as the face axis.
template <class V3> struct TurnedBox {
  // Minimum and maximum corners of the box in turned coordinates.
  V3 lo, hi;
  Vec2Of<V3> r1, r2;  // the face rectangle in the turned (y, z)
};
template <int Turns, class V3> TurnedBox<V3> turnedBox(const V3* c1, const V3* c2) {
  V3 lo, hi;
  // lo and hi receive the corners ordered by minMax, so c1 and c2 may be any two opposite corners.
  math_detail::minMax(&lo, &hi, c1, c2);
  const V3 tlo = turned<Turns>(lo), thi = turned<Turns>(hi);
  return {tlo, thi, geometry_detail::planeYZ(tlo), geometry_detail::planeYZ(thi)};
}

template <int Turns, class V3>
bool enterThroughAxis(V3* out, const V3* o, const V3* d, const V3* c1, const V3* c2) {
  const TurnedBox<V3> box = turnedBox<Turns>(c1, c2);
  const Scalar<V3> ox = turned<Turns>(*o).x;
  // Along the turned x, a ray can enter only through the face on the origin's side: the lo face
  // when the origin is at or below it, the hi face when at or above it. An origin between the two
  // planes enters through no face of this axis.
  if (box.lo.x >= ox) return ray3HitBoxFace<Turns>(out, o, d, box.lo.x, &box.r1, &box.r2) != 0;
  if (box.hi.x <= ox) return ray3HitBoxFace<Turns>(out, o, d, box.hi.x, &box.r1, &box.r2) != 0;
  return false;
}

// The first hit of throughAxis(axis, &hit) over the axes x, y, z, copied to out; null when none.
template <class V3, class F> V3* firstAxisHit(V3* out, F throughAxis) {
  // A test writes hit only when it succeeds, and the || stops at the first axis that hits, so x
  // wins over y and y over z.
  V3 hit;
  if (throughAxis(std::integral_constant<int, 0>{}, &hit) ||
      throughAxis(std::integral_constant<int, 1>{}, &hit) ||
      throughAxis(std::integral_constant<int, 2>{}, &hit)) {
    *out = hit;
    return out;
  }
  return nullptr;
}

template <class V3> V3* ray3EnterBox(V3* out, const V3* o, const V3* d, const V3* c1, const V3* c2) {
  // Each axis arrives as its own integral_constant type, so the generic lambda is instantiated
  // once per axis and axis converts to the constant template argument.
  return firstAxisHit(out, [&](auto axis, V3* hit) { return enterThroughAxis<axis>(hit, o, d, c1, c2); });
}

template <int Turns, class V3>
bool exitThroughAxis(V3* out, const V3* o, const V3* d, const V3* c1, const V3* c2) {
  using T = Scalar<V3>;
  const TurnedBox<V3> box = turnedBox<Turns>(c1, c2);
  const T ox = turned<Turns>(*o).x;
  const T dx = turned<Turns>(*d).x;
  // beforeMin and beyondMax mean the origin lies strictly outside the slab, below lo or above hi.
  const bool beforeMin = box.lo.x > ox;
  const bool beyondMax = box.hi.x < ox;
  // The ray leaves through the hi face when it moves toward or parallel to +x and the origin is
  // not past hi. Otherwise it leaves through the lo face under the mirrored conditions. A dx of 0
  // lets both faces be tried.
  if (!beyondMax && dx >= T(0) && ray3HitBoxFace<Turns>(out, o, d, box.hi.x, &box.r1, &box.r2) != 0)
    return true;
  return !beforeMin && dx <= T(0) && ray3HitBoxFace<Turns>(out, o, d, box.lo.x, &box.r1, &box.r2) != 0;
}

template <class V3> V3* ray3ExitBox(V3* out, const V3* o, const V3* d, const V3* c1, const V3* c2) {
  return firstAxisHit(out, [&](auto axis, V3* hit) { return exitThroughAxis<axis>(hit, o, d, c1, c2); });
}

template <class V3> V3* ray3HitBox(V3* out, const V3* o, const V3* d, const V3* c1, const V3* c2) {
  // Entry is tried first. The exit point is returned only when no face is entered, for example
  // when the origin is inside the box.
  if (ray3EnterBox(out, o, d, c1, c2) != nullptr) return out;
  return ray3ExitBox(out, o, d, c1, c2);
}

// The box's four edges along the turned x axis against the triangle, then the triangle's
// edges against the two faces across that axis (each split into two triangles).
template <int Turns, class V3>
bool boxAxisMeetsTriangle(const V3* c1, const V3* c2, const V3* t0, const V3* t1, const V3* t2) {
  const TurnedBox<V3> box = turnedBox<Turns>(c1, c2);
  // corner takes turned coordinates and returns the real corner point.
  const auto corner = [](auto x, auto y, auto z) { return unturned<Turns>(V3{x, y, z}); };
  const auto& lo = box.lo;
  const auto& hi = box.hi;
  // The four box edges parallel to the turned x axis, one for each (y, z) pair of lo and hi.
  for (const auto y : {lo.y, hi.y}) {
    for (const auto z : {lo.z, hi.z}) {
      const V3 a = corner(lo.x, y, z), b = corner(hi.x, y, z);
      if (geometry_detail::segment3HitsTriangle(&a, &b, t0, t1, t2) != 0) return true;
    }
  }
  const V3* edges[3][2] = {{t0, t1}, {t1, t2}, {t2, t0}};
  for (const auto x : {lo.x, hi.x}) {
    // The face at this x as the quad f0 f1 f2 f3, split along the diagonal f0-f2 into the two
    // triangles tested below.
    const V3 f0 = corner(x, lo.y, lo.z), f1 = corner(x, hi.y, lo.z), f2 = corner(x, hi.y, hi.z),
             f3 = corner(x, lo.y, hi.z);
    for (const auto& edge : edges) {
      if (geometry_detail::segment3HitsTriangle(edge[0], edge[1], &f0, &f1, &f2) != 0 ||
          geometry_detail::segment3HitsTriangle(edge[0], edge[1], &f0, &f2, &f3) != 0) {
        return true;
      }
    }
  }
  return false;
}

template <class V3>
int box3OverlapsTriangle(const V3* c1, const V3* c2, const V3* t0, const V3* t1, const V3* t2) {
  V3 lo, hi;
  math_detail::minMax(&lo, &hi, c1, c2);
  // A triangle vertex inside the box is an overlap at once.
  if (geometry_detail::inBox(t0, lo, hi) || geometry_detail::inBox(t1, lo, hi) ||
      geometry_detail::inBox(t2, lo, hi)) {
    return 1;
  }
  // Otherwise, over the three axes, all 12 box edges are tested against the triangle and every
  // triangle edge against all 6 faces.
  return (boxAxisMeetsTriangle<0>(c1, c2, t0, t1, t2) || boxAxisMeetsTriangle<1>(c1, c2, t0, t1, t2) ||
          boxAxisMeetsTriangle<2>(c1, c2, t0, t1, t2))
             ? 1
             : 0;
}

}  // namespace

// The exported functions below fix the vector type and forward to the templates above.
int Triangle2d_ContainsPoint(const T_Vector2d* p, const T_Vector2d* a, const T_Vector2d* b,
                             const T_Vector2d* c) {
  return triangle2ContainsPoint(p, a, b, c);
}
int Triangle2f_ContainsPoint(const T_Vector2f* p, const T_Vector2f* a, const T_Vector2f* b,
                             const T_Vector2f* c) {
  return triangle2ContainsPoint(p, a, b, c);
}
int Triangle2d_ContainsPointStrided(const T_Vector2d* p, const void* base, std::ptrdiff_t stride,
                                    std::ptrdiff_t offset) {
  return triangle2ContainsPointStrided(p, base, stride, offset);
}
int Triangle2f_ContainsPointStrided(const T_Vector2f* p, const void* base, std::ptrdiff_t stride,
                                    std::ptrdiff_t offset) {
  return triangle2ContainsPointStrided(p, base, stride, offset);
}
int Polygon2d_ContainsPoint(const T_Vector2d* p, const void* base, int count, std::ptrdiff_t stride,
                            std::ptrdiff_t offset) {
  return polygon2ContainsPoint(p, base, count, stride, offset);
}
int Polygon2f_ContainsPoint(const T_Vector2f* p, const void* base, int count, std::ptrdiff_t stride,
                            std::ptrdiff_t offset) {
  return polygon2ContainsPoint(p, base, count, stride, offset);
}

int Segment2d_Intersect(T_Vector2d* out, const T_Vector2d* p1, const T_Vector2d* p2, const T_Vector2d* q1,
                        const T_Vector2d* q2) {
  return segment2Intersect(out, p1, p2, q1, q2);
}
int Segment2f_Intersect(T_Vector2f* out, const T_Vector2f* p1, const T_Vector2f* p2, const T_Vector2f* q1,
                        const T_Vector2f* q2) {
  return segment2Intersect(out, p1, p2, q1, q2);
}

// A segment becomes the line from a along b - a, so k may lie outside the segment's range.
double Segment2d_XAtY(const T_Vector2d* a, const T_Vector2d* b, double k) {
  const T_Vector2d d = difference(a, b);
  return line2XAtY(a, &d, k);
}
double Segment2d_YAtX(const T_Vector2d* a, const T_Vector2d* b, double k) {
  const T_Vector2d d = difference(a, b);
  return line2YAtX(a, &d, k);
}
float Segment2f_XAtY(const T_Vector2f* a, const T_Vector2f* b, float k) {
  const T_Vector2f d = difference(a, b);
  return line2XAtY(a, &d, k);
}
float Segment2f_YAtX(const T_Vector2f* a, const T_Vector2f* b, float k) {
  const T_Vector2f d = difference(a, b);
  return line2YAtX(a, &d, k);
}
double Line2d_XAtY(const T_Vector2d* p, const T_Vector2d* d, double k) { return line2XAtY(p, d, k); }
double Line2d_YAtX(const T_Vector2d* p, const T_Vector2d* d, double k) { return line2YAtX(p, d, k); }
float Line2f_XAtY(const T_Vector2f* p, const T_Vector2f* d, float k) { return line2XAtY(p, d, k); }
float Line2f_YAtX(const T_Vector2f* p, const T_Vector2f* d, float k) { return line2YAtX(p, d, k); }

// The result is 1 when a ray from o along d meets the rectangle; the near and far values are
// written even when the result is 0, unless every corner lies on one side of the line.
int Line2d_RectSpan(double* outNear, double* outFar, const T_Vector2d* o, const T_Vector2d* d,
                    const T_Vector2d* c1, const T_Vector2d* c2, int normalize) {
  return line2RectSpan(outNear, outFar, o, d, c1, c2, normalize);
}
int Line2f_RectSpan(float* outNear, float* outFar, const T_Vector2f* o, const T_Vector2f* d,
                    const T_Vector2f* c1, const T_Vector2f* c2, int normalize) {
  return line2RectSpan(outNear, outFar, o, d, c1, c2, normalize);
}

// The crossing is reported on the line p2 + d2 t; null for parallel lines.
T_Vector2d* Line2d_Intersect(T_Vector2d* out, double* outT, const T_Vector2d* p1, const T_Vector2d* d1,
                             const T_Vector2d* p2, const T_Vector2d* d2, int normalize) {
  return line2Intersect(out, outT, p1, d1, p2, d2, normalize);
}
T_Vector2f* Line2f_Intersect(T_Vector2f* out, float* outT, const T_Vector2f* p1, const T_Vector2f* d1,
                             const T_Vector2f* p2, const T_Vector2f* d2, int normalize) {
  return line2Intersect(out, outT, p1, d1, p2, d2, normalize);
}
T_Vector2d* Segment2d_LineIntersect(T_Vector2d* out, double* outT, const T_Vector2d* a1, const T_Vector2d* b1,
                                    const T_Vector2d* a2, const T_Vector2d* b2, int normalize) {
  return segment2LineIntersect(out, outT, a1, b1, a2, b2, normalize);
}
T_Vector2f* Segment2f_LineIntersect(T_Vector2f* out, float* outT, const T_Vector2f* a1, const T_Vector2f* b1,
                                    const T_Vector2f* a2, const T_Vector2f* b2, int normalize) {
  return segment2LineIntersect(out, outT, a1, b1, a2, b2, normalize);
}

double Triangle2d_Area(const T_Vector2d* a, const T_Vector2d* b, const T_Vector2d* c) {
  return triangleArea(a, b, c);
}
double Triangle3d_Area(const T_Vector3d* a, const T_Vector3d* b, const T_Vector3d* c) {
  return triangleArea(a, b, c);
}
float Triangle2f_Area(const T_Vector2f* a, const T_Vector2f* b, const T_Vector2f* c) {
  return triangleArea(a, b, c);
}
float Triangle3f_Area(const T_Vector3f* a, const T_Vector3f* b, const T_Vector3f* c) {
  return triangleArea(a, b, c);
}
// 0 for collinear points.
double Triangle2d_Circumradius(const T_Vector2d* a, const T_Vector2d* b, const T_Vector2d* c) {
  return circumradius(a, b, c);
}
double Triangle3d_Circumradius(const T_Vector3d* a, const T_Vector3d* b, const T_Vector3d* c) {
  return circumradius(a, b, c);
}
float Triangle2f_Circumradius(const T_Vector2f* a, const T_Vector2f* b, const T_Vector2f* c) {
  return circumradius(a, b, c);
}
float Triangle3f_Circumradius(const T_Vector3f* a, const T_Vector3f* b, const T_Vector3f* c) {
  return circumradius(a, b, c);
}
// outR is 0 for collinear points, and out is returned in either case.
T_Vector2d* Triangle2d_Circumcircle(T_Vector2d* out, double* outR, const T_Vector2d* a, const T_Vector2d* b,
                                    const T_Vector2d* c) {
  return triangle2Circumcircle(out, outR, a, b, c);
}
T_Vector2f* Triangle2f_Circumcircle(T_Vector2f* out, float* outR, const T_Vector2f* a, const T_Vector2f* b,
                                    const T_Vector2f* c) {
  return triangle2Circumcircle(out, outR, a, b, c);
}
T_Vector3d* Triangle3d_Circumcircle(T_Vector3d* out, double* outR, const T_Vector3d* a, const T_Vector3d* b,
                                    const T_Vector3d* c) {
  return triangle3Circumcircle(out, outR, a, b, c);
}
T_Vector3f* Triangle3f_Circumcircle(T_Vector3f* out, float* outR, const T_Vector3f* a, const T_Vector3f* b,
                                    const T_Vector3f* c) {
  return triangle3Circumcircle(out, outR, a, b, c);
}

// Template argument 0, 1 or 2 selects the plane x = k, y = k or z = k.
T_Vector3d* Segment3d_PointAtX(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b, double k) {
  return segment3PointAt<0>(out, a, b, k);
}
T_Vector3d* Segment3d_PointAtY(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b, double k) {
  return segment3PointAt<1>(out, a, b, k);
}
T_Vector3d* Segment3d_PointAtZ(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b, double k) {
  return segment3PointAt<2>(out, a, b, k);
}
T_Vector3f* Segment3f_PointAtX(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b, float k) {
  return segment3PointAt<0>(out, a, b, k);
}
T_Vector3f* Segment3f_PointAtY(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b, float k) {
  return segment3PointAt<1>(out, a, b, k);
}
T_Vector3f* Segment3f_PointAtZ(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b, float k) {
  return segment3PointAt<2>(out, a, b, k);
}
T_Vector3d* Line3d_PointAtX(T_Vector3d* out, const T_Vector3d* p, const T_Vector3d* d, double k) {
  return line3PointAt<0>(out, p, d, k);
}
T_Vector3d* Line3d_PointAtY(T_Vector3d* out, const T_Vector3d* p, const T_Vector3d* d, double k) {
  return line3PointAt<1>(out, p, d, k);
}
T_Vector3d* Line3d_PointAtZ(T_Vector3d* out, const T_Vector3d* p, const T_Vector3d* d, double k) {
  return line3PointAt<2>(out, p, d, k);
}
T_Vector3f* Line3f_PointAtX(T_Vector3f* out, const T_Vector3f* p, const T_Vector3f* d, float k) {
  return line3PointAt<0>(out, p, d, k);
}
T_Vector3f* Line3f_PointAtY(T_Vector3f* out, const T_Vector3f* p, const T_Vector3f* d, float k) {
  return line3PointAt<1>(out, p, d, k);
}
T_Vector3f* Line3f_PointAtZ(T_Vector3f* out, const T_Vector3f* p, const T_Vector3f* d, float k) {
  return line3PointAt<2>(out, p, d, k);
}

// Null when the ray runs parallel to the plane or away from it; an origin on the plane is returned
// unchanged.
T_Vector3d* Ray3d_PointOnPlaneX(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k) {
  return ray3PointOnPlane<0>(out, o, d, k);
}
T_Vector3d* Ray3d_PointOnPlaneY(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k) {
  return ray3PointOnPlane<1>(out, o, d, k);
}
T_Vector3d* Ray3d_PointOnPlaneZ(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k) {
  return ray3PointOnPlane<2>(out, o, d, k);
}
T_Vector3f* Ray3f_PointOnPlaneX(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k) {
  return ray3PointOnPlane<0>(out, o, d, k);
}
T_Vector3f* Ray3f_PointOnPlaneY(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k) {
  return ray3PointOnPlane<1>(out, o, d, k);
}
T_Vector3f* Ray3f_PointOnPlaneZ(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k) {
  return ray3PointOnPlane<2>(out, o, d, k);
}

// The face is the rectangle r1-r2 on the plane at k, holding the other two coordinates in the
// order turned gives them.
int Ray3d_HitBoxFaceX(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k,
                      const T_Vector2d* r1, const T_Vector2d* r2) {
  return ray3HitBoxFace<0>(out, o, d, k, r1, r2);
}
int Ray3d_HitBoxFaceY(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k,
                      const T_Vector2d* r1, const T_Vector2d* r2) {
  return ray3HitBoxFace<1>(out, o, d, k, r1, r2);
}
int Ray3d_HitBoxFaceZ(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, double k,
                      const T_Vector2d* r1, const T_Vector2d* r2) {
  return ray3HitBoxFace<2>(out, o, d, k, r1, r2);
}
int Ray3f_HitBoxFaceX(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k,
                      const T_Vector2f* r1, const T_Vector2f* r2) {
  return ray3HitBoxFace<0>(out, o, d, k, r1, r2);
}
int Ray3f_HitBoxFaceY(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k,
                      const T_Vector2f* r1, const T_Vector2f* r2) {
  return ray3HitBoxFace<1>(out, o, d, k, r1, r2);
}
int Ray3f_HitBoxFaceZ(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, float k,
                      const T_Vector2f* r1, const T_Vector2f* r2) {
  return ray3HitBoxFace<2>(out, o, d, k, r1, r2);
}

// The first face entered, tried over x, y and z in turn; null when the ray enters through none.
T_Vector3d* Ray3d_EnterBox(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* c1,
                           const T_Vector3d* c2) {
  return ray3EnterBox(out, o, d, c1, c2);
}
T_Vector3f* Ray3f_EnterBox(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* c1,
                           const T_Vector3f* c2) {
  return ray3EnterBox(out, o, d, c1, c2);
}
T_Vector3d* Ray3d_ExitBox(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* c1,
                          const T_Vector3d* c2) {
  return ray3ExitBox(out, o, d, c1, c2);
}
T_Vector3f* Ray3f_ExitBox(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* c1,
                          const T_Vector3f* c2) {
  return ray3ExitBox(out, o, d, c1, c2);
}
// The entry point, else the exit point, else null.
T_Vector3d* Ray3d_HitBox(T_Vector3d* out, const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* c1,
                         const T_Vector3d* c2) {
  return ray3HitBox(out, o, d, c1, c2);
}
T_Vector3f* Ray3f_HitBox(T_Vector3f* out, const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* c1,
                         const T_Vector3f* c2) {
  return ray3HitBox(out, o, d, c1, c2);
}

// 1 when the triangle meets the box with opposite corners c1 and c2, else 0.
int Box3d_OverlapsTriangle(const T_Vector3d* c1, const T_Vector3d* c2, const T_Vector3d* t0,
                           const T_Vector3d* t1, const T_Vector3d* t2) {
  return box3OverlapsTriangle(c1, c2, t0, t1, t2);
}
int Box3f_OverlapsTriangle(const T_Vector3f* c1, const T_Vector3f* c2, const T_Vector3f* t0,
                           const T_Vector3f* t1, const T_Vector3f* t2) {
  return box3OverlapsTriangle(c1, c2, t0, t1, t2);
}
