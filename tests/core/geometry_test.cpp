#include "core/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>

namespace {

// ---------------------------------------------------------------------------------------------
// Brute-force oracles in long double, written independently of the code under test:
// slab clipping for rays and segments, the separating-axis test for triangles and boxes.

using LD = long double;
using P3 = std::array<LD, 3>;

struct Box {
  P3 lo, hi;
  // Every side moved outward by m (inward for negative m).
  Box Grown(LD m) const {
    Box b = *this;
    for (int i = 0; i < 3; ++i) b.lo[i] -= m, b.hi[i] += m;
    return b;
  }
  LD MinExtent() const { return std::min({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}); }
  LD MaxExtent() const { return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}); }
};

// The ray o + d t, t in [tMin, tMax], meets the closed box on the first `dims` axes.
bool ClipHits(const P3& o, const P3& d, const Box& box, int dims, LD tMin, LD tMax) {
  for (int i = 0; i < dims; ++i) {
    if (d[i] == 0) {
      if (o[i] < box.lo[i] || o[i] > box.hi[i]) return false;
      continue;
    }
    LD a = (box.lo[i] - o[i]) / d[i], b = (box.hi[i] - o[i]) / d[i];
    if (a > b) std::swap(a, b);
    tMin = std::max(tMin, a);
    tMax = std::min(tMax, b);
    if (tMin > tMax) return false;
  }
  return true;
}
constexpr LD kForever = std::numeric_limits<LD>::infinity();

// The parameter range [tIn, tOut] (tIn >= 0) of the ray within the closed box.
bool ClipSpan(const P3& o, const P3& d, const Box& box, LD* tIn, LD* tOut) {
  *tIn = 0, *tOut = kForever;
  for (int i = 0; i < 3; ++i) {
    if (d[i] == 0) {
      if (o[i] < box.lo[i] || o[i] > box.hi[i]) return false;
      continue;
    }
    LD a = (box.lo[i] - o[i]) / d[i], b = (box.hi[i] - o[i]) / d[i];
    if (a > b) std::swap(a, b);
    *tIn = std::max(*tIn, a), *tOut = std::min(*tOut, b);
    if (*tIn > *tOut) return false;
  }
  return true;
}

P3 Sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
P3 Cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
LD Dot(const P3& a, const P3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
LD Len(const P3& a) { return std::sqrt(Dot(a, a)); }

// Separating-axis test of a triangle against a closed box (touching counts as overlap).
bool SatOverlaps(const std::array<P3, 3>& tri, const Box& box) {
  P3 centre, half;
  for (int i = 0; i < 3; ++i) centre[i] = (box.lo[i] + box.hi[i]) / 2, half[i] = (box.hi[i] - box.lo[i]) / 2;
  std::array<P3, 3> v;
  for (int k = 0; k < 3; ++k) v[k] = Sub(tri[k], centre);
  const std::array<P3, 3> edges = {Sub(v[1], v[0]), Sub(v[2], v[1]), Sub(v[0], v[2])};
  std::array<P3, 13> axes = {P3{1, 0, 0}, P3{0, 1, 0}, P3{0, 0, 1}, Cross(edges[0], edges[1])};
  int n = 4;
  for (int i = 0; i < 3; ++i)
    for (const P3& e : edges) axes[n++] = Cross(axes[i], e);
  for (const P3& a : axes) {
    if (Dot(a, a) == 0) continue;
    const LD p0 = Dot(v[0], a), p1 = Dot(v[1], a), p2 = Dot(v[2], a);
    const LD r = half[0] * std::fabs(a[0]) + half[1] * std::fabs(a[1]) + half[2] * std::fabs(a[2]);
    if (std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r) return false;
  }
  return true;
}

std::string Str(const P3& p) {
  std::ostringstream out;
  out.precision(17);
  out << "(" << double(p[0]) << ", " << double(p[1]) << ", " << double(p[2]) << ")";
  return out.str();
}
std::string Str(const Box& b) { return Str(b.lo) + "-" + Str(b.hi); }

// ---------------------------------------------------------------------------------------------
// Random inputs (seeded, so every run checks the same cases).

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  double LogUniform(double a, double b) { return std::exp(Uniform(std::log(a), std::log(b))); }
  int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
  bool Chance(double p) { return Uniform(0, 1) < p; }
  P3 InCube(double r) { return {Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)}; }
  P3 OnSphere() {
    std::normal_distribution<double> n;
    P3 v{n(rng_), n(rng_), n(rng_)};
    const LD l = Len(v);
    return {v[0] / l, v[1] / l, v[2] / l};
  }
  Box RandomBox(double minHalf, double maxHalf) {
    const P3 c = InCube(10);
    Box b;
    for (int i = 0; i < 3; ++i) {
      const double h = LogUniform(minHalf, maxHalf);
      b.lo[i] = static_cast<double>(c[i] - h), b.hi[i] = static_cast<double>(c[i] + h);
    }
    return b;
  }
  P3 InBox(const Box& b) {
    return {Uniform(b.lo[0], b.hi[0]), Uniform(b.lo[1], b.hi[1]), Uniform(b.lo[2], b.hi[2])};
  }

 private:
  std::mt19937 rng_;
};

T_Vector3d V3d(const P3& p) {
  return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}
T_Vector3f V3f(const P3& p) {
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}
P3 Exact(const T_Vector3d& v) { return {v.x, v.y, v.z}; }
P3 Exact(const T_Vector3f& v) { return {v.x, v.y, v.z}; }

// The two corners as the callers may pass them: in either order, per axis.
template <class V> std::pair<V, V> Corners(Gen& g, const Box& b) {
  V c1{static_cast<decltype(V::x)>(b.lo[0]), static_cast<decltype(V::x)>(b.lo[1]),
       static_cast<decltype(V::x)>(b.lo[2])};
  V c2{static_cast<decltype(V::x)>(b.hi[0]), static_cast<decltype(V::x)>(b.hi[1]),
       static_cast<decltype(V::x)>(b.hi[2])};
  if (g.Chance(0.5)) std::swap(c1.x, c2.x);
  if (g.Chance(0.5)) std::swap(c1.y, c2.y);
  if (g.Chance(0.5)) std::swap(c1.z, c2.z);
  return {c1, c2};
}
template <class V> Box BoxOf(const V& c1, const V& c2) {
  const P3 a = Exact(c1), b = Exact(c2);
  Box box;
  for (int i = 0; i < 3; ++i) box.lo[i] = std::min(a[i], b[i]), box.hi[i] = std::max(a[i], b[i]);
  return box;
}

// A ray towards the box: aimed at a point near it, axis-aligned or in a coordinate plane now
// and then, with a length far from 1.
struct RayCase {
  P3 o, d;
};
RayCase RandomRay(Gen& g, const Box& box, double reach) {
  RayCase r;
  r.o = g.Chance(0.1) ? g.InBox(box) : g.InBox(box.Grown(reach));
  P3 d;
  if (g.Chance(0.7)) {
    d = Sub(g.InBox(box.Grown(box.MaxExtent() * 0.2)), r.o);
  } else {
    d = g.OnSphere();
  }
  const int flat = g.Int(0, 5);
  if (flat < 3) d[flat] = 0;  // in a coordinate plane
  if (flat == 3) {            // along an axis
    const int axis = g.Int(0, 2);
    for (int i = 0; i < 3; ++i)
      if (i != axis) d[i] = 0;
    if (d[axis] == 0) d[axis] = 1;
  }
  const LD scale = g.LogUniform(1e-3, 1e3) / std::max(Len(d), LD(1e-300));
  for (LD& c : d) c = static_cast<double>(c * scale);
  r.d = Len(d) == 0 ? P3{1, 0, 0} : d;
  return r;
}

// The width of the band around the box's surface in which the angle comparisons of the ray
// tests cannot decide: their cosines lose precision as the box shrinks in view (cos is flat
// near 0), roughly eps / (angular size)^2 of the box's size.
LD UndecidedBand(const P3& o, const Box& box, LD eps) {
  P3 centre;
  for (int i = 0; i < 3; ++i) centre[i] = (box.lo[i] + box.hi[i]) / 2;
  const LD size = box.MaxExtent();
  const LD angular = std::min<LD>(1, size / std::max(Len(Sub(centre, o)), size));
  return size * (1e4L * eps / (angular * angular));
}

// ---------------------------------------------------------------------------------------------
// Ray3d_HitsBox

int HitsBox(const T_Vector3d* o, const T_Vector3d* d, const T_Vector3d* c1, const T_Vector3d* c2) {
  return Ray3d_HitsBox(o, d, c1, c2);
}
int HitsBox(const T_Vector3f* o, const T_Vector3f* d, const T_Vector3f* c1, const T_Vector3f* c2) {
  return Ray3f_HitsBox(o, d, c1, c2);
}

