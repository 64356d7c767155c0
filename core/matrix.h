// Matrices: building, combining, inverting, and transforming vectors by them.
//
// Row-major, row vectors multiplied from the left: p' = p · M, so M1 · M2 applies M1 first.
// A 4x4 keeps its translation in row 3 (m30, m31, m32); a 3x3 used as a 2D homogeneous
// transform keeps it in row 2. Euler angles compose as RotationX · RotationY · RotationZ,
// an object transform as Scale · RotationX · RotationY · RotationZ · Translation. Angles in
// radians. The float 4x4 has Direct3D 9's element order. All conventions of core/vector.h
// hold: output first and returned, outputs may alias inputs, float twins compute in float.
#pragma once

#include <array>

#include "core/vector.h"

// clang-format off
struct T_Matrix2x2d { double m00, m01, m10, m11; };
struct T_Matrix3x3d { double m00, m01, m02, m10, m11, m12, m20, m21, m22; };
struct T_Matrix4x4d { double m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33; };
struct T_Matrix2x2f { float m00, m01, m10, m11; };
struct T_Matrix3x3f { float m00, m01, m02, m10, m11, m12, m20, m21, m22; };
struct T_Matrix4x4f { float m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33; };
// clang-format on

static_assert(sizeof(T_Matrix4x4d) == 128 && sizeof(T_Matrix4x4f) == 64 && sizeof(T_Matrix3x3f) == 36);

// ---------------------------------------------------------------------------------------------
// Row vector times matrix, shared by every transform below. Sums run over the rows in rising
// order, the homogeneous row last; the folds unroll fully so the hot paths read the matrix
// elements in place.

namespace math_detail {

template <class M> using MatScalar = std::remove_cv_t<decltype(M::m00)>;
template <class M>
constexpr std::size_t kOrder = sizeof(M) == 4 * sizeof(MatScalar<M>)   ? 2
                               : sizeof(M) == 9 * sizeof(MatScalar<M>) ? 3
                                                                       : 4;
template <class M> using MatArray = std::array<MatScalar<M>, kOrder<M> * kOrder<M>>;
template <class V> using VecArray = std::array<Scalar<V>, kDim<V>>;

// Records viewed as arrays of their elements, in storage order.
template <class M> constexpr MatArray<M> elements(const M* m) { return std::bit_cast<MatArray<M>>(*m); }
template <class V> constexpr VecArray<V> components(const V* v) { return std::bit_cast<VecArray<V>>(*v); }

// Pointers to the elements, row by row.
template <class M>
constexpr auto kElements = [] {
  if constexpr (kOrder<M> == 2) return std::array{&M::m00, &M::m01, &M::m10, &M::m11};
  else if constexpr (kOrder<M> == 3)
    return std::array{&M::m00, &M::m01, &M::m02, &M::m10, &M::m11, &M::m12, &M::m20, &M::m21, &M::m22};
  else
    return std::array{&M::m00, &M::m01, &M::m02, &M::m03, &M::m10, &M::m11, &M::m12, &M::m13,
                      &M::m20, &M::m21, &M::m22, &M::m23, &M::m30, &M::m31, &M::m32, &M::m33};
}();
template <std::size_t R, std::size_t C, class M> constexpr MatScalar<M> at(const M* m) {
  return m->*kElements<M>[R * kOrder<M> + C];
}

// Column C of (v, 1) · M when homogeneous, else of v · M; v's N components meet M's first
// N rows.
// clang-format off
template <std::size_t C, bool Homogeneous, class M, std::size_t N>
constexpr MatScalar<M> column(const std::array<MatScalar<M>, N>& v, const M* m) {
  static_assert(N + (Homogeneous ? 1 : 0) <= kOrder<M> && C < kOrder<M>);
  const MatScalar<M> s = [&]<std::size_t... R>(std::index_sequence<R...>) {
    return (... + (v[R] * at<R, C>(m)));
  }(std::make_index_sequence<N>{});
  if constexpr (Homogeneous) return s + at<N, C>(m);
  else return s;
}

template <std::size_t Cols, bool Homogeneous, class M, std::size_t N>
constexpr std::array<MatScalar<M>, Cols> rowTimes(const std::array<MatScalar<M>, N>& v, const M* m) {
  return [&]<std::size_t... C>(std::index_sequence<C...>) {
    return std::array<MatScalar<M>, Cols>{column<C, Homogeneous>(v, m)...};
  }(std::make_index_sequence<Cols>{});
}
// clang-format on

// v · M (linear part only when M is larger than v).
template <class V, class M> constexpr V* transformLinear(V* out, const V* v, const M* m) {
  *out = std::bit_cast<V>(rowTimes<kDim<V>, false>(components(v), m));
  return out;
}
// (v, 1) · M, all components.
template <class W, class V, class M> constexpr W* transformAffine(W* out, const V* v, const M* m) {
  *out = std::bit_cast<W>(rowTimes<kDim<W>, true>(components(v), m));
  return out;
}
// (v, 1) · M divided by its last component; the no-result value when that is exactly 0
// (a NaN counts as non-zero).
template <class V, class M> constexpr V* transformCoord(V* out, const V* v, const M* m) {
  using T = Scalar<V>;
  const auto h = rowTimes<kDim<V> + 1, true>(components(v), m);
  const T w = h[kDim<V>];
  if (w == T(0)) {
    forEach<V>([&](auto i) { comp<i>(*out) = allOnesNaN<T>(); });
    return out;
  }
  const T r = T(1) / w;
  forEach<V>([&](auto i) { comp<i>(*out) = h[i] * r; });
  return out;
}

}  // namespace math_detail

