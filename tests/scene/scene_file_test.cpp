// Scene files: the byte layout of every chunk, save -> load -> save round trips, the repairs
// made while reading, and refused files and failed saves that leave everything as it was.

#include "scene/scene_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "scene/chunk_file.h"
#include "scene/fixed_mesh.h"
#include "scene/mem_stream.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/scene/mesh_checks.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Checks the scene file format end to end: scenes are built in memory, written with SaveToFile,
// and the bytes are compared against hand-built images and field offsets, then loaded back,
// re-saved, patched, cut or corrupted. Get and Put read and write raw values at byte offsets,
// Image builds expected bytes, and Walk follows the chunk size words that ChunkOffset, ResizeChunk
// and RemoveChunk rely on. SceneFileTest gives each test its own temporary folder, and Save and
// Load pass every image through a real file in it. RefusedFileTest snapshots a rich scene before
// any refused load and compares it again in TearDown, so every load a test makes on it must leave
// it untouched.
constexpr uint32_t kTypeFileHeader = 1;
constexpr uint32_t kTypeEnd = 2;
// Scene chunk types sit apart from the framing types 1 and 2; Walk compares them against the type
// word at chunk offset 8.
constexpr uint32_t kTypeSceneHeader = 0x10001;
constexpr uint32_t kTypeCamera = 0x10002;
constexpr uint32_t kTypeObject = 0x10003;
constexpr uint32_t kTypeMaterial = 0x10004;
constexpr uint32_t kTypeAsset = 0x10005;

