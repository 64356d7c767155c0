/*
 * Tests the light-sample sets. A freshly allocated block is checked byte by byte through a header
 * that begins 16 bytes before the handle, and the parameter block is checked for a round trip.
 * Error codes are checked too: -1 for null or foreign arguments, -3 for out-of-range indices and
 * -4 for sizes that cannot be allocated. Rectangle sets must be stratified grids placed by a
 * matrix, and sphere sets must be unit directions relaxed apart with every pattern keeping pattern
 * 0's pairwise angles. The helpers Relax, RelaxF, FitToCone, RotateRandom and OrderValues are also
 * called directly, some with bit-exact float expectations.
 */
#include "scene/light_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The handle sits 16 bytes into its block, so offsets passed to Read count from the block's start:
// offsets 0 to 15 lie before the handle, and offset 16 is the handle's own address.
const unsigned char* BlockOf(const T_LightSampleSet* set) {
  return reinterpret_cast<const unsigned char*>(set) - 16;
}

// Uses memcpy rather than a pointer cast because the packed layout puts doubles at offsets such as
// 60 and 68, which are not multiples of 8.
template <class T> T Read(const T_LightSampleSet* set, size_t at) {
  T v;
  std::memcpy(&v, BlockOf(set) + at, sizeof v);
  return v;
}

T_Matrix4x4d Identity() {
  T_Matrix4x4d m;
  Matrix4x4d_Identity(&m);
  return m;
}

TEST(LightSamples, AllocLayoutToTheByte) {
  T_LightSampleSet* set = nullptr;
  // Counts of 0 still give one pattern of one record, as the 1 and 1 at offsets 240 and 244 show.
  // The size at offset 0 then implies 40 bytes per record and 256 bytes of header and parameters.
  ASSERT_EQ(LightSamples_Alloc(&set, 0, 0), 0);
  EXPECT_EQ(LightSamples_IsValid(set), 1);
  EXPECT_EQ(Read<uint32_t>(set, 0), 296u);  // 1 x 1 x 40 + 256
  EXPECT_EQ(Read<uint32_t>(set, 4), 0u);
  EXPECT_EQ(Read<uint32_t>(set, 8), 20u);
  EXPECT_EQ(Read<uint32_t>(set, 12), 14020308u);
  EXPECT_EQ(Read<uint32_t>(set, 16), 0xE4171ABBu);
  // Parameters, packed from byte 20.
  EXPECT_EQ(Read<int32_t>(set, 20), 0);  // kind: directions
  EXPECT_EQ(Read<int32_t>(set, 24), 1);
  // The colour is four floats at 28 to 43, all 1 here. The params test finds Color.w at 40 = 28 +
  // 4 x 3, so the order is x, y, z, w.
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Read<float>(set, 28 + 4 * k), 1.0f);
  EXPECT_EQ(Read<int32_t>(set, 44), 0);
  // Ints and doubles are packed with no padding: a double at 48, an int at 56, then doubles at 60
  // and 68 straddling 8-byte boundaries.
  EXPECT_EQ(Read<double>(set, 48), 50.0);
  EXPECT_EQ(Read<int32_t>(set, 56), 0);
  EXPECT_EQ(Read<double>(set, 60), 0.0);
  EXPECT_EQ(Read<double>(set, 68), 50.0);
  EXPECT_EQ(Read<int32_t>(set, 76), 0);
  EXPECT_EQ(Read<double>(set, 80), 100.0);
  EXPECT_EQ(Read<double>(set, 88), 700.0);
  for (size_t r = 0; r < 4; ++r) {
    // The 4x4 matrix is row-major from 96 to 223: entry (r, c) is at 96 + 8 x (4r + c). The params
    // test writes m21 and reads it back at 96 + 8 x 9.
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(Read<double>(set, 96 + 8 * (4 * r + c)), r == c ? 1.0 : 0.0);
  }
  // This value equals what DefaultParams puts in Cosine, so the block and the defaults share it.
  EXPECT_EQ(Read<double>(set, 224), 0.707106781186547);
  EXPECT_EQ(Read<double>(set, 232), 0.5);
  EXPECT_EQ(Read<uint32_t>(set, 240), 1u);  // P
  EXPECT_EQ(Read<uint32_t>(set, 244), 1u);  // N
  // The link is relative to its own field: 248 + 8 = 256, which is where GetSampleArray points.
  EXPECT_EQ(Read<int32_t>(set, 248), 8);    // link to the records at 256
  EXPECT_EQ(Read<uint32_t>(set, 252), 0u);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(LightSamples_GetSampleArray(set)), BlockOf(set) + 256);
  EXPECT_EQ(LightSamples_Free(set), 0);
}

