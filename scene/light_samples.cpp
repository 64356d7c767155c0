/*
 * Manages light-sample sets. Each set is one zeroed allocation holding an object header, a packed
 * parameter record, the pattern and per-pattern sample counts, and a relative link to a
 * pattern-major record array placed right after the fixed part. Alloc builds and links the block;
 * CreateSphere and CreateRect then fill the records, and every accessor that takes a set checks
 * the set magic before reading by offset. The relaxation spreads unit directions over a cap around
 * +z by repelling near neighbours and then stretching polar angles. RotateRandom derives each
 * further pattern from the first by a single random rotation.
 */
#include "scene/light_samples.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/byte_count.h"
#include "core/bytes.h"
#include "core/random.h"

namespace {

// pi and 2 pi as the relaxation writes them.
constexpr double kPi = 3.14159265358979;
constexpr double kTwoPi = 6.28318530717958;

// Returns the set's byte block as Obj_Block gives it, with const removed so the read helpers and
// the write helpers can share it.
unsigned char* Block(const T_LightSampleSet* set) {
  return static_cast<unsigned char*>(const_cast<void*>(Obj_Block(set)));
}

// A handle counts as a set only when Obj_IsInvalid reports 0 against the set magic. Every public
// function here that takes a set handle checks this first.
bool IsSet(const T_LightSampleSet* set) { return Obj_IsInvalid(set, kLightSamplesMagic) == 0; }

uint32_t PatternCount(const unsigned char* block) {
  return Bytes_LoadU32(block + kLightSamplesPatternCountOffset);
}
uint32_t SamplesPerPattern(const unsigned char* block) {
  return Bytes_LoadU32(block + kLightSamplesSamplesPerPatternOffset);
}

// Records are reached through the relative link rather than a fixed offset, so the link written by
// Alloc must be in place before any record is accessed.
T_LightSample* Records(unsigned char* block) {
  return static_cast<T_LightSample*>(
      RelPtr_Get(reinterpret_cast<T_RelPtr*>(block + kLightSamplesArrayLinkOffset)));
}

// The stored order of the parameter fields, packed without gaps.
template <class Params, class Visit> constexpr void ForEachParamField(Params& p, Visit&& visit) {
  // This sequence is the stored layout. Reordering or inserting a field moves every later field,
  // and the static_asserts below only notice a change in total size.
  visit(p.Kind);
  visit(p.Word0);
  visit(p.Color);
  visit(p.Word1);
  visit(p.Value0);
  visit(p.Word2);
  visit(p.Ordered1);
  visit(p.Ordered2);
  visit(p.Word3);
  visit(p.Ordered3);
  visit(p.Ordered4);
  visit(p.Matrix);
  visit(p.Cosine);
  visit(p.Value1);
}

// Sums only the visited fields' sizes, so any padding in T_LightSampleParams is excluded. The
// asserts tie that sum to the declared size and make the parameters end exactly where the pattern
// count begins.
constexpr size_t PackedParamsSize() {
  T_LightSampleParams p{};
  size_t size = 0;
  ForEachParamField(p, [&size](const auto& field) { size += sizeof field; });
  return size;
}
static_assert(PackedParamsSize() == kLightSampleParamsSize);
static_assert(kLightSamplesParamsOffset + kLightSampleParamsSize == kLightSamplesPatternCountOffset);

void WriteParams(unsigned char* block, const T_LightSampleParams& params) {
  unsigned char* at = block + kLightSamplesParamsOffset;
  // Copying field by field writes the fields back to back, without the struct's padding and at any
  // alignment.
  ForEachParamField(params, [&at](const auto& field) {
    std::memcpy(at, &field, sizeof field);
    at += sizeof field;
  });
}

void ReadParams(const unsigned char* block, T_LightSampleParams* params) {
  const unsigned char* at = block + kLightSamplesParamsOffset;
  ForEachParamField(*params, [&at](auto& field) {
    std::memcpy(&field, at, sizeof field);
    at += sizeof field;
  });
}

// A read-modify-write through the public accessors, so only Kind changes and every other parameter
// is kept.
void SetKind(T_LightSampleSet* set, int32_t kind) {
  T_LightSampleParams params;
  LightSamples_GetParams(set, &params);
  params.Kind = kind;
  LightSamples_SetParams(set, &params);
}

// The point is taken from the first sizeof(T_Vector3d) bytes at the given address, so stride-based
// callers must pass the address where the vector lies.
T_Vector3d ReadPoint(const unsigned char* record) {
  T_Vector3d p;
  std::memcpy(&p, record, sizeof p);
  return p;
}

void WritePoint(unsigned char* record, const T_Vector3d& p) { std::memcpy(record, &p, sizeof p); }

// Random draws in [a, b) of the relaxation's own precision.
double DrawIn(double a, double b) { return Rnd16_NextDoubleIn(a, b); }
float DrawIn(float a, float b) { return Rnd16_NextFloatIn(a, b); }

// The cone fit's division guard: 1e-100 in double, and in float a value that does not
// underflow to zero, so that a pattern gathered at +z stays there instead of becoming NaN.
constexpr double ConeGuard(double) { return 1e-100; }
constexpr float ConeGuard(float) { return 1e-30f; }

// Turns one unit direction about +z so that its polar angle becomes `scale` times what it
// was; the (x, y) part keeps its direction.
template <class V> void ScalePolarAngle(V* v, math_detail::Scalar<V> scale) {
  using Real = math_detail::Scalar<V>;
  // z is clamped to [-1, 1] so rounding slightly outside that range cannot make acos return NaN.
  // Example: v = (1, 0, 0) with scale 0.5 gives theta = pi/4 and z ≈ 0.7071, and (x, y) = (1, 0)
  // is rescaled to length sin(pi/4) ≈ 0.7071.
  const Real theta = std::acos(std::fmax(Real(-1), std::fmin(Real(1), v->z))) * scale;
  const Real z = std::cos(theta);
  std::conditional_t<std::is_same_v<Real, double>, T_Vector2d, T_Vector2f> xy{v->x, v->y};
  // The new length is sqrt(|1 - z²|), the sine of the new angle; fabs absorbs a tiny negative
  // value caused by rounding.
  math_detail::setLength(&xy, &xy, std::sqrt(std::fabs(Real(1) - z * z)));
  *v = {xy.x, xy.y, z};
}

// The scale that puts the polar angle of a direction whose z is `lowest` exactly on acos(c).
template <class Real> Real ConeScale(Real lowest, Real c) {
  // Example: c = 0.7071 (45°) and lowest = 0 (90°) give scale ≈ (pi/4)/(pi/2) = 0.5, which halves
  // every polar angle.
  lowest = std::fmax(Real(-1), std::fmin(Real(1), lowest));
  return std::acos(c) / (std::acos(lowest) + ConeGuard(Real()));
}

// One relaxation pass in the precision of V over `count` unit directions, point(i) giving
// direction i: samples repel their near neighbours (samples already moved in this pass count
// with their new positions), then the polar angles are stretched so that the sample farthest
// from +z lies exactly on acos(c).
template <class V, class At> void RelaxPass(uint32_t count, math_detail::Scalar<V> c, At point) {
  using Real = math_detail::Scalar<V>;
  // The cap's area 2·pi·(1 - c) is shared among count samples, each treated as a disc of radius r,
  // and spacing is 2r. Example: c = -1 and count = 8 give 2·sqrt(4pi/8/pi) ≈ 1.414.
  const Real spacing =
      Real(2) * std::sqrt((Real(1) - c) * Real(kTwoPi) / static_cast<Real>(count) / Real(kPi));
  for (uint32_t i = 0; i < count; ++i) {
    V& pi = point(i);
    V force{Real(0), Real(0), Real(0)};
    for (uint32_t j = 0; j < count; ++j) {
      if (j == i) continue;
      V d;
      math_detail::subtract(&d, &pi, &point(j));
      if (d.x == Real(0) && d.y == Real(0) && d.z == Real(0)) {
        // Coincident samples push each other apart in a random direction.
        d.x = DrawIn(Real(-1), Real(1));
        d.y = DrawIn(Real(-1), Real(1));
        d.z = DrawIn(Real(-1), Real(1));
      }
      const Real length = math_detail::length(&d);
      // Only neighbours closer than spacing/0.9 push. Example: length 1.0 with spacing 1.414 gives
      // push = 2·(1.414 - 0.9) ≈ 1.028, and d is added scaled by 0.35·1.028/1.0 ≈ 0.36.
      const Real push = Real(2) * (spacing - Real(0.9) * length);
      const Real weight = push > Real(0) ? push : Real(0);
      math_detail::addScaled(&force, &force, &d, Real(0.35) * weight / length);
    }
    math_detail::add(&pi, &pi, &force);
    // Renormalising keeps each moved sample on the unit sphere before later samples measure
    // against it.
    math_detail::normalize(&pi, &pi);
  }
  // Starting at 1, the z of +z, the smallest z found decides the stretch. With c = -1, acos(c) =
  // pi, so the farthest sample is carried to the -z pole.
  Real lowest = 1;
  for (uint32_t i = 0; i < count; ++i) lowest = std::fmin(lowest, point(i).z);
  const Real scale = ConeScale(lowest, c);
  for (uint32_t i = 0; i < count; ++i) ScalePolarAngle(&point(i), scale);
}

}  // namespace

