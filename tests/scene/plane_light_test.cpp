// The plane light: defaults, what changes the revision stamp, its meshes and the sample
// set it builds for a render.

#include "scene/plane_light.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/color.h"
#include "scene/prim_flat.h"
#include "tests/scene/mesh_checks.h"

namespace {

// Tests the plane light, T_LightPlane: its defaults, which setters move its Revision stamp, how
// its wire and render meshes compare with a T_GeomPlane of the same size, and the T_LightSampleSet
// that BuildLightSampler makes. SetFree and SetPtr hand each built set to LightSamples_Free when
// it leaves scope. Sample reads one point and records a failure on a non-zero status. SampledLight
// sets the pattern count and the grid counts before a test calls BuildLightSampler, and the set's
// counts and sample positions follow those settings.
struct SetFree {
  void operator()(T_LightSampleSet* set) const { LightSamples_Free(set); }
};
using SetPtr = std::unique_ptr<T_LightSampleSet, SetFree>;

T_Vector3d Sample(const T_LightSampleSet* set, uint32_t pattern, uint32_t sample) {
  // p starts at zero, so the returned value is defined even if the call does not write it;
  // EXPECT_EQ records a failure but lets the test go on.
  T_Vector3d p{};
  EXPECT_EQ(LightSamples_GetSample(set, &p, pattern, sample), 0);
  return p;
}

// A light sampled by `columns` x `rows` points in each of `patterns` patterns.
std::unique_ptr<T_LightPlane> SampledLight(float width, float length, int32_t patterns, int32_t columns,
                                           int32_t rows) {
  // The light is on the heap so tests can hold it in a const unique_ptr and still call its
  // non-const setters.
  auto light = std::make_unique<T_LightPlane>(width, length);
  // Patterns times columns times rows fixes the set's size: with 2, 3 and 5 the sampler reports 2
  // patterns of 15 samples.
  light->SetNumPatterns(patterns);
  light->SetWidthSamples(columns);
  light->SetLengthSamples(rows);
  return light;
}

// Only width and length come from the constructor; the enabled flag, white colour, multiplier 1, a
// 4 by 4 grid and 64 patterns are defaults.
TEST(LightPlane, Defaults) {
  const T_LightPlane light(2.0f, 3.0f);
  EXPECT_EQ(light.IsEnabled(), 1);
  EXPECT_EQ(light.IsLight(), 1);
  double rgb[3] = {};
  light.GetColor(rgb);
  EXPECT_EQ(rgb[0], 1.0);
  EXPECT_EQ(rgb[1], 1.0);
  EXPECT_EQ(rgb[2], 1.0);
  EXPECT_EQ(light.GetMultiplier(), 1.0);
  EXPECT_EQ(light.GetWidth(), 2.0f);
  EXPECT_EQ(light.GetLength(), 3.0f);
  EXPECT_EQ(light.GetWidthSamples(), 4);
  EXPECT_EQ(light.GetLengthSamples(), 4);
  EXPECT_EQ(light.GetNumPatterns(), 64);
  EXPECT_EQ(light.GetColor(), 0x00E0FFu);
}

// The saved stamp is refreshed after each shape setter, so each one must change Revision by
// itself; enable, multiplier and colour must leave it alone.
TEST(LightPlane, OnlyShapeSettersDrawAStamp) {
  T_LightPlane light(2.0f, 3.0f);
  uint64_t revision = light.Revision;
  // SetEnabled and SetMultiplier return the value they stored.
  EXPECT_EQ(light.SetEnabled(0), 0);
  EXPECT_EQ(light.IsEnabled(), 0);
  EXPECT_EQ(light.SetMultiplier(3.5), 3.5);
  light.SetColor(0.25, 0.5, 0.75);
  EXPECT_EQ(light.Revision, revision);
  double rgb[3] = {};
  light.GetColor(rgb);
  EXPECT_EQ(rgb[2], 0.75);

  // A negative width is kept as given, not clamped.
  light.SetWidth(-1.0f);
  EXPECT_EQ(light.GetWidth(), -1.0f);
  EXPECT_NE(light.Revision, revision);
  revision = light.Revision;
  // Counts are clamped: -3 width samples is stored and returned as 1, and below, 0 patterns is
  // stored as 1.
  EXPECT_EQ(light.SetWidthSamples(-3), 1);
  EXPECT_NE(light.Revision, revision);
  revision = light.Revision;
  EXPECT_EQ(light.SetLengthSamples(5), 5);
  EXPECT_NE(light.Revision, revision);
  revision = light.Revision;
  EXPECT_EQ(light.SetNumPatterns(0), 1);
  EXPECT_NE(light.Revision, revision);
}

// Parameter 7 is NumPatterns: it has a name, and GetParam copies its value out and returns the
// destination pointer, yet its type reads PARAM_NONE.
TEST(LightPlane, PatternsHaveANameAndValueButNoType) {
  T_LightPlane light(2.0f, 3.0f);
  EXPECT_EQ(light.GetParamType(7), PARAM_NONE);
  EXPECT_EQ(std::u16string(light.GetParamName(7)), u"NumPatterns");
  int32_t patterns = 0;
  EXPECT_EQ(light.GetParam(7, &patterns), &patterns);
  EXPECT_EQ(patterns, 64);
  EXPECT_EQ(light.FindParam(u"NumPatterns"), 7);
  // SetParam reads the value through a pointer of the parameter's own kind: an int32 for index 0
  // (enabled), three doubles for index 2 (colour); it returns 1 when it stores.
  const int32_t enabled = 0;
  EXPECT_EQ(light.SetParam(0, &enabled), 1);
  EXPECT_EQ(light.IsEnabled(), 0);
  const double color[3] = {0.1, 0.2, 0.3};
  EXPECT_EQ(light.SetParam(2, color), 1);
  double rgb[3] = {};
  light.GetColor(rgb);
  EXPECT_EQ(rgb[1], 0.2);
}

// The light's wire mesh matches the plane's vertex for vertex and stays two-sided; its render mesh
// has the same positions, normal and map faces, but each map v is 1 minus the plane's, so a plane
// v of 0 becomes 1.
TEST(LightPlane, MeshesAreThePlanesWithVReversed) {
  T_LightPlane light(4.0f, 2.0f);
  light.SetPosition({1.0f, 2.0f, 3.0f});
  T_GeomPlane plane(4.0f, 2.0f);
  plane.SetPosition({1.0f, 2.0f, 3.0f});
  const WirePtr lightWire(light.BuildWireMesh());
  const WirePtr planeWire(plane.BuildWireMesh());
  ASSERT_EQ(lightWire->VertexCount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameVector(lightWire->Vertices[i], planeWire->Vertices[i]));
  EXPECT_EQ(WireMesh_IsTwoSided(lightWire.get()), 1);

  // With nullptr each object applies its own transform; both were given the same position, so
  // positions still match.
  const MeshData lightMesh = ReadMesh(MeshPtr(light.BuildRenderMesh(nullptr)).get());
  const MeshData planeMesh = ReadMesh(MeshPtr(plane.BuildRenderMesh(nullptr)).get());
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(SameVector(lightMesh.positions.vertices[i], planeMesh.positions.vertices[i]));
    const T_Vector3f& a = lightMesh.maps.vertices[i];
    const T_Vector3f& b = planeMesh.maps.vertices[i];
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, 1.0f - b.y);
  }
  EXPECT_TRUE(SameVector(lightMesh.normals.vertices[0], planeMesh.normals.vertices[0]));
  for (size_t f = 0; f < 2; ++f) EXPECT_TRUE(SameTriple(lightMesh.maps.faces[f], planeMesh.maps.faces[f]));
}