// ---------------------------------------------------------------------------------------------
// Elementary operations

// Set and Init: elements row by row.
T_Matrix2x2d* Matrix2x2d_Set(T_Matrix2x2d* out, double m00, double m01, double m10, double m11);
T_Matrix3x3d* Matrix3x3d_Set(T_Matrix3x3d* out, double m00, double m01, double m02, double m10, double m11,
                             double m12, double m20, double m21, double m22);
T_Matrix4x4d* Matrix4x4d_Set(T_Matrix4x4d* out, double m00, double m01, double m02, double m03, double m10,
                             double m11, double m12, double m13, double m20, double m21, double m22,
                             double m23, double m30, double m31, double m32, double m33);
T_Matrix2x2f* Matrix2x2f_Set(T_Matrix2x2f* out, float m00, float m01, float m10, float m11);
T_Matrix3x3f* Matrix3x3f_Set(T_Matrix3x3f* out, float m00, float m01, float m02, float m10, float m11,
                             float m12, float m20, float m21, float m22);
T_Matrix4x4f* Matrix4x4f_Set(T_Matrix4x4f* out, float m00, float m01, float m02, float m03, float m10,
                             float m11, float m12, float m13, float m20, float m21, float m22, float m23,
                             float m30, float m31, float m32, float m33);
T_Matrix2x2d* Matrix2x2d_Init(T_Matrix2x2d* out, double m00, double m01, double m10, double m11);
T_Matrix3x3d* Matrix3x3d_Init(T_Matrix3x3d* out, double m00, double m01, double m02, double m10, double m11,
                              double m12, double m20, double m21, double m22);
T_Matrix4x4d* Matrix4x4d_Init(T_Matrix4x4d* out, double m00, double m01, double m02, double m03, double m10,
                              double m11, double m12, double m13, double m20, double m21, double m22,
                              double m23, double m30, double m31, double m32, double m33);
T_Matrix2x2f* Matrix2x2f_Init(T_Matrix2x2f* out, float m00, float m01, float m10, float m11);
T_Matrix3x3f* Matrix3x3f_Init(T_Matrix3x3f* out, float m00, float m01, float m02, float m10, float m11,
                              float m12, float m20, float m21, float m22);
T_Matrix4x4f* Matrix4x4f_Init(T_Matrix4x4f* out, float m00, float m01, float m02, float m03, float m10,
                              float m11, float m12, float m13, float m20, float m21, float m22, float m23,
                              float m30, float m31, float m32, float m33);