// Reads through memcpy, so odd offsets such as the light's doubles work. A read past the end
// records a non-fatal failure and returns a zero value, so the remaining checks still run.
template <class T> T Get(const Bytes& bytes, size_t at) {
  T value{};
  if (at + sizeof value > bytes.size()) {
    ADD_FAILURE() << "read past the file at " << at;
    return value;
  }
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// ASSERT_LE in a void helper returns only from Put, so an out-of-range write leaves the file
// unchanged and the calling test goes on.
template <class T> void Put(Bytes* bytes, size_t at, T value) {
  ASSERT_LE(at + sizeof value, bytes->size());
  std::memcpy(bytes->data() + at, &value, sizeof value);
}

// Appends little-endian fields, for images written out by hand.
struct Image {
  // The image built so far; each Add, Header or Zeros appends to its end.
  Bytes bytes;
  // Copies the value's in-memory bytes, so the width of T decides how many bytes are added:
  // int32_t adds 4 and double adds 8. It returns *this so that calls can be chained.
  template <class T> Image& Add(T value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
    return *this;
  }
  // A chunk header is 16 bytes: the size word, a zero word, the type word and the four tag
  // characters. The size counts the header too, so the end chunk is Header(16, kTypeEnd) with
  // nothing after it.
  Image& Header(uint32_t size, uint32_t type) {
    Add(size).Add(uint32_t{0}).Add(type);
    for (char c : {'L', 'N', 'D', 'R'}) Add(c);
    return *this;
  }
  Image& Zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
};

// One chunk as Walk finds it: its byte offset in the file, and its size and type words.
struct ChunkAt {
  size_t offset;
  uint32_t size;
  uint32_t type;
};

// The chunks after the file header, end chunk included, as a reader walks them.
std::vector<ChunkAt> Walk(const Bytes& file) {
  // Word 0 is the file header's own size (36 for a good file), so walking starts right after it.
  // The loop stops at the end chunk, when fewer than 16 bytes remain, or at a size below 16, which
  // would never move past the header and would loop forever at size 0.
  std::vector<ChunkAt> chunks;
  size_t at = Get<uint32_t>(file, 0);
  while (at + 16 <= file.size()) {
    const ChunkAt chunk{at, Get<uint32_t>(file, at), Get<uint32_t>(file, at + 8)};
    chunks.push_back(chunk);
    if (chunk.type == kTypeEnd || chunk.size < 16) break;
    at += chunk.size;
  }
  return chunks;
}

// Offset of the n-th chunk of a type.
size_t ChunkOffset(const Bytes& file, uint32_t type, int n = 0) {
  // n-- == 0 counts down over matching chunks only, so n = 1 returns the second chunk of that
  // type. When no chunk matches, the failure is recorded and 0 is returned, which points at the
  // file header.
  for (const ChunkAt& chunk : Walk(file)) {
    if (chunk.type == type && n-- == 0) return chunk.offset;
  }
  ADD_FAILURE() << "no chunk of type " << type;
  return 0;
}

// Cuts or zero-pads the chunk at `offset` to `size` bytes and updates its size word.
void ResizeChunk(Bytes* file, size_t offset, uint32_t size) {
  // A smaller size erases the chunk's last bytes, and a larger one inserts zeros at its end. For
  // example, cutting a 672-byte plane to 671 drops its final byte. Every later chunk shifts, so
  // offsets found before the call are stale afterwards.
  const uint32_t old = Get<uint32_t>(*file, offset);
  if (size < old) {
    file->erase(file->begin() + static_cast<std::ptrdiff_t>(offset + size),
                file->begin() + static_cast<std::ptrdiff_t>(offset + old));
  } else {
    // size - old is computed in uint32_t, and this branch runs only when size >= old, so it never
    // wraps.
    file->insert(file->begin() + static_cast<std::ptrdiff_t>(offset + old), size - old, 0);
  }
  Put(file, offset, size);
}

void RemoveChunk(Bytes* file, size_t offset) {
  // Erases the whole chunk, header included. Later chunks move down by its size, so the walk still
  // reaches the end chunk.
  const uint32_t size = Get<uint32_t>(*file, offset);
  file->erase(file->begin() + static_cast<std::ptrdiff_t>(offset),
              file->begin() + static_cast<std::ptrdiff_t>(offset + size));
}

// Widens unit by unit, which suits the ASCII paths and names used here.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

Bytes ReadFile(const fs::path& path) {
  // A path that cannot be opened gives an empty vector, which compares unequal to any saved image.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  // trunc replaces any previous contents, so a shorter image never keeps the tail of a longer one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::u16string LongName(size_t length) {
  std::u16string name;
  // Unit k is 'A' + k % 26, so each stored unit can be checked against name[k].
  for (size_t i = 0; i < length; ++i) name.push_back(static_cast<char16_t>(u'A' + i % 26));
  return name;
}

T_MaterialParams FirstParams() {
  // Every colour and level is distinct, so each material offset check finds its own value. In the
  // file, slots 0 to 4 read back as the pairs {1,1},{1,2},{0,3},{0,0},{1,1}.
  T_MaterialParams p;
  p.DiffuseColor = {0.125f, 0.25f, 0.5f, 0.75f};
  p.SpecularColor = {0.5f, 0.5f, 0.25f, 1.0f};
  p.ReflectColor = {0.0f, 0.25f, 1.0f, 0.5f};
  p.ExtraColor = {1.0f, 0.0f, 0.0f, 0.25f};
  p.SpecularLevel = 0.375f;
  p.SpecularPeak = 3.0f;
  p.SpecularHillside = 4.5f;
  p.ReflectAmount = 0.5f;
  p.ExtraAmount = 0.25f;
  p.SpecularOn = 0;
  p.ReflectOn = 1;
  p.ExtraOn = 1;
  p.ReflectMode = 3;
  p.ExtraMode = 4;
  p.TextureSlots[0] = {1, 1};
  p.TextureSlots[1] = {1, 2};
  p.TextureSlots[2] = {0, 3};
  p.TextureSlots[4] = {1, 1};
  p.TextureSlots[5] = {1, 2};  // not stored
  return p;
}

T_MaterialParams SecondParams() {
  // Fields not set keep T_MaterialParams' defaults.
  T_MaterialParams p;
  p.DiffuseColor = {1.0f, 0.5f, 0.0f, 1.0f};
  p.TextureSlots[0] = {1, 3};
  p.TextureSlots[2] = {1, 2};
  return p;
}

std::unique_ptr<T_GeomFixedMesh> GridMesh(uint32_t columns, uint32_t rows) {
  // The grid buffer is freed once SetMesh has taken it. The results are EXPECTs, so a failure
  // still returns an object to the caller.
  T_MeshBuffer* grid = nullptr;
  EXPECT_EQ(Mesh_CreatePlaneGrid(&grid, columns, rows), 0);
  auto object = std::make_unique<T_GeomFixedMesh>();
  EXPECT_EQ(object->SetMesh(grid), 0);
  Mesh_Free(grid);
  return object;
}

// Position, rotation, scale, colour and name differ per object.
void Place(T_Object3D* object, int i, const std::u16string& name) {
  // Object i gets position (i, 2i, -i), rotation (10i, 20, -30), scale (1, 2, 0.5 + i) and one of
  // two colours by parity. The offset checks in the layout test expect exactly these values.
  const auto f = static_cast<float>(i);
  object->SetPosition({f, 2.0f * f, -f});
  object->SetRotation({10.0f * f, 20.0f, -30.0f});
  object->SetScale({1.0f, 2.0f, 0.5f + f});
  object->SetColor(i % 2 == 0 ? 0xFF00FF00u : 0x00FF00FFu);
  object->SetName(name.c_str());
}

// One object of every kind (the plane with a 300-character name), two materials with
// texture slots, two textures and an alias, camera 0 looking from the top.
void BuildRichScene(T_Scene3D* scene) {
  // Textures come back as entries 1 and 2, entry 3 is appended and made an alias of 1, and
  // materials 1 and 2 follow the default material 0. Each ASSERT stops only this helper, not the
  // calling test.
  T_AssetTable* assets = scene->GetAssetTable();
  ASSERT_EQ(assets->AddTexture(u"textures/wood.png", 22000), 1);
  ASSERT_EQ(assets->AddTexture(u"textures/rock.png", 18000), 2);
  ASSERT_EQ(assets->AppendEntry(), 3);
  ASSERT_EQ(assets->MakeAlias(3, 1), 1);
  T_Material* material = nullptr;
  ASSERT_EQ(scene->AddMaterial(&material), 1);
  const T_MaterialParams first = FirstParams();
  material->SetParams(&first);
  ASSERT_EQ(scene->AddMaterial(&material), 2);
  const T_MaterialParams second = SecondParams();
  material->SetParams(&second);
  scene->GetCamera(0)->SetViewType(VIEW_TOP);

  auto pyramid = std::make_unique<T_GeomPyramid>(1.0f, 2.0f, 3.0f, 4.0f, 5.0f);
  pyramid->SetForceBox(0);
  auto cone = std::make_unique<T_GeomCone>(1.5f, 0.5f, 3.0f, 10);
  cone->SetForceCylinder(0);
  auto light = std::make_unique<T_LightPlane>(30.0f, 40.0f);
  light->SetColor(0.5, 0.25, 2.0);
  light->SetMultiplier(3.0);
  light->SetEnabled(0);
  light->SetWidthSamples(5);
  light->SetLengthSamples(6);
  light->SetNumPatterns(7);
  std::vector<std::unique_ptr<T_Object3D>> objects;
  // The order fixes the kind word at object offset 652: plane 0, pyramid 1, box 2, circle 3,
  // sphere 4, cone 5, cylinder 6, torus 7, fixed mesh 8 and light 9.
  objects.push_back(std::make_unique<T_GeomPlane>(10.0f, 20.0f));
  objects.push_back(std::move(pyramid));
  objects.push_back(std::make_unique<T_GeomBox>(6.0f, 7.0f, 6.0f, 7.0f, 8.0f));
  objects.push_back(std::make_unique<T_GeomCircle>(3.0f, 12));
  objects.push_back(std::make_unique<T_GeomSphere>(4.0f, 16));
  objects.push_back(std::move(cone));
  objects.push_back(std::make_unique<T_GeomCylinder>(2.0f, 2.0f, 5.0f, 9));
  objects.push_back(std::make_unique<T_GeomTorus>(5.0f, 1.0f, 30.0f, 24, 12));
  objects.push_back(GridMesh(2, 1));
  objects.push_back(std::move(light));
  for (size_t i = 0; i < objects.size(); ++i) {
    const int index = static_cast<int>(i);
    Place(objects[i].get(), index, i == 0 ? LongName(300) : u"object " + Widen(std::to_string(i)));
    // release hands ownership to the scene. Material indices cycle 0, 1, 2, so object 9 is on
    // material 0.
    scene->AddObject(objects[i].release(), index % 3);
  }
}

class SceneFileTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer, and it creates
  // the folder with owner-only access.
  void SetUp() override {
    // Memory-backed when the machine has it: the refusal tests write thousands of files.
    std::string name = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    name += "/scene_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    Dir = name;
  }
  void TearDown() override {
    std::error_code error;
    // Permissions are restored before removal because a test may leave Dir read-only. Errors are
    // collected and ignored so that cleanup never fails a test.
    fs::permissions(Dir, fs::perms::owner_all, error);
    fs::remove_all(Dir, error);
  }

  std::u16string PathOf(const std::string& name) const { return Widen((Dir / name).string()); }

  // Each call with the default name overwrites saved.lndrs. The bytes returned are whatever
  // reached the disk, so a failed save shows up as a changed or empty image.
  Bytes Save(const T_Scene3D& scene, const std::string& name = "saved.lndrs") {
    EXPECT_EQ(scene.SaveToFile(PathOf(name)), 1);
    return ReadFile(Dir / name);
  }

  int Load(T_Scene3D* scene, const Bytes& file) {
    // Every load goes through the same load.lndrs. The return value is 1 when the file was taken
    // and 0 when it was refused.
    WriteFile(Dir / "load.lndrs", file);
    return scene->LoadFromFile(PathOf("load.lndrs"));
  }

  // Everything a file stores, plus what a load must not touch when it fails.
  struct Snapshot {
    // The saved bytes catch any change in content, and the three pointers catch objects that were
    // replaced even when their content is equal.
    Bytes saved;
    std::u16string fileName;
    T_Viewport3DView* camera0;
    T_Material* material0;
    T_AssetTable* assets;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take(const T_Scene3D& scene) {
    // Saves under snapshot.lndrs so that a snapshot never overwrites saved.lndrs or load.lndrs.
    return {Save(scene, "snapshot.lndrs"), scene.GetFileName(), scene.GetCamera(0), scene.GetMaterial(0),
            scene.GetAssetTable()};
  }

  // The per-test folder made in SetUp; every file that a test writes lives under it.
  fs::path Dir;
};

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(SceneFileTest, NewSceneIsTheExact308ByteImage) {
  T_Scene3D scene;
  Image e;
  // The file header is 16 header bytes, the 15 magic characters (the string iterates without its
  // terminator, hence the explicit NUL) and version 1: 16 + 16 + 4 = 36.
  e.Header(36, kTypeFileHeader);
  for (char c : std::string("LUNEDRA_SCN_BIN")) e.Add(c);
  e.Add('\0').Add(uint32_t{1});
  // The scene header holds 27 four-byte fields after its 16-byte header: 16 + 108 = 124. Its first
  // field, at file offset 36 + 16, is the render camera index.
  e.Header(124, kTypeSceneHeader).Add(int32_t{0});
  e.Add(int32_t{256}).Add(int32_t{128}).Add(int32_t{3}).Add(int32_t{0x10001}).Add(0.5f).Add(int32_t{100});
  for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.7f, 0.8f, 0.9f, 1.0f}) e.Add(v);
  e.Add(int32_t{32});
  for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}) e.Add(v);
  e.Add(int32_t{0}).Add(int32_t{0}).Add(int32_t{32});
  // The camera of a new scene: distance 150, tilt 0.35, turn 0.75, field of view 0.5.
  e.Header(132, kTypeCamera);
  // Ten doubles at chunk offsets 16 to 88; the last one, at 88, is the field of view.
  for (double v : {0.0, 0.0, 150.0, 0.0, 0.35, 0.75, 0.0, 0.0, 0.0, 0.5}) e.Add(v);
  e.Add(int32_t{0}).Add(int32_t{1}).Add(1.0).Add(100000.0);
  // Seen from the camera chunk's start, the view code is at 96, the near and far planes at 104 and
  // 112, the flags at 120, the shade style at 124 and the int that follows at 128.
  e.Add(int32_t{VIEWFLAG_SHADED | VIEWFLAG_NORMAL_MODE | VIEWFLAG_GRID}).Add(int32_t{2}).Add(int32_t{0});
  e.Header(16, kTypeEnd);
  // 36 + 124 + 132 + 16 = 308.
  ASSERT_EQ(e.bytes.size(), 308u);
  EXPECT_EQ(Save(scene), e.bytes);
}

