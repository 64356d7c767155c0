/*
 * Checks the orbit-style navigation camera through its public calls. Its state is ten doubles: an
 * origin offset, three angles in half-turns, a pivot and a field of view. NavCam_BuildMatrix turns
 * that state into a camera-to-world matrix, which the tests compare with explicit translation and
 * rotation products and invert to get camera-space positions. NavCam_FrameSphere, NavCam_SetPivot
 * and the mouse-driven NavCam_Navigate steps are checked for exact rates, clamping, and for
 * leaving the state bit-identical whenever a step would give a non-finite distance or one behind
 * the pivot. A long randomized run feeds hostile values and asserts that the camera stays usable.
 */
#include "scene/nav_camera.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reference state used across the tests: origin (0, 0, 150), angles 0, 0.35 and 0.25, pivot at the
// world origin and field of view 0.5. It relies on NavCam_Set returning the camera it filled.
T_NavCam DefaultCamera() {
  T_NavCam c;
  return *NavCam_Set(&c, 0.0, 0.0, 150.0, 0.0, 0.35, 0.25, 0.0, 0.0, 0.0, 0.5);
}

// Bytewise comparison, so a refused step must leave every field exactly as it was; a zero that
// became minus zero would fail here where EXPECT_EQ would pass.
bool SameBits(const T_NavCam& a, const T_NavCam& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// std::bit_cast only compiles when T_NavCam is exactly the size of ten doubles, which pins the
// layout that the set-order test reads back field by field.
std::array<double, 10> Fields(const T_NavCam& c) { return std::bit_cast<std::array<double, 10>>(c); }
// Likewise pins the matrix to sixteen doubles, which ExpectMatrixNear and the finiteness check
// walk in memory order.
std::array<double, 16> Elements(const T_Matrix4x4d& m) { return std::bit_cast<std::array<double, 16>>(m); }

// The bottom row of the built matrix holds the translation, as the zero-angle test shows, so it is
// the camera's world position.
T_Vector3d Position(const T_NavCam& c) {
  T_Matrix4x4d m;
  NavCam_BuildMatrix(&m, &c);
  return {m.m30, m.m31, m.m32};
}

// A tolerance of 0 demands exact equality; it is used where the expected matrix comes from the
// same operations in the same order.
void ExpectMatrixNear(const T_Matrix4x4d& a, const T_Matrix4x4d& b, double tolerance) {
  const auto x = Elements(a), y = Elements(b);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(x[i], y[i], tolerance) << "element " << i;
}

// Angles within ±2 half-turns, origin x and y within ±50, origin z (the distance to the pivot) at
// least 1, pivot within ±500 and field of view well inside (0, 1).
T_NavCam RandomCamera(std::mt19937& rng) {
  std::uniform_real_distribution<double> angle(-2.0, 2.0), coord(-500.0, 500.0), fov(0.05, 0.95);
  T_NavCam c;
  return *NavCam_Set(&c, coord(rng) * 0.1, coord(rng) * 0.1, std::fabs(coord(rng)) + 1.0, angle(rng),
                     angle(rng), angle(rng), coord(rng), coord(rng), coord(rng), fov(rng));
}

// Set takes origin, angles, pivot and field of view in that order; writing 1 to 10 and reading the
// memory back shows that each value lands in the matching field.
TEST(NavCamTest, SetStoresTheTenValuesInOrder) {
  T_NavCam c;
  NavCam_Set(&c, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  const auto v = Fields(c);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(v[i], i + 1.0);
}

// With all angles zero the rotation is the identity, so the translation row is pivot plus origin:
// (1, 2, 3) + (0, 0, 10) = (1, 2, 13).
TEST(NavCamTest, ZeroAnglesLookDownWorldMinusZWithCameraXAlongWorldX) {
  T_NavCam c;
  NavCam_Set(&c, 0.0, 0.0, 10.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 0.5);
  T_Matrix4x4d m;
  NavCam_BuildMatrix(&m, &c);
  T_Matrix4x4d expected;
  Matrix4x4d_Set(&expected, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 13, 1);
  ExpectMatrixNear(m, expected, 0.0);
}

// Row-vector product of a translation by the origin, a Z rotation by angle 0, an X rotation by
// angle 1 and a Z rotation by angle 2, each angle times π. The pivot term is zero here. Exact
// equality holds only if BuildMatrix multiplies in this same order.
TEST(NavCamTest, MatrixComposesTranslationRotationsAndPivotInOrder) {
  const T_NavCam c = DefaultCamera();
  T_Matrix4x4d m, step, expected;
  NavCam_BuildMatrix(&m, &c);
  Matrix4x4d_Translation(&expected, 0.0, 0.0, 150.0);
  Matrix4x4d_Multiply(&expected, &expected, Matrix4x4d_RotationZ(&step, 0.0));
  Matrix4x4d_Multiply(&expected, &expected, Matrix4x4d_RotationX(&step, 0.35 * kPi));
  Matrix4x4d_Multiply(&expected, &expected, Matrix4x4d_RotationZ(&step, 0.25 * kPi));
  ExpectMatrixNear(m, expected, 0.0);
}

// The pivot seen from the camera is at minus the origin: with origin (0, 0, d) it lies d in
// front of the camera on the viewing axis.
TEST(NavCamTest, PivotSitsAtMinusOriginInCameraSpace) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const T_NavCam c = RandomCamera(rng);
    T_Matrix4x4d m, view;
    NavCam_BuildMatrix(&m, &c);
    // The inverse of the camera-to-world matrix takes world points into camera space.
    Matrix4x4d_Inverse(&view, nullptr, &m);
    T_Vector3d p;
    Vector3d_TransformCoord(&p, &c.Pivot, &view);
    EXPECT_NEAR(p.x, -c.Origin.x, 1e-9);
    EXPECT_NEAR(p.y, -c.Origin.y, 1e-9);
    EXPECT_NEAR(p.z, -c.Origin.z, 1e-9);
  }
}