T_Matrix2x2d* Matrix2x2d_Identity(T_Matrix2x2d* out);
T_Matrix3x3d* Matrix3x3d_Identity(T_Matrix3x3d* out);
T_Matrix4x4d* Matrix4x4d_Identity(T_Matrix4x4d* out);
T_Matrix2x2f* Matrix2x2f_Identity(T_Matrix2x2f* out);
T_Matrix3x3f* Matrix3x3f_Identity(T_Matrix3x3f* out);
T_Matrix4x4f* Matrix4x4f_Identity(T_Matrix4x4f* out);

// out = a · b; out may be a or b.
T_Matrix2x2d* Matrix2x2d_Multiply(T_Matrix2x2d* out, const T_Matrix2x2d* a, const T_Matrix2x2d* b);
T_Matrix3x3d* Matrix3x3d_Multiply(T_Matrix3x3d* out, const T_Matrix3x3d* a, const T_Matrix3x3d* b);
T_Matrix4x4d* Matrix4x4d_Multiply(T_Matrix4x4d* out, const T_Matrix4x4d* a, const T_Matrix4x4d* b);
T_Matrix2x2f* Matrix2x2f_Multiply(T_Matrix2x2f* out, const T_Matrix2x2f* a, const T_Matrix2x2f* b);
T_Matrix3x3f* Matrix3x3f_Multiply(T_Matrix3x3f* out, const T_Matrix3x3f* a, const T_Matrix3x3f* b);
T_Matrix4x4f* Matrix4x4f_Multiply(T_Matrix4x4f* out, const T_Matrix4x4f* a, const T_Matrix4x4f* b);

double Matrix2x2d_Determinant(const T_Matrix2x2d* m);
double Matrix3x3d_Determinant(const T_Matrix3x3d* m);
double Matrix4x4d_Determinant(const T_Matrix4x4d* m);
float Matrix2x2f_Determinant(const T_Matrix2x2f* m);
float Matrix3x3f_Determinant(const T_Matrix3x3f* m);
float Matrix4x4f_Determinant(const T_Matrix4x4f* m);

// out = s × adj(m), adj the transposed cofactor matrix.
T_Matrix2x2d* Matrix2x2d_ScaledAdjugate(T_Matrix2x2d* out, const T_Matrix2x2d* m, double s);
T_Matrix3x3d* Matrix3x3d_ScaledAdjugate(T_Matrix3x3d* out, const T_Matrix3x3d* m, double s);
T_Matrix4x4d* Matrix4x4d_ScaledAdjugate(T_Matrix4x4d* out, const T_Matrix4x4d* m, double s);
T_Matrix2x2f* Matrix2x2f_ScaledAdjugate(T_Matrix2x2f* out, const T_Matrix2x2f* m, float s);
T_Matrix3x3f* Matrix3x3f_ScaledAdjugate(T_Matrix3x3f* out, const T_Matrix3x3f* m, float s);
T_Matrix4x4f* Matrix4x4f_ScaledAdjugate(T_Matrix4x4f* out, const T_Matrix4x4f* m, float s);

// out = adj(m) × (1 / det m); detOut (may be null) receives det m. A singular matrix is not
// tested for: it yields infinities and NaNs.
T_Matrix2x2d* Matrix2x2d_Inverse(T_Matrix2x2d* out, double* detOut, const T_Matrix2x2d* m);
T_Matrix3x3d* Matrix3x3d_Inverse(T_Matrix3x3d* out, double* detOut, const T_Matrix3x3d* m);
T_Matrix4x4d* Matrix4x4d_Inverse(T_Matrix4x4d* out, double* detOut, const T_Matrix4x4d* m);
T_Matrix2x2f* Matrix2x2f_Inverse(T_Matrix2x2f* out, float* detOut, const T_Matrix2x2f* m);
T_Matrix3x3f* Matrix3x3f_Inverse(T_Matrix3x3f* out, float* detOut, const T_Matrix3x3f* m);
T_Matrix4x4f* Matrix4x4f_Inverse(T_Matrix4x4f* out, float* detOut, const T_Matrix4x4f* m);

