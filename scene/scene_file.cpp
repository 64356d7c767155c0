// T_Scene3D::SaveToFile and T_Scene3D::LoadFromFile: the scene as a chunked file image.
#include "scene/scene_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/color.h"
#include "scene/chunk_file.h"
#include "scene/fixed_mesh.h"
#include "scene/mem_stream.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"

namespace {

// ---- Chunk layouts: offsets from the start of the chunk ----
// Scene header: the render camera index, then the 104-byte render settings.
constexpr uint32_t kHeaderRenderCameraAt = 16;
constexpr uint32_t kHeaderSettingsAt = 20;
// Camera: the camera state from here to the end.
constexpr uint32_t kCameraStateAt = 16;
// Object common part: number, material index, colour, name, matrix, position, rotation, scale.
constexpr uint32_t kObjectNumberAt = 16;
constexpr uint32_t kObjectMaterialAt = 20;
constexpr uint32_t kObjectColorAt = 24;     // then the name at 40
constexpr uint32_t kObjectNameUnits = 256;  // the field, terminator included
constexpr uint32_t kObjectTransformAt = 616;
// Material: index, four slot counts, then the slot arrays.
constexpr uint32_t kMaterialIndexAt = 16;
constexpr uint32_t kMaterialCountsAt = 20;
constexpr uint32_t kMaterialSlotsAt = 36;
constexpr int32_t kMaterialSlots = 16;
constexpr int kMaterialStoredTextures = 5;
// Asset path: index, gamma, units stored (length + 1), the path; 4 zero bytes end the chunk.
constexpr uint32_t kAssetIndexAt = 16;
constexpr uint32_t kAssetPathAt = 28;
constexpr uint32_t kAssetTrailerSize = 4;

// Written in the payloads where the original stored segment counts of its own; never read.
constexpr int32_t kStoredOne = 1;
constexpr int32_t kStoredZero = 0;

constexpr int32_t kViewTypeOfCode[] = {VIEW_PERSPECTIVE, VIEW_ORTHOGRAPHIC, VIEW_TOP,  VIEW_LEFT,  VIEW_RIGHT,
                                       VIEW_BOTTOM,      VIEW_FRONT,        VIEW_BACK, VIEW_CAMERA};

// ---- Sequential little-endian fields ----
class FieldWriter {
 public:
  FieldWriter(unsigned char* chunk, uint32_t at) : At(chunk + at) {}
  template <class T> void Field(const T& value) {
    Bytes_Store(At, value);
    At += sizeof value;
  }
  void Skip(uint32_t bytes) { At += bytes; }

 private:
  unsigned char* At;
};

// Reads only what the caller has checked lies inside the chunk.
class FieldReader {
 public:
  FieldReader(const unsigned char* chunk, uint32_t at) : At(chunk + at) {}
  template <class T> void Field(T& value) {
    value = Bytes_Load<T>(At);
    At += sizeof value;
  }
  template <class T> T Next() {
    T value;
    Field(value);
    return value;
  }
  void Skip(uint32_t bytes) { At += bytes; }