// Framing moves the pivot to the sphere centre, resets angle 0 and keeps angles 1 and 2 and the
// field of view. It also zeroes the origin's x and y, which puts the centre on the viewing axis.
TEST(NavCamTest, FrameSphereFitsTheSphereWithTheMargin) {
  T_NavCam c = DefaultCamera();
  c.Origin = {5.0, -7.0, 42.0};
  c.Angle[0] = 0.3;
  const T_Vector4d sphere = {10.0, 20.0, 30.0, 150.0};
  NavCam_FrameSphere(&c, &sphere);
  EXPECT_EQ(c.Origin.x, 0.0);
  EXPECT_EQ(c.Origin.y, 0.0);
  // The expected distance equals 150 × 1.25 / sin(0.5 · π / 2) = 187.5 / 0.70711 ≈ 265.165.
  EXPECT_NEAR(c.Origin.z, 265.165042944955, 1e-9);
  EXPECT_EQ(c.Angle[0], 0.0);
  EXPECT_EQ(c.Angle[1], 0.35);
  EXPECT_EQ(c.Angle[2], 0.25);
  EXPECT_EQ(c.Fov, 0.5);
  EXPECT_EQ(c.Pivot.x, 10.0);
  EXPECT_EQ(c.Pivot.y, 20.0);
  EXPECT_EQ(c.Pivot.z, 30.0);
  const T_Vector3d at = Position(c);
  // The position read from the built matrix lies at that same distance from the new pivot, so
  // matrix and stored distance agree.
  EXPECT_NEAR(Vector3d_Distance(&at, &c.Pivot), 265.165042944955, 1e-9);
}

// SetPivot re-expresses the camera relative to a new pivot without moving it. The matrix matches
// to 1e-9, and the pivot, angles and field of view hold their expected values, so only the origin
// may change.
TEST(NavCamTest, SetPivotKeepsTheCameraMatrix) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-300.0, 300.0);
  for (int i = 0; i < 200; ++i) {
    T_NavCam c = RandomCamera(rng);
    T_Matrix4x4d before, after;
    NavCam_BuildMatrix(&before, &c);
    const T_NavCam old = c;
    const T_Vector3d point = {coord(rng), coord(rng), coord(rng)};
    NavCam_SetPivot(&c, &point);
    NavCam_BuildMatrix(&after, &c);
    ExpectMatrixNear(after, before, 1e-9);
    EXPECT_EQ(c.Pivot.x, point.x);
    EXPECT_EQ(c.Pivot.y, point.y);
    EXPECT_EQ(c.Pivot.z, point.z);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c.Angle[k], old.Angle[k]);
    EXPECT_EQ(c.Fov, old.Fov);
  }
}

