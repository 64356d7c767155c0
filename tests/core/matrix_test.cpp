/*
 * Tests the matrix and vector library against first principles. Vectors are rows multiplied from
 * the left, with translation in the last row. The tests cover rotation and scaling builders, Euler
 * and axis rotations, multiplication, determinants against a permutation sum, adjugates and
 * inverses, the transform families, perspective projections, quadrilateral maps and conversions
 * between sizes and precisions. Helpers read any matrix as a flat row-major element array through
 * math_detail, so one generic routine can compare matrices, build identities or random matrices,
 * or compute a reference determinant. Many checks demand exact equality because the library's
 * order of operations is itself under test, while float versions get looser tolerances.
 */
#include "core/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace {

constexpr double kPi = std::numbers::pi;

// This is the matrix order K, so element (r, c) of the flat array sits at r × K + c.
template <class M> constexpr std::size_t orderOf() { return math_detail::kOrder<M>; }
template <class M> auto elems(const M& m) { return math_detail::elements(&m); }

// Largest element-wise difference.
template <class M> double maxDiff(const M& a, const M& b) {
  const auto x = elems(a), y = elems(b);
  double d = 0;
  for (std::size_t i = 0; i < x.size(); ++i) d = std::max(d, std::fabs(double(x[i]) - double(y[i])));
  return d;
}

// Starts from a value-initialised matrix, sets the diagonal and bit-casts the array back, which
// requires the array and the matrix to share size.
template <class M> M identity() {
  auto e = elems(M{});
  for (std::size_t i = 0; i < orderOf<M>(); ++i) e[i * orderOf<M>() + i] = 1;
  return std::bit_cast<M>(e);
}

template <class M> M randomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-2, 2);
  auto e = elems(M{});
  for (auto& x : e) x = static_cast<std::remove_reference_t<decltype(x)>>(u(rng));
  // Diagonal dominance keeps the matrices far from singular.
  for (std::size_t i = 0; i < orderOf<M>(); ++i) e[i * orderOf<M>() + i] += 6;
  return std::bit_cast<M>(e);
}

// Brute-force determinant: the sum over all permutations.
template <class M> double leibnizDeterminant(const M& m) {
  // Sums K! signed products, 24 for a 4 × 4. next_permutation walks them from the sorted start
  // until it wraps back.
  constexpr std::size_t K = orderOf<M>();
  const auto e = elems(m);
  std::array<int, K> p;
  for (std::size_t i = 0; i < K; ++i) p[i] = int(i);
  double det = 0;
  do {
    int inversions = 0;
    for (std::size_t i = 0; i < K; ++i)
      for (std::size_t j = i + 1; j < K; ++j) inversions += p[i] > p[j];
    // The sign is the parity of the inversion count, so permutation (1, 0, 2) has one inversion
    // and contributes negatively.
    double term = inversions % 2 ? -1 : 1;
    for (std::size_t r = 0; r < K; ++r) term *= double(e[r * K + p[r]]);
    det += term;
  } while (std::next_permutation(p.begin(), p.end()));
  return det;
}

