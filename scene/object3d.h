#pragma once
// The abstract base of every scene object: transform, world matrix, display colour, name,
// revision stamp and material index, the virtual operations through which the scene,
// viewports, renderer and windows treat all kinds alike, and the indexed parameter
// interface. Also the polygon outline (T_WireMesh) that the viewports draw.

#include <cstdint>
#include <string>

#include "core/color.h"
#include "core/matrix.h"
#include "core/vector.h"
#include "scene/mesh_buffer.h"

// category << 16 | kind. A geometry is any object whose id has TYPECAT_GEOMETRY set.
enum T_ObjectTypeId : uint32_t {
  TYPECAT_GEOMETRY = 0x10000,
  TYPECAT_LIGHT = 0x20000,
  TYPEID_PLANE = 0x10001,
  TYPEID_PYRAMID = 0x10002,
  TYPEID_BOX = 0x10003,
  TYPEID_CIRCLE = 0x10004,
  TYPEID_SPHERE = 0x10005,
  TYPEID_CONE = 0x10006,
  TYPEID_CYLINDER = 0x10007,
  TYPEID_TORUS = 0x10008,
  TYPEID_FIXEDMESH = 0x10009,
  TYPEID_LIGHTPLANE = 0x20001,
};

// Type of a parameter, which also fixes the size of the value buffer of GetParam/SetParam.
enum T_ParamType : int32_t {
  PARAM_BOOL = 0,    // 32-bit int used as a flag
  PARAM_INT = 2,     // signed 32-bit int
  PARAM_FLOAT = 3,   // 32-bit float
  PARAM_DOUBLE = 4,  // 64-bit float
  PARAM_COLOR = 12,  // three 64-bit floats R, G, B
  PARAM_NONE = 14,   // no such parameter
};

// Bytes of a value of the type (0 for PARAM_NONE).
int Param_Size(T_ParamType type);
// Parameter indices are compared unsigned, so negative indices are out of range.
inline bool Param_InRange(int index, int count) {
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(count);
}
// Store rules shared by every class: a length that must not be negative becomes 0 (a NaN
// is kept), a count with a minimum becomes the minimum when below it, negatives included.
inline float Param_ClampLength(float value) { return value < 0.0f ? 0.0f : value; }
inline int32_t Param_ClampCount(int32_t value, int32_t minimum) { return value < minimum ? minimum : value; }

// One row of a class's parameter table: the name (exact, case-sensitive) and the type.
struct T_ParamDesc {
  const char16_t* Name;
  T_ParamType Type;
};
// Table lookups with the out-of-range answers of the interface: PARAM_NONE and "".
T_ParamType ParamTable_GetType(const T_ParamDesc* table, int count, int index);
const char16_t* ParamTable_GetName(const T_ParamDesc* table, int count, int index);

// One polygon of an outline: indices into the wire mesh's vertex array, in drawing order.
struct T_WirePolygon {
  int32_t IndexCount;
  int32_t* Indices;  // from Mem_Alloc
};

// The polygon outline of one object in object space. The record is an ordinary heap
// object that the caller deletes after WireMesh_Free has released its arrays.
struct T_WireMesh {
  int32_t VertexCount;
  int32_t PolygonCount;
  T_Vector3f* Vertices;     // from Mem_Alloc
  T_WirePolygon* Polygons;  // from Mem_Alloc
  int32_t TwoSided;         // 1 flat shape (draw both faces), 0 closed solid
};

int WireMesh_GetPolygonCount(const T_WireMesh* wire);
// 0 when i is not below the polygon count (unsigned).
int WireMesh_GetPolygonVertexCount(const T_WireMesh* wire, int i);
// Copies the positions of polygon i's vertices in index order; null when i is out of range.
T_Vector3f* WireMesh_GetPolygonVertices(const T_WireMesh* wire, T_Vector3f* out, int i);
int WireMesh_IsTwoSided(const T_WireMesh* wire);
// Releases every index array, the polygon array and the vertex array (not the record).
void WireMesh_Free(T_WireMesh* wire);
// Builders' helpers: a new record with zeroed vertex and polygon arrays, or null when a
// count is negative or memory runs out; and the index array of polygon i (null when i is
// out of range, the count is not positive or memory runs out).
T_WireMesh* WireMesh_Create(int vertexCount, int polygonCount, int twoSided);
int32_t* WireMesh_SetPolygon(T_WireMesh* wire, int i, int indexCount);