T_EngineStatus LightSamples_GetParams(const T_LightSampleSet* set, T_LightSampleParams* out) {
  if (!IsSet(set) || !out) return kStatusInvalid;
  ReadParams(Block(set), out);
  return kStatusOk;
}

T_EngineStatus LightSamples_SetParams(T_LightSampleSet* set, const T_LightSampleParams* params) {
  if (!IsSet(set) || !params) return kStatusInvalid;
  WriteParams(Block(set), *params);
  return kStatusOk;
}

// Ordered1 stays 0, so the ordered values 0, 50, 100, 700 are already ascending and pass
// OrderValues unchanged in either direction. Cosine 0.7071 is cos 45°.
void LightSamples_DefaultParams(T_LightSampleParams* params) {
  *params = {};
  params->Kind = kLightSamplesKindPositions;
  params->Word0 = 1;
  params->Color = {1.0f, 1.0f, 1.0f, 1.0f};
  params->Value0 = 50.0;
  params->Ordered2 = 50.0;
  params->Ordered3 = 100.0;
  params->Ordered4 = 700.0;
  Matrix4x4d_Identity(&params->Matrix);
  params->Cosine = 0.707106781186547;
  params->Value1 = 0.5;
}

T_EngineStatus LightSamples_Alloc(T_LightSampleSet** out, uint32_t patterns, uint32_t samples) {
  if (!out) return kStatusInvalid;
  *out = nullptr;
  // Zero counts become 1, so even the smallest set holds one record. The product is formed in 64
  // bits, so two large 32-bit counts cannot wrap.
  const uint64_t records = static_cast<uint64_t>(patterns ? patterns : 1) * (samples ? samples : 1);
  // This bound keeps the size sum below from wrapping 64 bits; kLightSamplesMaxSize then enforces
  // the 32-bit limit.
  constexpr uint64_t kMaxRecords =
      (std::numeric_limits<uint64_t>::max() - kLightSamplesFixedSize) / sizeof(T_LightSample);
  if (records > kMaxRecords) return kLightSamplesStatusNoMemory;
  // The header's high size word is always 0: a set must fit a 32-bit size.
  const uint64_t size = kLightSamplesFixedSize + records * sizeof(T_LightSample);
  if (size > kLightSamplesMaxSize) return kLightSamplesStatusNoMemory;
  // Calloc zeroes everything, so every record point is the origin until a creator fills it in.
  auto* block = static_cast<unsigned char*>(Mem_Calloc(1, static_cast<size_t>(size)));
  if (!block) return kLightSamplesStatusNoMemory;
  Obj_InitHeader(block, static_cast<uint32_t>(size), 0, kLightSamplesMagic, kLightSamplesStamp);
  T_LightSampleParams params;
  LightSamples_DefaultParams(&params);
  // A freshly allocated set is marked as directions, overriding the default of positions;
  // CreateRect switches it back to positions afterwards.
  params.Kind = kLightSamplesKindDirections;
  WriteParams(block, params);
  Bytes_StoreU32(block + kLightSamplesPatternCountOffset, patterns ? patterns : 1);
  Bytes_StoreU32(block + kLightSamplesSamplesPerPatternOffset, samples ? samples : 1);
  RelPtr_Set(reinterpret_cast<T_RelPtr*>(block + kLightSamplesArrayLinkOffset),
             block + kLightSamplesFixedSize);
  *out = reinterpret_cast<T_LightSampleSet*>(block + kObjHeaderSize);
  return kStatusOk;
}