// The three shadows cover every separating axis of a ray and a box (the box's face normals
// and the direction crossed with each of them), so apart from rounding the test is exact.
template <class V> void CheckRayHitsBoxAgainstOracle(uint32_t seed, int rays, LD eps, double minHalf) {
  Gen g(seed);
  int hits = 0, misses = 0;
  for (int n = 0; n < rays; ++n) {
    const Box exactBox = g.RandomBox(minHalf, 10);
    const auto [c1, c2] = Corners<V>(g, exactBox);
    const Box box = BoxOf(c1, c2);
    const RayCase r = RandomRay(g, box, 60);
    V vo, vd;
    if constexpr (std::is_same_v<V, T_Vector3d>) vo = V3d(r.o), vd = V3d(r.d);
    else vo = V3f(r.o), vd = V3f(r.d);
    const P3 po = Exact(vo), pd = Exact(vd);
    const LD band = UndecidedBand(po, box, eps);
    if (band * 4 > box.MinExtent()) continue;  // too small in view to say anything
    const int got = HitsBox(&vo, &vd, &c1, &c2);
    if (ClipHits(po, pd, box.Grown(-band), 3, 0, kForever)) {
      ++hits;
      ASSERT_EQ(got, 1) << "missed a hit, case " << n << " o " << Str(po) << " d " << Str(pd) << " box "
                        << Str(box) << " band " << double(band);
    } else if (!ClipHits(po, pd, box.Grown(band), 3, 0, kForever)) {
      ++misses;
      ASSERT_EQ(got, 0) << "false hit, case " << n << " o " << Str(po) << " d " << Str(pd) << " box "
                        << Str(box);
    }
  }
  EXPECT_GT(hits, rays / 8);
  EXPECT_GT(misses, rays / 4);
}

TEST(Ray3dHitsBox, ExactAgainstClippingOracle) {
  CheckRayHitsBoxAgainstOracle<T_Vector3d>(1u, 200000, std::numeric_limits<double>::epsilon(), 1e-3);
}

TEST(Ray3dHitsBox, FloatTwinAgainstClippingOracle) {
  CheckRayHitsBoxAgainstOracle<T_Vector3f>(2u, 50000, std::numeric_limits<float>::epsilon(), 0.5);
}

// Rays that run along box faces and edges or through corners, on an integer lattice. Every
// ray that shares a stretch with the box is found, even one running along a face or an edge;
// a ray that only touches an edge or a corner in one point is left to rounding.
TEST(Ray3dHitsBox, LatticeRaysThroughFacesEdgesAndCorners) {
  Gen g(3u);
  int hits = 0;
  for (int n = 0; n < 100000; ++n) {
    Box box;
    for (int i = 0; i < 3; ++i) {
      box.lo[i] = g.Int(0, 3);
      box.hi[i] = box.lo[i] + g.Int(1, 3);
    }
    const P3 o{LD(g.Int(-2, 7)), LD(g.Int(-2, 7)), LD(g.Int(-2, 7))};
    P3 d{LD(g.Int(-3, 3)), LD(g.Int(-3, 3)), LD(g.Int(-3, 3))};
    if (g.Chance(0.7)) {  // aimed at a lattice point of the box: a corner, an edge or a face
      for (int i = 0; i < 3; ++i) d[i] = g.Int(int(box.lo[i]), int(box.hi[i])) - o[i];
    }
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) continue;
    const T_Vector3d vo = V3d(o), vd = V3d(d), c1 = V3d(box.lo), c2 = V3d(box.hi);
    LD tIn = 0, tOut = 0;
    if (ClipSpan(o, d, box, &tIn, &tOut) && tOut > tIn) {
      ++hits;
      ASSERT_EQ(Ray3d_HitsBox(&vo, &vd, &c1, &c2), 1)
          << "o " << double(o[0]) << " " << double(o[1]) << " " << double(o[2]) << " d " << double(d[0])
          << " " << double(d[1]) << " " << double(d[2]) << " box " << double(box.lo[0]) << " "
          << double(box.lo[1]) << " " << double(box.lo[2]) << " - " << double(box.hi[0]) << " "
          << double(box.hi[1]) << " " << double(box.hi[2]);
    }
  }
  EXPECT_GT(hits, 30000);
}