TEST_F(SceneFileTest, EveryChunkOfARichSceneStandsAtItsOffsets) {
  T_Scene3D scene;
  BuildRichScene(&scene);
  const Bytes file = Save(scene);
  // Object 8 is the grid mesh. Its blob size comes from SaveMeshBlob(nullptr), because the
  // fixed-mesh chunk is 664 bytes plus the blob.
  const auto* mesh = dynamic_cast<const T_GeomFixedMesh*>(scene.GetObject(8));
  ASSERT_NE(mesh, nullptr);
  const int blob = mesh->SaveMeshBlob(nullptr);
  ASSERT_GT(blob, 0);
  // Walk skips the file header, so this list has 18 entries: scene header, camera, ten objects,
  // two materials, three textures and the end chunk. The object chunks are therefore at indices 2
  // to 11.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {kTypeSceneHeader, 124}, {kTypeCamera, 132},   {kTypeObject, 672},         {kTypeObject, 692},
      {kTypeObject, 680},      {kTypeObject, 668},   {kTypeObject, 672},         {kTypeObject, 692},
      {kTypeObject, 684},      {kTypeObject, 676},   {kTypeObject, 664u + blob}, {kTypeObject, 712},
      {kTypeMaterial, 548},    {kTypeMaterial, 548}, {kTypeAsset, 68},           {kTypeAsset, 68},
      {kTypeAsset, 68},        {kTypeEnd, 16}};
  const std::vector<ChunkAt> chunks = Walk(file);
  ASSERT_EQ(chunks.size(), expected.size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, expected[i].first) << i;
    EXPECT_EQ(chunks[i].size, expected[i].second) << i;
    // Every chunk has a zero second word and the tag at offset 12.
    EXPECT_EQ(Get<uint32_t>(file, chunks[i].offset + 4), 0u) << i;
    EXPECT_EQ(std::memcmp(file.data() + chunks[i].offset + 12, "LNDR", 4), 0) << i;
  }
  // The end chunk is the file's last 16 bytes, so nothing follows it.
  EXPECT_EQ(chunks.back().offset + 16, file.size());

  // Camera: view code 2 for the top view.
  EXPECT_EQ(Get<int32_t>(file, chunks[1].offset + 96), 2);

  // Common part of every object: number, material, colour, matrix and transform.
  for (int i = 0; i < 10; ++i) {
    // The common part of an object is laid out as: number at 16, material at 20, colour floats at
    // 24 to 36, name at 40 to 552, matrix at 552 to 616, position at 616, rotation at 628, scale
    // at 640 and kind at 652.
    const size_t at = chunks[2 + static_cast<size_t>(i)].offset;
    const T_Object3D* object = scene.GetObject(i);
    SCOPED_TRACE(i);
    // Objects are numbered from 1 in the file.
    EXPECT_EQ(Get<int32_t>(file, at + 16), i + 1);
    EXPECT_EQ(Get<int32_t>(file, at + 20), i % 3);
    // The even colour is stored as the floats (0, 1, 0, 1) and the odd colour as (1, 0, 1, 0).
    const float green = i % 2 == 0 ? 1.0f : 0.0f;
    EXPECT_EQ(Get<float>(file, at + 24), 1.0f - green);
    EXPECT_EQ(Get<float>(file, at + 28), green);
    EXPECT_EQ(Get<float>(file, at + 32), 1.0f - green);
    EXPECT_EQ(Get<float>(file, at + 36), green);
    T_Matrix4x4f matrix;
    object->GetMatrix(&matrix);
    EXPECT_EQ(std::memcmp(file.data() + at + 552, &matrix, 64), 0);
    EXPECT_EQ(Get<float>(file, at + 616), static_cast<float>(i));
    EXPECT_EQ(Get<float>(file, at + 624), -static_cast<float>(i));
    EXPECT_EQ(Get<float>(file, at + 628), 10.0f * static_cast<float>(i));
    EXPECT_EQ(Get<float>(file, at + 644), 2.0f);
    EXPECT_EQ(Get<float>(file, at + 648), 0.5f + static_cast<float>(i));
    // The kind word equals i only because of the object order in BuildRichScene.
    EXPECT_EQ(Get<int32_t>(file, at + 652), i);
  }
  // The 300-character name keeps its first 255 characters and a terminator.
  const std::u16string name = LongName(300);
  const size_t plane = chunks[2].offset;
  // The name field holds 256 units (512 bytes). Of the 300 units, the first 255 are kept, and the
  // terminator goes in unit 255 at offset 40 + 510.
  for (size_t u = 0; u < 255; ++u) ASSERT_EQ(Get<char16_t>(file, plane + 40 + 2 * u), name[u]) << u;
  EXPECT_EQ(Get<char16_t>(file, plane + 40 + 510), 0);
  // Object 1 is named "object 1", so its first unit is 'o'.
  EXPECT_EQ(Get<std::u16string::value_type>(file, chunks[3].offset + 40), u'o');

  // chunk is an index into Walk's list, not a byte offset; offset is counted from that chunk's
  // start.
  struct Word {
    size_t chunk;
    size_t offset;
    int32_t value;
  };
  struct Float {
    size_t chunk;
    size_t offset;
    float value;
  };
  // Maps an object index to its chunk index: the scene header and camera come first.
  const auto P = [](size_t object) { return 2 + object; };
  // Fields specific to each kind start at offset 656, after the common part. The expected values
  // follow the constructor arguments and setters used in BuildRichScene.
  const Word words[] = {
      {P(0), 664, 1},  {P(0), 668, 1},                                   // plane
      {P(1), 676, 1},  {P(1), 680, 1},  {P(1), 684, 1}, {P(1), 688, 0},  // pyramid
      {P(2), 668, 1},  {P(2), 672, 1},  {P(2), 676, 1},                  // box
      {P(3), 660, 12}, {P(3), 664, 1},                                   // circle
      {P(4), 660, 16}, {P(4), 664, 32}, {P(4), 668, 0},                  // sphere
      {P(5), 668, 10}, {P(5), 672, 1},  {P(5), 676, 1}, {P(5), 680, 1}, {P(5), 684, 0},
      {P(5), 688, 0},                                                                    // cone
      {P(6), 664, 9},  {P(6), 668, 1},  {P(6), 672, 1}, {P(6), 676, 1}, {P(6), 680, 0},  // cylinder
      {P(7), 668, 24}, {P(7), 672, 12},                                                  // torus
      {P(8), 656, 8},  {P(8), 660, 0},                                                   // fixed mesh
      {P(9), 656, 0},  {P(9), 700, 5},  {P(9), 704, 6}, {P(9), 708, 7},                  // light
  };
  for (const Word& w : words)
    EXPECT_EQ(Get<int32_t>(file, chunks[w.chunk].offset + w.offset), w.value) << w.chunk << " +" << w.offset;
  const Float floats[] = {
      {P(0), 656, 10.0f}, {P(0), 660, 20.0f}, {P(1), 656, 1.0f}, {P(1), 660, 2.0f}, {P(1), 664, 3.0f},
      {P(1), 668, 4.0f},  {P(1), 672, 5.0f},  {P(2), 656, 6.0f}, {P(2), 660, 7.0f}, {P(2), 664, 8.0f},
      {P(3), 656, 3.0f},  {P(4), 656, 4.0f},  {P(5), 656, 1.5f}, {P(5), 660, 0.5f}, {P(5), 664, 3.0f},
      {P(6), 656, 2.0f},  {P(6), 660, 5.0f},  {P(7), 656, 5.0f}, {P(7), 660, 1.0f}, {P(7), 664, 30.0f},
      {P(9), 692, 30.0f}, {P(9), 696, 40.0f},
  };
  for (const Float& f : floats)
    EXPECT_EQ(Get<float>(file, chunks[f.chunk].offset + f.offset), f.value) << f.chunk << " +" << f.offset;
  // The light's doubles at chunk offsets 4 mod 8.
  const size_t light = chunks[P(9)].offset;
  // 660, 668, 676 and 684: the three colour components passed to SetColor, then the multiplier
  // 3.0.
  EXPECT_EQ(Get<double>(file, light + 660), 0.5);
  EXPECT_EQ(Get<double>(file, light + 668), 0.25);
  EXPECT_EQ(Get<double>(file, light + 676), 2.0);
  EXPECT_EQ(Get<double>(file, light + 684), 3.0);
  // The fixed mesh's blob, raw.
  Bytes stored(static_cast<size_t>(blob));
  // A second call with a buffer writes the blob, which must match the chunk bytes from offset 664
  // onward.
  mesh->SaveMeshBlob(stored.data());
  EXPECT_EQ(std::memcmp(file.data() + chunks[P(8)].offset + 664, stored.data(), stored.size()), 0);

  // Materials 1 and 2.
  const size_t m1 = chunks[12].offset;
  EXPECT_EQ(Get<int32_t>(file, m1 + 16), 1);
  EXPECT_EQ(Get<int32_t>(file, chunks[13].offset + 16), 2);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Get<int32_t>(file, m1 + 20 + 4 * static_cast<size_t>(k)), 16);
  const float colors[] = {0.125f, 0.25f, 0.5f, 0.75f, 0.5f, 0.5f, 0.25f, 1.0f,
                          0.0f,   0.25f, 1.0f, 0.5f,  1.0f, 0.0f, 0.0f,  0.25f};
  for (size_t k = 0; k < 16; ++k) EXPECT_EQ(Get<float>(file, m1 + 36 + 4 * k), colors[k]) << k;
  const float levels[] = {0.375f, 3.0f, 4.5f, 0.5f, 0.25f};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(Get<float>(file, m1 + 292 + 4 * k), levels[k]) << k;
  const int32_t switches[] = {0, 1, 1, 3, 4};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(Get<int32_t>(file, m1 + 356 + 4 * k), switches[k]) << k;
  const int32_t textures[] = {1, 1, 1, 2, 0, 3, 0, 0, 1, 1};
  for (size_t k = 0; k < 10; ++k) EXPECT_EQ(Get<int32_t>(file, m1 + 420 + 4 * k), textures[k]) << k;
  // Unused slots, texture slot 5 included, are zero.
  const auto zero = [&file](size_t from, size_t to) {
    for (size_t b = from; b < to; ++b) ASSERT_EQ(file[b], 0) << b;
  };
  zero(m1 + 100, m1 + 292);
  zero(m1 + 312, m1 + 356);
  zero(m1 + 376, m1 + 420);
  // 460 to 548 is where a sixth slot pair would go, so slot 5's {1, 2} must not appear.
  zero(m1 + 460, m1 + 548);

  // Textures: entry 3 aliases entry 1 and stores its path; entry 2 keeps the gamma it was
  // asked for although its picture is missing.
  const char16_t* paths[] = {u"textures/wood.png", u"textures/rock.png", u"textures/wood.png"};
  const int32_t gammas[] = {22000, 18000, 22000};
  for (size_t k = 0; k < 3; ++k) {
    const size_t at = chunks[14 + k].offset;
    SCOPED_TRACE(k);
    EXPECT_EQ(Get<int32_t>(file, at + 16), static_cast<int32_t>(k + 1));
    EXPECT_EQ(Get<int32_t>(file, at + 20), gammas[k]);
    EXPECT_EQ(Get<int32_t>(file, at + 24), 18);
    for (size_t u = 0; u < 17; ++u) EXPECT_EQ(Get<char16_t>(file, at + 28 + 2 * u), paths[k][u]);
    zero(at + 62, at + 68);
  }
}