T_Matrix2x2d* Matrix2x2d_Transpose(T_Matrix2x2d* out, const T_Matrix2x2d* m);
T_Matrix3x3d* Matrix3x3d_Transpose(T_Matrix3x3d* out, const T_Matrix3x3d* m);
T_Matrix4x4d* Matrix4x4d_Transpose(T_Matrix4x4d* out, const T_Matrix4x4d* m);
T_Matrix2x2f* Matrix2x2f_Transpose(T_Matrix2x2f* out, const T_Matrix2x2f* m);
T_Matrix3x3f* Matrix3x3f_Transpose(T_Matrix3x3f* out, const T_Matrix3x3f* m);
T_Matrix4x4f* Matrix4x4f_Transpose(T_Matrix4x4f* out, const T_Matrix4x4f* m);

// ---------------------------------------------------------------------------------------------
// Builders (each writes every element of out)

T_Matrix2x2d* Matrix2x2d_Scaling(T_Matrix2x2d* out, double sx, double sy);
T_Matrix3x3d* Matrix3x3d_Scaling(T_Matrix3x3d* out, double sx, double sy, double sz);
T_Matrix4x4d* Matrix4x4d_Scaling(T_Matrix4x4d* out, double sx, double sy, double sz, double sw);
T_Matrix2x2f* Matrix2x2f_Scaling(T_Matrix2x2f* out, float sx, float sy);
T_Matrix3x3f* Matrix3x3f_Scaling(T_Matrix3x3f* out, float sx, float sy, float sz);
T_Matrix4x4f* Matrix4x4f_Scaling(T_Matrix4x4f* out, float sx, float sy, float sz, float sw);

T_Matrix3x3d* Matrix3x3d_Translation(T_Matrix3x3d* out, double tx, double ty);
T_Matrix4x4d* Matrix4x4d_Translation(T_Matrix4x4d* out, double tx, double ty, double tz);
T_Matrix3x3f* Matrix3x3f_Translation(T_Matrix3x3f* out, float tx, float ty);
T_Matrix4x4f* Matrix4x4f_Translation(T_Matrix4x4f* out, float tx, float ty, float tz);

// Rotations: cos and sin are taken once, in double (float twins round them to float).
// [c s; -s c]
T_Matrix2x2d* Matrix2x2d_Rotation(T_Matrix2x2d* out, double angle);
T_Matrix2x2f* Matrix2x2f_Rotation(T_Matrix2x2f* out, float angle);
// [1 0 0; 0 c s; 0 -s c]
T_Matrix3x3d* Matrix3x3d_RotationX(T_Matrix3x3d* out, double angle);
T_Matrix4x4d* Matrix4x4d_RotationX(T_Matrix4x4d* out, double angle);
T_Matrix3x3f* Matrix3x3f_RotationX(T_Matrix3x3f* out, float angle);
T_Matrix4x4f* Matrix4x4f_RotationX(T_Matrix4x4f* out, float angle);
// [c 0 -s; 0 1 0; s 0 c]
T_Matrix3x3d* Matrix3x3d_RotationY(T_Matrix3x3d* out, double angle);
T_Matrix4x4d* Matrix4x4d_RotationY(T_Matrix4x4d* out, double angle);
T_Matrix3x3f* Matrix3x3f_RotationY(T_Matrix3x3f* out, float angle);
T_Matrix4x4f* Matrix4x4f_RotationY(T_Matrix4x4f* out, float angle);
// [c s 0; -s c 0; 0 0 1]
T_Matrix3x3d* Matrix3x3d_RotationZ(T_Matrix3x3d* out, double angle);
T_Matrix4x4d* Matrix4x4d_RotationZ(T_Matrix4x4d* out, double angle);
T_Matrix3x3f* Matrix3x3f_RotationZ(T_Matrix3x3f* out, float angle);
T_Matrix4x4f* Matrix4x4f_RotationZ(T_Matrix4x4f* out, float angle);

