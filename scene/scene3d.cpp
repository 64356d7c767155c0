#include "scene/scene3d.h"

#include <algorithm>
#include <utility>

#include "core/byte_count.h"
#include "core/engine_object.h"
#include "scene/plane_light.h"

namespace {

// The sky light: 65,536 rotations of one relaxed pattern of SkyLightQuality directions.
constexpr uint32_t kSkyPatternCount = 65536;
constexpr uint32_t kSkyRelaxRounds = 200;
// The sky's intensity is the environment colour's alpha times this.
constexpr float kSkyIntensityScale = 4.0f;
// A new camera turns 0.75 half-turns about world Z.
constexpr double kNewCameraTurn = 0.75;

// Index checks are unsigned, so negative indices are out of range.
bool InRange(int index, size_t size) { return static_cast<uint32_t>(index) < size; }

bool IsGeometry(const T_Object3D& object) { return (object.GetTypeId() & TYPECAT_GEOMETRY) != 0; }

// The object as a light, or null when it is none.
const T_Light_Object* AsLight(const T_Object3D& object) {
  if ((object.GetTypeId() & TYPECAT_LIGHT) == 0) return nullptr;
  return dynamic_cast<const T_Light_Object*>(&object);
}

template <class T> T* AllocArray(size_t count) { return static_cast<T*>(Mem_Alloc(count * sizeof(T))); }

}  // namespace

T_Scene3D::T_Scene3D() { Reset(); }

int T_Scene3D::Reset() {
  Objects.clear();
  Objects.emplace_back();
  // Materials point into the asset table: they go before it.
  Materials.clear();
  Assets = std::make_unique<T_AssetTable>();
  AppendDefaultMaterial();
  Selected = -1;
  RenderSettings = T_RenderSettings{};
  RenderCameraIndex = 0;
  // The viewport keeps its view across New.
  if (!Cameras.empty()) Cameras.resize(1);
  AppendNewCamera();
  return 1;
}

void T_Scene3D::AppendDefaultMaterial() { Materials.push_back(std::make_unique<T_Material>(Assets.get())); }

void T_Scene3D::AppendNewCamera() {
  auto camera = std::make_unique<T_Viewport3DView>();
  camera->SetViewType(VIEW_PERSPECTIVE);
  T_CameraState state;
  camera->GetCameraState(&state);
  state.Camera.Angle[2] = kNewCameraTurn;
  camera->SetCameraState(&state);
  camera->SetFlags(VIEWFLAG_NORMAL_MODE);
  Cameras.push_back(std::move(camera));
}

// ---- Objects ----

int T_Scene3D::GetObjectCount() const { return static_cast<int>(Objects.size()) - 1; }

T_Object3D* T_Scene3D::GetObject(int index) const {
  return InRange(index, Objects.size() - 1) ? Objects[static_cast<size_t>(index) + 1].get() : nullptr;
}

int T_Scene3D::GetGeometryCount() const {
  return static_cast<int>(std::count_if(Objects.begin() + 1, Objects.end(),
                                        [](const auto& object) { return IsGeometry(*object); }));
}

int T_Scene3D::AddObject(T_Object3D* object, int materialIndex) {
  if (object == nullptr) return -1;
  std::unique_ptr<T_Object3D> owned(object);
  owned->MaterialIndex = MaterialOrDefault(materialIndex);
  Objects.push_back(std::move(owned));
  return GetObjectCount() - 1;
}

T_Material* T_Scene3D::GetObjectMaterial(int objectIndex) const {
  const T_Object3D* object = GetObject(objectIndex);
  if (object == nullptr || object->MaterialIndex == 0) return nullptr;
  return GetMaterial(object->MaterialIndex);
}

int T_Scene3D::DeleteSelected() {
  if (InRange(Selected, Objects.size() - 1)) {
    Objects.erase(Objects.begin() + Selected + 1);
    Selected = -1;
  }
  return GetObjectCount();
}

// ---- Materials ----

int T_Scene3D::AddMaterial(T_Material** out) {
  AppendDefaultMaterial();
  if (out != nullptr) *out = Materials.back().get();
  return GetMaterialCount() - 1;
}

int T_Scene3D::MaterialOrDefault(int materialIndex) const {
  return InRange(materialIndex, Materials.size()) ? materialIndex : 0;
}