TEST(Ray3dHitsBox, Cases) {
  struct Case {
    T_Vector3d o, d, c1, c2;
    int expected;
  } cases[] = {
      {{0.5, 0.5, 0.5}, {0.3, -2, 7}, {0, 0, 0}, {1, 1, 1}, 1},  // origin inside
      {{0, 0.5, 0.5}, {-1, 0, 0}, {0, 0, 0}, {1, 1, 1}, 1},      // origin on a face, leaving
      {{-1, 0.5, 0.5}, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}, 1},      // corners swapped
      {{-1, 0.5, 0.5}, {-1, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0},     // heading away
      {{-1, 2, 0.5}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0},        // passes beside
      {{5, 5, 5}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, 1},        // along the diagonal
      {{0.5, 0.5, 9}, {0, 0, -1e-9}, {0, 0, 0}, {1, 1, 1}, 1},   // tiny direction
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ray3d_HitsBox(&c.o, &c.d, &c.c1, &c.c2), c.expected) << c.o.x << " " << c.d.x;
    const T_Vector3f o = {float(c.o.x), float(c.o.y), float(c.o.z)},
                     d = {float(c.d.x), float(c.d.y), float(c.d.z)};
    const T_Vector3f c1 = {float(c.c1.x), float(c.c1.y), float(c.c1.z)},
                     c2 = {float(c.c2.x), float(c.c2.y), float(c.c2.z)};
    EXPECT_EQ(Ray3f_HitsBox(&o, &d, &c1, &c2), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Ray2d_HitsRect and Segment2d_HitsRect

TEST(Ray2dHitsRect, ExactForNormalisedRaysAgainstClippingOracle) {
  Gen g(4u);
  int hits = 0, misses = 0;
  for (int n = 0; n < 200000; ++n) {
    Box rect = g.RandomBox(1e-2, 10);
    rect.lo[2] = rect.hi[2] = 0;
    RayCase r = RandomRay(g, rect, 30);
    r.o[2] = r.d[2] = 0;
    if (r.d[0] == 0 && r.d[1] == 0) continue;
    const T_Vector2d o{double(r.o[0]), double(r.o[1])}, d{double(r.d[0]), double(r.d[1])};
    T_Vector2d c1{double(rect.lo[0]), double(rect.lo[1])}, c2{double(rect.hi[0]), double(rect.hi[1])};
    if (g.Chance(0.5)) std::swap(c1, c2);
    if (g.Chance(0.5)) std::swap(c1.x, c2.x);
    const LD band = UndecidedBand(r.o, rect, std::numeric_limits<double>::epsilon());
    if (band * 4 > std::min(rect.hi[0] - rect.lo[0], rect.hi[1] - rect.lo[1])) continue;
    const int got = Ray2d_HitsRect(&o, &d, &c1, &c2, 1);
    if (ClipHits(r.o, r.d, rect.Grown(-band), 2, 0, kForever)) {
      ++hits;
      ASSERT_EQ(got, 1) << "case " << n << " o " << Str(r.o) << " d " << Str(r.d) << " rect " << Str(rect);
    } else if (!ClipHits(r.o, r.d, rect.Grown(band), 2, 0, kForever)) {
      ++misses;
      ASSERT_EQ(got, 0) << "case " << n;
    }
  }
  EXPECT_GT(hits, 50000);
  EXPECT_GT(misses, 20000);
}

TEST(Ray2dHitsRect, Cases) {
  const T_Vector2d c1{0, 0}, c2{1, 1}, from{-1, 0.5};
  struct Case {
    T_Vector2d o, d;
    int expected;
  } cases[] = {
      {from, {1, 0}, 1},       {from, {-1, 0}, 0},     // heading away
      {from, {1, 0.4}, 1},                             // within the second diagonal's angle only
      {from, {1, 1.6}, 0},                             // passes above
      {{0.5, 0.5}, {0, 0}, 1},                         // inside, no direction at all
      {{1, 1}, {5, 5}, 1},                             // on a corner
      {{2, 0.5}, {-3, 0}, 1},                          // from the right
      {{0.5, -2}, {0, 7}, 1},                          // from below
      {{0.5, -2}, {0, -7}, 0}, {{2, -1}, {-1, 2}, 1},  // touches only the corner (1, 1): bounds count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ray2d_HitsRect(&c.o, &c.d, &c1, &c2, 1), c.expected) << c.d.x << " " << c.d.y;
    EXPECT_EQ(Ray2d_HitsRect(&c.o, &c.d, &c2, &c1, 1), c.expected) << "corners swapped";
    const T_Vector2f o{float(c.o.x), float(c.o.y)}, d{float(c.d.x), float(c.d.y)}, f1{0, 0}, f2{1, 1};
    EXPECT_EQ(Ray2f_HitsRect(&o, &d, &f1, &f2, 1), c.expected);
  }
}

TEST(Segment2dHitsRect, ExactAgainstClippingOracle) {
  Gen g(5u);
  int hits = 0, misses = 0;
  for (int n = 0; n < 200000; ++n) {
    Box rect = g.RandomBox(1e-2, 10);
    rect.lo[2] = rect.hi[2] = 0;
    P3 p = g.InBox(rect.Grown(20)), q = g.InBox(rect.Grown(20));
    if (g.Chance(0.3)) {  // some axis-parallel segments
      const int axis = g.Int(0, 1);
      q[axis] = p[axis];
    }
    p[2] = q[2] = 0;
    const T_Vector2d vp{double(p[0]), double(p[1])}, vq{double(q[0]), double(q[1])};
    T_Vector2d c1{double(rect.lo[0]), double(rect.lo[1])}, c2{double(rect.hi[0]), double(rect.hi[1])};
    if (g.Chance(0.5)) std::swap(c1.y, c2.y);
    const P3 d = Sub(q, p);
    const LD band = 1e-9L * rect.MaxExtent();
    const int got = Segment2d_HitsRect(&vp, &vq, &c1, &c2);
    if (ClipHits(p, d, rect.Grown(-band), 2, 0, 1)) {
      ++hits;
      ASSERT_EQ(got, 1) << "case " << n;
    } else if (!ClipHits(p, d, rect.Grown(band), 2, 0, 1)) {
      ++misses;
      ASSERT_EQ(got, 0) << "case " << n;
    }
  }
  EXPECT_GT(hits, 10000);
  EXPECT_GT(misses, 20000);
}

TEST(Segment2dHitsRect, Cases) {
  const T_Vector2d c1{0, 0}, c2{1, 1};
  struct Case {
    T_Vector2d p, q;
    int expected;
  } cases[] = {
      {{-1, 0.5}, {2, 0.5}, 1},                          // straight through, no end inside
      {{-2, 0.5}, {-1, 0.5}, 0},                         // short of it
      {{0.5, 0.5}, {9, 9}, 1},                           // one end inside
      {{0.5, -1}, {0.5, 2}, 1},                          // vertical through
      {{-1, 1}, {2, 1}, 1},                              // along the top edge
      {{-1, 1.1}, {1.1, -1}, 1},                         // clips a corner
      {{-1, 0.9}, {0.9, -1}, 0}, {{2, -1}, {-1, 2}, 1},  // through the far corner (1, 1) and the near one
      {{1.5, -1}, {-1, 1.5}, 1},                         // across two edges near a corner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Segment2d_HitsRect(&c.p, &c.q, &c1, &c2), c.expected) << c.p.x << " " << c.p.y;
    EXPECT_EQ(Segment2d_HitsRect(&c.q, &c.p, &c2, &c1), c.expected) << "reversed";
  }
}

// ---------------------------------------------------------------------------------------------
// Slice tests and Triangle3d_OverlapsBox

using Tri = std::array<P3, 3>;

// Triangles of every kind around a box: small ones near it, large ones through a point of it,
// and long thin slivers.
Tri RandomTriangle(Gen& g, const Box& box) {
  const LD size = box.MaxExtent();
  const int kind = g.Int(0, 2);
  Tri t;
  if (kind == 0) {
    const P3 c = g.InBox(box.Grown(size));
    for (P3& v : t) {
      const P3 off = g.InCube(double(size * g.LogUniform(0.05, 2)));
      v = {c[0] + off[0], c[1] + off[1], c[2] + off[2]};
    }
  } else {
    // Around a point near the box, in a random plane, reaching far out.
    const P3 c = g.InBox(box.Grown(size * 0.3));
    const P3 n = g.OnSphere();
    P3 u = Cross(n, g.OnSphere());
    const LD lu = Len(u);
    for (LD& x : u) x /= lu;
    const P3 w = Cross(n, u);
    const LD reach = size * g.LogUniform(1, kind == 1 ? 100 : 10);
    const double phase = g.Uniform(0, 6.283);
    for (int k = 0; k < 3; ++k) {
      const double angle = phase + k * g.Uniform(1.5, 2.6);
      const LD a = reach * std::cos(angle), b = reach * (kind == 2 ? 0.05 : 1) * std::sin(angle);
      for (int i = 0; i < 3; ++i) t[k][i] = c[i] + a * u[i] + b * w[i];
    }
  }
  for (P3& v : t)
    for (LD& x : v) x = static_cast<double>(x);
  return t;
}

template <class V> std::array<V, 3> TriangleAs(const Tri& t) {
  if constexpr (std::is_same_v<V, T_Vector3d>) return {V3d(t[0]), V3d(t[1]), V3d(t[2])};
  else return {V3f(t[0]), V3f(t[1]), V3f(t[2])};
}
template <class V> Tri Exact(const std::array<V, 3>& t) { return {Exact(t[0]), Exact(t[1]), Exact(t[2])}; }

int OverlapsBox(const T_Vector3d* c1, const T_Vector3d* c2, const std::array<T_Vector3d, 3>& t) {
  return Triangle3d_OverlapsBox(c1, c2, &t[0], &t[1], &t[2]);
}
int OverlapsBox(const T_Vector3f* c1, const T_Vector3f* c2, const std::array<T_Vector3f, 3>& t) {
  return Triangle3f_OverlapsBox(c1, c2, &t[0], &t[1], &t[2]);
}

template <class V> void CheckOverlapsBoxAgainstOracle(uint32_t seed, int count, LD relBand) {
  Gen g(seed);
  int hits = 0, misses = 0, hitsWithoutVertexInside = 0;
  for (int n = 0; n < count; ++n) {
    const auto [c1, c2] = Corners<V>(g, g.RandomBox(1e-3, 10));
    const Box box = BoxOf(c1, c2);
    const auto tv = TriangleAs<V>(RandomTriangle(g, box));
    const Tri t = Exact(tv);
    LD reach = 0;
    for (const P3& v : t)
      for (LD x : v) reach = std::max(reach, std::fabs(x));
    const LD band = relBand * std::max(reach, box.MaxExtent() * 10);
    if (band * 4 > box.MinExtent()) continue;
    const int got = OverlapsBox(&c1, &c2, tv);
    if (SatOverlaps(t, box.Grown(-band))) {
      ++hits;
      bool vertexInside = false;
      for (const P3& v : t) vertexInside = vertexInside || ClipHits(v, {0, 0, 0}, box, 3, 0, 0);
      if (!vertexInside) ++hitsWithoutVertexInside;
      ASSERT_EQ(got, 1) << "missed an overlap, case " << n;
    } else if (!SatOverlaps(t, box.Grown(band))) {
      ++misses;
      ASSERT_EQ(got, 0) << "false overlap, case " << n;
    }
  }
  EXPECT_GT(hitsWithoutVertexInside, count / 10);
  EXPECT_GT(hits, count / 8);
  EXPECT_GT(misses, count / 5);
}

TEST(Triangle3dOverlapsBox, ExactAgainstSeparatingAxisOracle) {
  CheckOverlapsBoxAgainstOracle<T_Vector3d>(6u, 200000, 1e-12L);
}

TEST(Triangle3dOverlapsBox, FloatTwinAgainstSeparatingAxisOracle) {
  CheckOverlapsBoxAgainstOracle<T_Vector3f>(7u, 50000, 1e-4L);
}

// Integer coordinates put vertices, edges and faces exactly on the box's planes, edges and
// corners, where the separating-axis test is exact. Every overlap with some area is found,
// a triangle lying in a face plane included; a contact in a single point or along a line is
// left to rounding (no ray can be told apart there: the neighbouring boxes of the octree
// overlap it).
TEST(Triangle3dOverlapsBox, LatticeOverlapsAndFaceContacts) {
  Gen g(8u);
  int robust = 0, inFace = 0, apart = 0;
  for (int n = 0; n < 200000; ++n) {
    Box box;
    for (int i = 0; i < 3; ++i) {
      box.lo[i] = g.Int(0, 3);
      box.hi[i] = box.lo[i] + g.Int(1, 3);
    }
    Tri t;
    for (P3& v : t)
      for (LD& x : v) x = g.Int(-2, 7);
    // Now and then flatten the triangle into one of the box's face planes.
    const int axis = g.Int(0, 5);
    if (axis < 3) {
      const LD plane = g.Chance(0.5) ? box.lo[axis] : box.hi[axis];
      for (P3& v : t) v[axis] = plane;
    }
    const T_Vector3d c1 = V3d(box.lo), c2 = V3d(box.hi), t0 = V3d(t[0]), t1 = V3d(t[1]), t2 = V3d(t[2]);
    const int got = Triangle3d_OverlapsBox(&c1, &c2, &t0, &t1, &t2);
    const std::string where = "t " + Str(t[0]) + Str(t[1]) + Str(t[2]) + " box " + Str(box);
    bool mustHit = SatOverlaps(t, box.Grown(-0.25L));
    robust += mustHit;
    if (!mustHit && axis < 3) {
      Box face = box.Grown(-0.25L);
      face.lo[axis] = face.hi[axis] = t[0][axis];
      mustHit = SatOverlaps(t, face);
      inFace += mustHit;
    }
    if (mustHit) {
      ASSERT_EQ(got, 1) << where;
    } else if (!SatOverlaps(t, box)) {
      ++apart;
      ASSERT_EQ(got, 0) << where;
    }
  }
  EXPECT_GT(robust, 10000);
  EXPECT_GT(inFace, 5000);
  EXPECT_GT(apart, 50000);
}

TEST(Triangle3dOverlapsBox, Cases) {
  const T_Vector3d lo{0, 0, 0}, hi{1, 1, 1};
  struct Case {
    T_Vector3d t0, t1, t2;
    int expected;
  } cases[] = {
      {{-50, -50, 0.5}, {50, -50, 0.5}, {0, 80, 0.5}, 1},  // large, through the box, no vertex inside
      {{0, 0, 1.5}, {1, 0, 1.5}, {0, 1, 1.5}, 0},          // wholly beyond the top face
      {{0.5, 0.5, 0.5}, {9, 9, 9}, {9, 0, 9}, 1},          // a vertex inside
      {{2, -1, 0.5}, {2, 2, 0.5}, {3, 0, 0.5}, 0},         // beside the box
      {{-1, 0.5, -1}, {3, 0.5, -1}, {-1, 0.5, 3}, 1},      // cuts a slab through the middle
      {{1.2, -1, 0}, {1.2, 2, 0}, {3, 0.5, 3}, 0},         // close, on the x > 1 side
      {{-1, -1, 3}, {3, 3, -1}, {3, -1, -1}, 1},           // slanted across a corner region
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Triangle3d_OverlapsBox(&lo, &hi, &c.t0, &c.t1, &c.t2), c.expected) << c.t0.x << " " << c.t0.z;
    EXPECT_EQ(Triangle3d_OverlapsBox(&hi, &lo, &c.t2, &c.t0, &c.t1), c.expected) << "turned";
  }
}

// The three slice forms against the oracle, each with its own plane coordinates:
// X in (y, z), Y in (z, x), Z in (x, y).
template <class V, class V2, class F>
void CheckSliceAgainstOracle(uint32_t seed, int axis, F slice, LD relBand) {
  Gen g(seed);
  int hits = 0, misses = 0;
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  for (int n = 0; n < 100000; ++n) {
    const Box box = g.RandomBox(1e-2, 10);
    const auto tv = TriangleAs<V>(RandomTriangle(g, box));
    const Tri t = Exact(tv);
    // The plane through the box's face on this axis, or anywhere across the triangle.
    using S = decltype(V::x);
    const S k = static_cast<S>(g.Chance(0.5) ? box.lo[axis]
                                             : t[0][axis] + (t[1][axis] - t[0][axis]) * g.Uniform(0, 1));
    V2 r1{static_cast<S>(box.lo[a]), static_cast<S>(box.lo[b])},
        r2{static_cast<S>(box.hi[a]), static_cast<S>(box.hi[b])};
    if (g.Chance(0.5)) std::swap(r1, r2);
    Box flat;
    flat.lo[axis] = flat.hi[axis] = k;
    flat.lo[a] = std::min<LD>(r1.x, r2.x), flat.hi[a] = std::max<LD>(r1.x, r2.x);
    flat.lo[b] = std::min<LD>(r1.y, r2.y), flat.hi[b] = std::max<LD>(r1.y, r2.y);
    LD reach = box.MaxExtent() * 10;
    for (const P3& v : t)
      for (LD x : v) reach = std::max(reach, std::fabs(x));
    const LD band = relBand * reach;
    Box shrunk = flat.Grown(-band), grown = flat.Grown(band);
    shrunk.lo[axis] = shrunk.hi[axis] = k;
    if (shrunk.lo[a] > shrunk.hi[a] || shrunk.lo[b] > shrunk.hi[b]) continue;
    // A vertex within the band of the plane leaves the cut to rounding.
    bool nearPlane = false;
    for (const P3& v : t) nearPlane = nearPlane || std::fabs(v[axis] - k) < band;
    if (nearPlane) continue;
    const int got = slice(&tv[0], &tv[1], &tv[2], k, &r1, &r2);
    if (SatOverlaps(t, shrunk)) {
      ++hits;
      ASSERT_EQ(got, 1) << "axis " << axis << " case " << n;
    } else if (!SatOverlaps(t, grown)) {
      ++misses;
      ASSERT_EQ(got, 0) << "axis " << axis << " case " << n;
    }
  }
  EXPECT_GT(hits, 10000);
  EXPECT_GT(misses, 10000);
}

TEST(Triangle3dSliceHitsRect, AllThreeFormsAgainstOracle) {
  CheckSliceAgainstOracle<T_Vector3d, T_Vector2d>(9u, 0, Triangle3d_SliceHitsRectX, 1e-12L);
  CheckSliceAgainstOracle<T_Vector3d, T_Vector2d>(10u, 1, Triangle3d_SliceHitsRectY, 1e-12L);
  CheckSliceAgainstOracle<T_Vector3d, T_Vector2d>(11u, 2, Triangle3d_SliceHitsRectZ, 1e-12L);
  CheckSliceAgainstOracle<T_Vector3f, T_Vector2f>(12u, 0, Triangle3f_SliceHitsRectX, 1e-4L);
  CheckSliceAgainstOracle<T_Vector3f, T_Vector2f>(13u, 1, Triangle3f_SliceHitsRectY, 1e-4L);
  CheckSliceAgainstOracle<T_Vector3f, T_Vector2f>(14u, 2, Triangle3f_SliceHitsRectZ, 1e-4L);
}

TEST(Triangle3dSliceHitsRect, VertexOnThePlane) {
  const T_Vector2d r1{0, 0}, r2{1, 1};
  // One vertex exactly on x = 0, the other two below: the cut shrinks to that vertex.
  const T_Vector3d below1{-1, 5, 5}, below2{-2, -5, 7};
  const T_Vector3d inside{0, 0.5, 0.5}, outside{0, 1.5, 0.5};
  EXPECT_EQ(Triangle3d_SliceHitsRectX(&inside, &below1, &below2, 0, &r1, &r2), 1);
  EXPECT_EQ(Triangle3d_SliceHitsRectX(&below1, &below2, &inside, 0, &r1, &r2), 1);
  EXPECT_EQ(Triangle3d_SliceHitsRectX(&outside, &below1, &below2, 0, &r1, &r2), 0);
  // With the other two above, the vertex is on the same side as they are: no cut at all.
  const T_Vector3d above1{1, 5, 5}, above2{2, -5, 7};
  EXPECT_EQ(Triangle3d_SliceHitsRectX(&inside, &above1, &above2, 0, &r1, &r2), 0);
  // The Y form reads its rectangle as (z, x), the Z form as (x, y).
  const T_Vector3d y0{0.5, 0, 0.2}, y1{0.5, -1, 5}, y2{0.6, -2, -5};
  const T_Vector2d zx1{0, 0}, zx2{0.3, 1};  // z in [0, 0.3], x in [0, 1]
  EXPECT_EQ(Triangle3d_SliceHitsRectY(&y0, &y1, &y2, 0, &zx1, &zx2), 1);
  const T_Vector2d xz1{0, 0}, xz2{1, 0.3};  // the same numbers read the wrong way round
  EXPECT_EQ(Triangle3d_SliceHitsRectY(&y0, &y1, &y2, 0, &xz1, &xz2), 0);
  const T_Vector3d z0{0.2, 0.7, 3}, z1{5, -1, 2}, z2{-5, 0, 1};
  const T_Vector2d xy1{0, 0}, xy2{0.3, 1};
  EXPECT_EQ(Triangle3d_SliceHitsRectZ(&z0, &z1, &z2, 3, &xy1, &xy2), 1);
}

// ---------------------------------------------------------------------------------------------
// Ray helpers

TEST(RayHelpers, FromPointsAndPointAt) {
  T_Ray2d r2;
  const T_Vector2d a{3, -4};
  Ray2d_FromPoints(&r2, &a, &a);
  EXPECT_EQ(r2.origin.x, 3);
  EXPECT_EQ(r2.origin.y, -4);
  EXPECT_EQ(r2.direction.x, 0);
  EXPECT_EQ(r2.direction.y, 0);

  T_Ray3d r3;
  const T_Vector3d p{1, 2, 3}, q{1, 2, 13};
  Ray3d_FromPoints(&r3, &p, &q);
  EXPECT_DOUBLE_EQ(r3.direction.z, 1);
  EXPECT_EQ(r3.direction.x, 0);

  // Through the direction's own length, or as a distance.
  const T_Ray3d ray{{1, 1, 1}, {0, 3, 4}};
  T_Vector3d out;
  Ray3d_PointAt(&out, &ray, 2, 0);
  EXPECT_EQ(out.y, 7);
  EXPECT_EQ(out.z, 9);
  Ray3d_PointAt(&out, &ray, 10, 1);
  EXPECT_DOUBLE_EQ(out.y, 7);
  EXPECT_DOUBLE_EQ(out.z, 9);
  // The output may be the ray's own origin.
  T_Ray3d same = ray;
  Ray3d_PointAt(&same.origin, &same, 1, 0);
  EXPECT_EQ(same.origin.z, 5);

  T_Ray4d r4;
  Ray4d_Set(&r4, 1, 2, 3, 4, 5, 6, 7, 8);
  EXPECT_EQ(r4.origin.w, 4);
  EXPECT_EQ(r4.direction.x, 5);
  EXPECT_EQ(r4.direction.w, 8);
  T_Vector2f f;
  const T_Vector2f fp{0, 0}, fd{3, 4};
  Vector2f_PointAlong(&f, &fp, &fd, 5, 1);
  EXPECT_FLOAT_EQ(f.x, 3);
  EXPECT_FLOAT_EQ(f.y, 4);
}

// ---------------------------------------------------------------------------------------------
// Exact intersection routines against independent computations

// Where the line o + d s meets the triangle's plane, and the barycentric weights there.
struct PlaneHit {
  bool parallel;
  LD s, w0, w1, w2;
};
PlaneHit SolvePlaneHit(const P3& o, const P3& d, const Tri& t) {
  const P3 n = Cross(Sub(t[1], t[0]), Sub(t[2], t[0]));
  const LD den = Dot(n, d);
  if (den == 0) return {true, 0, 0, 0, 0};
  const LD s = Dot(n, Sub(t[0], o)) / den;
  const P3 x{o[0] + d[0] * s, o[1] + d[1] * s, o[2] + d[2] * s};
  const LD nn = Dot(n, n);
  return {false, s, Dot(n, Cross(Sub(t[1], x), Sub(t[2], x))) / nn,
          Dot(n, Cross(Sub(t[2], x), Sub(t[0], x))) / nn, Dot(n, Cross(Sub(t[0], x), Sub(t[1], x))) / nn};
}

TEST(TriangleCrossings, SegmentRayAndLineAgainstBarycentricSolution) {
  Gen g(15u);
  int segmentHits = 0, rayHits = 0, lineHits = 0, checked = 0;
  for (int n = 0; n < 100000; ++n) {
    const Tri t = {g.InCube(5), g.InCube(5), g.InCube(5)};
    const P3 a = g.InCube(8);
    const P3 b = g.Chance(0.7) ? g.InCube(8) : P3{a[0] + g.Uniform(-1, 1), a[1], a[2]};
    const T_Vector3d va = V3d(a), vb = V3d(b), t0 = V3d(t[0]), t1 = V3d(t[1]), t2 = V3d(t[2]);
    const P3 d = Sub(b, a);
    const T_Vector3d vd = V3d(d);
    const PlaneHit h = SolvePlaneHit(a, d, t);
    // Skip the cases the guards decide: near-parallel lines, hits near an edge or an end.
    if (h.parallel || std::fabs(Dot(Cross(d, Sub(t[2], t[0])), Sub(t[1], t[0]))) < 1e-6L) continue;
    if (std::min({std::fabs(h.w0), std::fabs(h.w1), std::fabs(h.w2), std::fabs(h.s), std::fabs(h.s - 1)}) <
        1e-9L) {
      continue;
    }
    ++checked;
    const bool inside = h.w0 > 0 && h.w1 > 0 && h.w2 > 0;
    const bool onLine = inside;
    const bool onRay = inside && h.s > 0;
    const bool onSegment = inside && h.s > 0 && h.s < 1;
    segmentHits += onSegment, rayHits += onRay, lineHits += onLine;
    ASSERT_EQ(Segment3d_HitsTriangle(&va, &vb, &t0, &t1, &t2), onSegment ? 1 : 0) << n;
    ASSERT_EQ(Ray3d_HitsTriangle(&va, &vd, &t0, &t1, &t2), onRay ? 1 : 0) << n;
    ASSERT_EQ(Line3d_HitsTriangle(&va, &vd, &t0, &t1, &t2), onLine ? 1 : 0) << n;
    ASSERT_EQ(Line3d_HitsTriangleByPoints(&va, &vb, &t0, &t1, &t2), onLine ? 1 : 0) << n;
    const T_Ray3d ray{va, vd};
    ASSERT_EQ(Ray3d_RecordHitsTriangle(&ray, &t0, &t1, &t2), onRay ? 1 : 0) << n;
  }
  EXPECT_GT(checked, 90000);
  EXPECT_GT(segmentHits, 3000);
  EXPECT_GT(rayHits, segmentHits);
  EXPECT_GT(lineHits, rayHits);
}

TEST(TriangleCrossings, Cases) {
  const T_Vector3d t0{0, 0, 0}, t1{1, 0, 0}, t2{0, 1, 0};
  const T_Vector3d above{0.2, 0.2, 1}, below{0.2, 0.2, -1}, onPlane{0.2, 0.2, 0};
  EXPECT_EQ(Segment3d_HitsTriangle(&above, &below, &t0, &t1, &t2), 1);
  EXPECT_EQ(Segment3d_HitsTriangle(&above, &onPlane, &t0, &t1, &t2), 0);  // ends on the plane
  EXPECT_EQ(Segment3d_HitsTriangle(&onPlane, &below, &t0, &t1, &t2), 0);  // starts on it
  const T_Vector3d down{0, 0, -1}, up{0, 0, 1}, sideways{1, 0, 0};
  EXPECT_EQ(Ray3d_HitsTriangle(&above, &down, &t0, &t1, &t2), 1);
  EXPECT_EQ(Ray3d_HitsTriangle(&above, &up, &t0, &t1, &t2), 0);
  EXPECT_EQ(Line3d_HitsTriangle(&above, &up, &t0, &t1, &t2), 1);
  EXPECT_EQ(Line3d_HitsTriangle(&above, &sideways, &t0, &t1, &t2), 0);  // parallel
  const T_Vector3f f0{0, 0, 0}, f1{1, 0, 0}, f2{0, 1, 0}, fa{0.2f, 0.2f, 1}, fb{0.2f, 0.2f, -1};
  EXPECT_EQ(Segment3f_HitsTriangle(&fa, &fb, &f0, &f1, &f2), 1);
  EXPECT_EQ(Segment3f_HitsTriangle(&fb, &fb, &f0, &f1, &f2), 0);
}

TEST(Ray3dHitSphere, AgainstQuadraticSolution) {
  Gen g(16u);
  int hits = 0;
  for (int n = 0; n < 100000; ++n) {
    const P3 o = g.InCube(10), c = g.InCube(10), u = g.OnSphere();
    const double radius = g.Uniform(0.1, 6);
    const bool normalize = g.Chance(0.5);
    const LD len = normalize ? g.LogUniform(0.01, 100) : 1;
    const T_Vector3d vo = V3d(o), vc = V3d(c), vd = V3d({u[0] * len, u[1] * len, u[2] * len});
    const P3 d = Exact(vd);
    const LD dl = Len(d);
    const P3 du{d[0] / dl, d[1] / dl, d[2] / dl};
    // |o + du t - c|^2 = r^2
    const P3 oc = Sub(o, c);
    const LD b = Dot(du, oc), cc = Dot(oc, oc) - LD(radius) * radius, disc = b * b - cc;
    const bool inside = cc < 0;
    const bool hit = disc > 0 && (inside || -b > 0);
    if (std::fabs(disc) < 1e-6L || std::fabs(cc) < 1e-6L || std::fabs(b) < 1e-9L) continue;
    double t = 0;
    const int got = Ray3d_HitSphere(&t, &vo, &vd, &vc, radius, normalize ? 1 : 0);
    ASSERT_EQ(got, hit ? 1 : 0) << n;
    if (hit) {
      ++hits;
      const LD expected = inside ? -b + std::sqrt(disc) : -b - std::sqrt(disc);
      ASSERT_NEAR(t, double(expected), 1e-8 * (1 + std::fabs(double(expected)))) << n;
    } else {
      ASSERT_EQ(t, -1);
    }
    // Without an output, an origin inside answers 1 at once.
    ASSERT_EQ(Ray3d_HitSphere(nullptr, &vo, &vd, &vc, radius, normalize ? 1 : 0), inside ? 1 : hit ? 1 : 0);
  }
  EXPECT_GT(hits, 3000);
}

TEST(Ray3dHitSphere, Cases) {
  const T_Vector3d o{0, 0, 0}, d{1, 0, 0}, centre{5, 0, 0}, behind{-5, 0, 0};
  double t = 0;
  EXPECT_EQ(Ray3d_HitSphere(&t, &o, &d, &centre, 1, 0), 1);
  EXPECT_EQ(t, 4);
  EXPECT_EQ(Ray3d_HitSphere(&t, &o, &d, &behind, 1, 0), 0);
  EXPECT_EQ(t, -1);
  const T_Vector3d inside{0.5, 0, 0};
  EXPECT_EQ(Ray3d_HitSphere(&t, &o, &d, &inside, 1, 0), 1);  // from inside: the exit
  EXPECT_EQ(t, 1.5);
  const T_Vector3d longD{10, 0, 0};
  EXPECT_EQ(Ray3d_HitSphere(&t, &o, &longD, &centre, 1, 1), 1);
  EXPECT_DOUBLE_EQ(t, 4);
  float tf = 0;
  const T_Vector3f fo{0, 0, 0}, fd{1, 0, 0}, fc{5, 0, 0};
  EXPECT_EQ(Ray3f_HitSphere(&tf, &fo, &fd, &fc, 1, 0), 1);
  EXPECT_EQ(tf, 4);
}

TEST(Segment2dIntersect, AgainstParametricSolution) {
  Gen g(17u);
  int crossings = 0;
  for (int n = 0; n < 100000; ++n) {
    const P3 p1 = g.InCube(5), p2 = g.InCube(5), q1 = g.InCube(5), q2 = g.InCube(5);
    const T_Vector2d a{double(p1[0]), double(p1[1])}, b{double(p2[0]), double(p2[1])};
    const T_Vector2d c{double(q1[0]), double(q1[1])}, d{double(q2[0]), double(q2[1])};
    // p1 + (p2 - p1) s = q1 + (q2 - q1) u
    const LD ex = p2[0] - p1[0], ey = p2[1] - p1[1], fx = q2[0] - q1[0], fy = q2[1] - q1[1];
    const LD den = ex * fy - ey * fx;
    if (std::fabs(den) < 1e-6L) continue;
    const LD s = ((q1[0] - p1[0]) * fy - (q1[1] - p1[1]) * fx) / den;
    const LD u = ((q1[0] - p1[0]) * ey - (q1[1] - p1[1]) * ex) / den;
    if (std::min({std::fabs(s), std::fabs(s - 1), std::fabs(u), std::fabs(u - 1)}) < 1e-9L) continue;
    const bool cross = s > 0 && s < 1 && u > 0 && u < 1;
    T_Vector2d out{-99, -99};
    ASSERT_EQ(Segment2d_Intersect(&out, &a, &b, &c, &d), cross ? 1 : 0) << n;
    if (cross) {
      ++crossings;
      ASSERT_NEAR(out.x, double(p1[0] + ex * s), 1e-9);
      ASSERT_NEAR(out.y, double(p1[1] + ey * s), 1e-9);
      ASSERT_EQ(Segment2d_Intersect(nullptr, &a, &b, &c, &d), 1);
    }
  }
  EXPECT_GT(crossings, 10000);
}

TEST(Segment2dIntersect, Cases) {
  const T_Vector2d p1{0, 0}, p2{2, 0};
  struct Case {
    T_Vector2d q1, q2;
    int expected;
    T_Vector2d point;
  } cases[] = {
      {{1, 0}, {3, 0}, 1, {1, 0}},   // collinear, q1 on the first segment
      {{-1, 0}, {3, 0}, 0, {}},      // collinear, covering it, neither end on it
      {{3, 0}, {1, 0}, 1, {1, 0}},   // collinear, q2 on it
      {{0, 1}, {2, 1}, 0, {}},       // parallel, apart
      {{1, -1}, {1, 1}, 1, {1, 0}},  // crossing
      {{1, 0.5}, {1, 1}, 0, {}},     // both ends above the line
      {{5, -1}, {5, 1}, 0, {}},      // beyond the end
  };
  for (const Case& c : cases) {
    T_Vector2d out{-7, -7};
    EXPECT_EQ(Segment2d_Intersect(&out, &p1, &p2, &c.q1, &c.q2), c.expected) << c.q1.x << " " << c.q1.y;
    if (c.expected == 1) {
      EXPECT_DOUBLE_EQ(out.x, c.point.x);
      EXPECT_DOUBLE_EQ(out.y, c.point.y);
    } else {
      EXPECT_EQ(out.x, -7);
    }
  }
}

TEST(Line2dRectSpan, EntryAndExitAgainstClipping) {
  Gen g(18u);
  int spans = 0;
  for (int n = 0; n < 100000; ++n) {
    Box rect = g.RandomBox(0.1, 5);
    const P3 o = g.InBox(rect.Grown(10)), u = g.OnSphere();
    LD ux = u[0], uy = u[1];
    const LD l = std::sqrt(ux * ux + uy * uy);
    ux /= l, uy /= l;
    const T_Vector2d vo{double(o[0]), double(o[1])}, vd{double(ux * 3), double(uy * 3)};
    T_Vector2d c1{double(rect.lo[0]), double(rect.lo[1])}, c2{double(rect.hi[0]), double(rect.hi[1])};
    if (g.Chance(0.5)) std::swap(c1.x, c2.x);
    // Clip the whole line.
    const LD dx = vd.x / std::sqrt(LD(vd.x) * vd.x + LD(vd.y) * vd.y),
             dy = vd.y / std::sqrt(LD(vd.x) * vd.x + LD(vd.y) * vd.y);
    LD tIn = -kForever, tOut = kForever;
    bool meets = true;
    for (const auto& [oc, dc, lo, hi] : {std::array<LD, 4>{o[0], dx, rect.lo[0], rect.hi[0]},
                                         std::array<LD, 4>{o[1], dy, rect.lo[1], rect.hi[1]}}) {
      LD a = (lo - oc) / dc, b = (hi - oc) / dc;
      if (a > b) std::swap(a, b);
      tIn = std::max(tIn, a), tOut = std::min(tOut, b);
    }
    meets = tIn < tOut;
    if (std::fabs(tOut - tIn) < 1e-6L) continue;
    double nearT = -1234, farT = -1234;
    const int got = Line2d_RectSpan(&nearT, &farT, &vo, &vd, &c1, &c2, 1);
    if (!meets) {
      ASSERT_EQ(got, 0) << n;
      ASSERT_EQ(nearT, -1234);  // nothing written
      continue;
    }
    ++spans;
    ASSERT_EQ(got, tOut >= 0 ? 1 : 0) << n;
    ASSERT_NEAR(nearT, double(tIn), 1e-9) << n;
    ASSERT_NEAR(farT, double(tOut), 1e-9) << n;
  }
  EXPECT_GT(spans, 10000);
}

TEST(Ray3dEnterExitBox, HitPointsAgainstClipping) {
  Gen g(19u);
  int entered = 0, exited = 0;
  for (int n = 0; n < 100000; ++n) {
    const Box box = g.RandomBox(0.1, 5);
    const auto [c1, c2] = Corners<T_Vector3d>(g, box);
    const RayCase r = RandomRay(g, box, 10);
    const T_Vector3d vo = V3d(r.o), vd = V3d(r.d);
    const P3 o = Exact(vo), d = Exact(vd);
    const bool inside = ClipHits(o, {0, 0, 0}, box, 3, 0, 0);
    // Entry and exit parameters by clipping.
    LD tIn = 0, tOut = kForever;
    bool meets = true;
    for (int i = 0; i < 3 && meets; ++i) {
      if (d[i] == 0) {
        meets = box.lo[i] < o[i] && o[i] < box.hi[i];
        continue;
      }
      LD a = (box.lo[i] - o[i]) / d[i], b = (box.hi[i] - o[i]) / d[i];
      if (a > b) std::swap(a, b);
      tIn = std::max(tIn, a), tOut = std::min(tOut, b);
      meets = tIn < tOut;
    }
    // Leave the decisions at edges and faces to the exact rules.
    if (meets && std::fabs(tOut - tIn) * Len(d) < 1e-6L) continue;
    bool nearEdge = false;
    for (const LD t : {tIn, tOut}) {
      if (!meets || t == kForever) continue;
      int onBoundary = 0;
      for (int i = 0; i < 3; ++i) {
        const LD x = o[i] + d[i] * t;
        onBoundary += std::fabs(x - box.lo[i]) < 1e-7L || std::fabs(x - box.hi[i]) < 1e-7L;
      }
      nearEdge = nearEdge || onBoundary > 1;
    }
    if (nearEdge) continue;
    T_Vector3d out{};
    const T_Vector3d* got = Ray3d_HitBox(&out, &vo, &vd, &c1, &c2);
    if (!meets) {
      if (!inside) {
        ASSERT_EQ(got, nullptr) << n;
      }
      continue;
    }
    ASSERT_EQ(got, &out) << n;
    const LD t = inside ? tOut : tIn;
    inside ? ++exited : ++entered;
    ASSERT_NEAR(out.x, double(o[0] + d[0] * t), 1e-9) << n;
    ASSERT_NEAR(out.y, double(o[1] + d[1] * t), 1e-9) << n;
    ASSERT_NEAR(out.z, double(o[2] + d[2] * t), 1e-9) << n;
    if (inside) {
      T_Vector3d ex{};
      ASSERT_EQ(Ray3d_ExitBox(&ex, &vo, &vd, &c1, &c2), &ex);
      ASSERT_EQ(ex.x, out.x);
    } else {
      ASSERT_EQ(Ray3d_EnterBox(&out, &vo, &vd, &c1, &c2), &out);
    }
  }
  EXPECT_GT(entered, 10000);
  EXPECT_GT(exited, 3000);
}

TEST(Ray3dBoxFaces, EachAxisReadsItsOwnPlaneCoordinates) {
  T_Vector3d out{};
  // X face x = 1 with (y, z) in [0, 1] x [0, 2].
  const T_Vector3d o{0, 0.5, 1.5}, dx{1, 0, 0};
  const T_Vector2d yz1{0, 0}, yz2{1, 2};
  ASSERT_EQ(Ray3d_HitBoxFaceX(&out, &o, &dx, 1, &yz1, &yz2), 1);
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.y, 0.5);
  EXPECT_EQ(out.z, 1.5);
  const T_Vector3d back{-1, 0, 0};
  EXPECT_EQ(Ray3d_HitBoxFaceX(&out, &o, &back, 1, &yz1, &yz2), 0);
  // Y face y = 2, rectangle in (z, x): z in [1, 2], x in [0, 0.5].
  const T_Vector3d oy{0.25, 0, 1.5}, dy{0, 4, 0};
  const T_Vector2d zx1{1, 0}, zx2{2, 0.5};
  ASSERT_EQ(Ray3d_HitBoxFaceY(&out, &oy, &dy, 2, &zx1, &zx2), 1);
  EXPECT_EQ(out.x, 0.25);
  EXPECT_EQ(out.y, 2);
  EXPECT_EQ(out.z, 1.5);
  EXPECT_EQ(Ray3d_HitBoxFaceY(nullptr, &oy, &dy, 2, &zx2, &zx1), 1);
  // Z face z = -1, rectangle in (x, y).
  const T_Vector3d oz{3, 4, 0}, dz{0, 0, -2};
  const T_Vector2d xy1{2.5, 3.5}, xy2{3.5, 4.5};
  ASSERT_EQ(Ray3d_HitBoxFaceZ(&out, &oz, &dz, -1, &xy1, &xy2), 1);
  EXPECT_EQ(out.z, -1);
  const T_Vector2d yx1{3.5, 2.5}, yx2{4.5, 3.5};  // (y, x) would miss
  EXPECT_EQ(Ray3d_HitBoxFaceZ(&out, &oz, &dz, -1, &yx1, &yx2), 0);
  // Origin in the face plane: the first point of the face along the ray's shadow.
  const T_Vector3d inPlane{1, -1, 1}, slide{0, 1, 0};
  ASSERT_EQ(Ray3d_HitBoxFaceX(&out, &inPlane, &slide, 1, &yz1, &yz2), 1);
  EXPECT_EQ(out.x, 1);
  EXPECT_DOUBLE_EQ(out.y, 0);
  EXPECT_DOUBLE_EQ(out.z, 1);
  const T_Vector3d slideAway{0, -1, 0};
  EXPECT_EQ(Ray3d_HitBoxFaceX(&out, &inPlane, &slideAway, 1, &yz1, &yz2), 0);
}

