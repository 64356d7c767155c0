#include "scene/mesh_buffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/byte_count.h"
#include "core/bytes.h"

// Block layout (offsets from the block's start, all little-endian):
//   0 size low, 4 size high (0), 8 payload offset (20), 12 stamp, 16 magic,
//   20 F, 24 number of map channels holding vertices,
//   28 + 48 c  channel block c (c = 0..101),
//   4924 FaceTriples link, 4932 FaceTagA link, 4940 FaceTagB link, 4948 data area.
// Channel block: 0..15 header (size 0), 16 magic, 20 link back to the mesh block,
//   28 vertex link, 36 triple link, 44 vertex count.
// Data area, packed: per non-empty channel its vertices then its F triples; FaceTriples
// when present; FaceTagA; FaceTagB.

namespace {

constexpr size_t kFaceCountAt = 20;
constexpr size_t kUsedMapsAt = 24;
constexpr size_t kChannelsAt = 28;
constexpr size_t kChannelSize = 48;
constexpr size_t kFaceTriplesLinkAt = 4924;
constexpr size_t kFaceTagALinkAt = 4932;
constexpr size_t kFaceTagBLinkAt = 4940;
static_assert(kChannelsAt + kChannelSize * kMeshChannelCount == kFaceTriplesLinkAt);
static_assert(kFaceTagBLinkAt + sizeof(T_RelPtr) == kMeshFixedSize);

// Fields of a channel block, from the block's start.
constexpr size_t kChannelMagicAt = 16;
constexpr size_t kChannelMeshLinkAt = 20;
constexpr size_t kChannelVertexLinkAt = 28;
constexpr size_t kChannelTripleLinkAt = 36;
constexpr size_t kChannelCountAt = 44;

constexpr uint64_t kVertexSize = 12;
constexpr uint64_t kTripleSize = 12;
constexpr uint64_t kTagSize = 4;
static_assert(sizeof(T_Vector3f) == kVertexSize && sizeof(T_Vector3i) == kTripleSize);

unsigned char* Bytes(const void* p) { return static_cast<unsigned char*>(const_cast<void*>(p)); }

unsigned char* MeshBlock(const T_MeshBuffer* mesh) { return Bytes(Obj_Block(mesh)); }
unsigned char* ChannelBlock(const T_MeshChannel* channel) { return Bytes(Obj_Block(channel)); }
unsigned char* ChannelBlockAt(unsigned char* meshBlock, int c) {
  return meshBlock + kChannelsAt + kChannelSize * static_cast<size_t>(c);
}

unsigned char* LinkTarget(unsigned char* field) {
  return static_cast<unsigned char*>(RelPtr_Get(reinterpret_cast<T_RelPtr*>(field)));
}
void SetLink(unsigned char* field, const unsigned char* target) {
  RelPtr_Set(reinterpret_cast<T_RelPtr*>(field), target);
}

bool IsMesh(const T_MeshBuffer* mesh) { return Obj_IsInvalid(mesh, kMeshMagic) == 0; }
bool IsChannel(const T_MeshChannel* channel) { return Obj_IsInvalid(channel, kMeshChannelMagic) == 0; }

uint32_t FaceCountOf(const unsigned char* meshBlock) { return Bytes_LoadU32(meshBlock + kFaceCountAt); }
uint32_t VertexCountOf(const unsigned char* channelBlock) {
  return Bytes_LoadU32(channelBlock + kChannelCountAt);
}
unsigned char* MeshOfChannel(unsigned char* channelBlock) {
  return LinkTarget(channelBlock + kChannelMeshLinkAt);
}

// Clips a request to an array of `total` records: false when first is not below total or
// the range runs past the end; a count of 0 means from first to the end. Never wraps.
bool ClipRange(uint32_t total, uint32_t first, uint32_t* count) {
  if (first >= total) return false;
  if (*count == 0) {
    *count = total - first;
    return true;
  }
  return *count <= total - first;
}

// ---- Layout ----

struct T_MeshCounts {
  uint32_t faces;
  uint32_t vertices[kMeshChannelCount];
  bool faceTriples;
};

uint32_t UsedMapChannels(const T_MeshCounts& counts) {
  uint32_t used = 0;
  for (int c = kMeshFirstMapChannel; c < kMeshChannelCount; ++c) used += counts.vertices[c] != 0;
  return used;
}

// The block of a mesh of `faces` faces whose first channels hold the given vertex counts (0: an
// empty channel); saturating, so that counts no block can hold give what they would need.
uint64_t BlockBytes(uint64_t faces, const uint64_t* vertices, int channels, bool faceTriples) {
  uint64_t records = faceTriples ? faces : 0;
  for (int c = 0; c < channels; ++c) {
    if (vertices[c] != 0) records = ByteCount_Add(records, ByteCount_Add(faces, vertices[c]));
  }
  return ByteCount_Add(
      kMeshFixedSize, ByteCount_Add(ByteCount_Mul(kTripleSize, records), ByteCount_Mul(2 * kTagSize, faces)));
}

uint64_t BlockSize(const T_MeshCounts& counts) {
  uint64_t vertices[kMeshChannelCount];
  std::copy(std::begin(counts.vertices), std::end(counts.vertices), vertices);
  return BlockBytes(counts.faces, vertices, kMeshChannelCount, counts.faceTriples);
}

// Lays out a zero-filled block of BlockSize(counts) bytes.
void WriteLayout(unsigned char* block, const T_MeshCounts& counts, uint64_t size) {
  Obj_InitHeader(block, static_cast<uint32_t>(size), 0, kMeshMagic, kMeshStamp);
  Bytes_StoreU32(block + kFaceCountAt, counts.faces);
  Bytes_StoreU32(block + kUsedMapsAt, UsedMapChannels(counts));
  const uint64_t faces = counts.faces;
  unsigned char* cursor = block + kMeshFixedSize;
  for (int c = 0; c < kMeshChannelCount; ++c) {
    unsigned char* channel = ChannelBlockAt(block, c);
    const uint32_t v = counts.vertices[c];
    Obj_InitHeader(channel, 0, 0, kMeshChannelMagic, kMeshStamp);
    Bytes_StoreU32(channel + kChannelCountAt, v);
    if (v != 0) {
      SetLink(channel + kChannelVertexLinkAt, cursor);
      SetLink(channel + kChannelTripleLinkAt, cursor + kVertexSize * v);
      cursor += kVertexSize * v + kTripleSize * faces;
    }
    SetLink(channel + kChannelMeshLinkAt, block);
  }
  if (counts.faceTriples) {
    SetLink(block + kFaceTriplesLinkAt, cursor);
    cursor += kTripleSize * faces;
  }
  SetLink(block + kFaceTagALinkAt, cursor);
  SetLink(block + kFaceTagBLinkAt, cursor + kTagSize * faces);
}

T_EngineStatus CreateFromCounts(T_MeshBuffer** out, const T_MeshCounts& counts) {
  const uint64_t size = BlockSize(counts);
  if (size > kMeshMaxBlockSize) return kMeshStatusNoMemory;
  auto* block = static_cast<unsigned char*>(Mem_Calloc(1, size));
  if (!block) return kMeshStatusNoMemory;
  WriteLayout(block, counts, size);
  *out = reinterpret_cast<T_MeshBuffer*>(block + kObjHeaderSize);
  return kStatusOk;
}

// ---- Checking a stored blob ----

// The layout stores the stamp unsigned: a stamp with its top bit set is newer, not negative.
bool StampIsNewer(const unsigned char* block) {
  return Bytes_LoadU32(block + offsetof(T_ObjHeader, versionStamp)) > kMeshStamp;
}

bool StoredLinkIsNull(const unsigned char* blob, size_t field) {
  return (Bytes_LoadU32(blob + field) | Bytes_LoadU32(blob + field + 4)) == 0;
}

// Offset of a link's target from the blob's start, in 64 bits so that a hostile offset
// cannot wrap; may be negative. A null link yields the field itself, which lies in the
// fixed part.
int64_t StoredTarget(const unsigned char* blob, size_t field) {
  return static_cast<int64_t>(field) + static_cast<int32_t>(Bytes_LoadU32(blob + field));
}

// An array must lie wholly inside the data area, where writes through it cannot reach the
// fixed part, and be aligned for the readers that use it in place.
bool ArrayInside(const unsigned char* blob, uint64_t size, size_t field, uint64_t bytes) {
  const int64_t target = StoredTarget(blob, field);
  if (target < static_cast<int64_t>(kMeshFixedSize) || target % 4 != 0) return false;
  const auto start = static_cast<uint64_t>(target);
  return start <= size && bytes <= size - start;
}

// Without a branch per index, so that the loop vectorises: a mesh of a million faces has
// millions of indices to check on every load.
bool IndicesBelow(const unsigned char* indices, uint64_t count, uint32_t vertices) {
  uint32_t largest = 0;
  for (uint64_t i = 0; i < count; ++i) largest = std::max(largest, Bytes_LoadU32(indices + 4 * i));
  return largest < vertices;
}

// The arrays a stored blob links to, each inside the data area (ArrayInside). Writing through
// one array must never change another: vertices written over a channel's triples would
// corrupt indices that were checked once and are trusted from then on.
class T_StoredArrays {
 public:
  void Add(const unsigned char* blob, size_t field, uint64_t bytes) {
    const auto start = static_cast<uint64_t>(StoredTarget(blob, field));
    Spans[Count++] = {start, start + bytes};
  }
  bool Disjoint() {
    std::sort(Spans, Spans + Count, [](const T_Span& a, const T_Span& b) { return a.start < b.start; });
    for (int i = 1; i < Count; ++i) {
      if (Spans[i].start < Spans[i - 1].end) return false;
    }
    return true;
  }