TEST_F(SceneFileTest, NamesAreCutAt255UnitsWithoutSplittingASurrogatePair) {
  struct Case {
    size_t before;        // plain units before the pair
    size_t storedLength;  // units stored
  };
  // 253 'a's put the pair at units 253 and 254, so cutting at 255 keeps it whole. 254 'a's put it
  // at 254 and 255, so the cut falls back to 254 units. 10 'a's give 13 units, which fit whole.
  for (const Case& c : {Case{253, 255}, Case{254, 254}, Case{10, 13}}) {
    std::u16string name(c.before, u'a');
    name +=
        u"\xD83D\xDE00"
        u"b";
    T_Scene3D scene;
    auto* plane = new T_GeomPlane(1.0f, 1.0f);
    plane->SetName(name.c_str());
    scene.AddObject(plane, 0);
    const Bytes file = Save(scene);
    const size_t at = ChunkOffset(file, kTypeObject);
    for (size_t u = 0; u < c.storedLength; ++u) ASSERT_EQ(Get<char16_t>(file, at + 40 + 2 * u), name[u]) << u;
    EXPECT_EQ(Get<char16_t>(file, at + 40 + 2 * c.storedLength), 0) << c.before;
    T_Scene3D loaded;
    ASSERT_EQ(Load(&loaded, file), 1);
    // The loaded name has the same cut as the stored bytes, with no lone high surrogate.
    EXPECT_EQ(loaded.GetObject(0)->GetName(), name.substr(0, c.storedLength));
  }
}

TEST_F(SceneFileTest, ViewTypesHaveTheirFileCodes) {
  const int32_t typeOfCode[] = {VIEW_PERSPECTIVE, VIEW_ORTHOGRAPHIC, VIEW_TOP,  VIEW_LEFT,  VIEW_RIGHT,
                                VIEW_BOTTOM,      VIEW_FRONT,        VIEW_BACK, VIEW_CAMERA};
  // Codes 0 to 8 follow typeOfCode's order in both directions.
  for (int32_t code = 0; code < 9; ++code) {
    EXPECT_EQ(SceneFile_ViewType(code), typeOfCode[code]);
    EXPECT_EQ(SceneFile_ViewCode(typeOfCode[code]), code);
  }
  // Out-of-range values map to the perspective view one way and to code 0 the other, including
  // INT32_MIN.
  for (int32_t other : {9, 12, -1, std::numeric_limits<int32_t>::min()}) {
    EXPECT_EQ(SceneFile_ViewType(other), VIEW_PERSPECTIVE) << other;
    EXPECT_EQ(SceneFile_ViewCode(other), 0) << other;
  }
}

// ---------------------------------------------------------------------------------------------
// Round trip

void ExpectSameObject(const T_Object3D& a, const T_Object3D& b) {
  // a is the loaded object and b the source. The name check cuts b at 255 units, and substr leaves
  // a shorter name whole.
  EXPECT_EQ(a.GetTypeId(), b.GetTypeId());
  EXPECT_EQ(a.GetName(), b.GetName().substr(0, 255));
  EXPECT_EQ(a.GetColor(), b.GetColor());
  EXPECT_EQ(a.MaterialIndex, b.MaterialIndex);
  EXPECT_EQ(std::memcmp(&a.Position, &b.Position, sizeof a.Position), 0);
  EXPECT_EQ(std::memcmp(&a.Rotation, &b.Rotation, sizeof a.Rotation), 0);
  EXPECT_EQ(std::memcmp(&a.Scale, &b.Scale, sizeof a.Scale), 0);
  EXPECT_EQ(std::memcmp(&a.Matrix, &b.Matrix, sizeof a.Matrix), 0);
  ASSERT_EQ(a.GetParamCount(), b.GetParamCount());
  for (int p = 0; p < a.GetParamCount(); ++p) {
    // Parameters are compared through zeroed 24-byte buffers, so GetParam must write no more than
    // 24 bytes for any parameter.
    unsigned char va[24] = {}, vb[24] = {};
    a.GetParam(p, va);
    b.GetParam(p, vb);
    EXPECT_EQ(std::memcmp(va, vb, sizeof va), 0) << "parameter " << p;
  }
}

TEST_F(SceneFileTest, SaveLoadSaveGivesBackTheSceneAndTheSameBytes) {
  T_Scene3D scene;
  BuildRichScene(&scene);
  T_RenderSettings settings;
  settings.Width = 640;
  settings.FilterRadius = 1.25f;
  settings.ReservedColor1 = {0.5f, 0.25f, 0.125f, 0.0f};
  settings.ReflectionDepth = 3;
  settings.SkyLightQuality = 256;
  scene.SetRenderSettings(&settings);
  // The render settings set above go into the scene header, so the byte comparison below covers
  // them as well.
  const Bytes first = Save(scene);

  T_Scene3D loaded;
  // A file name set before the load is expected to be replaced, as checked at the end.
  loaded.SetFileName(u"other.lndrs");
  ASSERT_EQ(Load(&loaded, first), 1);
  EXPECT_EQ(Save(loaded, "again.lndrs"), first);

  ASSERT_EQ(loaded.GetObjectCount(), scene.GetObjectCount());
  for (int i = 0; i < scene.GetObjectCount(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameObject(*loaded.GetObject(i), *scene.GetObject(i));
  }
  const auto* light = dynamic_cast<const T_LightPlane*>(loaded.GetObject(9));
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->GetNumPatterns(), 7);
  EXPECT_EQ(light->IsEnabled(), 0);
  const auto* mesh = dynamic_cast<const T_GeomFixedMesh*>(loaded.GetObject(8));
  ASSERT_NE(mesh, nullptr);
  EXPECT_GT(mesh->SaveMeshBlob(nullptr), 0);

  // Three materials: the default 0 and the two from the file.
  ASSERT_EQ(loaded.GetMaterialCount(), 3);
  T_MaterialParams params;
  loaded.GetMaterial(1)->GetParams(&params);
  T_MaterialParams expected = FirstParams();
  expected.TextureSlots[5] = {0, 0};  // not stored: the default
  EXPECT_EQ(std::memcmp(&params, &expected, sizeof params), 0);

  const T_AssetTable* assets = loaded.GetAssetTable();
  // Four entries: entry 0 and the three stored textures.
  ASSERT_EQ(assets->GetTextureCount(), 4);
  EXPECT_EQ(assets->GetTexturePath(2), u"textures/rock.png");
  EXPECT_EQ(assets->GetTextureRequestedGamma(2), 18000);
  EXPECT_EQ(assets->ResolveIndex(3), 1);

  T_RenderSettings read;
  loaded.GetRenderSettings(&read);
  EXPECT_EQ(std::memcmp(&read, &settings, sizeof read), 0);
  EXPECT_EQ(loaded.GetCameraCount(), 1);
  EXPECT_EQ(loaded.GetCamera(0)->GetViewType(), VIEW_TOP);
  EXPECT_EQ(loaded.GetSelected(), -1);
  // The file name is the caller's to set.
  EXPECT_EQ(loaded.GetFileName(), u"Untitled.lndrs");
}