 private:
  const unsigned char* At;
};

// One list of fields per record serves both directions (Cursor is a writer or a reader).
template <class Cursor, class Vector> void Vector3Fields(Cursor& c, Vector& v) {
  c.Field(v.x);
  c.Field(v.y);
  c.Field(v.z);
}

template <class Cursor, class Vector> void Vector4Fields(Cursor& c, Vector& v) {
  Vector3Fields(c, v);
  c.Field(v.w);
}

// The camera state in its stored order: the in-memory record has padding the file has not.
template <class Cursor, class State> void CameraFields(Cursor& c, State& s) {
  Vector3Fields(c, s.Camera.Origin);
  for (auto& angle : s.Camera.Angle) c.Field(angle);
  Vector3Fields(c, s.Camera.Pivot);
  c.Field(s.Camera.Fov);
  c.Field(s.ViewType);  // as its file code
  c.Field(s.KeepAspect);
  c.Field(s.Near);
  c.Field(s.Far);
  c.Field(s.DisplayFlags);
  c.Field(s.ShadeStyle);
  c.Field(s.UseHeight);
}

// The parameter block in the first slots of four arrays of 16; the other slots stay zero.
template <class Cursor, class Params> void MaterialSlotFields(Cursor& c, Params& p) {
  constexpr uint32_t kColorSlot = 16;
  constexpr uint32_t kWordSlot = 4;
  constexpr uint32_t kTextureSlot = 8;
  Vector4Fields(c, p.DiffuseColor);
  Vector4Fields(c, p.SpecularColor);
  Vector4Fields(c, p.ReflectColor);
  Vector4Fields(c, p.ExtraColor);
  c.Skip((kMaterialSlots - 4) * kColorSlot);
  c.Field(p.SpecularLevel);
  c.Field(p.SpecularPeak);
  c.Field(p.SpecularHillside);
  c.Field(p.ReflectAmount);
  c.Field(p.ExtraAmount);
  c.Skip((kMaterialSlots - 5) * kWordSlot);
  c.Field(p.SpecularOn);
  c.Field(p.ReflectOn);
  c.Field(p.ExtraOn);
  c.Field(p.ReflectMode);
  c.Field(p.ExtraMode);
  c.Skip((kMaterialSlots - 5) * kWordSlot);
  for (int s = 0; s < kMaterialStoredTextures; ++s) {
    c.Field(p.TextureSlots[s].On);
    c.Field(p.TextureSlots[s].TextureIndex);
  }
  c.Skip((kMaterialSlots - kMaterialStoredTextures) * kTextureSlot);
}

// Shade styles 0 to 3 are stored and read as they are, anything else as Gouraud.
int32_t StoredShadeStyle(int32_t style) {
  return static_cast<uint32_t>(style) <= SHADE_CARTOON ? style : SHADE_GOURAUD;
}

template <class T> T FiniteOr(T value, T fallback) { return std::isfinite(value) ? value : fallback; }

struct T_ChunkFileDeleter {
  void operator()(T_SceneChunkFile* chunks) const { SceneChunks_Destroy(chunks); }
};
using ChunkFilePtr = std::unique_ptr<T_SceneChunkFile, T_ChunkFileDeleter>;

struct T_MemStreamDeleter {
  void operator()(T_MemStream* stream) const { MemStream_Destroy(stream); }
};
using MemStreamPtr = std::unique_ptr<T_MemStream, T_MemStreamDeleter>;

// =============================================================================================
// Writing

void EncodeSceneHeader(int32_t renderCamera, const T_RenderSettings& settings, unsigned char* chunk) {
  Bytes_Store(chunk + kHeaderRenderCameraAt, renderCamera);
  RenderSettings_Write(&settings, chunk + kHeaderSettingsAt);
}

void EncodeCamera(const T_Viewport3DView& view, unsigned char* chunk) {
  T_CameraState state;
  view.GetCameraState(&state);
  state.ViewType = SceneFile_ViewCode(state.ViewType);
  state.ShadeStyle = StoredShadeStyle(state.ShadeStyle);
  state.UseHeight = state.UseHeight != 0 ? 1 : 0;
  FieldWriter w(chunk, kCameraStateAt);
  CameraFields(w, state);
}

// At most 255 code units, never ending inside a surrogate pair.
size_t StoredNameLength(const std::u16string& name) {
  size_t length = std::min<size_t>(name.size(), kObjectNameUnits - 1);
  if (length < name.size() && length > 0 && name[length - 1] >= 0xD800 && name[length - 1] <= 0xDBFF)
    --length;
  return length;
}

// The common part of an object chunk; the kind is filled in by the adder.
void EncodeObjectCommon(const T_Object3D& object, int32_t number, unsigned char* chunk) {
  Bytes_Store(chunk + kObjectNumberAt, number);
  Bytes_Store(chunk + kObjectMaterialAt, object.MaterialIndex);
  T_Vector4f color;
  Color_PackedToFloat4(&color, object.GetColor());
  FieldWriter w(chunk, kObjectColorAt);
  Vector4Fields(w, color);
  const std::u16string name = object.GetName();
  const size_t length = StoredNameLength(name);
  for (size_t i = 0; i < length; ++i) w.Field(name[i]);
  w.Skip(static_cast<uint32_t>(kObjectNameUnits - length) * sizeof(char16_t));
  T_Matrix4x4f matrix;
  object.GetMatrix(&matrix);
  for (float element : std::bit_cast<std::array<float, 16>>(matrix)) w.Field(element);
  Vector3Fields(w, object.Position);
  Vector3Fields(w, object.Rotation);
  Vector3Fields(w, object.Scale);
}

// The kind and payload of an object of a stored shape kind (not a fixed mesh); false for
// any other object.
bool EncodeShapePayload(const T_Object3D& object, int32_t* kind, unsigned char* payload) {
  FieldWriter w(payload, 0);
  if (const auto* plane = dynamic_cast<const T_GeomPlane*>(&object)) {
    *kind = OBJECT_KIND_PLANE;
    w.Field(plane->GetWidth());
    w.Field(plane->GetLength());
    w.Field(kStoredOne);
    w.Field(kStoredOne);
  } else if (const auto* pyramid = dynamic_cast<const T_GeomPyramid_Base*>(&object)) {
    const bool box = object.GetTypeId() == TYPEID_BOX;
    *kind = box ? OBJECT_KIND_BOX : OBJECT_KIND_PYRAMID;
    w.Field(pyramid->GetWidth1());
    w.Field(pyramid->GetLength1());
    if (!box) {
      w.Field(pyramid->GetWidth2());
      w.Field(pyramid->GetLength2());
    }
    w.Field(pyramid->GetHeight());
    for (int i = 0; i < 3; ++i) w.Field(kStoredOne);
    if (!box) w.Field(pyramid->GetForceBox());
  } else if (const auto* circle = dynamic_cast<const T_GeomCircle*>(&object)) {
    *kind = OBJECT_KIND_CIRCLE;
    w.Field(circle->GetRadius());
    w.Field(static_cast<int32_t>(circle->GetSides()));
    w.Field(kStoredOne);
  } else if (const auto* sphere = dynamic_cast<const T_GeomSphere*>(&object)) {
    *kind = OBJECT_KIND_SPHERE;
    w.Field(sphere->GetRadius());
    w.Field(static_cast<int32_t>(sphere->GetSegments()));
    w.Field(static_cast<int32_t>(2 * sphere->GetSegments()));
    w.Field(kStoredZero);
  } else if (const auto* cone = dynamic_cast<const T_GeomCone_Base*>(&object)) {
    const bool cylinder = object.GetTypeId() == TYPEID_CYLINDER;
    *kind = cylinder ? OBJECT_KIND_CYLINDER : OBJECT_KIND_CONE;
    w.Field(cone->GetRadius1());
    if (!cylinder) w.Field(cone->GetRadius2());
    w.Field(cone->GetHeight());
    w.Field(static_cast<int32_t>(cone->GetSides()));
    for (int i = 0; i < 3; ++i) w.Field(kStoredOne);
    w.Field(kStoredZero);
    if (!cylinder) w.Field(cone->GetForceCylinder());
  } else if (const auto* torus = dynamic_cast<const T_GeomTorus*>(&object)) {
    *kind = OBJECT_KIND_TORUS;
    w.Field(torus->GetRadius1());
    w.Field(torus->GetRadius2());
    w.Field(torus->GetRotation());
    w.Field(static_cast<int32_t>(torus->GetSegments()));
    w.Field(static_cast<int32_t>(torus->GetSides()));
  } else if (const auto* light = dynamic_cast<const T_LightPlane*>(&object)) {
    *kind = OBJECT_KIND_LIGHT_PLANE;
    double rgb[3];
    light->GetColor(rgb);
    w.Field(static_cast<int32_t>(light->IsEnabled()));
    for (double channel : rgb) w.Field(channel);
    w.Field(light->GetMultiplier());
    w.Field(light->GetWidth());
    w.Field(light->GetLength());
    w.Field(light->GetWidthSamples());
    w.Field(light->GetLengthSamples());
    w.Field(light->GetNumPatterns());
  } else {
    return false;
  }
  return true;
}

// The container refers to the mesh's blob where it lies, so that serialising copies it
// straight into the file image: a mesh can be most of the file, and every copy of it costs.
T_EngineStatus AddFixedMeshChunk(T_SceneChunkFile* chunks, const T_GeomFixedMesh& mesh,
                                 const unsigned char* common) {
  int blobSize = 0;
  const void* blob = mesh.PeekMeshBlob(&blobSize);
  return SceneChunks_AddFixedMeshRef(chunks, common, blob, static_cast<uint64_t>(blobSize));
}

using ShapeAdder = T_EngineStatus (*)(T_SceneChunkFile*, const void*, const void*);
constexpr ShapeAdder kShapeAdders[] = {SceneChunks_AddPlane,     SceneChunks_AddPyramid, SceneChunks_AddBox,
                                       SceneChunks_AddCircle,    SceneChunks_AddSphere,  SceneChunks_AddCone,
                                       SceneChunks_AddCylinder,  SceneChunks_AddTorus,   nullptr,
                                       SceneChunks_AddLightPlane};

// One chunk for an object of a stored kind, none for any other; 0 or the adder's failure.
T_EngineStatus AddObjectChunk(T_SceneChunkFile* chunks, const T_Object3D& object, int32_t number) {
  std::array<unsigned char, kObjectCommonSize> common{};
  EncodeObjectCommon(object, number, common.data());
  if (const auto* mesh = dynamic_cast<const T_GeomFixedMesh*>(&object)) {
    return AddFixedMeshChunk(chunks, *mesh, common.data());
  }
  std::array<unsigned char, *std::max_element(std::begin(kObjectPayloadSize), std::end(kObjectPayloadSize))>
      payload{};
  int32_t kind = 0;
  if (!EncodeShapePayload(object, &kind, payload.data())) return kStatusOk;
  return kShapeAdders[kind](chunks, common.data(), payload.data());
}

void EncodeMaterial(const T_Material& material, int32_t index, unsigned char* chunk) {
  Bytes_Store(chunk + kMaterialIndexAt, index);
  for (int32_t i = 0; i < 4; ++i) Bytes_Store(chunk + kMaterialCountsAt + 4 * i, kMaterialSlots);
  T_MaterialParams params;
  material.GetParams(&params);
  FieldWriter w(chunk, kMaterialSlotsAt);
  MaterialSlotFields(w, params);
}

uint64_t AssetChunkSize(uint64_t pathLength) {
  return kAssetPathAt + (pathLength + 1) * sizeof(char16_t) + kAssetTrailerSize;
}

// The requested gamma, not the picture's: it survives a missing picture and does not drift
// by the truncation of the picture's tag from one save to the next.
T_EngineStatus AddAssetChunk(T_SceneChunkFile* chunks, const T_AssetTable& assets, int32_t index) {
  const std::u16string path = assets.GetTexturePath(index);
  std::vector<unsigned char> chunk(AssetChunkSize(path.size()));
  Bytes_StoreU32(chunk.data() + kChunkSizeAt, static_cast<uint32_t>(chunk.size()));
  FieldWriter w(chunk.data(), kAssetIndexAt);
  w.Field(index);
  w.Field(static_cast<int32_t>(assets.GetTextureRequestedGamma(index)));
  w.Field(static_cast<int32_t>(path.size() + 1));
  for (char16_t unit : path) w.Field(unit);
  return SceneChunks_AddBlob(chunks, chunk.data());
}

// =============================================================================================
// Reading

// One chunk where the parsed container holds it.
struct T_ChunkView {
  const unsigned char* Data = nullptr;
  uint32_t Size = 0;
};

using ChunkPeeker = const void* (*)(const T_SceneChunkFile*, uint32_t, uint32_t*);

// Chunk `index` of a list; false when it is shorter than `minimum`.
bool PeekChunk(ChunkPeeker peek, const T_SceneChunkFile* chunks, uint32_t index, uint64_t minimum,
               T_ChunkView* view) {
  view->Data = static_cast<const unsigned char*>(peek(chunks, index, &view->Size));
  return view->Data != nullptr && view->Size >= minimum;
}

// An index that names a list entry the file may size a list by: not negative and not far
// beyond the number of chunks that could fill it.
bool PlausibleIndex(int32_t index, uint32_t chunkCount) {
  return index >= 0 && static_cast<int64_t>(index) <= static_cast<int64_t>(chunkCount) + kSceneFileIndexSlack;
}

// A value that cannot frame a view takes the value of a new view.
void SanitizeCamera(T_CameraState* state, const T_CameraState& fresh) {
  T_NavCam& cam = state->Camera;
  const T_NavCam& def = fresh.Camera;
  cam.Origin = {FiniteOr(cam.Origin.x, def.Origin.x), FiniteOr(cam.Origin.y, def.Origin.y),
                FiniteOr(cam.Origin.z, def.Origin.z)};
  for (int i = 0; i < 3; ++i) cam.Angle[i] = FiniteOr(cam.Angle[i], def.Angle[i]);
  cam.Pivot = {FiniteOr(cam.Pivot.x, def.Pivot.x), FiniteOr(cam.Pivot.y, def.Pivot.y),
               FiniteOr(cam.Pivot.z, def.Pivot.z)};
  if (!(cam.Fov > 0.0 && cam.Fov < 1.0)) cam.Fov = def.Fov;
  // Finite values can still overflow the camera matrix.
  if (!NavCam_IsFinite(&cam)) cam = def;
  state->Near = FiniteOr(state->Near, fresh.Near);
  state->Far = FiniteOr(state->Far, fresh.Far);
  if (state->Near == state->Far || state->Far <= 0.0) {
    state->Near = fresh.Near;
    state->Far = fresh.Far;
  }
}

// False when a camera chunk is too short.
bool LoadCameras(const T_SceneChunkFile* chunks, std::vector<std::unique_ptr<T_Viewport3DView>>* out) {
  const uint32_t count = SceneChunks_CameraCount(chunks);
  for (uint32_t i = 0; i < count; ++i) {
    T_ChunkView chunk;
    if (!PeekChunk(SceneChunks_PeekCamera, chunks, i, kCameraChunkSize, &chunk)) return false;
    auto view = std::make_unique<T_Viewport3DView>();
    T_CameraState fresh;
    view->GetCameraState(&fresh);
    T_CameraState state = fresh;
    FieldReader r(chunk.Data, kCameraStateAt);
    CameraFields(r, state);
    state.ViewType = SceneFile_ViewType(state.ViewType);
    state.ShadeStyle = StoredShadeStyle(state.ShadeStyle);
    state.UseHeight = state.UseHeight != 0 ? 1 : 0;
    SanitizeCamera(&state, fresh);
    view->SetCameraState(&state);
    out->push_back(std::move(view));
  }
  return true;
}

// Materials 1 .. m - 1 from the file (a chunk of index 0 replaces the default material); an
// entry no chunk names is a default material. False when a material chunk is too short.
bool LoadMaterials(const T_SceneChunkFile* chunks, T_Scene3D* scene) {
  const uint32_t count = SceneChunks_MaterialCount(chunks);
  std::vector<std::pair<int32_t, T_MaterialParams>> stored;
  int32_t last = 0;
  for (uint32_t i = 0; i < count; ++i) {
    T_ChunkView chunk;
    if (!PeekChunk(SceneChunks_PeekMaterial, chunks, i, kMaterialChunkSize, &chunk)) return false;
    const auto index = Bytes_Load<int32_t>(chunk.Data + kMaterialIndexAt);
    if (!PlausibleIndex(index, count)) continue;
    // Texture slots 5 to 15 are not stored and keep their defaults.
    T_MaterialParams params;
    FieldReader r(chunk.Data, kMaterialSlotsAt);
    MaterialSlotFields(r, params);
    stored.emplace_back(index, params);
    last = std::max(last, index);
  }
  while (scene->GetMaterialCount() <= last) scene->AddMaterial();
  for (const auto& [index, params] : stored) scene->GetMaterial(index)->SetParams(&params);
  return true;
}

struct T_StoredTexture {
  std::u16string Path;
  int32_t Gamma = 0;
  bool Present = false;
};

// Entry k from the chunk of index k, so every stored texture index names the file it named
// when saved: an alias when an earlier entry holds the file, empty when no chunk names it.
// False when an asset-path chunk is too short for the path it states.
bool LoadTextures(const T_SceneChunkFile* chunks, T_AssetTable* assets) {
  const uint32_t count = SceneChunks_BlobCount(chunks);
  std::vector<T_StoredTexture> stored;
  for (uint32_t i = 0; i < count; ++i) {
    T_ChunkView chunk;
    if (!PeekChunk(SceneChunks_PeekBlob, chunks, i, kAssetPathAt, &chunk)) return false;
    FieldReader r(chunk.Data, kAssetIndexAt);
    const auto index = r.Next<int32_t>();
    const auto gamma = r.Next<int32_t>();
    const auto units = r.Next<int32_t>();
    if (units < 0 || kAssetPathAt + static_cast<uint64_t>(units) * sizeof(char16_t) > chunk.Size)
      return false;
    if (index <= 0 || !PlausibleIndex(index, count)) continue;
    if (stored.size() <= static_cast<size_t>(index)) stored.resize(static_cast<size_t>(index) + 1);
    T_StoredTexture& texture = stored[static_cast<size_t>(index)];
    texture = {u"", gamma, true};
    for (int32_t k = 0; k < units; ++k) {
      const auto unit = r.Next<char16_t>();
      if (unit == 0) break;
      texture.Path.push_back(unit);
    }
  }
  for (size_t k = 1; k < stored.size(); ++k) {
    const int entry = assets->AppendEntry();
    if (stored[k].Present) assets->SetTexturePath(entry, stored[k].Path.c_str(), stored[k].Gamma);
  }
  return true;
}

enum class T_ObjectRead { Built, Skipped, Refused };

// The object of a stored kind from its payload (checked to be long enough); Skipped for any
// other kind. A fixed mesh whose blob is refused holds no mesh; Refused only when memory
// runs out.
T_ObjectRead BuildObject(int32_t kind, const unsigned char* payload, uint32_t payloadSize,
                         std::unique_ptr<T_Object3D>* out) {
  FieldReader r(payload, 0);
  const auto length = [&r] { return FiniteOr(r.Next<float>(), 0.0f); };
  switch (kind) {
    case OBJECT_KIND_PLANE: {
      const float width = length();
      out->reset(new T_GeomPlane(width, length()));
      return T_ObjectRead::Built;
    }
    case OBJECT_KIND_PYRAMID: {
      const float w1 = length(), l1 = length(), w2 = length(), l2 = length(), height = length();
      r.Skip(3 * sizeof(int32_t));
      auto pyramid = std::make_unique<T_GeomPyramid>(w1, l1, w2, l2, height);
      pyramid->SetForceBox(r.Next<int32_t>());
      *out = std::move(pyramid);
      return T_ObjectRead::Built;
    }
    case OBJECT_KIND_BOX: {
      const float width = length(), len = length(), height = length();
      auto box = std::make_unique<T_GeomBox>(width, len, width, len, height);
      box->SetForceBox(1);
      *out = std::move(box);
      return T_ObjectRead::Built;
    }
    case OBJECT_KIND_CIRCLE: {
      const float radius = length();
      out->reset(new T_GeomCircle(radius, r.Next<int32_t>()));
      return T_ObjectRead::Built;
    }
    case OBJECT_KIND_SPHERE: {
      const float radius = length();
      out->reset(new T_GeomSphere(radius, r.Next<int32_t>()));
      return T_ObjectRead::Built;
    }
    case OBJECT_KIND_CONE: {
      const float r1 = length(), r2 = length(), height = length();
      const auto sides = r.Next<int32_t>();
      r.Skip(4 * sizeof(int32_t));
      auto cone = std::make_unique<T_GeomCone>(r1, r2, height, sides);
      cone->SetForceCylinder(r.Next<int32_t>());
      *out = std::move(cone);
      return T_ObjectRead::Built;
    }
    case OBJECT_KIND_CYLINDER: {
      const float radius = length(), height = length();
      auto cylinder = std::make_unique<T_GeomCylinder>(radius, radius, height, r.Next<int32_t>());
      cylinder->SetForceCylinder(1);
      *out = std::move(cylinder);
      return T_ObjectRead::Built;
    }
    case OBJECT_KIND_TORUS: {
      const float r1 = length(), r2 = length(), rotation = length();
      const auto segments = r.Next<int32_t>();
      out->reset(new T_GeomTorus(r1, r2, rotation, segments, r.Next<int32_t>()));
      return T_ObjectRead::Built;
    }
    case OBJECT_KIND_FIXED_MESH: {
      auto object = std::make_unique<T_GeomFixedMesh>();
      const uint32_t blobSize = payloadSize - kFixedMeshBlobAt;
      T_MeshBuffer* mesh = nullptr;
      if (blobSize > 0) {
        const T_EngineStatus loaded = Mesh_LoadBlob(payload + kFixedMeshBlobAt, blobSize, &mesh, nullptr);
        if (loaded == kMeshStatusNoMemory) return T_ObjectRead::Refused;
      }
      // The mesh was checked and copied out of the file's bytes: the object takes it as it is.
      if (mesh != nullptr) object->AdoptMesh(mesh);
      *out = std::move(object);
      return T_ObjectRead::Built;
    }
    case OBJECT_KIND_LIGHT_PLANE: {
      const auto enabled = r.Next<int32_t>();
      double rgb[3];
      for (double& channel : rgb) channel = FiniteOr(r.Next<double>(), 1.0);
      const double multiplier = FiniteOr(r.Next<double>(), 1.0);
      const float width = length(), len = length();
      const auto widthSamples = r.Next<int32_t>();
      const auto lengthSamples = r.Next<int32_t>();
      const auto patterns = r.Next<int32_t>();
      auto light = std::make_unique<T_LightPlane>(width, len);
      light->SetColor(rgb[0], rgb[1], rgb[2]);
      light->SetMultiplier(multiplier);
      light->SetEnabled(enabled);
      light->SetNumPatterns(patterns);
      light->SetWidthSamples(widthSamples);
      light->SetLengthSamples(lengthSamples);
      *out = std::move(light);
      return T_ObjectRead::Built;
    }
    default: return T_ObjectRead::Skipped;
  }
}

// Display colour, name and transform from the common part; the stored matrix is not read,
// since position, rotation and scale decide it.
void DecodeObjectCommon(const unsigned char* chunk, T_Object3D* object) {
  FieldReader r(chunk, kObjectColorAt);
  T_Vector4f color;
  Vector4Fields(r, color);
  object->SetColor(Color_Float4ToPacked(&color));
  std::u16string name;
  for (uint32_t i = 0; i < kObjectNameUnits; ++i) {
    const auto unit = r.Next<char16_t>();
    if (unit == 0) break;
    name.push_back(unit);
  }
  object->SetName(name.c_str());
  T_Vector3f transform[3];
  FieldReader t(chunk, kObjectTransformAt);
  for (T_Vector3f& v : transform) Vector3Fields(t, v);
  const auto finite = [](const T_Vector3f& v, float fallback) {
    return T_Vector3f{FiniteOr(v.x, fallback), FiniteOr(v.y, fallback), FiniteOr(v.z, fallback)};
  };
  object->SetPosition(finite(transform[0], 0.0f));
  object->SetRotation(finite(transform[1], 0.0f));
  object->SetScale(finite(transform[2], 1.0f));
}

// Objects in chunk order; chunks of unknown kinds are skipped. Their material indices are
// checked against the scene's materials, which are loaded first. False when a chunk is too
// short for its kind or memory runs out.
bool LoadObjects(const T_SceneChunkFile* chunks, T_Scene3D* scene) {
  const uint32_t count = SceneChunks_ObjectCount(chunks);
  for (uint32_t i = 0; i < count; ++i) {
    T_ChunkView chunk;
    if (!PeekChunk(SceneChunks_PeekObject, chunks, i, kObjectCommonSize, &chunk)) return false;
    const auto kind = Bytes_Load<int32_t>(chunk.Data + kObjectKindAt);
    const bool known = static_cast<uint32_t>(kind) < std::size(kObjectPayloadSize);
    if (known && chunk.Size < kObjectCommonSize + kObjectPayloadSize[kind]) return false;
    std::unique_ptr<T_Object3D> object;
    const T_ObjectRead read =
        BuildObject(kind, chunk.Data + kObjectCommonSize, chunk.Size - kObjectCommonSize, &object);
    if (read == T_ObjectRead::Refused) return false;
    if (read == T_ObjectRead::Skipped) continue;
    DecodeObjectCommon(chunk.Data, object.get());
    scene->AddObject(object.release(), Bytes_Load<int32_t>(chunk.Data + kObjectMaterialAt));
  }
  return true;
}

// The stream that carries a file image to the disk, kept from one save to the next (one per
// thread): a fresh buffer as large as a mesh-heavy file costs more to fault in than the file
// takes to copy. It holds no more than the last image, since a smaller one trims it.
T_MemStream* ImageStream() {
  thread_local const MemStreamPtr stream = [] {
    T_MemStream* raw = nullptr;
    return MemStreamPtr(MemStream_Create(&raw) == kStatusOk ? raw : nullptr);
  }();
  return stream.get();
}

// A scene file mapped and parsed in place: the container refers to the chunks inside the
// mapping. Only the chunk headers up to the end chunk are read by the walk, and only the
// chunks being decoded after it; what follows the end chunk is never read.
class T_MappedChunkFile {
 public:
  explicit T_MappedChunkFile(std::u16string_view path) {
    if (FileMap_Open(&Map, path) != kStatusOk) return;
    T_SceneChunkFile* parsed = nullptr;
    if (SceneChunks_ParseInPlace(&parsed, Map.Data, Map.Size, 0) == kStatusOk) Chunks.reset(parsed);
  }
  ~T_MappedChunkFile() {
    Chunks.reset();  // before the bytes it refers to
    FileMap_Close(&Map);
  }
  T_MappedChunkFile(const T_MappedChunkFile&) = delete;
  T_MappedChunkFile& operator=(const T_MappedChunkFile&) = delete;