TEST(LightSamples, ParamsRoundTripAndDefaults) {
  T_LightSampleSet* set = nullptr;
  // Create leaves Kind 0 and an identity matrix in the block. DefaultParams gives Kind 1, so the
  // two starting points differ.
  ASSERT_EQ(LightSamples_Create(&set, 2, 3), 0);
  T_LightSampleParams params;
  ASSERT_EQ(LightSamples_GetParams(set, &params), 0);
  EXPECT_EQ(params.Kind, 0);
  EXPECT_EQ(params.Color.w, 1.0f);
  EXPECT_EQ(params.Matrix.m33, 1.0);
  params.Kind = 1;
  params.Color = {1.0f, 0.5f, 0.0f, 3.0f};
  params.Word3 = -7;
  params.Matrix.m21 = 4.5;
  params.Value1 = -2.0;
  ASSERT_EQ(LightSamples_SetParams(set, &params), 0);
  // Each field set through the struct is found at its packed offset: Color.w at 40, Word3 at 76
  // and m21 at 96 + 72.
  EXPECT_EQ(Read<float>(set, 40), 3.0f);
  EXPECT_EQ(Read<int32_t>(set, 76), -7);
  EXPECT_EQ(Read<double>(set, 96 + 8 * 9), 4.5);
  T_LightSampleParams back;
  ASSERT_EQ(LightSamples_GetParams(set, &back), 0);
  EXPECT_EQ(back.Kind, 1);
  EXPECT_EQ(back.Color.y, 0.5f);
  EXPECT_EQ(back.Word3, -7);
  EXPECT_EQ(back.Matrix.m21, 4.5);
  EXPECT_EQ(back.Value1, -2.0);
  EXPECT_EQ(LightSamples_GetParams(set, nullptr), -1);
  EXPECT_EQ(LightSamples_GetParams(nullptr, &back), -1);
  // A pointer that was not made by Alloc, here the params struct itself, is rejected with -1
  // rather than written through.
  EXPECT_EQ(LightSamples_SetParams(reinterpret_cast<T_LightSampleSet*>(&back), &params), -1);
  LightSamples_Free(set);

  // DefaultParams fills a struct without touching any set.
  T_LightSampleParams defaults;
  LightSamples_DefaultParams(&defaults);
  EXPECT_EQ(defaults.Kind, 1);
  EXPECT_EQ(defaults.Word0, 1);
  EXPECT_EQ(defaults.Ordered4, 700.0);
  EXPECT_EQ(defaults.Cosine, 0.707106781186547);
}

TEST(LightSamples, BlockThatCannotBeMade) {
  // The handle starts as a non-null value so the later check can show that a failed Alloc writes
  // nullptr back.
  T_LightSampleSet* set = reinterpret_cast<T_LightSampleSet*>(0x1);
  EXPECT_EQ(LightSamples_Alloc(&set, 0xFFFFFFFFu, 0xFFFFFFFFu), -4);  // size overflows 64 bits
  // 2^20 x 2^12 = 2^32 records per block, at 40 bytes each, cannot fit a 32-bit size field.
  EXPECT_EQ(LightSamples_Alloc(&set, 1u << 20, 1u << 12), -4);        // beyond a 32-bit block size
  EXPECT_EQ(set, nullptr);
  const T_Matrix4x4d identity = Identity();
  // 0x10000 columns by 0x10000 rows is 2^32 samples in one pattern, which is too large for the
  // same limit, so CreateRect fails with -4.
  EXPECT_EQ(LightSamples_CreateRect(&set, 1, 1.0, 1.0, 0x10000, 0x10000, &identity), -4);
  EXPECT_EQ(LightSamples_CreateSphere(&set, 0xFFFFFFFFu, 0xFFFFFFFFu, 1), -4);
  EXPECT_EQ(set, nullptr);
  // A null placement matrix is an argument error (-1), checked after the size errors.
  EXPECT_EQ(LightSamples_CreateRect(&set, 1, 1.0, 1.0, 1, 1, nullptr), -1);
  EXPECT_EQ(LightSamples_Alloc(nullptr, 1, 1), -1);
  EXPECT_EQ(LightSamples_Free(nullptr), -1);
}