// The set carries kLightSamplesKindPositions, the RGB colour as floats in Color x, y and z, and
// the multiplier in Color.w.
TEST(LightPlane, SamplerCarriesKindColourAndIntensity) {
  const auto light = SampledLight(2.0f, 3.0f, 2, 3, 5);
  light->SetColor(1.0, 0.5, 0.0);
  light->SetMultiplier(3.0);
  const SetPtr set(light->BuildLightSampler());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(LightSamples_GetPatternCount(set.get()), 2u);
  EXPECT_EQ(LightSamples_GetSamplesPerPattern(set.get()), 15u);
  T_LightSampleParams params;
  ASSERT_EQ(LightSamples_GetParams(set.get(), &params), 0);
  EXPECT_EQ(params.Kind, kLightSamplesKindPositions);
  EXPECT_EQ(params.Color.x, 1.0f);
  EXPECT_EQ(params.Color.y, 0.5f);
  EXPECT_EQ(params.Color.z, 0.0f);
  EXPECT_EQ(params.Color.w, 3.0f);
}

// A 2 wide light with a 2 by 1 grid has cells spanning local x [-1, 0) and [0, 1); with one
// pattern the samples sit at the centres -0.5 and 0.5, moved by position x 5 to 4.5 and 5.5, with
// the single row at y = 0.
TEST(LightPlane, OnePatternSamplesTheCellCentresInWorldSpace) {
  const auto light = SampledLight(2.0f, 4.0f, 1, 2, 1);
  light->SetPosition({5.0f, 6.0f, 7.0f});
  const SetPtr set(light->BuildLightSampler());
  ASSERT_NE(set, nullptr);
  const T_Vector3d a = Sample(set.get(), 0, 0);
  const T_Vector3d b = Sample(set.get(), 0, 1);
  EXPECT_EQ(a.x, 4.5);
  EXPECT_EQ(b.x, 5.5);
  EXPECT_EQ(a.y, 6.0);
  EXPECT_EQ(a.z, 7.0);
}

// Jittered samples stay in their own cell of the rectangle, placed by the world matrix.
TEST(LightPlane, JitteredSamplesStayInTheirCells) {
  // A 4 by 3 light with a 4 by 3 grid has 1 by 1 cells; the x scale of 2 makes them 2 wide in
  // world space.
  const auto light = SampledLight(4.0f, 3.0f, 5, 4, 3);
  light->SetScale({2.0f, 1.0f, 1.0f});
  light->SetPosition({-1.0f, 0.0f, 2.0f});
  const SetPtr set(light->BuildLightSampler());
  ASSERT_NE(set, nullptr);
  for (uint32_t p = 0; p < 5; ++p) {
    for (uint32_t h = 0; h < 3; ++h) {
      for (uint32_t i = 0; i < 4; ++i) {
        // Index h * 4 + i: samples run along the width first, one row after another.
        const T_Vector3d s = Sample(set.get(), p, h * 4 + i);
        // Local x in [-2, 2) in cells of 1, scaled by 2; local y in [-1.5, 1.5) in cells of 1.
        const double x = (s.x + 1.0) / 2.0;
        EXPECT_GE(x, -2.0 + i);
        EXPECT_LT(x, -1.0 + i);
        EXPECT_GE(s.y, -1.5 + h);
        EXPECT_LT(s.y, -0.5 + h);
        // z stays exactly at position z 2, so jitter moves samples only within the plane.
        EXPECT_EQ(s.z, 2.0);
      }
    }
  }
}

}  // namespace
