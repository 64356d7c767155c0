// The fixed-mesh object: its own copy of a mesh, the outline and render mesh made from it,
// and the blob the scene file stores.

#include "scene/fixed_mesh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scene/prim_flat.h"
#include "tests/scene/mesh_checks.h"

namespace {

// Two triangles with unit normals, map channels 0 and 5 and face tags, so that a copy that
// dropped anything would show.
MeshPtr MakeSourceMesh() {
  T_MeshDesc desc{};
  desc.FaceCount = 2;
  desc.VertexCount[kMeshPositionChannel] = 4;
  desc.VertexCount[kMeshNormalChannel] = 2;
  desc.VertexCount[kMeshFirstMapChannel] = 4;
  desc.VertexCount[kMeshFirstMapChannel + 5] = 3;
  T_MeshBuffer* mesh = nullptr;
  EXPECT_EQ(Mesh_Create(&mesh, &desc), 0);
  const T_Vector3f positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}};
  const T_Vector3i faces[2] = {{0, 1, 2}, {0, 2, 3}};
  const T_Vector3f normals[2] = {{0, 0, 1}, {0.6f, 0, 0.8f}};
  const T_Vector3i normalFaces[2] = {{0, 0, 0}, {1, 1, 1}};
  const T_Vector3f maps[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const T_Vector3f maps5[3] = {{0.5f, 0.5f, 0}, {0.25f, 0, 0}, {0, 0.75f, 0}};
  const T_Vector3i maps5Faces[2] = {{0, 1, 2}, {2, 1, 0}};
  const uint32_t tags[2] = {7, 9};
  MeshChannel_SetVertices(Mesh_GetVertexChannel(mesh), positions, 0, 0);
  MeshChannel_SetFaces(Mesh_GetVertexChannel(mesh), faces, 0, 0);
  MeshChannel_SetVertices(Mesh_GetNormalChannel(mesh), normals, 0, 0);
  MeshChannel_SetFaces(Mesh_GetNormalChannel(mesh), normalFaces, 0, 0);
  MeshChannel_SetVertices(Mesh_GetMapChannel(mesh, 0), maps, 0, 0);
  MeshChannel_SetFaces(Mesh_GetMapChannel(mesh, 0), faces, 0, 0);
  MeshChannel_SetVertices(Mesh_GetMapChannel(mesh, 5), maps5, 0, 0);
  MeshChannel_SetFaces(Mesh_GetMapChannel(mesh, 5), maps5Faces, 0, 0);
  Mesh_SetFaceTagsA(mesh, tags, 0, 2);
  return MeshPtr(mesh);
}

std::vector<unsigned char> StoredBlob(const T_GeomFixedMesh& object) {
  const int size = object.SaveMeshBlob(nullptr);
  std::vector<unsigned char> blob(static_cast<size_t>(size));
  EXPECT_EQ(object.SaveMeshBlob(blob.data()), size);
  return blob;
}

TEST(GeomFixedMesh, WithoutAMeshBuildsNothing) {
  const T_GeomFixedMesh object;
  EXPECT_EQ(object.GetTypeId(), TYPEID_FIXEDMESH);
  EXPECT_EQ(std::u16string(object.GetClassName()), u"TGeomFixedMesh");
  EXPECT_EQ(object.BuildWireMesh(), nullptr);
  EXPECT_EQ(object.BuildRenderMesh(nullptr), nullptr);
  EXPECT_EQ(object.SaveMeshBlob(nullptr), 0);
  // No parameters at all.
  EXPECT_EQ(object.GetParamCount(), 0);
  EXPECT_EQ(object.GetParamType(0), PARAM_NONE);
  EXPECT_EQ(std::u16string(object.GetParamName(0)), u"");
  unsigned char buffer[24] = {};
  EXPECT_EQ(object.GetParam(0, buffer), nullptr);
  EXPECT_EQ(object.FindParam(u"Width"), -1);
  T_GeomFixedMesh writable;
  EXPECT_EQ(writable.SetParam(0, buffer), 0);
}