int T_Scene3D::GetMaterialCount() const { return static_cast<int>(Materials.size()); }

T_Material* T_Scene3D::GetMaterial(int index) const {
  return InRange(index, Materials.size()) ? Materials[static_cast<size_t>(index)].get() : nullptr;
}

// ---- Selection ----

int T_Scene3D::SetSelected(int index) {
  if (index >= GetObjectCount()) return Selected;
  Selected = std::max(index, -1);
  return Selected;
}

// ---- Cameras ----

int T_Scene3D::GetCameraCount() const { return static_cast<int>(Cameras.size()); }

T_Viewport3DView* T_Scene3D::GetCamera(int index) const {
  return InRange(index, Cameras.size()) ? Cameras[static_cast<size_t>(index)].get() : nullptr;
}

// ---- Render settings and file name ----

int T_Scene3D::GetRenderSettings(T_RenderSettings* out) const {
  if (out == nullptr) return -1;
  *out = RenderSettings;
  return 0;
}

int T_Scene3D::SetRenderSettings(const T_RenderSettings* settings) {
  if (settings == nullptr) return -1;
  RenderSettings = *settings;
  return 0;
}

void T_Scene3D::GetEnvironmentColor(T_Vector4f* out) const { *out = RenderSettings.EnvColor; }

std::u16string T_Scene3D::GetFileName() const { return Assets->GetFileName(); }

int T_Scene3D::SetFileName(const char16_t* name) { return Assets->SetFileName(name); }

// ---- Rendering ----

int T_Scene3D::PrepareRender(T_RenderData* out) const {
  if (out == nullptr) return -1;
  *out = T_RenderData{};
  if (!PrepareGeometries(out) || !PrepareLights(out)) {
    FreeRenderData(out);
    return kSceneStatusNoMemory;
  }
  // The camera takes its own copy of the view: the render thread never writes the view the
  // interface thread draws and navigates. Out of range, a default perspective view stands in.
  out->RenderCamera = new T_Viewport3DRenderCamera(GetCamera(RenderCameraIndex));
  out->EnvColor = RenderSettings.EnvColor;
  return 0;
}

bool T_Scene3D::PrepareGeometries(T_RenderData* data) const {
  const auto count = static_cast<size_t>(GetGeometryCount());
  data->Geometries = AllocArray<T_RenderGeometry>(count);
  if (count > 0 && data->Geometries == nullptr) return false;
  for (auto object = Objects.begin() + 1; object != Objects.end(); ++object) {
    T_RenderMeshSize size;
    // A geometry without a mesh (a fixed mesh holding none) takes no entry, so every mesh
    // keeps its own material.
    if (!IsGeometry(**object) || !(*object)->GetRenderMeshSize(&size)) continue;
    // Any other that gives none could not have its memory.
    T_MeshBuffer* mesh = (*object)->BuildRenderMesh(nullptr);
    if (mesh == nullptr) return false;
    data->Geometries[data->GeometryCount++] = {mesh,
                                               GetMaterial(MaterialOrDefault((*object)->MaterialIndex))};
  }
  return true;
}

bool T_Scene3D::PrepareLights(T_RenderData* data) const {
  const auto lightCount = static_cast<size_t>(std::count_if(
      Objects.begin() + 1, Objects.end(), [](const auto& object) { return AsLight(*object) != nullptr; }));
  // Room for the sky light in front of the scene's lights.
  data->Lights = AllocArray<T_RenderLight>(lightCount + 1);
  if (data->Lights == nullptr) return false;

  if (const uint32_t quality = SkyQuality(); quality > 0) {
    T_LightSampleSet* sky = nullptr;
    if (LightSamples_CreateSphere(&sky, kSkyPatternCount, quality, kSkyRelaxRounds) != kStatusOk)
      return false;
    T_LightSampleParams params;
    LightSamples_GetParams(sky, &params);
    const T_Vector4f& env = RenderSettings.EnvColor;
    params.Color = {env.x, env.y, env.z, env.w * kSkyIntensityScale};
    LightSamples_SetParams(sky, &params);
    data->Lights[data->LightCount++] = {sky, kRenderLightSky};
  }

  for (auto object = Objects.begin() + 1; object != Objects.end(); ++object) {
    const T_Light_Object* light = AsLight(**object);
    if (light == nullptr || light->IsEnabled() == 0) continue;
    T_LightSampleSet* set = light->BuildLightSampler();
    if (set == nullptr) return false;
    data->Lights[data->LightCount++] = {set, kRenderLightArea};
  }
  return true;
}

