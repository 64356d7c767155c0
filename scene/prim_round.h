#pragma once
// The primitives built by turning points about the z axis: the circle (a flat disc), the
// sphere and the torus. Points on a circle come from applying one float step rotation
// over and over, so the meshes are the same to the last bit wherever they are built.

#include <cstdint>

#include "scene/object3d.h"
#include "scene/param_table.h"

class T_GeomCircle : public T_ParamTableObject<T_Geom_Object, T_GeomCircle> {
 public:
  static constexpr T_ParamDesc kParams[] = {{u"Radius", PARAM_FLOAT}, {u"Sides", PARAM_INT}};

  T_GeomCircle(float radius, int32_t sides);

  T_ObjectTypeId GetTypeId() const override { return TYPEID_CIRCLE; }
  T_WireMesh* BuildWireMesh() const override;
  T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f* matrix) const override;
  bool GetRenderMeshSize(T_RenderMeshSize* out) const override;
  const char16_t* GetClassName() const override { return u"TGeomCircle"; }
  void* GetParam(int index, void* buffer) const override;
  int SetParam(int index, const void* buffer) override;

  float GetRadius() const { return Radius; }
  uint32_t GetSides() const { return Sides; }
  // A negative radius is stored as 0.
  void SetRadius(float radius);
  // Fewer than 3 sides (negative counts included) are stored as 3; returns the stored count.
  uint32_t SetSides(int32_t sides);

 private:
  float Radius;
  uint32_t Sides;
};

class T_GeomSphere : public T_ParamTableObject<T_Geom_Object, T_GeomSphere> {
 public:
  static constexpr T_ParamDesc kParams[] = {{u"Radius", PARAM_FLOAT}, {u"Segments", PARAM_INT}};

  T_GeomSphere(float radius, int32_t segments);

  T_ObjectTypeId GetTypeId() const override { return TYPEID_SPHERE; }
  T_WireMesh* BuildWireMesh() const override;
  T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f* matrix) const override;
  bool GetRenderMeshSize(T_RenderMeshSize* out) const override;
  const char16_t* GetClassName() const override { return u"TGeomSphere"; }
  void* GetParam(int index, void* buffer) const override;
  int SetParam(int index, const void* buffer) override;

  float GetRadius() const { return Radius; }
  uint32_t GetSegments() const { return Segments; }
  void SetRadius(float radius);
  // Fewer than 4 segments are stored as 4; returns the stored count.
  uint32_t SetSegments(int32_t segments);

 private:
  float Radius;
  uint32_t Segments;  // steps around the equator; half as many from pole to pole
};

class T_GeomTorus : public T_ParamTableObject<T_Geom_Object, T_GeomTorus> {
 public:
  static constexpr T_ParamDesc kParams[] = {{u"Radius1", PARAM_FLOAT},
                                            {u"Radius2", PARAM_FLOAT},
                                            {u"Rotation", PARAM_FLOAT},
                                            {u"Segments", PARAM_INT},
                                            {u"Sides", PARAM_INT}};

  T_GeomTorus(float radius1, float radius2, float rotation, int32_t segments, int32_t sides);

  T_ObjectTypeId GetTypeId() const override { return TYPEID_TORUS; }
  T_WireMesh* BuildWireMesh() const override;
  T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f* matrix) const override;
  bool GetRenderMeshSize(T_RenderMeshSize* out) const override;
  const char16_t* GetClassName() const override { return u"TGeomTorus"; }
  void* GetParam(int index, void* buffer) const override;
  int SetParam(int index, const void* buffer) override;

  float GetRadius1() const { return Radius1; }
  float GetRadius2() const { return Radius2; }
  // The tube's start angle; the transform's rotation stays reachable beside it.
  using T_Object3D::GetRotation;
  using T_Object3D::SetRotation;
  float GetRotation() const { return TubeRotation; }
  uint32_t GetSegments() const { return Segments; }
  uint32_t GetSides() const { return Sides; }
  void SetRadius1(float radius);
  void SetRadius2(float radius);
  void SetRotation(float degrees);
  // Fewer than 3 are stored as 3; return the stored count.
  uint32_t SetSegments(int32_t segments);
  uint32_t SetSides(int32_t sides);

 private:
  // Every ring's positions and, when asked, the normals before any transform.
  void BuildRings(T_Vector3f* positions, T_Vector3f* normals) const;

  float Radius1;       // of the ring
  float Radius2;       // of the tube
  float TubeRotation;  // degrees: where around the tube the first side starts
  uint32_t Segments;   // steps around the ring
  uint32_t Sides;      // steps around the tube
};