 private:
  struct T_Span {
    uint64_t start, end;
  };
  // Two per channel, FaceTriples and the two tag arrays.
  T_Span Spans[2 * kMeshChannelCount + 3];
  int Count = 0;
};

// With `indices` false the triples are left for CopyCheckingIndices.
T_EngineStatus CheckChannel(const unsigned char* blob, uint64_t size, int c, uint32_t faces, bool indices,
                            uint32_t* usedMaps, T_StoredArrays* arrays) {
  const size_t channel = kChannelsAt + kChannelSize * static_cast<size_t>(c);
  if (Bytes_LoadU32(blob + channel + kChannelMagicAt) != kMeshChannelMagic) return kMeshStatusBadBlob;
  if (StoredTarget(blob, channel + kChannelMeshLinkAt) != 0) return kMeshStatusBadBlob;
  const uint32_t v = Bytes_LoadU32(blob + channel + kChannelCountAt);
  if (v == 0) return c < kMeshFirstMapChannel ? kMeshStatusNoPositions : kStatusOk;
  if (c >= kMeshFirstMapChannel) ++*usedMaps;
  if (!ArrayInside(blob, size, channel + kChannelVertexLinkAt, kVertexSize * v) ||
      !ArrayInside(blob, size, channel + kChannelTripleLinkAt, kTripleSize * faces)) {
    return kMeshStatusBadBlob;
  }
  arrays->Add(blob, channel + kChannelVertexLinkAt, kVertexSize * v);
  arrays->Add(blob, channel + kChannelTripleLinkAt, kTripleSize * faces);
  const int64_t triples = StoredTarget(blob, channel + kChannelTripleLinkAt);
  return !indices || IndicesBelow(blob + triples, 3 * uint64_t{faces}, v) ? kStatusOk
                                                                          : kMeshStatusVertexRange;
}

// Everything beyond the header words: face count, channels, links and (with `indices`) indices.
T_EngineStatus CheckLayout(const unsigned char* blob, uint64_t size, bool indices) {
  const uint32_t faces = Bytes_LoadU32(blob + kFaceCountAt);
  if (faces == 0) return kMeshStatusNoFaces;
  uint32_t usedMaps = 0;
  T_StoredArrays arrays;
  for (int c = 0; c < kMeshChannelCount; ++c) {
    const T_EngineStatus status = CheckChannel(blob, size, c, faces, indices, &usedMaps, &arrays);
    if (status != kStatusOk) return status;
  }
  if (usedMaps != Bytes_LoadU32(blob + kUsedMapsAt)) return kMeshStatusBadBlob;
  const bool noTriples = StoredLinkIsNull(blob, kFaceTriplesLinkAt);
  const bool triplesOk = noTriples || ArrayInside(blob, size, kFaceTriplesLinkAt, kTripleSize * faces);
  if (!triplesOk || !ArrayInside(blob, size, kFaceTagALinkAt, kTagSize * faces) ||
      !ArrayInside(blob, size, kFaceTagBLinkAt, kTagSize * faces)) {
    return kMeshStatusBadBlob;
  }
  if (!noTriples) arrays.Add(blob, kFaceTriplesLinkAt, kTripleSize * faces);
  arrays.Add(blob, kFaceTagALinkAt, kTagSize * faces);
  arrays.Add(blob, kFaceTagBLinkAt, kTagSize * faces);
  return arrays.Disjoint() ? kStatusOk : kMeshStatusBadBlob;
}

T_EngineStatus CheckBlob(const unsigned char* blob, uint64_t available, bool indices) {
  if (available < kMeshFixedSize) return kMeshStatusVertexRange;
  if (Bytes_LoadU32(blob + kObjHeaderSize) != kMeshMagic) return kMeshStatusBadBlob;
  if (StampIsNewer(blob)) {
    return kMeshStatusBadBlob;
  }
  const uint32_t sizeLow = Bytes_LoadU32(blob + offsetof(T_ObjHeader, sizeLow));
  const uint32_t sizeHigh = Bytes_LoadU32(blob + offsetof(T_ObjHeader, sizeHigh));
  // Blocks beyond kMeshMaxBlockSize cannot be made, saved or copied (links are signed 32-bit).
  if (sizeHigh != 0 || sizeLow < kMeshFixedSize || sizeLow > available || sizeLow > kMeshMaxBlockSize) {
    return kMeshStatusVertexRange;
  }
  return CheckLayout(blob, sizeLow, indices);
}

// A copy of a blob whose layout CheckBlob has passed, with the channels' indices checked on
// the way: each slice has the indices in it checked just before it is copied, while it is in
// the cache, so a blob of tens of megabytes is read once instead of once for the check and
// again for the copy. -2 for an index out of range, -5 without memory (nothing allocated).
T_EngineStatus CopyCheckingIndices(const unsigned char* blob, T_MeshBuffer** out) {
  struct T_Triples {
    uint64_t start, end;  // bytes of the blob
    uint32_t vertices;
  } triples[kMeshChannelCount];
  int count = 0;
  const uint64_t faces = FaceCountOf(blob);
  for (int c = 0; c < kMeshChannelCount; ++c) {
    const size_t channel = kChannelsAt + kChannelSize * static_cast<size_t>(c);
    const uint32_t v = Bytes_LoadU32(blob + channel + kChannelCountAt);
    if (v == 0) continue;
    const auto start = static_cast<uint64_t>(StoredTarget(blob, channel + kChannelTripleLinkAt));
    triples[count++] = {start, start + kTripleSize * faces, v};
  }
  const uint64_t size = Bytes_LoadU32(blob + offsetof(T_ObjHeader, sizeLow));
  auto* block = static_cast<unsigned char*>(Mem_Alloc(size));
  if (!block) return kMeshStatusNoMemory;
  constexpr uint64_t kSlice = uint64_t{1} << 18;  // well inside a core's cache
  for (uint64_t at = 0; at < size; at += kSlice) {
    const uint64_t end = std::min(size, at + kSlice);
    for (int t = 0; t < count; ++t) {
      // Arrays and slices start at multiples of 4, so the overlap is whole indices.
      const uint64_t from = std::max(at, triples[t].start);
      const uint64_t to = std::min(end, triples[t].end);
      if (from < to && !IndicesBelow(blob + from, (to - from) / 4, triples[t].vertices)) {
        Mem_Free(block);
        return kMeshStatusVertexRange;
      }
    }
    std::memcpy(block + at, blob + at, end - at);
  }
  *out = reinterpret_cast<T_MeshBuffer*>(block + kObjHeaderSize);
  return kStatusOk;
}

// ---- Merging ----

void MergeChannel(unsigned char* dst, unsigned char* src, uint64_t faceBase, uint32_t faces,
                  uint32_t* vertexBase) {
  const uint32_t srcVertices = VertexCountOf(src);
  unsigned char* dstTriples = LinkTarget(dst + kChannelTripleLinkAt) + kTripleSize * faceBase;
  if (srcVertices == 0) {
    // A channel this source lacks: its faces point at vertex 0 of the merged channel.
    std::memset(dstTriples, 0, kTripleSize * faces);
    return;
  }
  std::memcpy(LinkTarget(dst + kChannelVertexLinkAt) + kVertexSize * *vertexBase,
              LinkTarget(src + kChannelVertexLinkAt), kVertexSize * srcVertices);
  const unsigned char* srcTriples = LinkTarget(src + kChannelTripleLinkAt);
  for (uint64_t i = 0; i < 3ull * faces; ++i) {
    Bytes_StoreU32(dstTriples + 4 * i, Bytes_LoadU32(srcTriples + 4 * i) + *vertexBase);
  }
  *vertexBase += srcVertices;
}

void MergeFaceData(unsigned char* dst, unsigned char* src, uint64_t faceBase, uint32_t faces,
                   uint32_t sourceIndex, bool tagFlag) {
  if (unsigned char* dstTriples = LinkTarget(dst + kFaceTriplesLinkAt)) {
    dstTriples += kTripleSize * faceBase;
    if (const unsigned char* srcTriples = LinkTarget(src + kFaceTriplesLinkAt)) {
      std::memcpy(dstTriples, srcTriples, kTripleSize * faces);
    } else {
      for (uint32_t f = 0; f < faces; ++f) Bytes_StoreU32(dstTriples + kTripleSize * f, 0xFFFFFFFFu);
    }
  }
  std::memcpy(LinkTarget(dst + kFaceTagALinkAt) + kTagSize * faceBase, LinkTarget(src + kFaceTagALinkAt),
              kTagSize * faces);
  unsigned char* dstTagB = LinkTarget(dst + kFaceTagBLinkAt) + kTagSize * faceBase;
  if (tagFlag) {
    for (uint32_t f = 0; f < faces; ++f) Bytes_StoreU32(dstTagB + kTagSize * f, sourceIndex);
  } else {
    std::memcpy(dstTagB, LinkTarget(src + kFaceTagBLinkAt), kTagSize * faces);
  }
}

// Sums faces and vertices over the sources; false when a total would not fit the layout.
bool SumCounts(T_MeshBuffer* const* meshes, uint32_t count, T_MeshCounts* totals) {
  uint64_t faces = 0;
  uint64_t vertices[kMeshChannelCount] = {};
  *totals = {};
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char* block = MeshBlock(meshes[i]);
    faces += FaceCountOf(block);
    for (int c = 0; c < kMeshChannelCount; ++c) vertices[c] += VertexCountOf(ChannelBlockAt(block, c));
    totals->faceTriples |= LinkTarget(block + kFaceTriplesLinkAt) != nullptr;
  }
  if (faces > kMeshMaxBlockSize) return false;
  totals->faces = static_cast<uint32_t>(faces);
  for (int c = 0; c < kMeshChannelCount; ++c) {
    if (vertices[c] > kMeshMaxBlockSize) return false;
    totals->vertices[c] = static_cast<uint32_t>(vertices[c]);
  }
  return true;
}