// Re-pivoting onto the current pivot must be a no-op, up to rounding, across all ten fields.
TEST(NavCamTest, SetPivotToTheCurrentPivotChangesNothing) {
  std::mt19937 rng(13);
  for (int i = 0; i < 100; ++i) {
    T_NavCam c = RandomCamera(rng);
    const T_NavCam old = c;
    const T_Vector3d pivot = c.Pivot;
    NavCam_SetPivot(&c, &pivot);
    const auto a = Fields(c), b = Fields(old);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(a[k], b[k], 1e-9) << "field " << k;
  }
}

// Orbit subtracts 0.005 half-turns per pixel: dx from angle 2 and dy from angle 1. Here dx 10
// turns 0.25 into 0.2 and dy 20 turns 0.35 into 0.25, while angle 0 and the distance are
// untouched.
TEST(NavCamTest, OrbitTurnsTiltAndTurnByHalfTurnsPerPixel) {
  T_NavCam c = DefaultCamera();
  NavCam_Navigate(&c, NAV_ORBIT, 10.0, 20.0, 1024.0, 512.0, 0, 0.0, 1.0, 1);
  EXPECT_EQ(c.Angle[0], 0.0);
  EXPECT_EQ(c.Angle[1], 0.35 - 0.005 * 20.0);
  EXPECT_EQ(c.Angle[2], 0.25 - 0.005 * 10.0);
  EXPECT_EQ(c.Origin.z, 150.0);
}

// Pan moves the origin against the drag by a scale K = 2 / size × distance, times tan(fov · π / 2)
// in perspective. Size is the width, or the height when useHeight is set.
TEST(NavCamTest, PanMovesTheOriginByTheVisibleWidthPerPixel) {
  struct Case {
    int perspective, useHeight;
    double expectedK;  // world units per pixel at the pivot's depth
  };
  // tan(0.5 · π / 2) = tan(π/4) = 1. With width 1000 that gives K = 0.3, so dx 3 moves origin x to
  // −0.9 in both projections.
  const double t = std::tan(0.5 * kPi / 2.0);
  const Case cases[] = {
      {1, 0, 2.0 / 1000.0 * 150.0 * t},
      {1, 1, 2.0 / 400.0 * 150.0 * t},
      {0, 0, 2.0 / 1000.0 * 150.0},
      {0, 1, 2.0 / 400.0 * 150.0},
  };
  for (const Case& k : cases) {
    T_NavCam c = DefaultCamera();
    NavCam_Navigate(&c, NAV_PAN, 3.0, -5.0, 1000.0, 400.0, k.useHeight, 0.0, 1.0, k.perspective);
    EXPECT_NEAR(c.Origin.x, -3.0 * k.expectedK, 1e-12) << k.perspective << k.useHeight;
    EXPECT_NEAR(c.Origin.y, -5.0 * k.expectedK, 1e-12) << k.perspective << k.useHeight;
    EXPECT_EQ(c.Origin.z, 150.0);
  }
}

TEST(NavCamTest, FovStepFollowsTheSineRateAndClampsToTheLimits) {
  struct Case {
    double dy, lo, hi, expected;
  };
  const Case cases[] = {
      {10.0, 0.0, 1.0, 0.5 + 0.005 * 10.0},  // sin(π/2) = 1
      {100.0, 0.1, 0.9, 0.9},                // 1.0 clamped to the upper limit
      {-200.0, 0.1, 0.9, 0.1},               // -0.5 clamped to the lower limit
      {-200.0, 0.9, 0.1, 0.1},               // limits in either order
      {100.0, 0.0, 1.0, 1.0 - kNavFovEdge},  // never reaches the pole at 1
      {-200.0, 0.0, 1.0, kNavFovEdge},       // nor 0, from which it could not grow again
  };
  for (const Case& k : cases) {
    T_NavCam c = DefaultCamera();
    NavCam_Navigate(&c, NAV_FOV, 0.0, k.dy, 1024.0, 512.0, 0, k.lo, k.hi, 1);
    EXPECT_DOUBLE_EQ(c.Fov, k.expected) << k.dy << " " << k.lo << " " << k.hi;
    EXPECT_EQ(c.Origin.z, 150.0);  // without the dolly bit the distance stays
  }
}

