#pragma once
// The in-memory form of a scene file between the scene and its bytes: a list of chunks,
// each with a 16-byte header, sorted by type. The scene writer adds chunks and serialises
// them into one image; the reader parses an image and takes the chunks out by kind and
// index. Only the chunk headers are known here, nothing of their bodies.
//
// Chunks are byte images in the file's little-endian layout and may start at any offset;
// their fields are read and written with core/bytes.h, never through a struct.

#include <cstdint>

#include "core/engine_object.h"

// ---- Chunk header: size (whole chunk), reserved 0, type, tag "LNDR" ----
enum T_SceneChunkType : uint32_t {
  CHUNK_FILE_HEADER = 1,
  CHUNK_END = 2,
  CHUNK_SCENE_HEADER = 0x10001,
  CHUNK_CAMERA = 0x10002,
  CHUNK_OBJECT = 0x10003,
  CHUNK_MATERIAL = 0x10004,
  CHUNK_ASSET_PATH = 0x10005,
};

inline constexpr uint32_t kChunkSizeAt = 0;
inline constexpr uint32_t kChunkReservedAt = 4;
inline constexpr uint32_t kChunkTypeAt = 8;
inline constexpr uint32_t kChunkTagAt = 12;
inline constexpr uint32_t kChunkHeaderSize = 16;
inline constexpr char kChunkTag[4] = {'L', 'N', 'D', 'R'};

// Fixed chunk sizes, header included.
inline constexpr uint32_t kFileHeaderChunkSize = 36;
inline constexpr uint32_t kSceneHeaderChunkSize = 124;
inline constexpr uint32_t kCameraChunkSize = 132;
inline constexpr uint32_t kMaterialChunkSize = 548;
inline constexpr uint32_t kEndChunkSize = 16;
// File header body: the 16 magic bytes at 16, the version word at 32.
inline constexpr uint32_t kFileMagicAt = 16;
inline constexpr uint32_t kFileVersionAt = 32;
inline constexpr char kSceneFileMagic[16] = "LUNEDRA_SCN_BIN";
inline constexpr uint32_t kSceneFileVersion = 1;
// File header, scene header and end chunk: what every image holds besides its lists.
inline constexpr uint64_t kSceneImageFixedSize = kFileHeaderChunkSize + kSceneHeaderChunkSize + kEndChunkSize;

// Object chunks: a 656-byte common part whose last word is the kind, then the kind's payload.
inline constexpr uint32_t kObjectCommonSize = 656;
inline constexpr uint32_t kObjectKindAt = 652;
enum T_ObjectFileKind : int32_t {
  OBJECT_KIND_PLANE = 0,
  OBJECT_KIND_PYRAMID = 1,
  OBJECT_KIND_BOX = 2,
  OBJECT_KIND_CIRCLE = 3,
  OBJECT_KIND_SPHERE = 4,
  OBJECT_KIND_CONE = 5,
  OBJECT_KIND_CYLINDER = 6,
  OBJECT_KIND_TORUS = 7,
  OBJECT_KIND_FIXED_MESH = 8,
  OBJECT_KIND_LIGHT_PLANE = 9,
};
inline constexpr uint32_t kObjectPayloadSize[] = {16, 36, 24, 12, 16, 36, 28, 20, 8, 56};
// A fixed mesh's payload: the words 8 (where the blob starts in the payload) and 0, then the blob.
inline constexpr uint32_t kFixedMeshBlobAt = 8;

// Writes size, 0, type and the tag; returns chunk.
void* ChunkHeader_Init(void* chunk, uint32_t size, uint32_t type);

// ---- Dynamic array: a small plain array of fixed-size elements ----
struct T_DynArray {
  void* Data;            // null when nothing is allocated
  uint32_t ElementSize;  // bytes
  uint32_t Capacity;     // bytes allocated
  uint32_t Count;        // elements
};

inline constexpr T_EngineStatus kDynArrayStatusFull = -2;  // no memory, or 32-bit sizes exhausted

// Element size 0 zeroes the record. Otherwise `count` elements, each a copy of `fill` when
// given, else zero. -2 when they cannot be allocated (the array is then empty).
T_EngineStatus DynArray_Init(T_DynArray* array, uint32_t elementSize, uint32_t count, const void* fill);
// Appends a copy of `element` (zero when null). -2 when the array cannot grow; the array is
// then unchanged.
T_EngineStatus DynArray_Push(T_DynArray* array, const void* element);
uint32_t DynArray_Count(const T_DynArray* array);
uint32_t DynArray_Capacity(const T_DynArray* array);
void DynArray_Free(T_DynArray* array);
// A heap array initialised as by Init; null without memory.
T_DynArray* DynArray_New(uint32_t elementSize, uint32_t count, const void* fill);
void DynArray_Delete(T_DynArray* array);
// Grows to `count` elements (a smaller count changes nothing); returns the count afterwards.
uint32_t DynArray_Resize(T_DynArray* array, uint32_t count, const void* fill);

// ---- Container ----
struct T_SceneChunkFile;

inline constexpr T_EngineStatus kChunkStatusNoMemory = -2;  // from the adders

// Parse results.
inline constexpr T_EngineStatus kParseNotSceneFile = -1;  // first chunk or magic wrong
inline constexpr T_EngineStatus kParseBadVersion = -2;
inline constexpr T_EngineStatus kParseBadTag = -3;
inline constexpr T_EngineStatus kParseBadWalk = -4;  // a chunk outside the image, below 16 bytes,
                                                     // a short scene header, or no end chunk
inline constexpr T_EngineStatus kParseNoMemory = -5;

// Null without memory.
T_SceneChunkFile* SceneChunks_Create();
// Frees every chunk; a null container does nothing.
void SceneChunks_Destroy(T_SceneChunkFile* container);