// Render settings beyond what the settings window offers (from another build, or set through
// the engine) are the render's to clamp: a file that holds them saves back byte for byte.
TEST_F(SceneFileTest, RenderSettingsBeyondTheWindowsRangesSaveBackAsStored) {
  // Each value is written, read back and saved again unchanged, including INT32_MIN and INT32_MAX.
  for (const int32_t quality : {300, 257, -5, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(quality);
    T_Scene3D scene;
    T_RenderSettings settings;
    settings.SkyLightQuality = quality;
    settings.GILevel = 20;
    settings.Width = 5000;
    settings.Height = -3;
    scene.SetRenderSettings(&settings);
    const Bytes first = Save(scene);
    T_Scene3D loaded;
    ASSERT_EQ(Load(&loaded, first), 1);
    T_RenderSettings read;
    loaded.GetRenderSettings(&read);
    EXPECT_EQ(std::memcmp(&read, &settings, sizeof read), 0);
    EXPECT_EQ(Save(loaded, "again.lndrs"), first);
  }
}

// Saves and loads share one image buffer, which grows and shrinks with the files: large and
// small files in turn, and a refused one between them, must each come out exactly.
TEST_F(SceneFileTest, LargeAndSmallFilesInTurnLoadAndSaveExactly) {
  T_Scene3D large;
  // A 200 by 100 grid makes the file larger than 1,000,000 bytes, so the shared buffer must grow
  // well past a small scene's 308.
  large.AddObject(GridMesh(200, 100).release(), 0);
  const Bytes largeFile = Save(large, "large.lndrs");
  ASSERT_GT(largeFile.size(), 1000000u);
  const Bytes smallFile = Save(T_Scene3D(), "small.lndrs");
  ASSERT_EQ(smallFile.size(), 308u);
  // A blob as an older version stored it: the loaded mesh is held as stored, so it saves
  // back byte for byte.
  Bytes olderFile = largeFile;
  // The blob starts 664 bytes into the only object chunk.
  const size_t blob = ChunkOffset(olderFile, kTypeObject) + 664;
  // One word of the blob header is rewritten. The load takes it, and the save must return exactly
  // these bytes.
  Put(&olderFile, blob + 12, uint32_t{14020224});
  // Dropping the last 20 bytes removes the end chunk and 4 bytes of the chunk before it, so the
  // load is refused.
  const Bytes truncated(largeFile.begin(), largeFile.end() - 20);
  for (const Bytes* file :
       std::vector<const Bytes*>{&largeFile, &smallFile, &olderFile, &truncated, &smallFile, &largeFile}) {
    T_Scene3D scene;
    if (file == &truncated) {
      EXPECT_EQ(Load(&scene, *file), 0);
      EXPECT_EQ(scene.GetObjectCount(), 0);
      continue;
    }
    ASSERT_EQ(Load(&scene, *file), 1);
    EXPECT_EQ(Save(scene, "again.lndrs"), *file);
  }
}

TEST_F(SceneFileTest, AFileWithoutCamerasKeepsTheViewportsCamera) {
  T_Scene3D scene;
  BuildRichScene(&scene);
  Bytes file = Save(scene);
  // Removing one chunk shifts the rest down, and the walk over the others is not affected.
  RemoveChunk(&file, ChunkOffset(file, kTypeCamera));

  T_Scene3D loaded;
  loaded.GetCamera(0)->SetViewType(VIEW_FRONT);
  // The pointer is taken before the load to show that camera 0 is kept, not replaced.
  T_Viewport3DView* view = loaded.GetCamera(0);
  ASSERT_EQ(Load(&loaded, file), 1);
  // Two cameras afterwards: the viewport's own camera, with its front view kept, and a second one
  // in the perspective view.
  ASSERT_EQ(loaded.GetCameraCount(), 2);
  EXPECT_EQ(loaded.GetCamera(0), view);
  EXPECT_EQ(view->GetViewType(), VIEW_FRONT);
  EXPECT_EQ(loaded.GetCamera(1)->GetViewType(), VIEW_PERSPECTIVE);
  EXPECT_EQ(loaded.GetObjectCount(), 10);
}

// ---------------------------------------------------------------------------------------------
// Repairs while reading

// A small scene: a plane on material 1, a sphere, a fixed mesh and a light; materials 1
// and 2; textures "a.png" and "b.png".
void BuildSmallScene(T_Scene3D* scene) {
  // Objects are stored in this order: plane on material 1, sphere on 0, grid mesh on 2, light on
  // 0. So object chunks 0 to 3 are the plane, sphere, fixed mesh and light.
  scene->AddMaterial();
  scene->AddMaterial();
  scene->GetAssetTable()->AddTexture(u"a.png", 22000);
  scene->GetAssetTable()->AddTexture(u"b.png", 22000);
  scene->AddObject(new T_GeomPlane(1.0f, 2.0f), 1);
  scene->AddObject(new T_GeomSphere(3.0f, 8), 0);
  scene->AddObject(GridMesh(1, 1).release(), 2);
  scene->AddObject(new T_LightPlane(1.0f, 1.0f), 0);
}

struct RepairCase {
  // name is shown by SCOPED_TRACE; patch edits a copy of the base file, and check inspects the
  // scene loaded from it.
  const char* name;
  std::function<void(Bytes*)> patch;
  std::function<void(const T_Scene3D&)> check;
};

T_CameraState CameraOf(const T_Scene3D& scene) {
  T_CameraState state;
  scene.GetCamera(0)->GetCameraState(&state);
  return state;
}

// The state of a freshly constructed view, the reference for every camera value the reader
// replaces.
const T_CameraState kNewView = [] {
  T_CameraState state;
  T_Viewport3DView().GetCameraState(&state);
  return state;
}();

// 36 + 124 = 160.
constexpr size_t kCameraAt = 160;  // the first chunk after the two headers
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// value is an abbreviated template parameter, so its type sets the width written: int32_t{12}
// writes 4 bytes and 1.5 writes 8.
std::function<void(Bytes*)> PutCamera(size_t offset, auto value) {
  return [offset, value](Bytes* f) { Put(f, kCameraAt + offset, value); };
}

std::function<void(Bytes*)> PutChunk(uint32_t type, int n, size_t offset, auto value) {
  // The offset is looked up when the patch runs, on the very file being patched, so earlier edits
  // that shift chunks are taken into account.
  return [=](Bytes* f) { Put(f, ChunkOffset(*f, type, n) + offset, value); };
}

std::function<void(const T_Scene3D&)> ViewTypeIs(int32_t type) {
  return [type](const T_Scene3D& s) { EXPECT_EQ(s.GetCamera(0)->GetViewType(), type); };
}

std::function<void(const T_Scene3D&)> ShadeIs(int32_t style) {
  return [style](const T_Scene3D& s) { EXPECT_EQ(s.GetCamera(0)->GetShadeStyle(), style); };
}

std::function<void(const T_Scene3D&)> SkyIs(int32_t quality) {
  return [quality](const T_Scene3D& s) {
    T_RenderSettings settings;
    s.GetRenderSettings(&settings);
    EXPECT_EQ(settings.SkyLightQuality, quality);
  };
}

std::function<void(const T_Scene3D&)> TexturesAre(std::vector<std::u16string> paths) {
  // The count includes entry 0, so the list gives paths from entry 1 onward.
  return [paths](const T_Scene3D& s) {
    const T_AssetTable* assets = s.GetAssetTable();
    ASSERT_EQ(assets->GetTextureCount(), static_cast<int>(paths.size()) + 1);
    for (size_t k = 0; k < paths.size(); ++k)
      EXPECT_EQ(assets->GetTexturePath(static_cast<int>(k + 1)), paths[k]) << k;
  };
}

TEST_F(SceneFileTest, ReadingRepairsWhatTheFileGetsWrong) {
  const T_MaterialParams defaults;
  const RepairCase cases[] = {
      {"view code 12 is the perspective view", PutCamera(96, int32_t{12}), ViewTypeIs(VIEW_PERSPECTIVE)},
      {"a negative view code is the perspective view", PutCamera(96, int32_t{-3}),
       ViewTypeIs(VIEW_PERSPECTIVE)},
      {"view code 2 is the top view", PutCamera(96, int32_t{2}), ViewTypeIs(VIEW_TOP)},
      {"view code 4 is the right view", PutCamera(96, int32_t{4}), ViewTypeIs(VIEW_RIGHT)},
      {"shade style 7 is Gouraud", PutCamera(124, int32_t{7}), ShadeIs(SHADE_GOURAUD)},
      {"a negative shade style is Gouraud", PutCamera(124, int32_t{-1}), ShadeIs(SHADE_GOURAUD)},
      {"shade style 3 stays", PutCamera(124, int32_t{3}), ShadeIs(SHADE_CARTOON)},
      {"use height 5 is 1", PutCamera(128, int32_t{5}),
       [](const T_Scene3D& s) { EXPECT_EQ(CameraOf(s).UseHeight, 1); }},
      {"a non-finite camera value takes the new view's",
       [](Bytes* f) {
         // Only the three non-finite values are replaced; the finite pivot y and the untouched
         // tilt at 48 keep the values stored.
         Put(f, kCameraAt + 16, kNaN);   // origin x
         Put(f, kCameraAt + 32, -kInf);  // origin z
         Put(f, kCameraAt + 56, kInf);   // turn
         Put(f, kCameraAt + 72, 7.0);    // pivot y, kept
       },
       [](const T_Scene3D& s) {
         const T_CameraState c = CameraOf(s);
         EXPECT_EQ(c.Camera.Origin.x, kNewView.Camera.Origin.x);
         EXPECT_EQ(c.Camera.Origin.z, kNewView.Camera.Origin.z);
         EXPECT_EQ(c.Camera.Angle[2], kNewView.Camera.Angle[2]);
         EXPECT_EQ(c.Camera.Angle[1], 0.35);
         EXPECT_EQ(c.Camera.Pivot.y, 7.0);
       }},
      {"finite values whose camera matrix overflows take the new view's camera",
       [](Bytes* f) {
         // The three angle doubles at 40, 48 and 56 are zeroed. 1.7e308 is finite, but origin x
         // plus pivot x is about 3.4e308, past the largest double, so the sum overflows to
         // infinity.
         for (size_t angle = 40; angle < 64; angle += 8) Put(f, kCameraAt + angle, 0.0);
         Put(f, kCameraAt + 16, 1.7e308);  // origin x
         Put(f, kCameraAt + 64, 1.7e308);  // pivot x: their sum is infinite
       },
       [](const T_Scene3D& s) {
         const T_CameraState c = CameraOf(s);
         EXPECT_EQ(std::memcmp(&c.Camera, &kNewView.Camera, sizeof c.Camera), 0);
       }},
      {"a field of view of 1.5 takes the new view's", PutCamera(88, 1.5),
       [](const T_Scene3D& s) { EXPECT_EQ(CameraOf(s).Camera.Fov, kNewView.Camera.Fov); }},
      {"a field of view of 0 takes the new view's", PutCamera(88, 0.0),
       [](const T_Scene3D& s) { EXPECT_EQ(CameraOf(s).Camera.Fov, kNewView.Camera.Fov); }},
      {"near equal to far takes the new view's planes",
       [](Bytes* f) {
         Put(f, kCameraAt + 104, 50.0);
         Put(f, kCameraAt + 112, 50.0);
       },
       [](const T_Scene3D& s) {
         EXPECT_EQ(CameraOf(s).Near, kNewView.Near);
         EXPECT_EQ(CameraOf(s).Far, kNewView.Far);
       }},
      {"a negative far plane takes the new view's planes", PutCamera(112, -10.0),
       [](const T_Scene3D& s) { EXPECT_EQ(CameraOf(s).Far, kNewView.Far); }},
      {"a NaN near plane takes the new view's", PutCamera(104, kNaN),
       [](const T_Scene3D& s) { EXPECT_EQ(CameraOf(s).Near, kNewView.Near); }},
      {"material chunks 1 and 3 give four materials; material 5 is 0",
       [](Bytes* f) {
         // The second material chunk now carries index 3, so chunks fill 1 and 3, and 2 stays at
         // the defaults: 4 materials in all. Object 0's index 5 has no material and becomes 0,
         // while the mesh keeps index 2.
         Put(f, ChunkOffset(*f, kTypeMaterial, 1) + 16, int32_t{3});
         Put(f, ChunkOffset(*f, kTypeMaterial, 1) + 36, 0.25f);
         Put(f, ChunkOffset(*f, kTypeObject, 0) + 20, int32_t{5});
       },
       [&defaults](const T_Scene3D& s) {
         ASSERT_EQ(s.GetMaterialCount(), 4);
         T_MaterialParams p;
         EXPECT_EQ(s.GetMaterial(3)->GetParams(&p)->DiffuseColor.x, 0.25f);
         s.GetMaterial(2)->GetParams(&p);
         EXPECT_EQ(std::memcmp(&p, &defaults, sizeof p), 0);
         EXPECT_EQ(s.GetObject(0)->MaterialIndex, 0);
         EXPECT_EQ(s.GetObject(2)->MaterialIndex, 2);
       }},
      {"a negative material index on an object is 0", PutChunk(kTypeObject, 2, 20, int32_t{-1}),
       [](const T_Scene3D& s) { EXPECT_EQ(s.GetObject(2)->MaterialIndex, 0); }},
      {"a material chunk with a negative index is skipped", PutChunk(kTypeMaterial, 1, 16, int32_t{-7}),
       [](const T_Scene3D& s) {
         EXPECT_EQ(s.GetMaterialCount(), 2);
         EXPECT_EQ(s.GetObject(2)->MaterialIndex, 0);
       }},
      {"a material chunk with a huge index is skipped", PutChunk(kTypeMaterial, 1, 16, int32_t{0x7FFFFFFF}),
       [](const T_Scene3D& s) { EXPECT_EQ(s.GetMaterialCount(), 2); }},
      {"a material index a little past the chunks is kept", PutChunk(kTypeMaterial, 1, 16, int32_t{100}),
       [](const T_Scene3D& s) { EXPECT_EQ(s.GetMaterialCount(), 101); }},
      {"a material chunk of index 0 replaces the default material",
       [](Bytes* f) {
         // Chunks now fill 0 and 2, so index 1 is a default and the count is 3.
         Put(f, ChunkOffset(*f, kTypeMaterial, 0) + 16, int32_t{0});
         Put(f, ChunkOffset(*f, kTypeMaterial, 0) + 36, 0.5f);
       },
       [](const T_Scene3D& s) {
         T_MaterialParams p;
         EXPECT_EQ(s.GetMaterial(0)->GetParams(&p)->DiffuseColor.x, 0.5f);
         EXPECT_EQ(s.GetMaterialCount(), 3);
       }},
      {"texture chunks 1 and 3 leave entry 2 empty", PutChunk(kTypeAsset, 1, 16, int32_t{3}),
       TexturesAre({u"a.png", u"", u"b.png"})},
      {"a texture chunk of index 0 is ignored", PutChunk(kTypeAsset, 1, 16, int32_t{0}),
       TexturesAre({u"a.png"})},
      {"a texture chunk with a negative index is skipped", PutChunk(kTypeAsset, 0, 16, int32_t{-2}),
       TexturesAre({u"", u"b.png"})},
      {"a texture chunk with a huge index is skipped", PutChunk(kTypeAsset, 1, 16, int32_t{1 << 30}),
       TexturesAre({u"a.png"})},
      {"a second chunk of one path makes an alias",
       [](Bytes* f) { Put(f, ChunkOffset(*f, kTypeAsset, 1) + 28, u'a'); },
       [](const T_Scene3D& s) {
         EXPECT_EQ(s.GetAssetTable()->ResolveIndex(2), 1);
         EXPECT_EQ(s.GetAssetTable()->GetTexturePath(2), u"a.png");
       }},
      {"a path without its terminator ends with the chunk's stated units",
       [](Bytes* f) { Put(f, ChunkOffset(*f, kTypeAsset, 0) + 38, u'x'); },
       TexturesAre({u"a.pngx", u"b.png"})},
      {"sky-light quality 1000 is kept as stored", [](Bytes* f) { Put(f, 36 + 76, int32_t{1000}); },
       SkyIs(1000)},
      {"a negative sky-light quality is kept as stored", [](Bytes* f) { Put(f, 36 + 76, int32_t{-5}); },
       SkyIs(-5)},
      {"the render camera index is kept as stored", [](Bytes* f) { Put(f, 36 + 16, int32_t{7}); },
       [](const T_Scene3D& s) { EXPECT_EQ(s.GetRenderCameraIndex(), 7); }},
      {"an unknown object kind is skipped", PutChunk(kTypeObject, 0, 652, int32_t{10}),
       [](const T_Scene3D& s) {
         ASSERT_EQ(s.GetObjectCount(), 3);
         EXPECT_EQ(s.GetObject(0)->GetTypeId(), TYPEID_SPHERE);
       }},
      {"a negative object kind is skipped", PutChunk(kTypeObject, 1, 652, int32_t{-1}),
       [](const T_Scene3D& s) { EXPECT_EQ(s.GetObjectCount(), 3); }},
      {"an unknown chunk type is ignored",
       [](Bytes* f) {
         // A 40-byte chunk of an unread type goes before the camera. The reader steps over it by
         // its size word, so all four objects still load.
         Bytes other = Image().Header(40, 0x30000).Zeros(24).bytes;
         f->insert(f->begin() + static_cast<std::ptrdiff_t>(kCameraAt), other.begin(), other.end());
       },
       [](const T_Scene3D& s) { EXPECT_EQ(s.GetObjectCount(), 4); }},
      {"a fixed-mesh chunk of 664 bytes holds no mesh",
       [](Bytes* f) { ResizeChunk(f, ChunkOffset(*f, kTypeObject, 2), 664); },
       [](const T_Scene3D& s) {
         EXPECT_EQ(s.GetObject(2)->GetTypeId(), TYPEID_FIXEDMESH);
         EXPECT_EQ(dynamic_cast<const T_GeomFixedMesh*>(s.GetObject(2))->SaveMeshBlob(nullptr), 0);
       }},
      {"a refused blob leaves a fixed mesh without a mesh",
       PutChunk(kTypeObject, 2, 664 + 16, uint32_t{0xDEADBEEF}),
       [](const T_Scene3D& s) {
         EXPECT_EQ(dynamic_cast<const T_GeomFixedMesh*>(s.GetObject(2))->SaveMeshBlob(nullptr), 0);
         EXPECT_EQ(s.GetObjectCount(), 4);
       }},
      {"a blob cut short is refused by the mesh loader",
       [](Bytes* f) {
         const size_t at = ChunkOffset(*f, kTypeObject, 2);
         // One byte less than the stored size cuts the last byte of the blob; the scene still
         // loads, with the mesh empty.
         ResizeChunk(f, at, Get<uint32_t>(*f, at) - 1);
       },
       [](const T_Scene3D& s) {
         EXPECT_EQ(dynamic_cast<const T_GeomFixedMesh*>(s.GetObject(2))->SaveMeshBlob(nullptr), 0);
       }},
      {"a name filling its field is read as 256 units",
       [](Bytes* f) {
         // All 256 units are non-zero, so the field has no terminator and is read in full.
         for (size_t u = 0; u < 256; ++u) Put(f, ChunkOffset(*f, kTypeObject, 0) + 40 + 2 * u, u'x');
       },
       [](const T_Scene3D& s) { EXPECT_EQ(s.GetObject(0)->GetName(), std::u16string(256, u'x')); }},
      {"non-finite transforms and sizes take a new object's",
       [](Bytes* f) {
         // Each field is replaced on its own: position x becomes 0, rotation y 0, scale y 1 and
         // width 0, while length keeps the stored 2. The light's multiplier, a double at 684,
         // becomes 1.0.
         const size_t at = ChunkOffset(*f, kTypeObject, 0);
         Put(f, at + 616, std::numeric_limits<float>::quiet_NaN());
         Put(f, at + 632, std::numeric_limits<float>::infinity());
         Put(f, at + 644, -std::numeric_limits<float>::infinity());
         Put(f, at + 656, std::numeric_limits<float>::quiet_NaN());
         Put(f, ChunkOffset(*f, kTypeObject, 3) + 684, kNaN);
       },
       [](const T_Scene3D& s) {
         const T_Object3D& plane = *s.GetObject(0);
         EXPECT_EQ(plane.Position.x, 0.0f);
         EXPECT_EQ(plane.Rotation.y, 0.0f);
         EXPECT_EQ(plane.Scale.y, 1.0f);
         EXPECT_EQ(dynamic_cast<const T_GeomPlane&>(plane).GetWidth(), 0.0f);
         EXPECT_EQ(dynamic_cast<const T_GeomPlane&>(plane).GetLength(), 2.0f);
         EXPECT_EQ(dynamic_cast<const T_LightPlane*>(s.GetObject(3))->GetMultiplier(), 1.0);
       }},
      {"counts below their minimum are clamped by the objects",
       [](Bytes* f) {
         // The sphere's segment count at 660 and the light's width samples at 700 are made
         // negative; the checks expect 4 and 1.
         Put(f, ChunkOffset(*f, kTypeObject, 1) + 660, int32_t{-4});
         Put(f, ChunkOffset(*f, kTypeObject, 3) + 700, int32_t{-9});
       },
       [](const T_Scene3D& s) {
         EXPECT_EQ(dynamic_cast<const T_GeomSphere*>(s.GetObject(1))->GetSegments(), 4u);
         EXPECT_EQ(dynamic_cast<const T_LightPlane*>(s.GetObject(3))->GetWidthSamples(), 1);
       }},
  };
  T_Scene3D source;
  BuildSmallScene(&source);
  // Saved once; each case starts from its own copy.
  const Bytes base = Save(source);
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = base;
    c.patch(&file);
    T_Scene3D scene;
    ASSERT_EQ(Load(&scene, file), 1);
    c.check(scene);
  }
}

