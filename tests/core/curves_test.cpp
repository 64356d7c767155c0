/*
 * Tests the curve helpers of core/curves.h: ease-in-out and its lerp, cubic Hermite and Bézier
 * evaluation with tangents in scalar and vector forms, an inverse Bézier ease that solves for the
 * parameter reaching a given x, and multilinear lookup tables in one to four dimensions. Exact
 * values at ends and simple points are checked alongside random sweeps with fixed seeds, compared
 * against independent reference formulas.
 */
#include "core/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(EaseInOut, ValuesAndBranchJoin) {
  // The values fit 2t² below one half and 1 − 2(1 − t)² above it; for example, 2 × 0.25² = 0.125.
  const struct { double t, expected; } cases[] = {{0, 0}, {0.25, 0.125}, {0.5, 0.5}, {0.75, 0.875}, {1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Scalard_EaseInOut(c.t), c.expected) << c.t;
    EXPECT_EQ(Scalarf_EaseInOut(float(c.t)), float(c.expected)) << c.t;
  }
  // The two branches meet at 0.5 with the same value.
  EXPECT_NEAR(Scalard_EaseInOut(std::nextafter(0.5, 0.0)), 0.5, 1e-15);
  // The eased weight scales the span: 10 + 10 × 0.125 = 11.25, and below, −4 + 8 × 0.875 = 3.
  EXPECT_EQ(Scalard_LerpEaseInOut(10, 20, 0.25), 11.25);
  EXPECT_EQ(Scalard_LerpEaseInOut(10, 20, 1), 20);
  EXPECT_EQ(Scalarf_LerpEaseInOut(-4, 4, 0.75f), 3);
}

TEST(Hermite, EndsMidpointAndAliasing) {
  const T_Vector3d p0{1, 2, 3}, m0{10, -4, 0.5}, p1{-2, 7, 4}, m1{3, 3, -8};
  T_Vector3d out;
  // The ends whatever the tangents.
  Vector3d_Hermite(&out, &p0, &m0, &p1, &m1, 0);
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.y, 2);
  EXPECT_EQ(out.z, 3);
  Vector3d_Hermite(&out, &p0, &m0, &p1, &m1, 1);
  EXPECT_EQ(out.x, -2);
  EXPECT_EQ(out.y, 7);
  EXPECT_EQ(out.z, 4);
  // Midway: the mean of the ends plus an eighth of the tangents' difference.
  Vector3d_Hermite(&out, &p0, &m0, &p1, &m1, 0.5);
  EXPECT_DOUBLE_EQ(out.x, (1 - 2) / 2.0 + (10 - 3) / 8.0);
  EXPECT_DOUBLE_EQ(out.z, (3 + 4) / 2.0 + (0.5 + 8) / 8.0);
  // The output may be an input.
  T_Vector3d a = p0;
  Vector3d_Hermite(&a, &a, &m0, &p1, &m1, 0.5);
  EXPECT_EQ(a.x, out.x);

  const T_Vector2f f0{0, 0}, fm0{0, 0}, f1{4, 8}, fm1{0, 0};
  T_Vector2f f;
  // With zero tangents the midpoint is the mean of the ends: (0 + 4)/2 and (0 + 8)/2.
  Vector2f_Hermite(&f, &f0, &fm0, &f1, &fm1, 0.5f);
  EXPECT_EQ(f.x, 2);
  EXPECT_EQ(f.y, 4);
  const T_Vector4d q0{1, 1, 1, 1}, q1{2, 2, 2, 2}, zero{0, 0, 0, 0};
  T_Vector4d q;
  Vector4d_Hermite(&q, &q0, &zero, &q1, &zero, 1);
  EXPECT_EQ(q.w, 2);
}