TEST(AxisPlanePoints, EachAxis) {
  const T_Vector3d a{1, 2, 3}, b{3, 6, 11};
  T_Vector3d out;
  Segment3d_PointAtX(&out, &a, &b, 2);  // halfway
  EXPECT_DOUBLE_EQ(out.y, 4);
  EXPECT_DOUBLE_EQ(out.z, 7);
  Segment3d_PointAtY(&out, &a, &b, 6);
  EXPECT_DOUBLE_EQ(out.x, 3);
  EXPECT_DOUBLE_EQ(out.z, 11);
  Segment3d_PointAtZ(&out, &a, &b, -5);
  EXPECT_DOUBLE_EQ(out.x, -1);
  EXPECT_DOUBLE_EQ(out.y, -2);
  const T_Vector3d d{0, 1, 0};
  Line3d_PointAtY(&out, &a, &d, 10);
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.y, 10);
  EXPECT_EQ(out.z, 3);
  // A direction without x: the divisor is guarded, the result is huge but finite.
  Line3d_PointAtX(&out, &a, &d, 5);
  EXPECT_TRUE(std::isfinite(out.y));

  EXPECT_EQ(Ray3d_PointOnPlaneZ(&out, &a, &d, 0), nullptr);  // parallel
  const T_Vector3d down{1, 1, -1};
  ASSERT_EQ(Ray3d_PointOnPlaneZ(&out, &a, &down, 0), &out);
  EXPECT_EQ(out.x, 4);
  EXPECT_EQ(out.y, 5);
  EXPECT_EQ(out.z, 0);
  EXPECT_EQ(Ray3d_PointOnPlaneZ(&out, &a, &down, 4), nullptr);  // behind
  ASSERT_EQ(Ray3d_PointOnPlaneY(&out, &a, &d, 2), &out);        // origin on the plane
  EXPECT_EQ(out.x, 1);
  ASSERT_EQ(Ray3d_PointOnPlaneX(&out, &a, &down, 0), nullptr);  // heads away from x = 0
}