// What BuildRenderMesh allocates, counted before it runs so that a render's memory can be
// checked before its meshes are built.
struct T_RenderMeshSize {
  uint64_t Faces = 0;
  uint64_t Bytes = 0;       // the mesh, kept for the render
  uint64_t BuildBytes = 0;  // held only while the mesh is built
};

class T_Object3D {
 public:
  T_Object3D();
  virtual ~T_Object3D();
  T_Object3D(const T_Object3D&) = delete;
  T_Object3D& operator=(const T_Object3D&) = delete;

  virtual T_ObjectTypeId GetTypeId() const = 0;
  // New outline in object space, or null; free with WireMesh_Free, then delete.
  virtual T_WireMesh* BuildWireMesh() const = 0;
  // New mesh transformed by matrix (the world matrix when null), or null; free with Mesh_Free.
  virtual T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f* matrix) const = 0;
  // The size of the mesh BuildRenderMesh makes; false for an object with no mesh to render
  // (a fixed mesh holding none), for which BuildRenderMesh gives null. For any other object
  // a null BuildRenderMesh means the mesh could not be had.
  virtual bool GetRenderMeshSize(T_RenderMeshSize* out) const = 0;
  virtual const char16_t* GetClassName() const;
  virtual int GetParamCount() const = 0;
  virtual T_ParamType GetParamType(int index) const = 0;
  virtual const char16_t* GetParamName(int index) const = 0;
  // The buffer after the raw value was copied into it; null out of range.
  virtual void* GetParam(int index, void* buffer) const = 0;
  // 1 after storing with the class's rule; 0 out of range (nothing changes).
  virtual int SetParam(int index, const void* buffer) = 0;
  // First index whose name equals name exactly; -1 when none does.
  virtual int FindParam(const char16_t* name) const;

  // Transform setters rebuild the matrix and leave the revision stamp alone.
  void GetPosition(T_Vector3f* out) const;
  void GetRotation(T_Vector3f* out) const;
  void GetScale(T_Vector3f* out) const;
  void SetPosition(const T_Vector3f& position);
  void SetRotation(const T_Vector3f& rotation);
  void SetScale(const T_Vector3f& scale);
  T_Matrix4x4f* GetMatrix(T_Matrix4x4f* out) const;
  // 0 and no change when element [3][3] is 0; else takes position, rotation and scale
  // from the matrix, rebuilds the world matrix and returns 1.
  int SetMatrix(const T_Matrix4x4f& matrix);
  std::u16string GetName() const;
  void SetName(const char16_t* name);
  T_ColorPacked GetColor() const;
  void SetColor(T_ColorPacked color);
  // Matrix = Scaling(Scale) x RotationX x RotationY x RotationZ, row 3 = Position.
  void UpdateMatrix();

  T_Vector3f Position;
  T_Vector3f Rotation;  // Euler angles about X, Y, Z in degrees
  T_Vector3f Scale;
  T_Matrix4x4f Matrix;
  T_ColorPacked Color;
  std::u16string Name;
  uint64_t Revision;      // changes whenever the shape an object builds may change
  int32_t MaterialIndex;  // 0 = the scene's default material

 protected:
  // Draws a new revision stamp; shape setters call it so viewports rebuild their caches.
  void NewRevision();
};

// Abstract base of the geometry kinds; its abstract subclasses report the category alone.
class T_Geom_Object : public T_Object3D {
 public:
  T_ObjectTypeId GetTypeId() const override { return TYPECAT_GEOMETRY; }
};
