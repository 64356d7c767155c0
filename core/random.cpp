/*
 * Builds both lookup tables at compile time. The 8-bit table mixes each index through the fixed
 * 16-entry table, and the 16-bit table mixes each index through the 8-bit one; each gets float and
 * double copies scaled into [0,1) and [-1,1). The *At functions read an entry by index. Each
 * sequential generator owns a counter that it bumps before each lookup, so its values walk the
 * table in order and can be replayed by restoring that counter.
 */
#include "core/random.h"

#include <atomic>
#include <type_traits>

namespace {

constexpr uint8_t kNibblePerm[16] = {13, 6, 14, 3, 8, 4, 7, 1, 12, 9, 0, 10, 5, 15, 2, 11};

// One mixing step of two n-bit halves through an n-bit permutation table:
// a = T[(H + T[L] * (2H + 1)) mod 2^n], b = T[(a + T[H] * (2a + 1)) mod 2^n], result a * 2^n + b.
template <int Bits, class Table> constexpr uint32_t Mix(uint32_t x, const Table& table) {
  // When the table is a permutation, the step can be undone. For a fixed high, 2*high+1 is odd, so
  // a takes every value as low does. For a fixed a, b takes every value as high does. The result
  // is therefore a bijection on 2*Bits bits.
  constexpr uint32_t mask = (1u << Bits) - 1;
  const uint32_t low = x & mask;
  const uint32_t high = (x >> Bits) & mask;
  const uint32_t a = table[(high + table[low] * (2 * high + 1)) & mask];
  const uint32_t b = table[(a + table[high] * (2 * a + 1)) & mask];
  return (a << Bits) | b;
}

template <class Perm, class Float, class Double>
constexpr void FillScaled(Perm p, double scale, Float& f01, Double& d01, Float& f11, Double& d11) {
  // With p up to 255 and scale 1/256, v runs from 0 to 255/256. The [0,1) copy never reaches 1,
  // and the [-1,1) copy spans -1 to 254/256.
  const double v = p * scale;
  f01 = static_cast<float>(v);
  d01 = v;
  f11 = static_cast<float>(2.0 * v - 1.0);
  d11 = 2.0 * v - 1.0;
}

constexpr T_RandomTables BuildTables() {
  T_RandomTables t{};
  for (int i = 0; i < kPerm8Size; ++i) {
    t.perm8[i] = static_cast<uint8_t>(Mix<4>(i, kNibblePerm));
    FillScaled(t.perm8[i], 1.0 / 256.0, t.perm8Float01[i], t.perm8Double01[i], t.perm8Float11[i],
               t.perm8Double11[i]);
  }
  // Must follow the first loop because each 16-bit entry mixes through the finished perm8, so
  // perm16[i] equals Hash16_Of(i).
  for (int i = 0; i < kPerm16Size; ++i) {
    t.perm16[i] = static_cast<uint16_t>(Mix<8>(i, t.perm8));
    FillScaled(t.perm16[i], 1.0 / 65536.0, t.perm16Float01[i], t.perm16Double01[i], t.perm16Float11[i],
               t.perm16Double11[i]);
  }
  return t;
}

// Built by the compiler: no start-up order to keep, no thread can see them half-built,
// and nothing to free while a render thread may still read them.
constinit const T_RandomTables tables = BuildTables();

// Range mapping in the generator's width, bounds compared as signed values of that width.
template <class U> U MapRange(U v, U a, U b) {
  using S = std::make_signed_t<U>;
  if (a == b) return a;  // empty range: its one end
  // Bounds are compared as signed. With uint8_t a = 250 and b = 5, a counts as -6, and the result
  // is 250 + v % 11 with wrapping, so v = 8 gives 2. When a < b the result lies in [a, b); when a
  // > b it counts down and lies in (b, a].
  if (static_cast<S>(a) < static_cast<S>(b))
    return static_cast<U>(a + static_cast<U>(v % static_cast<U>(b - a)));
  return static_cast<U>(a - static_cast<U>(v % static_cast<U>(a - b)));
}

// A generator's private counter: incremented before use, wrapping at its width. Relaxed
// atomics: callers only need untorn, distinct increments, not ordering with other memory.
template <class U> class Counter {
 public:
  // fetch_add returns the old value, so a fresh counter first yields 1 and Rnd8_Next starts at
  // entry 1. An 8-bit counter at 255 yields 0 next.
  U Next() { return static_cast<U>(value_.fetch_add(1, std::memory_order_relaxed) + 1); }
  U Get() const { return value_.load(std::memory_order_relaxed); }
  void Set(U c) { value_.store(c, std::memory_order_relaxed); }

 private:
  std::atomic<U> value_{0};
};

// Each generator has a counter of its own, so calling one generator never shifts another's
// sequence.
Counter<uint8_t> rnd8Next, rnd8NextInRange, rnd8NextFloat, rnd8NextFloatIn, rnd8NextDouble, rnd8NextDoubleIn;
Counter<uint16_t> rnd16Next, rnd16NextInRange, rnd16NextFloat, rnd16NextFloatIn, rnd16NextDouble,
    rnd16NextDoubleIn;
Counter<uint32_t> rnd32Next;

// Masking wraps any index into the table, which relies on the table sizes being powers of two.
constexpr uint32_t Index8(uint32_t i) { return i & (kPerm8Size - 1); }
constexpr uint32_t Index16(uint32_t i) { return i & (kPerm16Size - 1); }

}  // namespace