uint64_t LightSamples_MemoryNeeded(uint64_t patterns, uint64_t samples) {
  // Uses the same sizing as Alloc, including the zero-to-one rule, but goes through ByteCount_Mul
  // and ByteCount_Add and applies none of Alloc's limits.
  const uint64_t records = ByteCount_Mul(patterns ? patterns : 1, samples ? samples : 1);
  return ByteCount_Add(kLightSamplesFixedSize, ByteCount_Mul(records, sizeof(T_LightSample)));
}

T_EngineStatus LightSamples_Create(T_LightSampleSet** out, uint32_t patterns, uint32_t samples) {
  return LightSamples_Alloc(out, patterns, samples);
}

T_EngineStatus LightSamples_Free(T_LightSampleSet* set) {
  if (!IsSet(set)) return kStatusInvalid;
  unsigned char* block = Block(set);
  // Both counts are zeroed in the block before it is released.
  Bytes_StoreU32(block + kLightSamplesPatternCountOffset, 0);
  Bytes_StoreU32(block + kLightSamplesSamplesPerPatternOffset, 0);
  Mem_Free(block);
  return kStatusOk;
}

void LightSamples_Relax(T_LightSample* samples, uint32_t count, double cosLimit) {
  // The lambda hands RelaxPass a reference to each record's Point, so the pass runs in place and
  // in double precision.
  RelaxPass<T_Vector3d>(count, cosLimit, [samples](uint32_t i) -> T_Vector3d& { return samples[i].Point; });
}

