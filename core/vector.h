// Scalar helpers, vectors, rays, small tuples and fixed-capacity strings.
//
// Conventions of the whole math library (vector.h, matrix.h, geometry.h, curves.h):
// - an operation producing a record takes the output pointer first, fills it and returns it,
//   so calls nest; an operation producing one number returns it;
// - the output may be the same record as any input;
// - every operation has a double form (...d_) and a float twin (...f_) that computes in
//   float step by step;
// - normalising scales by 1 / (length + guard) so a zero vector stays zero (guard 1e-150,
//   1e-16f in float);
// - the no-result value is the NaN with every bit set.
// Nothing here keeps state, allocates, throws or checks pointers; render workers call it
// concurrently.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Value types: plain records, components in order, nothing between them.

// clang-format off
struct T_Vector2d { double x, y; };
// Components are read and written by name through math_detail::comp, never by index into memory,
// so the generic code does not depend on member offsets.
struct T_Vector3d { double x, y, z; };
struct T_Vector4d { double x, y, z, w; };
struct T_Vector2f { float x, y; };
struct T_Vector3f { float x, y, z; };
struct T_Vector4f { float x, y, z, w; };
// vector.h gives the integer, byte and short vectors setters only (Init, Assign and the packing
// Make functions); every arithmetic operation in this header is instantiated for the double and
// float types alone.
struct T_Vector2i { int32_t x, y; };
struct T_Vector3i { int32_t x, y, z; };
struct T_Vector4i { int32_t x, y, z, w; };
struct T_Vector2b { uint8_t x, y; };
struct T_Vector3b { uint8_t x, y, z; };
struct T_Vector4b { uint8_t x, y, z, w; };
struct T_Vector2s { int16_t x, y; };
struct T_Vector3s { int16_t x, y, z; };
struct T_Vector4s { int16_t x, y, z, w; };

// Ray*_Init stores the direction as given and nothing here normalises it, so a ray's direction has
// unit length only when the caller made it so. T_Ray4d and T_Ray4f have copies here but no Init or
// conversion.
struct T_Ray2d { T_Vector2d origin, direction; };
struct T_Ray3d { T_Vector3d origin, direction; };
struct T_Ray4d { T_Vector4d origin, direction; };
struct T_Ray2f { T_Vector2f origin, direction; };
struct T_Ray3f { T_Vector3f origin, direction; };
struct T_Ray4f { T_Vector4f origin, direction; };
struct T_Ray2i { T_Vector2i origin, direction; };
struct T_Ray3i { T_Vector3i origin, direction; };
struct T_Ray4i { T_Vector4i origin, direction; };

// The size counts units including the terminating zero, so T_String32 holds at most 31 characters;
// the *_Copy functions keep a zero in the last unit.
struct T_String32 { char text[32]; };
struct T_String64 { char text[64]; };
struct T_String128 { char text[128]; };
struct T_String256 { char text[256]; };
// Sizes are in char16_t units, not bytes: T_WString32 takes 64 bytes and, like T_String32, holds
// at most 31 units before its zero.
struct T_WString32 { char16_t text[32]; };
struct T_WString64 { char16_t text[64]; };
struct T_WString128 { char16_t text[128]; };
struct T_WString256 { char16_t text[256]; };
// clang-format on

static_assert(sizeof(T_Vector3d) == 24 && sizeof(T_Vector4f) == 16 && sizeof(T_Ray3d) == 48);
// Each size equals the sum of its components (T_Ray4i: two vectors of four 4-byte ints, 32 bytes),
// so none of the checked records has padding inside or at its end.
static_assert(sizeof(T_Vector2b) == 2 && sizeof(T_Vector3s) == 6 && sizeof(T_Ray4i) == 32);

// ---------------------------------------------------------------------------------------------
// Generic component-wise building blocks behind the named operations below. Each one is
// written once and serves every size and both precisions; folds run from the first
// component to the last, which fixes the order of summation.

namespace math_detail {

// Added to a length before dividing by it. For a zero vector the factor becomes 1 / 1e-150 and
// each component stays 0 * 1e150 = 0; for a length of 3 the sum rounds back to 3, so ordinary
// vectors are untouched.
template <class T> constexpr T kGuard = T(1e-150);
// 1e-150 is below the smallest float and would convert to zero, leaving 1 / 0 = infinity and 0 *
// infinity = NaN for a zero vector; 1e-16f keeps the guard positive in float.
template <> inline constexpr float kGuard<float> = 1e-16f;

// Every bit set gives the largest exponent, a nonzero fraction and the sign bit, which is a NaN;
// bit_cast keeps this usable in constant expressions.
template <class T> constexpr T allOnesNaN() {
  if constexpr (std::is_same_v<T, float>) return std::bit_cast<float>(~uint32_t{0});
  else return std::bit_cast<double>(~uint64_t{0});
}

// The component type, taken from x without const: double, float, int32_t, uint8_t or int16_t for
// the records above.
template <class V> using Scalar = std::remove_cv_t<decltype(V::x)>;
// clang-format off
template <class V>
constexpr std::size_t kDim = requires(V v) { v.w; } ? 4 : requires(V v) { v.z; } ? 3 : 2;
// clang-format on

template <std::size_t I, class V> constexpr auto& comp(V& v) {
  // Components are named members, so the index picks one at compile time; any index from 3 up
  // reaches w, and a const record yields a const reference.
  if constexpr (I == 0) return v.x;
  else if constexpr (I == 1) return v.y;
  else if constexpr (I == 2) return v.z;
  else return v.w;
}

// Calls f(integral_constant<I>) for every component index in order.
// clang-format off
template <class V, class F> constexpr void forEach(F f) {
  // A templated lambda called at once expands a comma fold over 0 .. kDim - 1; the comma operator
  // runs the calls in index order, and each index arrives as a type so comp<i> can use it as a
  // template argument.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<kDim<V>>{});
}

// term(0) + term(1) + ..., added left to right.
template <class V, class F> constexpr Scalar<V> sum(F term) {
  // A left fold: for four components ((t0 + t1) + t2) + t3, the same grouping on every call, so
  // the rounding of a sum is fixed by the code.
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (... + term(std::integral_constant<std::size_t, I>{}));
  }(std::make_index_sequence<kDim<V>>{});
}
// clang-format on

template <class V, class... S> constexpr V* set(V* out, S... s) {
  // One value per component or the build fails: a 3-component setter given two values does not
  // compile.
  static_assert(sizeof...(S) == kDim<V>);
  // Each value is converted to the component type first, so a float argument widens exactly for a
  // double record and the stored type is always the record's own.
  const Scalar<V> values[] = {static_cast<Scalar<V>>(s)...};
  forEach<V>([&](auto i) { comp<i>(*out) = values[i]; });
  return out;
}

template <class V, class F> constexpr V* map(V* out, const V* v, F f) {
  // Each step reads component i of v and writes component i of out and nothing else, which is why
  // out may be the same record as v.
  forEach<V>([&](auto i) { comp<i>(*out) = f(comp<i>(*v)); });
  return out;
}

