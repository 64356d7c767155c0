/*
 * Implements the shared parts of every scene object: parameter-table lookups, the T_WireMesh
 * outline's allocation and queries, and T_Object3D's transform state. Position, Rotation (degrees)
 * and Scale drive Matrix: each transform setter passes them through UpdateMatrix, while SetMatrix
 * decomposes a matrix back into the three vectors before rebuilding. The constructor takes a
 * random display colour and revision stamp from the engine's random generator.
 */
#include "scene/object3d.h"

#include <cmath>
#include <new>
#include <string_view>

#include "core/engine_object.h"
#include "core/random.h"

namespace {

// Degrees to radians, in double.
constexpr double kDegToRad = 0.017453292519943278;

// Low word a; high word b, or all ones when a's top bit is set.
uint64_t DrawRevision() {
  // Both words are drawn on every call, so each stamp advances the generator by two values
  // whichever branch is taken.
  const uint32_t a = Rnd32_Next();
  const uint32_t b = Rnd32_Next();
  const uint32_t high = (a & 0x80000000u) ? 0xFFFFFFFFu : b;
  return static_cast<uint64_t>(high) << 32 | a;
}

// A random colour of length 2 clipped to the unit cube: at least one channel is full.
T_ColorPacked RandomDisplayColor() {
  // Channels come from Rand_RangeF(0, 1), are scaled to length 2 and capped at 1 each; for example
  // (0.5, 0.5, 0.5) has length about 0.866, becomes about (1.155, 1.155, 1.155) and is capped to
  // (1, 1, 1).
  T_Vector3f rgb;
  rgb.x = Rand_RangeF(0.0f, 1.0f);
  rgb.y = Rand_RangeF(0.0f, 1.0f);
  rgb.z = Rand_RangeF(0.0f, 1.0f);
  Vector3f_SetLength(&rgb, &rgb, 2.0f);
  const T_Vector3f one{1.0f, 1.0f, 1.0f};
  Vector3f_Min(&rgb, &rgb, &one);
  const T_Vector4f rgba{rgb.x, rgb.y, rgb.z, 0.0f};
  return Color_Float4ToPacked(&rgba);
}

// Both conversions work in double and round to float once; ToDegrees takes a double because its
// input comes from Matrix3x3d_ToEuler.
float ToRadians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * kDegToRad); }
float ToDegrees(double radians) { return static_cast<float>(radians / kDegToRad); }

}  // namespace

// ---- Parameters ----

int Param_Size(T_ParamType type) {
  // Sizes match what GetParam and SetParam copy; PARAM_COLOR is three doubles (3 x 8 = 24), and
  // PARAM_NONE or any value outside the enumeration gives 0.
  switch (type) {
    case PARAM_BOOL:
    case PARAM_INT:
    case PARAM_FLOAT: return 4;
    case PARAM_DOUBLE: return 8;
    case PARAM_COLOR: return 24;
    case PARAM_NONE: break;
  }
  return 0;
}

T_ParamType ParamTable_GetType(const T_ParamDesc* table, int count, int index) {
  return Param_InRange(index, count) ? table[index].Type : PARAM_NONE;
}

const char16_t* ParamTable_GetName(const T_ParamDesc* table, int count, int index) {
  return Param_InRange(index, count) ? table[index].Name : u"";
}

// ---- Wire meshes ----

int WireMesh_GetPolygonCount(const T_WireMesh* wire) { return wire->PolygonCount; }

int WireMesh_GetPolygonVertexCount(const T_WireMesh* wire, int i) {
  return Param_InRange(i, wire->PolygonCount) ? wire->Polygons[i].IndexCount : 0;
}

// out must have room for GetPolygonVertexCount(i) entries, and each stored index must lie below
// VertexCount, since indices read Vertices as they are.
T_Vector3f* WireMesh_GetPolygonVertices(const T_WireMesh* wire, T_Vector3f* out, int i) {
  if (!Param_InRange(i, wire->PolygonCount)) return nullptr;
  const T_WirePolygon& polygon = wire->Polygons[i];
  for (int k = 0; k < polygon.IndexCount; ++k) out[k] = wire->Vertices[polygon.Indices[k]];
  return out;
}