// ---- Copies between a caller's array and a channel or tag array ----

T_EngineStatus CopyChannel(const T_MeshChannel* channel, bool faces, void* dest, const void* source,
                           uint32_t first, uint32_t count) {
  if (!IsChannel(channel) || (!dest && !source)) return kStatusInvalid;
  unsigned char* block = ChannelBlock(channel);
  const uint32_t vertices = VertexCountOf(block);
  if (vertices == 0) return kMeshStatusEmptyChannel;
  const uint32_t total = faces ? FaceCountOf(MeshOfChannel(block)) : vertices;
  if (!ClipRange(total, first, &count)) return faces ? kMeshStatusFaceRange : kMeshStatusVertexRange;
  const uint64_t recordSize = faces ? kTripleSize : kVertexSize;
  unsigned char* array =
      LinkTarget(block + (faces ? kChannelTripleLinkAt : kChannelVertexLinkAt)) + recordSize * first;
  // One copy in either direction: into dest when reading, from source when writing.
  void* to = dest ? dest : array;
  const void* from = dest ? static_cast<const void*>(array) : source;
  std::memcpy(to, from, recordSize * count);
  return kStatusOk;
}

unsigned char* TagArray(const T_MeshBuffer* mesh, int which) {
  return LinkTarget(MeshBlock(mesh) + (which == 0 ? kFaceTagALinkAt : kFaceTagBLinkAt));
}