void RandomTables_Init() {}

const T_RandomTables& RandomTables_Get() { return tables; }

// ---- Lookups by index ----

uint8_t Rnd8_At(uint32_t i) { return tables.perm8[Index8(i)]; }
float Rnd8_FloatAt(uint32_t i) { return tables.perm8Float01[Index8(i)]; }
double Rnd8_DoubleAt(uint32_t i) { return tables.perm8Double01[Index8(i)]; }
uint8_t Rnd8_InRangeAt(uint32_t i, uint8_t a, uint8_t b) { return MapRange(Rnd8_At(i), a, b); }
// Scales the [0,1) entry, so the result runs from a toward b without reaching it; a equal to b
// gives a.
float Rnd8_FloatInAt(uint32_t i, float a, float b) { return a + (b - a) * Rnd8_FloatAt(i); }
double Rnd8_DoubleInAt(uint32_t i, double a, double b) { return a + (b - a) * Rnd8_DoubleAt(i); }

uint16_t Rnd16_At(uint32_t i) { return tables.perm16[Index16(i)]; }
float Rnd16_FloatAt(uint32_t i) { return tables.perm16Float01[Index16(i)]; }
double Rnd16_DoubleAt(uint32_t i) { return tables.perm16Double01[Index16(i)]; }
uint16_t Rnd16_InRangeAt(uint32_t i, uint16_t a, uint16_t b) { return MapRange(Rnd16_At(i), a, b); }
float Rnd16_FloatInAt(uint32_t i, float a, float b) { return a + (b - a) * Rnd16_FloatAt(i); }
double Rnd16_DoubleInAt(uint32_t i, double a, double b) { return a + (b - a) * Rnd16_DoubleAt(i); }

// Gives perm8[i] and perm16[i] again, recomputed by the same mixing instead of read from the
// tables.
uint8_t Hash8_Of(uint8_t i) { return static_cast<uint8_t>(Mix<4>(i, kNibblePerm)); }
uint16_t Hash16_Of(uint16_t i) { return static_cast<uint16_t>(Mix<8>(i, tables.perm8)); }

// ---- Sequential generators ----

uint8_t Rnd8_Next() { return Rnd8_At(rnd8Next.Next()); }
uint8_t Rnd8_NextInRange(uint8_t a, uint8_t b) { return Rnd8_InRangeAt(rnd8NextInRange.Next(), a, b); }
float Rnd8_NextFloat() { return Rnd8_FloatAt(rnd8NextFloat.Next()); }
float Rnd8_NextFloatIn(float a, float b) { return Rnd8_FloatInAt(rnd8NextFloatIn.Next(), a, b); }
double Rnd8_NextDouble() { return Rnd8_DoubleAt(rnd8NextDouble.Next()); }
double Rnd8_NextDoubleIn(double a, double b) { return Rnd8_DoubleInAt(rnd8NextDoubleIn.Next(), a, b); }

