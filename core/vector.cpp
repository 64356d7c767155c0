/*
 * Out-of-line parts of the math library in vector.h: the range test, segment stretching, the
 * 16-byte compare and the fixed-capacity string copies. Each exported function instantiates one
 * template from the anonymous namespace for its own type, and the templates build on math_detail's
 * vector operations.
 */
#include "core/vector.h"

#include <cstring>
#include <type_traits>

namespace {

// With b2 > b1 the test is the closed interval [b1, b2], otherwise [b2, b1]: inRange(5, 10, 0) is
// 1, and a NaN v fails every compare and gives 0.
template <class T> int inRange(T v, T b1, T b2) {
  if (b2 > b1) return (b1 <= v && v <= b2) ? 1 : 0;
  return (b2 <= v && v <= b1) ? 1 : 0;
}

template <class V> void stretch(V* p, V* q, math_detail::Scalar<V> s) {
  V d;
  // d is the difference scaled by s / 2, computed before either end moves: p = 0, q = 10, s = 0.2
  // give d = 1, so p becomes -1 and q becomes 11.
  math_detail::scale(&d, math_detail::subtract(&d, q, p), s * math_detail::Scalar<V>(0.5));
  math_detail::subtract(p, p, &d);
  math_detail::add(q, q, &d);
}

// Copies up to and including the terminator, at most N units, and always ends in a zero.
template <class S, class C> S* copyString(S* out, const C* source) {
  constexpr std::size_t N = std::extent_v<decltype(S::text)>;
  for (std::size_t i = 0; i < N; ++i) {
    out->text[i] = source[i];
    if (source[i] == C(0)) break;
  }
  // This zero is needed when the source has no zero within its first N units, because the loop
  // then stops without copying one.
  out->text[N - 1] = C(0);
  return out;
}

}  // namespace

int Scalard_InRange(double v, double b1, double b2) { return inRange(v, b1, b2); }
int Scalarf_InRange(float v, float b1, float b2) { return inRange(v, b1, b2); }

int64_t MathLib_Version() { return 140112220512; }

void Segment3d_Stretch(T_Vector3d* p, T_Vector3d* q, double s) { stretch(p, q, s); }
void Segment3f_Stretch(T_Vector3f* p, T_Vector3f* q, float s) { stretch(p, q, s); }

int Bytes16_Equal(const void* a, const void* b) {
  // Copying into words lets a and b have any alignment; the compare is of bits, so +0.0 and -0.0
  // differ and two NaNs with the same bits are equal.
  uint32_t wa[4], wb[4];
  std::memcpy(wa, a, sizeof wa);
  std::memcpy(wb, b, sizeof wb);
  for (int i = 0; i < 4; ++i)
    if (wa[i] != wb[i]) return 0;
  return 1;
}

T_String32* String32_Copy(T_String32* out, const char* source) { return copyString(out, source); }
T_String64* String64_Copy(T_String64* out, const char* source) { return copyString(out, source); }
T_String128* String128_Copy(T_String128* out, const char* source) { return copyString(out, source); }
T_String256* String256_Copy(T_String256* out, const char* source) { return copyString(out, source); }
T_WString32* WString32_Copy(T_WString32* out, const char16_t* source) { return copyString(out, source); }
T_WString64* WString64_Copy(T_WString64* out, const char16_t* source) { return copyString(out, source); }
T_WString128* WString128_Copy(T_WString128* out, const char16_t* source) { return copyString(out, source); }
T_WString256* WString256_Copy(T_WString256* out, const char16_t* source) { return copyString(out, source); }
