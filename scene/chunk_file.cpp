/*
 * Provides a growable byte array, T_DynArray, and a scene container built on it that files chunks
 * into five lists by their type word, writes them out as one image and reads an image back. Each
 * list holds T_ChunkEntry records: the container owns most chunks, but chunks of an image parsed
 * in place stay in the caller's image, and a fixed mesh added by reference keeps its blob where
 * the caller holds it. Serialize writes a file header, the scene header, every list in ListIndex
 * order and an end chunk. Parsing walks chunks until that end chunk and destroys the partial
 * container on any failure. An in-place image or a by-reference blob must stay readable for as
 * long as the container may copy from it.
 */
#include "scene/chunk_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/bytes.h"

// ---- Chunk header ----

void* ChunkHeader_Init(void* chunk, uint32_t size, uint32_t type) {
  // The reserved word is always zeroed, so every header that File or SetHeader rewrites comes out
  // with the same reserved word and tag, keeping only its size and type.
  Bytes_StoreAt<uint32_t>(chunk, kChunkSizeAt, size);
  Bytes_StoreAt<uint32_t>(chunk, kChunkReservedAt, 0);
  Bytes_StoreAt<uint32_t>(chunk, kChunkTypeAt, type);
  std::memcpy(static_cast<unsigned char*>(chunk) + kChunkTagAt, kChunkTag, sizeof kChunkTag);
  return chunk;
}

// ---- Dynamic array ----