TEST(AxisPlanePoints, TwoDimensionalLines) {
  const T_Vector2d a{0, 0}, b{2, 4}, p{1, 1}, d{1, 2};
  EXPECT_DOUBLE_EQ(Segment2d_XAtY(&a, &b, 2), 1);
  EXPECT_DOUBLE_EQ(Segment2d_YAtX(&a, &b, 1), 2);
  EXPECT_DOUBLE_EQ(Line2d_XAtY(&p, &d, 5), 3);
  EXPECT_DOUBLE_EQ(Line2d_YAtX(&p, &d, 3), 5);
  // A horizontal line has no x at another y: the guarded divisor keeps it finite.
  const T_Vector2d flat{1, 0};
  EXPECT_TRUE(std::isfinite(Line2d_XAtY(&p, &flat, 2)));
  const T_Vector2f fa{0, 0}, fb{2, 4};
  EXPECT_FLOAT_EQ(Segment2f_XAtY(&fa, &fb, 2), 1);
}

// ---------------------------------------------------------------------------------------------
// Containment, 2D lines, triangle measures, planes, the heavier box-triangle test

TEST(Containment, TriangleAndPolygonAgainstEdgeSigns) {
  Gen g(20u);
  int inside = 0;
  for (int n = 0; n < 50000; ++n) {
    // A convex polygon: points on an ellipse in angle order, in either orientation.
    const int count = g.Int(3, 9);
    std::array<double, 9> angles;
    for (int i = 0; i < count; ++i) angles[i] = g.Uniform(0, 6.283185307179586);
    std::sort(angles.begin(), angles.begin() + count);
    const bool clockwise = g.Chance(0.5);
    const double cx = g.Uniform(-5, 5), cy = g.Uniform(-5, 5), rx = g.Uniform(0.5, 4), ry = g.Uniform(0.5, 4);
    // Interleaved with a padding double, to exercise the stride and the offset.
    std::array<double, 27> store{};
    for (int i = 0; i < count; ++i) {
      const double a = angles[clockwise ? count - 1 - i : i];
      store[3 * i + 1] = cx + rx * std::cos(a);
      store[3 * i + 2] = cy + ry * std::sin(a);
    }
    const auto vertex = [&](int i) {
      return T_Vector2d{store[3 * (i % count) + 1], store[3 * (i % count) + 2]};
    };
    const T_Vector2d p{cx + g.Uniform(-5, 5), cy + g.Uniform(-5, 5)};
    // Inside when p is on the inner side of every edge; skip points near an edge.
    double minSide = 1e300;
    bool in = true;
    for (int i = 0; i < count; ++i) {
      const T_Vector2d a = vertex(i), b = vertex(i + 1);
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      if (len < 1e-3) in = false, minSide = 0;
      const double side =
          ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / len * (clockwise ? -1 : 1);
      minSide = std::min(minSide, std::fabs(side));
      in = in && side > 0;
    }
    if (minSide < 1e-6) continue;
    inside += in;
    ASSERT_EQ(Polygon2d_ContainsPoint(&p, store.data(), count, 3 * sizeof(double), sizeof(double)),
              in ? 1 : 0)
        << n;
    if (count == 3) {
      const T_Vector2d a = vertex(0), b = vertex(1), c = vertex(2);
      ASSERT_EQ(Triangle2d_ContainsPoint(&p, &a, &b, &c), in ? 1 : 0) << n;
      ASSERT_EQ(Triangle2d_ContainsPointStrided(&p, store.data(), 3 * sizeof(double), sizeof(double)),
                in ? 1 : 0);
    }
  }
  EXPECT_GT(inside, 2000);
}

