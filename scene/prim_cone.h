#pragma once
// The cone (a truncated cone with a bottom and a top radius) and the cylinder: a bottom
// circle at z = 0 and a top circle at z = Height, joined by side quads and closed by two caps.

#include <cstdint>

#include "scene/object3d.h"
#include "scene/param_table.h"

// Writes the two triangles of every cell of a grid of vertex rows `stride` apart, starting
// at `base`; the last column (row) joins back to the first when wrapColumns (wrapRows) is
// set. Returns the position after the 2 x columns x rows triples written.
T_Vector3i* FillGridTriangles(T_Vector3i* out, int32_t base, int32_t stride, uint32_t columns, uint32_t rows,
                              int wrapColumns, int wrapRows, int flip);

// Shared by the cone and the cylinder: a cylinder is a cone whose top takes the bottom radius.
class T_GeomCone_Base : public T_Geom_Object {
 public:
  T_GeomCone_Base(float radius1, float radius2, float height, int32_t sides);

  T_WireMesh* BuildWireMesh() const override;
  T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f* matrix) const override;
  bool GetRenderMeshSize(T_RenderMeshSize* out) const override;

  float GetRadius1() const { return Radius1; }
  float GetRadius2() const { return Radius2; }
  float GetHeight() const { return Height; }
  uint32_t GetSides() const { return Sides; }
  int32_t GetForceCylinder() const { return ForceCylinder; }
  // Radii below 0 are stored as 0; the height may be negative (the shape then hangs below
  // z = 0).
  void SetRadius1(float radius);
  void SetRadius2(float radius);
  void SetHeight(float height);
  // Fewer than 3 sides (negative counts included) are stored as 3; returns the stored count.
  uint32_t SetSides(int32_t sides);
  int32_t SetForceCylinder(int32_t flag);

 private:
  float TopRadius() const { return ForceCylinder ? Radius1 : Radius2; }
  // Below z = 0 every face turns round (a NaN height counts as not flipped).
  bool Flipped() const { return Height < 0.0f; }

  float Radius1;  // bottom
  float Radius2;  // top, unless ForceCylinder
  float Height;
  uint32_t Sides;
  int32_t ForceCylinder;
};

class T_GeomCone : public T_ParamTableObject<T_GeomCone_Base, T_GeomCone> {
 public:
  static constexpr T_ParamDesc kParams[] = {{u"Radius1", PARAM_FLOAT},
                                            {u"Radius2", PARAM_FLOAT},
                                            {u"Height", PARAM_FLOAT},
                                            {u"Sides", PARAM_INT},
                                            {u"ForceCylinder", PARAM_BOOL}};

  T_GeomCone(float radius1, float radius2, float height, int32_t sides);

  T_ObjectTypeId GetTypeId() const override { return TYPEID_CONE; }
  const char16_t* GetClassName() const override { return u"TGeomCone"; }
  void* GetParam(int index, void* buffer) const override;
  int SetParam(int index, const void* buffer) override;
};

class T_GeomCylinder : public T_ParamTableObject<T_GeomCone_Base, T_GeomCylinder> {
 public:
  // "Radius" is the bottom radius; the top follows it through ForceCylinder.
  static constexpr T_ParamDesc kParams[] = {
      {u"Radius", PARAM_FLOAT}, {u"Height", PARAM_FLOAT}, {u"Sides", PARAM_INT}};

  T_GeomCylinder(float radius1, float radius2, float height, int32_t sides);

  T_ObjectTypeId GetTypeId() const override { return TYPEID_CYLINDER; }
  const char16_t* GetClassName() const override { return u"TGeomCylinder"; }
  void* GetParam(int index, void* buffer) const override;
  int SetParam(int index, const void* buffer) override;
};