TEST(LightSamples, RectWithoutJitterIsCellCentres) {
  const T_Matrix4x4d identity = Identity();
  T_LightSampleSet* set = nullptr;
  // Width 2 along x and length 4 along y make a rectangle centred on the origin. Two columns give
  // cells [-1, 0) and [0, 1), whose centres are x = -0.5 and 0.5 with y = 0.
  ASSERT_EQ(LightSamples_CreateRect(&set, 1, 2.0, 4.0, 2, 1, &identity), 0);
  T_LightSampleParams params;
  LightSamples_GetParams(set, &params);
  EXPECT_EQ(params.Kind, 1);
  EXPECT_EQ(LightSamples_GetSamplesPerPattern(set), 2u);
  T_Vector3d p;
  ASSERT_EQ(LightSamples_GetSample(set, &p, 0, 0), 0);
  EXPECT_EQ(p.x, -0.5);
  EXPECT_EQ(p.y, 0.0);
  EXPECT_EQ(p.z, 0.0);
  ASSERT_EQ(LightSamples_GetSample(set, &p, 0, 1), 0);
  EXPECT_EQ(p.x, 0.5);
  // Sample index 2 is past the two per pattern, and pattern 1 is past the single pattern, so both
  // return -3.
  EXPECT_EQ(LightSamples_GetSample(set, &p, 0, 2), -3);
  EXPECT_EQ(LightSamples_GetSample(set, &p, 1, 0), -3);
  LightSamples_Free(set);

  // 0 columns and rows count as 1; the matrix places the points in the world.
  T_Matrix4x4d move = identity;
  move.m30 = 10.0;
  move.m32 = -1.0;
  // The matrix translation sits in row 3 (m30, m32). The single centre (0, 0, 0) therefore lands
  // at (10, y, -1), as a row vector times the matrix would.
  ASSERT_EQ(LightSamples_CreateRect(&set, 0, 3.0, 3.0, 0, 0, &move), 0);
  EXPECT_EQ(LightSamples_GetPatternCount(set), 1u);
  ASSERT_EQ(LightSamples_GetSample(set, &p, 0, 0), 0);
  EXPECT_EQ(p.x, 10.0);
  EXPECT_EQ(p.z, -1.0);
  LightSamples_Free(set);
}