// ---------------------------------------------------------------------------------------------
// Refused files

class RefusedFileTest : public SceneFileTest {
 protected:
  // Scene holds the rich scene with a set file name; its snapshot and identity are taken before
  // any load. Valid is the small scene's file, which every case corrupts.
  void SetUp() override {
    SceneFileTest::SetUp();
    BuildRichScene(&Scene);
    Scene.SetFileName(u"keep.lndrs");
    Before = Take(Scene);
    Initial = Who();
    T_Scene3D small;
    BuildSmallScene(&small);
    Valid = Save(small);
  }

  // The full snapshot (a save) is compared once at the end; a load that went through would
  // have swapped in new cameras, materials, assets and objects.
  void TearDown() override {
    EXPECT_TRUE(Take(Scene) == Before);
    SceneFileTest::TearDown();
  }

  // Pointer identity, cheap enough to compare after every refused load; the object list shows
  // whether any object was replaced.
  struct Identity {
    std::u16string fileName;
    T_Viewport3DView* camera0;
    T_Material* material0;
    T_AssetTable* assets;
    std::vector<const T_Object3D*> objects;
    bool operator==(const Identity&) const = default;
  };
  Identity Who() const {
    Identity id{Scene.GetFileName(), Scene.GetCamera(0), Scene.GetMaterial(0), Scene.GetAssetTable(), {}};
    for (int i = 0; i < Scene.GetObjectCount(); ++i) id.objects.push_back(Scene.GetObject(i));
    return id;
  }

