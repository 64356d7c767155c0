#pragma once
// Test helpers shared by the suites of the object kinds: owners for meshes and outlines,
// reading a render mesh back, and checks that hold for every object (indices in range,
// faces and outline polygons turned outward, unit normals).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/vector.h"
#include "scene/mesh_buffer.h"
#include "scene/object3d.h"

struct MeshFree {
  void operator()(T_MeshBuffer* mesh) const { Mesh_Free(mesh); }
};
using MeshPtr = std::unique_ptr<T_MeshBuffer, MeshFree>;

struct WireFree {
  void operator()(T_WireMesh* wire) const {
    WireMesh_Free(wire);
    delete wire;
  }
};
using WirePtr = std::unique_ptr<T_WireMesh, WireFree>;

inline const T_Matrix4x4f kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One channel read back: its vertices and its index triples.
struct ChannelData {
  std::vector<T_Vector3f> vertices;
  std::vector<T_Vector3i> faces;
};

inline ChannelData ReadChannel(const T_MeshBuffer* mesh, int c) {
  ChannelData data;
  const T_MeshChannel* channel = Mesh_GetChannel(mesh, c);
  const int32_t count = MeshChannel_GetVertexCount(channel);
  if (count <= 0) return data;
  data.vertices.resize(static_cast<size_t>(count));
  data.faces.resize(static_cast<size_t>(Mesh_GetFaceCount(mesh)));
  EXPECT_EQ(MeshChannel_GetVertices(channel, data.vertices.data(), 0, 0), 0);
  EXPECT_EQ(MeshChannel_GetFaces(channel, data.faces.data(), 0, 0), 0);
  return data;
}

// The three channels every object's render mesh uses.
struct MeshData {
  int32_t faceCount = 0;
  ChannelData positions, normals, maps;
};

inline MeshData ReadMesh(const T_MeshBuffer* mesh) {
  MeshData data;
  data.faceCount = Mesh_GetFaceCount(mesh);
  data.positions = ReadChannel(mesh, kMeshPositionChannel);
  data.normals = ReadChannel(mesh, kMeshNormalChannel);
  data.maps = ReadChannel(mesh, kMeshFirstMapChannel);
  return data;
}

// The whole block, for comparing two meshes byte for byte.
inline std::vector<unsigned char> MeshBytes(const T_MeshBuffer* mesh) {
  uint64_t size = 0;
  EXPECT_EQ(Mesh_SaveBlob(mesh, nullptr, &size), 0);
  std::vector<unsigned char> bytes(size);
  EXPECT_EQ(Mesh_SaveBlob(mesh, bytes.data(), nullptr), 0);
  return bytes;
}

