#pragma once
// The scene document: the ordered objects, the materials they name, the texture table, the
// cameras (viewport views), the selection and the render settings. The interface thread
// edits it; for each render the render thread has it build a self-contained T_RenderData
// through _I_SCENE3D and release it afterwards.
//
// Index rules every caller follows:
// - object i is list entry i + 1; entry 0 of the object list is an empty placeholder;
// - material 0 is the default material, never stored in files; an out-of-range material
//   index means material 0;
// - texture 0 means no texture.
//
// While a render runs, its render data points to the scene's materials and through them to
// the asset table's pictures: the scene must not be edited, reset or reloaded until the
// render data has been freed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/vector.h"
#include "scene/asset_table.h"
#include "scene/light_samples.h"
#include "scene/material.h"
#include "scene/mesh_buffer.h"
#include "scene/object3d.h"
#include "scene/render_camera.h"
#include "scene/render_settings.h"
#include "scene/view3d.h"

// Kinds of the lights of a render.
inline constexpr int32_t kRenderLightSky = 0;
inline constexpr int32_t kRenderLightArea = 1;

// Status of PrepareRender when memory for the render data runs out.
inline constexpr int kSceneStatusNoMemory = -4;

struct T_RenderGeometry {
  T_MeshBuffer* Mesh;    // world space, owned by the render data
  T_Material* Material;  // the scene's
};

struct T_RenderLight {
  T_LightSampleSet* Set;  // owned by the render data
  int32_t Kind;           // kRenderLightSky or kRenderLightArea
};

// What one render needs of the scene, built by PrepareRender and owned by the caller until
// FreeRenderData. The two arrays come from Mem_Alloc.
struct T_RenderData {
  T_RenderGeometry* Geometries = nullptr;  // in object order
  int32_t GeometryCount = 0;
  T_Viewport3DRenderCamera* RenderCamera = nullptr;
  T_RenderLight* Lights = nullptr;  // the sky light, when there is one, first
  int32_t LightCount = 0;
  T_Vector4f EnvColor{};
  int32_t Reserved = 0;
};

// An object of the scene whose render mesh or light samples are past what one block can hold,
// whatever the memory: a mesh block past kMeshMaxBlockSize bytes, a sample set past
// kLightSamplesMaxSize. Copied when it is found, so that what the user is told of it stays true
// whatever becomes of the object.
struct T_OversizedObject {
  int32_t Index = -1;  // -1: every mesh and sample set fits its block
  T_ObjectTypeId TypeId{};
  std::u16string Name;
  uint64_t Faces = 0;  // a geometry's: its render mesh's faces
  // A light's: `Columns` x `Rows` samples in each of `Patterns` patterns.
  uint64_t Columns = 0, Rows = 0, Patterns = 0;
};

// What PrepareRender will allocate, counted before anything is built, and what the renderer
// will build over it.
struct T_RenderDataSize {
  uint64_t Bytes = 0;  // the render data at its largest, while its last part is built
  uint64_t FaceCount = 0;
  int32_t GeometryCount = 0;
  int32_t LightCount = 0;
  // The first object in list order whose mesh or samples no block can hold: PrepareRender
  // would fail on it whatever the memory.
  T_OversizedObject Oversized;
};

// What the renderer asks of the scene. Not deletable through the interface.
class _I_SCENE3D {
 public:
  // 0, or -1 for a null record, kSceneStatusNoMemory when memory runs out for any part of the
  // render data (the record is then empty): a render never goes on without a part of its scene.
  virtual int PrepareRender(T_RenderData* out) const = 0;
  // Releases what PrepareRender built and empties the record; 0, or -1 for a null record.
  virtual int FreeRenderData(T_RenderData* data) const = 0;
  // Whole-record copies; the setter does not validate. 0, or -1 for a null argument.
  virtual int GetRenderSettings(T_RenderSettings* out) const = 0;
  virtual int SetRenderSettings(const T_RenderSettings* settings) = 0;
  // What PrepareRender would allocate with the scene as it stands; 0, or -1 for a null out.
  virtual int GetRenderDataSize(T_RenderDataSize* out) const = 0;

 protected:
  ~_I_SCENE3D() = default;
};

class T_Scene3D final : public _I_SCENE3D {
 public:
  // An empty scene (Reset).
  T_Scene3D();
  T_Scene3D(const T_Scene3D&) = delete;
  T_Scene3D& operator=(const T_Scene3D&) = delete;

  // Back to a new, empty scene: no objects, a new asset table, the default material alone,
  // no selection, default render settings, render camera 0. Camera 0, when there is one,
  // is kept (the viewport keeps its view across New) and one new perspective camera is
  // appended after it. Returns 1.
  int Reset();