int WireMesh_IsTwoSided(const T_WireMesh* wire) { return wire->TwoSided; }

void WireMesh_Free(T_WireMesh* wire) {
  if (!wire) return;
  // The loop also tests Polygons, so a null polygon array is never indexed; afterwards pointers
  // and counts are zeroed so the record reads as empty.
  for (int i = 0; i < wire->PolygonCount && wire->Polygons; ++i) Mem_Free(wire->Polygons[i].Indices);
  Mem_Free(wire->Polygons);
  Mem_Free(wire->Vertices);
  wire->Polygons = nullptr;
  wire->Vertices = nullptr;
  wire->PolygonCount = 0;
  wire->VertexCount = 0;
}

T_WireMesh* WireMesh_Create(int vertexCount, int polygonCount, int twoSided) {
  if (vertexCount < 0 || polygonCount < 0) return nullptr;
  auto* wire = new (std::nothrow) T_WireMesh{};
  if (!wire) return nullptr;
  wire->Vertices = static_cast<T_Vector3f*>(Mem_Calloc(static_cast<size_t>(vertexCount), sizeof(T_Vector3f)));
  wire->Polygons =
      static_cast<T_WirePolygon*>(Mem_Calloc(static_cast<size_t>(polygonCount), sizeof(T_WirePolygon)));
  // A zero count may give a null array, so only a positive count with a null result fails. Counts
  // are still 0 here, so WireMesh_Free only releases the two arrays.
  if ((vertexCount > 0 && !wire->Vertices) || (polygonCount > 0 && !wire->Polygons)) {
    WireMesh_Free(wire);
    delete wire;
    return nullptr;
  }
  wire->VertexCount = vertexCount;
  wire->PolygonCount = polygonCount;
  wire->TwoSided = twoSided;
  return wire;
}

int32_t* WireMesh_SetPolygon(T_WireMesh* wire, int i, int indexCount) {
  if (!Param_InRange(i, wire->PolygonCount) || indexCount <= 0) return nullptr;
  // The new array is allocated before the old one is released, so on failure polygon i keeps its
  // previous indices; the new indices are uninitialised for the caller to fill.
  auto* indices = static_cast<int32_t*>(Mem_Alloc(sizeof(int32_t) * static_cast<size_t>(indexCount)));
  if (!indices) return nullptr;
  T_WirePolygon& polygon = wire->Polygons[i];
  Mem_Free(polygon.Indices);
  polygon.IndexCount = indexCount;
  polygon.Indices = indices;
  return indices;
}

// ---- T_Object3D ----

T_Object3D::T_Object3D()
    : Position{0.0f, 0.0f, 0.0f},
      Rotation{0.0f, 0.0f, 0.0f},
      Scale{1.0f, 1.0f, 1.0f},
      Matrix{},
      Color(RandomDisplayColor()),
      Revision(0),
      MaterialIndex(0) {
  // Matrix starts zeroed and is built here from the defaults (unit scale, no rotation, origin);
  // the drawn revision then replaces the 0 set above.
  UpdateMatrix();
  NewRevision();
}

T_Object3D::~T_Object3D() = default;

const char16_t* T_Object3D::GetClassName() const { return u"TObject3D"; }

int T_Object3D::FindParam(const char16_t* name) const {
  if (!name) return -1;
  const std::u16string_view wanted(name);
  const int count = GetParamCount();
  for (int i = 0; i < count; ++i) {
    if (wanted == GetParamName(i)) return i;
  }
  return -1;
}

void T_Object3D::GetPosition(T_Vector3f* out) const { *out = Position; }
void T_Object3D::GetRotation(T_Vector3f* out) const { *out = Rotation; }
void T_Object3D::GetScale(T_Vector3f* out) const { *out = Scale; }

void T_Object3D::SetPosition(const T_Vector3f& position) {
  Position = position;
  UpdateMatrix();
}

void T_Object3D::SetRotation(const T_Vector3f& rotation) {
  Rotation = rotation;
  UpdateMatrix();
}

void T_Object3D::SetScale(const T_Vector3f& scale) {
  Scale = scale;
  UpdateMatrix();
}