namespace {

// Sizes, capacities and counts are 32-bit, so this is the bound for any byte count the array may
// hold.
constexpr uint32_t kU32Max = std::numeric_limits<uint32_t>::max();

unsigned char* ElementAt(const T_DynArray* array, uint32_t index) {
  // The index is widened before the multiply so it cannot wrap in 32 bits; for example, index
  // 0x10000 with 0x10000-byte elements would otherwise give offset 0.
  return static_cast<unsigned char*>(array->Data) + uint64_t{index} * array->ElementSize;
}

// A null `fill` zeroes each element in [first, end); otherwise ElementSize bytes of `fill` are
// copied into each one. The loop does nothing when first >= end.
void FillElements(T_DynArray* array, uint32_t first, uint32_t end, const void* fill) {
  for (uint32_t i = first; i < end; ++i) {
    if (fill) {
      std::memcpy(ElementAt(array, i), fill, array->ElementSize);
    } else {
      std::memset(ElementAt(array, i), 0, array->ElementSize);
    }
  }
}

// Makes room for `count` elements, at least doubling the allocation so that pushes stay
// cheap; false (array unchanged) when memory or the 32-bit byte count runs out.
bool EnsureRoom(T_DynArray* array, uint32_t count) {
  // Capacity is counted in bytes, not elements, hence the 64-bit product compared against it.
  const uint64_t needed = uint64_t{count} * array->ElementSize;
  if (needed <= array->Capacity) return true;
  // A request above the 32-bit range fails here rather than being truncated into Capacity.
  if (needed > kU32Max) return false;
  // Doubling is clamped to the largest multiple of ElementSize that fits in 32 bits, which divides
  // by ElementSize, so every caller must rule out a zero size first. Example: Capacity 48,
  // ElementSize 16, count 4 gives needed 64 and doubled 96, so 96 bytes are allocated.
  const uint64_t doubled =
      std::min<uint64_t>(uint64_t{array->Capacity} * 2, kU32Max / array->ElementSize * array->ElementSize);
  const uint64_t capacity = std::max(needed, doubled);
  // When realloc fails it leaves the old block in place, which is why the array is unchanged on
  // false.
  void* data = std::realloc(array->Data, static_cast<size_t>(capacity));
  if (!data) return false;
  array->Data = data;
  array->Capacity = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace

T_EngineStatus DynArray_Init(T_DynArray* array, uint32_t elementSize, uint32_t count, const void* fill) {
  if (!array) return kStatusInvalid;
  *array = T_DynArray{nullptr, elementSize, 0, 0};
  // A zero element size or count yields an empty array with no allocation, and this still counts
  // as success.
  if (elementSize == 0 || count == 0) return kStatusOk;
  // On failure Data stays null and Count stays 0, so the array is empty but still valid.
  if (!EnsureRoom(array, count)) return kDynArrayStatusFull;
  FillElements(array, 0, count, fill);
  array->Count = count;
  return kStatusOk;
}

// A null `element` pushes a zero-filled element.
T_EngineStatus DynArray_Push(T_DynArray* array, const void* element) {
  if (!array || array->ElementSize == 0) return kStatusInvalid;
  // Count is checked against the maximum first because Count + 1 would otherwise wrap to 0 and
  // look like no growth at all.
  if (array->Count == kU32Max || !EnsureRoom(array, array->Count + 1)) return kDynArrayStatusFull;
  FillElements(array, array->Count, array->Count + 1, element);
  ++array->Count;
  return kStatusOk;
}

uint32_t DynArray_Count(const T_DynArray* array) { return array ? array->Count : 0; }

uint32_t DynArray_Capacity(const T_DynArray* array) { return array ? array->Capacity : 0; }

// ElementSize is kept, so a freed array can be pushed to again; EnsureRoom then reallocates
// starting from a null block.
void DynArray_Free(T_DynArray* array) {
  if (!array) return;
  std::free(array->Data);
  array->Data = nullptr;
  array->Capacity = 0;
  array->Count = 0;
}

// The T_DynArray struct itself comes from Mem_Calloc, while its element storage uses realloc and
// free. If Init fails, the struct is released and null is returned.
T_DynArray* DynArray_New(uint32_t elementSize, uint32_t count, const void* fill) {
  auto* array = static_cast<T_DynArray*>(Mem_Calloc(1, sizeof(T_DynArray)));
  if (array && DynArray_Init(array, elementSize, count, fill) != kStatusOk) {
    Mem_Free(array);
    return nullptr;
  }
  return array;
}

void DynArray_Delete(T_DynArray* array) {
  DynArray_Free(array);
  Mem_Free(array);
}

// Resize only grows the array: a smaller count, or growth that cannot be allocated, leaves it as
// it was. The result is the count afterwards. Example: Count 3 and Resize(5, fill) fills elements
// 3 and 4 and returns 5.
uint32_t DynArray_Resize(T_DynArray* array, uint32_t count, const void* fill) {
  if (!array) return 0;
  if (count > array->Count && array->ElementSize != 0 && EnsureRoom(array, count)) {
    FillElements(array, array->Count, count, fill);
    array->Count = count;
  }
  return array->Count;
}

// ---- Container ----

namespace {

// This order is also the order in which Serialize writes the lists; kListCount sizes Lists.
enum ListIndex { kCameras, kObjects, kMaterials, kAssetPaths, kOthers, kListCount };

// One chunk of a list. Usually Head is the whole chunk, allocated and owned by the container.
// A chunk found in an image parsed in place is not owned; a fixed-mesh chunk made by
// AddFixedMeshRef is owned up to its blob, which stays where the caller keeps it (Tail).
struct T_ChunkEntry {
  // The chunk's header plus every byte before Tail; it holds the whole size word's worth only when
  // Tail is null.
  unsigned char* Head;
  const unsigned char* Tail;  // null when Head is the whole chunk
  // The byte count at Tail, or 0. Subtracting it from the size word gives the bytes stored at
  // Head.
  uint32_t TailSize;
  uint32_t Owned;  // non-zero when the container frees Head
};

}  // namespace

// The scene header is held apart from the lists and is always stamped with CHUNK_SCENE_HEADER and
// its fixed size.
struct T_SceneChunkFile {
  unsigned char Header[kSceneHeaderChunkSize];
  T_DynArray Lists[kListCount];  // T_ChunkEntry records, in the order added
};

namespace {

// Types without a list of their own go to kOthers, so they are still counted, fetched and
// serialized.
ListIndex ListOf(uint32_t type) {
  switch (type) {
    case CHUNK_CAMERA: return kCameras;
    case CHUNK_OBJECT: return kObjects;
    case CHUNK_MATERIAL: return kMaterials;
    case CHUNK_ASSET_PATH: return kAssetPaths;
    default: return kOthers;
  }
}

// Copies the record out of the array's untyped byte storage rather than casting a pointer into it.
T_ChunkEntry EntryAt(const T_DynArray* list, uint32_t index) {
  T_ChunkEntry entry;
  std::memcpy(&entry, ElementAt(list, index), sizeof entry);
  return entry;
}

// For a by-reference fixed mesh, the size word also counts the tail that is not stored at Head.
uint32_t SizeOf(const void* chunk) { return Bytes_LoadAt<uint32_t>(chunk, kChunkSizeAt); }

// The whole chunk into `out`, which holds its size word's worth of bytes.
void CopyChunk(const T_ChunkEntry& entry, unsigned char* out) {
  // Example: a by-reference mesh with a 1000-byte blob has size word kBlobAt + 1000. So kBlobAt
  // bytes come from Head and the remaining 1000 come from Tail.
  const uint32_t headSize = SizeOf(entry.Head) - entry.TailSize;
  std::memcpy(out, entry.Head, headSize);
  if (entry.Tail) std::memcpy(out + headSize, entry.Tail, entry.TailSize);
}

// Files a chunk by its type and rewrites its header; -1 for a size below 16, -2 when the
// list cannot grow (nothing changed then).
T_EngineStatus File(T_SceneChunkFile* container, const T_ChunkEntry& entry) {
  // The list is picked from the chunk's own type word. The header is rewritten only after the push
  // succeeds, so a failure leaves the chunk untouched.
  const uint32_t size = SizeOf(entry.Head);
  if (size < kChunkHeaderSize) return kStatusInvalid;
  const uint32_t type = Bytes_LoadAt<uint32_t>(entry.Head, kChunkTypeAt);
  if (DynArray_Push(&container->Lists[ListOf(type)], &entry) != kStatusOk) return kChunkStatusNoMemory;
  ChunkHeader_Init(entry.Head, size, type);
  return kStatusOk;
}

// Files a chunk the container made; frees it when it cannot be filed.
T_EngineStatus Adopt(T_SceneChunkFile* container, unsigned char* chunk, const unsigned char* tail = nullptr,
                     uint32_t tailSize = 0) {
  // The entry is marked as owned, and the chunk is freed on failure, so makers never leak it. The
  // tail, if any, stays the caller's.
  const T_EngineStatus status = File(container, T_ChunkEntry{chunk, tail, tailSize, 1});
  if (status != kStatusOk) Mem_Free(chunk);
  return status;
}

// A new chunk holding a copy of the first `size` bytes of `source`, with its header set.
T_EngineStatus AddCopy(T_SceneChunkFile* container, const void* source, uint32_t size, uint32_t type) {
  // The copy's header is restamped with `size` and `type`, so, for example, AddCamera files
  // CHUNK_CAMERA whatever type word the caller's bytes carry.
  if (!container || !source || size < kChunkHeaderSize) return kStatusInvalid;
  auto* chunk = static_cast<unsigned char*>(Mem_Alloc(size));
  if (!chunk) return kChunkStatusNoMemory;
  std::memcpy(chunk, source, size);
  ChunkHeader_Init(chunk, size, type);
  return Adopt(container, chunk);
}

// An object chunk of `size` bytes in all (the size word), of which `allocated` are made: 652
// bytes of the common part, the kind, then zero bytes that the caller fills before the chunk
// is filed.
unsigned char* NewObjectChunk(const void* common, int32_t kind, uint64_t size, uint64_t allocated) {
  // `allocated` may be smaller than `size` for a by-reference mesh, and only those bytes exist at
  // the chunk. Calloc zeroes all bytes past the kind. The header is written after the common part
  // is copied, so it overrides whatever header the common bytes held.
  if (!common || size > kU32Max) return nullptr;
  auto* chunk = static_cast<unsigned char*>(Mem_Calloc(1, static_cast<size_t>(allocated)));
  if (!chunk) return nullptr;
  std::memcpy(chunk, common, kObjectKindAt);
  ChunkHeader_Init(chunk, static_cast<uint32_t>(size), CHUNK_OBJECT);
  Bytes_StoreAt<int32_t>(chunk, kObjectKindAt, kind);
  return chunk;
}

T_EngineStatus AddObject(T_SceneChunkFile* container, const void* common, T_ObjectFileKind kind,
                         const void* payload) {
  if (!container || !common || !payload) return kStatusInvalid;
  // The payload length comes from the table entry for `kind`; every chunk made here is complete,
  // with no tail.
  const uint32_t size = kObjectCommonSize + kObjectPayloadSize[kind];
  unsigned char* chunk = NewObjectChunk(common, kind, size, size);
  if (!chunk) return kChunkStatusNoMemory;
  std::memcpy(chunk + kObjectCommonSize, payload, kObjectPayloadSize[kind]);
  return Adopt(container, chunk);
}

// A fixed-mesh chunk whose blob is copied in, or with `byReference` left where it lies.
T_EngineStatus AddFixedMesh(T_SceneChunkFile* container, const void* common, const void* blob,
                            uint64_t blobSize, bool byReference) {
  // A null blob is accepted only with size 0, which produces a mesh chunk with an empty blob.
  if (!container || !common || (!blob && blobSize)) return kStatusInvalid;
  constexpr uint32_t kBlobAt = kObjectCommonSize + kFixedMeshBlobAt;
  // The sum is done in 64 bits, so an oversized blob is rejected instead of wrapping.
  const uint64_t size = kBlobAt + blobSize;
  if (size > kU32Max) return kStatusInvalid;
  // By reference, only the head up to the blob is allocated, but the size word still counts the
  // whole chunk.
  unsigned char* chunk = NewObjectChunk(common, OBJECT_KIND_FIXED_MESH, size, byReference ? kBlobAt : size);
  if (!chunk) return kChunkStatusNoMemory;
  // The payload's first word gets kFixedMeshBlobAt, the same offset past the common part at which
  // the blob is placed.
  Bytes_StoreAt<uint32_t>(chunk, kObjectCommonSize, kFixedMeshBlobAt);
  const auto* bytes = static_cast<const unsigned char*>(blob);
  // An empty blob by reference falls through to an ordinary owned chunk, since nothing lies beyond
  // the head.
  if (byReference && blobSize) return Adopt(container, chunk, bytes, static_cast<uint32_t>(blobSize));
  if (blobSize) std::memcpy(chunk + kBlobAt, bytes, static_cast<size_t>(blobSize));
  return Adopt(container, chunk);
}

uint32_t ListCount(const T_SceneChunkFile* container, ListIndex list) {
  return container ? container->Lists[list].Count : 0;
}

// This supports a two-call pattern: a null buffer returns the size needed. A short buffer, a null
// container or an index out of range returns 0 and copies nothing.
uint32_t GetChunk(const T_SceneChunkFile* container, ListIndex list, void* buffer, uint32_t bufferSize,
                  uint32_t index) {
  if (!container || index >= container->Lists[list].Count) return 0;
  const T_ChunkEntry entry = EntryAt(&container->Lists[list], index);
  const uint32_t size = SizeOf(entry.Head);
  if (!buffer) return size;
  if (bufferSize < size) return 0;
  CopyChunk(entry, static_cast<unsigned char*>(buffer));
  return size;
}

// Returns a pointer into the container's own storage. A split chunk gives null because its bytes
// are not contiguous. *size is cleared first, so it is 0 on every null return.
const void* PeekChunk(const T_SceneChunkFile* container, ListIndex list, uint32_t index, uint32_t* size) {
  if (size) *size = 0;
  if (!container || index >= container->Lists[list].Count) return nullptr;
  const T_ChunkEntry entry = EntryAt(&container->Lists[list], index);
  if (entry.Tail) return nullptr;
  if (size) *size = SizeOf(entry.Head);
  return entry.Head;
}

}  // namespace

// Calloc zeroes the lists. DynArray_Init with count 0 makes no allocation and cannot fail, so its
// status is not checked.
T_SceneChunkFile* SceneChunks_Create() {
  auto* container = static_cast<T_SceneChunkFile*>(Mem_Calloc(1, sizeof(T_SceneChunkFile)));
  if (!container) return nullptr;
  ChunkHeader_Init(container->Header, kSceneHeaderChunkSize, CHUNK_SCENE_HEADER);
  for (T_DynArray& list : container->Lists) DynArray_Init(&list, sizeof(T_ChunkEntry), 0, nullptr);
  return container;
}

// Only owned heads are freed: in-place chunks belong to the caller's image, and tails belong to
// the caller.
void SceneChunks_Destroy(T_SceneChunkFile* container) {
  if (!container) return;
  for (T_DynArray& list : container->Lists) {
    for (uint32_t i = 0; i < list.Count; ++i) {
      const T_ChunkEntry entry = EntryAt(&list, i);
      if (entry.Owned) Mem_Free(entry.Head);
    }
    DynArray_Free(&list);
  }
  Mem_Free(container);
}

// `chunk` must supply kSceneHeaderChunkSize bytes. Its size and type words are then restamped, so
// a different size word in the input is not kept.
void SceneChunks_SetHeader(T_SceneChunkFile* container, const void* chunk) {
  if (!container || !chunk) return;
  std::memcpy(container->Header, chunk, kSceneHeaderChunkSize);
  ChunkHeader_Init(container->Header, kSceneHeaderChunkSize, CHUNK_SCENE_HEADER);
}

// Returns `out` so a call can be used inline. With a null container, `out` is left unchanged.
void* SceneChunks_GetHeader(const T_SceneChunkFile* container, void* out) {
  if (container && out) std::memcpy(out, container->Header, kSceneHeaderChunkSize);
  return out;
}

// The caller's chunk becomes owned, and Destroy releases it with Mem_Free, so it must be a block
// Mem_Free can release. Unlike Adopt, a failure here does not free it and leaves it with the
// caller.
T_EngineStatus SceneChunks_AddChunk(T_SceneChunkFile* container, void* chunk) {
  if (!container || !chunk) return kStatusInvalid;
  return File(container, T_ChunkEntry{static_cast<unsigned char*>(chunk), nullptr, 0, 1});
}

T_EngineStatus SceneChunks_AddCamera(T_SceneChunkFile* container, const void* chunk) {
  return AddCopy(container, chunk, kCameraChunkSize, CHUNK_CAMERA);
}

T_EngineStatus SceneChunks_AddMaterial(T_SceneChunkFile* container, const void* chunk) {
  return AddCopy(container, chunk, kMaterialChunkSize, CHUNK_MATERIAL);
}

// The size is read from the chunk's own size word, and the copy is filed as CHUNK_ASSET_PATH
// whatever type the chunk had.
T_EngineStatus SceneChunks_AddBlob(T_SceneChunkFile* container, const void* chunk) {
  if (!chunk) return kStatusInvalid;
  return AddCopy(container, chunk, SizeOf(chunk), CHUNK_ASSET_PATH);
}

// Each wrapper fixes the object kind, which in turn selects the payload length that AddObject
// copies.
T_EngineStatus SceneChunks_AddPlane(T_SceneChunkFile* container, const void* common, const void* payload) {
  return AddObject(container, common, OBJECT_KIND_PLANE, payload);
}
T_EngineStatus SceneChunks_AddPyramid(T_SceneChunkFile* container, const void* common, const void* payload) {
  return AddObject(container, common, OBJECT_KIND_PYRAMID, payload);
}
T_EngineStatus SceneChunks_AddBox(T_SceneChunkFile* container, const void* common, const void* payload) {
  return AddObject(container, common, OBJECT_KIND_BOX, payload);
}
T_EngineStatus SceneChunks_AddCircle(T_SceneChunkFile* container, const void* common, const void* payload) {
  return AddObject(container, common, OBJECT_KIND_CIRCLE, payload);
}
T_EngineStatus SceneChunks_AddSphere(T_SceneChunkFile* container, const void* common, const void* payload) {
  return AddObject(container, common, OBJECT_KIND_SPHERE, payload);
}
T_EngineStatus SceneChunks_AddCone(T_SceneChunkFile* container, const void* common, const void* payload) {
  return AddObject(container, common, OBJECT_KIND_CONE, payload);
}
T_EngineStatus SceneChunks_AddCylinder(T_SceneChunkFile* container, const void* common, const void* payload) {
  return AddObject(container, common, OBJECT_KIND_CYLINDER, payload);
}
T_EngineStatus SceneChunks_AddTorus(T_SceneChunkFile* container, const void* common, const void* payload) {
  return AddObject(container, common, OBJECT_KIND_TORUS, payload);
}
T_EngineStatus SceneChunks_AddLightPlane(T_SceneChunkFile* container, const void* common,
                                         const void* payload) {
  return AddObject(container, common, OBJECT_KIND_LIGHT_PLANE, payload);
}

T_EngineStatus SceneChunks_AddFixedMesh(T_SceneChunkFile* container, const void* common, const void* blob,
                                        uint64_t blobSize) {
  return AddFixedMesh(container, common, blob, blobSize, false);
}

// The blob is copied from each time GetBlob-style fetches, GetObject or Serialize run, so it must
// stay readable and unchanged until the container is destroyed.
T_EngineStatus SceneChunks_AddFixedMeshRef(T_SceneChunkFile* container, const void* common, const void* blob,
                                           uint64_t blobSize) {
  return AddFixedMesh(container, common, blob, blobSize, true);
}

// Each count is 0 for a null container.
uint32_t SceneChunks_CameraCount(const T_SceneChunkFile* container) { return ListCount(container, kCameras); }
uint32_t SceneChunks_ObjectCount(const T_SceneChunkFile* container) { return ListCount(container, kObjects); }
uint32_t SceneChunks_MaterialCount(const T_SceneChunkFile* container) {
  return ListCount(container, kMaterials);
}
uint32_t SceneChunks_BlobCount(const T_SceneChunkFile* container) {
  return ListCount(container, kAssetPaths);
}
uint32_t SceneChunks_OtherCount(const T_SceneChunkFile* container) { return ListCount(container, kOthers); }

// These share GetChunk's rules: pass a null buffer to learn the size, then call again with a
// buffer at least that large.
uint32_t SceneChunks_GetCamera(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                               uint32_t index) {
  return GetChunk(container, kCameras, buffer, bufferSize, index);
}
uint32_t SceneChunks_GetObject(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                               uint32_t index) {
  return GetChunk(container, kObjects, buffer, bufferSize, index);
}
uint32_t SceneChunks_GetMaterial(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                                 uint32_t index) {
  return GetChunk(container, kMaterials, buffer, bufferSize, index);
}
uint32_t SceneChunks_GetBlob(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                             uint32_t index) {
  return GetChunk(container, kAssetPaths, buffer, bufferSize, index);
}
uint32_t SceneChunks_GetOther(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                              uint32_t index) {
  return GetChunk(container, kOthers, buffer, bufferSize, index);
}

const void* SceneChunks_PeekCamera(const T_SceneChunkFile* container, uint32_t index, uint32_t* size) {
  return PeekChunk(container, kCameras, index, size);
}
const void* SceneChunks_PeekObject(const T_SceneChunkFile* container, uint32_t index, uint32_t* size) {
  return PeekChunk(container, kObjects, index, size);
}
const void* SceneChunks_PeekMaterial(const T_SceneChunkFile* container, uint32_t index, uint32_t* size) {
  return PeekChunk(container, kMaterials, index, size);
}
const void* SceneChunks_PeekBlob(const T_SceneChunkFile* container, uint32_t index, uint32_t* size) {
  return PeekChunk(container, kAssetPaths, index, size);
}

// The total adds each chunk's size word, so by-reference tails are counted as well.
uint64_t SceneChunks_Serialize(const T_SceneChunkFile* container, void* buffer, uint64_t bufferSize) {
  if (!container) return 0;
  uint64_t total = kSceneImageFixedSize;
  for (const T_DynArray& list : container->Lists) {
    for (uint32_t i = 0; i < list.Count; ++i) total += SizeOf(EntryAt(&list, i).Head);
  }
  // A null buffer makes this a size query; a buffer that is too small gets 0 with nothing written.
  if (!buffer) return total;
  if (bufferSize < total) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  // Magic and version are written inside the file header chunk, after its header words.
  ChunkHeader_Init(out, kFileHeaderChunkSize, CHUNK_FILE_HEADER);
  std::memcpy(out + kFileMagicAt, kSceneFileMagic, sizeof kSceneFileMagic);
  Bytes_StoreAt<uint32_t>(out, kFileVersionAt, kSceneFileVersion);
  uint64_t at = kFileHeaderChunkSize;
  // The scene header immediately follows the file header, which is also where ParseImage begins
  // its walk for an image made here.
  std::memcpy(out + at, container->Header, kSceneHeaderChunkSize);
  at += kSceneHeaderChunkSize;
  // Lists are written in ListIndex order and each in the order added, so parsing this image
  // restores the same order within each list.
  for (const T_DynArray& list : container->Lists) {
    for (uint32_t i = 0; i < list.Count; ++i) {
      const T_ChunkEntry entry = EntryAt(&list, i);
      CopyChunk(entry, out + at);
      at += SizeOf(entry.Head);
    }
  }
  // The end chunk is what ParseChunks stops at; without it, a walk would run off the end and fail.
  ChunkHeader_Init(out + at, kEndChunkSize, CHUNK_END);
  return total;
}

namespace {

// Files a chunk found in an image: a copy of it, or with `inPlace` the chunk itself, which
// ParseInPlace was given writable.
T_EngineStatus FileParsed(T_SceneChunkFile* container, const unsigned char* chunk, uint32_t size,
                          bool inPlace) {
  // An in-place entry is not owned. File rewrites its header inside the image, which is why the
  // image must be writable. ParseChunks has already checked the size, so only a push failure can
  // occur here, reported as kParseNoMemory.
  if (inPlace) {
    const T_ChunkEntry entry{const_cast<unsigned char*>(chunk), nullptr, 0, 0};
    return File(container, entry) == kStatusOk ? kStatusOk : kParseNoMemory;
  }
  // Without in-place parsing, each chunk is copied and owned, so the image may be released once
  // parsing returns.
  auto* copy = static_cast<unsigned char*>(Mem_Alloc(size));
  if (!copy) return kParseNoMemory;
  std::memcpy(copy, chunk, size);
  return Adopt(container, copy) == kStatusOk ? kStatusOk : kParseNoMemory;
}

// Walks the chunks after the file header into the container.
T_EngineStatus ParseChunks(T_SceneChunkFile* container, const unsigned char* image, uint64_t length,
                           uint64_t at, bool inPlace) {
  // `at` never exceeds `length`, because the header size and every chunk size are checked against
  // the bytes left, so the subtraction cannot wrap. Example: length 100 and at 90 leave 10 bytes,
  // fewer than a header, which is a bad walk.
  for (;;) {
    if (length - at < kChunkHeaderSize) return kParseBadWalk;
    const unsigned char* chunk = image + at;
    // The tag is checked before the size word is trusted.
    if (std::memcmp(chunk + kChunkTagAt, kChunkTag, sizeof kChunkTag) != 0) return kParseBadTag;
    const uint32_t size = SizeOf(chunk);
    if (size < kChunkHeaderSize || size > length - at) return kParseBadWalk;
    const uint32_t type = Bytes_LoadAt<uint32_t>(chunk, kChunkTypeAt);
    // Bytes after the end chunk are ignored.
    if (type == CHUNK_END) return kStatusOk;
    // The scene header is kept rather than filed, and a later one replaces an earlier one. It must
    // be full-sized because SetHeader copies that many bytes.
    if (type == CHUNK_SCENE_HEADER) {
      if (size < kSceneHeaderChunkSize) return kParseBadWalk;
      SceneChunks_SetHeader(container, chunk);
    } else {
      const T_EngineStatus filed = FileParsed(container, chunk, size, inPlace);
      if (filed != kStatusOk) return filed;
    }
    at += size;
  }
}

// *out is null on every failure. `force` skips only the version check, not the type, magic or walk
// checks.
T_EngineStatus ParseImage(T_SceneChunkFile** out, const void* image, uint64_t length, int force,
                          bool inPlace) {
  if (!out) return kStatusInvalid;
  *out = nullptr;
  const auto* bytes = static_cast<const unsigned char*>(image);
  if (!bytes || length < kFileHeaderChunkSize ||
      Bytes_LoadAt<uint32_t>(bytes, kChunkTypeAt) != CHUNK_FILE_HEADER ||
      std::memcmp(bytes + kFileMagicAt, kSceneFileMagic, sizeof kSceneFileMagic) != 0) {
    return kParseNotSceneFile;
  }
  if (!force && Bytes_LoadAt<uint32_t>(bytes, kFileVersionAt) != kSceneFileVersion) return kParseBadVersion;
  const uint32_t headerSize = SizeOf(bytes);
  // The walk starts at the header's own size word, so a file header longer than the known layout
  // is stepped over.
  if (headerSize < kFileHeaderChunkSize || headerSize > length) return kParseBadWalk;
  T_SceneChunkFile* container = SceneChunks_Create();
  if (!container) return kParseNoMemory;
  // On failure, the partial container is destroyed, freeing any copies. Chunks of an in-place
  // image that were already filed keep their restamped headers.
  const T_EngineStatus status = ParseChunks(container, bytes, length, headerSize, inPlace);
  if (status != kStatusOk) {
    SceneChunks_Destroy(container);
    return status;
  }
  *out = container;
  return kStatusOk;
}

}  // namespace

// The unnamed 32-bit argument is not used.
T_EngineStatus SceneChunks_Parse(T_SceneChunkFile** out, uint32_t, const void* image, uint64_t length,
                                 int force) {
  return ParseImage(out, image, length, force, false);
}

// The container points into `image`, so the image must outlive it and must not change while it is
// in use; the headers of filed chunks are rewritten inside it.
T_EngineStatus SceneChunks_ParseInPlace(T_SceneChunkFile** out, void* image, uint64_t length, int force) {
  return ParseImage(out, image, length, force, true);
}