  // ---- Objects ----
  int GetObjectCount() const;
  // Null when index + 1 is not below the list size (unsigned: negative indices give null).
  T_Object3D* GetObject(int index) const;
  // Objects whose type id has the geometry bit.
  int GetGeometryCount() const;
  // Takes ownership and appends the object; its material index becomes `materialIndex`, or
  // 0 when that is not a material (unsigned compare). Returns the new object's index; -1
  // and nothing added for a null object.
  int AddObject(T_Object3D* object, int materialIndex);
  // Null for an invalid object index and for an object on the default material (its index
  // 0 or out of range).
  T_Material* GetObjectMaterial(int objectIndex) const;
  // Destroys the selected object (later objects move down by one) and clears the
  // selection; without a selection changes nothing. Returns the object count.
  int DeleteSelected();

  // ---- Materials ----
  // A new default material on the scene's asset table, appended; stored into *out when out
  // is given. Returns its material index.
  int AddMaterial(T_Material** out = nullptr);
  int GetMaterialCount() const;
  // Null when the index is out of range (unsigned); 0 is the default material.
  T_Material* GetMaterial(int index) const;
  T_AssetTable* GetAssetTable() const { return Assets.get(); }

  // ---- Selection ----
  int GetSelected() const { return Selected; }
  // An index not below the object count keeps the selection; below -1 selects -1; returns
  // the selection.
  int SetSelected(int index);

  // ---- Cameras ----
  int GetCameraCount() const;
  // Null when out of range (unsigned). Windows and displayers work on camera 0.
  T_Viewport3DView* GetCamera(int index) const;
  int GetRenderCameraIndex() const { return RenderCameraIndex; }

  // ---- Render settings ----
  int GetRenderSettings(T_RenderSettings* out) const override;
  int SetRenderSettings(const T_RenderSettings* settings) override;
  // Copies the environment (sky) colour.
  void GetEnvironmentColor(T_Vector4f* out) const;

  // ---- File name (kept by the asset table) ----
  std::u16string GetFileName() const;
  // 1, or 0 with the name unchanged when it is null or longer than 32,767 code units.
  int SetFileName(const char16_t* name);

  // ---- Scene files (scene_file.cpp) ----
  // 1 when the file was written; the scene and its file name are untouched.
  // With outStatus, the reason of a failure: a memory stream status (mem_stream.h: -3 the
  // file cannot be made, -7 the target is not a regular file, -8 it is read-only, -5 the
  // write failed, -2 no memory); 0 on success.
  int SaveToFile(std::u16string_view path, T_EngineStatus* outStatus = nullptr) const;
  // 1 when the file was read and the scene rebuilt from it; 0 with the scene unchanged
  // otherwise. The file name is not set.
  int LoadFromFile(std::u16string_view path);

  // ---- Rendering (on the render thread) ----
  // World-space meshes of the geometries with their materials, the sky light (quality > 0)
  // and the enabled lights' sample sets, and a render camera from a copy of camera
  // RenderCameraIndex (a default perspective view when that is not a camera). Left out
  // without a word is only what has nothing to build: a fixed mesh holding no mesh, a
  // disabled light, a sky quality of 0 or below.
  int PrepareRender(T_RenderData* out) const override;
  int FreeRenderData(T_RenderData* data) const override;
  int GetRenderDataSize(T_RenderDataSize* out) const override;

 private:
  // SaveToFile's work; *status is set when the stream is written.
  int SaveImage(std::u16string_view path, T_EngineStatus* status) const;
  void AppendDefaultMaterial();
  // The index when it names a material, else the default material 0.
  int MaterialOrDefault(int materialIndex) const;
  void AppendNewCamera();
  // Fill the render data's arrays; false when memory runs out for any part.
  bool PrepareGeometries(T_RenderData* data) const;
  bool PrepareLights(T_RenderData* data) const;
  // The sky light's directions per pattern, 0 for none.
  uint32_t SkyQuality() const;

  // Members are destroyed in reverse order: cameras, then materials before the asset table
  // they point into, then the objects.
  std::vector<std::unique_ptr<T_Object3D>> Objects;  // entry 0 is null; object i is entry i + 1
  std::unique_ptr<T_AssetTable> Assets;
  std::vector<std::unique_ptr<T_Material>> Materials;  // entry 0 is the default material
  int32_t Selected = -1;
  std::vector<std::unique_ptr<T_Viewport3DView>> Cameras;  // at least one, none null
  int32_t RenderCameraIndex = 0;
  T_RenderSettings RenderSettings;
};
