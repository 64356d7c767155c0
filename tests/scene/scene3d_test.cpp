// The scene document: its index rules, reset, the stored render-settings record and the
// render data it prepares and frees.

#include "scene/scene3d.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "core/engine_object.h"
#include "scene/fixed_mesh.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "tests/scene/mesh_checks.h"

namespace {

// A plane that reports its destruction.
class TrackedPlane : public T_GeomPlane {
 public:
  // The counter belongs to the test and must outlive the plane. The destructor bumps it, so a test
  // can observe when the scene deletes an object it owns.
  explicit TrackedPlane(int* destroyed) : T_GeomPlane(1.0f, 1.0f), Destroyed(destroyed) {}
  ~TrackedPlane() override { ++*Destroyed; }

 private:
  int* Destroyed;
};

// Records are compared through their written bytes, so two settings records count as equal only
// when every stored byte agrees.
std::vector<unsigned char> SettingsBytes(const T_RenderSettings& settings) {
  std::vector<unsigned char> bytes(kRenderSettingsSize);
  RenderSettings_Write(&settings, bytes.data());
  return bytes;
}

// This reads the colour from a light sample set's parameters and fails the test if the read
// returns a nonzero status.
T_Vector4f SetColor(const T_LightSampleSet* set) {
  T_LightSampleParams params;
  EXPECT_EQ(LightSamples_GetParams(set, &params), 0);
  return params.Color;
}

// Components are compared exactly, because the colours here are copied rather than computed.
void ExpectColor(const T_Vector4f& c, float r, float g, float b, float a) {
  EXPECT_EQ(c.x, r);
  EXPECT_EQ(c.y, g);
  EXPECT_EQ(c.z, b);
  EXPECT_EQ(c.w, a);
}

// Bitwise equality: two cameras agree only when their arithmetic gives identical results.
bool SameRay(const T_Ray3d& a, const T_Ray3d& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Rays of two cameras through a few image positions agree exactly.
void ExpectSameRays(const T_Viewport3DRenderCamera& a, const T_Viewport3DRenderCamera& b) {
  // Three image positions are used: a corner, a point off every pixel centre, and the far corner
  // of a 256×128 image.
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {128.5, 64.25}, {255, 127}}) {
    T_Ray3d ra, rb;
    a.GenerateRay(&ra, x, y, 256, 128);
    b.GenerateRay(&rb, x, y, 256, 128);
    EXPECT_TRUE(SameRay(ra, rb)) << x << ", " << y;
  }
}

// ---- A new scene ----

TEST(Scene3D, NewSceneIsEmpty) {
  T_Scene3D scene;
  EXPECT_EQ(scene.GetObjectCount(), 0);
  EXPECT_EQ(scene.GetGeometryCount(), 0);
  // A new scene already holds one material and one camera, though it holds no objects.
  EXPECT_EQ(scene.GetMaterialCount(), 1);
  EXPECT_EQ(scene.GetCameraCount(), 1);
  EXPECT_EQ(scene.GetSelected(), -1);
  EXPECT_EQ(scene.GetRenderCameraIndex(), 0);
  EXPECT_EQ(scene.GetFileName(), u"Untitled.lndrs");
  ASSERT_NE(scene.GetAssetTable(), nullptr);
  EXPECT_EQ(scene.GetAssetTable()->GetTextureCount(), 1);
  EXPECT_EQ(scene.GetMaterial(0)->GetAssetTable(), scene.GetAssetTable());

  T_RenderSettings settings;
  // Width is set beforehand so the check also shows that GetRenderSettings overwrites every field,
  // not only some of them.
  settings.Width = 1;
  EXPECT_EQ(scene.GetRenderSettings(&settings), 0);
  EXPECT_EQ(SettingsBytes(settings), SettingsBytes(T_RenderSettings{}));
  T_Vector4f env;
  scene.GetEnvironmentColor(&env);
  ExpectColor(env, 0.7f, 0.8f, 0.9f, 1.0f);

  // The new camera: perspective, turned 0.75 half-turns, normals shown on top of the
  // default shaded-with-grid flags.
  const T_Viewport3DView* camera = scene.GetCamera(0);
  ASSERT_NE(camera, nullptr);
  T_CameraState state;
  camera->GetCameraState(&state);
  EXPECT_EQ(state.ViewType, VIEW_PERSPECTIVE);
  EXPECT_EQ(state.Camera.Angle[0], 0.0);
  EXPECT_EQ(state.Camera.Angle[1], 0.35);
  EXPECT_EQ(state.Camera.Angle[2], 0.75);
  EXPECT_EQ(state.DisplayFlags, VIEWFLAG_SHADED | VIEWFLAG_GRID | VIEWFLAG_NORMAL_MODE);
}