  // Each refusal must return 0 and leave file name, camera, material, assets and every object
  // pointer as they were.
  void ExpectRefused(const Bytes& file, const std::string& what) {
    EXPECT_EQ(Load(&Scene, file), 0) << what;
    EXPECT_TRUE(Who() == Initial) << what;
  }

  T_Scene3D Scene;
  Snapshot Before;
  Identity Initial;
  Bytes Valid;
};

TEST_F(RefusedFileTest, EveryPrefixOfAValidFile) {
  T_Scene3D check;
  // The uncut file must load, so that each prefix's refusal comes from the cut alone.
  ASSERT_EQ(Load(&check, Valid), 1);
  // Every length from 0, the empty file, up to one byte short, the length that cuts only the end
  // chunk's last byte.
  for (size_t length = 0; length < Valid.size(); ++length) {
    ExpectRefused(Bytes(Valid.begin(), Valid.begin() + static_cast<std::ptrdiff_t>(length)),
                  "prefix " + std::to_string(length));
  }
}

TEST_F(RefusedFileTest, CorruptedSizeWords) {
  for (const ChunkAt& chunk : Walk(Valid)) {
    // The bytes from this chunk's start to the file's end; one more than that reaches past the
    // file.
    const uint32_t rest = static_cast<uint32_t>(Valid.size() - chunk.offset);
    // Sizes below the 16-byte header, one off either way, a whole header more, past the end, and
    // values whose sum with the offset overflows 32 bits.
    for (uint32_t size :
         {0u, 1u, 15u, chunk.size - 1, chunk.size + 1, chunk.size + 16, rest + 1, 0x80000000u, 0xFFFFFFFFu}) {
      // Skips any candidate equal to the real size, which would leave the file valid.
      if (size == chunk.size) continue;
      Bytes file = Valid;
      Put(&file, chunk.offset, size);
      ExpectRefused(file, "chunk at " + std::to_string(chunk.offset) + " sized " + std::to_string(size));
    }
  }
  // The file header is 36 bytes, so anything else in word 0 is refused.
  for (uint32_t size : {0u, 16u, 35u, 37u, 0xFFFFFFFFu}) {
    Bytes file = Valid;
    Put(&file, 0, size);
    ExpectRefused(file, "file header sized " + std::to_string(size));
  }
}