// Jittered patterns: each point stays in its own cell, columns fastest, and the patterns
// differ from each other.
TEST(LightSamples, RectIsStratifiedPatternByPattern) {
  T_Matrix4x4d m;
  T_Vector3d axis{0.3, -0.2, 1.0};
  Matrix4x4d_RotationAxis(&m, &axis, 0.7);
  m.m30 = 1.0;
  m.m31 = 2.0;
  m.m32 = 3.0;
  T_Matrix4x4d inverse;
  // Maps world points back into the rectangle's own frame, so the cell checks below can work in
  // local coordinates.
  Matrix4x4d_Inverse(&inverse, nullptr, &m);
  const uint32_t patterns = 5, columns = 4, rows = 3;
  const double width = 2.0, length = 6.0;
  T_LightSampleSet* set = nullptr;
  ASSERT_EQ(LightSamples_CreateRect(&set, patterns, width, length, columns, rows, &m), 0);
  const uint32_t n = LightSamples_GetSamplesPerPattern(set);
  ASSERT_EQ(n, columns * rows);
  const T_LightSample* records = LightSamples_GetSampleArray(set);
  for (uint32_t p = 0; p < patterns; ++p) {
    for (uint32_t h = 0; h < rows; ++h) {
      for (uint32_t i = 0; i < columns; ++i) {
        // Samples are stored row by row with columns varying fastest, so k = h x columns + i.
        const uint32_t k = h * columns + i;
        T_Vector3d world;
        ASSERT_EQ(LightSamples_GetSample(set, &world, p, k), 0);
        // GetSample must return exactly the stored record's Point, byte for byte.
        EXPECT_EQ(std::memcmp(&world, &records[p * n + k].Point, sizeof world), 0);
        T_Vector3d local;
        Vector3d_TransformCoord(&local, &world, &inverse);
        // Local x in [-width/2, width/2) maps to u in [0, columns). For example, x = -1 with width
        // 2 and 4 columns gives u = 0, the left edge of cell 0. The 1e-9 slack covers the round
        // trip through the matrix and its inverse.
        const double u = (local.x / width + 0.5) * columns;
        const double v = (local.y / length + 0.5) * rows;
        EXPECT_GE(u, i - 1e-9);
        EXPECT_LT(u, i + 1 + 1e-9);
        EXPECT_GE(v, h - 1e-9);
        EXPECT_LT(v, h + 1 + 1e-9);
        // Points lie in the rectangle's plane, which is local z = 0.
        EXPECT_NEAR(local.z, 0.0, 1e-9);
      }
    }
  }
  // Pattern 0 and pattern 1 must differ, which shows each pattern is jittered separately.
  EXPECT_NE(std::memcmp(&records[0].Point, &records[n].Point, sizeof(T_Vector3d)), 0);

  // One pattern copied out and into another.
  std::vector<T_LightSample> copy(n);
  ASSERT_EQ(LightSamples_GetPattern(set, copy.data(), 1), 0);
  ASSERT_EQ(LightSamples_SetPattern(set, copy.data(), 4), 0);
  // After copying pattern 1 into pattern 4, the whole n records of the two patterns, not just the
  // points, are identical.
  EXPECT_EQ(std::memcmp(&records[n], &records[4 * n], n * sizeof(T_LightSample)), 0);
  // A pattern index equal to the pattern count is out of range (-3).
  EXPECT_EQ(LightSamples_GetPattern(set, copy.data(), patterns), -3);
  EXPECT_EQ(LightSamples_SetPattern(set, nullptr, 0), -1);
  LightSamples_Free(set);
}

TEST(LightSamples, RectTwoPatternsExample) {
  const T_Matrix4x4d identity = Identity();
  T_LightSampleSet* set = nullptr;
  // Two columns on width 2 and one row on length 4: every jittered point must stay in its half, x
  // in [-1, 0) or [0, 1), and y in [-2, 2).
  ASSERT_EQ(LightSamples_CreateRect(&set, 2, 2.0, 4.0, 2, 1, &identity), 0);
  for (uint32_t p = 0; p < 2; ++p) {
    T_Vector3d a, b;
    LightSamples_GetSample(set, &a, p, 0);
    LightSamples_GetSample(set, &b, p, 1);
    EXPECT_GE(a.x, -1.0);
    EXPECT_LT(a.x, 0.0);
    EXPECT_GE(b.x, 0.0);
    EXPECT_LT(b.x, 1.0);
    for (double y : {a.y, b.y}) {
      EXPECT_GE(y, -2.0);
      EXPECT_LT(y, 2.0);
    }
  }
  LightSamples_Free(set);
}

TEST(LightSamples, SphereOfOneDirectionPointsUp) {
  T_LightSampleSet* set = nullptr;
  // The third argument is the number of relaxation rounds, which the comment on the spread check
  // puts at 200.
  ASSERT_EQ(LightSamples_CreateSphere(&set, 1, 1, 200), 0);
  T_Vector3d p;
  ASSERT_EQ(LightSamples_GetSample(set, &p, 0, 0), 0);
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.y, 0.0);
  EXPECT_EQ(p.z, 1.0);
  LightSamples_Free(set);
}