template <class V, class F> constexpr V* zip(V* out, const V* a, const V* b, F f) {
  // As in map, output component i depends only on component i of the inputs, so out may alias a or
  // b.
  forEach<V>([&](auto i) { comp<i>(*out) = f(comp<i>(*a), comp<i>(*b)); });
  return out;
}

template <class V> constexpr Scalar<V> dot(const V* a, const V* b) {
  // Products summed left to right by sum: (1,2,3) and (4,5,6) give (4 + 10) + 18 = 32.
  return sum<V>([&](auto i) { return comp<i>(*a) * comp<i>(*b); });
}
// The root of the dot with itself: (3,4) gives sqrt(25) = 5, and a zero vector gives 0.
template <class V> Scalar<V> length(const V* v) { return std::sqrt(dot(v, v)); }
template <class V> constexpr Scalar<V> distanceSq(const V* a, const V* b) {
  // Squares the differences directly instead of building a - b, so no temporary record is needed:
  // from (1,1) to (4,5) it is 9 + 16 = 25.
  return sum<V>([&](auto i) {
    const Scalar<V> d = comp<i>(*a) - comp<i>(*b);
    return d * d;
  });
}
template <class V> Scalar<V> distance(const V* a, const V* b) { return std::sqrt(distanceSq(a, b)); }

template <class V> constexpr V* scale(V* out, const V* v, Scalar<V> s) {
  return map(out, v, [s](Scalar<V> c) { return c * s; });
}
template <class V> V* setLength(V* out, const V* v, Scalar<V> len) {
  // len / (l + guard) is the one factor that yields length len: (3,4) with len 10 has l = 5 and
  // factor 2, giving (6,8). A zero vector stays zero for any len, and a negative len turns the
  // result around.
  const Scalar<V> l = length(v);
  return scale(out, v, len / (l + kGuard<Scalar<V>>));
}
template <class V> V* normalize(V* out, const V* v) {
  // (3,4) scales by 1 / 5 to (0.6, 0.8); the zero vector scales by 1 / guard and stays zero, so a
  // caller cannot count on a unit result.
  const Scalar<V> l = length(v);
  return scale(out, v, Scalar<V>(1) / (l + kGuard<Scalar<V>>));
}
template <class V> constexpr V* add(V* out, const V* a, const V* b) {
  return zip(out, a, b, [](Scalar<V> p, Scalar<V> q) { return p + q; });
}
template <class V> constexpr V* subtract(V* out, const V* a, const V* b) {
  return zip(out, a, b, [](Scalar<V> p, Scalar<V> q) { return p - q; });
}
template <class V> V* direction(V* out, const V* a, const V* b) {
  // The difference b - a is written into out before it is normalised, so out may be a or b; the
  // result points from a toward b and is zero when the points coincide.
  return normalize(out, subtract(out, b, a));
}
template <class V> constexpr V* multiply(V* out, const V* a, const V* b) {
  // Component-wise product, not a dot or cross product: (1,2,3) and (4,5,6) give (4,10,18).
  return zip(out, a, b, [](Scalar<V> p, Scalar<V> q) { return p * q; });
}
template <class V> constexpr V* mulAdd(V* out, const V* a, const V* b, const V* c) {
  // Each output component is a_i * b_i + c_i read at its own index, so out may alias a, b or c.
  forEach<V>([&](auto i) { comp<i>(*out) = comp<i>(*a) * comp<i>(*b) + comp<i>(*c); });
  return out;
}
// One factor or term per component.
template <class V, class... S> constexpr V* scaleAxes(V* out, const V* v, S... factors) {
  // f holds the factors as a vector so the product reuses multiply; set rejects a factor count
  // that differs from the dimension.
  V f;
  return multiply(out, v, set(&f, factors...));
}
template <class V, class... S> constexpr V* addEach(V* out, const V* v, S... terms) {
  // As scaleAxes but with addition: the terms are gathered into t, then added component by
  // component.
  V t;
  return add(out, v, set(&t, terms...));
}
// Origin components, then direction components.
template <class R, class... S> constexpr R* setRay(R* out, S... s) {
  using V = decltype(R::origin);
  // The first kDim values fill the origin and the rest the direction: Ray3d_Init(out, 1, 2, 3, 4,
  // 5, 6) gives origin (1,2,3) and direction (4,5,6).
  const Scalar<V> c[] = {static_cast<Scalar<V>>(s)...};
  static_assert(sizeof...(S) == 2 * kDim<V>);
  forEach<V>([&](auto i) {
    comp<i>(out->origin) = c[i];
    comp<i>(out->direction) = c[kDim<V> + i];
  });
  return out;
}
template <class V> constexpr V* addScalar(V* out, const V* v, Scalar<V> s) {
  // The same s is added to every component: (1,2) plus 3 is (4,5).
  return map(out, v, [s](Scalar<V> c) { return c + s; });
}
template <class V> constexpr V* addScaled(V* out, const V* a, const V* b, Scalar<V> s) {
  // a + b * s per component, the point reached from a by s steps of b: from (0,0,0) along (0,0,2)
  // with s = 1.5 it is (0,0,3).
  return zip(out, a, b, [s](Scalar<V> p, Scalar<V> q) { return p + q * s; });
}
template <class V> constexpr V* lerp(V* out, const V* a, const V* b, Scalar<V> t) {
  // t = 0 returns a exactly; t = 1 returns a + (b - a), which can differ from b by a rounding; t
  // outside [0, 1] extrapolates. From 2 to 6 at t = 0.25 it gives 3.
  return zip(out, a, b, [t](Scalar<V> p, Scalar<V> q) { return p + t * (q - p); });
}
template <class V> constexpr V* midpoint(V* out, const V* a, const V* b) {
  // Halves the sum: 2 and 6 give 4.
  return zip(out, a, b, [](Scalar<V> p, Scalar<V> q) { return (p + q) * Scalar<V>(0.5); });
}
// On equality or a NaN the second argument wins.
template <class T> constexpr T minOf(T a, T b) { return b > a ? a : b; }
// a is returned only when a > b is true, and any compare with a NaN is false, so maxOf(NaN, 1)
// gives 1 and maxOf(1, NaN) gives NaN; minOf mirrors this, so either result is NaN only when b is.
template <class T> constexpr T maxOf(T a, T b) { return a > b ? a : b; }
template <class V> constexpr V* min(V* out, const V* a, const V* b) {
  // Applied per component, so the result can be neither input: min((1,5), (3,2)) is (1,2).
  return zip(out, a, b, minOf<Scalar<V>>);
}
template <class V> constexpr V* max(V* out, const V* a, const V* b) {
  return zip(out, a, b, maxOf<Scalar<V>>);
}
// outMin takes the smaller (b wins ties), outMax the other; either output may alias an input.
template <class V> constexpr void minMax(V* outMin, V* outMax, const V* a, const V* b) {
  // p and q are read before either output is written and one comparison decides both, so each
  // output component takes one of the two input values and the other output takes the other; with
  // a NaN, outMin gets b's value and outMax a's.
  forEach<V>([&](auto i) {
    const Scalar<V> p = comp<i>(*a), q = comp<i>(*b);
    const bool aSmaller = q > p;
    comp<i>(*outMin) = aSmaller ? p : q;
    comp<i>(*outMax) = aSmaller ? q : p;
  });
}
template <class V> constexpr V* reflect(V* out, const V* v, const V* n, int divide) {
  // k is 2 (v·n) and out = v - k n. v = (1,-1) against n = (0,1) gives k = -2 and out = (1,1);
  // with n = (0,2) and divide nonzero, k = -4 / 4 = -1 and the result is again (1,1). k is
  // complete before any output is written, so out may alias v or n.
  Scalar<V> k = Scalar<V>(2) * dot(v, n);
  if (divide != 0) k = k / (dot(n, n) + kGuard<Scalar<V>>);
  return zip(out, v, n, [k](Scalar<V> p, Scalar<V> q) { return p - q * k; });
}
// The 2D determinant ax by - ay bx; (1,0) then (0,1) gives 1, the swapped pair -1, parallel
// vectors 0.
template <class T> constexpr T cross2(T ax, T ay, T bx, T by) { return ax * by - ay * bx; }
template <class V> constexpr V* cross(V* out, const V* a, const V* b) {
  // The structured bindings copy all six components before out is written, which lets out alias a
  // or b: x, y and z each read components of a and b that an earlier write to out would otherwise
  // have changed. The bindings also require exactly three members.
  const auto [ax, ay, az] = *a;
  const auto [bx, by, bz] = *b;
  // (1,0,0) × (0,1,0): x = 0·0 - 0·1 = 0, y = 0·0 - 1·0 = 0, z = 1·1 - 0·0 = 1.
  out->x = cross2(ay, az, by, bz);
  out->y = cross2(az, ax, bz, bx);
  out->z = cross2(ax, ay, bx, by);
  return out;
}
// Component-wise change of precision: exact when widening, nearest float when narrowing.
template <class V, class W> V* convert(V* out, const W* source) {
  // The loop runs over out's components and reads the same names from source, so both must have
  // the same dimension; each component converts on its own.
  forEach<V>([&](auto i) { comp<i>(*out) = static_cast<Scalar<V>>(comp<i>(*source)); });
  return out;
}
template <class R, class S> R* convertRay(R* out, const S* source) {
  // Origin and direction convert separately, each as a vector.
  convert(&out->origin, &source->origin);
  convert(&out->direction, &source->direction);
  return out;
}
template <class V> constexpr V* setBits(V* out, auto... words) {
  // bit_cast needs each word to be as wide as the component, so double vectors take uint64_t words
  // and float vectors uint32_t; set's cast is then to the same type and changes nothing.
  return set(out, std::bit_cast<Scalar<V>>(words)...);
}

}  // namespace math_detail