T_EngineStatus CopyTags(const T_MeshBuffer* mesh, uint32_t* dest, const uint32_t* source, uint32_t first,
                        uint32_t count, bool fill, int which) {
  if (!IsMesh(mesh) || (!dest && !source) || (which != 0 && which != 1)) return kStatusInvalid;
  if (!ClipRange(FaceCountOf(MeshBlock(mesh)), first, &count)) return kMeshStatusFaceRange;
  unsigned char* tags = TagArray(mesh, which) + kTagSize * first;
  if (fill && !dest) {
    for (uint32_t i = 0; i < count; ++i) Bytes_StoreU32(tags + kTagSize * i, *source);
    return kStatusOk;
  }
  void* to = dest ? static_cast<void*>(dest) : tags;
  const void* from = dest ? static_cast<const void*>(tags) : source;
  std::memcpy(to, from, kTagSize * count);
  return kStatusOk;
}

}  // namespace

// ---- Creation, release, storage ----

T_EngineStatus Mesh_Create(T_MeshBuffer** out, const T_MeshDesc* desc) {
  if (!out || !desc) return kStatusInvalid;
  if (desc->FaceCount <= 0) return kMeshStatusNoFaces;
  if (desc->VertexCount[kMeshPositionChannel] <= 0 || desc->VertexCount[kMeshNormalChannel] <= 0) {
    return kMeshStatusNoPositions;
  }
  T_MeshCounts counts{};
  counts.faces = static_cast<uint32_t>(desc->FaceCount);
  counts.faceTriples = desc->HasFaceTriples != 0;
  for (int c = 0; c < kMeshChannelCount; ++c) {
    if (desc->VertexCount[c] < 0) return kMeshStatusVertexRange;
    counts.vertices[c] = static_cast<uint32_t>(desc->VertexCount[c]);
  }
  *out = nullptr;
  return CreateFromCounts(out, counts);
}