void expectVec(const T_Vector3d& v, double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

bool allOnesNaN(const T_Vector3d& v) {
  // All 64 bits set is a NaN pattern that the transforms write when w is zero, so bits are
  // compared rather than using isnan.
  const uint64_t ones = ~uint64_t{0};
  return std::bit_cast<uint64_t>(v.x) == ones && std::bit_cast<uint64_t>(v.y) == ones &&
         std::bit_cast<uint64_t>(v.z) == ones;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Conventions: row vectors from the left, translation in the last row

TEST(MathMatrix, RowVectorsAndTranslationInLastRow) {
  T_Matrix4x4d t;
  Matrix4x4d_Translation(&t, 10, 20, 30);
  EXPECT_TRUE(t.m30 == 10 && t.m31 == 20 && t.m32 == 30 && t.m33 == 1 && t.m03 == 0);
  T_Vector3d p{1, 2, 3};
  // Zero tolerance, because translation adds exactly.
  expectVec(*Vector3d_TransformCoord(&p, &p, &t), 11, 22, 33, 0);

  T_Matrix3x3d t2;
  Matrix3x3d_Translation(&t2, 5, -5);
  EXPECT_TRUE(t2.m20 == 5 && t2.m21 == -5 && t2.m22 == 1);
  T_Vector2d q{1, 1};
  Vector2d_TransformCoord(&q, &q, &t2);
  EXPECT_TRUE(q.x == 6 && q.y == -4);

  // RotationZ(90°) turns x into y; the 2x2 rotation likewise.
  T_Matrix4x4d rz;
  Matrix4x4d_RotationZ(&rz, kPi / 2);
  T_Vector3d x{1, 0, 0};
  expectVec(*Vector3d_TransformNormal(&x, &x, &rz), 0, 1, 0, 1e-15);
  const double a = 0.7;
  T_Matrix2x2d r2;
  Matrix2x2d_Rotation(&r2, a);
  T_Vector2d v{2, 3};
  Vector2d_TransformMat2(&v, &v, &r2);
  EXPECT_NEAR(v.x, 2 * std::cos(a) - 3 * std::sin(a), 1e-15);
  EXPECT_NEAR(v.y, 2 * std::sin(a) + 3 * std::cos(a), 1e-15);

  // M1 · M2 applies M1 first: scale then translate.
  T_Matrix4x4d s, st;
  // The fourth argument scales w, and 1 keeps the homogeneous row.
  Matrix4x4d_Scaling(&s, 2, 2, 2, 1);
  Matrix4x4d_Multiply(&st, &s, &t);
  T_Vector3d one{1, 1, 1};
  // Scale acts first, so (1, 1, 1) becomes (2, 2, 2), and the translation then gives (12, 22, 32).
  expectVec(*Vector3d_TransformCoord(&one, &one, &st), 12, 22, 32, 0);
}

TEST(MathMatrix, RotationElementsAndFloatRounding) {
  const double th = 0.3, c = std::cos(th), s = std::sin(th);
  T_Matrix3x3d rx, ry, rz;
  Matrix3x3d_RotationX(&rx, th);
  Matrix3x3d_RotationY(&ry, th);
  Matrix3x3d_RotationZ(&rz, th);
  T_Matrix3x3d ex, ey, ez;
  // Set takes arguments row by row. Under row vectors the sine of X sits at m12 and its negative
  // at m21.
  Matrix3x3d_Set(&ex, 1, 0, 0, 0, c, s, 0, -s, c);
  Matrix3x3d_Set(&ey, c, 0, -s, 0, 1, 0, s, 0, c);
  Matrix3x3d_Set(&ez, c, s, 0, -s, c, 0, 0, 0, 1);
  // The difference must be exactly zero, so the builder must place cos and sin with no further
  // arithmetic.
  EXPECT_EQ(maxDiff(rx, ex), 0);
  EXPECT_EQ(maxDiff(ry, ey), 0);
  EXPECT_EQ(maxDiff(rz, ez), 0);

  // The 4x4 carries the same block with an identity border.
  T_Matrix4x4d ry4;
  Matrix4x4d_RotationY(&ry4, th);
  T_Matrix3x3d block;
  EXPECT_EQ(maxDiff(*Matrix3x3d_FromMatrix4x4d(&block, &ry4), ey), 0);
  EXPECT_TRUE(ry4.m33 == 1 && ry4.m03 == 0 && ry4.m30 == 0);

  // Float twins: cos and sin in double, each rounded to float.
  const float thf = 1.1f;
  T_Matrix4x4f rxf;
  Matrix4x4f_RotationX(&rxf, thf);
  // The expected values are double results narrowed once to float, the rounding the float builders
  // must match.
  EXPECT_EQ(rxf.m11, float(std::cos(double(thf))));
  EXPECT_EQ(rxf.m12, float(std::sin(double(thf))));
  EXPECT_EQ(rxf.m21, -float(std::sin(double(thf))));
  EXPECT_EQ(rxf.m00, 1.0f);
}

TEST(MathMatrix, ScalingBuilders) {
  T_Matrix4x4d s4;
  Matrix4x4d_Scaling(&s4, 2, 3, 4, 5);
  T_Matrix4x4d e4;
  Matrix4x4d_Set(&e4, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5);
  EXPECT_EQ(maxDiff(s4, e4), 0);
  T_Matrix3x3d s3;
  Matrix3x3d_Scaling(&s3, 2, 3, 4);
  EXPECT_TRUE(s3.m00 == 2 && s3.m11 == 3 && s3.m22 == 4 && s3.m01 == 0 && s3.m20 == 0);
  T_Matrix2x2f s2;
  Matrix2x2f_Scaling(&s2, -1, 0.5f);
  EXPECT_TRUE(s2.m00 == -1 && s2.m11 == 0.5f && s2.m01 == 0 && s2.m10 == 0);

  // 2D scale, rotate, translate.
  const double a = 0.4, c = std::cos(a), s = std::sin(a);
  T_Matrix3x3d srt, expected;
  Matrix3x3d_ScaleRotateTranslate(&srt, 2, 3, a, 7, 8);
  // Scale rows of 2 and 3 times the rotation by a give rows (2c, 2s) and (-3s, 3c), with the
  // translation in the last row.
  Matrix3x3d_Set(&expected, 2 * c, 2 * s, 0, -3 * s, 3 * c, 0, 7, 8, 1);
  EXPECT_EQ(maxDiff(srt, expected), 0);
}

// ---------------------------------------------------------------------------------------------
// Euler angles and the object transform

namespace {
struct Angles {
  double ax, ay, az;
};
const Angles kAngles[] = {
    {0.1, 0.2, 0.3}, {0, 0, 0}, {-1.2, 0.7, 2.9}, {3.0, -1.4, -0.5}, {-2.5, 1.5, -3.1}, {0.9, -0.05, 1.7},
};
}  // namespace

TEST(MathMatrix, EulerIsRotationXThenYThenZ) {
  for (const Angles& g : kAngles) {
    T_Matrix4x4d x, y, z, product, euler;
    Matrix4x4d_RotationX(&x, g.ax);
    Matrix4x4d_RotationY(&y, g.ay);
    Matrix4x4d_RotationZ(&z, g.az);
    // Under row vectors the product X · Y · Z applies X first, and RotationEuler must match it
    // within rounding.
    Matrix4x4d_Multiply(&product, &x, &y);
    Matrix4x4d_Multiply(&product, &product, &z);
    Matrix4x4d_RotationEuler(&euler, g.ax, g.ay, g.az);
    EXPECT_LT(maxDiff(product, euler), 1e-15) << g.ax << " " << g.ay << " " << g.az;

    T_Matrix3x3d euler3, block;
    Matrix3x3d_RotationEuler(&euler3, g.ax, g.ay, g.az);
    // The 3 × 3 Euler builder equals the 4 × 4's upper block exactly.
    EXPECT_EQ(maxDiff(euler3, *Matrix3x3d_FromMatrix4x4d(&block, &euler)), 0);

    T_Matrix4x4f xf, yf, zf, productf, eulerf;
    Matrix4x4f_RotationX(&xf, float(g.ax));
    Matrix4x4f_RotationY(&yf, float(g.ay));
    Matrix4x4f_RotationZ(&zf, float(g.az));
    Matrix4x4f_Multiply(&productf, &xf, &yf);
    Matrix4x4f_Multiply(&productf, &productf, &zf);
    Matrix4x4f_RotationEuler(&eulerf, float(g.ax), float(g.ay), float(g.az));
    // The float product gathers float rounding, hence the 1e-6 bound.
    EXPECT_LT(maxDiff(productf, eulerf), 1e-6);
  }
}

TEST(MathMatrix, ObjectTransformIsScaleRotateTranslate) {
  for (const Angles& g : kAngles) {
    T_Matrix4x4d s, r, t, product, srt;
    Matrix4x4d_Scaling(&s, 2, -0.5, 3, 1);
    Matrix4x4d_RotationEuler(&r, g.ax, g.ay, g.az);
    Matrix4x4d_Translation(&t, 4, 5, -6);
    // Scale · rotation · translation, so scale acts first and translation last.
    Matrix4x4d_Multiply(&product, &s, &r);
    Matrix4x4d_Multiply(&product, &product, &t);
    Matrix4x4d_ScaleRotateTranslate(&srt, 2, -0.5, 3, g.ax, g.ay, g.az, 4, 5, -6);
    EXPECT_LT(maxDiff(product, srt), 1e-14);
    // Translation lands exactly in the last row, and the last column stays 0, 0, 0, 1.
    EXPECT_TRUE(srt.m30 == 4 && srt.m31 == 5 && srt.m32 == -6 && srt.m33 == 1);
    EXPECT_TRUE(srt.m03 == 0 && srt.m13 == 0 && srt.m23 == 0);

    T_Matrix4x4f srtf, productf;
    Matrix4x4f_ScaleRotateTranslate(&srtf, 2, -0.5f, 3, float(g.ax), float(g.ay), float(g.az), 4, 5, -6);
    Matrix4x4f_FromMatrix4x4d(&productf, &product);
    EXPECT_LT(maxDiff(srtf, productf), 1e-5);
  }
}

TEST(MathMatrix, EulerAnglesRoundTrip) {
  for (const Angles& g : kAngles) {
    T_Matrix3x3d m3;
    T_Matrix4x4d m4;
    Matrix3x3d_RotationEuler(&m3, g.ax, g.ay, g.az);
    Matrix4x4d_ScaleRotateTranslate(&m4, 1, 1, 1, g.ax, g.ay, g.az, 9, 9, 9);
    T_Vector3d a3, a4;
    Matrix3x3d_ToEuler(&a3, &m3);
    Matrix4x4d_ToEuler(&a4, &m4);
    // ay stays within (-pi/2, pi/2) in the table, so the angles come back as they went in.
    expectVec(a3, g.ax, g.ay, g.az, 1e-12);
    expectVec(a4, g.ax, g.ay, g.az, 1e-12);

    T_Matrix3x3f mf;
    Matrix3x3f_RotationEuler(&mf, float(g.ax), float(g.ay), float(g.az));
    T_Vector3f af;
    Matrix3x3f_ToEuler(&af, &mf);
    EXPECT_NEAR(af.x, g.ax, 1e-5);
    EXPECT_NEAR(af.y, g.ay, 1e-5);
    EXPECT_NEAR(af.z, g.az, 1e-5);
  }
  // Beyond the table: a rotation rebuilt from its angles is the same rotation.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-kPi, kPi);
  for (int i = 0; i < 500; ++i) {
    T_Matrix3x3d m, rebuilt;
    // Random angles in (-pi, pi) include ay outside (-pi/2, pi/2). There the returned angles may
    // differ from the inputs but must rebuild the same matrix.
    Matrix3x3d_RotationEuler(&m, u(rng), u(rng), u(rng));
    T_Vector3d a;
    Matrix3x3d_ToEuler(&a, &m);
    Matrix3x3d_RotationEuler(&rebuilt, a.x, a.y, a.z);
    ASSERT_LT(maxDiff(m, rebuilt), 1e-12);
  }
}

TEST(MathMatrix, AnglesOfRotations) {
  T_Matrix2x2d r2;
  T_Matrix3x3d r3;
  T_Matrix4x4d r4;
  for (double a : {0.0, 0.5, -2.0, 3.0}) {
    // The builders return their output pointer, so each result feeds its Angle function directly.
    EXPECT_NEAR(Matrix2x2d_Angle(Matrix2x2d_Rotation(&r2, a)), a, 1e-15);
    EXPECT_NEAR(Matrix3x3d_Angle(Matrix3x3d_RotationZ(&r3, a)), a, 1e-15);
    EXPECT_NEAR(Matrix4x4d_Angle(Matrix4x4d_RotationZ(&r4, a)), a, 1e-15);
  }
  const T_Vector2d v{-1, 1};
  // (-1, 1) lies at 135 degrees, which is 3 pi / 4.
  EXPECT_DOUBLE_EQ(Vector2d_Angle(&v), 3 * kPi / 4);
  const T_Vector2f vf{0, -2};
  EXPECT_EQ(Vector2f_Angle(&vf), float(-kPi / 2));
}

TEST(MathMatrix, RotationAboutAxis) {
  const double th = 0.8;
  const T_Vector3d zAxis{0, 0, 5};  // not unit: normalised inside
  T_Matrix4x4d axis, rz;
  Matrix4x4d_RotationAxis(&axis, &zAxis, th);
  // Rotation about +z matches RotationZ of the negated angle, so the two functions turn in
  // opposite senses for the same angle.
  Matrix4x4d_RotationZ(&rz, -th);
  EXPECT_LT(maxDiff(axis, rz), 1e-15);

  // About an arbitrary axis: the axis stays, a perpendicular vector turns by the angle.
  const T_Vector3d k{1, 2, 2};
  T_Matrix3x3d r3;
  T_Matrix4x4d r4;
  Matrix3x3d_RotationAxis(&r3, &k, th);
  Matrix4x4d_RotationAxis(&r4, &k, th);
  T_Matrix3x3d block;
  EXPECT_EQ(maxDiff(r3, *Matrix3x3d_FromMatrix4x4d(&block, &r4)), 0);
  EXPECT_TRUE(r4.m33 == 1 && r4.m30 == 0 && r4.m03 == 0);
  T_Vector3d kt;
  // The axis is left unchanged by its own rotation.
  expectVec(*Vector3d_TransformMat3(&kt, &k, &r3), 1, 2, 2);
  const T_Vector3d p{2, -1, 0};
  T_Vector3d pt;
  Vector3d_TransformMat3(&pt, &p, &r3);
  // p = (2, -1, 0) is perpendicular to k = (1, 2, 2), so the normalised dot product of p and its
  // image is the cosine of the turn. A determinant of 1 rules out scaling or reflection.
  EXPECT_NEAR(Vector3d_Dot(&pt, &p) / Vector3d_LengthSq(&p), std::cos(th), 1e-12);
  EXPECT_NEAR(Matrix3x3d_Determinant(&r3), 1, 1e-12);

  const T_Vector3f kf{0, 0, 1};
  T_Matrix3x3f rf, rzf;
  Matrix3x3f_RotationAxis(&rf, &kf, 0.5f);
  Matrix3x3f_RotationZ(&rzf, -0.5f);
  EXPECT_LT(maxDiff(rf, rzf), 1e-7);
}

// ---------------------------------------------------------------------------------------------
// Multiply, determinant, adjugate, inverse

TEST(MathMatrix, MultiplyMayWriteOverEitherFactor) {
  std::mt19937 rng(11);
  const T_Matrix4x4d a = randomMatrix<T_Matrix4x4d>(rng), b = randomMatrix<T_Matrix4x4d>(rng);
  T_Matrix4x4d expected;
  Matrix4x4d_Multiply(&expected, &a, &b);
  // Against the definition, element by element with k rising.
  const auto x = elems(a), y = elems(b), e = elems(expected);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(e[r * 4 + c], x[r * 4] * y[c] + x[r * 4 + 1] * y[4 + c] + x[r * 4 + 2] * y[8 + c] +
                                  x[r * 4 + 3] * y[12 + c]);

  T_Matrix4x4d first = a, second = b;
  // With the output aliasing the first factor, then the second, then both, the result must have
  // the same bits as with a separate output.
  Matrix4x4d_Multiply(&first, &first, &second);
  EXPECT_EQ(std::memcmp(&first, &expected, sizeof first), 0);
  first = a;
  Matrix4x4d_Multiply(&second, &first, &second);
  EXPECT_EQ(std::memcmp(&second, &expected, sizeof second), 0);
  T_Matrix4x4d square = a, squareExpected;
  Matrix4x4d_Multiply(&squareExpected, &a, &a);
  Matrix4x4d_Multiply(&square, &square, &square);
  EXPECT_EQ(std::memcmp(&square, &squareExpected, sizeof square), 0);

  const T_Matrix3x3f a3 = randomMatrix<T_Matrix3x3f>(rng), b3 = randomMatrix<T_Matrix3x3f>(rng);
  T_Matrix3x3f e3, o3 = a3;
  Matrix3x3f_Multiply(&e3, &a3, &b3);
  Matrix3x3f_Multiply(&o3, &o3, &b3);
  EXPECT_EQ(std::memcmp(&o3, &e3, sizeof o3), 0);
}

TEST(MathMatrix, DeterminantMatchesPermutationSum) {
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    const auto m2 = randomMatrix<T_Matrix2x2d>(rng);
    const auto m3 = randomMatrix<T_Matrix3x3d>(rng);
    const auto m4 = randomMatrix<T_Matrix4x4d>(rng);
    const auto f4 = randomMatrix<T_Matrix4x4f>(rng);
    ASSERT_NEAR(Matrix2x2d_Determinant(&m2), leibnizDeterminant(m2), 1e-12);
    ASSERT_NEAR(Matrix3x3d_Determinant(&m3), leibnizDeterminant(m3), 1e-11);
    ASSERT_NEAR(Matrix4x4d_Determinant(&m4), leibnizDeterminant(m4), 1e-10);
    // The float tolerance is relative to the size of the determinant.
    ASSERT_NEAR(Matrix4x4f_Determinant(&f4), leibnizDeterminant(f4),
                1e-5 * std::fabs(leibnizDeterminant(f4)));
  }
  // The 3x3 expansion is fixed: m02 (m10 m21 - m11 m20) + m01 (m12 m20 - m10 m22) +
  // m00 (m11 m22 - m12 m21), bit for bit.
  for (int i = 0; i < 200; ++i) {
    const auto m = randomMatrix<T_Matrix3x3d>(rng);
    const double expected = m.m02 * (m.m10 * m.m21 - m.m11 * m.m20) +
                            m.m01 * (m.m12 * m.m20 - m.m10 * m.m22) + m.m00 * (m.m11 * m.m22 - m.m12 * m.m21);
    // ASSERT_EQ pins down the evaluation order itself, not just the value.
    ASSERT_EQ(Matrix3x3d_Determinant(&m), expected);
  }
}

namespace {

// inverse · M ≈ I, computed in place (out == input), with detOut checked.
template <class M, class T>
void checkInverse(M* (*inverseFn)(M*, T*, const M*), T (*determinantFn)(const M*), double tolerance) {
  std::mt19937 rng(17);
  for (int i = 0; i < 200; ++i) {
    const M m = randomMatrix<M>(rng);
    M inv = m;
    T det = 0;
    // In place, inv is both input and output, and the returned pointer must be that output.
    ASSERT_EQ(inverseFn(&inv, &det, &inv), &inv);
    // det must agree with the standalone determinant, relative to its size.
    EXPECT_NEAR(double(det), double(determinantFn(&m)), tolerance * std::fabs(double(det)));
    // The product in double, so that only the inverse's own error shows.
    const auto x = elems(inv), y = elems(m);
    constexpr std::size_t K = orderOf<M>();
    auto p = x;
    for (std::size_t r = 0; r < K; ++r)
      for (std::size_t c = 0; c < K; ++c) {
        double s = 0;
        for (std::size_t k = 0; k < K; ++k) s += double(x[r * K + k]) * double(y[k * K + c]);
        // The sum is narrowed to T only after it is accumulated in double.
        p[r * K + c] = static_cast<T>(s);
      }
    ASSERT_LT(maxDiff(std::bit_cast<M>(p), identity<M>()), tolerance) << "matrix " << i;
    // A null detOut is allowed.
    M again;
    // Into a separate output, the result must agree with the in-place one.
    inverseFn(&again, nullptr, &m);
    ASSERT_LT(maxDiff(again, inv), tolerance);
  }
}

}  // namespace

TEST(MathMatrix, InverseTimesMatrixIsIdentityInPlace) {
  checkInverse(Matrix2x2d_Inverse, Matrix2x2d_Determinant, 1e-14);
  checkInverse(Matrix3x3d_Inverse, Matrix3x3d_Determinant, 1e-14);
  checkInverse(Matrix4x4d_Inverse, Matrix4x4d_Determinant, 1e-14);
  checkInverse(Matrix2x2f_Inverse, Matrix2x2f_Determinant, 1e-5);
  checkInverse(Matrix3x3f_Inverse, Matrix3x3f_Determinant, 1e-5);
  checkInverse(Matrix4x4f_Inverse, Matrix4x4f_Determinant, 1e-5);

  T_Matrix4x4d rx, inv, back;
  Matrix4x4d_RotationX(&rx, 0.6);
  Matrix4x4d_Inverse(&inv, nullptr, &rx);
  Matrix4x4d_RotationX(&back, -0.6);
  // The inverse of a rotation is the rotation by the negated angle.
  EXPECT_LT(maxDiff(inv, back), 1e-15);

  // The object transform and its inverse undo each other on points.
  T_Matrix4x4d srt, srtInv;
  Matrix4x4d_ScaleRotateTranslate(&srt, 2, 3, 0.5, 0.3, -0.2, 1.1, 10, -20, 5);
  Matrix4x4d_Inverse(&srtInv, nullptr, &srt);
  T_Vector3d p{1.5, -2, 7};
  // Coord2 applies srt with its divide, then srtInv, and should hand back p.
  Vector3d_TransformCoord2(&p, &p, &srt, &srtInv);
  expectVec(p, 1.5, -2, 7, 1e-12);
}

TEST(MathMatrix, SingularInverseGivesNonFiniteAndZeroDeterminant) {
  T_Matrix4x4d m;
  Matrix4x4d_Set(&m, 1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 5, 0, 0, 1);  // row 1 = 2 × row 0
  T_Matrix4x4d inv;
  double det = -1;
  Matrix4x4d_Inverse(&inv, &det, &m);
  EXPECT_EQ(det, 0);
  // Every element is non-finite, so a singular result can't pass for a real inverse.
  for (double e : elems(inv)) EXPECT_FALSE(std::isfinite(e));

  T_Matrix3x3f zero{};
  float detf = -1;
  // An all-zero matrix is inverted in place.
  Matrix3x3f_Inverse(&zero, &detf, &zero);
  EXPECT_EQ(detf, 0);
  for (float e : elems(zero)) EXPECT_FALSE(std::isfinite(e));

  // The 2x2 hands back 1 / (1 / det).
  T_Matrix2x2d s2;
  Matrix2x2d_Set(&s2, 1, 2, 2, 4);
  double det2 = -1;
  Matrix2x2d_Inverse(&s2, &det2, &s2);
  // det2 reports 0 because 1 / (1 / 0) = 1 / inf.
  EXPECT_EQ(det2, 0);
}

TEST(MathMatrix, AdjugateAndTranspose) {
  std::mt19937 rng(23);
  const auto m = randomMatrix<T_Matrix4x4d>(rng);
  T_Matrix4x4d adj, product, scaledIdentity;
  // Scale 1 gives the plain adjugate, whose product with m is det × I.
  Matrix4x4d_ScaledAdjugate(&adj, &m, 1);
  Matrix4x4d_Multiply(&product, &adj, &m);
  const double det = Matrix4x4d_Determinant(&m);
  // Scaling with all four factors set to det builds det × I.
  Matrix4x4d_Scaling(&scaledIdentity, det, det, det, det);
  EXPECT_LT(maxDiff(product, scaledIdentity), 1e-9 * std::fabs(det));
  T_Matrix4x4d half;
  Matrix4x4d_ScaledAdjugate(&half, &m, 0.5);
  // The scale multiplies each element exactly.
  EXPECT_EQ(half.m12, 0.5 * adj.m12);

  T_Matrix3x3d a3;
  Matrix3x3d_Set(&a3, 1, 2, 3, 4, 5, 6, 7, 8, 10);
  T_Matrix3x3d adj3, expected;
  Matrix3x3d_ScaledAdjugate(&adj3, &a3, 1);
  // Worked for a3: element (0, 0) is 5·10 - 6·8 = 2, and element (0, 1) is -(2·10 - 3·8) = 4.
  Matrix3x3d_Set(&expected, 2, 4, -3, 2, -11, 6, -3, 6, -3);
  EXPECT_EQ(maxDiff(adj3, expected), 0);
  T_Matrix2x2f a2, adj2;
  Matrix2x2f_Set(&a2, 1, 2, 3, 4);
  Matrix2x2f_ScaledAdjugate(&adj2, &a2, 2);
  // The adjugate of (1, 2; 3, 4) is (4, -2; -3, 1), doubled by scale 2.
  EXPECT_TRUE(adj2.m00 == 8 && adj2.m01 == -4 && adj2.m10 == -6 && adj2.m11 == 2);

  T_Matrix4x4d t = m;
  // Transposing in place swaps across the diagonal and keeps the diagonal.
  Matrix4x4d_Transpose(&t, &t);
  EXPECT_TRUE(t.m01 == m.m10 && t.m32 == m.m23 && t.m03 == m.m30 && t.m22 == m.m22);
  T_Matrix3x3d t3;
  Matrix3x3d_Transpose(&t3, &a3);
  EXPECT_TRUE(t3.m01 == 4 && t3.m20 == 3 && t3.m12 == 8);
}

// ---------------------------------------------------------------------------------------------
// Transforms of vectors

TEST(MathMatrix, TransformCoordNoResultWhenWIsZero) {
  T_Matrix4x4d m;
  Matrix4x4d_Translation(&m, 1, 2, 3);
  m.m33 = 0;  // fourth column all zero
  T_Vector3d p{4, 5, 6};
  // w = 4·0 + 5·0 + 6·0 + 0 = 0, so the output is the all-ones pattern rather than infinities.
  EXPECT_TRUE(allOnesNaN(*Vector3d_TransformCoord(&p, &p, &m)));

  T_Matrix4x4f mf{};
  T_Vector3f pf{1, 2, 3};
  Vector3f_TransformCoord(&pf, &pf, &mf);
  // The float version uses the 32-bit all-ones pattern.
  EXPECT_EQ(std::bit_cast<uint32_t>(pf.x), ~uint32_t{0});
  EXPECT_EQ(std::bit_cast<uint32_t>(pf.z), ~uint32_t{0});

  T_Matrix3x3d m2{};
  T_Vector2d q{1, 1};
  Vector2d_TransformCoord(&q, &q, &m2);
  EXPECT_EQ(std::bit_cast<uint64_t>(q.y), ~uint64_t{0});

  // A NaN w is not zero: the arithmetic carries it.
  Matrix4x4d_Identity(&m);
  m.m33 = std::numeric_limits<double>::quiet_NaN();
  T_Vector3d r{1, 2, 3};
  Vector3d_TransformCoord(&r, &r, &m);
  EXPECT_TRUE(std::isnan(r.x));

  Matrix4x4d_Identity(&m);
  const T_Vector3d s{0.1, -2e10, 3};
  T_Vector3d out;
  // The identity has w = 1 and weights of exactly 0 or 1, so the copy is bit-exact even at -2e10.
  EXPECT_EQ(std::memcmp(Vector3d_TransformCoord(&out, &s, &m), &s, sizeof s), 0);
}

TEST(MathMatrix, TransformFamilies) {
  T_Matrix4x4d m;
  Matrix4x4d_Set(&m, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const T_Vector3d v{1, -1, 2};
  T_Vector4d h;
  Vector3d_TransformAffine(&h, &v, &m);
  // Row vector times matrix gives h.x = 1·1 + (-1)·5 + 2·9 + 13, with the last row added as the
  // implied w of 1.
  EXPECT_TRUE(h.x == 1 - 5 + 18 + 13 && h.y == 2 - 6 + 20 + 14 && h.z == 3 - 7 + 22 + 15 &&
              h.w == 4 - 8 + 24 + 16);
  T_Vector3d c;
  Vector3d_TransformCoord(&c, &v, &m);
  // Coord multiplies by the reciprocal of w rather than dividing, so the expected value does the
  // same.
  EXPECT_EQ(c.x, h.x * (1 / h.w));
  EXPECT_EQ(c.z, h.z * (1 / h.w));
  T_Vector3d n;
  Vector3d_TransformNormal(&n, &v, &m);
  // Normal drops the last row, the translation.
  EXPECT_TRUE(n.x == 1 - 5 + 18 && n.y == 2 - 6 + 20 && n.z == 3 - 7 + 22);
  const T_Vector4d v4{1, -1, 2, 0.5};
  T_Vector4d o4;
  Vector4d_TransformMat4(&o4, &v4, &m);
  // A 4-vector weights the last row by its w: 0.5 × 13 = 6.5.
  EXPECT_TRUE(o4.x == 1 - 5 + 18 + 6.5 && o4.w == 4 - 8 + 24 + 8);

  // A pure translation leaves directions alone.
  T_Matrix4x4d t;
  Matrix4x4d_Translation(&t, 100, 200, 300);
  T_Vector3d d{0.5, 0.25, -1};
  expectVec(*Vector3d_TransformNormal(&d, &d, &t), 0.5, 0.25, -1, 0);

  T_Matrix3x3d m3;
  Matrix3x3d_Set(&m3, 1, 2, 3, 4, 5, 6, 7, 8, 9);
  const T_Vector2d p{2, -1};
  T_Vector3d h3;
  Vector2d_TransformAffine(&h3, &p, &m3);
  EXPECT_TRUE(h3.x == 2 - 4 + 7 && h3.y == 4 - 5 + 8 && h3.z == 6 - 6 + 9);
  T_Vector2d n2;
  Vector2d_TransformNormal(&n2, &p, &m3);
  // Normal uses only the 2 × 2 block, so (2, -1) gives 2·1 - 4 = -2 and 2·2 - 5 = -1.
  EXPECT_TRUE(n2.x == -2 && n2.y == -1);
  T_Vector3d v3{2, -1, 1};
  Vector3d_TransformMat3(&v3, &v3, &m3);
  EXPECT_TRUE(v3.x == 2 - 4 + 7 && v3.y == 4 - 5 + 8 && v3.z == 6 - 6 + 9);

  // Twice: the second transform starts from the first one's divided result.
  T_Matrix3x3d s1, s2;
  Matrix3x3d_Set(&s1, 1, 0, 0, 0, 1, 0, 0, 0, 2);
  Matrix3x3d_Translation(&s2, 1, 1);
  T_Vector2d q{4, 6};
  Vector2d_TransformCoord2(&q, &q, &s1, &s2);
  // s1 gives q a w of 2, so the divide yields (2, 3), and the translation then adds 1 to reach (3,
  // 4).
  EXPECT_TRUE(q.x == 3 && q.y == 4);

  T_Matrix4x4f mf;
  Matrix4x4f_FromMatrix4x4d(&mf, &m);
  T_Vector3f vf{1, -1, 2};
  Vector3f_TransformNormal(&vf, &vf, &mf);
  // Narrowed from m, (1, -1, 2) gives 1 - 5 + 18 = 14, then 16 and 18.
  EXPECT_TRUE(vf.x == 14 && vf.y == 16 && vf.z == 18);
}

TEST(MathMatrix, TransformCoordFollowsItsOrderOfOperations) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  for (int i = 0; i < 500; ++i) {
    auto e = elems(T_Matrix4x4d{});
    for (auto& x : e) x = u(rng);
    const auto m = std::bit_cast<T_Matrix4x4d>(e);
    const T_Vector3d v{u(rng), u(rng), u(rng)};
    // The reference computes w and its reciprocal in the library's own term order, so exact
    // equality holds only if the library sums and multiplies in that order.
    const double w = v.x * m.m03 + v.y * m.m13 + v.z * m.m23 + m.m33;
    const double r = 1 / w;
    T_Vector3d o;
    Vector3d_TransformCoord(&o, &v, &m);
    ASSERT_EQ(o.x, (v.x * m.m00 + v.y * m.m10 + v.z * m.m20 + m.m30) * r);
    ASSERT_EQ(o.y, (v.x * m.m01 + v.y * m.m11 + v.z * m.m21 + m.m31) * r);
    ASSERT_EQ(o.z, (v.x * m.m02 + v.y * m.m12 + v.z * m.m22 + m.m32) * r);
  }
}

TEST(MathMatrix, TransformsSumInFloatForFloatTwins) {
  // 1e8 + 1 is 1e8 in float: the float twin must not widen its sums.
  T_Matrix4x4f m;
  Matrix4x4f_Identity(&m);
  m.m30 = 1;
  const T_Vector3f v{1e8f, 0, 0};
  T_Vector3f o;
  Vector3f_TransformCoord(&o, &v, &m);
  EXPECT_EQ(o.x, 1e8f);
  T_Vector4f h;
  Vector3f_TransformAffine(&h, &v, &m);
  // Affine must keep the sum in float as well.
  EXPECT_EQ(h.x - 1e8f, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Projections

TEST(MathMatrix, PerspectiveDepthRanges) {
  T_Matrix4x4d rh, lh;
  // The depth cases show near 1 and far 100. Right-handed looks down -z and left-handed down +z,
  // and both map near to depth 0 and far to 1.
  Matrix4x4d_PerspectiveRH(&rh, 2, 2, 1, 100);
  Matrix4x4d_PerspectiveLH(&lh, 2, 2, 1, 100);
  T_Vector3d p;
  struct Case {
    const T_Matrix4x4d* m;
    double z, depth;
  };
  const Case cases[] = {{&rh, -1, 0}, {&rh, -100, 1}, {&lh, 1, 0}, {&lh, 100, 1}};
  for (const Case& c : cases) {
    p = {0, 0, c.z};
    EXPECT_NEAR(Vector3d_TransformCoord(&p, &p, c.m)->z, c.depth, 1e-15) << c.z;
  }
  p = {1, 1, 0};
  // z = 0 makes w zero, so the all-ones result appears.
  EXPECT_TRUE(allOnesNaN(*Vector3d_TransformCoord(&p, &p, &rh)));

  // The view volume's edge at distance 1 lands on the device edge.
  p = {1, -1, -1};
  Vector3d_TransformCoord(&p, &p, &rh);
  EXPECT_DOUBLE_EQ(p.x, 1);
  EXPECT_DOUBLE_EQ(p.y, -1);
  // The sign of m23 carries the handedness, and m33 = 0 makes w depend only on z.
  EXPECT_TRUE(rh.m23 == -1 && lh.m23 == 1 && rh.m33 == 0 && rh.m01 == 0);
}

TEST(MathMatrix, PerspectiveInversesRoundTrip) {
  struct Case {
    T_Matrix4x4d* (*projection)(T_Matrix4x4d*, double, double, double, double);
    T_Matrix4x4d* (*inverse)(T_Matrix4x4d*, double, double, double, double);
    double zSign;
  };
  const Case cases[] = {{Matrix4x4d_PerspectiveLH, Matrix4x4d_PerspectiveInverseLH, 1},
                        {Matrix4x4d_PerspectiveRH, Matrix4x4d_PerspectiveInverseRH, -1}};
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(-1, 1), depth(0.5, 500);
  for (const Case& c : cases) {
    T_Matrix4x4d proj, inv, exact, scaled;
    c.projection(&proj, 1.6, 0.9, 0.5, 500);
    c.inverse(&inv, 1.6, 0.9, 0.5, 500);
    // A multiple of the exact inverse.
    Matrix4x4d_Inverse(&exact, nullptr, &proj);
    // The given inverse may differ from the exact one by a scale k, which cancels in the
    // homogeneous divide; k is read off element m32.
    const double k = inv.m32 / exact.m32;
    const auto e = elems(exact);
    auto s = e;
    for (auto& x : s) x *= k;
    scaled = std::bit_cast<T_Matrix4x4d>(s);
    EXPECT_LT(maxDiff(scaled, inv), 1e-9 * std::fabs(k));
    for (int i = 0; i < 200; ++i) {
      const double z = c.zSign * depth(rng);
      // Points satisfy |x|, |y| ≤ |z|, with z signed for the handedness.
      const T_Vector3d p{u(rng) * std::fabs(z), u(rng) * std::fabs(z), z};
      T_Vector3d q;
      Vector3d_TransformCoord2(&q, &p, &proj, &inv);
      ASSERT_NEAR(q.x, p.x, 1e-9 * std::fabs(z));
      ASSERT_NEAR(q.y, p.y, 1e-9 * std::fabs(z));
      ASSERT_NEAR(q.z, p.z, 1e-9 * std::fabs(z));
    }
    // Float twins.
    T_Matrix4x4f pf, invf;
    Matrix4x4f_PerspectiveRH(&pf, 1.6f, 0.9f, 0.5f, 500);
    Matrix4x4f_PerspectiveInverseRH(&invf, 1.6f, 0.9f, 0.5f, 500);
    T_Vector3f p{0.3f, -0.2f, -12};
    Vector3f_TransformCoord2(&p, &p, &pf, &invf);
    EXPECT_NEAR(p.x, 0.3f, 1e-4);
    EXPECT_NEAR(p.z, -12, 1e-3);
  }
}

// ---------------------------------------------------------------------------------------------
// Quadrilateral maps

TEST(MathMatrix, QuadMapTakesCornersToCorners) {
  const T_Vector2d q[4] = {{1, 1}, {5, 0}, {6, 4}, {0, 3}};
  struct Case {
    double x0, y0, x1, y1;
    int form;  // 0 general, 1 signed, 2 unit
  };
  const Case cases[] = {{10, 20, 14, 22, 0}, {-1, -1, 1, 1, 1}, {0, 0, 1, 1, 2}};
  for (const Case& c : cases) {
    T_Matrix3x3d map, reverse;
    // Signed maps onto [-1, 1] on both axes and unit onto [0, 1], the rectangles listed in those
    // cases.
    if (c.form == 0) Matrix3x3d_QuadMap(&map, &reverse, &q[0], &q[1], &q[2], &q[3], c.x0, c.y0, c.x1, c.y1);
    if (c.form == 1) Matrix3x3d_QuadMapSigned(&map, &reverse, &q[0], &q[1], &q[2], &q[3]);
    if (c.form == 2) Matrix3x3d_QuadMapUnit(&map, &reverse, &q[0], &q[1], &q[2], &q[3]);
    // Corners are ordered (x0, y0), (x1, y0), (x1, y1), (x0, y1), so the quad's i-th corner goes
    // to the rectangle's i-th.
    const T_Vector2d corners[4] = {{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}};
    for (int i = 0; i < 4; ++i) {
      T_Vector2d r;
      Vector2d_TransformCoord(&r, &q[i], &map);
      EXPECT_NEAR(r.x, corners[i].x, 1e-12) << c.form << " corner " << i;
      EXPECT_NEAR(r.y, corners[i].y, 1e-12) << c.form << " corner " << i;
      Vector2d_TransformCoord(&r, &corners[i], &reverse);
      EXPECT_NEAR(r.x, q[i].x, 1e-12);
      EXPECT_NEAR(r.y, q[i].y, 1e-12);
    }
    // An inner point goes there and back.
    T_Vector2d r{3, 2};
    Vector2d_TransformCoord2(&r, &r, &map, &reverse);
    EXPECT_NEAR(r.x, 3, 1e-12);
    EXPECT_NEAR(r.y, 2, 1e-12);
  }
  // Either output may be null.
  T_Matrix3x3d only;
  // The return is the map output, so it is null when map is null even though reverse is filled.
  EXPECT_EQ(Matrix3x3d_QuadMapUnit(nullptr, &only, &q[0], &q[1], &q[2], &q[3]), nullptr);
  EXPECT_EQ(Matrix3x3d_QuadMapUnit(&only, nullptr, &q[0], &q[1], &q[2], &q[3]), &only);

  const T_Vector2f qf[4] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  T_Matrix3x3f mf;
  Matrix3x3f_QuadMapUnit(&mf, nullptr, &qf[0], &qf[1], &qf[2], &qf[3]);
  T_Vector2f rf{2, 2};
  // The square 0..2 maps to the unit square, so corner (2, 2) goes to (1, 1).
  Vector2f_TransformCoord(&rf, &rf, &mf);
  EXPECT_FLOAT_EQ(rf.x, 1);
  EXPECT_FLOAT_EQ(rf.y, 1);
}

// ---------------------------------------------------------------------------------------------
// Block conversions, copies, precision changes

TEST(MathMatrix, BlocksCopiesAndConversions) {
  T_Matrix2x2d m2;
  Matrix2x2d_Init(&m2, 1, 2, 3, 4);
  T_Matrix3x3d m3, expected3;
  // The 2 × 2 fills the upper block, (5, 6) the translation row and 1 the corner.
  Matrix3x3d_FromMatrix2x2d(&m3, &m2, 5, 6);
  Matrix3x3d_Set(&expected3, 1, 2, 0, 3, 4, 0, 5, 6, 1);
  EXPECT_EQ(maxDiff(m3, expected3), 0);
  T_Matrix4x4d m4, expected4;
  Matrix4x4d_FromMatrix3x3d(&m4, &m3, 7, 8, 9);
  Matrix4x4d_Set(&expected4, 1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 1, 0, 7, 8, 9, 1);
  EXPECT_EQ(maxDiff(m4, expected4), 0);
  T_Matrix2x2d back2;
  EXPECT_EQ(maxDiff(*Matrix2x2d_FromMatrix3x3d(&back2, &m3), m2), 0);

  T_Matrix4x4d src;
  Matrix4x4d_Identity(&src);
  src.m01 = 0.1;
  // All-ones NaN bits check that Copy moves bytes, since a value compare would fail on NaN.
  src.m32 = std::bit_cast<double>(~uint64_t{0});
  T_Matrix4x4d copy;
  Matrix4x4d_Copy(&copy, &src);
  EXPECT_EQ(std::memcmp(&copy, &src, sizeof src), 0);
  T_Matrix4x4f narrow;
  Matrix4x4f_FromMatrix4x4d(&narrow, &src);
  EXPECT_EQ(narrow.m01, 0.1f);
  EXPECT_EQ(narrow.m00, 1.0f);
  // Narrowing keeps a NaN a NaN, but its bits are not checked.
  EXPECT_TRUE(std::isnan(narrow.m32));
  T_Matrix4x4d wide;
  Matrix4x4d_FromMatrix4x4f(&wide, &narrow);
  // Widening is exact, so the double holds float 0.1 rather than double 0.1.
  EXPECT_EQ(wide.m01, double(0.1f));
  T_Matrix3x3f m3f;
  Matrix3x3f_FromMatrix3x3d(&m3f, &expected3);
  EXPECT_TRUE(m3f.m20 == 5 && m3f.m22 == 1);
}