TEST(GeomFixedMesh, HoldsItsOwnCopyByteForByte) {
  T_GeomFixedMesh object;
  std::vector<unsigned char> expected;
  {
    MeshPtr source = MakeSourceMesh();
    expected = MeshBytes(source.get());
    const uint64_t revision = object.Revision;
    EXPECT_EQ(object.SetMesh(source.get()), 0);
    EXPECT_NE(object.Revision, revision);
  }  // the caller releases its own mesh
  EXPECT_EQ(StoredBlob(object), expected);
  // The stored blob loads back into the same mesh.
  const std::vector<unsigned char> blob = StoredBlob(object);
  T_MeshBuffer* loaded = nullptr;
  ASSERT_EQ(Mesh_LoadBlob(blob.data(), blob.size(), &loaded, nullptr), 0);
  const MeshPtr owner(loaded);
  EXPECT_EQ(MeshBytes(loaded), expected);
}

TEST(GeomFixedMesh, SecondMeshReplacesTheFirst) {
  T_GeomFixedMesh object;
  const MeshPtr first = MakeSourceMesh();
  T_GeomBox box(1.0f, 2.0f, 1.0f, 2.0f, 3.0f);
  const MeshPtr second(box.BuildRenderMesh(&kIdentity));
  EXPECT_EQ(object.SetMesh(first.get()), 0);
  EXPECT_EQ(object.SetMesh(second.get()), 0);
  EXPECT_EQ(StoredBlob(object), MeshBytes(second.get()));
  // Giving the object the mesh it holds is harmless.
  const MeshPtr held(object.BuildRenderMesh(&kIdentity));
  EXPECT_EQ(object.SetMesh(held.get()), 0);
  EXPECT_EQ(StoredBlob(object), MeshBytes(second.get()));
}

TEST(GeomFixedMesh, InvalidMeshLeavesNoMesh) {
  T_GeomFixedMesh object;
  const MeshPtr source = MakeSourceMesh();
  ASSERT_EQ(object.SetMesh(source.get()), 0);
  uint32_t notAMesh[8] = {};
  for (T_MeshBuffer* bad : {static_cast<T_MeshBuffer*>(nullptr), reinterpret_cast<T_MeshBuffer*>(notAMesh)}) {
    const uint64_t revision = object.Revision;
    EXPECT_EQ(object.SetMesh(bad), -1);
    EXPECT_NE(object.Revision, revision);
    EXPECT_EQ(object.SaveMeshBlob(nullptr), 0);
    EXPECT_EQ(object.BuildWireMesh(), nullptr);
    EXPECT_EQ(object.BuildRenderMesh(&kIdentity), nullptr);
  }
}