TEST(Containment, Cases) {
  const T_Vector2d a{0, 0}, b{1, 0}, c{0, 1};
  const T_Vector2d edge{0.5, 0}, corner{1, 0}, outside{0.6, 0.6}, centre{0.25, 0.25};
  EXPECT_EQ(Triangle2d_ContainsPoint(&centre, &a, &b, &c), 1);
  EXPECT_EQ(Triangle2d_ContainsPoint(&edge, &a, &b, &c), 1);  // edges included
  EXPECT_EQ(Triangle2d_ContainsPoint(&corner, &a, &b, &c), 1);
  EXPECT_EQ(Triangle2d_ContainsPoint(&outside, &a, &b, &c), 0);
  EXPECT_EQ(Triangle2d_ContainsPoint(&a, &a, &b, &b), 0);  // degenerate
  const T_Vector2f fa{0, 0}, fb{1, 0}, fc{0, 1}, fp{0.25f, 0.25f};
  EXPECT_EQ(Triangle2f_ContainsPoint(&fp, &fa, &fb, &fc), 1);
  const T_Vector2d square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(Polygon2d_ContainsPoint(&centre, square, 4, sizeof(T_Vector2d), 0), 1);
  EXPECT_EQ(Polygon2d_ContainsPoint(&centre, square, 2, sizeof(T_Vector2d), 0), 0);  // too few vertices
  const T_Vector2d far{3, 0.5};
  EXPECT_EQ(Polygon2d_ContainsPoint(&far, square, 4, sizeof(T_Vector2d), 0), 0);
}