// Dot product of two vectors, used for unit lengths and for the pairwise angles.
double Dot(const T_Vector3d& a, const T_Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Unit directions, spread over the whole sphere, every pattern a rotation of pattern 0.
TEST(LightSamples, SphereDirections) {
  const uint32_t patterns = 16, n = 24;
  T_LightSampleSet* set = nullptr;
  ASSERT_EQ(LightSamples_CreateSphere(&set, patterns, n, 200), 0);
  T_LightSampleParams params;
  LightSamples_GetParams(set, &params);
  EXPECT_EQ(params.Kind, 0);
  const T_LightSample* s = LightSamples_GetSampleArray(set);
  double lowest = 1.0;
  // Starts at 4, the largest squared distance between unit vectors: 2 - 2 x (-1).
  double closest = 4.0;
  for (uint32_t i = 0; i < n; ++i) {
    lowest = std::fmin(lowest, s[i].Point.z);
    for (uint32_t j = i + 1; j < n; ++j)
      closest = std::fmin(closest, 2.0 - 2.0 * Dot(s[i].Point, s[j].Point));
  }
  // Directions cover the whole sphere: pattern 0 reaches the very bottom (z = -1).
  EXPECT_NEAR(lowest, -1.0, 1e-12);
  // Relaxed: 24 directions keep apart (about 0.69 after 200 rounds; a few rounds leave
  // pairs much closer).
  EXPECT_GT(std::sqrt(closest), 0.6);
  for (uint32_t p = 0; p < patterns; ++p) {
    for (uint32_t i = 0; i < n; ++i) {
      const T_Vector3d& a = s[p * n + i].Point;
      EXPECT_NEAR(Dot(a, a), 1.0, 1e-12);
      for (uint32_t j = 0; j < n; ++j) {
        // Every pairwise dot product in pattern p equals the one in pattern 0, so each pattern is
        // pattern 0 under a length- and angle-preserving map.
        EXPECT_NEAR(Dot(a, s[p * n + j].Point), Dot(s[i].Point, s[j].Point), 1e-12);
      }
    }
  }
  EXPECT_NE(std::memcmp(&s[0].Point, &s[n].Point, sizeof(T_Vector3d)), 0);
  LightSamples_Free(set);
}

// A narrower cone: the farthest direction sits exactly on the limit.
TEST(LightSamples, RelaxFitsTheCone) {
  std::vector<T_LightSample> samples(12);
  for (size_t i = 0; i < samples.size(); ++i) {
    // The twelve start points sit on a small circle of radius 0.1 at z = 1, so they are not unit
    // length. Relax must normalise them as well as spread them.
    const double a = 0.5 * static_cast<double>(i);
    samples[i].Point = {0.1 * std::cos(a), 0.1 * std::sin(a), 1.0};
  }
  for (int round = 0; round < 20; ++round) LightSamples_Relax(samples.data(), 12, 0.5);
  double lowest = 1.0;
  for (const T_LightSample& s : samples) {
    EXPECT_NEAR(Dot(s.Point, s.Point), 1.0, 1e-12);
    lowest = std::fmin(lowest, s.Point.z);
  }
  // With a cosine limit of 0.5, the lowest direction ends exactly on the cone's edge, z = 0.5, not
  // merely inside it.
  EXPECT_NEAR(lowest, 0.5, 1e-12);
}

// The single-precision pass follows the double one to float accuracy from the same start
// (over a few rounds: relaxation amplifies rounding differences) and fits the same cone.
TEST(LightSamples, RelaxFTracksTheDoublePass) {
  constexpr uint32_t kCount = 16;
  std::vector<T_LightSample> samples(kCount);
  std::vector<T_Vector3f> directions(kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    // The start points are unit vectors at radii 0.05 to 0.2 from +z, so both passes begin from
    // the same directions up to float rounding.
    const double a = 0.4 * i, r = 0.05 + 0.01 * i;
    const double z = std::sqrt(1.0 - r * r);
    samples[i].Point = {r * std::cos(a), r * std::sin(a), z};
    directions[i] = {static_cast<float>(samples[i].Point.x), static_cast<float>(samples[i].Point.y),
                     static_cast<float>(z)};
  }
  for (int round = 0; round < 3; ++round) {
    LightSamples_Relax(samples.data(), kCount, 0.25);
    LightSamples_RelaxF(directions.data(), kCount, 0.25f);
  }
  float lowest = 1.0f;
  for (uint32_t i = 0; i < kCount; ++i) {
    EXPECT_NEAR(directions[i].x, samples[i].Point.x, 1e-4) << i;
    EXPECT_NEAR(directions[i].y, samples[i].Point.y, 1e-4) << i;
    EXPECT_NEAR(directions[i].z, samples[i].Point.z, 1e-4) << i;
    lowest = std::fmin(lowest, directions[i].z);
  }
  // The float pass fits the same cone: its lowest z sits on 0.25.
  EXPECT_NEAR(lowest, 0.25f, 1e-5f);
}

// The single-precision pass computes in float throughout, not in double with the result
// rounded at the end: one round over four directions gives these floats to the bit (the build
// never contracts a * b + c, so every step rounds the same on every x86-64 compiler).
TEST(LightSamples, RelaxFRoundsEveryStepToFloat) {
  std::vector<T_Vector3f> directions = {{0x1.99999ap-4f, 0.0f, 0x1.fd6efep-1f},
                                        {0.0f, 0x1.99999ap-3f, 0x1.f5a7cep-1f},
                                        {-0x1.333334p-3f, -0x1.99999ap-5f, 0x1.f98f3cp-1f},
                                        {0x1.99999ap-5f, -0x1.99999ap-4f, 0x1.fcca3ap-1f}};
  // In double and rounded once, y of the first comes out as 0x1.0f754ap-3 and y of the second
  // as 0x1.efaa12p-1.
  const T_Vector3f expected[] = {{0x1.ea518ap-1f, 0x1.0f7544p-3f, 0x1.05bbe8p-2f},
                                 {-0x1.189352p-6f, 0x1.efaa14p-1f, 0x1p-2f},
                                 {-0x1.ba4cc8p-1f, -0x1.b3b9e8p-4f, 0x1.f82cfp-2f},
                                 {0x1.292d3cp-3f, -0x1.833cccp-2f, 0x1.d41eacp-1f}};
  // A single round over four directions with cosine limit 0.25. The results are compared with
  // EXPECT_EQ, so every bit must match.
  LightSamples_RelaxF(directions.data(), 4, 0.25f);
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(directions[i].x, expected[i].x) << i;
    EXPECT_EQ(directions[i].y, expected[i].y) << i;
    EXPECT_EQ(directions[i].z, expected[i].z) << i;
  }
}

