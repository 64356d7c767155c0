#pragma once
// An object holding an arbitrary triangle mesh: made by merging OBJ files and restored by
// the scene loader from the mesh blob stored in the file. The object owns its mesh.

#include <cstdint>

#include "scene/mesh_buffer.h"
#include "scene/object3d.h"

class T_GeomFixedMesh : public T_Geom_Object {
 public:
  T_GeomFixedMesh() = default;
  ~T_GeomFixedMesh() override;

  T_ObjectTypeId GetTypeId() const override { return TYPEID_FIXEDMESH; }
  // One triangle per face over the position channel's vertices; null without a mesh.
  T_WireMesh* BuildWireMesh() const override;
  // A copy of the mesh, positions and normals through the matrix (normals not
  // renormalised); null without a mesh.
  T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f* matrix) const override;
  bool GetRenderMeshSize(T_RenderMeshSize* out) const override;
  const char16_t* GetClassName() const override { return u"TGeomFixedMesh"; }
  // No parameters.
  int GetParamCount() const override { return 0; }
  T_ParamType GetParamType(int) const override { return PARAM_NONE; }
  const char16_t* GetParamName(int) const override { return u""; }
  void* GetParam(int, void*) const override { return nullptr; }
  int SetParam(int, const void*) override { return 0; }
  // The held mesh's blob copied into buffer (when given); its size in bytes, or 0 when
  // there is no mesh. A null buffer only asks for the size.
  virtual int SaveMeshBlob(void* buffer) const;
  // The held mesh's blob where it lies, for a writer that copies it once into a file image;
  // null (size 0) without a mesh. Valid until the object's mesh changes.
  const void* PeekMeshBlob(int* size) const;

  // Holds a copy of the mesh in place of the previous one, which is released; the caller
  // keeps its own. Returns the copy's status; on failure the object holds no mesh.
  T_EngineStatus SetMesh(T_MeshBuffer* mesh);
  // Holds the mesh itself in place of the previous one, which is released: the object takes
  // it over and frees it, sparing the copy that SetMesh makes (the scene loader hands over
  // the mesh it has just loaded). -1 for a handle that is not a mesh, which stays the
  // caller's; the object then holds no mesh.
  T_EngineStatus AdoptMesh(T_MeshBuffer* mesh);

 private:
  T_MeshBuffer* Mesh = nullptr;
};