// ---- Render settings: the stored 104-byte record ----

TEST(RenderSettings, DefaultsToTheByte) {
  // Values are copied into place in native byte order. Going by the field-offset test below, the
  // layout is: background colour at 24, environment colour at 40, sky quality at 56, the reserved
  // colours at 60 and 76, the GI level at 92, reflection depth at 96 and bucket size at 100.
  std::array<unsigned char, kRenderSettingsSize> expected{};
  const auto put = [&expected](size_t offset, auto value) {
    std::memcpy(&expected[offset], &value, sizeof value);
  };
  put(0, int32_t{256});
  put(4, int32_t{128});
  put(8, int32_t{3});
  put(12, int32_t{0x10001});
  put(16, 0.5f);
  put(20, int32_t{100});
  // The temporary array just supplies the i-th component, so four floats land four bytes apart.
  for (size_t i = 0; i < 4; ++i) put(24 + 4 * i, std::array{0.0f, 0.0f, 0.0f, 1.0f}[i]);
  for (size_t i = 0; i < 4; ++i) put(40 + 4 * i, std::array{0.7f, 0.8f, 0.9f, 1.0f}[i]);
  put(56, int32_t{32});
  for (size_t i = 0; i < 4; ++i) put(60 + 4 * i, std::array{0.0f, 0.0f, 0.0f, 1.0f}[i]);
  for (size_t i = 0; i < 4; ++i) put(76 + 4 * i, 1.0f);
  put(92, int32_t{0});
  put(96, int32_t{0});
  put(100, int32_t{32});

  const std::vector<unsigned char> written = SettingsBytes(T_RenderSettings{});
  ASSERT_EQ(written.size(), expected.size());
  // Bytes are compared one at a time, so a failure names the exact offset that differs.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(written[i], expected[i]) << "byte " << i;
}

TEST(RenderSettings, FieldOffsetsAndRoundTrip) {
  // Each field lands at its own offset: a record of distinct values reads back field by field.
  T_RenderSettings s;
  // Every field gets a value unique to it, so any two swapped or misplaced fields show up when
  // read back at their offsets.
  s.Width = 11, s.Height = 12, s.SamplesPerPixel = 13, s.FilterCode = 0x28002, s.FilterRadius = 1.25f;
  s.FilterTableSize = 14, s.BackgroundColor = {0.1f, 0.2f, 0.3f, 0.4f}, s.EnvColor = {0.5f, 0.6f, 0.7f, 0.8f};
  s.SkyLightQuality = 15, s.ReservedColor1 = {1.1f, 1.2f, 1.3f, 1.4f},
  s.ReservedColor2 = {2.1f, 2.2f, 2.3f, 2.4f};
  s.GILevel = 16, s.ReflectionDepth = 17, s.BucketSize = 64;
  const std::vector<unsigned char> bytes = SettingsBytes(s);
  EXPECT_EQ(Bytes_Load<int32_t>(&bytes[8]), 13);
  EXPECT_EQ(Bytes_Load<float>(&bytes[16]), 1.25f);
  EXPECT_EQ(Bytes_Load<float>(&bytes[52]), 0.8f);
  EXPECT_EQ(Bytes_Load<int32_t>(&bytes[56]), 15);
  EXPECT_EQ(Bytes_Load<float>(&bytes[60]), 1.1f);
  EXPECT_EQ(Bytes_Load<float>(&bytes[88]), 2.4f);
  EXPECT_EQ(Bytes_Load<int32_t>(&bytes[96]), 17);
  EXPECT_EQ(Bytes_Load<int32_t>(&bytes[100]), 64);

  T_RenderSettings back;
  RenderSettings_Read(&back, bytes.data());
  // Reading back what was written must rebuild every byte of the record, padding included.
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);

  // Any 104 stored bytes come back unchanged through read and write.
  std::mt19937 random(7);
  for (int round = 0; round < 100; ++round) {
    std::vector<unsigned char> stored(kRenderSettingsSize);
    for (unsigned char& b : stored) b = static_cast<unsigned char>(random());
    T_RenderSettings read;
    RenderSettings_Read(&read, stored.data());
    EXPECT_EQ(SettingsBytes(read), stored);
  }
}

TEST(Scene3D, RenderSettingsAreCopiedWhole) {
  T_Scene3D scene;
  T_RenderSettings settings;
  settings.Width = -5;  // not validated
  settings.EnvColor = {0.25f, 0.5f, 0.75f, 2.0f};
  EXPECT_EQ(scene.SetRenderSettings(&settings), 0);
  T_RenderSettings back;
  EXPECT_EQ(scene.GetRenderSettings(&back), 0);
  EXPECT_EQ(SettingsBytes(back), SettingsBytes(settings));
  T_Vector4f env;
  scene.GetEnvironmentColor(&env);
  ExpectColor(env, 0.25f, 0.5f, 0.75f, 2.0f);
  // A null record is refused with -1 in both directions.
  EXPECT_EQ(scene.SetRenderSettings(nullptr), -1);
  EXPECT_EQ(scene.GetRenderSettings(nullptr), -1);
}