TEST_F(RefusedFileTest, HostileFields) {
  const auto cut = [](uint32_t type, int n, uint32_t size) {
    return [=](Bytes* f) { ResizeChunk(f, ChunkOffset(*f, type, n), size); };
  };
  const std::pair<const char*, std::function<void(Bytes*)>> cases[] = {
      {"version 2", [](Bytes* f) { Put(f, 32, uint32_t{2}); }},
      {"one magic byte", [](Bytes* f) { (*f)[20] ^= 0x20; }},
      {"first chunk not a file header", [](Bytes* f) { Put(f, 8, uint32_t{0x10001}); }},
      {"a tag", [](Bytes* f) { (*f)[kCameraAt + 15] = 'X'; }},
      {"no end chunk", [](Bytes* f) { f->erase(f->end() - 16, f->end()); }},
      {"a scene header of 123 bytes", cut(kTypeSceneHeader, 0, 123)},
      {"a camera of 131 bytes", cut(kTypeCamera, 0, 131)},
      {"a camera of 16 bytes", cut(kTypeCamera, 0, 16)},
      {"a material of 547 bytes", cut(kTypeMaterial, 1, 547)},
      {"an object of 655 bytes", cut(kTypeObject, 0, 655)},
      {"a plane of 671 bytes", cut(kTypeObject, 0, 671)},
      {"a sphere of 671 bytes", cut(kTypeObject, 1, 671)},
      {"a fixed mesh of 663 bytes", cut(kTypeObject, 2, 663)},
      {"a light of 711 bytes", cut(kTypeObject, 3, 711)},
      {"a light chunk holding a plane's payload", PutChunk(kTypeObject, 0, 652, int32_t{9})},
      {"an asset path of 27 bytes", cut(kTypeAsset, 0, 27)},
      {"an asset path stating 2^31 - 1 units", PutChunk(kTypeAsset, 0, 24, int32_t{0x7FFFFFFF})},
      {"an asset path stating -1 units", PutChunk(kTypeAsset, 0, 24, int32_t{-1})},
      {"an asset path stating one unit too many",
       [](Bytes* f) {
         const size_t at = ChunkOffset(*f, kTypeAsset, 0);
         // The number of whole units that fit after offset 28, plus one.
         Put(f, at + 24, static_cast<int32_t>((Get<uint32_t>(*f, at) - 28) / 2 + 1));
       }},
  };
  for (const auto& [what, patch] : cases) {
    Bytes file = Valid;
    patch(&file);
    ExpectRefused(file, what);
  }
  // A missing file and a folder.
  EXPECT_EQ(Scene.LoadFromFile(PathOf("missing.lndrs")), 0);
  // A folder cannot be loaded as a file.
  EXPECT_EQ(Scene.LoadFromFile(Widen(Dir.string())), 0);
  EXPECT_TRUE(Who() == Initial);
}

// ---------------------------------------------------------------------------------------------
// Failed saves

TEST_F(SceneFileTest, AFailedSaveLeavesTheOldFileAsItWas) {
  T_Scene3D scene;
  BuildRichScene(&scene);
  const Bytes old = {'o', 'l', 'd'};
  WriteFile(Dir / "scene.lndrs", old);
  // Counts the folder's entries, so a failed save that left a temporary or partial file would
  // raise the count past 1.
  const auto entries = [this] {
    return std::distance(fs::directory_iterator(Dir), fs::directory_iterator());
  };

  // A file size limit makes the write fail part-way, as a full disk would.
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // 200 bytes is far below the rich scene's size. SIGXFSZ is ignored so that the oversized write
  // fails with an error instead of ending the process.
  const struct rlimit small = {200, limit.rlim_max};
  const auto handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int saved = scene.SaveToFile(PathOf("scene.lndrs"));
  // The limit and handler are restored before any EXPECT, so later writes, including the test
  // framework's own, are not cut.
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, handler);
  EXPECT_EQ(saved, 0);
  // The refused save must leave the old three bytes in place, not an empty or partial file.
  EXPECT_EQ(ReadFile(Dir / "scene.lndrs"), old);
  EXPECT_EQ(entries(), 1);

  EXPECT_EQ(scene.SaveToFile(PathOf("no/such/folder/scene.lndrs")), 0);
  EXPECT_EQ(scene.SaveToFile(Widen(Dir.string())), 0);
  if (fs::exists("/dev/full")) {
    // Writes to /dev/full fail with no space left on the device.
    EXPECT_EQ(scene.SaveToFile(u"/dev/full"), 0);
  }

  // A folder that cannot be written to (root writes anywhere).
  if (geteuid() != 0) {
    // Read and execute only: the file can still be read, but no new entry can be created in the
    // folder.
    fs::permissions(Dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(scene.SaveToFile(PathOf("scene.lndrs")), 0);
    // Restored before ReadFile and the entry count, so that cleanup and later saves are not
    // blocked.
    fs::permissions(Dir, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(Dir / "scene.lndrs"), old);
  }
  EXPECT_EQ(entries(), 1);

  // And a save that works replaces it.
  T_EngineStatus status = -1;
  EXPECT_EQ(scene.SaveToFile(PathOf("scene.lndrs"), &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(Dir / "scene.lndrs"), Save(scene));
}

// What is not a regular file is refused with its own status before it is opened: a pipe
// without a reader never blocks the save. A read-only file is kept; a link is saved through.
TEST_F(SceneFileTest, SavesRefuseOrFollowWhatTheTargetIs) {
  T_Scene3D scene;
  BuildRichScene(&scene);
  // A FIFO with no reader; opening it for writing would block.
  ASSERT_EQ(mkfifo((Dir / "pipe").c_str(), 0600), 0);
  const Bytes old = {'o', 'l', 'd'};
  WriteFile(Dir / "locked.lndrs", old);
  // Read-only for owner and group; the save must refuse it rather than replace it.
  fs::permissions(Dir / "locked.lndrs", fs::perms::owner_read | fs::perms::group_read);
  WriteFile(Dir / "user.lndrs", old);
  // A relative link, resolved inside Dir, to user.lndrs.
  fs::create_symlink("user.lndrs", Dir / "link.lndrs");
  const struct {
    const char* name;
    int saved;
    T_EngineStatus status;
  } cases[] = {
      {"pipe", 0, kStreamStatusNotAFile},
      {".", 0, kStreamStatusNotAFile},
      {"locked.lndrs", 0, kStreamStatusReadOnly},
      {"link.lndrs", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 1 so that a status left unset cannot pass for 0.
    T_EngineStatus status = 1;
    EXPECT_EQ(scene.SaveToFile(PathOf(c.name), &status), c.saved);
    EXPECT_EQ(status, c.status);
  }
  EXPECT_TRUE(fs::is_fifo(Dir / "pipe"));
  EXPECT_EQ(ReadFile(Dir / "locked.lndrs"), old);
  // The link itself stays a link, and the save went to its target.
  EXPECT_TRUE(fs::is_symlink(Dir / "link.lndrs"));
  EXPECT_EQ(ReadFile(Dir / "user.lndrs"), Save(scene));  // Save writes saved.lndrs
  // pipe, locked.lndrs, user.lndrs, link.lndrs and saved.lndrs: five entries, so no save left a
  // temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 5);
}

// A valid file followed by a gigabyte of junk (sparse: it costs no disk) loads without
// reading what follows the end chunk: little memory and little time.
TEST_F(SceneFileTest, WhatFollowsTheEndChunkIsNeverRead) {
  T_Scene3D scene;
  BuildRichScene(&scene);
  const Bytes image = Save(scene);
  WriteFile(Dir / "padded.lndrs", image);
  // resize_file extends with zero bytes past the end chunk, 2^30 of them.
  fs::resize_file(Dir / "padded.lndrs", image.size() + (uint64_t{1} << 30));
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  T_Scene3D loaded;
  ASSERT_EQ(loaded.LoadFromFile(PathOf("padded.lndrs")), 1);
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is in kilobytes on Linux, so the peak may grow by at most 64 MiB, far below the
  // gigabyte that follows.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // kB
  // The junk is not kept: the save gives back exactly the original image.
  EXPECT_EQ(Save(loaded), image);
}

}  // namespace