// At fov 0 or 1 the sine rate is zero, yet a step must still bring the field of view back inside
// the open range.
TEST(NavCamTest, FovStepFromAPoleRecovers) {
  for (double fov : {0.0, 1.0}) {
    T_NavCam c = DefaultCamera();
    c.Fov = fov;
    NavCam_Navigate(&c, NAV_FOV, 0.0, 5.0, 1024.0, 512.0, 0, 0.0, 1.0, 1);
    EXPECT_GT(c.Fov, 0.0);
    EXPECT_LT(c.Fov, 1.0);
  }
}

// With the dolly bit the distance is rescaled so that distance · tan(fov · π / 2) stays the same,
// whichever way the field of view moves.
TEST(NavCamTest, FovStepWithDollyKeepsTheWidthSeenAtThePivot) {
  for (double dy : {-150.0, -20.0, 7.0, 60.0, 500.0}) {
    T_NavCam c = DefaultCamera();
    const double before = c.Origin.z * std::tan(c.Fov * kPi / 2.0);
    NavCam_Navigate(&c, NAV_FOV | NAV_DOLLY, 0.0, dy, 1024.0, 512.0, 0, 0.0, 1.0, 1);
    EXPECT_NE(c.Fov, 0.5);
    EXPECT_NEAR(c.Origin.z * std::tan(c.Fov * kPi / 2.0), before, 1e-9) << dy;
  }
}

// A perspective dolly divides the distance by 1 + 10 · dy / size, while an orthographic dolly
// multiplies it by 1 − 10 · dy / size. Both shrink it for positive dy, keep it for dy 0 and leave
// the field of view alone.
TEST(NavCamTest, DollyStepsTowardThePivotForPositiveDy) {
  struct Case {
    int perspective, useHeight;
    double dy, expected;
  };
  const Case cases[] = {
      {1, 0, 50.0, 150.0 / (1.0 + 10.0 * 50.0 / 1000.0)},    // 100
      {1, 1, 20.0, 150.0 / (1.0 + 10.0 * 20.0 / 400.0)},     // 100
      {1, 0, -30.0, 150.0 / (1.0 + 10.0 * -30.0 / 1000.0)},  // farther
      {0, 0, 50.0, 150.0 * (1.0 - 10.0 * 50.0 / 1000.0)},    // 75
      {0, 0, -30.0, 150.0 * (1.0 - 10.0 * -30.0 / 1000.0)}, {1, 0, 0.0, 150.0}, {0, 0, 0.0, 150.0},
  };
  for (const Case& k : cases) {
    T_NavCam c = DefaultCamera();
    NavCam_Navigate(&c, NAV_DOLLY, 0.0, k.dy, 1000.0, 400.0, k.useHeight, 0.0, 1.0, k.perspective);
    EXPECT_EQ(c.Origin.z, k.expected) << k.perspective << " " << k.dy;
    EXPECT_EQ(c.Fov, 0.5);
  }
}

// A zero drag in each mode must leave the state bit-identical, not merely equal, in both
// projections.
TEST(NavCamTest, ZeroStepsChangeNothing) {
  for (int mode : {NAV_ORBIT, NAV_PAN, NAV_DOLLY}) {
    for (int perspective : {0, 1}) {
      T_NavCam c = DefaultCamera();
      NavCam_Navigate(&c, mode, 0.0, 0.0, 1024.0, 512.0, 0, 0.0, 1.0, perspective);
      EXPECT_TRUE(SameBits(c, DefaultCamera())) << mode << " " << perspective;
    }
  }
}

// Dolly steps past the pole would put the camera at infinity, at the pivot or behind it.
TEST(NavCamTest, DollyPastItsPoleIsRefused) {
  // Each case drives the dolly factor to zero, below zero or past the double range. The step must
  // then be rejected and the state kept as it was.
  struct Case {
    int perspective;
    double dy;
  };
  const Case cases[] = {
      {1, -100.0},   // 1 + 10 dy / size = 0: infinite distance
      {1, -1000.0},  // negative factor: behind the pivot
      {1, 1e308},    // factor overflows: distance 0
      {0, 100.0},    // 1 - 10 dy / size = 0: distance 0
      {0, 1000.0},   // negative
      {0, -1e308},   // infinite
  };
  for (const Case& k : cases) {
    T_NavCam c = DefaultCamera();
    NavCam_Navigate(&c, NAV_DOLLY, 0.0, k.dy, 1000.0, 400.0, 0, 0.0, 1.0, k.perspective);
    EXPECT_TRUE(SameBits(c, DefaultCamera())) << k.perspective << " " << k.dy;
  }
}