// 2D: scaling, rotation by angle, then translation.
T_Matrix3x3d* Matrix3x3d_ScaleRotateTranslate(T_Matrix3x3d* out, double sx, double sy, double angle,
                                              double tx, double ty);
T_Matrix3x3f* Matrix3x3f_ScaleRotateTranslate(T_Matrix3x3f* out, float sx, float sy, float angle, float tx,
                                              float ty);

// RotationX(ax) · RotationY(ay) · RotationZ(az)
T_Matrix3x3d* Matrix3x3d_RotationEuler(T_Matrix3x3d* out, double ax, double ay, double az);
T_Matrix4x4d* Matrix4x4d_RotationEuler(T_Matrix4x4d* out, double ax, double ay, double az);
T_Matrix3x3f* Matrix3x3f_RotationEuler(T_Matrix3x3f* out, float ax, float ay, float az);
T_Matrix4x4f* Matrix4x4f_RotationEuler(T_Matrix4x4f* out, float ax, float ay, float az);

// Scaling(sx, sy, sz, 1) · RotationEuler(ax, ay, az), row 3 = (tx, ty, tz, 1).
T_Matrix4x4d* Matrix4x4d_ScaleRotateTranslate(T_Matrix4x4d* out, double sx, double sy, double sz, double ax,
                                              double ay, double az, double tx, double ty, double tz);
T_Matrix4x4f* Matrix4x4f_ScaleRotateTranslate(T_Matrix4x4f* out, float sx, float sy, float sz, float ax,
                                              float ay, float az, float tx, float ty, float tz);

// Rotation about an axis (normalised here); about (0, 0, 1) it equals RotationZ(-angle).
T_Matrix3x3d* Matrix3x3d_RotationAxis(T_Matrix3x3d* out, const T_Vector3d* axis, double angle);
T_Matrix4x4d* Matrix4x4d_RotationAxis(T_Matrix4x4d* out, const T_Vector3d* axis, double angle);
T_Matrix3x3f* Matrix3x3f_RotationAxis(T_Matrix3x3f* out, const T_Vector3f* axis, float angle);
T_Matrix4x4f* Matrix4x4f_RotationAxis(T_Matrix4x4f* out, const T_Vector3f* axis, float angle);

// [m00 m01 0; m10 m11 0; tx ty 1]
T_Matrix3x3d* Matrix3x3d_FromMatrix2x2d(T_Matrix3x3d* out, const T_Matrix2x2d* m, double tx, double ty);
T_Matrix3x3f* Matrix3x3f_FromMatrix2x2f(T_Matrix3x3f* out, const T_Matrix2x2f* m, float tx, float ty);
// m in the upper-left 3x3, column 3 = (0, 0, 0, 1), row 3 = (tx, ty, tz, 1)
T_Matrix4x4d* Matrix4x4d_FromMatrix3x3d(T_Matrix4x4d* out, const T_Matrix3x3d* m, double tx, double ty,
                                        double tz);
T_Matrix4x4f* Matrix4x4f_FromMatrix3x3f(T_Matrix4x4f* out, const T_Matrix3x3f* m, float tx, float ty,
                                        float tz);
// The upper-left block.
T_Matrix2x2d* Matrix2x2d_FromMatrix3x3d(T_Matrix2x2d* out, const T_Matrix3x3d* m);
T_Matrix3x3d* Matrix3x3d_FromMatrix4x4d(T_Matrix3x3d* out, const T_Matrix4x4d* m);
T_Matrix2x2f* Matrix2x2f_FromMatrix3x3f(T_Matrix2x2f* out, const T_Matrix3x3f* m);
T_Matrix3x3f* Matrix3x3f_FromMatrix4x4f(T_Matrix3x3f* out, const T_Matrix4x4f* m);