uint16_t Rnd16_Next() { return Rnd16_At(rnd16Next.Next()); }
uint16_t Rnd16_NextInRange(uint16_t a, uint16_t b) { return Rnd16_InRangeAt(rnd16NextInRange.Next(), a, b); }
float Rnd16_NextFloat() { return Rnd16_FloatAt(rnd16NextFloat.Next()); }
float Rnd16_NextFloatIn(float a, float b) { return Rnd16_FloatInAt(rnd16NextFloatIn.Next(), a, b); }
double Rnd16_NextDouble() { return Rnd16_DoubleAt(rnd16NextDouble.Next()); }
double Rnd16_NextDoubleIn(double a, double b) { return Rnd16_DoubleInAt(rnd16NextDoubleIn.Next(), a, b); }

// Mixes the counter's low and high 16 bits through perm16, so no stored entry is read and the
// values follow a full 32-bit counter.
uint32_t Rnd32_Next() { return Mix<16>(rnd32Next.Next(), tables.perm16); }

// ---- Counters ----

uint8_t Rnd8_Next_GetCounter() { return rnd8Next.Get(); }
// Setting a counter to c makes that generator's next call use index c + 1, so restoring a saved
// value replays the same results.
void Rnd8_Next_SetCounter(uint8_t c) { rnd8Next.Set(c); }
uint8_t Rnd8_NextInRange_GetCounter() { return rnd8NextInRange.Get(); }
void Rnd8_NextInRange_SetCounter(uint8_t c) { rnd8NextInRange.Set(c); }
uint8_t Rnd8_NextFloat_GetCounter() { return rnd8NextFloat.Get(); }
void Rnd8_NextFloat_SetCounter(uint8_t c) { rnd8NextFloat.Set(c); }
uint8_t Rnd8_NextFloatIn_GetCounter() { return rnd8NextFloatIn.Get(); }
void Rnd8_NextFloatIn_SetCounter(uint8_t c) { rnd8NextFloatIn.Set(c); }
uint8_t Rnd8_NextDouble_GetCounter() { return rnd8NextDouble.Get(); }
void Rnd8_NextDouble_SetCounter(uint8_t c) { rnd8NextDouble.Set(c); }
uint8_t Rnd8_NextDoubleIn_GetCounter() { return rnd8NextDoubleIn.Get(); }
void Rnd8_NextDoubleIn_SetCounter(uint8_t c) { rnd8NextDoubleIn.Set(c); }

uint16_t Rnd16_Next_GetCounter() { return rnd16Next.Get(); }
void Rnd16_Next_SetCounter(uint16_t c) { rnd16Next.Set(c); }
uint16_t Rnd16_NextInRange_GetCounter() { return rnd16NextInRange.Get(); }
void Rnd16_NextInRange_SetCounter(uint16_t c) { rnd16NextInRange.Set(c); }
uint16_t Rnd16_NextFloat_GetCounter() { return rnd16NextFloat.Get(); }
void Rnd16_NextFloat_SetCounter(uint16_t c) { rnd16NextFloat.Set(c); }
uint16_t Rnd16_NextFloatIn_GetCounter() { return rnd16NextFloatIn.Get(); }
void Rnd16_NextFloatIn_SetCounter(uint16_t c) { rnd16NextFloatIn.Set(c); }
uint16_t Rnd16_NextDouble_GetCounter() { return rnd16NextDouble.Get(); }
void Rnd16_NextDouble_SetCounter(uint16_t c) { rnd16NextDouble.Set(c); }
uint16_t Rnd16_NextDoubleIn_GetCounter() { return rnd16NextDoubleIn.Get(); }
void Rnd16_NextDoubleIn_SetCounter(uint16_t c) { rnd16NextDoubleIn.Set(c); }

uint32_t Rnd32_Next_GetCounter() { return rnd32Next.Get(); }
void Rnd32_Next_SetCounter(uint32_t c) { rnd32Next.Set(c); }
