/*
 * Builds and transforms 2x2, 3x3 and 4x4 matrices in float and double. Each exported function
 * forwards to a template in the anonymous namespace. The template reads operands into flat arrays
 * with elements(), computes a fresh array and writes it back through store(), so the output may be
 * one of the inputs. Element r·K + c is row r, column c (mrc), and matrices act on row vectors:
 * translation sits in the last row, and a product a·b applies a before b. Inverses come from
 * adjugates with no test for a singular matrix, and toEuler reads back the angles rotationEuler
 * builds.
 */
#include "core/matrix.h"

#include <cmath>

namespace {

using math_detail::elements;
using math_detail::kOrder;
using math_detail::MatArray;
using math_detail::MatScalar;

// std::bit_cast needs the array and the matrix type to have the same size, so a layout mismatch
// fails to compile. Returning out lets every builder end with this call.
template <class M> M* store(M* out, const MatArray<M>& a) {
  *out = std::bit_cast<M>(a);
  return out;
}

template <class M, class... S> M* set(M* out, S... values) {
  // Each value is cast to the matrix scalar, so integer literals such as 0 and 1 in the builders
  // become T.
  return store(out, MatArray<M>{static_cast<MatScalar<M>>(values)...});
}

// Diagonal matrix; diagonal() with no factors is the identity.
template <class M, class... S> M* diagonal(M* out, S... factors) {
  // Given factors fill the diagonal from the top, and the rest of it is 1: diagonal(out, 2, 3) on
  // a 3x3 gives diag(2, 3, 1). Off-diagonal entries stay 0 from the value-initialised array.
  constexpr std::size_t K = kOrder<M>;
  using T = MatScalar<M>;
  const T d[K] = {static_cast<T>(factors)...};
  MatArray<M> a{};
  for (std::size_t i = 0; i < K; ++i) a[i * K + i] = i < sizeof...(S) ? d[i] : T(1);
  return store(out, a);
}

template <class M> M* multiply(M* out, const M* ma, const M* mb) {
  constexpr std::size_t K = kOrder<M>;
  const MatArray<M> a = elements(ma), b = elements(mb);
  MatArray<M> p;
  for (std::size_t r = 0; r < K; ++r)
    for (std::size_t c = 0; c < K; ++c) {
      // p = a·b, row r of a against column c of b, so for a row vector v·p applies a and then b. p
      // is a separate buffer, so out may equal a or b.
      MatScalar<M> s = a[r * K] * b[c];
      for (std::size_t k = 1; k < K; ++k) s = s + a[r * K + k] * b[k * K + c];
      p[r * K + c] = s;
    }
  return store(out, p);
}

// Built into t before storing, so transposing in place (out equal to m) works.
template <class M> M* transpose(M* out, const M* m) {
  constexpr std::size_t K = kOrder<M>;
  const MatArray<M> a = elements(m);
  MatArray<M> t;
  for (std::size_t r = 0; r < K; ++r)
    for (std::size_t c = 0; c < K; ++c) t[r * K + c] = a[c * K + r];
  return store(out, t);
}

// Adjugates (transposed cofactor matrices) and determinants, one pair per order.

template <class T> std::array<T, 4> adjugate(const std::array<T, 4>& m) { return {m[3], -m[1], -m[2], m[0]}; }
// The 2x2 adjugate is (m3, -m1, -m2, m0), and the determinant is row 0 times column 0 of it: [[1,
// 2], [3, 4]] gives adj (4, -2, -3, 1) and 1·4 + 2·(-3) = -2.
template <class T> T determinant(const std::array<T, 4>& m, const std::array<T, 4>& adj) {
  return m[0] * adj[0] + m[1] * adj[2];
}

// Entry [r][c] of the result is the cofactor of element [c][r], so adj[0], adj[3] and adj[6] are
// the cofactors of row 0.
template <class T> std::array<T, 9> adjugate(const std::array<T, 9>& m) {
  const auto [m00, m01, m02, m10, m11, m12, m20, m21, m22] = m;
  return {m11 * m22 - m12 * m21, m02 * m21 - m01 * m22, m01 * m12 - m02 * m11,
          m12 * m20 - m10 * m22, m00 * m22 - m02 * m20, m02 * m10 - m00 * m12,
          m10 * m21 - m11 * m20, m01 * m20 - m00 * m21, m00 * m11 - m01 * m10};
}
template <class T> T determinant(const std::array<T, 9>& m, const std::array<T, 9>& adj) {
  // Row-0 expansion, summed from the m02 term first; the order fixes how the result rounds.
  return m[2] * adj[6] + m[1] * adj[3] + m[0] * adj[0];
}

// Expansion by the 2x2 minors of rows 0-1 (s) and rows 2-3 (c).
template <class T> std::array<T, 16> adjugate(const std::array<T, 16>& m) {
  const auto [a00, a01, a02, a03, a10, a11, a12, a13, a20, a21, a22, a23, a30, a31, a32, a33] = m;
  // s0..s5 are the minors of rows 0-1 for column pairs 01, 02, 03, 12, 13, 23, and c0..c5 the same
  // pairs in rows 2-3. Each 3x3 cofactor below is then three entries of one row against these
  // minors.
  const T s0 = a00 * a11 - a10 * a01, s1 = a00 * a12 - a10 * a02, s2 = a00 * a13 - a10 * a03;
  const T s3 = a01 * a12 - a11 * a02, s4 = a01 * a13 - a11 * a03, s5 = a02 * a13 - a12 * a03;
  const T c0 = a20 * a31 - a30 * a21, c1 = a20 * a32 - a30 * a22, c2 = a20 * a33 - a30 * a23;
  const T c3 = a21 * a32 - a31 * a22, c4 = a21 * a33 - a31 * a23, c5 = a22 * a33 - a32 * a23;
  return {a11 * c5 - a12 * c4 + a13 * c3,  -a01 * c5 + a02 * c4 - a03 * c3, a31 * s5 - a32 * s4 + a33 * s3,
          -a21 * s5 + a22 * s4 - a23 * s3, -a10 * c5 + a12 * c2 - a13 * c1, a00 * c5 - a02 * c2 + a03 * c1,
          -a30 * s5 + a32 * s2 - a33 * s1, a20 * s5 - a22 * s2 + a23 * s1,  a10 * c4 - a11 * c2 + a13 * c0,
          -a00 * c4 + a01 * c2 - a03 * c0, a30 * s4 - a31 * s2 + a33 * s0,  -a20 * s4 + a21 * s2 - a23 * s0,
          -a10 * c3 + a11 * c1 - a12 * c0, a00 * c3 - a01 * c1 + a02 * c0,  -a30 * s3 + a31 * s1 - a32 * s0,
          a20 * s3 - a21 * s1 + a22 * s0};
}
template <class T> T determinant(const std::array<T, 16>& m, const std::array<T, 16>& adj) {
  // Again row 0 against column 0 of the adjugate, here entries 0, 4, 8 and 12.
  return m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
}

template <class M> MatScalar<M> determinantOf(const M* m) {
  const MatArray<M> a = elements(m);
  // The full adjugate is built even when only the determinant is wanted, because determinant()
  // reads its cofactors.
  return determinant(a, adjugate(a));
}

template <class M> M* scaledAdjugate(M* out, const MatArray<M>& adj, MatScalar<M> s) {
  MatArray<M> r;
  // With s = 1/det this is the inverse, which inverse() relies on.
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = s * adj[i];
  return store(out, r);
}

// No test for a singular matrix: det 0 gives infinities and NaNs, as callers expect.
template <class M> M* inverse(M* out, MatScalar<M>* detOut, const M* m) {
  using T = MatScalar<M>;
  const MatArray<M> a = elements(m);
  const MatArray<M> adj = adjugate(a);
  const T det = determinant(a, adj);
  // [[1, 2], [3, 4]]: det -2, r = -0.5, inverse (-2, 1, 1.5, -0.5).
  const T r = T(1) / det;
  // For 2x2 the reported determinant is 1/r, the reciprocal taken back, which can differ from det
  // in the last bit and is 0 when det is 0. Larger orders report det itself.
  if (detOut != nullptr) *detOut = kOrder<M> == 2 ? T(1) / r : det;
  return scaledAdjugate(out, adj, r);
}

// cos and sin are taken in double, then rounded to the matrix's precision.
template <class T> struct CosSin {
  T c, s;
  // At angle 0, c = 1 and s = 0 exactly, so every rotation builder gives the identity then.
  explicit CosSin(T angle)
      : c(static_cast<T>(std::cos(static_cast<double>(angle)))),
        s(static_cast<T>(std::sin(static_cast<double>(angle)))) {}
};
template <class T> T atan2Of(T y, T x) {
  // Result in [-π, π]; atan2(0, 0) gives 0, which toEuler meets when m00 = m01 = 0.
  return static_cast<T>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

// Same row-major order as a 3x3 matrix, so store() takes it whole.
template <class T> using Block3 = std::array<T, 9>;

// A 3x3 block into a 3x3, or into the upper-left of a 4x4 with column 3 = (0, 0, 0, 1)
// and row 3 = (tx, ty, tz, 1).
template <class M>
M* storeBlock(M* out, const Block3<MatScalar<M>>& b, MatScalar<M> tx = 0, MatScalar<M> ty = 0,
              MatScalar<M> tz = 0) {
  // For a 3x3 the translation arguments are ignored and the block is the whole matrix.
  if constexpr (kOrder<M> == 3) {
    return store(out, b);
  } else {
    // (x, y, z, 1)·M gives the block's transform of (x, y, z) plus (tx, ty, tz), with w staying 1.
    return set(out, b[0], b[1], b[2], 0, b[3], b[4], b[5], 0, b[6], b[7], b[8], 0, tx, ty, tz, 1);
  }
}

template <class T> Block3<T> rotationX(T angle) {
  const CosSin<T> r(angle);
  // A positive angle turns +y toward +z: the row vector (0, 1, 0) maps to (0, c, s).
  return {1, 0, 0, 0, r.c, r.s, 0, -r.s, r.c};
}
template <class T> Block3<T> rotationY(T angle) {
  const CosSin<T> r(angle);
  // (1, 0, 0) maps to (c, 0, -s) and (0, 0, 1) to (s, 0, c): +z turns toward +x.
  return {r.c, 0, -r.s, 0, 1, 0, r.s, 0, r.c};
}
template <class T> Block3<T> rotationZ(T angle) {
  const CosSin<T> r(angle);
  // (1, 0, 0) maps to (c, s, 0): +x turns toward +y, the same sense as the 2x2 rotation.
  return {r.c, r.s, 0, -r.s, r.c, 0, 0, 0, 1};
}

// RotationX(ax) · RotationY(ay) · RotationZ(az), expanded.
template <class T> Block3<T> rotationEuler(T ax, T ay, T az) {
  const CosSin<T> r1(ax), r2(ay), r3(az);
  const T C1 = r1.c, S1 = r1.s, C2 = r2.c, S2 = r2.s, C3 = r3.c, S3 = r3.s;
  // For a row vector v, v·M turns about x first, then y, then z. Row 0 depends on ay and az alone,
  // which is how toEuler reads those two back.
  return {C2 * C3,
          C2 * S3,
          -S2,
          S1 * S2 * C3 - C1 * S3,
          S1 * S2 * S3 + C1 * C3,
          S1 * C2,
          C1 * S2 * C3 + S1 * S3,
          C1 * S2 * S3 - S1 * C3,
          C1 * C2};
}

template <class T, class V> Block3<T> rotationAxis(const V* axis, T angle) {
  const CosSin<T> r(angle);
  // g = 1 - c; at angle 0, g = 0 and the result is the identity for any axis.
  const T c = r.c, s = r.s, g = T(1) - c;
  V u;
  // The axis is normalised into u first, so a longer axis along the same direction builds the same
  // matrix.
  math_detail::normalize(&u, axis);
  const T x = u.x, y = u.y, z = u.z;
  return {g * x * x + c,     g * x * y - s * z, g * x * z + s * y, g * x * y + s * z, g * y * y + c,
          g * y * z - s * x, g * x * z - s * y, g * y * z + s * x, g * z * z + c};
}

template <class M>
M* scaleRotateTranslate(M* out, MatScalar<M> sx, MatScalar<M> sy, MatScalar<M> sz, MatScalar<M> ax,
                        MatScalar<M> ay, MatScalar<M> az, MatScalar<M> tx, MatScalar<M> ty, MatScalar<M> tz) {
  Block3<MatScalar<M>> b = rotationEuler(ax, ay, az);
  const MatScalar<M> scale[3] = {sx, sy, sz};
  // Row i is scaled by scale[i / 3], giving S·R: a row vector is scaled along the untransformed
  // axes, then rotated about x, y and z, then translated by row 3.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = scale[i / 3] * b[i];
  return storeBlock(out, b, tx, ty, tz);
}

template <class M>
M* scaleRotateTranslate2D(M* out, MatScalar<M> sx, MatScalar<M> sy, MatScalar<M> angle, MatScalar<M> tx,
                          MatScalar<M> ty) {
  const CosSin<MatScalar<M>> r(angle);
  // S·R·T for row vectors, R the 2x2 rotation: sx = 2, sy = 1, angle 0 and (tx, ty) = (5, 0) take
  // (x, y, 1) to (2x + 5, y, 1).
  return set(out, sx * r.c, sx * r.s, 0, -sy * r.s, sy * r.c, 0, tx, ty, 1);
}

// Upper-left K×K block of a larger matrix.
template <class Small, class Big> Small* upperLeft(Small* out, const Big* m) {
  // Copies rows and columns 0..K-1 at stride B, dropping the last row and column, translation
  // included.
  constexpr std::size_t K = kOrder<Small>, B = kOrder<Big>;
  const MatArray<Big> a = elements(m);
  MatArray<Small> s;
  for (std::size_t r = 0; r < K; ++r)
    for (std::size_t c = 0; c < K; ++c) s[r * K + c] = a[r * B + c];
  return store(out, s);
}

template <class M3, class M2> M3* from2x2(M3* out, const M2* m, MatScalar<M3> tx, MatScalar<M3> ty) {
  // The 2x2 becomes the upper-left block, (tx, ty, 1) the last row, and the last column (0, 0, 1).
  return set(out, m->m00, m->m01, 0, m->m10, m->m11, 0, tx, ty, 1);
}

template <class M4, class M3>
M4* from3x3(M4* out, const M3* m, MatScalar<M4> tx, MatScalar<M4> ty, MatScalar<M4> tz) {
  // The 3x3 array serves as the block, with (tx, ty, tz) placed in row 3 by storeBlock.
  return storeBlock(out, elements(m), tx, ty, tz);
}

template <class To, class From> To* convert(To* out, const From* m) {
  const MatArray<From> a = elements(m);
  MatArray<To> b;
  // Element-wise cast: float to double is exact, double to float rounds each entry.
  for (std::size_t i = 0; i < a.size(); ++i) b[i] = static_cast<MatScalar<To>>(a[i]);
  return store(out, b);
}

template <class M>
M* perspectiveLH(M* out, MatScalar<M> w, MatScalar<M> h, MatScalar<M> zn, MatScalar<M> zf) {
  // For a row vector (x, y, z, 1), w' = z and z' = z·zf/(zf - zn) + zn·zf/(zn - zf). With zn = 1,
  // zf = 10: z = 1 gives z' = 0, and z = 10 gives z' = 100/9 - 10/9 = 10, so z'/w' = 1.
  return set(out, 2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
}
template <class M>
M* perspectiveRH(M* out, MatScalar<M> w, MatScalar<M> h, MatScalar<M> zn, MatScalar<M> zf) {
  // Right-handed: w' = -z, so visible points have negative z; z = -zn gives depth 0 and z = -zf
  // gives z'/w' = 1.
  return set(out, 2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
}
template <class M>
M* perspectiveInverseLH(M* out, MatScalar<M> w, MatScalar<M> h, MatScalar<M> zn, MatScalar<M> zf) {
  using T = MatScalar<M>;
  const T k = zf * zn / (zf - zn);
  // Multiplying perspectiveLH by this gives k·I, with k = zf·zn/(zf - zn), so it undoes the
  // projection once homogeneous coordinates are divided by w.
  return set(out, k * (T(0.5) * w), 0, 0, 0, 0, k * (T(0.5) * h), 0, 0, 0, 0, 0, -1, 0, 0, k, k / zn);
}
template <class M>
M* perspectiveInverseRH(M* out, MatScalar<M> w, MatScalar<M> h, MatScalar<M> zn, MatScalar<M> zf) {
  using T = MatScalar<M>;
  const T k = zf * zn / (zn - zf);
  // Likewise, perspectiveRH times this is k·I, here with k = zf·zn/(zn - zf).
  return set(out, k * (T(0.5) * w), 0, 0, 0, 0, k * (T(0.5) * h), 0, 0, 0, 0, 0, 1, 0, 0, -k, k / zn);
}

// Unit square → quadrilateral: (0, 0), (1, 0), (1, 1), (0, 1) go to p0, p1, p2, p3
// (Heckbert's projective square-to-quad map, for row vectors). The map from the
// quadrilateral back to the square is its adjugate, which then goes on to the rectangle.
template <class M, class V>
M* quadMap(M* outMap, M* outReverse, const V* p0, const V* p1, const V* p2, const V* p3, MatScalar<M> x0,
           MatScalar<M> y0, MatScalar<M> x1, MatScalar<M> y1) {
  using T = MatScalar<M>;
  // dx3 and dy3 vanish for a parallelogram, making g = h = 0 and the map affine. With p0..p3 = (0,
  // 0), (1, 0), (1, 1), (0, 1): den = -1, g = h = 0, and squareToQuad is the identity.
  const T dx1 = p1->x - p2->x, dx2 = p3->x - p2->x, dx3 = p0->x - p1->x + p2->x - p3->x;
  const T dy1 = p1->y - p2->y, dy2 = p3->y - p2->y, dy3 = p0->y - p1->y + p2->y - p3->y;
  const T den = dx1 * dy2 - dx2 * dy1;
  const T g = (dx3 * dy2 - dx2 * dy3) / den;
  const T h = (dx1 * dy3 - dx3 * dy1) / den;
  // (u, v, 1)·squareToQuad gives homogeneous (x, y, w); column 2 holds g and h, the perspective
  // terms that set w.
  const MatArray<M> squareToQuad = {p1->x - p0->x + g * p1->x,
                                    p1->y - p0->y + g * p1->y,
                                    g,
                                    p3->x - p0->x + h * p3->x,
                                    p3->y - p0->y + h * p3->y,
                                    h,
                                    p0->x,
                                    p0->y,
                                    1};
  M quadToRect, squareToRect;
  // The adjugate stands in for the inverse: it differs only by the determinant factor, which the
  // homogeneous divide cancels.
  store(&quadToRect, adjugate(squareToQuad));
  set(&squareToRect, x1 - x0, 0, 0, 0, y1 - y0, 0, x0, y0, 1);
  // quadToRect = (quad to square)·(square to rectangle); multiply builds its result in a separate
  // buffer, so the output may also be the first operand.
  multiply(&quadToRect, &quadToRect, &squareToRect);
  // The reverse map, rectangle to quad, is the adjugate of the combined matrix.
  if (outReverse != nullptr) store(outReverse, adjugate(elements(&quadToRect)));
  // outMap receives the quad-to-rectangle map. Either output may be null, and the return is outMap
  // as passed, null included.
  if (outMap != nullptr) *outMap = quadToRect;
  return outMap;
}

// Rows 0 and 1 are all it reads, so the 3x3 and 4x4 forms share it.
template <class V, class M> V* toEuler(V* out, const M* m) {
  using T = MatScalar<M>;
  // For M = rotationEuler(ax, ay, az), m00 = C2·C3 and m01 = C2·S3, so this yields az when C2 > 0.
  const T az = atan2Of(m->m01, m->m00);
  const CosSin<T> rz(az);
  // u = sqrt(m00² + m01²) = C2 ≥ 0, and m02 = -S2, so ay = -atan2(-S2, C2) lies in [-π/2, π/2].
  const T u = rz.c * m->m00 + rz.s * m->m01;
  const T ay = -atan2Of(m->m02, u);
  const CosSin<T> ry(ay);
  // i reduces to C1; in j the bracket reduces to S1·S2 and m12 is S1·C2, so j = S1 and ax =
  // atan2(S1, C1).
  const T i = rz.c * m->m11 - rz.s * m->m10;
  const T j = ry.c * m->m12 + ry.s * (rz.c * m->m10 + rz.s * m->m11);
  const T ax = atan2Of(j, i);
  out->x = ax;
  out->y = ay;
  out->z = az;
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Elementary operations

T_Matrix2x2d* Matrix2x2d_Set(T_Matrix2x2d* out, double m00, double m01, double m10, double m11) {
  // Arguments go row by row: m00, m01, then row 1.
  return set(out, m00, m01, m10, m11);
}
T_Matrix3x3d* Matrix3x3d_Set(T_Matrix3x3d* out, double m00, double m01, double m02, double m10, double m11,
                             double m12, double m20, double m21, double m22) {
  return set(out, m00, m01, m02, m10, m11, m12, m20, m21, m22);
}
T_Matrix4x4d* Matrix4x4d_Set(T_Matrix4x4d* out, double m00, double m01, double m02, double m03, double m10,
                             double m11, double m12, double m13, double m20, double m21, double m22,
                             double m23, double m30, double m31, double m32, double m33) {
  return set(out, m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
}
T_Matrix2x2f* Matrix2x2f_Set(T_Matrix2x2f* out, float m00, float m01, float m10, float m11) {
  return set(out, m00, m01, m10, m11);
}
T_Matrix3x3f* Matrix3x3f_Set(T_Matrix3x3f* out, float m00, float m01, float m02, float m10, float m11,
                             float m12, float m20, float m21, float m22) {
  return set(out, m00, m01, m02, m10, m11, m12, m20, m21, m22);
}
T_Matrix4x4f* Matrix4x4f_Set(T_Matrix4x4f* out, float m00, float m01, float m02, float m03, float m10,
                             float m11, float m12, float m13, float m20, float m21, float m22, float m23,
                             float m30, float m31, float m32, float m33) {
  return set(out, m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
}
// Builds exactly what Set builds.
T_Matrix2x2d* Matrix2x2d_Init(T_Matrix2x2d* out, double m00, double m01, double m10, double m11) {
  return set(out, m00, m01, m10, m11);
}
T_Matrix3x3d* Matrix3x3d_Init(T_Matrix3x3d* out, double m00, double m01, double m02, double m10, double m11,
                              double m12, double m20, double m21, double m22) {
  return set(out, m00, m01, m02, m10, m11, m12, m20, m21, m22);
}
T_Matrix4x4d* Matrix4x4d_Init(T_Matrix4x4d* out, double m00, double m01, double m02, double m03, double m10,
                              double m11, double m12, double m13, double m20, double m21, double m22,
                              double m23, double m30, double m31, double m32, double m33) {
  return set(out, m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
}
T_Matrix2x2f* Matrix2x2f_Init(T_Matrix2x2f* out, float m00, float m01, float m10, float m11) {
  return set(out, m00, m01, m10, m11);
}
T_Matrix3x3f* Matrix3x3f_Init(T_Matrix3x3f* out, float m00, float m01, float m02, float m10, float m11,
                              float m12, float m20, float m21, float m22) {
  return set(out, m00, m01, m02, m10, m11, m12, m20, m21, m22);
}
T_Matrix4x4f* Matrix4x4f_Init(T_Matrix4x4f* out, float m00, float m01, float m02, float m03, float m10,
                              float m11, float m12, float m13, float m20, float m21, float m22, float m23,
                              float m30, float m31, float m32, float m33) {
  return set(out, m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
}

// diagonal() with no factors: ones on the diagonal, zeros elsewhere.
T_Matrix2x2d* Matrix2x2d_Identity(T_Matrix2x2d* out) { return diagonal(out); }
T_Matrix3x3d* Matrix3x3d_Identity(T_Matrix3x3d* out) { return diagonal(out); }
T_Matrix4x4d* Matrix4x4d_Identity(T_Matrix4x4d* out) { return diagonal(out); }
T_Matrix2x2f* Matrix2x2f_Identity(T_Matrix2x2f* out) { return diagonal(out); }
T_Matrix3x3f* Matrix3x3f_Identity(T_Matrix3x3f* out) { return diagonal(out); }
T_Matrix4x4f* Matrix4x4f_Identity(T_Matrix4x4f* out) { return diagonal(out); }

// out may be a or b; for a row vector the product applies a first.
T_Matrix2x2d* Matrix2x2d_Multiply(T_Matrix2x2d* out, const T_Matrix2x2d* a, const T_Matrix2x2d* b) {
  return multiply(out, a, b);
}
T_Matrix3x3d* Matrix3x3d_Multiply(T_Matrix3x3d* out, const T_Matrix3x3d* a, const T_Matrix3x3d* b) {
  return multiply(out, a, b);
}
T_Matrix4x4d* Matrix4x4d_Multiply(T_Matrix4x4d* out, const T_Matrix4x4d* a, const T_Matrix4x4d* b) {
  return multiply(out, a, b);
}
T_Matrix2x2f* Matrix2x2f_Multiply(T_Matrix2x2f* out, const T_Matrix2x2f* a, const T_Matrix2x2f* b) {
  return multiply(out, a, b);
}
T_Matrix3x3f* Matrix3x3f_Multiply(T_Matrix3x3f* out, const T_Matrix3x3f* a, const T_Matrix3x3f* b) {
  return multiply(out, a, b);
}
T_Matrix4x4f* Matrix4x4f_Multiply(T_Matrix4x4f* out, const T_Matrix4x4f* a, const T_Matrix4x4f* b) {
  return multiply(out, a, b);
}

// Row-0 cofactor expansion; the 2x2 form is m00·m11 - m01·m10.
double Matrix2x2d_Determinant(const T_Matrix2x2d* m) { return determinantOf(m); }
double Matrix3x3d_Determinant(const T_Matrix3x3d* m) { return determinantOf(m); }
double Matrix4x4d_Determinant(const T_Matrix4x4d* m) { return determinantOf(m); }
float Matrix2x2f_Determinant(const T_Matrix2x2f* m) { return determinantOf(m); }
float Matrix3x3f_Determinant(const T_Matrix3x3f* m) { return determinantOf(m); }
float Matrix4x4f_Determinant(const T_Matrix4x4f* m) { return determinantOf(m); }

// The adjugate times s, with no determinant taken: s = 1/det gives the inverse, s = 1 the bare
// adjugate.
T_Matrix2x2d* Matrix2x2d_ScaledAdjugate(T_Matrix2x2d* out, const T_Matrix2x2d* m, double s) {
  return scaledAdjugate(out, adjugate(elements(m)), s);
}
T_Matrix3x3d* Matrix3x3d_ScaledAdjugate(T_Matrix3x3d* out, const T_Matrix3x3d* m, double s) {
  return scaledAdjugate(out, adjugate(elements(m)), s);
}
T_Matrix4x4d* Matrix4x4d_ScaledAdjugate(T_Matrix4x4d* out, const T_Matrix4x4d* m, double s) {
  return scaledAdjugate(out, adjugate(elements(m)), s);
}
T_Matrix2x2f* Matrix2x2f_ScaledAdjugate(T_Matrix2x2f* out, const T_Matrix2x2f* m, float s) {
  return scaledAdjugate(out, adjugate(elements(m)), s);
}
T_Matrix3x3f* Matrix3x3f_ScaledAdjugate(T_Matrix3x3f* out, const T_Matrix3x3f* m, float s) {
  return scaledAdjugate(out, adjugate(elements(m)), s);
}
T_Matrix4x4f* Matrix4x4f_ScaledAdjugate(T_Matrix4x4f* out, const T_Matrix4x4f* m, float s) {
  return scaledAdjugate(out, adjugate(elements(m)), s);
}

// detOut may be null, in which case only the matrix is written.
T_Matrix2x2d* Matrix2x2d_Inverse(T_Matrix2x2d* out, double* detOut, const T_Matrix2x2d* m) {
  return inverse(out, detOut, m);
}
T_Matrix3x3d* Matrix3x3d_Inverse(T_Matrix3x3d* out, double* detOut, const T_Matrix3x3d* m) {
  return inverse(out, detOut, m);
}
T_Matrix4x4d* Matrix4x4d_Inverse(T_Matrix4x4d* out, double* detOut, const T_Matrix4x4d* m) {
  return inverse(out, detOut, m);
}
T_Matrix2x2f* Matrix2x2f_Inverse(T_Matrix2x2f* out, float* detOut, const T_Matrix2x2f* m) {
  return inverse(out, detOut, m);
}
T_Matrix3x3f* Matrix3x3f_Inverse(T_Matrix3x3f* out, float* detOut, const T_Matrix3x3f* m) {
  return inverse(out, detOut, m);
}
T_Matrix4x4f* Matrix4x4f_Inverse(T_Matrix4x4f* out, float* detOut, const T_Matrix4x4f* m) {
  return inverse(out, detOut, m);
}

// For a pure rotation built here, the transpose is its inverse.
T_Matrix2x2d* Matrix2x2d_Transpose(T_Matrix2x2d* out, const T_Matrix2x2d* m) { return transpose(out, m); }
T_Matrix3x3d* Matrix3x3d_Transpose(T_Matrix3x3d* out, const T_Matrix3x3d* m) { return transpose(out, m); }
T_Matrix4x4d* Matrix4x4d_Transpose(T_Matrix4x4d* out, const T_Matrix4x4d* m) { return transpose(out, m); }
T_Matrix2x2f* Matrix2x2f_Transpose(T_Matrix2x2f* out, const T_Matrix2x2f* m) { return transpose(out, m); }
T_Matrix3x3f* Matrix3x3f_Transpose(T_Matrix3x3f* out, const T_Matrix3x3f* m) { return transpose(out, m); }
T_Matrix4x4f* Matrix4x4f_Transpose(T_Matrix4x4f* out, const T_Matrix4x4f* m) { return transpose(out, m); }

// ---------------------------------------------------------------------------------------------
// Builders

T_Matrix2x2d* Matrix2x2d_Scaling(T_Matrix2x2d* out, double sx, double sy) { return diagonal(out, sx, sy); }
// Each factor scales one axis; the 4x4 form below also takes a factor for w.
T_Matrix3x3d* Matrix3x3d_Scaling(T_Matrix3x3d* out, double sx, double sy, double sz) {
  return diagonal(out, sx, sy, sz);
}
// Unlike the translation builders, sw scales w too; pass 1 to keep w unchanged.
T_Matrix4x4d* Matrix4x4d_Scaling(T_Matrix4x4d* out, double sx, double sy, double sz, double sw) {
  return diagonal(out, sx, sy, sz, sw);
}
T_Matrix2x2f* Matrix2x2f_Scaling(T_Matrix2x2f* out, float sx, float sy) { return diagonal(out, sx, sy); }
T_Matrix3x3f* Matrix3x3f_Scaling(T_Matrix3x3f* out, float sx, float sy, float sz) {
  return diagonal(out, sx, sy, sz);
}
T_Matrix4x4f* Matrix4x4f_Scaling(T_Matrix4x4f* out, float sx, float sy, float sz, float sw) {
  return diagonal(out, sx, sy, sz, sw);
}

// (x, y, 1)·M = (x + tx, y + ty, 1).
T_Matrix3x3d* Matrix3x3d_Translation(T_Matrix3x3d* out, double tx, double ty) {
  return set(out, 1, 0, 0, 0, 1, 0, tx, ty, 1);
}
T_Matrix3x3f* Matrix3x3f_Translation(T_Matrix3x3f* out, float tx, float ty) {
  return set(out, 1, 0, 0, 0, 1, 0, tx, ty, 1);
}
T_Matrix4x4d* Matrix4x4d_Translation(T_Matrix4x4d* out, double tx, double ty, double tz) {
  // Identity block with (tx, ty, tz) in row 3.
  return storeBlock(out, Block3<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}, tx, ty, tz);
}
T_Matrix4x4f* Matrix4x4f_Translation(T_Matrix4x4f* out, float tx, float ty, float tz) {
  return storeBlock(out, Block3<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}, tx, ty, tz);
}

// (1, 0)·M = (c, s): +x turns toward +y, and Matrix2x2d_Angle reads the angle back.
T_Matrix2x2d* Matrix2x2d_Rotation(T_Matrix2x2d* out, double angle) {
  const CosSin<double> r(angle);
  return set(out, r.c, r.s, -r.s, r.c);
}
T_Matrix2x2f* Matrix2x2f_Rotation(T_Matrix2x2f* out, float angle) {
  const CosSin<float> r(angle);
  return set(out, r.c, r.s, -r.s, r.c);
}

// The 3x3 and 4x4 forms share one block; the 4x4 adds zero translation and w = 1.
T_Matrix3x3d* Matrix3x3d_RotationX(T_Matrix3x3d* out, double angle) {
  return storeBlock(out, rotationX(angle));
}
T_Matrix4x4d* Matrix4x4d_RotationX(T_Matrix4x4d* out, double angle) {
  return storeBlock(out, rotationX(angle));
}
T_Matrix3x3f* Matrix3x3f_RotationX(T_Matrix3x3f* out, float angle) {
  return storeBlock(out, rotationX(angle));
}
T_Matrix4x4f* Matrix4x4f_RotationX(T_Matrix4x4f* out, float angle) {
  return storeBlock(out, rotationX(angle));
}
T_Matrix3x3d* Matrix3x3d_RotationY(T_Matrix3x3d* out, double angle) {
  return storeBlock(out, rotationY(angle));
}
T_Matrix4x4d* Matrix4x4d_RotationY(T_Matrix4x4d* out, double angle) {
  return storeBlock(out, rotationY(angle));
}
T_Matrix3x3f* Matrix3x3f_RotationY(T_Matrix3x3f* out, float angle) {
  return storeBlock(out, rotationY(angle));
}
T_Matrix4x4f* Matrix4x4f_RotationY(T_Matrix4x4f* out, float angle) {
  return storeBlock(out, rotationY(angle));
}
T_Matrix3x3d* Matrix3x3d_RotationZ(T_Matrix3x3d* out, double angle) {
  return storeBlock(out, rotationZ(angle));
}
T_Matrix4x4d* Matrix4x4d_RotationZ(T_Matrix4x4d* out, double angle) {
  return storeBlock(out, rotationZ(angle));
}
T_Matrix3x3f* Matrix3x3f_RotationZ(T_Matrix3x3f* out, float angle) {
  return storeBlock(out, rotationZ(angle));
}
T_Matrix4x4f* Matrix4x4f_RotationZ(T_Matrix4x4f* out, float angle) {
  return storeBlock(out, rotationZ(angle));
}

// 2D scale, rotate and translate in a 3x3, for (x, y, 1) row vectors.
T_Matrix3x3d* Matrix3x3d_ScaleRotateTranslate(T_Matrix3x3d* out, double sx, double sy, double angle,
                                              double tx, double ty) {
  return scaleRotateTranslate2D(out, sx, sy, angle, tx, ty);
}
T_Matrix3x3f* Matrix3x3f_ScaleRotateTranslate(T_Matrix3x3f* out, float sx, float sy, float angle, float tx,
                                              float ty) {
  return scaleRotateTranslate2D(out, sx, sy, angle, tx, ty);
}

T_Matrix3x3d* Matrix3x3d_RotationEuler(T_Matrix3x3d* out, double ax, double ay, double az) {
  return storeBlock(out, rotationEuler(ax, ay, az));
}
T_Matrix4x4d* Matrix4x4d_RotationEuler(T_Matrix4x4d* out, double ax, double ay, double az) {
  return storeBlock(out, rotationEuler(ax, ay, az));
}
T_Matrix3x3f* Matrix3x3f_RotationEuler(T_Matrix3x3f* out, float ax, float ay, float az) {
  return storeBlock(out, rotationEuler(ax, ay, az));
}
T_Matrix4x4f* Matrix4x4f_RotationEuler(T_Matrix4x4f* out, float ax, float ay, float az) {
  return storeBlock(out, rotationEuler(ax, ay, az));
}

// Scale, then the Euler rotation, then translation, in one 4x4.
T_Matrix4x4d* Matrix4x4d_ScaleRotateTranslate(T_Matrix4x4d* out, double sx, double sy, double sz, double ax,
                                              double ay, double az, double tx, double ty, double tz) {
  return scaleRotateTranslate(out, sx, sy, sz, ax, ay, az, tx, ty, tz);
}
T_Matrix4x4f* Matrix4x4f_ScaleRotateTranslate(T_Matrix4x4f* out, float sx, float sy, float sz, float ax,
                                              float ay, float az, float tx, float ty, float tz) {
  return scaleRotateTranslate(out, sx, sy, sz, ax, ay, az, tx, ty, tz);
}

// Rotation about an arbitrary axis; the axis is normalised inside.
T_Matrix3x3d* Matrix3x3d_RotationAxis(T_Matrix3x3d* out, const T_Vector3d* axis, double angle) {
  return storeBlock(out, rotationAxis(axis, angle));
}
T_Matrix4x4d* Matrix4x4d_RotationAxis(T_Matrix4x4d* out, const T_Vector3d* axis, double angle) {
  return storeBlock(out, rotationAxis(axis, angle));
}
T_Matrix3x3f* Matrix3x3f_RotationAxis(T_Matrix3x3f* out, const T_Vector3f* axis, float angle) {
  return storeBlock(out, rotationAxis(axis, angle));
}
T_Matrix4x4f* Matrix4x4f_RotationAxis(T_Matrix4x4f* out, const T_Vector3f* axis, float angle) {
  return storeBlock(out, rotationAxis(axis, angle));
}

// tx and ty fill the new last row.
T_Matrix3x3d* Matrix3x3d_FromMatrix2x2d(T_Matrix3x3d* out, const T_Matrix2x2d* m, double tx, double ty) {
  return from2x2(out, m, tx, ty);
}
T_Matrix3x3f* Matrix3x3f_FromMatrix2x2f(T_Matrix3x3f* out, const T_Matrix2x2f* m, float tx, float ty) {
  return from2x2(out, m, tx, ty);
}
T_Matrix4x4d* Matrix4x4d_FromMatrix3x3d(T_Matrix4x4d* out, const T_Matrix3x3d* m, double tx, double ty,
                                        double tz) {
  return from3x3(out, m, tx, ty, tz);
}
T_Matrix4x4f* Matrix4x4f_FromMatrix3x3f(T_Matrix4x4f* out, const T_Matrix3x3f* m, float tx, float ty,
                                        float tz) {
  return from3x3(out, m, tx, ty, tz);
}
// Keeps the upper-left block and drops the last row and column, translation included.
T_Matrix2x2d* Matrix2x2d_FromMatrix3x3d(T_Matrix2x2d* out, const T_Matrix3x3d* m) {
  return upperLeft(out, m);
}
T_Matrix3x3d* Matrix3x3d_FromMatrix4x4d(T_Matrix3x3d* out, const T_Matrix4x4d* m) {
  return upperLeft(out, m);
}
T_Matrix2x2f* Matrix2x2f_FromMatrix3x3f(T_Matrix2x2f* out, const T_Matrix3x3f* m) {
  return upperLeft(out, m);
}
T_Matrix3x3f* Matrix3x3f_FromMatrix4x4f(T_Matrix3x3f* out, const T_Matrix4x4f* m) {
  return upperLeft(out, m);
}

// Left-handed: depth runs from 0 at z = zn to 1 at z = zf after the divide.
T_Matrix4x4d* Matrix4x4d_PerspectiveLH(T_Matrix4x4d* out, double w, double h, double zn, double zf) {
  return perspectiveLH(out, w, h, zn, zf);
}
T_Matrix4x4d* Matrix4x4d_PerspectiveRH(T_Matrix4x4d* out, double w, double h, double zn, double zf) {
  return perspectiveRH(out, w, h, zn, zf);
}
// Returns k times the inverse of the matching projection, as shown at perspectiveInverseLH.
T_Matrix4x4d* Matrix4x4d_PerspectiveInverseLH(T_Matrix4x4d* out, double w, double h, double zn, double zf) {
  return perspectiveInverseLH(out, w, h, zn, zf);
}
T_Matrix4x4d* Matrix4x4d_PerspectiveInverseRH(T_Matrix4x4d* out, double w, double h, double zn, double zf) {
  return perspectiveInverseRH(out, w, h, zn, zf);
}
T_Matrix4x4f* Matrix4x4f_PerspectiveLH(T_Matrix4x4f* out, float w, float h, float zn, float zf) {
  return perspectiveLH(out, w, h, zn, zf);
}
T_Matrix4x4f* Matrix4x4f_PerspectiveRH(T_Matrix4x4f* out, float w, float h, float zn, float zf) {
  return perspectiveRH(out, w, h, zn, zf);
}
T_Matrix4x4f* Matrix4x4f_PerspectiveInverseLH(T_Matrix4x4f* out, float w, float h, float zn, float zf) {
  return perspectiveInverseLH(out, w, h, zn, zf);
}
T_Matrix4x4f* Matrix4x4f_PerspectiveInverseRH(T_Matrix4x4f* out, float w, float h, float zn, float zf) {
  return perspectiveInverseRH(out, w, h, zn, zf);
}

// Maps quad p0..p3 to the rectangle (x0, y0)-(x1, y1); outReverse maps back.
T_Matrix3x3d* Matrix3x3d_QuadMap(T_Matrix3x3d* outMap, T_Matrix3x3d* outReverse, const T_Vector2d* p0,
                                 const T_Vector2d* p1, const T_Vector2d* p2, const T_Vector2d* p3, double x0,
                                 double y0, double x1, double y1) {
  return quadMap(outMap, outReverse, p0, p1, p2, p3, x0, y0, x1, y1);
}
// Rectangle (-1, -1) to (1, 1).
T_Matrix3x3d* Matrix3x3d_QuadMapSigned(T_Matrix3x3d* outMap, T_Matrix3x3d* outReverse, const T_Vector2d* p0,
                                       const T_Vector2d* p1, const T_Vector2d* p2, const T_Vector2d* p3) {
  return quadMap(outMap, outReverse, p0, p1, p2, p3, -1.0, -1.0, 1.0, 1.0);
}
// Rectangle (0, 0) to (1, 1); with p0..p3 at the unit square's corners in order, both outputs are
// the identity.
T_Matrix3x3d* Matrix3x3d_QuadMapUnit(T_Matrix3x3d* outMap, T_Matrix3x3d* outReverse, const T_Vector2d* p0,
                                     const T_Vector2d* p1, const T_Vector2d* p2, const T_Vector2d* p3) {
  return quadMap(outMap, outReverse, p0, p1, p2, p3, 0.0, 0.0, 1.0, 1.0);
}
T_Matrix3x3f* Matrix3x3f_QuadMap(T_Matrix3x3f* outMap, T_Matrix3x3f* outReverse, const T_Vector2f* p0,
                                 const T_Vector2f* p1, const T_Vector2f* p2, const T_Vector2f* p3, float x0,
                                 float y0, float x1, float y1) {
  return quadMap(outMap, outReverse, p0, p1, p2, p3, x0, y0, x1, y1);
}
T_Matrix3x3f* Matrix3x3f_QuadMapSigned(T_Matrix3x3f* outMap, T_Matrix3x3f* outReverse, const T_Vector2f* p0,
                                       const T_Vector2f* p1, const T_Vector2f* p2, const T_Vector2f* p3) {
  return quadMap(outMap, outReverse, p0, p1, p2, p3, -1.0f, -1.0f, 1.0f, 1.0f);
}
T_Matrix3x3f* Matrix3x3f_QuadMapUnit(T_Matrix3x3f* outMap, T_Matrix3x3f* outReverse, const T_Vector2f* p0,
                                     const T_Vector2f* p1, const T_Vector2f* p2, const T_Vector2f* p3) {
  return quadMap(outMap, outReverse, p0, p1, p2, p3, 0.0f, 0.0f, 1.0f, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Angles

T_Vector3d* Matrix3x3d_ToEuler(T_Vector3d* out, const T_Matrix3x3d* m) { return toEuler(out, m); }
// Reads only rows 0 and 1, so the translation row does not affect the angles.
T_Vector3d* Matrix4x4d_ToEuler(T_Vector3d* out, const T_Matrix4x4d* m) { return toEuler(out, m); }
T_Vector3f* Matrix3x3f_ToEuler(T_Vector3f* out, const T_Matrix3x3f* m) { return toEuler(out, m); }
T_Vector3f* Matrix4x4f_ToEuler(T_Vector3f* out, const T_Matrix4x4f* m) { return toEuler(out, m); }

// atan2(m01, m00): for a matrix from Matrix2x2d_Rotation(a) with a in (-π, π], this returns a up
// to rounding.
double Matrix2x2d_Angle(const T_Matrix2x2d* m) { return atan2Of(m->m01, m->m00); }
double Matrix3x3d_Angle(const T_Matrix3x3d* m) { return atan2Of(m->m01, m->m00); }
double Matrix4x4d_Angle(const T_Matrix4x4d* m) { return atan2Of(m->m01, m->m00); }
// Angle of (x, y) from the +x axis, in [-π, π].
double Vector2d_Angle(const T_Vector2d* v) { return atan2Of(v->y, v->x); }
float Matrix2x2f_Angle(const T_Matrix2x2f* m) { return atan2Of(m->m01, m->m00); }
float Matrix3x3f_Angle(const T_Matrix3x3f* m) { return atan2Of(m->m01, m->m00); }
float Matrix4x4f_Angle(const T_Matrix4x4f* m) { return atan2Of(m->m01, m->m00); }
float Vector2f_Angle(const T_Vector2f* v) { return atan2Of(v->y, v->x); }

// ---------------------------------------------------------------------------------------------
// Conversions

T_Matrix2x2d* Matrix2x2d_FromMatrix2x2f(T_Matrix2x2d* out, const T_Matrix2x2f* source) {
  // Widening float to double keeps each entry exactly.
  return convert(out, source);
}
T_Matrix3x3d* Matrix3x3d_FromMatrix3x3f(T_Matrix3x3d* out, const T_Matrix3x3f* source) {
  return convert(out, source);
}
T_Matrix4x4d* Matrix4x4d_FromMatrix4x4f(T_Matrix4x4d* out, const T_Matrix4x4f* source) {
  return convert(out, source);
}
// Narrowing rounds each entry to float, so a round trip through double returns the original only
// for values a float holds exactly.
T_Matrix2x2f* Matrix2x2f_FromMatrix2x2d(T_Matrix2x2f* out, const T_Matrix2x2d* source) {
  return convert(out, source);
}
T_Matrix3x3f* Matrix3x3f_FromMatrix3x3d(T_Matrix3x3f* out, const T_Matrix3x3d* source) {
  return convert(out, source);
}
T_Matrix4x4f* Matrix4x4f_FromMatrix4x4d(T_Matrix4x4f* out, const T_Matrix4x4d* source) {
  return convert(out, source);
}