// Perspective projections; w and h are the view volume's width and height at distance 1,
// zn and zf the near and far distances. LH maps z = zn..zf to depth 0..1, RH maps
// z = -zn..-zf. Each inverse is a multiple of the exact inverse of its projection, so after
// the divide by w it maps device coordinates back to camera space.
T_Matrix4x4d* Matrix4x4d_PerspectiveLH(T_Matrix4x4d* out, double w, double h, double zn, double zf);
T_Matrix4x4d* Matrix4x4d_PerspectiveRH(T_Matrix4x4d* out, double w, double h, double zn, double zf);
T_Matrix4x4d* Matrix4x4d_PerspectiveInverseLH(T_Matrix4x4d* out, double w, double h, double zn, double zf);
T_Matrix4x4d* Matrix4x4d_PerspectiveInverseRH(T_Matrix4x4d* out, double w, double h, double zn, double zf);
T_Matrix4x4f* Matrix4x4f_PerspectiveLH(T_Matrix4x4f* out, float w, float h, float zn, float zf);
T_Matrix4x4f* Matrix4x4f_PerspectiveRH(T_Matrix4x4f* out, float w, float h, float zn, float zf);
T_Matrix4x4f* Matrix4x4f_PerspectiveInverseLH(T_Matrix4x4f* out, float w, float h, float zn, float zf);
T_Matrix4x4f* Matrix4x4f_PerspectiveInverseRH(T_Matrix4x4f* out, float w, float h, float zn, float zf);

// Projective map from the quadrilateral p0 p1 p2 p3 onto the rectangle [x0, x1] × [y0, y1],
// p0..p3 going to the corners (x0, y0), (x1, y0), (x1, y1), (x0, y1); outReverse gets its
// adjugate, the map back up to a factor. Either output may be null. Signed uses the
// rectangle [-1, 1]², Unit [0, 1]². Returns outMap.
T_Matrix3x3d* Matrix3x3d_QuadMap(T_Matrix3x3d* outMap, T_Matrix3x3d* outReverse, const T_Vector2d* p0,
                                 const T_Vector2d* p1, const T_Vector2d* p2, const T_Vector2d* p3, double x0,
                                 double y0, double x1, double y1);
T_Matrix3x3d* Matrix3x3d_QuadMapSigned(T_Matrix3x3d* outMap, T_Matrix3x3d* outReverse, const T_Vector2d* p0,
                                       const T_Vector2d* p1, const T_Vector2d* p2, const T_Vector2d* p3);
T_Matrix3x3d* Matrix3x3d_QuadMapUnit(T_Matrix3x3d* outMap, T_Matrix3x3d* outReverse, const T_Vector2d* p0,
                                     const T_Vector2d* p1, const T_Vector2d* p2, const T_Vector2d* p3);
T_Matrix3x3f* Matrix3x3f_QuadMap(T_Matrix3x3f* outMap, T_Matrix3x3f* outReverse, const T_Vector2f* p0,
                                 const T_Vector2f* p1, const T_Vector2f* p2, const T_Vector2f* p3, float x0,
                                 float y0, float x1, float y1);
T_Matrix3x3f* Matrix3x3f_QuadMapSigned(T_Matrix3x3f* outMap, T_Matrix3x3f* outReverse, const T_Vector2f* p0,
                                       const T_Vector2f* p1, const T_Vector2f* p2, const T_Vector2f* p3);
T_Matrix3x3f* Matrix3x3f_QuadMapUnit(T_Matrix3x3f* outMap, T_Matrix3x3f* outReverse, const T_Vector2f* p0,
                                     const T_Vector2f* p1, const T_Vector2f* p2, const T_Vector2f* p3);

// ---------------------------------------------------------------------------------------------
// Angles from matrices

// (ax, ay, az) with RotationEuler(ax, ay, az) reproducing the rotation part; the 4x4 form
// reads rows 0 and 1.
T_Vector3d* Matrix3x3d_ToEuler(T_Vector3d* out, const T_Matrix3x3d* m);
T_Vector3d* Matrix4x4d_ToEuler(T_Vector3d* out, const T_Matrix4x4d* m);
T_Vector3f* Matrix3x3f_ToEuler(T_Vector3f* out, const T_Matrix3x3f* m);
T_Vector3f* Matrix4x4f_ToEuler(T_Vector3f* out, const T_Matrix4x4f* m);