// Coincident directions at +z are pushed apart at random; in float the cone fit's guard must
// not underflow, or a pattern that stays at +z would turn into NaN.
TEST(LightSamples, RelaxFOfCoincidentDirectionsStaysFinite) {
  std::vector<T_Vector3f> directions(2, T_Vector3f{0.0f, 0.0f, 1.0f});
  // With a count of 1, the lone direction at +z is left exactly where it is.
  LightSamples_RelaxF(directions.data(), 1, 0.5f);
  EXPECT_EQ(directions[0].z, 1.0f);
  EXPECT_EQ(directions[0].x, 0.0f);
  // A cosine limit of -1 allows the whole sphere. Two coincident directions must still come apart
  // into finite unit vectors over five rounds.
  for (int round = 0; round < 5; ++round) LightSamples_RelaxF(directions.data(), 2, -1.0f);
  for (const T_Vector3f& d : directions) {
    ASSERT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
  }
}

// One direction is put on the cone's limit with its azimuth kept; one at +z stays there.
TEST(LightSamples, FitToConeOfOneDirection) {
  const double kDegree = 3.14159265358979 / 180.0;
  struct Case {
    double polarDegrees, azimuthDegrees, cosLimit;
  } const cases[] = {{30, 45, 0.5}, {120, -60, 0.5}, {10, 200, -0.5}, {179, 90, 0.9}, {90, 0, 0.0}};
  for (const Case& c : cases) {
    const double polar = c.polarDegrees * kDegree, azimuth = c.azimuthDegrees * kDegree;
    T_Vector3d v{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)};
    LightSamples_FitToCone(&v, c.cosLimit);
    EXPECT_NEAR(v.z, c.cosLimit, 1e-12) << c.polarDegrees;
    // Comparing atan2 of the original sine and cosine folds 200° to -160°, so azimuths are
    // compared in the same range.
    EXPECT_NEAR(std::atan2(v.y, v.x), std::atan2(std::sin(azimuth), std::cos(azimuth)), 1e-9)
        << c.polarDegrees;
    EXPECT_NEAR(v.x * v.x + v.y * v.y + v.z * v.z, 1.0, 1e-12) << c.polarDegrees;
  }
  // A direction at +z has no azimuth to keep, so FitToCone leaves it unchanged.
  T_Vector3d up{0.0, 0.0, 1.0};
  LightSamples_FitToCone(&up, 0.5);
  EXPECT_EQ(up.x, 0.0);
  EXPECT_EQ(up.y, 0.0);
  EXPECT_EQ(up.z, 1.0);
}