// ---- Index rules ----

TEST(Scene3D, GetObjectIndexRules) {
  T_Scene3D scene;
  std::vector<T_Object3D*> objects;
  for (int i = 0; i < 3; ++i) {
    objects.push_back(new T_GeomPlane(1.0f, 1.0f));
    // AddObject returns the new object's index, which counts up from 0.
    EXPECT_EQ(scene.AddObject(objects.back(), 0), i);
  }
  struct Case {
    int index;
    T_Object3D* expected;
  };
  // Any index that is negative, or at or past the count, gives null, including INT_MIN and
  // INT_MAX.
  const Case cases[] = {{INT_MIN, nullptr}, {-2, nullptr},   {-1, nullptr}, {0, objects[0]},
                        {1, objects[1]},    {2, objects[2]}, {3, nullptr},  {INT_MAX, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(scene.GetObject(c.index), c.expected) << c.index;
  EXPECT_EQ(scene.GetObjectCount(), 3);
}

TEST(Scene3D, SetSelectedRules) {
  T_Scene3D scene;
  for (int i = 0; i < 3; ++i) scene.AddObject(new T_GeomPlane(1.0f, 1.0f), 0);
  // Applied in order: each result is the selection afterwards.
  struct Case {
    int index;
    int expected;
  };
  // The sequence shows the rule. An index at or past the count (3, INT_MAX) leaves the selection
  // unchanged, any negative index clears it to -1, and the final 3 therefore keeps the -1 left by
  // INT_MIN.
  const Case cases[] = {{1, 1}, {3, 1},   {INT_MAX, 1}, {2, 2},        {-1, -1},
                        {0, 0}, {-5, -1}, {2, 2},       {INT_MIN, -1}, {3, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(scene.SetSelected(c.index), c.expected) << c.index;
    EXPECT_EQ(scene.GetSelected(), c.expected) << c.index;
  }
  // With no objects nothing can be selected.
  T_Scene3D empty;
  EXPECT_EQ(empty.SetSelected(0), -1);
}

TEST(Scene3D, AddObjectClampsTheMaterialIndex) {
  T_Scene3D scene;
  T_Material* added = nullptr;
  // AddMaterial returns the new material's index and, when given a pointer, also the material
  // itself.
  EXPECT_EQ(scene.AddMaterial(&added), 1);
  EXPECT_EQ(added, scene.GetMaterial(1));
  EXPECT_EQ(scene.AddMaterial(), 2);
  ASSERT_EQ(scene.GetMaterialCount(), 3);
  struct Case {
    int given;
    int stored;
  };
  // Any index that is negative or at or past the material count (3 here) is stored as 0, the
  // default material.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}, {INT_MIN, 0}, {INT_MAX, 0}};
  for (const Case& c : cases) {
    const int index = scene.AddObject(new T_GeomPlane(1.0f, 1.0f), c.given);
    EXPECT_EQ(index, scene.GetObjectCount() - 1);
    EXPECT_EQ(scene.GetObject(index)->MaterialIndex, c.stored) << c.given;
  }
  // A null object is refused with -1 and is not counted.
  EXPECT_EQ(scene.AddObject(nullptr, 1), -1);
  EXPECT_EQ(scene.GetObjectCount(), static_cast<int>(std::size(cases)));
}

TEST(Scene3D, MaterialAccessors) {
  T_Scene3D scene;
  scene.AddMaterial();
  scene.AddObject(new T_GeomPlane(1.0f, 1.0f), 0);
  scene.AddObject(new T_GeomPlane(1.0f, 1.0f), 1);
  scene.AddObject(new T_GeomPlane(1.0f, 1.0f), 1);
  // An index stored out of range (as a file may hold) means the default material.
  scene.GetObject(2)->MaterialIndex = 9;
  // GetObjectMaterial returns null for material 0 even though GetMaterial(0) is non-null, so
  // callers must read null as meaning the default.
  EXPECT_EQ(scene.GetObjectMaterial(0), nullptr);  // the default material
  EXPECT_EQ(scene.GetObjectMaterial(1), scene.GetMaterial(1));
  EXPECT_EQ(scene.GetObjectMaterial(2), nullptr);
  EXPECT_EQ(scene.GetObjectMaterial(3), nullptr);
  EXPECT_EQ(scene.GetObjectMaterial(-1), nullptr);
  EXPECT_NE(scene.GetMaterial(0), nullptr);
  EXPECT_EQ(scene.GetMaterial(2), nullptr);
  EXPECT_EQ(scene.GetMaterial(-1), nullptr);
  EXPECT_EQ(scene.GetMaterial(1)->GetAssetTable(), scene.GetAssetTable());
}

TEST(Scene3D, DeleteSelected) {
  int destroyed = 0;
  {
    T_Scene3D scene;
    std::vector<T_Object3D*> objects;
    for (int i = 0; i < 3; ++i) {
      objects.push_back(new TrackedPlane(&destroyed));
      scene.AddObject(objects.back(), 0);
    }
    // With nothing selected, DeleteSelected removes nothing and returns the unchanged count.
    EXPECT_EQ(scene.DeleteSelected(), 3);
    EXPECT_EQ(destroyed, 0);

    EXPECT_EQ(scene.SetSelected(1), 1);
    // It returns the object count afterwards and destroys the deleted object. Later objects shift
    // down one place, and the selection is cleared.
    EXPECT_EQ(scene.DeleteSelected(), 2);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(scene.GetSelected(), -1);
    EXPECT_EQ(scene.GetObject(0), objects[0]);
    EXPECT_EQ(scene.GetObject(1), objects[2]);
    EXPECT_EQ(scene.GetObject(2), nullptr);

    scene.SetSelected(1);
    EXPECT_EQ(scene.DeleteSelected(), 1);
    EXPECT_EQ(scene.GetObject(0), objects[0]);
    EXPECT_EQ(destroyed, 2);
  }
  // The remaining objects are destroyed along with the scene, which shows the scene owns
  // everything added to it.
  EXPECT_EQ(destroyed, 3);
}

TEST(Scene3D, GeometryCountLeavesLightsOut) {
  T_Scene3D scene;
  scene.AddObject(new T_LightPlane(1.0f, 1.0f), 0);
  scene.AddObject(new T_GeomPlane(1.0f, 1.0f), 0);
  scene.AddObject(new T_GeomFixedMesh, 0);
  EXPECT_EQ(scene.GetObjectCount(), 3);
  // The fixed mesh that holds no mesh still counts as geometry here, though PrepareRender gives it
  // no entry.
  EXPECT_EQ(scene.GetGeometryCount(), 2);
}

// ---- Reset ----

TEST(Scene3D, ResetEmptiesTheSceneAndKeepsCameraZero) {
  int destroyed = 0;
  T_Scene3D scene;
  T_Viewport3DView* camera0 = scene.GetCamera(0);
  camera0->SetViewType(VIEW_TOP);
  // The plane is given a newly added material, so Reset has a material beyond the default to
  // remove.
  scene.AddObject(new TrackedPlane(&destroyed), scene.AddMaterial());
  scene.SetSelected(0);
  T_RenderSettings settings;
  settings.SkyLightQuality = 0;
  scene.SetRenderSettings(&settings);
  // SetFileName reports success with 1.
  EXPECT_EQ(scene.SetFileName(u"/tmp/a.lndrs"), 1);
  const T_AssetTable* oldAssets = scene.GetAssetTable();

  EXPECT_EQ(scene.Reset(), 1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(scene.GetObjectCount(), 0);
  EXPECT_EQ(scene.GetMaterialCount(), 1);
  EXPECT_EQ(scene.GetSelected(), -1);
  EXPECT_EQ(scene.GetFileName(), u"Untitled.lndrs");
  // Reset replaces the asset table rather than clearing it, and the new default material points at
  // the new table.
  EXPECT_NE(scene.GetAssetTable(), oldAssets);
  EXPECT_EQ(scene.GetMaterial(0)->GetAssetTable(), scene.GetAssetTable());
  T_RenderSettings back;
  scene.GetRenderSettings(&back);
  EXPECT_EQ(SettingsBytes(back), SettingsBytes(T_RenderSettings{}));

  // Camera 0 is the same view, unchanged; one new camera follows it.
  ASSERT_EQ(scene.GetCameraCount(), 2);
  EXPECT_EQ(scene.GetCamera(0), camera0);
  EXPECT_EQ(camera0->GetViewType(), VIEW_TOP);
  T_CameraState fresh;
  scene.GetCamera(1)->GetCameraState(&fresh);
  EXPECT_EQ(fresh.ViewType, VIEW_PERSPECTIVE);
  EXPECT_EQ(fresh.Camera.Angle[2], 0.75);
  EXPECT_TRUE(scene.GetCamera(1)->HasFlags(VIEWFLAG_NORMAL_MODE));

  // A second New again keeps camera 0 and replaces the other.
  scene.Reset();
  ASSERT_EQ(scene.GetCameraCount(), 2);
  EXPECT_EQ(scene.GetCamera(0), camera0);
  EXPECT_EQ(scene.GetCamera(2), nullptr);
}

// ---- Render data ----

// Positions of map-free object-space vertices, put through the world matrix in double: the
// oracle for the render mesh's world-space positions.
std::vector<T_Vector3d> WorldPositions(const T_Object3D& object) {
  // The mesh is built with the identity matrix to get object-space positions. These are then
  // transformed with GetMatrix's float matrix, using double arithmetic.
  const MeshPtr local(object.BuildRenderMesh(&kIdentity));
  EXPECT_NE(local, nullptr);
  const MeshData data = ReadMesh(local.get());
  T_Matrix4x4f m;
  object.GetMatrix(&m);
  std::vector<T_Vector3d> world;
  for (const T_Vector3f& v : data.positions.vertices) {
    const double x = v.x, y = v.y, z = v.z;
    // Row vectors are used: row 3 holds the translation and column 3 the projective w, which each
    // point is divided by.
    const double w = x * m.m03 + y * m.m13 + z * m.m23 + m.m33;
    world.push_back({(x * m.m00 + y * m.m10 + z * m.m20 + m.m30) / w,
                     (x * m.m01 + y * m.m11 + z * m.m21 + m.m31) / w,
                     (x * m.m02 + y * m.m12 + z * m.m22 + m.m32) / w});
  }
  return world;
}

// A tolerance of 1e-4 allows for the render mesh's float arithmetic against the double oracle.
void ExpectWorldMesh(const T_MeshBuffer* mesh, const T_Object3D& object) {
  ASSERT_NE(mesh, nullptr);
  const std::vector<T_Vector3d> expected = WorldPositions(object);
  const MeshData data = ReadMesh(mesh);
  ASSERT_EQ(data.positions.vertices.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const T_Vector3f& v = data.positions.vertices[i];
    EXPECT_NEAR(v.x, expected[i].x, 1e-4) << i;
    EXPECT_NEAR(v.y, expected[i].y, 1e-4) << i;
    EXPECT_NEAR(v.z, expected[i].z, 1e-4) << i;
  }
}

// The object is returned so that it can be placed in the same expression that creates it.
T_Object3D* Placed(T_Object3D* object, T_Vector3f position, T_Vector3f rotation, T_Vector3f scale) {
  object->SetPosition(position);
  object->SetRotation(rotation);
  object->SetScale(scale);
  return object;
}

TEST(Scene3D, PrepareRenderBuildsWorldMeshesLightsAndCamera) {
  T_Scene3D scene;
  T_RenderSettings settings;
  settings.SkyLightQuality = 0;
  settings.EnvColor = {0.2f, 0.3f, 0.4f, 0.5f};
  scene.SetRenderSettings(&settings);

  T_Object3D* plane = Placed(new T_GeomPlane(4.0f, 2.0f), {5, 6, 7}, {90, 0, 30}, {2, 1, 1});
  T_Object3D* box = Placed(new T_GeomBox(1.0f, 2.0f, 1.0f, 2.0f, 3.0f), {-1, 2, -3}, {10, 20, 30}, {1, 2, 3});
  auto* grid = new T_GeomFixedMesh;
  {
    // The source is freed right after SetMesh, and the grid is still rendered later. The test
    // relies on the grid not depending on the source buffer.
    T_MeshBuffer* source = nullptr;
    ASSERT_EQ(Mesh_CreatePlaneGrid(&source, 2, 1), 0);
    ASSERT_EQ(grid->SetMesh(source), 0);
    Mesh_Free(source);
  }
  Placed(grid, {0, 0, 10}, {0, 0, 45}, {3, 3, 3});
  auto* dim = new T_LightPlane(1.0f, 1.0f);
  dim->SetEnabled(0);
  auto* lit = new T_LightPlane(2.0f, 3.0f);
  lit->SetColor(1.0, 0.5, 0.0);
  // The multiplier comes back as the colour's fourth component, so this light expects (1, 0.5, 0,
  // 3).
  lit->SetMultiplier(3.0);
  lit->SetNumPatterns(2);
  // The light sits at z = 20, turned 180° about x, and its samples are checked to lie at that
  // height.
  Placed(lit, {0, 0, 20}, {180, 0, 0}, {1, 1, 1});

  const int m1 = scene.AddMaterial();
  const int m2 = scene.AddMaterial();
  scene.AddObject(plane, m1);
  scene.AddObject(dim, 0);
  scene.AddObject(new T_GeomFixedMesh, m2);  // holds no mesh: no entry
  scene.AddObject(box, m2);
  box->MaterialIndex = 99;  // out of range: the default material
  scene.AddObject(lit, 0);
  scene.AddObject(grid, m2);

  // The viewport's camera, as the interface thread left it.
  T_Viewport3DView* view = scene.GetCamera(0);
  view->SetSizes(256, 128, 800, 600);
  view->SetKeepAspect(0);
  T_Matrix4x4d viewMatrixBefore;
  view->GetWorldToScreenMatrix(&viewMatrixBefore);

  T_RenderData data;
  ASSERT_EQ(scene.PrepareRender(&data), 0);

  // Entries follow scene order: plane, box, then grid. The lights and the fixed mesh without a
  // mesh are skipped.
  ASSERT_EQ(data.GeometryCount, 3);
  ExpectWorldMesh(data.Geometries[0].Mesh, *plane);
  EXPECT_EQ(data.Geometries[0].Material, scene.GetMaterial(m1));
  ExpectWorldMesh(data.Geometries[1].Mesh, *box);
  EXPECT_EQ(data.Geometries[1].Material, scene.GetMaterial(0));
  ExpectWorldMesh(data.Geometries[2].Mesh, *grid);
  EXPECT_EQ(data.Geometries[2].Material, scene.GetMaterial(m2));

  // No sky at quality 0; the disabled light is left out.
  ASSERT_EQ(data.LightCount, 1);
  EXPECT_EQ(data.Lights[0].Kind, kRenderLightArea);
  ExpectColor(SetColor(data.Lights[0].Set), 1.0f, 0.5f, 0.0f, 3.0f);
  EXPECT_EQ(LightSamples_GetPatternCount(data.Lights[0].Set), 2u);
  EXPECT_EQ(LightSamples_GetSamplesPerPattern(data.Lights[0].Set), 16u);
  for (uint32_t s = 0; s < 16; ++s) {
    T_Vector3d p;
    LightSamples_GetSample(data.Lights[0].Set, &p, 0, s);
    EXPECT_NEAR(p.z, 20.0, 1e-5);  // on the light, in world space
  }

  // The camera is camera 0's, and taking it left the view as it was.
  ASSERT_NE(data.RenderCamera, nullptr);
  // The render camera must give the same rays as a camera built directly from camera 0.
  ExpectSameRays(*data.RenderCamera, T_Viewport3DRenderCamera(view));
  EXPECT_EQ(view->GetKeepAspect(), 0);
  T_Matrix4x4d viewMatrixAfter;
  view->GetWorldToScreenMatrix(&viewMatrixAfter);
  EXPECT_EQ(std::memcmp(&viewMatrixBefore, &viewMatrixAfter, sizeof viewMatrixAfter), 0);

  ExpectColor(data.EnvColor, 0.2f, 0.3f, 0.4f, 0.5f);
  // The reserved field of a prepared record is 0.
  EXPECT_EQ(data.Reserved, 0);

  // Freeing empties the record: its pointers are set to null and its counts to 0.
  EXPECT_EQ(scene.FreeRenderData(&data), 0);
  EXPECT_EQ(data.Geometries, nullptr);
  EXPECT_EQ(data.GeometryCount, 0);
  EXPECT_EQ(data.Lights, nullptr);
  EXPECT_EQ(data.LightCount, 0);
  EXPECT_EQ(data.RenderCamera, nullptr);
  // Freeing an emptied record again is harmless.
  EXPECT_EQ(scene.FreeRenderData(&data), 0);
  // The scene's materials outlive the render data.
  EXPECT_NE(scene.GetObjectMaterial(0), nullptr);
}

TEST(Scene3D, SkyLightComesFirstOnlyWithQuality) {
  struct Case {
    int32_t quality;
    int32_t lights;
    uint32_t samples;  // per sky pattern
  };
  // A quality beyond the settings window's (kept as a file stores it) is used as its 256.
  for (const Case c : {Case{8, 2, 8}, Case{0, 1, 0}, Case{-3, 1, 0}, Case{300, 2, 256}}) {
    T_Scene3D scene;
    T_RenderSettings settings;
    settings.SkyLightQuality = c.quality;
    settings.EnvColor = {0.7f, 0.8f, 0.9f, 1.5f};
    scene.SetRenderSettings(&settings);
    auto* light = new T_LightPlane(1.0f, 1.0f);
    light->SetNumPatterns(1);
    scene.AddObject(light, 0);

    T_RenderData data;
    ASSERT_EQ(scene.PrepareRender(&data), 0);
    EXPECT_EQ(data.GeometryCount, 0);
    ASSERT_EQ(data.LightCount, c.lights) << c.quality;
    if (c.lights == 2) {
      EXPECT_EQ(data.Lights[0].Kind, kRenderLightSky);
      ExpectColor(SetColor(data.Lights[0].Set), 0.7f, 0.8f, 0.9f, 6.0f);
      // The sky has 65536 patterns whatever its quality, and only the samples per pattern follow
      // the quality.
      EXPECT_EQ(LightSamples_GetPatternCount(data.Lights[0].Set), 65536u);
      EXPECT_EQ(LightSamples_GetSamplesPerPattern(data.Lights[0].Set), c.samples);
    }
    // The area light always comes last, after the sky when there is one.
    EXPECT_EQ(data.Lights[c.lights - 1].Kind, kRenderLightArea);
    scene.FreeRenderData(&data);
  }
}

TEST(Scene3D, PrepareRenderOfAnEmptySceneAndAfterReset) {
  T_Scene3D scene;
  T_RenderSettings settings;
  settings.SkyLightQuality = 0;
  scene.SetRenderSettings(&settings);
  T_RenderData data;
  ASSERT_EQ(scene.PrepareRender(&data), 0);
  EXPECT_EQ(data.GeometryCount, 0);
  EXPECT_EQ(data.LightCount, 0);
  ASSERT_NE(data.RenderCamera, nullptr);
  ExpectSameRays(*data.RenderCamera, T_Viewport3DRenderCamera(scene.GetCamera(0)));
  EXPECT_EQ(scene.FreeRenderData(&data), 0);

  // After New the render still uses camera 0, the view the viewport kept.
  scene.GetCamera(0)->SetViewType(VIEW_FRONT);
  scene.Reset();
  scene.SetRenderSettings(&settings);
  ASSERT_EQ(scene.PrepareRender(&data), 0);
  ExpectSameRays(*data.RenderCamera, T_Viewport3DRenderCamera(scene.GetCamera(0)));
  scene.FreeRenderData(&data);

  // A null record is refused with -1 by both the preparation and the release.
  EXPECT_EQ(scene.PrepareRender(nullptr), -1);
  EXPECT_EQ(scene.FreeRenderData(nullptr), -1);
}

// A scene of every kind of object, the sky and a light that is off.
void AddEveryKind(T_Scene3D* scene) {
  // Twelve objects are added, each with its own new material. In order they are plane, box,
  // pyramid, sphere, torus, circle, cone, cylinder, grid, empty fixed mesh, the lit light at index
  // 10, and the one switched off.
  T_RenderSettings settings;
  settings.SkyLightQuality = 3;
  scene->SetRenderSettings(&settings);
  auto* grid = new T_GeomFixedMesh;
  T_MeshBuffer* source = nullptr;
  ASSERT_EQ(Mesh_CreatePlaneGrid(&source, 3, 2), 0);
  ASSERT_EQ(grid->SetMesh(source), 0);
  Mesh_Free(source);
  auto* light = new T_LightPlane(2.0f, 3.0f);
  light->SetWidthSamples(3);
  light->SetNumPatterns(5);
  auto* off = new T_LightPlane(2.0f, 3.0f);
  off->SetEnabled(0);
  for (T_Object3D* object : std::initializer_list<T_Object3D*>{
           new T_GeomPlane(4.0f, 2.0f), new T_GeomBox(1.0f, 2.0f, 1.0f, 2.0f, 3.0f),
           new T_GeomPyramid(1.0f, 2.0f, 0.5f, 1.0f, 3.0f), new T_GeomSphere(2.0f, 10),
           new T_GeomTorus(3.0f, 1.0f, 0.0f, 7, 5), new T_GeomCircle(2.0f, 9),
           new T_GeomCone(2.0f, 1.0f, 3.0f, 11), new T_GeomCylinder(2.0f, 2.0f, 3.0f, 6), grid,
           new T_GeomFixedMesh, light, off}) {
    scene->AddObject(object, scene->AddMaterial());
  }
}

// The size is a fixed header plus patterns × samples per pattern × sample size. The pattern count
// is widened to 64 bits first, so the product cannot wrap at 32 bits.
uint64_t SetBytes(const T_LightSampleSet* set) {
  return kLightSamplesFixedSize + uint64_t(LightSamples_GetPatternCount(set)) *
                                      LightSamples_GetSamplesPerPattern(set) * sizeof(T_LightSample);
}

// What a render counts before it prepares its scene is what the preparation builds: each
// mesh's faces and bytes exactly, and every light sample set.
TEST(Scene3D, TheRenderDataSizeCountsWhatPrepareRenderBuilds) {
  T_Scene3D scene;
  AddEveryKind(&scene);
  T_RenderDataSize size;
  ASSERT_EQ(scene.GetRenderDataSize(&size), 0);
  T_RenderData data;
  ASSERT_EQ(scene.PrepareRender(&data), 0);

  // The fixed mesh holding none has nothing to build, and no entry.
  ASSERT_EQ(data.GeometryCount, 9);
  EXPECT_EQ(size.GeometryCount, data.GeometryCount);
  uint64_t faces = 0;
  uint64_t built = 0;
  int geometry = 0;
  for (int i = 0; i < scene.GetObjectCount(); ++i) {
    const T_Object3D* object = scene.GetObject(i);
    T_RenderMeshSize mesh;
    // Lights are skipped by the geometry bit, and the empty fixed mesh because GetRenderMeshSize
    // returns false. The entry index advances only for objects that produced a mesh.
    if ((object->GetTypeId() & TYPECAT_GEOMETRY) == 0 || !object->GetRenderMeshSize(&mesh)) continue;
    SCOPED_TRACE(i);
    const T_MeshBuffer* made = data.Geometries[geometry++].Mesh;
    uint64_t bytes = 0;
    ASSERT_NE(Mesh_PeekBlob(made, &bytes), nullptr);
    EXPECT_EQ(mesh.Faces, uint64_t(Mesh_GetFaceCount(made)));
    EXPECT_EQ(mesh.Bytes, bytes);
    faces += mesh.Faces;
    built += bytes;
  }
  EXPECT_EQ(size.FaceCount, faces);
  // An index of -1 means no single part was too large.
  EXPECT_EQ(size.Oversized.Index, -1);

  // The sky and the light that is on.
  ASSERT_EQ(data.LightCount, 2);
  EXPECT_EQ(size.LightCount, 2);
  // The sky uses 65536 patterns of 3 samples each, matching its quality of 3.
  EXPECT_EQ(SetBytes(data.Lights[0].Set), LightSamples_MemoryNeeded(65536, 3));
  const auto* light = static_cast<const T_LightPlane*>(scene.GetObject(10));
  EXPECT_EQ(SetBytes(data.Lights[1].Set), light->GetLightSamplerSize());
  built += SetBytes(data.Lights[0].Set) + SetBytes(data.Lights[1].Set);
  // The estimate covers everything built, plus at most 64 KiB for the rest of the render record.
  EXPECT_GE(size.Bytes, built);
  EXPECT_LT(size.Bytes, built + 64 * 1024);
  scene.FreeRenderData(&data);
}

// Whatever part of the render data cannot be had, the preparation fails as a whole and says
// so: a render never goes on with an object or a light missing. Each allocation made to fail
// alone, and parts too large for any memory.
TEST(Scene3D, APartThatCannotBeBuiltFailsThePreparation) {
  T_Scene3D scene;
  AddEveryKind(&scene);
  T_RenderData data;
  // The first run, with INT64_MAX, lets every allocation through. The call with -1 then returns
  // how many allocations were made and stops the injection.
  Mem_SetDebugAllocFailures(INT64_MAX, 0);
  ASSERT_EQ(scene.PrepareRender(&data), 0);
  const int64_t allocations = Mem_SetDebugAllocFailures(-1, 0);
  scene.FreeRenderData(&data);
  ASSERT_GT(allocations, 20);
  for (int64_t k = 0; k < allocations; ++k) {
    // Each round arms failure at position k for one allocation, then disarms it right after the
    // call, so later test code allocates normally.
    Mem_SetDebugAllocFailures(k, 1);
    const int status = scene.PrepareRender(&data);
    Mem_SetDebugAllocFailures(-1, 0);
    ASSERT_EQ(status, kSceneStatusNoMemory) << "allocation " << k << " of " << allocations;
    // Any failure leaves the record empty, with no geometry, no lights and no camera, so the
    // caller has nothing half-built to free.
    EXPECT_EQ(data.GeometryCount + data.LightCount, 0);
    EXPECT_EQ(data.RenderCamera, nullptr);
  }

  const struct {
    const char* what;
    T_Object3D* object;
  } cases[] = {
      {"a sphere of more faces than a mesh holds", new T_GeomSphere(1.0f, 1000000)},
      {"a light of a trillion samples a pattern",
       [] {
         auto* light = new T_LightPlane(1.0f, 1.0f);
         light->SetWidthSamples(1000000);
         light->SetLengthSamples(1000000);
         return light;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    T_Scene3D alone;
    alone.AddObject(c.object, 0);
    T_RenderDataSize size;
    alone.GetRenderDataSize(&size);
    EXPECT_GT(size.Bytes, uint64_t{1} << 40);
    // Past what one block holds: the check before a render names it.
    EXPECT_EQ(size.Oversized.Index, 0);
    EXPECT_EQ(size.Oversized.TypeId, c.object->GetTypeId());
    EXPECT_EQ(alone.PrepareRender(&data), kSceneStatusNoMemory);
  }
}

}  // namespace