  // Null when the file cannot be read or is not a scene file of version 1.
  const T_SceneChunkFile* get() const { return Chunks.get(); }

 private:
  T_FileMap Map;
  ChunkFilePtr Chunks;
};

}  // namespace

int32_t SceneFile_ViewType(int32_t viewCode) {
  const auto code = static_cast<uint32_t>(viewCode);
  return code < std::size(kViewTypeOfCode) ? kViewTypeOfCode[code] : VIEW_PERSPECTIVE;
}

int32_t SceneFile_ViewCode(int32_t viewType) {
  const auto* found = std::find(std::begin(kViewTypeOfCode), std::end(kViewTypeOfCode), viewType);
  return found != std::end(kViewTypeOfCode) ? static_cast<int32_t>(found - std::begin(kViewTypeOfCode)) : 0;
}

int T_Scene3D::SaveToFile(std::u16string_view path, T_EngineStatus* outStatus) const {
  T_EngineStatus status = kStreamStatusNoMemory;
  const int saved = SaveImage(path, &status);
  if (outStatus) *outStatus = saved ? kStatusOk : status;
  return saved;
}

int T_Scene3D::SaveImage(std::u16string_view path, T_EngineStatus* status) const {
  try {
    const ChunkFilePtr chunks(SceneChunks_Create());
    if (!chunks) return 0;
    std::array<unsigned char, kSceneHeaderChunkSize> header{};
    EncodeSceneHeader(RenderCameraIndex, RenderSettings, header.data());
    SceneChunks_SetHeader(chunks.get(), header.data());

    bool added = true;
    for (const auto& camera : Cameras) {
      std::array<unsigned char, kCameraChunkSize> chunk{};
      EncodeCamera(*camera, chunk.data());
      added = added && SceneChunks_AddCamera(chunks.get(), chunk.data()) == kStatusOk;
    }
    for (int i = 0; added && i < GetObjectCount(); ++i) {
      added = AddObjectChunk(chunks.get(), *GetObject(i), i + 1) == kStatusOk;
    }
    for (int i = 1; added && i < GetMaterialCount(); ++i) {
      std::array<unsigned char, kMaterialChunkSize> chunk{};
      EncodeMaterial(*GetMaterial(i), i, chunk.data());
      added = SceneChunks_AddMaterial(chunks.get(), chunk.data()) == kStatusOk;
    }
    for (int i = 1; added && i < Assets->GetTextureCount(); ++i) {
      added = AddAssetChunk(chunks.get(), *Assets, i) == kStatusOk;
    }
    if (!added) return 0;

    // The whole image is built before the file is touched.
    T_MemStream* stream = ImageStream();
    const uint64_t size = SceneChunks_Serialize(chunks.get(), nullptr, 0);
    if (!stream || MemStream_SetSize(stream, size) != kStatusOk ||
        SceneChunks_Serialize(chunks.get(), MemStream_Data(stream), size) != size) {
      return 0;
    }
    *status = MemStream_SaveFile(stream, path);
    return *status == kStatusOk ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int T_Scene3D::LoadFromFile(std::u16string_view path) {
  const T_MappedChunkFile chunks(path);
  if (!chunks.get()) return 0;
  try {
    // Everything is decoded into a scene of its own first: a refusal or a lack of memory
    // on the way leaves this one as it was.
    T_Scene3D staged;
    std::vector<std::unique_ptr<T_Viewport3DView>> cameras;
    if (!LoadCameras(chunks.get(), &cameras) || !LoadMaterials(chunks.get(), &staged) ||
        !LoadTextures(chunks.get(), staged.GetAssetTable()) || !LoadObjects(chunks.get(), &staged)) {
      return 0;
    }
    std::array<unsigned char, kSceneHeaderChunkSize> header;
    SceneChunks_GetHeader(chunks.get(), header.data());
    const auto renderCamera = Bytes_Load<int32_t>(header.data() + kHeaderRenderCameraAt);
    T_RenderSettings settings;
    // Kept as stored, so that a save writes back what was read; the render clamps what it uses.
    RenderSettings_Read(&settings, header.data() + kHeaderSettingsAt);
    // Without stored cameras the viewport keeps its view, followed by a new camera, as
    // after New. The slot for camera 0 is made now so that nothing allocates below.
    const bool keepView = cameras.empty();
    if (keepView) {
      cameras.push_back(nullptr);
      cameras.push_back(std::move(staged.Cameras.front()));
    }

    if (keepView) cameras.front() = std::move(Cameras.front());
    Cameras.swap(cameras);
    Objects.swap(staged.Objects);
    Materials.swap(staged.Materials);
    Assets.swap(staged.Assets);
    Selected = -1;
    RenderCameraIndex = renderCamera;
    RenderSettings = settings;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