// The 124-byte scene header chunk, copied in (its header rewritten) or out; GetHeader returns out.
void SceneChunks_SetHeader(T_SceneChunkFile* container, const void* chunk);
void* SceneChunks_GetHeader(const T_SceneChunkFile* container, void* out);

// Takes ownership of a chunk allocated with Mem_Alloc or Mem_Calloc whose size word (at
// least 16) and type are set; rewrites its header and files it by type. -1 for a null
// argument or a size below 16, -2 when the list cannot grow: the caller then keeps the chunk.
T_EngineStatus SceneChunks_AddChunk(T_SceneChunkFile* container, void* chunk);

// Adders that copy the caller's bytes into a new chunk (0, -1 or -2 as AddChunk).
T_EngineStatus SceneChunks_AddCamera(T_SceneChunkFile* container, const void* chunk);    // 132 bytes
T_EngineStatus SceneChunks_AddMaterial(T_SceneChunkFile* container, const void* chunk);  // 548 bytes
// An asset-path chunk: as many bytes as its first word says.
T_EngineStatus SceneChunks_AddBlob(T_SceneChunkFile* container, const void* chunk);
// Object chunks from the 656-byte common part and the kind's payload (sizes above).
T_EngineStatus SceneChunks_AddPlane(T_SceneChunkFile* container, const void* common, const void* payload);
T_EngineStatus SceneChunks_AddPyramid(T_SceneChunkFile* container, const void* common, const void* payload);
T_EngineStatus SceneChunks_AddBox(T_SceneChunkFile* container, const void* common, const void* payload);
T_EngineStatus SceneChunks_AddCircle(T_SceneChunkFile* container, const void* common, const void* payload);
T_EngineStatus SceneChunks_AddSphere(T_SceneChunkFile* container, const void* common, const void* payload);
T_EngineStatus SceneChunks_AddCone(T_SceneChunkFile* container, const void* common, const void* payload);
T_EngineStatus SceneChunks_AddCylinder(T_SceneChunkFile* container, const void* common, const void* payload);
T_EngineStatus SceneChunks_AddTorus(T_SceneChunkFile* container, const void* common, const void* payload);
T_EngineStatus SceneChunks_AddLightPlane(T_SceneChunkFile* container, const void* common,
                                         const void* payload);
// The blob may be null when blobSize is 0 (a fixed mesh without a mesh); -1 when the chunk
// would not fit a 32-bit size.
T_EngineStatus SceneChunks_AddFixedMesh(T_SceneChunkFile* container, const void* common, const void* blob,
                                        uint64_t blobSize);
// As AddFixedMesh, but the blob is not copied: the container reads it where it lies whenever
// it serialises or copies out the chunk, so it must stay alive and unchanged until the
// container is destroyed. A mesh can be most of a file; this spares a copy of it.
T_EngineStatus SceneChunks_AddFixedMeshRef(T_SceneChunkFile* container, const void* common, const void* blob,
                                           uint64_t blobSize);

uint32_t SceneChunks_CameraCount(const T_SceneChunkFile* container);
uint32_t SceneChunks_ObjectCount(const T_SceneChunkFile* container);
uint32_t SceneChunks_MaterialCount(const T_SceneChunkFile* container);
uint32_t SceneChunks_BlobCount(const T_SceneChunkFile* container);
uint32_t SceneChunks_OtherCount(const T_SceneChunkFile* container);

// Chunk `index` of a list: with a null buffer its size; otherwise the whole chunk is copied
// into the buffer when it fits `bufferSize` and its size returned. 0 when the index is not
// below the count or the chunk does not fit.
uint32_t SceneChunks_GetCamera(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                               uint32_t index);
uint32_t SceneChunks_GetObject(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                               uint32_t index);
uint32_t SceneChunks_GetMaterial(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                                 uint32_t index);
uint32_t SceneChunks_GetBlob(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                             uint32_t index);
uint32_t SceneChunks_GetOther(const T_SceneChunkFile* container, void* buffer, uint32_t bufferSize,
                              uint32_t index);

// Chunk `index` of a list where it lies, for readers that need no copy of it; its size goes
// to *size. Null (size 0) when the index is not below the count, and for a chunk made by
// AddFixedMeshRef, which is not contiguous. Valid until the container is destroyed.
const void* SceneChunks_PeekCamera(const T_SceneChunkFile* container, uint32_t index, uint32_t* size);
const void* SceneChunks_PeekObject(const T_SceneChunkFile* container, uint32_t index, uint32_t* size);
const void* SceneChunks_PeekMaterial(const T_SceneChunkFile* container, uint32_t index, uint32_t* size);
const void* SceneChunks_PeekBlob(const T_SceneChunkFile* container, uint32_t index, uint32_t* size);

// The file image's size; with a buffer of at least that many bytes also writes the image:
// file header, scene header, cameras, objects, materials, asset paths, other chunks, end.
// 0 when a buffer is given that is too small.
uint64_t SceneChunks_Serialize(const T_SceneChunkFile* container, void* buffer, uint64_t bufferSize);

// Parses `length` bytes of a file image into a new container (*out; null on failure, when
// nothing is left allocated). `reserved` is 0. A non-zero `force` accepts any version.
T_EngineStatus SceneChunks_Parse(T_SceneChunkFile** out, uint32_t reserved, const void* image,
                                 uint64_t length, int force);
// As Parse, but the chunks are not copied: the container refers to them inside `image`,
// rewriting their headers there as AddChunk would. The image must outlive the container and
// stay unchanged meanwhile; chunks added afterwards are the container's own as usual.
T_EngineStatus SceneChunks_ParseInPlace(T_SceneChunkFile** out, void* image, uint64_t length, int force);