uint32_t T_Scene3D::SkyQuality() const {
  // A file can carry any quality; the set holds 65536 x quality directions.
  return static_cast<uint32_t>(
      std::clamp(RenderSettings.SkyLightQuality, int32_t{0}, kRenderSettingsMaxSkyLightQuality));
}

namespace {

// Records the object as the one past its block's limit, unless an earlier one is.
T_OversizedObject* NoteOversized(T_RenderDataSize* size, int index, const T_Object3D& object) {
  if (size->Oversized.Index >= 0) return nullptr;
  size->Oversized = T_OversizedObject{index, object.GetTypeId(), object.GetName()};
  return &size->Oversized;
}

}  // namespace

int T_Scene3D::GetRenderDataSize(T_RenderDataSize* out) const {
  if (out == nullptr) return -1;
  *out = T_RenderDataSize{};
  // The meshes are built one after the other: each one's building arrays are freed before
  // the next, so only the largest counts beside the meshes kept.
  uint64_t kept = 0;
  uint64_t building = 0;
  int32_t lights = 0;
  uint64_t lightEntries = 1;  // the light array has room for the sky and every light, on or off
  for (auto object = Objects.begin() + 1; object != Objects.end(); ++object) {
    const int index = int(object - Objects.begin()) - 1;
    if (const T_Light_Object* light = AsLight(**object)) {
      ++lightEntries;
      if (light->IsEnabled() == 0) continue;
      const uint64_t bytes = light->GetLightSamplerSize();
      if (bytes > kLightSamplesMaxSize) {
        const auto* plane = dynamic_cast<const T_LightPlane*>(light);
        T_OversizedObject* oversized = NoteOversized(out, index, **object);
        if (oversized != nullptr && plane != nullptr) {
          oversized->Columns = uint64_t(plane->GetWidthSamples());
          oversized->Rows = uint64_t(plane->GetLengthSamples());
          oversized->Patterns = uint64_t(plane->GetNumPatterns());
        }
      }
      kept = ByteCount_Add(kept, bytes);
      ++lights;
    }
    T_RenderMeshSize size;
    if (!IsGeometry(**object) || !(*object)->GetRenderMeshSize(&size)) continue;
    if (size.Bytes > kMeshMaxBlockSize) {
      if (T_OversizedObject* oversized = NoteOversized(out, index, **object)) oversized->Faces = size.Faces;
    }
    kept = ByteCount_Add(kept, size.Bytes);
    building = std::max(building, size.BuildBytes);
    out->FaceCount = ByteCount_Add(out->FaceCount, size.Faces);
    ++out->GeometryCount;
  }
  static_assert(kLightSamplesFixedSize + uint64_t{kSkyPatternCount} * kRenderSettingsMaxSkyLightQuality *
                                             sizeof(T_LightSample) <=
                    kLightSamplesMaxSize,
                "the sky's largest set fits a block");
  if (const uint32_t quality = SkyQuality(); quality > 0) {
    kept = ByteCount_Add(kept, LightSamples_MemoryNeeded(kSkyPatternCount, quality));
    ++lights;
  }
  out->LightCount = lights;
  const uint64_t arrays =
      ByteCount_Add(ByteCount_Mul(sizeof(T_RenderGeometry), uint64_t(GetGeometryCount())),
                    ByteCount_Mul(sizeof(T_RenderLight), lightEntries), sizeof(T_Viewport3DRenderCamera));
  out->Bytes = ByteCount_Add(kept, building, arrays);
  return 0;
}

int T_Scene3D::FreeRenderData(T_RenderData* data) const {
  if (data == nullptr) return -1;
  for (int32_t i = 0; i < data->GeometryCount; ++i) Mesh_Free(data->Geometries[i].Mesh);
  Mem_Free(data->Geometries);
  for (int32_t i = 0; i < data->LightCount; ++i) LightSamples_Free(data->Lights[i].Set);
  Mem_Free(data->Lights);
  delete data->RenderCamera;
  // The materials are the scene's and stay.
  *data = T_RenderData{};
  return 0;
}