uint64_t Mesh_MemoryNeeded(uint64_t faces, uint64_t positions, uint64_t normals, uint64_t maps) {
  const uint64_t vertices[] = {positions, normals, maps};
  static_assert(kMeshPositionChannel == 0 && kMeshNormalChannel == 1 && kMeshFirstMapChannel == 2);
  return BlockBytes(faces, vertices, 3, false);
}

T_EngineStatus Mesh_Free(T_MeshBuffer* mesh) {
  if (!IsMesh(mesh)) return kStatusInvalid;
  unsigned char* block = MeshBlock(mesh);
  if (StampIsNewer(block)) {
    return kMeshStatusBadBlob;
  }
  Mem_Free(block);
  return kStatusOk;
}

T_EngineStatus Mesh_SaveBlob(const T_MeshBuffer* mesh, void* buffer, uint64_t* outSize) {
  if (!IsMesh(mesh)) return kStatusInvalid;
  return Obj_SaveBlob(mesh, buffer, outSize);
}

const void* Mesh_PeekBlob(const T_MeshBuffer* mesh, uint64_t* outSize) {
  if (outSize) *outSize = 0;
  if (!IsMesh(mesh) || Obj_SaveBlob(mesh, nullptr, outSize) != kStatusOk) return nullptr;
  return MeshBlock(mesh);
}

T_EngineStatus Mesh_LoadBlob(const void* stored, uint64_t available, T_MeshBuffer** out, uint64_t* outSize) {
  if (!stored) return kStatusInvalid;
  if (out) *out = nullptr;
  const auto* blob = static_cast<const unsigned char*>(stored);
  // A copy checks the indices on its way. Should it fail, the whole check in its own order
  // says why; when that passes, memory ran out.
  T_EngineStatus status = CheckBlob(blob, available, !out);
  if (status == kStatusOk && out) status = CopyCheckingIndices(blob, out);
  if (status != kStatusOk && out) {
    const T_EngineStatus checked = CheckBlob(blob, available, true);
    return checked != kStatusOk ? checked : kMeshStatusNoMemory;
  }
  if (status == kStatusOk && outSize) *outSize = Bytes_LoadU32(blob + offsetof(T_ObjHeader, sizeLow));
  return status;
}

T_EngineStatus Mesh_Attach(T_MeshBuffer** out, T_MeshBuffer* const* meshes, uint32_t count, int tagFlag) {
  if (!out) return kStatusInvalid;
  *out = nullptr;
  if (count == 0) return kMeshStatusNothingToMerge;
  if (!meshes) return kStatusInvalid;
  for (uint32_t i = 0; i < count; ++i) {
    if (!IsMesh(meshes[i])) return kStatusInvalid;
  }
  T_MeshCounts totals;
  if (!SumCounts(meshes, count, &totals)) return kMeshStatusNoMemory;
  T_MeshBuffer* result = nullptr;
  const T_EngineStatus created = CreateFromCounts(&result, totals);
  if (created != kStatusOk) return created;

  unsigned char* dst = MeshBlock(result);
  uint64_t faceBase = 0;
  uint32_t vertexBase[kMeshChannelCount] = {};
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char* src = MeshBlock(meshes[i]);
    const uint32_t faces = FaceCountOf(src);
    for (int c = 0; c < kMeshChannelCount; ++c) {
      unsigned char* dstChannel = ChannelBlockAt(dst, c);
      if (VertexCountOf(dstChannel) == 0) continue;
      MergeChannel(dstChannel, ChannelBlockAt(src, c), faceBase, faces, &vertexBase[c]);
    }
    MergeFaceData(dst, src, faceBase, faces, i, tagFlag != 0);
    faceBase += faces;
  }
  *out = result;
  return kStatusOk;
}

