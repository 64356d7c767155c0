// OBJ text comes from any file a user merges: whatever the bytes, the reader must either
// refuse them or build a mesh whose every index lies inside its channel and whose vertices
// are finite. The one-pass reader, the separate steps and the UTF-16 twin must agree, and
// the steps given an exact length must not read past it (the input has no terminator). The
// count of dropped faces never exceeds the count of faces.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene/obj_import.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<unsigned char> Bytes(const T_MeshBuffer* mesh) {
  uint64_t size = 0;
  Check(Mesh_SaveBlob(mesh, nullptr, &size) == 0);
  std::vector<unsigned char> bytes(size);
  Check(Mesh_SaveBlob(mesh, bytes.data(), nullptr) == 0);
  return bytes;
}

void CheckMesh(const T_MeshBuffer* mesh) {
  const int32_t faces = Mesh_GetFaceCount(mesh);
  Check(faces > 0);
  for (int c : {kMeshPositionChannel, kMeshNormalChannel, kMeshFirstMapChannel}) {
    const T_MeshChannel* channel = Mesh_GetChannel(mesh, c);
    const int32_t count = MeshChannel_GetVertexCount(channel);
    Check(count > 0);
    const T_Vector3f* vertices = MeshChannel_GetVertexArray(channel);
    for (int32_t k = 0; k < count; ++k) {
      Check(std::isfinite(vertices[k].x) && std::isfinite(vertices[k].y) && std::isfinite(vertices[k].z));
    }
    const T_Vector3i* triples = MeshChannel_GetFaceArray(channel);
    const auto limit = static_cast<uint32_t>(count);
    for (int32_t f = 0; f < faces; ++f) {
      const T_Vector3i& t = triples[f];
      Check(static_cast<uint32_t>(t.x) < limit && static_cast<uint32_t>(t.y) < limit &&
            static_cast<uint32_t>(t.z) < limit);
    }
  }
}

// The steps over the raw bytes, with their exact length.
T_MeshBuffer* LoadInSteps(const char* text, int length) {
  T_ObjRecordList* list = ObjText_ParseAll(text, length, nullptr);
  T_MeshBuffer* mesh = nullptr;
  if (ObjText_BuildMesh(list, &mesh) != 0) mesh = nullptr;
  ObjText_FreeRecords(list);
  return mesh;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT_MAX) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);  // adds the terminator
  T_MeshBuffer* mesh = nullptr;
  T_ObjLoadReport report;
  const bool loaded = ObjText_LoadMeshReport(text.c_str(), 0, &mesh, &report) == 0;
  Check(loaded == (mesh != nullptr));
  Check(report.DroppedFaces >= 0 && report.DroppedFaces <= report.FaceCount);
  if (mesh) CheckMesh(mesh);

  std::u16string wide;
  for (unsigned char c : text) wide.push_back(c);
  T_MeshBuffer* wideMesh = nullptr;
  Check((ObjText_LoadMeshW(wide.c_str(), &wideMesh) == 0) == loaded);

  // The steps read the raw bytes with their exact length; a zero inside ends a line for
  // them but the whole text for the one-pass reader, so only texts without one compare.
  if (size > 0) {
    T_MeshBuffer* steps = LoadInSteps(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (steps) CheckMesh(steps);
    T_MeshBuffer* exact = nullptr;
    ObjText_LoadMeshReport(reinterpret_cast<const char*>(data), static_cast<int>(size), &exact, nullptr);
    if (exact) CheckMesh(exact);
    if (std::memchr(data, 0, size) == nullptr) {
      Check((steps != nullptr) == loaded);
      Check((exact != nullptr) == loaded);
      if (steps) Check(Bytes(steps) == Bytes(mesh));
      if (exact) Check(Bytes(exact) == Bytes(mesh));
    }
    Mesh_Free(exact);
    Mesh_Free(steps);
  }
  if (mesh) Check(Bytes(wideMesh) == Bytes(mesh));
  Mesh_Free(wideMesh);
  Mesh_Free(mesh);
  return 0;
}