TEST(Line2dIntersect, CrossingLiesOnBothLines) {
  Gen g(21u);
  for (int n = 0; n < 20000; ++n) {
    const T_Vector2d p1{g.Uniform(-5, 5), g.Uniform(-5, 5)}, d1{g.Uniform(-2, 2), g.Uniform(-2, 2)};
    const T_Vector2d p2{g.Uniform(-5, 5), g.Uniform(-5, 5)}, d2{g.Uniform(-2, 2), g.Uniform(-2, 2)};
    const double sine = (d1.x * d2.y - d1.y * d2.x) / std::hypot(d1.x, d1.y) / std::hypot(d2.x, d2.y);
    if (std::fabs(sine) < 1e-3) continue;
    const int normalize = g.Int(0, 1);
    T_Vector2d out;
    double t = 0;
    ASSERT_EQ(Line2d_Intersect(&out, &t, &p1, &d1, &p2, &d2, normalize), &out);
    // On line 1: perpendicular distance 0; on line 2: p2 + t d2 (d2 as used).
    const double off1 = ((out.x - p1.x) * d1.y - (out.y - p1.y) * d1.x) / std::hypot(d1.x, d1.y);
    ASSERT_NEAR(off1, 0, 1e-8);
    const double scale = normalize ? 1 / std::hypot(d2.x, d2.y) : 1;
    ASSERT_NEAR(out.x, p2.x + d2.x * scale * t, 1e-8);
    ASSERT_NEAR(out.y, p2.y + d2.y * scale * t, 1e-8);
    // The same through end points.
    const T_Vector2d b1{p1.x + d1.x, p1.y + d1.y}, b2{p2.x + d2.x, p2.y + d2.y};
    T_Vector2d viaPoints;
    ASSERT_EQ(Segment2d_LineIntersect(&viaPoints, nullptr, &p1, &b1, &p2, &b2, 0), &viaPoints);
    ASSERT_NEAR(viaPoints.x, out.x, 1e-8);
    ASSERT_NEAR(viaPoints.y, out.y, 1e-8);
  }
  const T_Vector2d p{0, 0}, d{1, 1}, q{0, 1}, e{-2, -2};
  T_Vector2d out{7, 7};
  EXPECT_EQ(Line2d_Intersect(&out, nullptr, &p, &d, &q, &e, 1), nullptr);  // parallel
  EXPECT_EQ(out.x, 7);
}