TEST(LightSamples, RotateRandomKeepsStrideAndLengths) {
  struct Record {
    double x, y, z;
    double untouched;
  };
  Record source[3] = {{1, 0, 0, 7}, {0, 1, 0, 7}, {0, 0, 2, 7}};
  Record dest[3] = {{0, 0, 0, 9}, {0, 0, 0, 9}, {0, 0, 0, 9}};
  // The stride is sizeof(Record), 32 bytes. Only the first three doubles of each record are
  // rotated into dest.
  LightSamples_RotateRandom(dest, source, 3, sizeof(Record));
  // dest keeps its own 9 rather than the source's 7, so bytes past x, y and z are neither copied
  // nor changed.
  for (const Record& r : dest) EXPECT_EQ(r.untouched, 9.0);
  EXPECT_NEAR(dest[2].x * dest[2].x + dest[2].y * dest[2].y + dest[2].z * dest[2].z, 4.0, 1e-12);
  // The length 2 and the right angle between the first two records survive, so one rotation is
  // applied to all records.
  EXPECT_NEAR(dest[0].x * dest[1].x + dest[0].y * dest[1].y + dest[0].z * dest[1].z, 0.0, 1e-12);
}

TEST(LightSamples, OrderValues) {
  T_LightSampleParams params{};
  auto set = [&params](double a, double b, double c, double d) {
    params.Ordered1 = a, params.Ordered2 = b, params.Ordered3 = c, params.Ordered4 = d;
  };
  auto expect = [&params](double a, double b, double c, double d) {
    EXPECT_EQ(params.Ordered1, a);
    EXPECT_EQ(params.Ordered2, b);
    EXPECT_EQ(params.Ordered3, c);
    EXPECT_EQ(params.Ordered4, d);
  };
  set(-1, 5, 3, 2);
  // Mode 1 raises the first value to at least 0 and then each later value to at least the one
  // before it: (-1, 5, 3, 2) becomes (0, 5, 5, 5).
  LightSamples_OrderValues(&params, 1);
  expect(0, 5, 5, 5);
  set(-1, 5, 3, 2);
  // Mode 0 lowers earlier values to the ones after them and raises the first to 0: (-1, 5, 3, 2)
  // becomes (0, 2, 2, 2).
  LightSamples_OrderValues(&params, 0);
  expect(0, 2, 2, 2);
  set(1, 2, 3, 4);
  LightSamples_OrderValues(&params, 1);
  // Values already in order are left unchanged.
  expect(1, 2, 3, 4);
}

}  // namespace