// ---------------------------------------------------------------------------------------------
// Scalar helpers

inline double Scalard_Min(double a, double b) { return math_detail::minOf(a, b); }
// Unlike std::fmin, a NaN in b comes through: Scalarf_Min(1, NaN) is NaN while Scalarf_Min(NaN, 1)
// is 1.
inline float Scalarf_Min(float a, float b) { return math_detail::minOf(a, b); }
inline double Scalard_Max(double a, double b) { return math_detail::maxOf(a, b); }
inline float Scalarf_Max(float a, float b) { return math_detail::maxOf(a, b); }
// From 10 to 20 at t = 0.5 gives 15; t is not clamped, so t = 2 gives 30.
inline double Scalard_Lerp(double a, double b, double t) { return a + (b - a) * t; }
inline float Scalarf_Lerp(float a, float b, float t) { return a + (b - a) * t; }
// 1 when v lies between b1 and b2 inclusive, whichever bound is larger, else 0, also for a NaN v:
// InRange(5, 10, 0) is 1 and InRange(11, 10, 0) is 0.
int Scalard_InRange(double v, double b1, double b2);
int Scalarf_InRange(float v, float b1, float b2);
// The library's no-result value. A NaN never compares equal, even to itself, so test with
// std::isnan; telling this NaN from other NaNs needs a compare of bits.
inline double Scalard_NaN() { return math_detail::allOnesNaN<double>(); }
inline float Scalarf_NaN() { return math_detail::allOnesNaN<float>(); }
int64_t MathLib_Version();
// The output-pointer convention for a single int, so the call can nest like the vector setters.
inline int32_t* Scalari_Set(int32_t* out, int32_t v) {
  *out = v;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Vector operations, double and float, 2, 3 and 4 components.

// Set and Init are the same setter.
inline T_Vector2d* Vector2d_Set(T_Vector2d* out, double x, double y) { return math_detail::set(out, x, y); }
inline T_Vector3d* Vector3d_Set(T_Vector3d* out, double x, double y, double z) {
  return math_detail::set(out, x, y, z);
}
inline T_Vector4d* Vector4d_Set(T_Vector4d* out, double x, double y, double z, double w) {
  return math_detail::set(out, x, y, z, w);
}
inline T_Vector2f* Vector2f_Set(T_Vector2f* out, float x, float y) { return math_detail::set(out, x, y); }
inline T_Vector3f* Vector3f_Set(T_Vector3f* out, float x, float y, float z) {
  return math_detail::set(out, x, y, z);
}
inline T_Vector4f* Vector4f_Set(T_Vector4f* out, float x, float y, float z, float w) {
  return math_detail::set(out, x, y, z, w);
}
inline T_Vector2d* Vector2d_Init(T_Vector2d* out, double x, double y) { return math_detail::set(out, x, y); }
inline T_Vector3d* Vector3d_Init(T_Vector3d* out, double x, double y, double z) {
  return math_detail::set(out, x, y, z);
}
inline T_Vector4d* Vector4d_Init(T_Vector4d* out, double x, double y, double z, double w) {
  return math_detail::set(out, x, y, z, w);
}
inline T_Vector2f* Vector2f_Init(T_Vector2f* out, float x, float y) { return math_detail::set(out, x, y); }
inline T_Vector3f* Vector3f_Init(T_Vector3f* out, float x, float y, float z) {
  return math_detail::set(out, x, y, z);
}
inline T_Vector4f* Vector4f_Init(T_Vector4f* out, float x, float y, float z, float w) {
  return math_detail::set(out, x, y, z, w);
}

// In the float forms the products, the sum and the root all stay in float: (1,2,2) has length
// sqrt(9) = 3.
inline double Vector2d_Length(const T_Vector2d* v) { return math_detail::length(v); }
inline double Vector3d_Length(const T_Vector3d* v) { return math_detail::length(v); }
inline double Vector4d_Length(const T_Vector4d* v) { return math_detail::length(v); }
inline float Vector2f_Length(const T_Vector2f* v) { return math_detail::length(v); }
inline float Vector3f_Length(const T_Vector3f* v) { return math_detail::length(v); }
inline float Vector4f_Length(const T_Vector4f* v) { return math_detail::length(v); }

// No square root: squared lengths order vectors as lengths do, for less work; (1,2,2) gives 9.
inline double Vector2d_LengthSq(const T_Vector2d* v) { return math_detail::dot(v, v); }
inline double Vector3d_LengthSq(const T_Vector3d* v) { return math_detail::dot(v, v); }
inline double Vector4d_LengthSq(const T_Vector4d* v) { return math_detail::dot(v, v); }
inline float Vector2f_LengthSq(const T_Vector2f* v) { return math_detail::dot(v, v); }
inline float Vector3f_LengthSq(const T_Vector3f* v) { return math_detail::dot(v, v); }
inline float Vector4f_LengthSq(const T_Vector4f* v) { return math_detail::dot(v, v); }

inline T_Vector2d* Vector2d_SetLength(T_Vector2d* out, const T_Vector2d* v, double len) {
  return math_detail::setLength(out, v, len);
}
// A tiny nonzero vector falls short of len: with l equal to the double guard of 1e-150, the factor
// is len / 2e-150 and the result has length len / 2.
inline T_Vector3d* Vector3d_SetLength(T_Vector3d* out, const T_Vector3d* v, double len) {
  return math_detail::setLength(out, v, len);
}
inline T_Vector4d* Vector4d_SetLength(T_Vector4d* out, const T_Vector4d* v, double len) {
  return math_detail::setLength(out, v, len);
}
inline T_Vector2f* Vector2f_SetLength(T_Vector2f* out, const T_Vector2f* v, float len) {
  return math_detail::setLength(out, v, len);
}
inline T_Vector3f* Vector3f_SetLength(T_Vector3f* out, const T_Vector3f* v, float len) {
  return math_detail::setLength(out, v, len);
}
inline T_Vector4f* Vector4f_SetLength(T_Vector4f* out, const T_Vector4f* v, float len) {
  return math_detail::setLength(out, v, len);
}

// out may be v itself: the length is taken before any component is scaled.
inline T_Vector2d* Vector2d_Normalize(T_Vector2d* out, const T_Vector2d* v) {
  return math_detail::normalize(out, v);
}
inline T_Vector3d* Vector3d_Normalize(T_Vector3d* out, const T_Vector3d* v) {
  return math_detail::normalize(out, v);
}
inline T_Vector4d* Vector4d_Normalize(T_Vector4d* out, const T_Vector4d* v) {
  return math_detail::normalize(out, v);
}
inline T_Vector2f* Vector2f_Normalize(T_Vector2f* out, const T_Vector2f* v) {
  return math_detail::normalize(out, v);
}
inline T_Vector3f* Vector3f_Normalize(T_Vector3f* out, const T_Vector3f* v) {
  return math_detail::normalize(out, v);
}
inline T_Vector4f* Vector4f_Normalize(T_Vector4f* out, const T_Vector4f* v) {
  return math_detail::normalize(out, v);
}

// Unit vector from a toward b, note the order: a = (0,0), b = (0,2) give (0,1), while
// Subtract(out, a, b) points the other way.
inline T_Vector2d* Vector2d_Direction(T_Vector2d* out, const T_Vector2d* a, const T_Vector2d* b) {
  return math_detail::direction(out, a, b);
}
inline T_Vector3d* Vector3d_Direction(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b) {
  return math_detail::direction(out, a, b);
}
inline T_Vector4d* Vector4d_Direction(T_Vector4d* out, const T_Vector4d* a, const T_Vector4d* b) {
  return math_detail::direction(out, a, b);
}
inline T_Vector2f* Vector2f_Direction(T_Vector2f* out, const T_Vector2f* a, const T_Vector2f* b) {
  return math_detail::direction(out, a, b);
}
inline T_Vector3f* Vector3f_Direction(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b) {
  return math_detail::direction(out, a, b);
}
inline T_Vector4f* Vector4f_Direction(T_Vector4f* out, const T_Vector4f* a, const T_Vector4f* b) {
  return math_detail::direction(out, a, b);
}

// The length of a - b without a temporary: from (1,1) to (4,5) it is 5.
inline double Vector2d_Distance(const T_Vector2d* a, const T_Vector2d* b) {
  return math_detail::distance(a, b);
}
inline double Vector3d_Distance(const T_Vector3d* a, const T_Vector3d* b) {
  return math_detail::distance(a, b);
}
inline double Vector4d_Distance(const T_Vector4d* a, const T_Vector4d* b) {
  return math_detail::distance(a, b);
}
inline float Vector2f_Distance(const T_Vector2f* a, const T_Vector2f* b) {
  return math_detail::distance(a, b);
}
inline float Vector3f_Distance(const T_Vector3f* a, const T_Vector3f* b) {
  return math_detail::distance(a, b);
}
inline float Vector4f_Distance(const T_Vector4f* a, const T_Vector4f* b) {
  return math_detail::distance(a, b);
}

// Cheaper than Distance for comparing distances, since squared distances order the same way: from
// (1,1) to (4,5) it is 25.
inline double Vector2d_DistanceSq(const T_Vector2d* a, const T_Vector2d* b) {
  return math_detail::distanceSq(a, b);
}
inline double Vector3d_DistanceSq(const T_Vector3d* a, const T_Vector3d* b) {
  return math_detail::distanceSq(a, b);
}
inline double Vector4d_DistanceSq(const T_Vector4d* a, const T_Vector4d* b) {
  return math_detail::distanceSq(a, b);
}
inline float Vector2f_DistanceSq(const T_Vector2f* a, const T_Vector2f* b) {
  return math_detail::distanceSq(a, b);
}
inline float Vector3f_DistanceSq(const T_Vector3f* a, const T_Vector3f* b) {
  return math_detail::distanceSq(a, b);
}
inline float Vector4f_DistanceSq(const T_Vector4f* a, const T_Vector4f* b) {
  return math_detail::distanceSq(a, b);
}

// Component-wise a + b; out may be either input, so Vector3d_Add(p, p, q) moves p by q in place.
inline T_Vector2d* Vector2d_Add(T_Vector2d* out, const T_Vector2d* a, const T_Vector2d* b) {
  return math_detail::add(out, a, b);
}
inline T_Vector3d* Vector3d_Add(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b) {
  return math_detail::add(out, a, b);
}
inline T_Vector4d* Vector4d_Add(T_Vector4d* out, const T_Vector4d* a, const T_Vector4d* b) {
  return math_detail::add(out, a, b);
}
inline T_Vector2f* Vector2f_Add(T_Vector2f* out, const T_Vector2f* a, const T_Vector2f* b) {
  return math_detail::add(out, a, b);
}
inline T_Vector3f* Vector3f_Add(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b) {
  return math_detail::add(out, a, b);
}
inline T_Vector4f* Vector4f_Add(T_Vector4f* out, const T_Vector4f* a, const T_Vector4f* b) {
  return math_detail::add(out, a, b);
}

// a - b, the vector that leads from b to a.
inline T_Vector2d* Vector2d_Subtract(T_Vector2d* out, const T_Vector2d* a, const T_Vector2d* b) {
  return math_detail::subtract(out, a, b);
}
inline T_Vector3d* Vector3d_Subtract(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b) {
  return math_detail::subtract(out, a, b);
}
inline T_Vector4d* Vector4d_Subtract(T_Vector4d* out, const T_Vector4d* a, const T_Vector4d* b) {
  return math_detail::subtract(out, a, b);
}
inline T_Vector2f* Vector2f_Subtract(T_Vector2f* out, const T_Vector2f* a, const T_Vector2f* b) {
  return math_detail::subtract(out, a, b);
}
inline T_Vector3f* Vector3f_Subtract(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b) {
  return math_detail::subtract(out, a, b);
}
inline T_Vector4f* Vector4f_Subtract(T_Vector4f* out, const T_Vector4f* a, const T_Vector4f* b) {
  return math_detail::subtract(out, a, b);
}

// Positive when the vectors are less than 90 degrees apart, zero when perpendicular, negative
// beyond; for unit vectors it is the cosine of the angle between them.
inline double Vector2d_Dot(const T_Vector2d* a, const T_Vector2d* b) { return math_detail::dot(a, b); }
inline double Vector3d_Dot(const T_Vector3d* a, const T_Vector3d* b) { return math_detail::dot(a, b); }
inline double Vector4d_Dot(const T_Vector4d* a, const T_Vector4d* b) { return math_detail::dot(a, b); }
inline float Vector2f_Dot(const T_Vector2f* a, const T_Vector2f* b) { return math_detail::dot(a, b); }
inline float Vector3f_Dot(const T_Vector3f* a, const T_Vector3f* b) { return math_detail::dot(a, b); }
inline float Vector4f_Dot(const T_Vector4f* a, const T_Vector4f* b) { return math_detail::dot(a, b); }

// The same factor for every component; out may be v.
inline T_Vector2d* Vector2d_Scale(T_Vector2d* out, const T_Vector2d* v, double s) {
  return math_detail::scale(out, v, s);
}
inline T_Vector3d* Vector3d_Scale(T_Vector3d* out, const T_Vector3d* v, double s) {
  return math_detail::scale(out, v, s);
}
inline T_Vector4d* Vector4d_Scale(T_Vector4d* out, const T_Vector4d* v, double s) {
  return math_detail::scale(out, v, s);
}
inline T_Vector2f* Vector2f_Scale(T_Vector2f* out, const T_Vector2f* v, float s) {
  return math_detail::scale(out, v, s);
}
inline T_Vector3f* Vector3f_Scale(T_Vector3f* out, const T_Vector3f* v, float s) {
  return math_detail::scale(out, v, s);
}
inline T_Vector4f* Vector4f_Scale(T_Vector4f* out, const T_Vector4f* v, float s) {
  return math_detail::scale(out, v, s);
}

// One factor per component.
inline T_Vector2d* Vector2d_ScaleAxes(T_Vector2d* out, const T_Vector2d* v, double sx, double sy) {
  return math_detail::scaleAxes(out, v, sx, sy);
}
// Vector3d_ScaleAxes(out, (1,2,3), 2, 0, -1) gives (2,0,-3); the factors are gathered into a
// temporary vector before the product.
inline T_Vector3d* Vector3d_ScaleAxes(T_Vector3d* out, const T_Vector3d* v, double sx, double sy, double sz) {
  return math_detail::scaleAxes(out, v, sx, sy, sz);
}
inline T_Vector4d* Vector4d_ScaleAxes(T_Vector4d* out, const T_Vector4d* v, double sx, double sy, double sz,
                                      double sw) {
  return math_detail::scaleAxes(out, v, sx, sy, sz, sw);
}
inline T_Vector2f* Vector2f_ScaleAxes(T_Vector2f* out, const T_Vector2f* v, float sx, float sy) {
  return math_detail::scaleAxes(out, v, sx, sy);
}
inline T_Vector3f* Vector3f_ScaleAxes(T_Vector3f* out, const T_Vector3f* v, float sx, float sy, float sz) {
  return math_detail::scaleAxes(out, v, sx, sy, sz);
}
inline T_Vector4f* Vector4f_ScaleAxes(T_Vector4f* out, const T_Vector4f* v, float sx, float sy, float sz,
                                      float sw) {
  return math_detail::scaleAxes(out, v, sx, sy, sz, sw);
}

// (1,2,3) plus 0.5 gives (1.5, 2.5, 3.5); every component moves by the same amount.
inline T_Vector2d* Vector2d_AddScalar(T_Vector2d* out, const T_Vector2d* v, double s) {
  return math_detail::addScalar(out, v, s);
}
inline T_Vector3d* Vector3d_AddScalar(T_Vector3d* out, const T_Vector3d* v, double s) {
  return math_detail::addScalar(out, v, s);
}
inline T_Vector4d* Vector4d_AddScalar(T_Vector4d* out, const T_Vector4d* v, double s) {
  return math_detail::addScalar(out, v, s);
}
inline T_Vector2f* Vector2f_AddScalar(T_Vector2f* out, const T_Vector2f* v, float s) {
  return math_detail::addScalar(out, v, s);
}
inline T_Vector3f* Vector3f_AddScalar(T_Vector3f* out, const T_Vector3f* v, float s) {
  return math_detail::addScalar(out, v, s);
}
inline T_Vector4f* Vector4f_AddScalar(T_Vector4f* out, const T_Vector4f* v, float s) {
  return math_detail::addScalar(out, v, s);
}

// a + b * s: with a a ray's origin and b its direction, s = t gives the point at parameter t along
// the ray.
inline T_Vector2d* Vector2d_AddScaled(T_Vector2d* out, const T_Vector2d* a, const T_Vector2d* b, double s) {
  return math_detail::addScaled(out, a, b, s);
}
inline T_Vector3d* Vector3d_AddScaled(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b, double s) {
  return math_detail::addScaled(out, a, b, s);
}
inline T_Vector4d* Vector4d_AddScaled(T_Vector4d* out, const T_Vector4d* a, const T_Vector4d* b, double s) {
  return math_detail::addScaled(out, a, b, s);
}
inline T_Vector2f* Vector2f_AddScaled(T_Vector2f* out, const T_Vector2f* a, const T_Vector2f* b, float s) {
  return math_detail::addScaled(out, a, b, s);
}
inline T_Vector3f* Vector3f_AddScaled(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b, float s) {
  return math_detail::addScaled(out, a, b, s);
}
inline T_Vector4f* Vector4f_AddScaled(T_Vector4f* out, const T_Vector4f* a, const T_Vector4f* b, float s) {
  return math_detail::addScaled(out, a, b, s);
}

// Separate amounts for each component: (1,2) with 3 and -2 gives (4,0).
inline T_Vector2d* Vector2d_AddXY(T_Vector2d* out, const T_Vector2d* v, double cx, double cy) {
  return math_detail::addEach(out, v, cx, cy);
}
inline T_Vector3d* Vector3d_AddXYZ(T_Vector3d* out, const T_Vector3d* v, double cx, double cy, double cz) {
  return math_detail::addEach(out, v, cx, cy, cz);
}
inline T_Vector4d* Vector4d_AddXYZW(T_Vector4d* out, const T_Vector4d* v, double cx, double cy, double cz,
                                    double cw) {
  return math_detail::addEach(out, v, cx, cy, cz, cw);
}
inline T_Vector2f* Vector2f_AddXY(T_Vector2f* out, const T_Vector2f* v, float cx, float cy) {
  return math_detail::addEach(out, v, cx, cy);
}
inline T_Vector3f* Vector3f_AddXYZ(T_Vector3f* out, const T_Vector3f* v, float cx, float cy, float cz) {
  return math_detail::addEach(out, v, cx, cy, cz);
}
inline T_Vector4f* Vector4f_AddXYZW(T_Vector4f* out, const T_Vector4f* v, float cx, float cy, float cz,
                                    float cw) {
  return math_detail::addEach(out, v, cx, cy, cz, cw);
}

// Extrapolates for t outside [0, 1]: t = 2 from (0,0) to (1,1) gives (2,2).
inline T_Vector2d* Vector2d_Lerp(T_Vector2d* out, const T_Vector2d* a, const T_Vector2d* b, double t) {
  return math_detail::lerp(out, a, b, t);
}
inline T_Vector3d* Vector3d_Lerp(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b, double t) {
  return math_detail::lerp(out, a, b, t);
}
inline T_Vector4d* Vector4d_Lerp(T_Vector4d* out, const T_Vector4d* a, const T_Vector4d* b, double t) {
  return math_detail::lerp(out, a, b, t);
}
inline T_Vector2f* Vector2f_Lerp(T_Vector2f* out, const T_Vector2f* a, const T_Vector2f* b, float t) {
  return math_detail::lerp(out, a, b, t);
}
inline T_Vector3f* Vector3f_Lerp(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b, float t) {
  return math_detail::lerp(out, a, b, t);
}
inline T_Vector4f* Vector4f_Lerp(T_Vector4f* out, const T_Vector4f* a, const T_Vector4f* b, float t) {
  return math_detail::lerp(out, a, b, t);
}

// Computed as (a + b) * 0.5: (0,2) and (4,6) give (2,4).
inline T_Vector2d* Vector2d_Midpoint(T_Vector2d* out, const T_Vector2d* a, const T_Vector2d* b) {
  return math_detail::midpoint(out, a, b);
}
inline T_Vector3d* Vector3d_Midpoint(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b) {
  return math_detail::midpoint(out, a, b);
}
inline T_Vector4d* Vector4d_Midpoint(T_Vector4d* out, const T_Vector4d* a, const T_Vector4d* b) {
  return math_detail::midpoint(out, a, b);
}
inline T_Vector2f* Vector2f_Midpoint(T_Vector2f* out, const T_Vector2f* a, const T_Vector2f* b) {
  return math_detail::midpoint(out, a, b);
}
inline T_Vector3f* Vector3f_Midpoint(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b) {
  return math_detail::midpoint(out, a, b);
}
inline T_Vector4f* Vector4f_Midpoint(T_Vector4f* out, const T_Vector4f* a, const T_Vector4f* b) {
  return math_detail::midpoint(out, a, b);
}

// Component-wise, with b taking ties and NaN: Min((1,5), (3,2)) is (1,2).
inline T_Vector2d* Vector2d_Min(T_Vector2d* out, const T_Vector2d* a, const T_Vector2d* b) {
  return math_detail::min(out, a, b);
}
inline T_Vector3d* Vector3d_Min(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b) {
  return math_detail::min(out, a, b);
}
inline T_Vector4d* Vector4d_Min(T_Vector4d* out, const T_Vector4d* a, const T_Vector4d* b) {
  return math_detail::min(out, a, b);
}
inline T_Vector2f* Vector2f_Min(T_Vector2f* out, const T_Vector2f* a, const T_Vector2f* b) {
  return math_detail::min(out, a, b);
}
inline T_Vector3f* Vector3f_Min(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b) {
  return math_detail::min(out, a, b);
}
inline T_Vector4f* Vector4f_Min(T_Vector4f* out, const T_Vector4f* a, const T_Vector4f* b) {
  return math_detail::min(out, a, b);
}

// Max((1,5), (3,2)) is (3,5); ties and NaN take b's component.
inline T_Vector2d* Vector2d_Max(T_Vector2d* out, const T_Vector2d* a, const T_Vector2d* b) {
  return math_detail::max(out, a, b);
}
inline T_Vector3d* Vector3d_Max(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b) {
  return math_detail::max(out, a, b);
}
inline T_Vector4d* Vector4d_Max(T_Vector4d* out, const T_Vector4d* a, const T_Vector4d* b) {
  return math_detail::max(out, a, b);
}
inline T_Vector2f* Vector2f_Max(T_Vector2f* out, const T_Vector2f* a, const T_Vector2f* b) {
  return math_detail::max(out, a, b);
}
inline T_Vector3f* Vector3f_Max(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b) {
  return math_detail::max(out, a, b);
}
inline T_Vector4f* Vector4f_Max(T_Vector4f* out, const T_Vector4f* a, const T_Vector4f* b) {
  return math_detail::max(out, a, b);
}

// Both return their first output.
inline T_Vector2d* Vector2d_MinMax(T_Vector2d* outMin, T_Vector2d* outMax, const T_Vector2d* a,
                                   const T_Vector2d* b) {
  math_detail::minMax(outMin, outMax, a, b);
  // Returning outMin lets the call nest; outMax is filled all the same.
  return outMin;
}
inline T_Vector3d* Vector3d_MinMax(T_Vector3d* outMin, T_Vector3d* outMax, const T_Vector3d* a,
                                   const T_Vector3d* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMin;
}
inline T_Vector4d* Vector4d_MinMax(T_Vector4d* outMin, T_Vector4d* outMax, const T_Vector4d* a,
                                   const T_Vector4d* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMin;
}
inline T_Vector2f* Vector2f_MinMax(T_Vector2f* outMin, T_Vector2f* outMax, const T_Vector2f* a,
                                   const T_Vector2f* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMin;
}
inline T_Vector3f* Vector3f_MinMax(T_Vector3f* outMin, T_Vector3f* outMax, const T_Vector3f* a,
                                   const T_Vector3f* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMin;
}
inline T_Vector4f* Vector4f_MinMax(T_Vector4f* outMin, T_Vector4f* outMax, const T_Vector4f* a,
                                   const T_Vector4f* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMin;
}
// The outputs are named in the other order, outMax first, and the call returns outMax; the values
// equal MinMax's with the two outputs swapped.
inline T_Vector2d* Vector2d_MaxMin(T_Vector2d* outMax, T_Vector2d* outMin, const T_Vector2d* a,
                                   const T_Vector2d* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMax;
}
inline T_Vector3d* Vector3d_MaxMin(T_Vector3d* outMax, T_Vector3d* outMin, const T_Vector3d* a,
                                   const T_Vector3d* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMax;
}
inline T_Vector4d* Vector4d_MaxMin(T_Vector4d* outMax, T_Vector4d* outMin, const T_Vector4d* a,
                                   const T_Vector4d* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMax;
}
inline T_Vector2f* Vector2f_MaxMin(T_Vector2f* outMax, T_Vector2f* outMin, const T_Vector2f* a,
                                   const T_Vector2f* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMax;
}
inline T_Vector3f* Vector3f_MaxMin(T_Vector3f* outMax, T_Vector3f* outMin, const T_Vector3f* a,
                                   const T_Vector3f* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMax;
}
inline T_Vector4f* Vector4f_MaxMin(T_Vector4f* outMax, T_Vector4f* outMin, const T_Vector4f* a,
                                   const T_Vector4f* b) {
  math_detail::minMax(outMin, outMax, a, b);
  return outMax;
}

// 2D cross product: the z of the 3D one.
inline double Vector2d_Cross(const T_Vector2d* a, const T_Vector2d* b) {
  return math_detail::cross2(a->x, a->y, b->x, b->y);
}
// Positive when b lies counterclockwise of a, turning from x toward y: (1,0) and (0,1) give 1, the
// swapped pair -1, parallel vectors 0.
inline float Vector2f_Cross(const T_Vector2f* a, const T_Vector2f* b) {
  return math_detail::cross2(a->x, a->y, b->x, b->y);
}
// Right-handed, x × y = z; the result is perpendicular to both inputs, with length |a| |b| times
// the sine of the angle between them, and zero for parallel inputs.
inline T_Vector3d* Vector3d_Cross(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b) {
  return math_detail::cross(out, a, b);
}
inline T_Vector3f* Vector3f_Cross(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b) {
  return math_detail::cross(out, a, b);
}
// The same vector Vector3d_Cross gives for a and b extended with z = 0: x and y are zero and z is
// the 2D cross product.
inline T_Vector3d* Vector2d_CrossZ(T_Vector3d* out, const T_Vector2d* a, const T_Vector2d* b) {
  return Vector3d_Set(out, 0.0, 0.0, Vector2d_Cross(a, b));
}
inline T_Vector3f* Vector2f_CrossZ(T_Vector3f* out, const T_Vector2f* a, const T_Vector2f* b) {
  return Vector3f_Set(out, 0.0f, 0.0f, Vector2f_Cross(a, b));
}

// With divide 0 the normal must have unit length; otherwise k is divided by |n|^2 + guard.
inline T_Vector2d* Vector2d_Reflect(T_Vector2d* out, const T_Vector2d* v, const T_Vector2d* n, int divide) {
  return math_detail::reflect(out, v, n, divide);
}
// There is no 4D form. Reflecting (1,-1,0) about n = (0,1,0) gives (1,1,0); n is not normalised
// here, so with divide 0 the normal (0,2,0) gives (1,7,0).
inline T_Vector3d* Vector3d_Reflect(T_Vector3d* out, const T_Vector3d* v, const T_Vector3d* n, int divide) {
  return math_detail::reflect(out, v, n, divide);
}
inline T_Vector2f* Vector2f_Reflect(T_Vector2f* out, const T_Vector2f* v, const T_Vector2f* n, int divide) {
  return math_detail::reflect(out, v, n, divide);
}
inline T_Vector3f* Vector3f_Reflect(T_Vector3f* out, const T_Vector3f* v, const T_Vector3f* n, int divide) {
  return math_detail::reflect(out, v, n, divide);
}

// out = (a.x b.x + c.x, a.y b.y + c.y, a.z b.z + c.z)
inline T_Vector3d* Vector3d_MulAdd(T_Vector3d* out, const T_Vector3d* a, const T_Vector3d* b,
                                   const T_Vector3d* c) {
  return math_detail::mulAdd(out, a, b, c);
}
// Only 3-component forms exist: a = (1,2,3), b = (2,2,2), c = (1,1,1) give (3,5,7).
inline T_Vector3f* Vector3f_MulAdd(T_Vector3f* out, const T_Vector3f* a, const T_Vector3f* b,
                                   const T_Vector3f* c) {
  return math_detail::mulAdd(out, a, b, c);
}

// Moves both end points apart along the segment by s / 2 of its length each (s < 0 pulls in).
void Segment3d_Stretch(T_Vector3d* p, T_Vector3d* q, double s);
// With p = 0 and q = 10 on one axis, s = 1 moves each end out by 5 to -5 and 15, doubling the
// length; s = -1 brings both ends to 5.
void Segment3f_Stretch(T_Vector3f* p, T_Vector3f* q, float s);

// ---------------------------------------------------------------------------------------------
// Setters of the value types

// Components given as raw IEEE words, stored unchanged.
inline T_Vector2d* Vector2d_InitBits(T_Vector2d* out, uint64_t x, uint64_t y) {
  // The words are reinterpreted, not converted: double forms take 64-bit words and float forms
  // 32-bit ones, so a value such as the all-ones no-result NaN can be built from its word.
  return math_detail::setBits(out, x, y);
}
inline T_Vector3d* Vector3d_InitBits(T_Vector3d* out, uint64_t x, uint64_t y, uint64_t z) {
  return math_detail::setBits(out, x, y, z);
}
inline T_Vector4d* Vector4d_InitBits(T_Vector4d* out, uint64_t x, uint64_t y, uint64_t z, uint64_t w) {
  return math_detail::setBits(out, x, y, z, w);
}
inline T_Vector2f* Vector2f_InitBits(T_Vector2f* out, uint32_t x, uint32_t y) {
  return math_detail::setBits(out, x, y);
}
inline T_Vector3f* Vector3f_InitBits(T_Vector3f* out, uint32_t x, uint32_t y, uint32_t z) {
  return math_detail::setBits(out, x, y, z);
}
inline T_Vector4f* Vector4f_InitBits(T_Vector4f* out, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return math_detail::setBits(out, x, y, z, w);
}

// The integer setters use the same set as the float ones; its casts are to the same type here, so
// the values are stored as given.
inline T_Vector2i* Vector2i_Init(T_Vector2i* out, int32_t x, int32_t y) {
  return math_detail::set(out, x, y);
}
// The same setter as Vector2i_Init under another name.
inline T_Vector2i* Vector2i_Assign(T_Vector2i* out, int32_t x, int32_t y) {
  return math_detail::set(out, x, y);
}
inline T_Vector3i* Vector3i_Init(T_Vector3i* out, int32_t x, int32_t y, int32_t z) {
  return math_detail::set(out, x, y, z);
}
inline T_Vector4i* Vector4i_Init(T_Vector4i* out, int32_t x, int32_t y, int32_t z, int32_t w) {
  return math_detail::set(out, x, y, z, w);
}
// Components are uint8_t, so an int argument wraps modulo 256 at the parameter: 300 is stored as
// 44.
inline T_Vector2b* Vector2b_Init(T_Vector2b* out, uint8_t x, uint8_t y) {
  return math_detail::set(out, x, y);
}
inline T_Vector3b* Vector3b_Init(T_Vector3b* out, uint8_t x, uint8_t y, uint8_t z) {
  return math_detail::set(out, x, y, z);
}
inline T_Vector4b* Vector4b_Init(T_Vector4b* out, uint8_t x, uint8_t y, uint8_t z, uint8_t w) {
  return math_detail::set(out, x, y, z, w);
}
inline T_Vector2s* Vector2s_Init(T_Vector2s* out, int16_t x, int16_t y) {
  return math_detail::set(out, x, y);
}
inline T_Vector3s* Vector3s_Init(T_Vector3s* out, int16_t x, int16_t y, int16_t z) {
  return math_detail::set(out, x, y, z);
}
inline T_Vector4s* Vector4s_Init(T_Vector4s* out, int16_t x, int16_t y, int16_t z, int16_t w) {
  return math_detail::set(out, x, y, z, w);
}

// The first component in the low half.
inline uint16_t Vector2b_Make(uint8_t x, uint8_t y) { return static_cast<uint16_t>(x | (y << 8)); }
// Each half is cast to uint16_t first, so a negative x fills only the low 16 bits instead of
// sign-extending over y's half: x = -1, y = 1 packs to 0x0001FFFF. In Vector2b_Make y is promoted
// to int before the shift and 255 << 8 still fits: x = 1, y = 2 gives 513.
inline uint32_t Vector2s_Make(int16_t x, int16_t y) {
  return static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}

// Rays: origin components, then direction components.
inline T_Ray2d* Ray2d_Init(T_Ray2d* out, double ox, double oy, double dx, double dy) {
  return math_detail::setRay(out, ox, oy, dx, dy);
}
inline T_Ray3d* Ray3d_Init(T_Ray3d* out, double ox, double oy, double oz, double dx, double dy, double dz) {
  return math_detail::setRay(out, ox, oy, oz, dx, dy, dz);
}
inline T_Ray2f* Ray2f_Init(T_Ray2f* out, float ox, float oy, float dx, float dy) {
  return math_detail::setRay(out, ox, oy, dx, dy);
}
inline T_Ray3f* Ray3f_Init(T_Ray3f* out, float ox, float oy, float oz, float dx, float dy, float dz) {
  return math_detail::setRay(out, ox, oy, oz, dx, dy, dz);
}
inline T_Ray2i* Ray2i_Init(T_Ray2i* out, int32_t ox, int32_t oy, int32_t dx, int32_t dy) {
  return math_detail::setRay(out, ox, oy, dx, dy);
}
inline T_Ray3i* Ray3i_Init(T_Ray3i* out, int32_t ox, int32_t oy, int32_t oz, int32_t dx, int32_t dy,
                           int32_t dz) {
  return math_detail::setRay(out, ox, oy, oz, dx, dy, dz);
}
// The only 4-component ray setter: four origin values, then four direction values.
inline T_Ray4i* Ray4i_Init(T_Ray4i* out, int32_t ox, int32_t oy, int32_t oz, int32_t ow, int32_t dx,
                           int32_t dy, int32_t dz, int32_t dw) {
  return math_detail::setRay(out, ox, oy, oz, ow, dx, dy, dz, dw);
}

// 1 when the two 16-byte records hold the same bytes (compared as four 32-bit words), else 0.
int Bytes16_Equal(const void* a, const void* b);

// ---------------------------------------------------------------------------------------------
// Fixed-capacity strings. Copies the source up to and including its terminating zero, at
// most N units, then always stores a zero in unit N - 1: a longer source is cut to N - 1
// units; after a shorter one the units beyond its zero keep their previous contents.

T_String32* String32_Copy(T_String32* out, const char* source);
// A source of exactly 63 characters fits with its zero; one of 64 loses its last character to the
// zero stored in unit 63.
T_String64* String64_Copy(T_String64* out, const char* source);
// The source is read at most N units far, so a source with no zero within its first N units is
// read no further.
T_String128* String128_Copy(T_String128* out, const char* source);
T_String256* String256_Copy(T_String256* out, const char* source);
// Capacity counts char16_t units: a 40-unit source is cut to 31 units, followed by the zero in
// unit 31.
T_WString32* WString32_Copy(T_WString32* out, const char16_t* source);
T_WString64* WString64_Copy(T_WString64* out, const char16_t* source);
T_WString128* WString128_Copy(T_WString128* out, const char16_t* source);
T_WString256* WString256_Copy(T_WString256* out, const char16_t* source);

// ---------------------------------------------------------------------------------------------
// Copies (bits unchanged) and conversions (widening exact, narrowing to the nearest float).
// The matrix copies and conversions are in core/matrix.h.

inline T_Vector2d* Vector2d_Copy(T_Vector2d* out, const T_Vector2d* source) {
  *out = *source;
  return out;
}
// Assignment of the whole record; out may be source itself, which leaves it as it was.
inline T_Vector3d* Vector3d_Copy(T_Vector3d* out, const T_Vector3d* source) {
  *out = *source;
  return out;
}
inline T_Vector4d* Vector4d_Copy(T_Vector4d* out, const T_Vector4d* source) {
  *out = *source;
  return out;
}
inline T_Vector2f* Vector2f_Copy(T_Vector2f* out, const T_Vector2f* source) {
  *out = *source;
  return out;
}
inline T_Vector3f* Vector3f_Copy(T_Vector3f* out, const T_Vector3f* source) {
  *out = *source;
  return out;
}
inline T_Vector4f* Vector4f_Copy(T_Vector4f* out, const T_Vector4f* source) {
  *out = *source;
  return out;
}
// Origin and direction are copied together as one record.
inline T_Ray2d* Ray2d_Copy(T_Ray2d* out, const T_Ray2d* source) {
  *out = *source;
  return out;
}
inline T_Ray3d* Ray3d_Copy(T_Ray3d* out, const T_Ray3d* source) {
  *out = *source;
  return out;
}
inline T_Ray4d* Ray4d_Copy(T_Ray4d* out, const T_Ray4d* source) {
  *out = *source;
  return out;
}
inline T_Ray2f* Ray2f_Copy(T_Ray2f* out, const T_Ray2f* source) {
  *out = *source;
  return out;
}
inline T_Ray3f* Ray3f_Copy(T_Ray3f* out, const T_Ray3f* source) {
  *out = *source;
  return out;
}
inline T_Ray4f* Ray4f_Copy(T_Ray4f* out, const T_Ray4f* source) {
  *out = *source;
  return out;
}

// Widening is exact: every float value is also a double value.
inline T_Vector2d* Vector2d_FromVector2f(T_Vector2d* out, const T_Vector2f* source) {
  return math_detail::convert(out, source);
}
inline T_Vector3d* Vector3d_FromVector3f(T_Vector3d* out, const T_Vector3f* source) {
  return math_detail::convert(out, source);
}
inline T_Vector4d* Vector4d_FromVector4f(T_Vector4d* out, const T_Vector4f* source) {
  return math_detail::convert(out, source);
}
// Each component rounds on its own: 0.1 narrows to 0.100000001490116..., and widening that back
// does not return 0.1.
inline T_Vector2f* Vector2f_FromVector2d(T_Vector2f* out, const T_Vector2d* source) {
  return math_detail::convert(out, source);
}
inline T_Vector3f* Vector3f_FromVector3d(T_Vector3f* out, const T_Vector3d* source) {
  return math_detail::convert(out, source);
}
inline T_Vector4f* Vector4f_FromVector4d(T_Vector4f* out, const T_Vector4d* source) {
  return math_detail::convert(out, source);
}
// Origin and direction convert as two vectors; the ray records have no other fields.
inline T_Ray2d* Ray2d_FromRay2f(T_Ray2d* out, const T_Ray2f* source) {
  return math_detail::convertRay(out, source);
}
inline T_Ray3d* Ray3d_FromRay3f(T_Ray3d* out, const T_Ray3f* source) {
  return math_detail::convertRay(out, source);
}
// A unit double direction narrowed to float can come out off unit length by a rounding in its last
// bits.
inline T_Ray2f* Ray2f_FromRay2d(T_Ray2f* out, const T_Ray2d* source) {
  return math_detail::convertRay(out, source);
}
inline T_Ray3f* Ray3f_FromRay3d(T_Ray3f* out, const T_Ray3d* source) {
  return math_detail::convertRay(out, source);
}