// Any non-finite input or intermediate rejects the whole step, including its finite parts. The
// orbit half of ORBIT | PAN with dx 1 must not move angle 2 either. A value of 1e308 over a view
// size of 1e-300 overflows the pan scale.
TEST(NavCamTest, StepsThatWouldNotBeFiniteAreRefusedWhole) {
  struct Case {
    int mode;
    double dx, dy, width;
  };
  const Case cases[] = {
      {NAV_ORBIT, kNaN, 0.0, 1000.0},
      {NAV_ORBIT | NAV_PAN, 1.0, kInf, 1000.0},
      {NAV_PAN, kNaN, 1.0, 1000.0},
      {NAV_PAN, 1e308, 0.0, 1e-300},
      {NAV_PAN, 0.0, 0.0, 0.0},  // zero view size
      {NAV_DOLLY, 0.0, kNaN, 1000.0},
      {NAV_DOLLY, 0.0, 1.0, 0.0},
      {NAV_FOV, 0.0, kNaN, 1000.0},
      {NAV_FOV | NAV_DOLLY, 0.0, kNaN, 1000.0},
      {NAV_ORBIT | NAV_PAN | NAV_DOLLY | NAV_FOV, kInf, kInf, kInf},
  };
  for (const Case& k : cases) {
    for (int perspective : {0, 1}) {
      T_NavCam c = DefaultCamera();
      // The view size is passed as both width and height, so a zero size leaves no usable axis in
      // either direction.
      NavCam_Navigate(&c, k.mode, k.dx, k.dy, k.width, k.width, 0, 0.0, 1.0, perspective);
      EXPECT_TRUE(SameBits(c, DefaultCamera())) << k.mode << " " << k.dx << " " << k.dy << " " << k.width;
    }
  }
}

// A non-finite sphere centre or pivot is ignored, and the camera stays bit-identical.
TEST(NavCamTest, FrameAndPivotRefuseNonFiniteInput) {
  T_NavCam c = DefaultCamera();
  const T_Vector4d sphere = {kNaN, 0.0, 0.0, 150.0};
  NavCam_FrameSphere(&c, &sphere);
  EXPECT_TRUE(SameBits(c, DefaultCamera()));
  const T_Vector3d point = {0.0, kInf, 0.0};
  NavCam_SetPivot(&c, &point);
  EXPECT_TRUE(SameBits(c, DefaultCamera()));
}

// Long runs of hostile steps: the camera stays finite, its distance positive and its field
// of view inside the open range.
TEST(NavCamTest, HostileStepSequencesKeepTheCameraUsable) {
  // Fixed seed: 50 runs of 200 random steps mixing zero, small values, near-overflow magnitudes,
  // NaN and infinities across single and combined modes.
  std::mt19937 rng(3);
  const double values[] = {0.0,   1.0,    -1.0,  37.5,   -400.0, 1e6,  -1e6,
                           1e150, -1e150, 1e308, -1e308, kNaN,   kInf, -kInf};
  const int modes[] = {
      NAV_ORBIT, NAV_PAN, NAV_DOLLY, NAV_FOV, NAV_FOV | NAV_DOLLY, NAV_ORBIT | NAV_PAN | NAV_DOLLY};
  std::uniform_int_distribution<int> pick(0, std::size(values) - 1), pickMode(0, std::size(modes) - 1);
  for (int run = 0; run < 50; ++run) {
    T_NavCam c = DefaultCamera();
    for (int i = 0; i < 200; ++i) {
      // The projection alternates each step, so both code paths act on the same accumulated state.
      const int perspective = i & 1;
      NavCam_Navigate(&c, modes[pickMode(rng)], values[pick(rng)], values[pick(rng)], 1024.0, 512.0, 0, 0.0,
                      1.0, perspective);
      ASSERT_TRUE(NavCam_IsFinite(&c));
      ASSERT_GT(c.Origin.z, 0.0);
      ASSERT_GT(c.Fov, 0.0);
      ASSERT_LT(c.Fov, 1.0);
      T_Matrix4x4d m;
      NavCam_BuildMatrix(&m, &c);
      // Every matrix element must also be finite, not only the stored fields.
      for (double e : Elements(m)) ASSERT_TRUE(std::isfinite(e));
    }
  }
}

}  // namespace