T_EngineStatus Mesh_CreatePlaneGrid(T_MeshBuffer** out, uint32_t columns, uint32_t rows) {
  if (!out) return kStatusInvalid;
  *out = nullptr;
  const uint64_t cols = columns ? columns : 1;
  const uint64_t rws = rows ? rows : 1;
  // Each side is below 2^31 before the products are formed, so they cannot wrap.
  if (cols >= kMeshMaxBlockSize || rws >= kMeshMaxBlockSize) return kMeshStatusNoMemory;
  const uint64_t points = (cols + 1) * (rws + 1);
  const uint64_t faces = 2 * cols * rws;
  if (points > kMeshMaxBlockSize || faces > kMeshMaxBlockSize) return kMeshStatusNoMemory;
  T_MeshDesc desc{};
  desc.FaceCount = static_cast<int32_t>(faces);
  desc.VertexCount[kMeshPositionChannel] = static_cast<int32_t>(points);
  desc.VertexCount[kMeshNormalChannel] = 1;
  desc.VertexCount[kMeshFirstMapChannel] = static_cast<int32_t>(points);
  T_MeshBuffer* mesh = nullptr;
  const T_EngineStatus created = Mesh_Create(&mesh, &desc);
  if (created != kStatusOk) return created;

  T_MeshChannel* positions = Mesh_GetVertexChannel(mesh);
  T_MeshChannel* map = Mesh_GetMapChannel(mesh, 0);
  const T_Vector3f up{0.0f, 0.0f, 1.0f};
  MeshChannel_SetVertices(Mesh_GetNormalChannel(mesh), &up, 0, 1);
  for (uint64_t j = 0; j <= rws; ++j) {
    for (uint64_t i = 0; i <= cols; ++i) {
      const T_Vector3f p{static_cast<float>(static_cast<double>(i) / static_cast<double>(cols)),
                         static_cast<float>(static_cast<double>(j) / static_cast<double>(rws)), 0.0f};
      const auto k = static_cast<uint32_t>(j * (cols + 1) + i);
      MeshChannel_SetVertices(positions, &p, k, 1);
      MeshChannel_SetVertices(map, &p, k, 1);
    }
  }
  for (uint64_t j = 0; j < rws; ++j) {
    for (uint64_t i = 0; i < cols; ++i) {
      const auto v00 = static_cast<int32_t>(j * (cols + 1) + i);
      const auto v01 = static_cast<int32_t>(v00 + cols + 1);
      const T_Vector3i cell[2] = {{v00, v00 + 1, v01}, {v00 + 1, v01 + 1, v01}};
      const auto f = static_cast<uint32_t>(2 * (j * cols + i));
      MeshChannel_SetFaces(positions, cell, f, 2);
      MeshChannel_SetFaces(map, cell, f, 2);
    }
  }
  *out = mesh;
  return kStatusOk;
}

// ---- Mesh queries ----

int Mesh_IsValid(const T_MeshBuffer* mesh) { return IsMesh(mesh) ? 1 : 0; }

int MeshChannel_IsValid(const T_MeshChannel* channel) { return IsChannel(channel) ? 1 : 0; }

T_MeshChannel* Mesh_GetChannel(const T_MeshBuffer* mesh, int c) {
  if (!IsMesh(mesh) || c < 0 || c >= kMeshChannelCount) return nullptr;
  return reinterpret_cast<T_MeshChannel*>(ChannelBlockAt(MeshBlock(mesh), c) + kChannelMagicAt);
}

T_MeshChannel* Mesh_GetVertexChannel(const T_MeshBuffer* mesh) {
  return Mesh_GetChannel(mesh, kMeshPositionChannel);
}

T_MeshChannel* Mesh_GetNormalChannel(const T_MeshBuffer* mesh) {
  return Mesh_GetChannel(mesh, kMeshNormalChannel);
}

T_MeshChannel* Mesh_GetMapChannel(const T_MeshBuffer* mesh, int m) {
  if (m < 0 || m >= kMeshMapChannelCount) return nullptr;
  return Mesh_GetChannel(mesh, kMeshFirstMapChannel + m);
}

int32_t Mesh_GetFaceCount(const T_MeshBuffer* mesh) {
  return IsMesh(mesh) ? static_cast<int32_t>(FaceCountOf(MeshBlock(mesh))) : -1;
}

int32_t Mesh_GetUsedMapChannelCount(const T_MeshBuffer* mesh) {
  return IsMesh(mesh) ? static_cast<int32_t>(Bytes_LoadU32(MeshBlock(mesh) + kUsedMapsAt)) : -1;
}

int32_t Mesh_FindUsedMapChannel(const T_MeshBuffer* mesh, uint32_t n) {
  if (!IsMesh(mesh)) return -1;
  if (n == 0) return 0;
  unsigned char* block = MeshBlock(mesh);
  uint32_t used = 0;
  for (int m = 0; m < kMeshMapChannelCount; ++m) {
    if (VertexCountOf(ChannelBlockAt(block, kMeshFirstMapChannel + m)) != 0 && ++used == n) return m;
  }
  return -1;
}

// ---- Channel access ----