TEST(Bezier, EndsMidpointAndAgainstDeCasteljau) {
  // With controls 0, 0, 1, 1 at t = 0.5, only the last two Bernstein terms count: 3 × 0.125 × 1 +
  // 0.125 = 0.5.
  EXPECT_EQ(Scalard_Bezier(0, 0, 1, 1, 0.5), 0.5);
  EXPECT_EQ(Scalard_Bezier(2, 5, -3, 7, 0), 2);
  EXPECT_EQ(Scalard_Bezier(2, 5, -3, 7, 1), 7);
  EXPECT_EQ(Scalarf_Bezier(0, 0, 1, 1, 0.5f), 0.5f);
  // Fixed seeds keep the random sweeps repeatable from run to run.
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(-10, 10), ut(0, 1);
  for (int n = 0; n < 1000; ++n) {
    const double p0 = u(rng), p1 = u(rng), p2 = u(rng), p3 = u(rng), t = ut(rng);
    const auto lerp = [](double a, double b, double s) { return a + (b - a) * s; };
    // De Casteljau's construction, repeated linear interpolation of the controls, is the
    // independent reference for the point.
    const double a = lerp(p0, p1, t), b = lerp(p1, p2, t), c = lerp(p2, p3, t);
    const double ab = lerp(a, b, t), bc = lerp(b, c, t);
    ASSERT_NEAR(Scalard_Bezier(p0, p1, p2, p3, t), lerp(ab, bc, t), 1e-12);
    // The tangent is a third of the derivative.
    const double h = 1e-6;
    const double slope =
        (Scalard_Bezier(p0, p1, p2, p3, t + h) - Scalard_Bezier(p0, p1, p2, p3, t - h)) / (2 * h);
    ASSERT_NEAR(Scalard_BezierTangent(p0, p1, p2, p3, t), slope / 3, 1e-6);
  }
  const T_Vector2d v0{0, 0}, v1{0, 3}, v2{3, 3}, v3{3, 0};
  T_Vector2d out;
  // Worked point: the x controls 0, 0, 3, 3 give 3 × 0.125 × 3 + 0.125 × 3 = 1.5, and the y
  // controls 0, 3, 3, 0 give 2 × 3 × 0.125 × 3 = 2.25. The tangent is then 0.25 × 0 + 0.5 × 3 +
  // 0.25 × 0 = 1.5 in x and 0.25 × 3 − 0.25 × 3 = 0 in y.
  Vector2d_Bezier(&out, &v0, &v1, &v2, &v3, 0.5);
  EXPECT_DOUBLE_EQ(out.x, 1.5);
  EXPECT_DOUBLE_EQ(out.y, 2.25);
  Vector2d_BezierTangent(&out, &v0, &v1, &v2, &v3, 0.5);
  EXPECT_DOUBLE_EQ(out.x, 1.5);
  EXPECT_DOUBLE_EQ(out.y, 0);
}

TEST(BezierTangent, Ends) {
  const struct { double p0, p1, p2, p3; } cases[] = {{0, 1, 2, 3}, {2, 5, -3, 7}, {-1, -1, 4, 0.5}};
  for (const auto& c : cases) {
    // A third of the derivative, 3(p1 − p0) at the start and 3(p3 − p2) at the end, leaves just
    // the control differences.
    EXPECT_DOUBLE_EQ(Scalard_BezierTangent(c.p0, c.p1, c.p2, c.p3, 0), c.p1 - c.p0);
    EXPECT_DOUBLE_EQ(Scalard_BezierTangent(c.p0, c.p1, c.p2, c.p3, 1), c.p3 - c.p2);
  }
  const T_Vector3f a{0, 0, 0}, b{1, 2, 3}, c{4, 4, 4}, d{5, 7, 9};
  T_Vector3f out;
  Vector3f_BezierTangent(&out, &a, &b, &c, &d, 1);
  EXPECT_FLOAT_EQ(out.x, 1);
  EXPECT_FLOAT_EQ(out.y, 3);
  EXPECT_FLOAT_EQ(out.z, 5);
  T_Vector4d q0{0, 0, 0, 0}, q1{1, 1, 1, 1}, q2{2, 2, 2, 2}, q3{3, 3, 3, 3}, q;
  Vector4d_BezierTangent(&q, &q0, &q1, &q2, &q3, 0.3);
  EXPECT_DOUBLE_EQ(q.w, 1);  // evenly spaced controls: a straight line of constant speed
}