TEST(GeomFixedMesh, AdoptsTheMeshItself) {
  T_GeomFixedMesh object;
  int size = 1;
  EXPECT_EQ(object.PeekMeshBlob(&size), nullptr);
  EXPECT_EQ(size, 0);
  MeshPtr first = MakeSourceMesh();
  const std::vector<unsigned char> expected = MeshBytes(first.get());
  uint64_t blobSize = 0;
  const void* block = Mesh_PeekBlob(first.get(), &blobSize);
  T_MeshBuffer* mesh = first.release();  // the object frees it from now on
  uint64_t revision = object.Revision;
  ASSERT_EQ(object.AdoptMesh(mesh), 0);
  EXPECT_NE(object.Revision, revision);
  // No copy: the blob the object stores is the adopted block.
  EXPECT_EQ(object.PeekMeshBlob(&size), block);
  EXPECT_EQ(static_cast<uint64_t>(size), blobSize);
  EXPECT_EQ(StoredBlob(object), expected);
  // Adopting the mesh held keeps it (the sanitizer would report a use after free).
  EXPECT_EQ(object.AdoptMesh(mesh), 0);
  EXPECT_EQ(object.PeekMeshBlob(&size), block);
  EXPECT_EQ(StoredBlob(object), expected);
  // A handle that is not a mesh stays the caller's, and the object then holds none; the one
  // it held is released (the sanitizer would report a leak).
  uint32_t notAMesh[8] = {};
  for (T_MeshBuffer* bad : {static_cast<T_MeshBuffer*>(nullptr), reinterpret_cast<T_MeshBuffer*>(notAMesh)}) {
    ASSERT_EQ(object.AdoptMesh(MakeSourceMesh().release()), 0);
    revision = object.Revision;
    EXPECT_EQ(object.AdoptMesh(bad), -1);
    EXPECT_NE(object.Revision, revision);
    EXPECT_EQ(object.PeekMeshBlob(&size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(object.SaveMeshBlob(nullptr), 0);
  }
}

TEST(GeomFixedMesh, WireMeshIsThePositionTriangles) {
  T_GeomFixedMesh object;
  const MeshPtr source = MakeSourceMesh();
  object.SetMesh(source.get());
  const WirePtr wire(object.BuildWireMesh());
  ASSERT_NE(wire, nullptr);
  const ChannelData positions = ReadChannel(source.get(), kMeshPositionChannel);
  ASSERT_EQ(wire->VertexCount, 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(SameVector(wire->Vertices[i], positions.vertices[static_cast<size_t>(i)]));
  ASSERT_EQ(wire->PolygonCount, 2);
  for (int f = 0; f < 2; ++f) {
    ASSERT_EQ(wire->Polygons[f].IndexCount, 3);
    const T_Vector3i& t = positions.faces[static_cast<size_t>(f)];
    EXPECT_TRUE(SameTriple(
        {wire->Polygons[f].Indices[0], wire->Polygons[f].Indices[1], wire->Polygons[f].Indices[2]}, t));
  }
  EXPECT_EQ(WireMesh_IsTwoSided(wire.get()), 0);
}

TEST(GeomFixedMesh, RenderMeshTransformsPositionsAndNormalsOnly) {
  T_GeomFixedMesh object;
  const MeshPtr source = MakeSourceMesh();
  object.SetMesh(source.get());
  object.SetScale({2.0f, 2.0f, 2.0f});
  object.SetPosition({1.0f, 2.0f, 3.0f});
  const MeshPtr mesh(object.BuildRenderMesh(nullptr));
  ASSERT_NE(mesh, nullptr);
  const MeshData before = ReadMesh(source.get());
  const MeshData after = ReadMesh(mesh.get());
  for (size_t i = 0; i < 4; ++i) {
    const T_Vector3f& p = before.positions.vertices[i];
    const T_Vector3f& q = after.positions.vertices[i];
    EXPECT_EQ(q.x, 2 * p.x + 1);
    EXPECT_EQ(q.y, 2 * p.y + 2);
    EXPECT_EQ(q.z, 2 * p.z + 3);
  }
  // Normals go through the matrix and keep the length it gives them.
  for (const T_Vector3f& n : after.normals.vertices) EXPECT_NEAR(Length(Widen(n)), 2.0, 1e-6);
  EXPECT_EQ(after.normals.faces.size(), 2u);
  // Every map channel, the triples and the face tags stay as they were.
  for (int c : {kMeshFirstMapChannel, kMeshFirstMapChannel + 5}) {
    const ChannelData a = ReadChannel(source.get(), c);
    const ChannelData b = ReadChannel(mesh.get(), c);
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (size_t i = 0; i < a.vertices.size(); ++i) EXPECT_TRUE(SameVector(a.vertices[i], b.vertices[i]));
    for (size_t f = 0; f < 2; ++f) EXPECT_TRUE(SameTriple(a.faces[f], b.faces[f]));
  }
  uint32_t tags[2] = {};
  Mesh_GetFaceTagsA(mesh.get(), tags, 0, 2);
  EXPECT_EQ(tags[0], 7u);
  EXPECT_EQ(tags[1], 9u);
  // The held mesh itself is untouched.
  EXPECT_EQ(StoredBlob(object), MeshBytes(source.get()));
}

}  // namespace