// atan2(m01, m00) for the matrices, atan2(y, x) for the vector: the angle of a 2D rotation.
double Matrix2x2d_Angle(const T_Matrix2x2d* m);
double Matrix3x3d_Angle(const T_Matrix3x3d* m);
double Matrix4x4d_Angle(const T_Matrix4x4d* m);
double Vector2d_Angle(const T_Vector2d* v);
float Matrix2x2f_Angle(const T_Matrix2x2f* m);
float Matrix3x3f_Angle(const T_Matrix3x3f* m);
float Matrix4x4f_Angle(const T_Matrix4x4f* m);
float Vector2f_Angle(const T_Vector2f* v);

// ---------------------------------------------------------------------------------------------
// Transforms of vectors (out may be v). Inline: the tracer and the displayers call them per
// vertex and per ray.

// v · M
inline T_Vector2d* Vector2d_TransformMat2(T_Vector2d* out, const T_Vector2d* v, const T_Matrix2x2d* m) {
  return math_detail::transformLinear(out, v, m);
}
inline T_Vector3d* Vector3d_TransformMat3(T_Vector3d* out, const T_Vector3d* v, const T_Matrix3x3d* m) {
  return math_detail::transformLinear(out, v, m);
}
inline T_Vector4d* Vector4d_TransformMat4(T_Vector4d* out, const T_Vector4d* v, const T_Matrix4x4d* m) {
  return math_detail::transformLinear(out, v, m);
}
inline T_Vector2f* Vector2f_TransformMat2(T_Vector2f* out, const T_Vector2f* v, const T_Matrix2x2f* m) {
  return math_detail::transformLinear(out, v, m);
}
inline T_Vector3f* Vector3f_TransformMat3(T_Vector3f* out, const T_Vector3f* v, const T_Matrix3x3f* m) {
  return math_detail::transformLinear(out, v, m);
}
inline T_Vector4f* Vector4f_TransformMat4(T_Vector4f* out, const T_Vector4f* v, const T_Matrix4x4f* m) {
  return math_detail::transformLinear(out, v, m);
}

// (v, 1) · M, every component.
inline T_Vector3d* Vector2d_TransformAffine(T_Vector3d* out, const T_Vector2d* v, const T_Matrix3x3d* m) {
  return math_detail::transformAffine(out, v, m);
}
inline T_Vector4d* Vector3d_TransformAffine(T_Vector4d* out, const T_Vector3d* v, const T_Matrix4x4d* m) {
  return math_detail::transformAffine(out, v, m);
}
inline T_Vector3f* Vector2f_TransformAffine(T_Vector3f* out, const T_Vector2f* v, const T_Matrix3x3f* m) {
  return math_detail::transformAffine(out, v, m);
}
inline T_Vector4f* Vector3f_TransformAffine(T_Vector4f* out, const T_Vector3f* v, const T_Matrix4x4f* m) {
  return math_detail::transformAffine(out, v, m);
}

// (v, 1) · M divided by its last component; all-ones NaNs when that is exactly 0.
inline T_Vector2d* Vector2d_TransformCoord(T_Vector2d* out, const T_Vector2d* v, const T_Matrix3x3d* m) {
  return math_detail::transformCoord(out, v, m);
}
inline T_Vector3d* Vector3d_TransformCoord(T_Vector3d* out, const T_Vector3d* v, const T_Matrix4x4d* m) {
  return math_detail::transformCoord(out, v, m);
}
inline T_Vector2f* Vector2f_TransformCoord(T_Vector2f* out, const T_Vector2f* v, const T_Matrix3x3f* m) {
  return math_detail::transformCoord(out, v, m);
}
inline T_Vector3f* Vector3f_TransformCoord(T_Vector3f* out, const T_Vector3f* v, const T_Matrix4x4f* m) {
  return math_detail::transformCoord(out, v, m);
}