TEST(BezierEase, EndsStraightLineAndInversion) {
  // The ends are exact without any iteration.
  EXPECT_EQ(Scalard_BezierEase(0, 0, 0.42, 0.58, 1, 20), 0);
  EXPECT_EQ(Scalard_BezierEase(1, 0, 0.42, 0.58, 1, 20), 1);
  EXPECT_EQ(Scalarf_BezierEase(1, 0, 0.42f, 0.58f, 1, 20), 1);
  // On the straight curve the secant step lands on x itself.
  for (int count : {1, 2, 5, 30}) {
    for (double x : {0.1, 0.3, 0.5, 0.77, 0.999}) {
      // Controls 0, 1/3, 2/3 and 1 make the curve equal to t itself, so the parameter found must
      // be x whatever the count.
      EXPECT_NEAR(Scalard_BezierEase(x, 0, 1.0 / 3, 2.0 / 3, 1, count), x, 1e-15) << count << " " << x;
    }
  }
  // An ease-in-out curve: the parameter found brings the curve back to x.
  for (double x = 0.01; x < 1; x += 0.01) {
    // Controls 0.05 and 0.95 flatten both ends. The check is that the curve at the returned
    // parameter gives back x, within 1e−12 after 30 steps in double and 1e−5 after 20 in float.
    const double t = Scalard_BezierEase(x, 0, 0.05, 0.95, 1, 30);
    ASSERT_NEAR(Scalard_Bezier(0, 0.05, 0.95, 1, t), x, 1e-12) << x;
    const float tf = Scalarf_BezierEase(float(x), 0, 0.05f, 0.95f, 1, 20);
    ASSERT_NEAR(Scalarf_Bezier(0, 0.05f, 0.95f, 1, tf), x, 1e-5) << x;
  }
  // A count below one still gives a usable parameter: one halving, then the secant step.
  EXPECT_EQ(Scalard_BezierEase(0.3, 0, 1.0 / 3, 2.0 / 3, 1, 0),
            Scalard_BezierEase(0.3, 0, 1.0 / 3, 2.0 / 3, 1, 1));
  EXPECT_NEAR(Scalard_BezierEase(0.3, 0, 1.0 / 3, 2.0 / 3, 1, -5), 0.3, 1e-15);
}

TEST(MultilinearTables, CornersCentresAndMultilinearFunctions) {
  T_Lerp2d t2;
  Lerp2d_Set(&t2, 0, 1, 2, 3);
  // The four values are the corners in the order (0,0), (1,0), (0,1), (1,1), so the centre is
  // their mean, 1.5.
  EXPECT_EQ(Lerp2d_Eval(&t2, 0.5, 0.5), 1.5);
  EXPECT_EQ(Lerp2d_Eval(&t2, 1, 0), 1);  // u picks between neighbours
  EXPECT_EQ(Lerp2d_Eval(&t2, 0, 1), 2);  // v between pairs
  T_Lerp1d t1;
  Lerp1d_Set(&t1, 4, 8);
  EXPECT_EQ(Lerp1d_Eval(&t1, 0.25), 5);

  // A multilinear function is reproduced exactly at every point, and each corner is its value.
  const auto f = [](double u, double v, double w, double s) {
    return 1 + 2 * u - 3 * v + 0.5 * w + 4 * s + u * v - 2 * v * w + u * w * s + 0.25 * u * v * w * s;
  };
  T_Lerp3d t3;
  Lerp3d_Set(&t3, f(0, 0, 0, 0), f(1, 0, 0, 0), f(0, 1, 0, 0), f(1, 1, 0, 0), f(0, 0, 1, 0), f(1, 0, 1, 0),
             f(0, 1, 1, 0), f(1, 1, 1, 0));
  T_Lerp4d t4;
  double values[16];
  // Bit 0 of the index is u, bit 1 is v, bit 2 is w and bit 3 is s, which is the corner order the
  // Set functions take.
  for (int i = 0; i < 16; ++i) values[i] = f(i & 1, (i >> 1) & 1, (i >> 2) & 1, (i >> 3) & 1);
  Lerp4d_Set(&t4, values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7],
             values[8], values[9], values[10], values[11], values[12], values[13], values[14], values[15]);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(t4.v[i], values[i]);
    EXPECT_EQ(Lerp4d_Eval(&t4, i & 1, (i >> 1) & 1, (i >> 2) & 1, (i >> 3) & 1), values[i]);
  }
  std::mt19937 rng(32);
  std::uniform_real_distribution<double> unit(0, 1);
  // No variable in f appears to a power above one, so multilinear interpolation reproduces f
  // everywhere up to rounding.
  for (int n = 0; n < 200; ++n) {
    const double u = unit(rng), v = unit(rng), w = unit(rng), s = unit(rng);
    ASSERT_NEAR(Lerp3d_Eval(&t3, u, v, w), f(u, v, w, 0), 1e-12);
    ASSERT_NEAR(Lerp4d_Eval(&t4, u, v, w, s), f(u, v, w, s), 1e-12);
  }

  T_Lerp4f f4;
  // Each corner's value equals its index u + 2v + 4w + 8s, a linear function, so the centre gives
  // 7.5 and the s corner gives 8.
  Lerp4f_Set(&f4, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  EXPECT_EQ(Lerp4f_Eval(&f4, 0.5f, 0.5f, 0.5f, 0.5f), 7.5f);
  EXPECT_EQ(Lerp4f_Eval(&f4, 0, 0, 0, 1), 8);
  T_Lerp2f f2;
  Lerp2f_Set(&f2, 0, 1, 2, 3);
  EXPECT_EQ(Lerp2f_Eval(&f2, 0.5f, 0.5f), 1.5f);
}

}  // namespace