inline bool SameVector(const T_Vector3f& a, const T_Vector3f& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool SameTriple(const T_Vector3i& a, const T_Vector3i& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

inline void ExpectVector(const T_Vector3f& v, float x, float y, float z, float tolerance = 0.0f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

inline void ExpectTriples(const std::vector<T_Vector3i>& faces, const std::vector<T_Vector3i>& expected) {
  ASSERT_EQ(faces.size(), expected.size());
  for (size_t f = 0; f < faces.size(); ++f) {
    EXPECT_TRUE(SameTriple(faces[f], expected[f]))
        << "face " << f << ": " << faces[f].x << " " << faces[f].y << " " << faces[f].z;
  }
}

inline std::vector<int32_t> PolygonIndices(const T_WireMesh* wire, int p) {
  const T_WirePolygon& polygon = wire->Polygons[p];
  return std::vector<int32_t>(polygon.Indices, polygon.Indices + polygon.IndexCount);
}

// ---- Index ranges ----

inline void ExpectChannelIndicesInRange(const ChannelData& channel, const char* name) {
  const auto count = static_cast<int32_t>(channel.vertices.size());
  for (size_t f = 0; f < channel.faces.size(); ++f) {
    for (int32_t index : {channel.faces[f].x, channel.faces[f].y, channel.faces[f].z}) {
      ASSERT_TRUE(index >= 0 && index < count)
          << name << " face " << f << " index " << index << " of " << count;
    }
  }
}

inline void ExpectIndicesInRange(const MeshData& mesh) {
  ExpectChannelIndicesInRange(mesh.positions, "positions");
  ExpectChannelIndicesInRange(mesh.normals, "normals");
  ExpectChannelIndicesInRange(mesh.maps, "maps");
}

inline void ExpectWireIndicesInRange(const T_WireMesh* wire) {
  for (int p = 0; p < wire->PolygonCount; ++p) {
    const T_WirePolygon& polygon = wire->Polygons[p];
    ASSERT_GE(polygon.IndexCount, 3) << "polygon " << p;
    for (int k = 0; k < polygon.IndexCount; ++k) {
      ASSERT_TRUE(polygon.Indices[k] >= 0 && polygon.Indices[k] < wire->VertexCount) << "polygon " << p;
    }
  }
}

// ---- Orientation ----

inline T_Vector3d Widen(const T_Vector3f& v) { return {v.x, v.y, v.z}; }
inline T_Vector3d Sub(const T_Vector3d& a, const T_Vector3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double Dot(const T_Vector3d& a, const T_Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Length(const T_Vector3d& v) { return std::sqrt(Dot(v, v)); }

// Newell's normal of a polygon (the cross product for a triangle), in double.
inline T_Vector3d PolygonNormal(const std::vector<T_Vector3d>& points) {
  T_Vector3d n{0, 0, 0};
  for (size_t i = 0; i < points.size(); ++i) {
    const T_Vector3d& a = points[i];
    const T_Vector3d& b = points[(i + 1) % points.size()];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return n;
}

inline T_Vector3d Centroid(const std::vector<T_Vector3d>& points) {
  T_Vector3d c{0, 0, 0};
  for (const T_Vector3d& p : points) c = {c.x + p.x, c.y + p.y, c.z + p.z};
  const double k = 1.0 / static_cast<double>(points.size());
  return {c.x * k, c.y * k, c.z * k};
}

// For a point on the surface, a point inside the solid behind it (or, for a flat shape,
// a point below it): a face is outward when its normal points away from that point.
using InsideFn = std::function<T_Vector3d(const T_Vector3d&)>;

inline InsideFn InsideAt(T_Vector3d inside) {
  return [inside](const T_Vector3d&) { return inside; };
}
inline InsideFn BelowFlat() {
  return [](const T_Vector3d& p) { return T_Vector3d{p.x, p.y, p.z - 1.0}; };
}

// Faces whose area is below this are degenerate (coincident points) and have no direction.
inline constexpr double kDegenerateArea = 1e-9;

// The polygon's normal points away from the inside; false for a degenerate polygon.
inline bool IsOutward(const std::vector<T_Vector3d>& points, const InsideFn& inside, T_Vector3d* normal) {
  *normal = PolygonNormal(points);
  const double area = Length(*normal);
  if (!(area > kDegenerateArea)) return false;
  const T_Vector3d centre = Centroid(points);
  EXPECT_GT(Dot(*normal, Sub(centre, inside(centre))), 0.0);
  return true;
}

// Every face with an area points outward, and every corner normal agrees with its face.
inline void ExpectOutwardFaces(const MeshData& mesh, const InsideFn& inside) {
  int checked = 0;
  for (int32_t f = 0; f < mesh.faceCount; ++f) {
    const T_Vector3i& t = mesh.positions.faces[static_cast<size_t>(f)];
    const std::vector<T_Vector3d> points = {Widen(mesh.positions.vertices[static_cast<size_t>(t.x)]),
                                            Widen(mesh.positions.vertices[static_cast<size_t>(t.y)]),
                                            Widen(mesh.positions.vertices[static_cast<size_t>(t.z)])};
    T_Vector3d normal;
    if (!IsOutward(points, inside, &normal)) continue;
    ++checked;
    const T_Vector3i& nt = mesh.normals.faces[static_cast<size_t>(f)];
    for (int32_t index : {nt.x, nt.y, nt.z}) {
      const T_Vector3d n = Widen(mesh.normals.vertices[static_cast<size_t>(index)]);
      if (Length(n) > 0.0) {
        EXPECT_GT(Dot(n, normal), 0.0) << "face " << f << " normal " << index;
      }
    }
  }
  EXPECT_GT(checked, 0) << "no face had an area";
}

inline void ExpectOutwardPolygons(const T_WireMesh* wire, const InsideFn& inside) {
  int checked = 0;
  for (int p = 0; p < wire->PolygonCount; ++p) {
    std::vector<T_Vector3d> points;
    const T_WirePolygon& polygon = wire->Polygons[p];
    for (int k = 0; k < polygon.IndexCount; ++k) points.push_back(Widen(wire->Vertices[polygon.Indices[k]]));
    T_Vector3d normal;
    if (IsOutward(points, inside, &normal)) ++checked;
  }
  EXPECT_GT(checked, 0) << "no polygon had an area";
}

// Every normal has unit length, or is zero where the shape has no direction.
inline void ExpectUnitNormals(const MeshData& mesh) {
  for (const T_Vector3f& n : mesh.normals.vertices) {
    const double length = Length(Widen(n));
    if (length != 0.0) {
      EXPECT_NEAR(length, 1.0, 1e-6);
    }
  }
}

// ---- Parameters ----

// A parameter value as raw bytes (the largest, a colour, is 24).
using ParamBytes = std::array<unsigned char, 24>;

template <class T> ParamBytes ParamOf(T value) {
  ParamBytes bytes{};
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

inline ParamBytes GetParamBytes(const T_Object3D& object, int index) {
  ParamBytes bytes{};
  EXPECT_EQ(object.GetParam(index, bytes.data()), bytes.data()) << "index " << index;
  return bytes;
}
