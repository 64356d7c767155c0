/*
 * Tests for a C-style math library: scalar helpers, 2-, 3- and 4-component vectors in double and
 * float (with some integer, byte and short forms), rays, segments, 16-byte compares and
 * fixed-capacity strings. Most vector functions write through an output pointer and return that
 * pointer, so results are checked straight from the call. Many checks are exact, often bit for
 * bit: they pin the order of each sum, that float versions compute in float, the small guard added
 * to lengths before dividing, and that min and max return their second argument on ties and NaN.
 * One test also requires every operation to accept an output that is one of its inputs.
 */
#include "core/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Comparisons with NaN are always false, so tests that use it check with std::isnan rather than
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparing raw bits tells NaN payloads and signed zeros apart, which == cannot: NaN never equals
// itself and -0.0 equals 0.0.
uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }
uint32_t bitsOf(float v) { return std::bit_cast<uint32_t>(v); }

// Exact equality, so only inputs whose results are exact in double fit this helper.
void expectVec(const T_Vector3d& v, double x, double y, double z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scalars and fixed values

TEST(MathScalar, FixedValues) {
  EXPECT_EQ(MathLib_Version(), int64_t{140112220512});
  // The NaN constants must have every bit set, not just be some NaN.
  EXPECT_EQ(bitsOf(Scalard_NaN()), ~uint64_t{0});
  EXPECT_EQ(bitsOf(Scalarf_NaN()), ~uint32_t{0});
  // The first argument goes in the low byte: 0x12 low and 0x34 high make 0x3412.
  EXPECT_EQ(Vector2b_Make(0x12, 0x34), 0x3412);
  EXPECT_EQ(Vector2s_Make(0x1234, 0x5678), 0x56781234u);
  // -1 as a 16-bit value is 0xFFFF; it must land as those 16 bits only, leaving the high half to
  // the second argument.
  EXPECT_EQ(Vector2s_Make(-1, 2), 0x0002FFFFu);  // no sign spill into the high half
  int32_t i = 0;
  EXPECT_EQ(Scalari_Set(&i, -7), &i);
  EXPECT_EQ(i, -7);
}

// The cases fit a rule of the form a < b ? a : b: when the comparison is false (a tie or a NaN) b
// comes back, so {NaN, 1} gives 1 and {1, NaN} gives NaN.
TEST(MathScalar, MinMaxSecondWinsOnTiesAndNaN) {
  struct Case {
    double a, b, min, max;
  };
  const Case cases[] = {
      {1, 2, 1, 2}, {2, 1, 1, 2}, {-3, -3, -3, -3}, {kNaN, 1, 1, 1}, {1, kNaN, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    const double mn = Scalard_Min(c.a, c.b), mx = Scalard_Max(c.a, c.b);
    EXPECT_EQ(std::isnan(mn), std::isnan(c.min)) << c.a << " " << c.b;
    EXPECT_EQ(std::isnan(mx), std::isnan(c.max)) << c.a << " " << c.b;
    if (!std::isnan(c.min)) {
      EXPECT_EQ(mn, c.min);
    }
    if (!std::isnan(c.max)) {
      EXPECT_EQ(mx, c.max);
    }
    // For the float version equality holds exactly when the expected minimum is a number, since
    // NaN == NaN is false.
    EXPECT_EQ(Scalarf_Min(float(c.a), float(c.b)) == float(c.min), !std::isnan(c.min));
  }
  // On equality the second argument is the one returned: visible with signed zeros.
  EXPECT_FALSE(std::signbit(Scalard_Min(-0.0, 0.0)));
  // 0.0 < -0.0 is false, so the second argument, -0.0, is returned.
  EXPECT_TRUE(std::signbit(Scalard_Min(0.0, -0.0)));
  EXPECT_FALSE(std::signbit(Scalard_Max(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(Scalarf_Max(0.0f, -0.0f)));
}

// Both bounds are inclusive and may come in either order; a NaN value or a NaN bound gives 0, as
// in {0.5, NaN, 1}.
TEST(MathScalar, InRangeTakesBoundsInEitherOrder) {
  struct Case {
    double v, b1, b2;
    int expected;
  };
  const Case cases[] = {
      {5, 10, 0, 1},    {5, 0, 10, 1},    {10, 0, 10, 1}, {0, 0, 10, 1},   {0, 10, 0, 1},
      {-0.5, 0, 10, 0}, {10.5, 10, 0, 0}, {3, 3, 3, 1},   {kNaN, 0, 1, 0}, {0.5, kNaN, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scalard_InRange(c.v, c.b1, c.b2), c.expected) << c.v << " in " << c.b1 << ", " << c.b2;
    EXPECT_EQ(Scalarf_InRange(float(c.v), float(c.b1), float(c.b2)), c.expected);
  }
}

TEST(MathScalar, Lerp) {
  // 1 + (3 - 1) * 0.25 = 1.5, exact in binary, so plain equality works.
  EXPECT_EQ(Scalard_Lerp(1, 3, 0.25), 1.5);
  EXPECT_EQ(Scalarf_Lerp(-2, 2, 0.75f), 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Normalising and lengths

TEST(MathVector, NormalizeGuardsKeepZeroAtZero) {
  // Each zero vector is normalised in place; the guard on the length keeps the divisor non-zero,
  // so the result stays 0 rather than NaN.
  T_Vector2d z2{0, 0};
  T_Vector3d z3{0, 0, 0};
  T_Vector4d z4{0, 0, 0, 0};
  T_Vector3f z3f{0, 0, 0};
  Vector2d_Normalize(&z2, &z2);
  Vector3d_Normalize(&z3, &z3);
  Vector4d_Normalize(&z4, &z4);
  Vector3f_Normalize(&z3f, &z3f);
  EXPECT_TRUE(z2.x == 0 && z2.y == 0);
  expectVec(z3, 0, 0, 0);
  EXPECT_TRUE(z4.x == 0 && z4.y == 0 && z4.z == 0 && z4.w == 0);
  EXPECT_TRUE(z3f.x == 0 && z3f.y == 0 && z3f.z == 0);

  const T_Vector3d a{1, 2, 3};
  T_Vector3d d;
  // The direction from a point to itself is the zero vector, by the same guard.
  expectVec(*Vector3d_Direction(&d, &a, &a), 0, 0, 0);
  T_Vector3d s;
  expectVec(*Vector3d_SetLength(&s, &z3, 5), 0, 0, 0);
}

TEST(MathVector, NormalizeScalesByReciprocalOfGuardedLength) {
  const T_Vector3d v{3, 0, 4};
  T_Vector3d n;
  Vector3d_Normalize(&n, &v);
  // 5 + 1e-150 rounds to 5 in double, so r is 0.2 rounded, and the components must equal 3 * r and
  // 4 * r exactly.
  const double r = 1.0 / (5.0 + 1e-150);
  expectVec(n, 3 * r, 0, 4 * r);
  EXPECT_NEAR(n.x, 0.6, 1e-15);
  EXPECT_NEAR(n.z, 0.8, 1e-15);

  // The guard shows on tiny vectors: 1e-150 in double, 1e-16 in float.
  const T_Vector3d tiny{1e-150, 0, 0};
  // Length 1e-150 plus guard 1e-150 is 2e-150, so x becomes 1e-150 / 2e-150 = 0.5.
  EXPECT_DOUBLE_EQ(Vector3d_Normalize(&n, &tiny)->x, 0.5);
  const T_Vector3f tinyf{1e-16f, 0, 0};
  T_Vector3f nf;
  // The float guard is 1e-16f: 1e-16 / 2e-16 = 0.5.
  EXPECT_FLOAT_EQ(Vector3f_Normalize(&nf, &tinyf)->x, 0.5f);
  const T_Vector3f unitf{1e-3f, 0, 0};
  // At length 1e-3 the float guard is lost in rounding and the unit length comes out.
  EXPECT_FLOAT_EQ(Vector3f_Normalize(&nf, &unitf)->x, 1.0f);

  T_Vector2d s2;
  const T_Vector2d v2{0, -2};
  Vector2d_SetLength(&s2, &v2, 7);
  EXPECT_EQ(s2.x, 0);
  // SetLength scales by 7 / (2 + guard), which makes y = -7.
  EXPECT_EQ(s2.y, -2 * (7 / (2 + 1e-150)));
}

TEST(MathVector, FloatTwinsComputeInFloat) {
  // 1 + 1e8 rounds back to 1e8 in float but not in double.
  const T_Vector3f a{1, 1e8f, -1e8f}, ones{1, 1, 1};
  EXPECT_EQ(Vector3f_Dot(&a, &ones), 0.0f);
  const T_Vector3d ad{1, 1e8, -1e8}, onesd{1, 1, 1};
  EXPECT_EQ(Vector3d_Dot(&ad, &onesd), 1.0);

  // Normalize: length rounded to float, then 1 / (L + 1e-16f), then the products, all in
  // float. Checked bit for bit on many inputs.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1000, 1000);
  for (int i = 0; i < 2000; ++i) {
    const T_Vector3f v{u(rng), u(rng), u(rng)};
    // The reference sums x, then y, then z in float; bit equality below holds only if the library
    // uses this same order and precision.
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float r = 1.0f / (len + 1e-16f);
    T_Vector3f n;
    Vector3f_Normalize(&n, &v);
    ASSERT_EQ(bitsOf(n.x), bitsOf(v.x * r));
    ASSERT_EQ(bitsOf(n.y), bitsOf(v.y * r));
    ASSERT_EQ(bitsOf(n.z), bitsOf(v.z * r));
    ASSERT_EQ(bitsOf(Vector3f_Length(&v)), bitsOf(len));
  }
}

TEST(MathVector, SumsRunFromFirstComponentToLast) {
  // (1 + 1e16) - 1e16 is 0 left to right, 1 right to left.
  const T_Vector3d a{1, 1e16, -1e16}, ones{1, 1, 1};
  EXPECT_EQ(Vector3d_Dot(&a, &ones), 0.0);
  const T_Vector4d a4{1, 1e16, -1e16, 0}, ones4{1, 1, 1, 1};
  EXPECT_EQ(Vector4d_Dot(&a4, &ones4), 0.0);
  // Lengths and distances, exact cases.
  const T_Vector3d p{1, 2, 2}, q{4, 6, 2};
  EXPECT_EQ(Vector3d_Length(&p), 3.0);
  EXPECT_EQ(Vector3d_LengthSq(&p), 9.0);
  EXPECT_EQ(Vector3d_Distance(&p, &q), 5.0);
  // Argument order does not matter: 3² + 4² + 0² = 25 either way.
  EXPECT_EQ(Vector3d_DistanceSq(&q, &p), 25.0);
  const T_Vector2f pf{3, 4};
  EXPECT_EQ(Vector2f_Length(&pf), 5.0f);
  const T_Vector4d nan4{1, kNaN, 0, 0};
  // A NaN component carries through to the length.
  EXPECT_TRUE(std::isnan(Vector4d_Length(&nan4)));
}

// ---------------------------------------------------------------------------------------------
// Component-wise operations

TEST(MathVector, ComponentWiseOperations) {
  const T_Vector3d a{1, -2, 4}, b{3, 5, -1};
  T_Vector3d o;
  expectVec(*Vector3d_Add(&o, &a, &b), 4, 3, 3);
  expectVec(*Vector3d_Subtract(&o, &a, &b), -2, -7, 5);
  expectVec(*Vector3d_Scale(&o, &a, 2), 2, -4, 8);
  // Per-axis factors: (1·2, -2·3, 4·0.5) = (2, -6, 2).
  expectVec(*Vector3d_ScaleAxes(&o, &a, 2, 3, 0.5), 2, -6, 2);
  expectVec(*Vector3d_AddScalar(&o, &a, 1), 2, -1, 5);
  // a + b·2 = (1 + 6, -2 + 10, 4 - 2) = (7, 8, 2).
  expectVec(*Vector3d_AddScaled(&o, &a, &b, 2), 7, 8, 2);
  expectVec(*Vector3d_AddXYZ(&o, &a, 1, 2, 3), 2, 0, 7);
  expectVec(*Vector3d_Lerp(&o, &a, &b, 0.5), 2, 1.5, 1.5);
  expectVec(*Vector3d_Midpoint(&o, &a, &b), 2, 1.5, 1.5);
  // a·b + a per component: (3 + 1, -10 - 2, -4 + 4) = (4, -12, 0).
  expectVec(*Vector3d_MulAdd(&o, &a, &b, &a), 4, -12, 0);
  EXPECT_EQ(Vector3d_Dot(&a, &b), 3 - 10 - 4);

  const T_Vector4d a4{1, 2, 3, 4}, b4{4, 3, 2, 1};
  T_Vector4d o4;
  Vector4d_AddXYZW(&o4, &a4, 1, 1, 1, 1);
  EXPECT_TRUE(o4.x == 2 && o4.y == 3 && o4.z == 4 && o4.w == 5);
  // 1/3 is not exact in binary, so these are checked only to within a few units of the last place:
  // x = 1 + (1/3)·3 ≈ 2.
  Vector4d_Lerp(&o4, &a4, &b4, 1.0 / 3);
  EXPECT_DOUBLE_EQ(o4.x, 2);
  EXPECT_DOUBLE_EQ(o4.w, 3);
  const T_Vector2f a2{1, 2};
  T_Vector2f o2;
  Vector2f_AddXY(&o2, &a2, 0.5f, -2);
  EXPECT_TRUE(o2.x == 1.5f && o2.y == 0);
  Vector2f_ScaleAxes(&o2, &a2, -1, 3);
  EXPECT_TRUE(o2.x == -1 && o2.y == 6);
}

TEST(MathVector, InterpolationsFollowTheirOrderOfOperations) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> u(-100, 100);
  for (int i = 0; i < 1000; ++i) {
    const T_Vector2d a{u(rng), u(rng)}, b{u(rng), u(rng)};
    const double t = u(rng) / 100;
    T_Vector2d o;
    Vector2d_Lerp(&o, &a, &b, t);
    // Exact equality ties the library to this formula operation by operation; a form such as a·(1
    // - t) + b·t would round differently.
    ASSERT_EQ(o.x, a.x + t * (b.x - a.x));
    ASSERT_EQ(o.y, a.y + t * (b.y - a.y));
    ASSERT_EQ(Scalard_Lerp(a.x, b.x, t), a.x + (b.x - a.x) * t);
    Vector2d_Midpoint(&o, &a, &b);
    // The midpoint is the sum halved, not a + (b - a) / 2.
    ASSERT_EQ(o.x, (a.x + b.x) * 0.5);
    const T_Vector2f af{float(a.x), float(a.y)}, bf{float(b.x), float(b.y)};
    const float tf = float(t);
    T_Vector2f of;
    Vector2f_Lerp(&of, &af, &bf, tf);
    ASSERT_EQ(of.y, af.y + tf * (bf.y - af.y));
    ASSERT_EQ(Scalarf_Lerp(af.x, bf.x, tf), af.x + (bf.x - af.x) * tf);
  }
}

TEST(MathVector, MinMaxTakeSecondOnTiesAndNaN) {
  const T_Vector3d a{1, 5, 2}, b{3, 4, 2};
  T_Vector3d o;
  expectVec(*Vector3d_Min(&o, &a, &b), 1, 4, 2);
  expectVec(*Vector3d_Max(&o, &a, &b), 3, 5, 2);

  // Per axis: x has NaN first, so 7 comes back; y has NaN second, so NaN; z ties -0.0 with 0.0, so
  // the second, +0.0, comes back from both Min and Max.
  const T_Vector3d n{kNaN, 1, -0.0}, m{7, kNaN, 0.0};
  Vector3d_Min(&o, &n, &m);
  EXPECT_EQ(o.x, 7);
  EXPECT_TRUE(std::isnan(o.y));
  EXPECT_FALSE(std::signbit(o.z));
  Vector3d_Max(&o, &n, &m);
  EXPECT_EQ(o.x, 7);
  EXPECT_TRUE(std::isnan(o.y));
  EXPECT_FALSE(std::signbit(o.z));

  T_Vector3d lo, hi;
  // MinMax fills its first output with the minima and returns it; MaxMin fills its first output
  // with the maxima and returns that.
  EXPECT_EQ(Vector3d_MinMax(&lo, &hi, &a, &b), &lo);
  expectVec(lo, 1, 4, 2);
  expectVec(hi, 3, 5, 2);
  EXPECT_EQ(Vector3d_MaxMin(&hi, &lo, &b, &a), &hi);
  expectVec(lo, 1, 4, 2);
  expectVec(hi, 3, 5, 2);
  // Outputs aliasing the inputs, crosswise.
  T_Vector3d p = a, q = b;
  // Each output is also the other call's input: both inputs must be read before either output is
  // written.
  Vector3d_MinMax(&q, &p, &p, &q);
  expectVec(q, 1, 4, 2);
  expectVec(p, 3, 5, 2);
}

TEST(MathVector, CrossProducts) {
  const T_Vector3d x{1, 0, 0}, y{0, 1, 0};
  T_Vector3d o;
  expectVec(*Vector3d_Cross(&o, &x, &y), 0, 0, 1);
  expectVec(*Vector3d_Cross(&o, &y, &x), 0, 0, -1);
  const T_Vector3d a{1, 2, 3}, b{-4, 5, 0.5};
  // Components ay·bz - az·by, az·bx - ax·bz, ax·by - ay·bx.
  expectVec(*Vector3d_Cross(&o, &a, &b), 2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4);

  const T_Vector2d p{2, 3}, q{5, 7};
  // The 2D cross product is a scalar: 2·7 - 3·5 = -1.
  EXPECT_EQ(Vector2d_Cross(&p, &q), 2 * 7 - 3 * 5);
  T_Vector3d cz{9, 9, 9};
  // All three components are written: the 9s in x and y become 0, and z gets the 2D cross product.
  expectVec(*Vector2d_CrossZ(&cz, &p, &q), 0, 0, -1);
  const T_Vector2f pf{2, 3}, qf{5, 7};
  EXPECT_EQ(Vector2f_Cross(&pf, &qf), -1.0f);
}

TEST(MathVector, Reflect) {
  const T_Vector3d v{1, -1, 0}, n{0, 1, 0}, n2{0, 2, 0};
  T_Vector3d o;
  // With 0 the normal is used as given: (1, -1, 0) - 2·(-1)·(0, 1, 0) = (1, 1, 0). With 1 its
  // length stops mattering: n2 of length 2 gives the same result, up to rounding.
  expectVec(*Vector3d_Reflect(&o, &v, &n, 0), 1, 1, 0);
  Vector3d_Reflect(&o, &v, &n2, 1);
  EXPECT_DOUBLE_EQ(o.x, 1);
  EXPECT_DOUBLE_EQ(o.y, 1);
  EXPECT_EQ(o.z, 0);
  const T_Vector2f vf{3, -2}, nf{0, 1};
  T_Vector2f of;
  Vector2f_Reflect(&of, &vf, &nf, 0);
  EXPECT_TRUE(of.x == 3 && of.y == 2);
  Vector2f_Reflect(&of, &vf, &nf, 1);
  EXPECT_FLOAT_EQ(of.y, 2);
}

// Every operation may write its result over any of its inputs.
TEST(MathVector, OutputMayAliasAnyInput) {
  using Op = std::function<void(T_Vector3d*, const T_Vector3d*, const T_Vector3d*)>;
  // Each operation is wrapped to one signature; unary ones ignore their second input.
  const std::vector<std::pair<std::string, Op>> ops = {
      {"Add", [](auto o, auto a, auto b) { Vector3d_Add(o, a, b); }},
      {"Subtract", [](auto o, auto a, auto b) { Vector3d_Subtract(o, a, b); }},
      {"Cross", [](auto o, auto a, auto b) { Vector3d_Cross(o, a, b); }},
      {"Direction", [](auto o, auto a, auto b) { Vector3d_Direction(o, a, b); }},
      {"AddScaled", [](auto o, auto a, auto b) { Vector3d_AddScaled(o, a, b, 0.75); }},
      {"Lerp", [](auto o, auto a, auto b) { Vector3d_Lerp(o, a, b, 0.3); }},
      {"Midpoint", [](auto o, auto a, auto b) { Vector3d_Midpoint(o, a, b); }},
      {"Min", [](auto o, auto a, auto b) { Vector3d_Min(o, a, b); }},
      {"Max", [](auto o, auto a, auto b) { Vector3d_Max(o, a, b); }},
      {"Reflect", [](auto o, auto a, auto b) { Vector3d_Reflect(o, a, b, 1); }},
      {"MulAdd", [](auto o, auto a, auto b) { Vector3d_MulAdd(o, a, b, a); }},
      {"MulAddC", [](auto o, auto a, auto b) { Vector3d_MulAdd(o, b, b, a); }},
      {"Normalize", [](auto o, auto a, auto) { Vector3d_Normalize(o, a); }},
      {"SetLength", [](auto o, auto a, auto) { Vector3d_SetLength(o, a, 3); }},
  };
  const T_Vector3d a{1.5, -2, 0.25}, b{-3, 0.5, 4};
  for (const auto& [name, op] : ops) {
    T_Vector3d expected;
    // The reference result goes to a separate output before the aliased runs.
    op(&expected, &a, &b);
    T_Vector3d first = a, second = b;
    op(&first, &first, &second);
    // memcmp demands identical bits, not just equal values.
    EXPECT_EQ(std::memcmp(&first, &expected, sizeof first), 0) << name << " out == a";
    // The aliased run wrote over first, so it is reset before the next one.
    first = a;
    op(&second, &first, &second);
    EXPECT_EQ(std::memcmp(&second, &expected, sizeof second), 0) << name << " out == b";
  }
}

// ---------------------------------------------------------------------------------------------
// Setters, copies and conversions

TEST(MathVector, SettersStoreComponentsInOrder) {
  T_Vector4d v4;
  EXPECT_EQ(Vector4d_Set(&v4, 1, 2, 3, 4), &v4);
  EXPECT_TRUE(v4.x == 1 && v4.y == 2 && v4.z == 3 && v4.w == 4);
  T_Vector3f v3;
  Vector3f_Init(&v3, 0.5f, -1, 2);
  EXPECT_TRUE(v3.x == 0.5f && v3.y == -1 && v3.z == 2);
  T_Vector2i i2;
  Vector2i_Assign(&i2, -1, -1);
  EXPECT_TRUE(i2.x == -1 && i2.y == -1);
  T_Vector4i r;
  Vector4i_Init(&r, 0, 16, 32, 48);
  EXPECT_TRUE(r.x == 0 && r.y == 16 && r.z == 32 && r.w == 48);
  T_Vector3b b3;
  Vector3b_Init(&b3, 1, 2, 255);
  EXPECT_EQ(b3.z, 255);
  T_Vector4s s4;
  Vector4s_Init(&s4, -32768, 0, 1, 32767);
  EXPECT_TRUE(s4.x == -32768 && s4.w == 32767);

  T_Ray3d ray;
  Ray3d_Init(&ray, 1, 2, 3, 4, 5, 6);
  EXPECT_TRUE(ray.origin.x == 1 && ray.origin.z == 3 && ray.direction.x == 4 && ray.direction.z == 6);
  T_Ray4i ray4;
  Ray4i_Init(&ray4, 1, 2, 3, 4, 5, 6, 7, 8);
  EXPECT_TRUE(ray4.origin.w == 4 && ray4.direction.x == 5 && ray4.direction.w == 8);

  // Raw words go in unchanged, NaN payloads included.
  T_Vector3d bits;
  // The words are stored as bit patterns: all ones, the pattern of 1.0 and the sign bit alone,
  // which is -0.0.
  Vector3d_InitBits(&bits, ~uint64_t{0}, 0x3FF0000000000000u, 0x8000000000000000u);
  EXPECT_EQ(bitsOf(bits.x), ~uint64_t{0});
  EXPECT_EQ(bits.y, 1.0);
  EXPECT_TRUE(std::signbit(bits.z));
  T_Vector4f bitsf;
  // A NaN with a payload bit and the all-ones word are both kept exactly.
  Vector4f_InitBits(&bitsf, 0x3F800000u, 0x7FC00001u, 0, 0xFFFFFFFFu);
  EXPECT_EQ(bitsf.x, 1.0f);
  EXPECT_EQ(bitsOf(bitsf.y), 0x7FC00001u);
  EXPECT_EQ(bitsOf(bitsf.w), 0xFFFFFFFFu);
}

TEST(MathVector, CopiesKeepBitsConversionsRound) {
  T_Vector3d nan;
  // Copies must reproduce these NaN words bit for bit, as memcmp checks.
  Vector3d_InitBits(&nan, ~uint64_t{0}, 0x7FF0000000000001u, 0);
  T_Vector3d copy;
  Vector3d_Copy(&copy, &nan);
  EXPECT_EQ(std::memcmp(&copy, &nan, sizeof copy), 0);
  T_Ray4f r4{{1, 2, 3, 4}, {5, 6, 7, 8}}, r4copy;
  Ray4f_Copy(&r4copy, &r4);
  EXPECT_EQ(std::memcmp(&r4copy, &r4, sizeof r4), 0);

  const T_Vector3d d{0.1, 0.2, 0.3};
  T_Vector3f f;
  Vector3f_FromVector3d(&f, &d);
  // Narrowing rounds to the same float the literals 0.1f, 0.2f and 0.3f have.
  EXPECT_TRUE(f.x == 0.1f && f.y == 0.2f && f.z == 0.3f);
  T_Vector3d back;
  Vector3d_FromVector3f(&back, &f);
  EXPECT_TRUE(back.x == double(0.1f) && back.y == double(0.2f) && back.z == double(0.3f));
  // Widening back gives the float's value, not the original 0.1.
  EXPECT_NE(back.x, 0.1);

  const T_Ray3d ray{{0.1, 1e300, -0.0}, {1, 2, 3}};
  T_Ray3f rayf;
  Ray3f_FromRay3d(&rayf, &ray);
  EXPECT_EQ(rayf.origin.x, 0.1f);
  // 1e300 overflows float and becomes infinity; -0.0 keeps its sign.
  EXPECT_TRUE(std::isinf(rayf.origin.y));
  EXPECT_TRUE(std::signbit(rayf.origin.z));
  EXPECT_EQ(rayf.direction.z, 3.0f);
  T_Ray2d ray2;
  const T_Ray2f ray2f{{0.1f, 2}, {3, 4}};
  Ray2d_FromRay2f(&ray2, &ray2f);
  EXPECT_EQ(ray2.origin.x, double(0.1f));
  EXPECT_EQ(ray2.direction.y, 4.0);
}

TEST(MathVector, Bytes16Equal) {
  // Fifteen characters and the terminating zero fill all 16 bytes.
  const char magic[16] = "LUNEDRA_SCN_BIN";
  char other[16];
  std::memcpy(other, magic, 16);
  EXPECT_EQ(Bytes16_Equal(magic, other), 1);
  for (int i = 0; i < 16; ++i) {
    std::memcpy(other, magic, 16);
    // One bit is flipped in each byte in turn; every flip must be caught, so all 16 bytes are
    // compared.
    other[i] ^= 0x01;
    EXPECT_EQ(Bytes16_Equal(magic, other), 0) << "byte " << i;
  }
  // No alignment is required of either record.
  char shifted[17];
  // shifted + 1 sits one byte off the array's start.
  std::memcpy(shifted + 1, magic, 16);
  EXPECT_EQ(Bytes16_Equal(shifted + 1, magic), 1);
}

TEST(MathVector, SegmentStretch) {
  T_Vector3d p{0, 0, 0}, q{2, 4, 0};
  // Each end moves outward by amount times half the segment, which scales the length by 1 + amount
  // about the midpoint: (0,0)-(2,4) with 1 becomes (-1,-2)-(3,6), and 0-4 with -0.5 becomes 1-3.
  Segment3d_Stretch(&p, &q, 1);
  expectVec(p, -1, -2, 0);
  expectVec(q, 3, 6, 0);
  T_Vector3f pf{0, 0, 0}, qf{4, 0, 0};
  Segment3f_Stretch(&pf, &qf, -0.5f);
  EXPECT_TRUE(pf.x == 1 && qf.x == 3);
}

// ---------------------------------------------------------------------------------------------
// Fixed-capacity strings

namespace {

template <class S, class C> void checkStringCopy(S* (*copy)(S*, const C*)) {
  // The capacity N comes from the extent of the type's text array, so one template serves every
  // width and character type.
  constexpr std::size_t N = std::extent_v<decltype(S::text)>;
  SCOPED_TRACE(N);
  // A source of N or more units is cut to N - 1 and a zero.
  for (std::size_t len : {N - 1, N, N + 8}) {
    std::basic_string<C> source;
    for (std::size_t i = 0; i < len; ++i) source.push_back(C('a' + i % 26));
    S out;
    // Filling with '#' shows which units the copy writes.
    std::fill(std::begin(out.text), std::end(out.text), C('#'));
    EXPECT_EQ(copy(&out, source.c_str()), &out);
    EXPECT_EQ(std::basic_string<C>(out.text), source.substr(0, N - 1)) << len;
  }
  // A shorter source: its zero is copied; the units after it up to N - 2 keep their
  // contents, and unit N - 1 is zeroed.
  S out;
  std::fill(std::begin(out.text), std::end(out.text), C('#'));
  const C shortSource[] = {C('h'), C('i'), C(0)};
  copy(&out, shortSource);
  EXPECT_EQ(out.text[0], C('h'));
  EXPECT_EQ(out.text[1], C('i'));
  EXPECT_EQ(out.text[2], C(0));
  for (std::size_t i = 3; i < N - 1; ++i) EXPECT_EQ(out.text[i], C('#')) << i;
  EXPECT_EQ(out.text[N - 1], C(0));
}

}  // namespace

TEST(MathString, CopiesCutToCapacityAndAlwaysEndInZero) {
  // All four capacities in both narrow and wide characters.
  checkStringCopy(String32_Copy);
  checkStringCopy(String64_Copy);
  checkStringCopy(String128_Copy);
  checkStringCopy(String256_Copy);
  checkStringCopy(WString32_Copy);
  checkStringCopy(WString64_Copy);
  checkStringCopy(WString128_Copy);
  checkStringCopy(WString256_Copy);

  T_String32 s;
  String32_Copy(&s, "0123456789012345678901234567890123456789");
  // Forty characters cut to 31 and a zero in the 32-unit buffer.
  EXPECT_STREQ(s.text, "0123456789012345678901234567890");
}