T_MeshBuffer* MeshChannel_GetMesh(const T_MeshChannel* channel) {
  if (!IsChannel(channel)) return nullptr;
  return reinterpret_cast<T_MeshBuffer*>(MeshOfChannel(ChannelBlock(channel)) + kObjHeaderSize);
}

int32_t MeshChannel_GetVertexCount(const T_MeshChannel* channel) {
  return IsChannel(channel) ? static_cast<int32_t>(VertexCountOf(ChannelBlock(channel))) : -1;
}

int32_t MeshChannel_GetFaceCount(const T_MeshChannel* channel) {
  if (!IsChannel(channel)) return -1;
  return static_cast<int32_t>(FaceCountOf(MeshOfChannel(ChannelBlock(channel))));
}

T_EngineStatus MeshChannel_GetVertices(const T_MeshChannel* channel, T_Vector3f* dest, uint32_t first,
                                       uint32_t count) {
  return CopyChannel(channel, false, dest, nullptr, first, count);
}

T_EngineStatus MeshChannel_SetVertices(T_MeshChannel* channel, const T_Vector3f* source, uint32_t first,
                                       uint32_t count) {
  return CopyChannel(channel, false, nullptr, source, first, count);
}

T_EngineStatus MeshChannel_GetFaces(const T_MeshChannel* channel, T_Vector3i* dest, uint32_t first,
                                    uint32_t count) {
  return CopyChannel(channel, true, dest, nullptr, first, count);
}

T_EngineStatus MeshChannel_SetFaces(T_MeshChannel* channel, const T_Vector3i* source, uint32_t first,
                                    uint32_t count) {
  return CopyChannel(channel, true, nullptr, source, first, count);
}

const T_Vector3f* MeshChannel_GetVertexArray(const T_MeshChannel* channel) {
  if (!IsChannel(channel) || VertexCountOf(ChannelBlock(channel)) == 0) return nullptr;
  return reinterpret_cast<const T_Vector3f*>(LinkTarget(ChannelBlock(channel) + kChannelVertexLinkAt));
}

const T_Vector3i* MeshChannel_GetFaceArray(const T_MeshChannel* channel) {
  if (!IsChannel(channel) || VertexCountOf(ChannelBlock(channel)) == 0) return nullptr;
  return reinterpret_cast<const T_Vector3i*>(LinkTarget(ChannelBlock(channel) + kChannelTripleLinkAt));
}

// ---- Per-face tags ----

T_EngineStatus Mesh_GetFaceTags(const T_MeshBuffer* mesh, uint32_t* dest, uint32_t first, uint32_t count,
                                int which) {
  return CopyTags(mesh, dest, nullptr, first, count, false, which);
}

T_EngineStatus Mesh_SetFaceTags(T_MeshBuffer* mesh, const uint32_t* source, uint32_t first, uint32_t count,
                                int fill, int which) {
  return CopyTags(mesh, nullptr, source, first, count, fill != 0, which);
}

T_EngineStatus Mesh_GetFaceTagsA(const T_MeshBuffer* mesh, uint32_t* dest, uint32_t first, uint32_t count) {
  return Mesh_GetFaceTags(mesh, dest, first, count, 0);
}

T_EngineStatus Mesh_GetFaceTagsB(const T_MeshBuffer* mesh, uint32_t* dest, uint32_t first, uint32_t count) {
  return Mesh_GetFaceTags(mesh, dest, first, count, 1);
}

T_EngineStatus Mesh_SetFaceTagsA(T_MeshBuffer* mesh, const uint32_t* source, uint32_t first, uint32_t count) {
  return Mesh_SetFaceTags(mesh, source, first, count, 0, 0);
}

T_EngineStatus Mesh_SetFaceTagsB(T_MeshBuffer* mesh, const uint32_t* source, uint32_t first, uint32_t count) {
  return Mesh_SetFaceTags(mesh, source, first, count, 0, 1);
}

T_EngineStatus Mesh_FillFaceTagsA(T_MeshBuffer* mesh, uint32_t value, uint32_t first, uint32_t count) {
  return Mesh_SetFaceTags(mesh, &value, first, count, 1, 0);
}

T_EngineStatus Mesh_FillFaceTagsB(T_MeshBuffer* mesh, uint32_t value, uint32_t first, uint32_t count) {
  return Mesh_SetFaceTags(mesh, &value, first, count, 1, 1);
}

// ---- Face queries, read in place ----

// The channel's arrays in place; its status is what the accessors answer for every read
// from a channel that is a bad handle (-1) or empty.
T_MeshChannelView MeshChannelView_Of(const T_MeshChannel* channel) {
  T_MeshChannelView view;
  const int32_t vertexCount = MeshChannel_GetVertexCount(channel);
  if (vertexCount < 0) return view;
  if (vertexCount == 0) {
    view.Status = kMeshStatusEmptyChannel;
    return view;
  }
  view.Vertices = MeshChannel_GetVertexArray(channel);
  view.Faces = MeshChannel_GetFaceArray(channel);
  view.VertexCount = static_cast<uint32_t>(vertexCount);
  view.FaceCount = static_cast<uint32_t>(std::max(MeshChannel_GetFaceCount(channel), 0));
  view.Status = view.Vertices && view.Faces ? kStatusOk : kStatusInvalid;
  return view;
}

