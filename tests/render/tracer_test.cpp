// The tracer on small analytic worlds built in code: squares of geometry, light sample sets
// of one pattern made by hand, rays shot directly or through the top view's camera.

#include "render/tracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/matrix.h"
#include "render/renderer.h"
#include "scene/light_samples.h"
#include "scene/material.h"
#include "scene/prim_flat.h"
#include "scene/render_camera.h"
#include "scene/view3d.h"
#include "tests/render/fake_render_manager.h"

namespace {

constexpr double kTolerance = 1e-9;
constexpr T_Vector3f kSquareMaps[4] = {
    {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
const double kDiagonal = std::numbers::sqrt2 / 2.0;
// Where the test rays meet the floor: off the diagonal that the square's two triangles
// share, where a ray might slip between them.
constexpr double kProbeX = 1.0;
constexpr double kProbeY = 2.0;

// The geometry, lights and octree of one trace scene, released together.
class TraceWorld {
 public:
  TraceWorld() = default;
  TraceWorld(const TraceWorld&) = delete;
  TraceWorld& operator=(const TraceWorld&) = delete;
  ~TraceWorld() {
    TraceScene_Release(&Scene);
    MeshOctree_Free(&Octree);
    for (const T_RenderGeometry& g : Geometries) Mesh_Free(g.Mesh);
    for (const T_RenderLight& l : Lights) LightSamples_Free(l.Set);
  }

  // A square of side `size` centred at `centre`, parallel to z = 0 with its normal up, or
  // turned over (normal down), or standing upright facing -x.
  enum class Facing { Up, Down, MinusX };
  void AddSquare(float size, T_Vector3f centre, T_Material* material, Facing facing = Facing::Up) {
    T_Matrix4x4f turn, move, matrix;
    Matrix4x4f_Identity(&turn);
    if (facing == Facing::Down) Matrix4x4f_RotationX(&turn, std::numbers::pi_v<float>);
    if (facing == Facing::MinusX) Matrix4x4f_RotationY(&turn, -std::numbers::pi_v<float> / 2.0f);
    Matrix4x4f_Translation(&move, centre.x, centre.y, centre.z);
    Matrix4x4f_Multiply(&matrix, &turn, &move);
    T_MeshBuffer* mesh = Prim_BuildPlaneMesh(size, size, matrix, kSquareMaps);
    ASSERT_NE(mesh, nullptr);
    Geometries.push_back({mesh, material});
  }

  // One pattern of the given samples.
  void AddLight(int32_t kind, T_Vector4f color, const std::vector<T_Vector3d>& points) {
    T_LightSampleSet* set = nullptr;
    ASSERT_EQ(LightSamples_Alloc(&set, 1, static_cast<uint32_t>(points.size())), 0);
    std::vector<T_LightSample> records(points.size());
    for (size_t i = 0; i < points.size(); ++i) records[i].Point = points[i];
    ASSERT_EQ(LightSamples_SetPattern(set, records.data(), 0), 0);
    T_LightSampleParams params;
    LightSamples_GetParams(set, &params);
    params.Kind = kind;
    params.Color = color;
    LightSamples_SetParams(set, &params);
    Lights.push_back({set, kind == kLightSamplesKindDirections ? kRenderLightSky : kRenderLightArea});
  }

  // A light whose set is no set at all.
  void AddUnreadableLight() { Lights.push_back({nullptr, kRenderLightArea}); }

  void UseTopCamera() {
    T_Viewport3DView view;
    view.SetViewType(VIEW_TOP);
    Camera = std::make_unique<T_Viewport3DRenderCamera>(&view);
  }

  const T_TraceScene& Build(const T_RenderSettings& settings = {}, _I_RENDER_MANAGER* manager = nullptr) {
    std::vector<T_MeshOctreeInput> inputs;
    for (const T_RenderGeometry& g : Geometries) {
      const T_MeshChannel* positions = Mesh_GetVertexChannel(g.Mesh);
      inputs.push_back({MeshChannel_GetVertexArray(positions),
                        reinterpret_cast<const uint32_t*>(MeshChannel_GetFaceArray(positions)),
                        static_cast<uint32_t>(MeshChannel_GetVertexCount(positions)),
                        static_cast<uint32_t>(MeshChannel_GetFaceCount(positions))});
    }
    MeshOctree_Free(&Octree);
    EXPECT_EQ(MeshOctree_Build(&Octree, inputs.data(), static_cast<int32_t>(inputs.size()),
                               kMeshOctreeRenderPasses),
              0);
    Data.Geometries = Geometries.data();
    Data.GeometryCount = static_cast<int32_t>(Geometries.size());
    Data.Lights = Lights.data();
    Data.LightCount = static_cast<int32_t>(Lights.size());
    Data.RenderCamera = Camera.get();
    TraceScene_Release(&Scene);
    Scene = T_TraceScene{&Octree, &Data, settings, 0, 0, manager};
    EXPECT_EQ(TraceScene_Prepare(&Scene), 0);
    return Scene;
  }

  T_TraceResult Trace(T_Vector3d origin, T_Vector3d direction, uint32_t depth = 0,
                      int* status = nullptr) const {
    const T_Ray3d ray{origin, direction};
    T_TraceResult result{{-7.0, -7.0, -7.0, -7.0}, -7.0};
    const int s = TraceScene_TraceRay(&result, &Scene, &ray, depth);
    if (status) *status = s;
    return result;
  }

  // The colour of a ray shot straight down onto the probe point from height 1.
  T_Vector4d DownAtProbe(uint32_t depth = 0) const {
    return Trace({kProbeX, kProbeY, 1.0}, {0.0, 0.0, -1.0}, depth).Color;
  }

  T_Material Grey{nullptr};  // the default material: diffuse 0.7

 private:
  std::vector<T_RenderGeometry> Geometries;
  std::vector<T_RenderLight> Lights;
  std::unique_ptr<T_Viewport3DRenderCamera> Camera;
  T_MeshOctree Octree{};
  T_RenderData Data;
  T_TraceScene Scene;
};

void ExpectColorNear(const T_Vector4d& c, double r, double g, double b, double a,
                     double tolerance = kTolerance) {
  EXPECT_NEAR(c.x, r, tolerance);
  EXPECT_NEAR(c.y, g, tolerance);
  EXPECT_NEAR(c.z, b, tolerance);
  EXPECT_NEAR(c.w, a, tolerance);
}

void ExpectSameColor(const T_Vector4d& a, const T_Vector4d& b, double tolerance = kTolerance) {
  ExpectColorNear(a, b.x, b.y, b.z, b.w, tolerance);
}

void SetDiffuse(T_Material* material, T_Vector4f diffuse) {
  T_MaterialParams params;
  material->GetParams(&params);
  params.DiffuseColor = diffuse;
  material->SetParams(&params);
}

double Diffuse(const T_Material& material) {
  T_MaterialParams params;
  material.GetParams(&params);
  return params.DiffuseColor.x;
}

// The sky occlusion of a blocker at distance d.
double Occlusion(double d) { return 1.0 - 1.0 / (d / 1000.0 + 1.0); }

// ---- Misses and plain hits ----

TEST(TraceRay, MissGivesTheBackgroundTimesItsAlphaWithAlphaZero) {
  TraceWorld world;
  T_RenderSettings settings;
  settings.BackgroundColor = {0.5f, 0.25f, 1.0f, 0.5f};
  world.Build(settings);
  const T_TraceResult result = world.Trace({0.0, 0.0, 1.0}, {0.0, 0.0, -1.0});
  ExpectColorNear(result.Color, 0.25, 0.125, 0.5, 0.0, 0.0);
  EXPECT_EQ(result.Distance, -1.0);
}

TEST(TraceRay, NullResultOrSceneIsRefused) {
  TraceWorld world;
  const T_TraceScene& scene = world.Build();
  const T_Ray3d ray{{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}};
  EXPECT_EQ(TraceScene_TraceRay(nullptr, &scene, &ray, 0), -1);
  T_TraceResult result;
  EXPECT_EQ(TraceScene_TraceRay(&result, nullptr, &ray, 0), -1);
  // Without its mesh and light records a scene is not traced.
  T_TraceScene unprepared = scene;
  unprepared.Meshes = nullptr;
  unprepared.Lights = nullptr;
  EXPECT_EQ(TraceScene_TraceRay(&result, &unprepared, &ray, 0), -1);
  unprepared.RenderData = nullptr;
  EXPECT_EQ(TraceScene_Prepare(&unprepared), -1);
  EXPECT_EQ(TraceScene_Prepare(nullptr), -1);
}

TEST(TraceRay, LightSetThatCannotBeReadGivesNoLight) {
  TraceWorld lit, withUnreadable;
  for (TraceWorld* world : {&lit, &withUnreadable}) {
    world->AddSquare(100.0f, {0.0f, 0.0f, 0.0f}, &world->Grey);
    if (world == &withUnreadable) world->AddUnreadableLight();
    world->AddLight(kLightSamplesKindPositions, {1.0f, 1.0f, 1.0f, 1.0f}, {{0.0, 0.0, 10.0}});
    world->Build();
  }
  ExpectSameColor(withUnreadable.DownAtProbe(), lit.DownAtProbe(), 0.0);
}

TEST(TraceRay, HitWithoutLightsIsBlackWithAlphaOne) {
  TraceWorld world;
  world.AddSquare(100.0f, {0.0f, 0.0f, 0.0f}, &world.Grey);
  world.Build();
  const T_TraceResult result = world.Trace({0.0, 0.0, 1.0}, {0.0, 0.0, -1.0});
  ExpectColorNear(result.Color, 0.0, 0.0, 0.0, 1.0, 0.0);
  EXPECT_NEAR(result.Distance, 1.0, kTolerance);
}

TEST(TraceRay, HitWithoutMaterialIsWhite) {
  TraceWorld world;
  world.AddSquare(100.0f, {0.0f, 0.0f, 0.0f}, nullptr);
  world.AddLight(kLightSamplesKindPositions, {1.0f, 1.0f, 1.0f, 1.0f}, {{0.0, 0.0, 10.0}});
  world.Build();
  ExpectColorNear(world.DownAtProbe(), 1.0, 1.0, 1.0, 1.0, 0.0);
}

// ---- Area lights ----

// Floor lit by one area-light sample at (3, 0, 10), with a blocker square straight above
// at the given height (none when 0).
T_Vector4d FloorUnderAreaLight(float blockerHeight, TraceWorld::Facing floorFacing = TraceWorld::Facing::Up) {
  TraceWorld world;
  world.AddSquare(100.0f, {0.0f, 0.0f, 0.0f}, &world.Grey, floorFacing);
  if (blockerHeight != 0.0f) world.AddSquare(10.0f, {0.0f, 0.0f, blockerHeight}, &world.Grey);
  world.AddLight(kLightSamplesKindPositions, {1.0f, 0.5f, 0.25f, 2.0f}, {{3.0, 0.0, 10.0}});
  world.Build();
  return world.DownAtProbe();
}

TEST(TraceRay, AreaLightUnblockedBlockedAndBlockedBeyondTheSample) {
  const T_Material material(nullptr);
  // Lit: the cosine at the hit point (lifted 1e-4 off the floor) times diffuse, colour and
  // intensity, plus the highlight; the mirrored view ray points straight up.
  const double w = (10.0 - 1e-4) / std::hypot(3.0 - kProbeX, kProbeY, 10.0 - 1e-4);
  const double k = 2.0 * (Diffuse(material) * w + material.SpecularCurve(w, nullptr));
  const struct {
    float blocker;
    bool lit;
  } cases[] = {{0.0f, true}, {5.0f, false}, {20.0f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocker);
    const T_Vector4d color = FloorUnderAreaLight(c.blocker);
    if (c.lit) {
      ExpectColorNear(color, k, 0.5 * k, 0.25 * k, 1.0);
    } else {
      ExpectColorNear(color, 0.0, 0.0, 0.0, 1.0, 0.0);
    }
  }
}

TEST(TraceRay, BackFaceIsLitLikeTheFrontFace) {
  // Turned over in single precision, the floor's normal tilts by about 1e-7.
  ExpectSameColor(FloorUnderAreaLight(0.0f, TraceWorld::Facing::Down), FloorUnderAreaLight(0.0f), 1e-6);
}

TEST(TraceRay, SamplesFacingAwayCountInTheAverage) {
  // Two samples, one behind the floor: half the light of one sample alone.
  TraceWorld one, two;
  for (TraceWorld* world : {&one, &two}) world->AddSquare(100.0f, {0.0f, 0.0f, 0.0f}, &world->Grey);
  one.AddLight(kLightSamplesKindPositions, {1.0f, 1.0f, 1.0f, 1.0f}, {{0.0, 0.0, 10.0}});
  two.AddLight(kLightSamplesKindPositions, {1.0f, 1.0f, 1.0f, 1.0f}, {{0.0, 0.0, 10.0}, {0.0, 0.0, -10.0}});
  one.Build();
  two.Build();
  const T_Vector4d full = one.DownAtProbe();
  ExpectColorNear(two.DownAtProbe(), full.x / 2.0, full.y / 2.0, full.z / 2.0, 1.0);
}

// ---- Sky light ----

TEST(TraceRay, OpenSkyLightsByTheCosine) {
  // Two sky directions, one 45 degrees from the normal and one below the horizon.
  TraceWorld world;
  world.AddSquare(100.0f, {0.0f, 0.0f, 0.0f}, &world.Grey);
  world.AddLight(kLightSamplesKindDirections, {0.5f, 1.0f, 0.25f, 2.0f}, {{1.0, 0.0, 1.0}, {0.0, 0.0, -1.0}});
  world.Build();
  const double w = kDiagonal;
  const double sky = 2.0 * w / 2.0;
  const double specular = world.Grey.SpecularCurve(w, nullptr) / 2.0 * 2.0;
  const double d = Diffuse(world.Grey);
  ExpectColorNear(world.DownAtProbe(), d * sky * 0.5 + specular * 0.5, d * sky + specular,
                  d * sky * 0.25 + specular * 0.25, 1.0);
}

TEST(TraceRay, BlockedSkyTakesTheBlockersColourFadedByItsDistance) {
  for (const float height : {10.0f, 1000.0f}) {
    SCOPED_TRACE(height);
    TraceWorld world;
    T_Material ceiling(nullptr);
    SetDiffuse(&ceiling, {0.2f, 0.4f, 0.6f, 1.0f});
    world.AddSquare(100.0f, {0.0f, 0.0f, 0.0f}, &world.Grey);
    world.AddSquare(100.0f, {0.0f, 0.0f, height}, &ceiling, TraceWorld::Facing::Down);
    world.AddLight(kLightSamplesKindDirections, {1.0f, 1.0f, 1.0f, 1.0f}, {{0.0, 0.0, 1.0}});
    world.Build();
    // The shadow ray starts 1e-4 above the floor.
    const double s = Diffuse(world.Grey) * Occlusion(height - 1e-4);
    ExpectColorNear(world.DownAtProbe(), s * 0.2f, s * 0.4f, s * 0.6f, 1.0);
  }
}

TEST(TraceRay, SkyBlockerWithoutMaterialCountsAsWhite) {
  TraceWorld world;
  world.AddSquare(100.0f, {0.0f, 0.0f, 0.0f}, &world.Grey);
  world.AddSquare(100.0f, {0.0f, 0.0f, 10.0f}, nullptr);
  world.AddLight(kLightSamplesKindDirections, {1.0f, 1.0f, 1.0f, 1.0f}, {{0.0, 0.0, 1.0}});
  world.Build();
  const double s = Diffuse(world.Grey) * Occlusion(10.0 - 1e-4);
  ExpectColorNear(world.DownAtProbe(), s, s, s, 1.0);
}

// ---- Indirect light ----

// Floor at 0 and ceiling at 10 under a sky of nine directions: up first and down last, so
// that both are full tests that may spawn indirect rays, and seven along the horizon that
// light nothing. Each surface's full test is blocked by the other.
void BuildRoom(TraceWorld* world, T_Material* ceiling, int32_t giLevel, _I_RENDER_MANAGER* manager) {
  world->AddSquare(100.0f, {0.0f, 0.0f, 0.0f}, &world->Grey);
  world->AddSquare(100.0f, {0.0f, 0.0f, 10.0f}, ceiling, TraceWorld::Facing::Down);
  std::vector<T_Vector3d> sky(9, T_Vector3d{1.0, 0.0, 0.0});
  sky.front() = {0.0, 0.0, 1.0};
  sky.back() = {0.0, 0.0, -1.0};
  world->AddLight(kLightSamplesKindDirections, {1.0f, 1.0f, 1.0f, 1.0f}, sky);
  T_RenderSettings settings;
  settings.GILevel = giLevel;
  world->Build(settings, manager);
}

TEST(TraceRay, EachGlobalLightLevelTracesOneMoreBounce) {
  // The manager is asked before every indirect trace.
  for (const int32_t level : {0, 1, 2, 5}) {
    SCOPED_TRACE(level);
    TraceWorld world;
    T_FakeRenderManager manager;
    BuildRoom(&world, &world.Grey, level, &manager);
    world.DownAtProbe();
    EXPECT_EQ(manager.IsRenderingCalls.load(), level);
  }
}

TEST(TraceRay, IndirectLightAddsTheBouncedColour) {
  T_Material ceiling(nullptr);
  SetDiffuse(&ceiling, {0.2f, 0.4f, 0.6f, 1.0f});
  TraceWorld direct, bounced;
  BuildRoom(&direct, &ceiling, 0, nullptr);
  BuildRoom(&bounced, &ceiling, 1, nullptr);
  // The indirect ray leaves the lifted hit point 1e-5 further along its direction.
  const T_Vector4d c = bounced.Trace({kProbeX, kProbeY, 1e-4 + 1e-5}, {0.0, 0.0, 1.0}, 1).Color;
  EXPECT_GT(c.z, 0.0);
  const T_Vector4d without = direct.DownAtProbe();
  const double d = Diffuse(direct.Grey);
  ExpectColorNear(bounced.DownAtProbe(), without.x + d * c.x, without.y + d * c.y, without.z + d * c.z, 1.0);
}

TEST(TraceRay, StopBeforeAnIndirectTraceEndsTheRayTree) {
  TraceWorld world;
  T_FakeRenderManager stopped(0);
  BuildRoom(&world, &world.Grey, 3, &stopped);
  int status = 0;
  world.Trace({kProbeX, kProbeY, 1.0}, {0.0, 0.0, -1.0}, 0, &status);
  EXPECT_EQ(status, kTraceStatusStopped);
  EXPECT_EQ(stopped.IsRenderingCalls.load(), 1);
}

// ---- Normal interpolation ----

// ---- Buckets ----

constexpr int32_t kImageSide = 8;
constexpr int32_t kBordered = kImageSide + 2 * kRenderBorder;

T_Vector4f SampleColor(const _I_RENDER_TARGET& target, int32_t x, int32_t y) {
  const T_PixelSample& s = target.GetSampleBuffer()->rows[y][x].samples[0];
  return {s.red, s.green, s.blue, s.alpha};
}

bool IsInitialColor(const T_Vector4f& c) { return c.x == 0.0f && c.y == 0.0f && c.z == 0.0f && c.w == 1.0f; }

// Renders one bucket of an 8 x 8 image (one sample per pixel) of an empty world whose
// background is (1, 0.5, 0.25, 1).
class RenderBucket : public ::testing::Test {
 protected:
  void SetUp() override {
    world.UseTopCamera();
    settings.BackgroundColor = {1.0f, 0.5f, 0.25f, 1.0f};
  }
  int Render(T_Bucket bucket, T_FakeRenderManager* manager) {
    return TraceScene_RenderBucket(nullptr, &world.Build(settings, manager), manager, &target, &settings,
                                   &bucket, scratch.get());
  }
  bool Traced(int32_t x, int32_t y) const { return SampleColor(target, x, y).y == 0.5f; }

  TraceWorld world;
  T_RenderSettings settings;
  TRenderTarget target{kImageSide, kImageSide, 1};
  std::unique_ptr<T_TraceScratch> scratch = std::make_unique<T_TraceScratch>();
};

TEST_F(RenderBucket, BucketsReportTheirClippedImageRectangle) {
  const struct {
    T_Bucket bucket;
    T_ImageRect rect;
  } cases[] = {
      {{0, 0, 32, 32}, {0, 0, 8, 8}},
      {{20, 18, 40, 40}, {4, 2, 8, 8}},
      {{17, 16, 19, 24}, {1, 0, 3, 8}},
  };
  for (const auto& c : cases) {
    T_FakeRenderManager manager;
    EXPECT_EQ(Render(c.bucket, &manager), 0);
    ASSERT_EQ(manager.BucketBegins.size(), 1u);
    EXPECT_TRUE(manager.BucketBegins[0] == c.rect);
    EXPECT_TRUE(manager.BucketEnds[0] == c.rect);
    EXPECT_TRUE(Traced(c.bucket.x0, c.bucket.y0));
    EXPECT_TRUE(Traced(c.bucket.x1 - 1, c.bucket.y1 - 1));
  }
}

TEST_F(RenderBucket, BorderBucketIsTracedWithoutCallbacks) {
  T_FakeRenderManager manager;
  EXPECT_EQ(Render({0, 0, 16, 16}, &manager), 0);
  EXPECT_TRUE(manager.Events.empty());
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) EXPECT_TRUE(Traced(x, y));
  }
  EXPECT_FALSE(Traced(16, 16));
}

TEST_F(RenderBucket, StoppedRenderSkipsTheBucketAndLaterPixels) {
  T_FakeRenderManager stopped(0);
  EXPECT_EQ(Render({0, 0, kBordered, kBordered}, &stopped), kTraceStatusStopped);
  EXPECT_TRUE(stopped.Events.empty());
  EXPECT_TRUE(IsInitialColor(SampleColor(target, 0, 0)));

  // Running for the bucket and its first ten pixels: the bucket ends there, unfinished,
  // and the rest keep their colours.
  T_FakeRenderManager stopsLater(11);
  EXPECT_EQ(Render({0, 0, kBordered, 1}, &stopsLater), kTraceStatusStopped);
  for (int32_t x = 0; x < kBordered; ++x) EXPECT_EQ(Traced(x, 0), x < 10) << x;
}

TEST_F(RenderBucket, PixelCutShortByAStopKeepsItsColours) {
  // Every floor hit has its slanted sky sample blocked by a far upright wall, which spawns
  // one indirect trace: the manager is asked once per pixel and once per indirect trace.
  world.AddSquare(1e4f, {0.0f, 0.0f, 0.0f}, &world.Grey);
  world.AddSquare(2e6f, {2000.0f, 0.0f, 0.0f}, &world.Grey, TraceWorld::Facing::MinusX);
  world.AddLight(kLightSamplesKindDirections, {1.0f, 1.0f, 1.0f, 1.0f}, {{1.0, 0.0, 1.0}});
  settings.GILevel = 1;
  // The bucket, then pixels 0 to 2 with their indirect traces, then pixel 3 whose indirect
  // trace finds the render stopped.
  T_FakeRenderManager manager(1 + 3 * 2 + 1);
  EXPECT_EQ(Render({0, 0, 8, 1}, &manager), kTraceStatusStopped);
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(IsInitialColor(SampleColor(target, x, 0)), x >= 3) << x;
}

TEST_F(RenderBucket, NullArgumentsAreRefused) {
  T_FakeRenderManager manager;
  const T_TraceScene& scene = world.Build(settings, &manager);
  const T_Bucket bucket{0, 0, 1, 1};
  EXPECT_EQ(TraceScene_RenderBucket(nullptr, &scene, &manager, &target, &settings, &bucket, nullptr), -1);
  EXPECT_EQ(TraceScene_RenderBucket(nullptr, &scene, nullptr, &target, &settings, &bucket, scratch.get()),
            -1);
}

}  // namespace