void LightSamples_RelaxF(T_Vector3f* directions, uint32_t count, float cosLimit) {
  RelaxPass<T_Vector3f>(count, cosLimit, [directions](uint32_t i) -> T_Vector3f& { return directions[i]; });
}

void LightSamples_FitToCone(T_Vector3d* direction, double cosLimit) {
  // With a single direction, its own z is the lowest, so it lands exactly on acos(cosLimit).
  // Example: z = 0 with cosLimit 0.5 gives scale (pi/3)/(pi/2) ≈ 0.667, so 90° becomes 60° and z
  // becomes 0.5.
  ScalePolarAngle(direction, ConeScale(direction->z, cosLimit));
}

void LightSamples_RotateRandom(void* dest, const void* source, uint32_t count, size_t stride) {
  T_Vector3d axis;
  // The axis is drawn from the cube [-1, 1)³ and then normalised, and the angle is drawn from
  // [-pi, pi). All count points get this same rotation, so their mutual spacing is kept.
  axis.x = Rnd16_NextDoubleIn(-1.0, 1.0);
  axis.y = Rnd16_NextDoubleIn(-1.0, 1.0);
  axis.z = Rnd16_NextDoubleIn(-1.0, 1.0);
  Vector3d_Normalize(&axis, &axis);
  const double angle = Rnd16_NextDoubleIn(-1.0, 1.0) * kPi;
  T_Matrix4x4d rotation;
  Matrix4x4d_RotationAxis(&rotation, &axis, angle);
  auto* to = static_cast<unsigned char*>(dest);
  const auto* from = static_cast<const unsigned char*>(source);
  for (uint32_t k = 0; k < count; ++k) {
    const T_Vector3d p = ReadPoint(from + stride * k);
    T_Vector3d turned;
    // TransformNormal applies the rotation without translation; source and destination are walked
    // with the same stride.
    Vector3d_TransformNormal(&turned, &p, &rotation);
    WritePoint(to + stride * k, turned);
  }
}

T_EngineStatus LightSamples_CreateSphere(T_LightSampleSet** out, uint32_t patterns, uint32_t samples,
                                         uint32_t rounds) {
  if (!out) return kStatusInvalid;
  const T_EngineStatus status = LightSamples_Alloc(out, patterns, samples);
  if (status != kStatusOk) return status;
  T_LightSampleSet* set = *out;
  unsigned char* block = Block(set);
  const uint32_t p = PatternCount(block);
  const uint32_t n = SamplesPerPattern(block);
  T_LightSample* records = Records(block);
  // Only the first pattern is seeded, with every sample at +z. The coincident-sample rule in the
  // relaxation scatters them, and cosLimit -1 makes the cap the whole sphere. With zero rounds all
  // samples stay at the pole.
  for (uint32_t k = 0; k < n; ++k) records[k].Point = {0.0, 0.0, 1.0};
  for (uint32_t r = 0; r < rounds; ++r) LightSamples_Relax(records, n, -1.0);
  // Each later pattern is a random rotation of the relaxed first one. p and n are read back from
  // the block, so the zero-to-one substitution has already been applied.
  for (uint64_t pattern = 1; pattern < p; ++pattern) {
    LightSamples_RotateRandom(records + pattern * n, records, n, sizeof(T_LightSample));
  }
  return kStatusOk;
}

