// Mesh blobs come raw from scene files: whatever the bytes, loading must either refuse them
// or produce a mesh whose every index lies inside its channel and which saves back to the
// same bytes. Its arrays share no bytes: writing every vertex changes no triple and no tag.
// The same blob with a newer stamp (the stamp is unsigned) is refused.
#include <cstdint>
#include <cstring>
#include <vector>

#include "scene/mesh_buffer.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckIndices(T_MeshBuffer* mesh) {
  const int32_t faces = Mesh_GetFaceCount(mesh);
  Check(faces > 0);
  std::vector<T_Vector3i> triples(static_cast<size_t>(faces));
  for (int c = 0; c < kMeshChannelCount; ++c) {
    T_MeshChannel* channel = Mesh_GetChannel(mesh, c);
    const int32_t vertices = MeshChannel_GetVertexCount(channel);
    Check(vertices > 0 || c >= kMeshFirstMapChannel);
    if (vertices <= 0) continue;
    Check(MeshChannel_GetFaces(channel, triples.data(), 0, 0) == 0);
    for (const T_Vector3i& t : triples) {
      const auto limit = static_cast<uint32_t>(vertices);
      Check(static_cast<uint32_t>(t.x) < limit && static_cast<uint32_t>(t.y) < limit &&
            static_cast<uint32_t>(t.z) < limit);
    }
  }
}

// Every channel's triples and both tag arrays, in one list.
std::vector<int32_t> IndicesAndTags(T_MeshBuffer* mesh) {
  const int32_t faces = Mesh_GetFaceCount(mesh);
  std::vector<int32_t> all;
  std::vector<T_Vector3i> triples(static_cast<size_t>(faces));
  for (int c = 0; c < kMeshChannelCount; ++c) {
    T_MeshChannel* channel = Mesh_GetChannel(mesh, c);
    if (MeshChannel_GetVertexCount(channel) <= 0) continue;
    Check(MeshChannel_GetFaces(channel, triples.data(), 0, 0) == 0);
    for (const T_Vector3i& t : triples) all.insert(all.end(), {t.x, t.y, t.z});
  }
  std::vector<uint32_t> tags(static_cast<size_t>(faces));
  Check(Mesh_GetFaceTagsA(mesh, tags.data(), 0, 0) == 0);
  all.insert(all.end(), tags.begin(), tags.end());
  Check(Mesh_GetFaceTagsB(mesh, tags.data(), 0, 0) == 0);
  all.insert(all.end(), tags.begin(), tags.end());
  return all;
}

void CheckArraysAreDisjoint(T_MeshBuffer* mesh) {
  const std::vector<int32_t> before = IndicesAndTags(mesh);
  for (int c = 0; c < kMeshChannelCount; ++c) {
    T_MeshChannel* channel = Mesh_GetChannel(mesh, c);
    const int32_t vertices = MeshChannel_GetVertexCount(channel);
    if (vertices <= 0) continue;
    const std::vector<T_Vector3f> pattern(static_cast<size_t>(vertices), T_Vector3f{-1.5f, 2.5e7f, 3.25f});
    Check(MeshChannel_SetVertices(channel, pattern.data(), 0, 0) == 0);
  }
  Check(IndicesAndTags(mesh) == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  T_MeshBuffer* mesh = nullptr;
  uint64_t stored = 0;
  if (Mesh_LoadBlob(data, size, &mesh, &stored) != 0) {
    Check(mesh == nullptr);
    return 0;
  }
  CheckIndices(mesh);
  std::vector<unsigned char> saved(stored);
  Check(Mesh_SaveBlob(mesh, saved.data(), nullptr) == 0);
  Check(stored <= size && std::memcmp(saved.data(), data, stored) == 0);
  // Attaching copies through every link the loader accepted.
  T_MeshBuffer* copy = nullptr;
  Check(Mesh_Attach(&copy, &mesh, 1, 0) == 0);
  CheckIndices(copy);
  Mesh_Free(copy);
  CheckArraysAreDisjoint(mesh);
  Mesh_Free(mesh);

  std::vector<unsigned char> newer(data, data + size);
  const uint32_t stamp = kMeshStamp + 1 + (data[0] & 1) * 0x80000000u;
  std::memcpy(newer.data() + 12, &stamp, sizeof stamp);
  Check(Mesh_LoadBlob(newer.data(), size, nullptr, nullptr) == kMeshStatusBadBlob);
  return 0;
}