T_Matrix4x4f* T_Object3D::GetMatrix(T_Matrix4x4f* out) const {
  *out = Matrix;
  return out;
}

// The rows of the upper 3 x 3 are the rotation's rows scaled by Scale.x, .y, .z: their
// lengths give the scale, the normalised rows the Euler angles. A mirroring matrix puts
// its sign on the x scale.
int T_Object3D::SetMatrix(const T_Matrix4x4f& matrix) {
  // A zero [3][3] element is refused before anything is written; the work is done in double so
  // lengths and normalisation keep more precision than float.
  if (matrix.m33 == 0.0f) return 0;
  T_Matrix4x4d m;
  Matrix4x4d_FromMatrix4x4f(&m, &matrix);
  T_Vector3d rows[3] = {{m.m00, m.m01, m.m02}, {m.m10, m.m11, m.m12}, {m.m20, m.m21, m.m22}};
  T_Vector3d cross;
  Vector3d_Cross(&cross, &rows[0], &rows[1]);
  // The triple product is the determinant of the 3 x 3. Example: rows (2,0,0), (0,3,0), (0,0,-1)
  // give cross (0,0,6) and dot -6, so scale becomes (-2, 3, 1) and row 0 becomes (-1,0,0), leaving
  // a rotation with determinant +1 for the Euler step.
  const double mirror = Vector3d_Dot(&cross, &rows[2]) < 0.0 ? -1.0 : 1.0;
  double scale[3];
  for (int r = 0; r < 3; ++r) {
    scale[r] = Vector3d_Length(&rows[r]);
    Vector3d_Normalize(&rows[r], &rows[r]);
  }
  scale[0] *= mirror;
  Vector3d_Scale(&rows[0], &rows[0], mirror);
  const T_Matrix3x3d rotation{rows[0].x, rows[0].y, rows[0].z, rows[1].x, rows[1].y,
                              rows[1].z, rows[2].x, rows[2].y, rows[2].z};
  T_Vector3d angles;
  Matrix3x3d_ToEuler(&angles, &rotation);
  // Position comes straight from the float matrix's row 3; Matrix is then rebuilt, so it may
  // differ slightly from the argument after the round trip.
  Position = {matrix.m30, matrix.m31, matrix.m32};
  Rotation = {ToDegrees(angles.x), ToDegrees(angles.y), ToDegrees(angles.z)};
  Scale = {static_cast<float>(scale[0]), static_cast<float>(scale[1]), static_cast<float>(scale[2])};
  UpdateMatrix();
  return 1;
}

std::u16string T_Object3D::GetName() const { return Name; }

void T_Object3D::SetName(const char16_t* name) { Name = name ? name : u""; }

T_ColorPacked T_Object3D::GetColor() const { return Color; }

void T_Object3D::SetColor(T_ColorPacked color) { Color = color; }

void T_Object3D::UpdateMatrix() {
  T_Matrix4x4f scaling;
  T_Matrix4x4f rotationX;
  T_Matrix4x4f rotationY;
  T_Matrix4x4f rotationZ;
  Matrix4x4f_Scaling(&scaling, Scale.x, Scale.y, Scale.z, 1.0f);
  Matrix4x4f_RotationX(&rotationX, ToRadians(Rotation.x));
  Matrix4x4f_RotationY(&rotationY, ToRadians(Rotation.y));
  Matrix4x4f_RotationZ(&rotationZ, ToRadians(Rotation.z));
  // The product is built in place: rotationX receives RotationX x RotationY, and Matrix is formed
  // from scaling and that product before RotationZ is applied on the right.
  Matrix4x4f_Multiply(&rotationX, &rotationX, &rotationY);
  Matrix4x4f_Multiply(&Matrix, &scaling, &rotationX);
  Matrix4x4f_Multiply(&Matrix, &Matrix, &rotationZ);
  // Row 3 is written after the products, so the translation is never scaled or rotated and
  // replaces whatever the products left there.
  Matrix.m30 = Position.x;
  Matrix.m31 = Position.y;
  Matrix.m32 = Position.z;
}

void T_Object3D::NewRevision() { Revision = DrawRevision(); }
