#pragma once
// The triangle mesh of the whole program: one engine-object block with 102 channels
// (0 positions, 1 normals, 2..101 map channels 0..99), each with its own vertex array and
// its own F index triples, plus per-face words that are carried but mean nothing here.
// The block is also the mesh blob that scene files store raw, so its byte layout is a
// file format (see mesh_buffer.cpp for the offsets).

#include <cstdint>

#include "core/engine_object.h"
#include "core/matrix.h"
#include "core/vector.h"

// Opaque handles: a mesh handle is the address of the mesh magic (block + 16), a channel
// handle the address of a channel magic inside the mesh block.
struct T_MeshBuffer;
struct T_MeshChannel;

inline constexpr uint32_t kMeshMagic = 0x7E29C9E2;
inline constexpr uint32_t kMeshChannelMagic = 0x5E2022EB;
inline constexpr uint32_t kMeshStamp = 14020225;

inline constexpr int kMeshChannelCount = 102;     // 0 positions, 1 normals, 2.. map channels
inline constexpr int kMeshMapChannelCount = 100;  // map channel m is channel 2 + m
inline constexpr int kMeshPositionChannel = 0;
inline constexpr int kMeshNormalChannel = 1;
inline constexpr int kMeshFirstMapChannel = 2;

// Size of the fixed part of the block; the data area follows it.
inline constexpr uint32_t kMeshFixedSize = 4948;
// Largest block the layout can address: relative links are signed 32-bit offsets.
inline constexpr uint64_t kMeshMaxBlockSize = 0x7FFFFFFF;

// Status codes of the mesh operations (0 success, -1 null or wrong handle or argument).
inline constexpr T_EngineStatus kMeshStatusVertexRange = -2;  // also a bad size at save or load
inline constexpr T_EngineStatus kMeshStatusFaceRange = -3;
inline constexpr T_EngineStatus kMeshStatusNoMemory = -5;
inline constexpr T_EngineStatus kMeshStatusNoFaces = -6;
inline constexpr T_EngineStatus kMeshStatusNoPositions = -7;  // empty position or normal channel
inline constexpr T_EngineStatus kMeshStatusEmptyChannel = -9;
inline constexpr T_EngineStatus kMeshStatusNothingToMerge = -10;
inline constexpr T_EngineStatus kMeshStatusBadBlob = -11;  // wrong magic, newer stamp, broken layout

// Creation descriptor: 104 signed words. Clear it to 0 and fill what is used.
struct T_MeshDesc {
  int32_t FaceCount;                       // F, at least 1
  int32_t HasFaceTriples;                  // non-zero reserves the FaceTriples array
  int32_t VertexCount[kMeshChannelCount];  // V[c]; 0 = empty channel
};
static_assert(sizeof(T_MeshDesc) == 104 * 4);

// ---- Creation, release, storage ----
// -6 for F <= 0, -7 for V[0] or V[1] <= 0 (both before the output is touched), -2 for a
// negative map-channel count, -5 when the block is too large for the layout or cannot be
// allocated. The new mesh is zero-filled; fill it with the channel setters.
T_EngineStatus Mesh_Create(T_MeshBuffer** out, const T_MeshDesc* desc);
// The bytes Mesh_Create takes for a mesh of `faces` faces with positions, normals and map
// channel 0 of the given counts (0: none) and no face triples, for counting memory before a
// mesh is made. Counted in 64 bits without wrapping: counts that no mesh can hold give what
// they would need, or UINT64_MAX.
uint64_t Mesh_MemoryNeeded(uint64_t faces, uint64_t positions, uint64_t normals, uint64_t maps);
// -11 when the block's stamp is newer than this program's.
T_EngineStatus Mesh_Free(T_MeshBuffer* mesh);
// With a null buffer only reports the size; otherwise copies the whole block.
T_EngineStatus Mesh_SaveBlob(const T_MeshBuffer* mesh, void* buffer, uint64_t* outSize);
// The bytes Mesh_SaveBlob copies, where they lie: the whole block, for a writer that copies it
// once into a file image. Valid while the mesh lives unchanged; null for a bad handle.
const void* Mesh_PeekBlob(const T_MeshBuffer* mesh, uint64_t* outSize);
// Reads a stored blob of which `available` bytes may be read. Refuses anything that does
// not hold together (-2 sizes and indices, -6 no faces, -7 empty positions or normals,
// -11 magics, stamp, links). With `out`, a fresh block receives a copy (-5 without memory).
T_EngineStatus Mesh_LoadBlob(const void* stored, uint64_t available, T_MeshBuffer** out, uint64_t* outSize);
// Merges `count` meshes into a new one; with tagFlag, FaceTagB of each face holds the
// position of its source in the array. Attaching one mesh copies it.
T_EngineStatus Mesh_Attach(T_MeshBuffer** out, T_MeshBuffer* const* meshes, uint32_t count, int tagFlag);
// A flat grid on [0, 1] x [0, 1] at z = 0 of columns x rows cells (0 taken as 1), two
// triangles per cell, one normal (0, 0, 1) and map channel 0 equal to the positions.
T_EngineStatus Mesh_CreatePlaneGrid(T_MeshBuffer** out, uint32_t columns, uint32_t rows);