T_MeshView MeshView_Of(const T_MeshBuffer* mesh) {
  return T_MeshView{MeshChannelView_Of(Mesh_GetNormalChannel(mesh)),
                    MeshChannelView_Of(Mesh_GetMapChannel(mesh, 0))};
}

namespace {

// Vertex `index` of a channel, widened; zero with a vertex-range status when out of range.
int ReadVertex(const T_MeshChannelView& channel, int32_t index, T_Vector3d* out) {
  if (static_cast<uint32_t>(index) >= channel.VertexCount) {
    *out = T_Vector3d{0.0, 0.0, 0.0};
    return kMeshStatusVertexRange;
  }
  Vector3d_FromVector3f(out, &channel.Vertices[index]);
  return kStatusOk;
}

// The three corners of a face in a channel, read in place by the accessors' rules; the OR of
// the statuses they would give, zero corners where a read failed.
int ReadFaceCorners(const T_MeshChannelView& channel, int32_t face, T_Vector3d* c0, T_Vector3d* c1,
                    T_Vector3d* c2) {
  if (channel.Status != kStatusOk) {
    *c0 = *c1 = *c2 = T_Vector3d{0.0, 0.0, 0.0};
    return channel.Status;
  }
  T_Vector3i triple{-1, -1, -1};
  int status = kStatusOk;
  if (static_cast<uint32_t>(face) < channel.FaceCount) {
    triple = channel.Faces[face];
  } else {
    status = kMeshStatusFaceRange;
  }
  status |= ReadVertex(channel, triple.x, c0);
  status |= ReadVertex(channel, triple.y, c1);
  status |= ReadVertex(channel, triple.z, c2);
  return status;
}

int TangentFrame(const T_MeshChannelView& channel, T_Matrix4x4d* outFrame, int32_t face) {
  *outFrame = T_Matrix4x4d{};
  T_Vector3d t0, t1, t2;
  const int status = ReadFaceCorners(channel, face, &t0, &t1, &t2);
  if (status != kStatusOk) return status;
  T_Vector3d e1, e2, normal;
  Vector3d_Subtract(&e1, &t1, &t0);
  Vector3d_Subtract(&e2, &t2, &t0);
  Vector3d_Cross(&normal, &e1, &e2);
  Vector3d_Normalize(&normal, &normal);
  *outFrame = T_Matrix4x4d{e1.x,     e1.y,     e1.z,     0.0, e2.x, e2.y, e2.z, 0.0,
                           normal.x, normal.y, normal.z, 0.0, t0.x, t0.y, t0.z, 1.0};
  return kStatusOk;
}

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

void MeshView_InterpolateNormal(T_Vector3d* outNormal, T_Vector3d* outCoords, const T_MeshView& mesh,
                                int32_t face, const T_Vector3d* point, const T_Matrix4x4d* frame,
                                const T_Matrix4x4d* inverseFrame) {
  // The point's coordinates along the face's two edges (and its height above the face).
  T_Vector3d local;
  Vector3d_TransformCoord(&local, point, inverseFrame);

  T_Vector3d n0, n1, n2;
  if (ReadFaceCorners(mesh.Normals, face, &n0, &n1, &n2) == kStatusOk) {
    // Clamped, so that a point a rounding step outside the face never extrapolates.
    const double y = Clamp01(local.y);
    const double e = y == 1.0 ? 0.0 : Clamp01(local.x / (1.0 - y));
    T_Vector3d n;
    Vector3d_Lerp(&n, &n0, &n1, e);
    Vector3d_Normalize(&n, &n);
    Vector3d_Lerp(&n, &n, &n2, y);
    Vector3d_Normalize(outNormal, &n);
  } else {
    *outNormal = T_Vector3d{frame->m20, frame->m21, frame->m22};
  }

  // t0 + x (t1 - t0) + y (t2 - t0) + z n; a face without map coordinates gets zeros.
  T_Matrix4x4d tangent;
  if (TangentFrame(mesh.Maps, &tangent, face) == kStatusOk) {
    Vector3d_TransformCoord(outCoords, &local, &tangent);
  } else {
    *outCoords = T_Vector3d{0.0, 0.0, 0.0};
  }
}

int Mesh_GetFaceNormals(const T_MeshBuffer* mesh, T_Vector3d* outN0, T_Vector3d* outN1, T_Vector3d* outN2,
                        int32_t face) {
  if (!outN0 || !outN1 || !outN2) return kStatusInvalid;
  return ReadFaceCorners(MeshChannelView_Of(Mesh_GetNormalChannel(mesh)), face, outN0, outN1, outN2);
}

int Mesh_GetFaceTangentFrame(const T_MeshBuffer* mesh, T_Matrix4x4d* outFrame, int32_t face, int mapChannel) {
  if (!outFrame) return kStatusInvalid;
  return TangentFrame(MeshChannelView_Of(Mesh_GetMapChannel(mesh, mapChannel)), outFrame, face);
}

void Mesh_InterpolateNormal(T_Vector3d* outNormal, T_Vector3d* outCoords, const T_MeshBuffer* mesh,
                            int32_t face, const T_Vector3d* point, const T_Matrix4x4d* frame,
                            const T_Matrix4x4d* inverseFrame) {
  MeshView_InterpolateNormal(outNormal, outCoords, MeshView_Of(mesh), face, point, frame, inverseFrame);
}