TEST(TriangleMeasures, AreaCircumradiusAndCircumcircle) {
  Gen g(22u);
  for (int n = 0; n < 20000; ++n) {
    const P3 pa = g.InCube(5), pb = g.InCube(5), pc = g.InCube(5);
    const T_Vector3d a = V3d(pa), b = V3d(pb), c = V3d(pc);
    const LD area = Len(Cross(Sub(pb, pa), Sub(pc, pa))) / 2;
    if (area < 1e-2L) continue;
    ASSERT_NEAR(Triangle3d_Area(&a, &b, &c), double(area), 1e-12);
    // The circumcentre is as far from all three corners as the circumradius says.
    double r3 = 0;
    T_Vector3d centre;
    ASSERT_EQ(Triangle3d_Circumcircle(&centre, &r3, &a, &b, &c), &centre);
    const double radius = Triangle3d_Circumradius(&a, &b, &c);
    EXPECT_EQ(r3, radius);
    const double tolerance = 1e-7 * (1 + radius * radius * radius);
    ASSERT_NEAR(Vector3d_Distance(&centre, &a), radius, tolerance) << n;
    ASSERT_NEAR(Vector3d_Distance(&centre, &b), radius, tolerance) << n;
    ASSERT_NEAR(Vector3d_Distance(&centre, &c), radius, tolerance) << n;

    const T_Vector2d a2{a.x, a.y}, b2{b.x, b.y}, c2{c.x, c.y};
    const double area2 = Triangle2d_Area(&a2, &b2, &c2);
    ASSERT_NEAR(area2,
                std::fabs(double((pb[0] - pa[0]) * (pc[1] - pa[1]) - (pb[1] - pa[1]) * (pc[0] - pa[0]))) / 2,
                1e-12);
    if (area2 < 1e-2) continue;
    T_Vector2d centre2;
    double r2 = 0;
    Triangle2d_Circumcircle(&centre2, &r2, &a2, &b2, &c2);
    const double radius2 = Triangle2d_Circumradius(&a2, &b2, &c2);
    const double tolerance2 = 1e-7 * (1 + radius2 * radius2 * radius2);
    ASSERT_NEAR(r2, radius2, tolerance2) << n;
    ASSERT_NEAR(Vector2d_Distance(&centre2, &a2), radius2, tolerance2) << n;
    ASSERT_NEAR(Vector2d_Distance(&centre2, &c2), radius2, tolerance2) << n;
  }
  // Right triangle: the centre is the hypotenuse's midpoint.
  const T_Vector2d a{0, 0}, b{4, 0}, c{0, 3};
  T_Vector2d centre{};
  double r = 0;
  Triangle2d_Circumcircle(&centre, &r, &a, &b, &c);
  EXPECT_DOUBLE_EQ(centre.x, 2);
  EXPECT_DOUBLE_EQ(centre.y, 1.5);
  EXPECT_DOUBLE_EQ(r, 2.5);
  EXPECT_DOUBLE_EQ(Triangle2d_Circumradius(&a, &b, &c), 2.5);
  EXPECT_DOUBLE_EQ(Triangle2d_Area(&a, &b, &c), 6);
  // Collinear points: no area, no radius, the 2D centre left alone.
  const T_Vector2d m{2, 0};
  centre = {9, 9};
  Triangle2d_Circumcircle(&centre, &r, &a, &m, &b);
  EXPECT_EQ(centre.x, 9);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Triangle2d_Circumradius(&a, &m, &b), 0);
  const T_Vector3f fa{0, 0, 0}, fb{4, 0, 0}, fc{0, 3, 0};
  EXPECT_FLOAT_EQ(Triangle3f_Circumradius(&fa, &fb, &fc), 2.5f);
}

TEST(Planes, SignedDistanceAndLineCrossing) {
  const T_Vector3d q{0, 0, 2}, n{0, 0, 4}, p{1, 1, 5};
  EXPECT_EQ(Plane3d_SignedDistance(&p, &q, &n, 0), 12);
  EXPECT_DOUBLE_EQ(Plane3d_SignedDistance(&p, &q, &n, 1), 3);
  const T_Vector3d d{0, 0, -2};
  T_Vector3d hit;
  // t in units of d; with normalize set, the distance along d.
  EXPECT_DOUBLE_EQ(Line3d_PlaneIntersect(&hit, &p, &d, &q, &n, 0), 1.5);
  EXPECT_DOUBLE_EQ(hit.z, 2);
  EXPECT_EQ(hit.x, 1);
  EXPECT_DOUBLE_EQ(Line3d_PlaneIntersect(nullptr, &p, &d, &q, &n, 1), 3);
  const T_Vector3f fq{0, 0, 2}, fn{0, 0, 1}, fp{1, 1, 5}, fd{0, 0, -1};
  EXPECT_FLOAT_EQ(Line3f_PlaneIntersect(nullptr, &fp, &fd, &fq, &fn, 1), 3);
}

TEST(Box3dOverlapsTriangle, AgainstSeparatingAxisOracle) {
  Gen g(23u);
  int hits = 0, misses = 0;
  for (int n = 0; n < 50000; ++n) {
    const auto [c1, c2] = Corners<T_Vector3d>(g, g.RandomBox(0.05, 10));
    const Box box = BoxOf(c1, c2);
    const Tri t = RandomTriangle(g, box);
    const T_Vector3d t0 = V3d(t[0]), t1 = V3d(t[1]), t2 = V3d(t[2]);
    const LD band = 1e-6L * box.MaxExtent();
    const int got = Box3d_OverlapsTriangle(&c1, &c2, &t0, &t1, &t2);
    if (SatOverlaps(t, box.Grown(-band))) {
      ++hits;
      ASSERT_EQ(got, 1) << n;
    } else if (!SatOverlaps(t, box.Grown(band))) {
      ++misses;
      ASSERT_EQ(got, 0) << n;
    }
  }
  EXPECT_GT(hits, 10000);
  EXPECT_GT(misses, 10000);
}

}  // namespace