// A direction: v · the upper-left block of M, no translation, no inverse transpose, no
// renormalising.
inline T_Vector2d* Vector2d_TransformNormal(T_Vector2d* out, const T_Vector2d* v, const T_Matrix3x3d* m) {
  return math_detail::transformLinear(out, v, m);
}
inline T_Vector3d* Vector3d_TransformNormal(T_Vector3d* out, const T_Vector3d* v, const T_Matrix4x4d* m) {
  return math_detail::transformLinear(out, v, m);
}
inline T_Vector2f* Vector2f_TransformNormal(T_Vector2f* out, const T_Vector2f* v, const T_Matrix3x3f* m) {
  return math_detail::transformLinear(out, v, m);
}
inline T_Vector3f* Vector3f_TransformNormal(T_Vector3f* out, const T_Vector3f* v, const T_Matrix4x4f* m) {
  return math_detail::transformLinear(out, v, m);
}

// TransformCoord by m1, then by m2.
inline T_Vector2d* Vector2d_TransformCoord2(T_Vector2d* out, const T_Vector2d* v, const T_Matrix3x3d* m1,
                                            const T_Matrix3x3d* m2) {
  return Vector2d_TransformCoord(out, Vector2d_TransformCoord(out, v, m1), m2);
}
inline T_Vector3d* Vector3d_TransformCoord2(T_Vector3d* out, const T_Vector3d* v, const T_Matrix4x4d* m1,
                                            const T_Matrix4x4d* m2) {
  return Vector3d_TransformCoord(out, Vector3d_TransformCoord(out, v, m1), m2);
}
inline T_Vector2f* Vector2f_TransformCoord2(T_Vector2f* out, const T_Vector2f* v, const T_Matrix3x3f* m1,
                                            const T_Matrix3x3f* m2) {
  return Vector2f_TransformCoord(out, Vector2f_TransformCoord(out, v, m1), m2);
}
inline T_Vector3f* Vector3f_TransformCoord2(T_Vector3f* out, const T_Vector3f* v, const T_Matrix4x4f* m1,
                                            const T_Matrix4x4f* m2) {
  return Vector3f_TransformCoord(out, Vector3f_TransformCoord(out, v, m1), m2);
}

// ---------------------------------------------------------------------------------------------
// Copies (bits unchanged) and conversions (widening exact, narrowing to the nearest float,
// element by element in storage order).

inline T_Matrix2x2d* Matrix2x2d_Copy(T_Matrix2x2d* out, const T_Matrix2x2d* source) {
  *out = *source;
  return out;
}
inline T_Matrix3x3d* Matrix3x3d_Copy(T_Matrix3x3d* out, const T_Matrix3x3d* source) {
  *out = *source;
  return out;
}
inline T_Matrix4x4d* Matrix4x4d_Copy(T_Matrix4x4d* out, const T_Matrix4x4d* source) {
  *out = *source;
  return out;
}
inline T_Matrix2x2f* Matrix2x2f_Copy(T_Matrix2x2f* out, const T_Matrix2x2f* source) {
  *out = *source;
  return out;
}
inline T_Matrix3x3f* Matrix3x3f_Copy(T_Matrix3x3f* out, const T_Matrix3x3f* source) {
  *out = *source;
  return out;
}
inline T_Matrix4x4f* Matrix4x4f_Copy(T_Matrix4x4f* out, const T_Matrix4x4f* source) {
  *out = *source;
  return out;
}

T_Matrix2x2d* Matrix2x2d_FromMatrix2x2f(T_Matrix2x2d* out, const T_Matrix2x2f* source);
T_Matrix3x3d* Matrix3x3d_FromMatrix3x3f(T_Matrix3x3d* out, const T_Matrix3x3f* source);
T_Matrix4x4d* Matrix4x4d_FromMatrix4x4f(T_Matrix4x4d* out, const T_Matrix4x4f* source);
T_Matrix2x2f* Matrix2x2f_FromMatrix2x2d(T_Matrix2x2f* out, const T_Matrix2x2d* source);
T_Matrix3x3f* Matrix3x3f_FromMatrix3x3d(T_Matrix3x3f* out, const T_Matrix3x3d* source);
T_Matrix4x4f* Matrix4x4f_FromMatrix4x4d(T_Matrix4x4f* out, const T_Matrix4x4d* source);