T_EngineStatus LightSamples_CreateRect(T_LightSampleSet** out, uint32_t patterns, double width, double length,
                                       uint32_t columns, uint32_t rows, const T_Matrix4x4d* matrix) {
  if (!out || !matrix) return kStatusInvalid;
  *out = nullptr;
  const uint32_t cols = columns ? columns : 1;
  const uint32_t rws = rows ? rows : 1;
  // Zero columns or rows count as 1. Their product must fit in 32 bits because Alloc takes a
  // 32-bit sample count.
  const uint64_t perPattern = static_cast<uint64_t>(cols) * rws;
  if (perPattern > std::numeric_limits<uint32_t>::max()) return kLightSamplesStatusNoMemory;
  const T_EngineStatus status = LightSamples_Alloc(out, patterns, static_cast<uint32_t>(perPattern));
  if (status != kStatusOk) return status;
  T_LightSampleSet* set = *out;
  SetKind(set, kLightSamplesKindPositions);
  unsigned char* block = Block(set);
  const uint32_t p = PatternCount(block);
  T_LightSample* record = Records(block);
  const double stepU = 1.0 / cols;
  const double stepV = 1.0 / rws;
  for (uint32_t pattern = 0; pattern < p; ++pattern) {
    for (uint32_t h = 0; h < rws; ++h) {
      for (uint32_t i = 0; i < cols; ++i, ++record) {
        double ju = 0.5;
        double jv = 0.5;
        // A single pattern uses cell centres. With several patterns, each sample is jittered
        // uniformly inside its own cell so that the patterns differ.
        if (p != 1) {
          ju = Rnd16_NextDoubleIn(0.0, 1.0);
          jv = Rnd16_NextDoubleIn(0.0, 1.0);
        }
        // Cells map onto a rectangle centred on the local origin, which the matrix then places.
        // Example: width 2, cols 4, i 0, ju 0.5 give ((0.5 + 0)·0.25 - 0.5)·2 = -0.75.
        const T_Vector3d local{((ju + i) * stepU - 0.5) * width, ((jv + h) * stepV - 0.5) * length, 0.0};
        Vector3d_TransformCoord(&record->Point, &local, matrix);
      }
    }
  }
  return kStatusOk;
}

int LightSamples_IsValid(const T_LightSampleSet* set) { return IsSet(set) ? 1 : 0; }

uint32_t LightSamples_GetPatternCount(const T_LightSampleSet* set) {
  return IsSet(set) ? PatternCount(Block(set)) : 0;
}

uint32_t LightSamples_GetSamplesPerPattern(const T_LightSampleSet* set) {
  return IsSet(set) ? SamplesPerPattern(Block(set)) : 0;
}

const T_LightSample* LightSamples_GetSampleArray(const T_LightSampleSet* set) {
  return IsSet(set) ? Records(Block(set)) : nullptr;
}

T_EngineStatus LightSamples_GetSample(const T_LightSampleSet* set, T_Vector3d* out, uint32_t pattern,
                                      uint32_t sample) {
  if (!IsSet(set) || !out) return kStatusInvalid;
  unsigned char* block = Block(set);
  const uint32_t n = SamplesPerPattern(block);
  if (pattern >= PatternCount(block) || sample >= n) return kLightSamplesStatusRange;
  *out = Records(block)[static_cast<uint64_t>(pattern) * n + sample].Point;
  return kStatusOk;
}

T_EngineStatus LightSamples_GetPattern(const T_LightSampleSet* set, T_LightSample* dest, uint32_t pattern) {
  if (!IsSet(set) || !dest) return kStatusInvalid;
  unsigned char* block = Block(set);
  const uint64_t n = SamplesPerPattern(block);
  if (pattern >= PatternCount(block)) return kLightSamplesStatusRange;
  // A whole pattern of n records is copied, so dest must have room for all of them.
  std::memcpy(dest, Records(block) + pattern * n, n * sizeof(T_LightSample));
  return kStatusOk;
}

T_EngineStatus LightSamples_SetPattern(T_LightSampleSet* set, const T_LightSample* source, uint32_t pattern) {
  if (!IsSet(set) || !source) return kStatusInvalid;
  unsigned char* block = Block(set);
  const uint64_t n = SamplesPerPattern(block);
  if (pattern >= PatternCount(block)) return kLightSamplesStatusRange;
  std::memcpy(Records(block) + pattern * n, source, n * sizeof(T_LightSample));
  return kStatusOk;
}

// Negative values are first raised to 0. Then a non-zero direction raises each value to at least
// its predecessor, while direction 0 lowers each value to at most its successor, working from the
// end. Example: 10, 5, 20, 1 becomes 10, 10, 20, 20 with direction 1 and 1, 1, 1, 1 with direction
// 0.
void LightSamples_OrderValues(T_LightSampleParams* params, int direction) {
  double* values[4] = {&params->Ordered1, &params->Ordered2, &params->Ordered3, &params->Ordered4};
  for (double* v : values) *v = std::fmax(*v, 0.0);
  if (direction != 0) {
    for (int i = 1; i < 4; ++i) *values[i] = std::fmax(*values[i], *values[i - 1]);
  } else {
    for (int i = 2; i >= 0; --i) *values[i] = std::fmin(*values[i], *values[i + 1]);
  }
}