// ---- Mesh queries (null or -1 for a bad handle) ----
int Mesh_IsValid(const T_MeshBuffer* mesh);
int MeshChannel_IsValid(const T_MeshChannel* channel);
T_MeshChannel* Mesh_GetVertexChannel(const T_MeshBuffer* mesh);
T_MeshChannel* Mesh_GetNormalChannel(const T_MeshBuffer* mesh);
// Map channel m (0..99), else null.
T_MeshChannel* Mesh_GetMapChannel(const T_MeshBuffer* mesh, int m);
// Channel c (0..101), else null. Empty channels have handles too.
T_MeshChannel* Mesh_GetChannel(const T_MeshBuffer* mesh, int c);
int32_t Mesh_GetFaceCount(const T_MeshBuffer* mesh);
int32_t Mesh_GetUsedMapChannelCount(const T_MeshBuffer* mesh);
// The map channel at which the count of used map channels reaches n (n = 0 gives 0);
// -1 when fewer than n are used.
int32_t Mesh_FindUsedMapChannel(const T_MeshBuffer* mesh, uint32_t n);

// ---- Channel access. A count of 0 means from first to the end. ----
T_MeshBuffer* MeshChannel_GetMesh(const T_MeshChannel* channel);
int32_t MeshChannel_GetVertexCount(const T_MeshChannel* channel);
int32_t MeshChannel_GetFaceCount(const T_MeshChannel* channel);
// -1 bad handle or null array, -9 empty channel, -2 vertex range.
T_EngineStatus MeshChannel_GetVertices(const T_MeshChannel* channel, T_Vector3f* dest, uint32_t first,
                                       uint32_t count);
T_EngineStatus MeshChannel_SetVertices(T_MeshChannel* channel, const T_Vector3f* source, uint32_t first,
                                       uint32_t count);
// -1 bad handle or null array, -9 empty channel, -3 face range.
T_EngineStatus MeshChannel_GetFaces(const T_MeshChannel* channel, T_Vector3i* dest, uint32_t first,
                                    uint32_t count);
T_EngineStatus MeshChannel_SetFaces(T_MeshChannel* channel, const T_Vector3i* source, uint32_t first,
                                    uint32_t count);
// In-place arrays for readers that walk a finished mesh (the renderer builds its octree
// over them); null for a bad handle or an empty channel. V vertices and F triples.
const T_Vector3f* MeshChannel_GetVertexArray(const T_MeshChannel* channel);
const T_Vector3i* MeshChannel_GetFaceArray(const T_MeshChannel* channel);

// ---- Per-face tags (F-bounded; -3 out of range; which: 0 FaceTagA, 1 FaceTagB) ----
T_EngineStatus Mesh_GetFaceTags(const T_MeshBuffer* mesh, uint32_t* dest, uint32_t first, uint32_t count,
                                int which);
// With fill non-zero the single word at source is stored into every entry of the range.
T_EngineStatus Mesh_SetFaceTags(T_MeshBuffer* mesh, const uint32_t* source, uint32_t first, uint32_t count,
                                int fill, int which);
T_EngineStatus Mesh_GetFaceTagsA(const T_MeshBuffer* mesh, uint32_t* dest, uint32_t first, uint32_t count);
T_EngineStatus Mesh_GetFaceTagsB(const T_MeshBuffer* mesh, uint32_t* dest, uint32_t first, uint32_t count);
T_EngineStatus Mesh_SetFaceTagsA(T_MeshBuffer* mesh, const uint32_t* source, uint32_t first, uint32_t count);
T_EngineStatus Mesh_SetFaceTagsB(T_MeshBuffer* mesh, const uint32_t* source, uint32_t first, uint32_t count);
T_EngineStatus Mesh_FillFaceTagsA(T_MeshBuffer* mesh, uint32_t value, uint32_t first, uint32_t count);
T_EngineStatus Mesh_FillFaceTagsB(T_MeshBuffer* mesh, uint32_t value, uint32_t first, uint32_t count);

// ---- Face queries, read in place ----

// One channel's arrays, read in place: what a renderer keeps per mesh so that every hit reads
// them without asking the accessors again. A channel that cannot be read (a bad handle, or
// empty) has no arrays and keeps the accessors' status for it.
struct T_MeshChannelView {
  const T_Vector3f* Vertices = nullptr;
  const T_Vector3i* Faces = nullptr;
  uint32_t VertexCount = 0;
  uint32_t FaceCount = 0;
  int Status = kStatusInvalid;
};

// The vertex normals and map channel 0 of a mesh.
struct T_MeshView {
  T_MeshChannelView Normals;
  T_MeshChannelView Maps;
};

T_MeshChannelView MeshChannelView_Of(const T_MeshChannel* channel);
T_MeshView MeshView_Of(const T_MeshBuffer* mesh);

// Smooth normal and map-channel-0 coordinates at a world point of a face. A face whose
// vertex normals cannot be read takes its geometric normal (row 2 of the frame); a face
// without map coordinates gets (0, 0, 0).
void MeshView_InterpolateNormal(T_Vector3d* outNormal, T_Vector3d* outCoords, const T_MeshView& mesh,
                                int32_t face, const T_Vector3d* point, const T_Matrix4x4d* frame,
                                const T_Matrix4x4d* inverseFrame);
// The same for a mesh handle.
void Mesh_InterpolateNormal(T_Vector3d* outNormal, T_Vector3d* outCoords, const T_MeshBuffer* mesh,
                            int32_t face, const T_Vector3d* point, const T_Matrix4x4d* frame,
                            const T_Matrix4x4d* inverseFrame);

// The three vertex normals of a face; the OR of the accessors' statuses (0 when all were
// read; the outputs are zero where a read failed).
int Mesh_GetFaceNormals(const T_MeshBuffer* mesh, T_Vector3d* outN0, T_Vector3d* outN1, T_Vector3d* outN2,
                        int32_t face);

// The face's frame in a map channel: rows t1 - t0, t2 - t0, the unit normal of those two
// and t0 (fourth component 1). The OR of the accessors' statuses; all zero when any read
// failed.
int Mesh_GetFaceTangentFrame(const T_MeshBuffer* mesh, T_Matrix4x4d* outFrame, int32_t face, int mapChannel);
