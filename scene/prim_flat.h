#pragma once
// The primitives with straight edges: the plane (a rectangle in z = 0) and the box and
// pyramid, frustums with a rectangular bottom at z = 0 and a rectangular top at z = Height.

#include <cstdint>

#include "scene/object3d.h"
#include "scene/param_table.h"

// The plane's outline and render mesh, shared with the plane light, which differs only in
// its map coordinates (four, one per corner in the order of the render positions).
T_WireMesh* Prim_BuildPlaneWire(float width, float length);
T_MeshBuffer* Prim_BuildPlaneMesh(float width, float length, const T_Matrix4x4f& matrix,
                                  const T_Vector3f (&maps)[4]);
T_RenderMeshSize Prim_PlaneMeshSize();

class T_GeomPlane : public T_ParamTableObject<T_Geom_Object, T_GeomPlane> {
 public:
  static constexpr T_ParamDesc kParams[] = {{u"Width", PARAM_FLOAT}, {u"Length", PARAM_FLOAT}};

  T_GeomPlane(float width, float length);

  T_ObjectTypeId GetTypeId() const override { return TYPEID_PLANE; }
  T_WireMesh* BuildWireMesh() const override;
  T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f* matrix) const override;
  bool GetRenderMeshSize(T_RenderMeshSize* out) const override;
  const char16_t* GetClassName() const override { return u"TGeomPlane"; }
  void* GetParam(int index, void* buffer) const override;
  int SetParam(int index, const void* buffer) override;

  float GetWidth() const { return Width; }
  float GetLength() const { return Length; }
  void SetWidth(float width);
  void SetLength(float length);

 private:
  float Width;
  float Length;
};

// Shared by the box and the pyramid: a box is a pyramid whose top follows its bottom.
class T_GeomPyramid_Base : public T_Geom_Object {
 public:
  T_GeomPyramid_Base(float width1, float length1, float width2, float length2, float height);

  T_WireMesh* BuildWireMesh() const override;
  T_MeshBuffer* BuildRenderMesh(const T_Matrix4x4f* matrix) const override;
  bool GetRenderMeshSize(T_RenderMeshSize* out) const override;

  float GetWidth1() const { return Width1; }
  float GetLength1() const { return Length1; }
  float GetWidth2() const { return Width2; }
  float GetLength2() const { return Length2; }
  float GetHeight() const { return Height; }
  int32_t GetForceBox() const { return ForceBox; }
  // Sizes below 0 are stored as 0; the height may be negative (the shape then hangs below
  // z = 0).
  void SetWidth1(float width);
  void SetLength1(float length);
  void SetWidth2(float width);
  void SetLength2(float length);
  void SetHeight(float height);
  int32_t SetForceBox(int32_t flag);

 private:
  // The top size: the bottom's under ForceBox.
  float TopWidth() const { return ForceBox ? Width1 : Width2; }
  float TopLength() const { return ForceBox ? Length1 : Length2; }
  // Below z = 0 every face turns round (a NaN height counts as not flipped).
  bool Flipped() const { return Height < 0.0f; }

  float Width1;
  float Length1;
  float Width2;
  float Length2;
  float Height;
  int32_t ForceBox;
};

class T_GeomBox : public T_ParamTableObject<T_GeomPyramid_Base, T_GeomBox> {
 public:
  // Only the bottom size: the top follows it through ForceBox.
  static constexpr T_ParamDesc kParams[] = {
      {u"Width", PARAM_FLOAT}, {u"Length", PARAM_FLOAT}, {u"Height", PARAM_FLOAT}};

  T_GeomBox(float width1, float length1, float width2, float length2, float height);

  T_ObjectTypeId GetTypeId() const override { return TYPEID_BOX; }
  const char16_t* GetClassName() const override { return u"TGeomBox"; }
  void* GetParam(int index, void* buffer) const override;
  int SetParam(int index, const void* buffer) override;
};

class T_GeomPyramid : public T_ParamTableObject<T_GeomPyramid_Base, T_GeomPyramid> {
 public:
  static constexpr T_ParamDesc kParams[] = {{u"Width1", PARAM_FLOAT}, {u"Length1", PARAM_FLOAT},
                                            {u"Width2", PARAM_FLOAT}, {u"Length2", PARAM_FLOAT},
                                            {u"Height", PARAM_FLOAT}, {u"ForceBox", PARAM_BOOL}};

  T_GeomPyramid(float width1, float length1, float width2, float length2, float height);

  T_ObjectTypeId GetTypeId() const override { return TYPEID_PYRAMID; }
  const char16_t* GetClassName() const override { return u"TGeomPyramid"; }
  void* GetParam(int index, void* buffer) const override;
  int SetParam(int index, const void* buffer) override;
};
