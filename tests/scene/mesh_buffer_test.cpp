/*
 * Exercises a mesh stored as one block: a fixed part with a header and 102 channel records, then
 * vertex arrays, per-face index triples, optional FaceTriples records and two per-face tag arrays,
 * all reached through relative links. MakeMesh fills a mesh from a MeshSpec using the
 * deterministic VertexOf, IndexOf and TagOf values, so ExpectedBlob can rebuild the same bytes by
 * hand. The tests cover creation limits, exact layout, save and load at any address, and refusal
 * of truncated or corrupted blobs. They also cover accessors and ranges, attaching meshes, plane
 * grids and per-face interpolation.
 */
#include "scene/mesh_buffer.h"
#include "core/bytes.h"
#include "core/matrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// What a test mesh holds: F, the vertex count of each used channel, FaceTriples or not.
struct MeshSpec {
  // Face count shared by every channel.
  uint32_t faces;
  // Channel number to vertex count; unlisted channels stay empty. Channel 0 holds positions,
  // channel 1 normals, and channels from 2 up are the map channels.
  std::map<int, uint32_t> vertices;
  // Whether the mesh carries FaceTriples records; their bytes stay zero here.
  bool faceTriples = false;
};

// Deterministic contents, so a mesh can be rebuilt and compared byte by byte.
T_Vector3f VertexOf(int c, uint32_t k) {
  return {static_cast<float>(c) + 0.5f, static_cast<float>(k), -0.25f * static_cast<float>(k)};
}
// Corner index, always below vertices: with 4 vertices, face 1 and corner 2 give (3 + 14) % 4 = 1.
uint32_t IndexOf(uint32_t vertices, uint32_t f, int corner) {
  return (3 * f + static_cast<uint32_t>(corner) * 7) % vertices;
}
// Tag of face f, 16 apart per face; which is 0 for tag A and 1 for tag B, e.g. TagOf(2, 1) is
// 0xA0000021.
uint32_t TagOf(uint32_t f, int which) { return 0xA0000000u + 16 * f + static_cast<uint32_t>(which); }

T_MeshDesc DescOf(const MeshSpec& spec) {
  // Value-initialised, so unlisted channels get a vertex count of zero.
  T_MeshDesc desc{};
  desc.FaceCount = static_cast<int32_t>(spec.faces);
  desc.HasFaceTriples = spec.faceTriples ? 1 : 0;
  for (auto [c, v] : spec.vertices) desc.VertexCount[c] = static_cast<int32_t>(v);
  return desc;
}

// Creates the mesh from DescOf. For each listed channel it writes all vertices and one triple per
// face; it then sets both tags one face at a time with a count of 1.
T_MeshBuffer* MakeMesh(const MeshSpec& spec) {
  const T_MeshDesc desc = DescOf(spec);
  T_MeshBuffer* mesh = nullptr;
  EXPECT_EQ(Mesh_Create(&mesh, &desc), 0);
  for (auto [c, v] : spec.vertices) {
    T_MeshChannel* channel = Mesh_GetChannel(mesh, c);
    std::vector<T_Vector3f> vertices(v);
    std::vector<T_Vector3i> triples(spec.faces);
    for (uint32_t k = 0; k < v; ++k) vertices[k] = VertexOf(c, k);
    for (uint32_t f = 0; f < spec.faces; ++f) {
      triples[f] = {static_cast<int32_t>(IndexOf(v, f, 0)), static_cast<int32_t>(IndexOf(v, f, 1)),
                    static_cast<int32_t>(IndexOf(v, f, 2))};
    }
    // A start and count of 0 and 0 cover the whole array, since a count of 0 means up to the end.
    EXPECT_EQ(MeshChannel_SetVertices(channel, vertices.data(), 0, 0), 0);
    EXPECT_EQ(MeshChannel_SetFaces(channel, triples.data(), 0, 0), 0);
  }
  for (uint32_t f = 0; f < spec.faces; ++f) {
    EXPECT_EQ(Mesh_FillFaceTagsA(mesh, TagOf(f, 0), f, 1), 0);
    EXPECT_EQ(Mesh_FillFaceTagsB(mesh, TagOf(f, 1), f, 1), 0);
  }
  return mesh;
}

// Two calls: with a null buffer the first only reports the size, and the second fills the buffer
// and must report the same size.
Bytes Save(const T_MeshBuffer* mesh) {
  uint64_t size = 0;
  EXPECT_EQ(Mesh_SaveBlob(mesh, nullptr, &size), 0);
  Bytes blob(size);
  uint64_t again = 0;
  EXPECT_EQ(Mesh_SaveBlob(mesh, blob.data(), &again), 0);
  EXPECT_EQ(again, size);
  return blob;
}

// memcpy reads and writes four bytes at any offset, aligned or not, in host byte order.
uint32_t Get32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void PutFloat(Bytes& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }

// The blob as the file format describes it, written independently of the mesh code.
Bytes ExpectedBlob(const MeshSpec& spec) {
  const uint32_t f = spec.faces;
  // Every vertex and every triple record is 12 bytes; FaceTriples adds one record per face.
  uint64_t records = spec.faceTriples ? f : 0;
  uint32_t usedMaps = 0;
  for (auto [c, v] : spec.vertices) {
    records += f + v;
    usedMaps += c >= 2;
  }
  // Worked for kSmall: 3 faces, FaceTriples, and channels of 4, 2, 5 and 3 vertices give 3 + 7 + 5
  // + 8 + 6 = 29 records, so 4948 + 348 + 24 = 5320 bytes.
  const size_t size = 4948 + 12 * records + 8 * f;
  Bytes b(size, 0);
  Put32(b, 0, static_cast<uint32_t>(size));
  Put32(b, 8, 20);
  Put32(b, 12, 14020225);
  Put32(b, 16, 0x7E29C9E2);
  Put32(b, 20, f);
  Put32(b, 24, usedMaps);
  size_t cursor = 4948;
  // A link holds its target minus its own offset as 32 bits, so a link to offset 0 stored at
  // offset 48 is -48.
  auto link = [&b](size_t field, size_t target) { Put32(b, field, static_cast<uint32_t>(target - field)); };
  for (int c = 0; c < 102; ++c) {
    // Each record has common fields at 8 to 16, the back-link at 20, the vertex link at 28, the
    // triple link at 36 and the vertex count at 44. An unused channel keeps zero links and a zero
    // count.
    const size_t base = 28 + 48 * static_cast<size_t>(c);
    Put32(b, base + 8, 20);
    Put32(b, base + 12, 14020225);
    Put32(b, base + 16, 0x5E2022EB);
    link(base + 20, 0);
    const auto found = spec.vertices.find(c);
    if (found == spec.vertices.end()) continue;
    const uint32_t v = found->second;
    Put32(b, base + 44, v);
    link(base + 28, cursor);
    for (uint32_t k = 0; k < v; ++k, cursor += 12) {
      const T_Vector3f p = VertexOf(c, k);
      PutFloat(b, cursor, p.x);
      PutFloat(b, cursor + 4, p.y);
      PutFloat(b, cursor + 8, p.z);
    }
    link(base + 36, cursor);
    for (uint32_t face = 0; face < f; ++face) {
      for (int corner = 0; corner < 3; ++corner, cursor += 4) Put32(b, cursor, IndexOf(v, face, corner));
    }
  }
  if (spec.faceTriples) {
    // The FaceTriples records stay zero, because MakeMesh never sets them.
    link(4924, cursor);
    cursor += 12 * f;
  }
  link(4932, cursor);
  for (uint32_t face = 0; face < f; ++face, cursor += 4) Put32(b, cursor, TagOf(face, 0));
  link(4940, cursor);
  for (uint32_t face = 0; face < f; ++face, cursor += 4) Put32(b, cursor, TagOf(face, 1));
  // The cursor must end exactly at the computed size, or the size formula and the layout disagree.
  EXPECT_EQ(cursor, size);
  return b;
}

// Map channels 0 and 5 (channels 2 and 7) are used, so the used map channel count is 2.
const MeshSpec kSmall{3, {{0, 4}, {1, 2}, {2, 5}, {7, 3}}, true};

TEST(MeshCreate, RefusesBeforeTouchingTheOutput) {
  T_MeshBuffer* const sentinel = reinterpret_cast<T_MeshBuffer*>(0x1234);
  struct Case {
    int32_t faces, positions, normals, map;
    T_EngineStatus expected;
  };
  // Every row fails creation. Rows refused for their counts (-6, -7, -2) must leave the output as
  // it was, while the too-large rows must set it to null.
  const Case cases[] = {
      {0, 4, 1, 0, -6},
      {-1, 4, 1, 0, -6},
      {2, 0, 1, 0, -7},
      {2, 4, 0, 0, -7},
      {2, -4, 1, 0, -7},
      {2, 4, 1, -3, -2},
      // Too large for 32-bit relative links: refused without allocating.
      {0x7FFFFFFF, 0x7FFFFFFF, 1, 0, -5},
      {1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, -5},
  };
  for (const Case& c : cases) {
    T_MeshDesc desc{};
    desc.FaceCount = c.faces;
    desc.VertexCount[0] = c.positions;
    desc.VertexCount[1] = c.normals;
    desc.VertexCount[2] = c.map;
    T_MeshBuffer* out = sentinel;
    EXPECT_EQ(Mesh_Create(&out, &desc), c.expected) << c.faces << " " << c.positions;
    if (c.expected == -6 || c.expected == -7 || c.expected == -2) {
      EXPECT_EQ(out, sentinel);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(Mesh_Create(nullptr, nullptr), -1);
}

TEST(MeshCreate, BlockSizeAndUsedMapChannels) {
  T_MeshDesc desc{};
  desc.FaceCount = 2;
  desc.VertexCount[0] = 4;
  desc.VertexCount[1] = 1;
  desc.VertexCount[2] = 4;
  T_MeshBuffer* mesh = nullptr;
  ASSERT_EQ(Mesh_Create(&mesh, &desc), 0);
  const Bytes blob = Save(mesh);
  // 4948 + 12 × (6 + 3 + 6) records + 8 × 2 tag bytes = 5144; channel 2 is the only used map
  // channel.
  EXPECT_EQ(blob.size(), 5144u);
  EXPECT_EQ(Get32(blob, 24), 1u);
  EXPECT_EQ(Mesh_GetUsedMapChannelCount(mesh), 1);
  EXPECT_EQ(Mesh_GetFaceCount(mesh), 2);
  EXPECT_EQ(Mesh_Free(mesh), 0);
}

TEST(MeshBlob, LayoutToTheByte) {
  // kSmall, plus the smallest valid mesh: one face with one position and one normal, and no
  // FaceTriples.
  for (const MeshSpec& spec : {kSmall, MeshSpec{1, {{0, 1}, {1, 1}}, false}}) {
    T_MeshBuffer* mesh = MakeMesh(spec);
    const Bytes blob = Save(mesh);
    EXPECT_EQ(blob, ExpectedBlob(spec));
    // The link back to the mesh holds -(48 + 48 c).
    EXPECT_EQ(static_cast<int32_t>(Get32(blob, 48)), -48);
    // Channel 101's back-link sits at 28 + 4848 + 20 = 4896, so it holds -4896.
    EXPECT_EQ(static_cast<int32_t>(Get32(blob, 28 + 48 * 101 + 20)), -(48 + 48 * 101));
    Mesh_Free(mesh);
  }
}

TEST(MeshBlob, SaveLoadSaveIsIdenticalAtAnyAddress) {
  T_MeshBuffer* mesh = MakeMesh(kSmall);
  const Bytes blob = Save(mesh);
  // Shifts of 1 and 3 put the source at unaligned addresses; 5 trailing 0xEE bytes lie past the
  // length that is passed.
  for (size_t shift : {0, 1, 3}) {
    // An unaligned copy of the blob, followed by bytes that must not be read.
    Bytes buffer(shift + blob.size() + 5, 0xEE);
    std::memcpy(buffer.data() + shift, blob.data(), blob.size());
    T_MeshBuffer* loaded = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(Mesh_LoadBlob(buffer.data() + shift, blob.size(), &loaded, &size), 0);
    EXPECT_EQ(size, blob.size());
    // The load makes a new mesh, and saving that mesh must give the original bytes.
    EXPECT_NE(loaded, mesh);
    EXPECT_EQ(Save(loaded), blob);
    // The links are live in the copy.
    T_MeshChannel* map = Mesh_GetMapChannel(loaded, 5);
    EXPECT_EQ(MeshChannel_GetMesh(map), loaded);
    std::vector<T_Vector3f> vertices(3);
    ASSERT_EQ(MeshChannel_GetVertices(map, vertices.data(), 0, 0), 0);
    EXPECT_EQ(vertices[2].y, 2.0f);
    EXPECT_EQ(MeshChannel_GetVertexArray(map)[1].x, 7.5f);
    EXPECT_EQ(Mesh_Free(loaded), 0);
  }
  // Size only, no copy.
  uint64_t size = 0;
  // A null output only checks the blob and reports its size, without creating a mesh.
  EXPECT_EQ(Mesh_LoadBlob(blob.data(), blob.size(), nullptr, &size), 0);
  EXPECT_EQ(size, blob.size());
  Mesh_Free(mesh);
}

TEST(MeshBlob, SameMeshSavesToSameBytes) {
  // Two meshes built alike must save to identical bytes, so nothing in the saved block varies
  // between builds.
  T_MeshBuffer* a = MakeMesh(kSmall);
  T_MeshBuffer* b = MakeMesh(kSmall);
  EXPECT_EQ(Save(a), Save(b));
  Mesh_Free(a);
  Mesh_Free(b);
}

TEST(MeshBlob, StampRules) {
  T_MeshBuffer* mesh = MakeMesh(kSmall);
  Bytes blob = Save(mesh);
  Put32(blob, 12, 14020224);  // an older layout date is accepted
  T_MeshBuffer* loaded = nullptr;
  ASSERT_EQ(Mesh_LoadBlob(blob.data(), blob.size(), &loaded, nullptr), 0);
  Mesh_Free(loaded);
  // A stamp one above the mesh's own is refused and leaves the output null.
  Put32(blob, 12, 14020226);
  EXPECT_EQ(Mesh_LoadBlob(blob.data(), blob.size(), &loaded, nullptr), -11);
  EXPECT_EQ(loaded, nullptr);
  // A live block whose stamp is newer is not released.
  unsigned char* block = reinterpret_cast<unsigned char*>(mesh) - 16;
  const uint32_t newer = 14020226;
  std::memcpy(block + 12, &newer, 4);
  EXPECT_EQ(Mesh_Free(mesh), -11);
  const uint32_t topBit = 0x80000000u;  // newer, compared unsigned as the layout stores it
  std::memcpy(block + 12, &topBit, 4);
  EXPECT_EQ(Mesh_Free(mesh), -11);
  // With its own stamp restored, the same mesh frees normally, which shows that the refused frees
  // left it alive.
  const uint32_t own = 14020225;
  std::memcpy(block + 12, &own, 4);
  EXPECT_EQ(Mesh_Free(mesh), 0);
  // Null handles and a null blob are refused with -1.
  EXPECT_EQ(Mesh_Free(nullptr), -1);
  EXPECT_EQ(Mesh_SaveBlob(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(Mesh_LoadBlob(nullptr, 100, nullptr, nullptr), -1);
}

// Every strict prefix of a valid blob is refused, reading only the bytes it is given.
TEST(MeshBlob, RefusesEveryTruncation) {
  T_MeshBuffer* mesh = MakeMesh(kSmall);
  const Bytes blob = Save(mesh);
  // Every length from 0 up to one short of the full blob.
  for (size_t length = 0; length < blob.size(); ++length) {
    Bytes prefix(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(length));
    T_MeshBuffer* loaded = reinterpret_cast<T_MeshBuffer*>(0x1);
    // A zero length passes the blob's own pointer, since an empty vector's data may be null and a
    // null blob is refused separately.
    const T_EngineStatus status =
        Mesh_LoadBlob(length ? prefix.data() : blob.data(), length, &loaded, nullptr);
    // Every prefix must fail and must reset the output from 0x1 to null.
    ASSERT_LT(status, 0) << length;
    ASSERT_EQ(loaded, nullptr);
  }
  Mesh_Free(mesh);
}

TEST(MeshBlob, RefusesBlocksLargerThanAMeshCanBe) {
  // A stored size above the largest block a mesh can have is refused from the header alone,
  // before any byte past the fixed part is read (the caller claims more bytes than it holds).
  T_MeshBuffer* mesh = MakeMesh(kSmall);
  Bytes blob = Save(mesh);
  // The size field at offset 0 is set to one above kMeshMaxBlockSize.
  Bytes_StoreU32(blob.data(), static_cast<uint32_t>(kMeshMaxBlockSize) + 1);
  T_MeshBuffer* loaded = nullptr;
  uint64_t size = 0;
  // Both the size-only call and the copying call refuse it.
  EXPECT_EQ(Mesh_LoadBlob(blob.data(), kMeshMaxBlockSize + 16, nullptr, &size), -2);
  EXPECT_EQ(Mesh_LoadBlob(blob.data(), kMeshMaxBlockSize + 16, &loaded, nullptr), -2);
  EXPECT_EQ(loaded, nullptr);
  Mesh_Free(mesh);
}

TEST(MeshBlob, RefusesHostileBlobs) {
  T_MeshBuffer* mesh = MakeMesh(kSmall);
  const Bytes valid = Save(mesh);
  const size_t size = valid.size();
  // Offset of channel c's 48-byte record.
  auto channel = [](int c) { return 28 + 48 * static_cast<size_t>(c); };
  // Offsets of channel 7 (3 vertices) and channel 0 (4 vertices) arrays, from the valid blob.
  const size_t vertexLink0 = channel(0) + 28;
  const size_t tripleLink7 = channel(7) + 36;
  // Absolute offsets of the triples of channels 7 and 0, found by following the links in the valid
  // blob.
  const size_t triples7 = tripleLink7 + Get32(valid, tripleLink7);
  const size_t triples0 = channel(0) + 36 + Get32(valid, channel(0) + 36);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> corrupt;
    T_EngineStatus expected;
  };
  // Each row spoils one or two fields. 4947 is one short of the fixed part. triples0 + 4 is face
  // 0's second corner in channel 0, whose 4 vertices make 4 out of range. Linking tag A to
  // Get32(4940) + 8 lands on tag B's array, since 4932 + 8 = 4940.
  const Case cases[] = {
      {"magic", [](Bytes& b) { b[16] ^= 1; }, -11},
      {"newer stamp", [](Bytes& b) { Put32(b, 12, 14020226); }, -11},
      {"size 0", [](Bytes& b) { Put32(b, 0, 0); }, -2},
      {"size beyond available", [size](Bytes& b) { Put32(b, 0, static_cast<uint32_t>(size + 1)); }, -2},
      {"size all ones", [](Bytes& b) { Put32(b, 0, 0xFFFFFFFFu); }, -2},
      {"size below fixed part", [](Bytes& b) { Put32(b, 0, 4947); }, -2},
      {"size high word", [](Bytes& b) { Put32(b, 4, 1); }, -2},
      {"no faces", [](Bytes& b) { Put32(b, 20, 0); }, -6},
      {"huge face count", [](Bytes& b) { Put32(b, 20, 0xFFFFFFFFu); }, -11},
      {"empty positions", [&](Bytes& b) { Put32(b, channel(0) + 44, 0); }, -7},
      {"empty normals", [&](Bytes& b) { Put32(b, channel(1) + 44, 0); }, -7},
      {"channel magic", [&](Bytes& b) { b[channel(50) + 16] ^= 0x80; }, -11},
      {"back-link", [&](Bytes& b) { Put32(b, channel(3) + 20, Get32(b, channel(3) + 20) + 4); }, -11},
      {"null back-link", [&](Bytes& b) { Put32(b, channel(101) + 20, 0); }, -11},
      {"vertex link into the fixed part",
       [&](Bytes& b) { Put32(b, vertexLink0, static_cast<uint32_t>(100 - vertexLink0)); }, -11},
      {"vertex link misaligned", [&](Bytes& b) { Put32(b, vertexLink0, Get32(b, vertexLink0) + 1); }, -11},
      {"vertex link null", [&](Bytes& b) { Put32(b, vertexLink0, 0); }, -11},
      {"triples past the end",
       [&](Bytes& b) { Put32(b, tripleLink7, static_cast<uint32_t>(size - 12 * 3 + 4 - tripleLink7)); }, -11},
      {"triple link far negative", [&](Bytes& b) { Put32(b, tripleLink7, 0x80000000u); }, -11},
      {"triple link far positive", [&](Bytes& b) { Put32(b, tripleLink7, 0x7FFFFFFFu); }, -11},
      {"vertex count all ones", [&](Bytes& b) { Put32(b, channel(0) + 44, 0xFFFFFFFFu); }, -11},
      {"used map count", [](Bytes& b) { Put32(b, 24, 3); }, -11},
      {"position index = count", [&](Bytes& b) { Put32(b, triples0 + 4, 4); }, -2},
      {"position index all ones", [&](Bytes& b) { Put32(b, triples0 + 24, 0xFFFFFFFFu); }, -2},
      {"map index = count", [&](Bytes& b) { Put32(b, triples7 + 32, 3); }, -2},
      {"FaceTriples past the end", [](Bytes& b) { Put32(b, 4924, 0x40000000u); }, -11},
      {"FaceTriples before the block", [](Bytes& b) { Put32(b, 4924, 0x90000000u); }, -11},
      {"FaceTriples only a high word",
       [](Bytes& b) {
         // A zero low word with a high word of 1 gives a link value that does not fit in 32 bits.
         Put32(b, 4924, 0);
         Put32(b, 4928, 1);
       },
       -11},
      {"FaceTagA null", [](Bytes& b) { Put32(b, 4932, 0); }, -11},
      {"FaceTagB past the end", [size](Bytes& b) { Put32(b, 4940, static_cast<uint32_t>(size - 4940 - 8)); },
       -11},
      {"new channel without arrays",
       [&](Bytes& b) {
         // Channel 90 claims one vertex, and the used map count rises to 3 to match, yet the
         // channel's links stay zero.
         Put32(b, channel(90) + 44, 1);
         Put32(b, 24, 3);
       },
       -11},
      {"stamp with the top bit set", [](Bytes& b) { Put32(b, 12, 0x80000000u); }, -11},
      {"stamp all ones", [](Bytes& b) { Put32(b, 12, 0xFFFFFFFFu); }, -11},
      // Arrays that share bytes: writing one would change another.
      {"positions over the position triples",
       [&](Bytes& b) { Put32(b, vertexLink0, static_cast<uint32_t>(triples0 - vertexLink0)); }, -11},
      {"positions over the triples' tail",
       [&](Bytes& b) { Put32(b, vertexLink0, static_cast<uint32_t>(triples0 + 12 - vertexLink0)); }, -11},
      {"two channels share triples",
       [&](Bytes& b) { Put32(b, channel(0) + 36, static_cast<uint32_t>(triples7 - channel(0) - 36)); }, -11},
      {"tag A over tag B", [](Bytes& b) { Put32(b, 4932, Get32(b, 4940) + 8); }, -11},
  };
  // Each row corrupts a fresh copy of the valid blob; the output starts as 0x1, so the check shows
  // it is reset to null.
  for (const Case& c : cases) {
    Bytes blob = valid;
    c.corrupt(blob);
    T_MeshBuffer* loaded = reinterpret_cast<T_MeshBuffer*>(0x1);
    EXPECT_EQ(Mesh_LoadBlob(blob.data(), blob.size(), &loaded, nullptr), c.expected) << c.what;
    EXPECT_EQ(loaded, nullptr) << c.what;
    // The check alone, without a copy, refuses alike.
    EXPECT_EQ(Mesh_LoadBlob(blob.data(), blob.size(), nullptr, nullptr), c.expected) << c.what;
  }
  Mesh_Free(mesh);
}

// A blob of many cache-sized slices, whose copy checks the indices slice by slice: an index
// out of range is found wherever it stands, and with several faults the first in the order
// of the whole check decides, with or without a copy.
TEST(MeshBlob, LargeBlobIndicesAreCheckedEverywhere) {
  // Large enough to span several 256 KiB slices: 220010 records of 12 bytes, plus 320000 tag
  // bytes, plus 4948, gives 2965068 bytes.
  const MeshSpec spec{40000, {{0, 30000}, {1, 3}, {2, 30000}, {9, 7}}, false};
  T_MeshBuffer* mesh = MakeMesh(spec);
  const Bytes valid = Save(mesh);
  ASSERT_GT(valid.size(), 6u << 18);
  auto channel = [](int c) { return 28 + 48 * static_cast<size_t>(c); };
  // Loads with or without a copy. With a copy, the output is null exactly when the load fails, and
  // a successful load must save back to the same bytes.
  auto load = [](const Bytes& blob, bool copy) {
    T_MeshBuffer* loaded = reinterpret_cast<T_MeshBuffer*>(0x1);
    const T_EngineStatus status = Mesh_LoadBlob(blob.data(), blob.size(), copy ? &loaded : nullptr, nullptr);
    if (copy) {
      EXPECT_EQ(loaded == nullptr, status != 0);
      if (status == 0) {
        EXPECT_EQ(Save(loaded), blob);
        Mesh_Free(loaded);
      }
    }
    return status;
  };
  EXPECT_EQ(load(valid, true), 0);
  // Offsets of single indices to spoil: the first and last of every channel's triples, and
  // those on both sides of every slice boundary that falls inside the triples.
  std::vector<std::pair<size_t, uint32_t>> spots;  // offset, vertex count
  for (auto [c, v] : spec.vertices) {
    const size_t link = channel(c) + 36;
    const size_t first = link + Get32(valid, link);
    // One triple of 12 bytes per face.
    const size_t end = first + 12 * size_t{spec.faces};
    spots.push_back({first, v});
    spots.push_back({end - 4, v});
    // Index fields sit at multiples of 4, because 4948 and every array size are multiples of 4. So
    // slice - 4 and slice are the indices just before and at a boundary.
    for (size_t slice = size_t{1} << 18; slice < valid.size(); slice += size_t{1} << 18) {
      if (slice > first && slice < end) {
        spots.push_back({slice - 4, v});
        spots.push_back({slice, v});
      }
    }
  }
  for (auto [at, v] : spots) {
    SCOPED_TRACE(at);
    // One past the last vertex, the top bit alone, and all ones: each is out of range whether it
    // is read signed or unsigned.
    for (uint32_t bad : {v, 0x80000000u, 0xFFFFFFFFu}) {
      Bytes blob = valid;
      Put32(blob, at, bad);
      EXPECT_EQ(load(blob, true), kMeshStatusVertexRange);
      EXPECT_EQ(load(blob, false), kMeshStatusVertexRange);
    }
  }
  const size_t triples0 = channel(0) + 36 + Get32(valid, channel(0) + 36);
  const size_t lastTriple2 = channel(2) + 36 + Get32(valid, channel(2) + 36) + 12 * size_t{spec.faces} - 4;
  // Two faults per row; the expected status shows which fault the check meets first. In the first
  // and third rows the bad index wins over the channel 50 magic and over the used map count. In
  // the second row the channel 1 magic wins over the index in channel 2.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> corrupt;
    T_EngineStatus expected;
  } cases[] = {
      {"index in channel 0, magic of channel 50",
       [&](Bytes& b) {
         Put32(b, triples0, 30000);
         b[channel(50) + 16] ^= 1;
       },
       -2},
      {"magic of channel 1, index in channel 2",
       [&](Bytes& b) {
         b[channel(1) + 16] ^= 1;
         Put32(b, lastTriple2, 30000);
       },
       -11},
      {"index in channel 2, used map count",
       [&](Bytes& b) {
         Put32(b, lastTriple2, 30000);
         Put32(b, 24, 5);
       },
       -2},
  };
  for (const Case& c : cases) {
    Bytes blob = valid;
    c.corrupt(blob);
    EXPECT_EQ(load(blob, true), c.expected) << c.what;
    EXPECT_EQ(load(blob, false), c.expected) << c.what;
  }
  Mesh_Free(mesh);
}

TEST(MeshBlob, PeekIsTheBlockInPlace) {
  T_MeshBuffer* mesh = MakeMesh(kSmall);
  const Bytes blob = Save(mesh);
  uint64_t size = 0;
  // The peeked pointer is the block start, and its first size bytes equal a saved blob.
  const auto* peeked = static_cast<const unsigned char*>(Mesh_PeekBlob(mesh, &size));
  ASSERT_NE(peeked, nullptr);
  EXPECT_EQ(peeked + 16, reinterpret_cast<const unsigned char*>(mesh));  // the handle is 16 bytes in
  EXPECT_EQ(Bytes(peeked, peeked + size), blob);
  EXPECT_EQ(Mesh_PeekBlob(mesh, nullptr), peeked);
  // A zeroed buffer without the mesh magic; bad handles return null and set the size to 0.
  uint32_t notAMesh[8] = {};
  for (const T_MeshBuffer* bad :
       {static_cast<const T_MeshBuffer*>(nullptr), reinterpret_cast<const T_MeshBuffer*>(notAMesh)}) {
    size = 7;
    EXPECT_EQ(Mesh_PeekBlob(bad, &size), nullptr);
    EXPECT_EQ(size, 0u);
  }
  Mesh_Free(mesh);
}

TEST(MeshChannel, RangesAndEmptyChannels) {
  T_MeshDesc desc{};
  desc.FaceCount = 2;
  desc.VertexCount[0] = 4;
  desc.VertexCount[1] = 1;
  T_MeshBuffer* mesh = nullptr;
  ASSERT_EQ(Mesh_Create(&mesh, &desc), 0);
  T_MeshChannel* positions = Mesh_GetVertexChannel(mesh);
  const T_Vector3f points[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  // Four positions written over the whole channel.
  ASSERT_EQ(MeshChannel_SetVertices(positions, points, 0, 4), 0);

  T_Vector3f out[4] = {};
  // Map channel 0 has no vertices, so reading it fails with a status that differs from the one for
  // a bad range.
  EXPECT_EQ(MeshChannel_GetVertices(Mesh_GetMapChannel(mesh, 0), out, 0, 0), -9);
  EXPECT_EQ(MeshChannel_GetVertices(positions, out, 4, 0), -2);
  EXPECT_EQ(MeshChannel_GetVertices(positions, out, 1, 4), -2);
  EXPECT_EQ(MeshChannel_GetVertices(positions, out, 1, 0xFFFFFFFFu), -2);  // would wrap
  EXPECT_EQ(MeshChannel_GetVertices(positions, out, 0xFFFFFFFFu, 2), -2);
  EXPECT_EQ(MeshChannel_GetVertices(positions, nullptr, 0, 0), -1);
  EXPECT_EQ(MeshChannel_GetVertices(nullptr, out, 0, 0), -1);
  ASSERT_EQ(MeshChannel_GetVertices(positions, out, 1, 0), 0);  // from 1 to the end: 3 vertices
  EXPECT_EQ(out[0].x, 4);
  EXPECT_EQ(out[2].z, 12);
  // Only three vertices were read, so out[3] keeps its zero.
  EXPECT_EQ(out[3].x, 0);

  const T_Vector3i triple{3, 2, 1};
  T_Vector3i faces[2] = {};
  // The mesh has 2 faces, so start 2, or start 1 with count 2, runs past the end.
  EXPECT_EQ(MeshChannel_SetFaces(positions, &triple, 2, 1), -3);
  EXPECT_EQ(MeshChannel_SetFaces(positions, &triple, 1, 2), -3);
  // Map channel 99 is channel 101, which has no vertices.
  EXPECT_EQ(MeshChannel_SetFaces(Mesh_GetMapChannel(mesh, 99), &triple, 0, 1), -9);
  ASSERT_EQ(MeshChannel_SetFaces(positions, &triple, 1, 1), 0);
  ASSERT_EQ(MeshChannel_GetFaces(positions, faces, 0, 0), 0);
  // Face 0 was never set and keeps the zero from creation; face 1 holds the triple that was set.
  EXPECT_EQ(faces[0].x, 0);
  EXPECT_EQ(faces[1].x, 3);
  EXPECT_EQ(MeshChannel_GetFaceArray(positions)[1].z, 1);
  EXPECT_EQ(MeshChannel_GetVertexArray(Mesh_GetMapChannel(mesh, 0)), nullptr);

  EXPECT_EQ(MeshChannel_GetVertexCount(positions), 4);
  // An empty channel has no vertices but still reports the mesh's 2 faces.
  EXPECT_EQ(MeshChannel_GetVertexCount(Mesh_GetMapChannel(mesh, 3)), 0);
  EXPECT_EQ(MeshChannel_GetFaceCount(Mesh_GetMapChannel(mesh, 3)), 2);
  EXPECT_EQ(MeshChannel_GetMesh(Mesh_GetChannel(mesh, 101)), mesh);
  EXPECT_EQ(MeshChannel_IsValid(Mesh_GetNormalChannel(mesh)), 1);
  // A mesh handle is not a channel.
  EXPECT_EQ(MeshChannel_IsValid(reinterpret_cast<const T_MeshChannel*>(mesh)), 0);
  EXPECT_EQ(MeshChannel_GetVertexCount(nullptr), -1);
  EXPECT_EQ(MeshChannel_GetMesh(nullptr), nullptr);
  Mesh_Free(mesh);
}

TEST(MeshQueries, ChannelNumbersAndBadHandles) {
  T_MeshBuffer* mesh = MakeMesh(kSmall);
  // Channels run from 0 to 101 and map channels from 0 to 99, with map channel m being channel m +
  // 2.
  EXPECT_EQ(Mesh_GetChannel(mesh, -1), nullptr);
  EXPECT_EQ(Mesh_GetChannel(mesh, 102), nullptr);
  EXPECT_NE(Mesh_GetChannel(mesh, 101), nullptr);
  EXPECT_EQ(Mesh_GetMapChannel(mesh, -1), nullptr);
  EXPECT_EQ(Mesh_GetMapChannel(mesh, 100), nullptr);
  EXPECT_EQ(Mesh_GetMapChannel(mesh, 99), Mesh_GetChannel(mesh, 101));
  EXPECT_EQ(Mesh_GetVertexChannel(mesh), Mesh_GetChannel(mesh, 0));
  EXPECT_EQ(Mesh_GetNormalChannel(mesh), Mesh_GetChannel(mesh, 1));
  EXPECT_EQ(Mesh_IsValid(mesh), 1);
  // A channel pointer is not a mesh, so queries through it fail.
  const T_MeshBuffer* wrong = reinterpret_cast<const T_MeshBuffer*>(Mesh_GetChannel(mesh, 0));
  EXPECT_EQ(Mesh_IsValid(wrong), 0);
  EXPECT_EQ(Mesh_GetChannel(wrong, 0), nullptr);
  EXPECT_EQ(Mesh_GetFaceCount(nullptr), -1);
  EXPECT_EQ(Mesh_GetUsedMapChannelCount(nullptr), -1);
  EXPECT_EQ(Mesh_FindUsedMapChannel(nullptr, 1), -1);
  // kSmall uses map channels 0 and 5.
  EXPECT_EQ(Mesh_FindUsedMapChannel(mesh, 0), 0);
  EXPECT_EQ(Mesh_FindUsedMapChannel(mesh, 1), 0);
  EXPECT_EQ(Mesh_FindUsedMapChannel(mesh, 2), 5);
  EXPECT_EQ(Mesh_FindUsedMapChannel(mesh, 3), -1);
  Mesh_Free(mesh);

  // One used map channel: the first is map 0, and there is no second.
  T_MeshBuffer* single = MakeMesh({2, {{0, 4}, {1, 1}, {2, 4}}});
  EXPECT_EQ(Mesh_FindUsedMapChannel(single, 1), 0);
  EXPECT_EQ(Mesh_FindUsedMapChannel(single, 2), -1);
  Mesh_Free(single);
}

TEST(MeshFaceTags, CopyFillAndRanges) {
  // 4 faces, whose tags start as the TagOf values written by MakeMesh.
  T_MeshBuffer* mesh = MakeMesh({4, {{0, 3}, {1, 1}}});
  uint32_t tags[4] = {};
  const uint32_t values[2] = {11, 22};
  // Faces 2 and 3 get 11 and 22 in tag A, and tag B gets 7 from face 1 to the end.
  ASSERT_EQ(Mesh_SetFaceTagsA(mesh, values, 2, 2), 0);
  ASSERT_EQ(Mesh_FillFaceTagsB(mesh, 7, 1, 0), 0);  // from 1 to the end
  ASSERT_EQ(Mesh_GetFaceTagsA(mesh, tags, 0, 0), 0);
  EXPECT_EQ(tags[0], TagOf(0, 0));
  EXPECT_EQ(tags[2], 11u);
  EXPECT_EQ(tags[3], 22u);
  // The last argument picks the tag array: 1 selects tag B, and 2 is refused.
  ASSERT_EQ(Mesh_GetFaceTags(mesh, tags, 0, 4, 1), 0);
  EXPECT_EQ(tags[0], TagOf(0, 1));
  EXPECT_EQ(tags[1], 7u);
  EXPECT_EQ(tags[3], 7u);
  // Start 3 with 2 values runs past face 3; start 4 and a count that wraps are out of range as
  // well.
  EXPECT_EQ(Mesh_SetFaceTags(mesh, values, 3, 2, 0, 0), -3);
  EXPECT_EQ(Mesh_GetFaceTagsB(mesh, tags, 4, 1), -3);
  EXPECT_EQ(Mesh_GetFaceTagsB(mesh, tags, 1, 0xFFFFFFFFu), -3);
  EXPECT_EQ(Mesh_GetFaceTags(mesh, tags, 0, 1, 2), -1);
  EXPECT_EQ(Mesh_GetFaceTags(mesh, nullptr, 0, 1, 0), -1);
  Mesh_Free(mesh);
}

// Attaching the two example meshes: 4 + 3 positions, a map channel only in the second.
TEST(MeshAttach, MergesChannelsFacesAndTags) {
  T_MeshBuffer* first = MakeMesh({2, {{0, 4}, {1, 1}}, false});
  T_MeshBuffer* second = MakeMesh({1, {{0, 3}, {1, 2}, {2, 3}}, true});
  T_MeshBuffer* sources[2] = {first, second};
  T_MeshBuffer* merged = nullptr;
  // The last argument of 1 makes tag B hold the index of the source mesh each face came from.
  ASSERT_EQ(Mesh_Attach(&merged, sources, 2, 1), 0);
  EXPECT_EQ(Mesh_GetFaceCount(merged), 3);
  EXPECT_EQ(Mesh_GetUsedMapChannelCount(merged), 1);
  EXPECT_EQ(MeshChannel_GetVertexCount(Mesh_GetVertexChannel(merged)), 7);

  T_Vector3i p[3];
  ASSERT_EQ(MeshChannel_GetFaces(Mesh_GetVertexChannel(merged), p, 0, 0), 0);
  // Faces of the first mesh keep their indices; those of the second are shifted by the first
  // mesh's 4 positions.
  EXPECT_EQ(p[0].y, static_cast<int32_t>(IndexOf(4, 0, 1)));
  EXPECT_EQ(p[2].x, static_cast<int32_t>(IndexOf(3, 0, 0) + 4));
  EXPECT_EQ(p[2].z, static_cast<int32_t>(IndexOf(3, 0, 2) + 4));
  T_Vector3f v[7];
  ASSERT_EQ(MeshChannel_GetVertices(Mesh_GetVertexChannel(merged), v, 0, 0), 0);
  EXPECT_EQ(v[5].y, 1.0f);  // vertex 1 of the second mesh

  T_Vector3i map[3];
  ASSERT_EQ(MeshChannel_GetFaces(Mesh_GetMapChannel(merged, 0), map, 0, 0), 0);
  // Only the second source has map channel 0, so the first source's two faces get triples of 0.
  EXPECT_EQ(map[0].x | map[0].y | map[0].z | map[1].x | map[1].y | map[1].z, 0);
  EXPECT_EQ(map[2].y, static_cast<int32_t>(IndexOf(3, 0, 1)));

  uint32_t tagB[3];
  uint32_t tagA[3];
  ASSERT_EQ(Mesh_GetFaceTagsB(merged, tagB, 0, 0), 0);
  ASSERT_EQ(Mesh_GetFaceTagsA(merged, tagA, 0, 0), 0);
  EXPECT_EQ(tagB[0], 0u);
  EXPECT_EQ(tagB[1], 0u);
  EXPECT_EQ(tagB[2], 1u);
  EXPECT_EQ(tagA[2], TagOf(0, 0));

  // FaceTriples: the first source had none, so its records start with -1.
  const Bytes blob = Save(merged);
  // Follows the FaceTriples link to the merged records, 12 bytes per face.
  const size_t triples = 4924 + Get32(blob, 4924);
  EXPECT_EQ(Get32(blob, triples), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(blob, triples + 4), 0u);
  EXPECT_EQ(Get32(blob, triples + 12), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(blob, triples + 24), 0u);  // the second source's own record (zero)
  Mesh_Free(merged);

  // Without the tag flag FaceTagB is copied.
  ASSERT_EQ(Mesh_Attach(&merged, sources, 2, 0), 0);
  ASSERT_EQ(Mesh_GetFaceTagsB(merged, tagB, 0, 0), 0);
  EXPECT_EQ(tagB[2], TagOf(0, 1));
  Mesh_Free(merged);
  Mesh_Free(first);
  Mesh_Free(second);
}

TEST(MeshAttach, CopyAndRefusals) {
  T_MeshBuffer* mesh = MakeMesh(kSmall);
  T_MeshBuffer* copy = nullptr;
  // A single source yields a copy of it.
  ASSERT_EQ(Mesh_Attach(&copy, &mesh, 1, 0), 0);
  EXPECT_EQ(Save(copy), Save(mesh));  // attaching one mesh copies it byte for byte
  Mesh_Free(copy);

  T_MeshBuffer* out = reinterpret_cast<T_MeshBuffer*>(0x1);
  // No sources are refused with the output set to null, and so is a null among the sources.
  EXPECT_EQ(Mesh_Attach(&out, &mesh, 0, 0), -10);
  EXPECT_EQ(out, nullptr);
  T_MeshBuffer* withBad[2] = {mesh, nullptr};
  out = reinterpret_cast<T_MeshBuffer*>(0x1);
  EXPECT_EQ(Mesh_Attach(&out, withBad, 2, 0), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Mesh_Attach(nullptr, &mesh, 1, 0), -1);
  Mesh_Free(mesh);
}

// Random meshes merged in random groups: counts add up, every index stays below its
// channel's count, and the result matches a brute-force merge.
TEST(MeshAttach, MatchesBruteForceOverManyInputs) {
  // A fixed seed keeps the rounds reproducible.
  std::mt19937 rng(12345);
  auto pick = [&rng](uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 40; ++round) {
    const uint32_t count = pick(1, 4);
    std::vector<MeshSpec> specs;
    std::vector<T_MeshBuffer*> meshes;
    for (uint32_t i = 0; i < count; ++i) {
      // 1 to 9 faces, 1 to 8 positions, 1 to 4 normals, and FaceTriples about half the time;
      // channels 2, 3, 40 and 101 are each added with a chance of one in three.
      MeshSpec spec{pick(1, 9), {{0, pick(1, 8)}, {1, pick(1, 4)}}, pick(0, 1) == 1};
      for (int c : {2, 3, 40, 101}) {
        if (pick(0, 2) == 0) spec.vertices[c] = pick(1, 6);
      }
      specs.push_back(spec);
      meshes.push_back(MakeMesh(spec));
    }
    T_MeshBuffer* merged = nullptr;
    ASSERT_EQ(Mesh_Attach(&merged, meshes.data(), count, 1), 0);

    uint32_t faces = 0;
    for (const MeshSpec& s : specs) faces += s.faces;
    ASSERT_EQ(Mesh_GetFaceCount(merged), static_cast<int32_t>(faces));
    for (int c = 0; c < kMeshChannelCount; ++c) {
      T_MeshChannel* channel = Mesh_GetChannel(merged, c);
      uint32_t total = 0;
      for (const MeshSpec& s : specs) total += s.vertices.count(c) ? s.vertices.at(c) : 0;
      ASSERT_EQ(MeshChannel_GetVertexCount(channel), static_cast<int32_t>(total)) << c;
      if (total == 0) continue;
      std::vector<T_Vector3i> triples(faces);
      std::vector<T_Vector3f> vertices(total);
      ASSERT_EQ(MeshChannel_GetFaces(channel, triples.data(), 0, 0), 0);
      ASSERT_EQ(MeshChannel_GetVertices(channel, vertices.data(), 0, 0), 0);
      // Walks the sources in order: the faces and vertices of each source start after the summed
      // counts of the earlier sources.
      uint32_t faceBase = 0;
      uint32_t vertexBase = 0;
      for (const MeshSpec& s : specs) {
        const uint32_t v = s.vertices.count(c) ? s.vertices.at(c) : 0;
        for (uint32_t f = 0; f < s.faces; ++f) {
          const T_Vector3i& t = triples[faceBase + f];
          for (int corner = 0; corner < 3; ++corner) {
            const int32_t got = corner == 0 ? t.x : corner == 1 ? t.y : t.z;
            ASSERT_LT(static_cast<uint32_t>(got), total);
            // A source without this channel contributes triples of 0. Otherwise its index is
            // shifted by vertexBase, e.g. index 2 of a second source after 5 vertices becomes 7.
            ASSERT_EQ(static_cast<uint32_t>(got), v ? IndexOf(v, f, corner) + vertexBase : 0u);
          }
        }
        // y equals the vertex's own index k, so the check shows that each source's vertices kept
        // their order.
        for (uint32_t k = 0; k < v; ++k) ASSERT_EQ(vertices[vertexBase + k].y, VertexOf(c, k).y);
        faceBase += s.faces;
        vertexBase += v;
      }
    }
    // The merged mesh stores and reloads like any other.
    const Bytes blob = Save(merged);
    T_MeshBuffer* loaded = nullptr;
    ASSERT_EQ(Mesh_LoadBlob(blob.data(), blob.size(), &loaded, nullptr), 0);
    EXPECT_EQ(Save(loaded), blob);
    Mesh_Free(loaded);
    Mesh_Free(merged);
    for (T_MeshBuffer* m : meshes) Mesh_Free(m);
  }
}

TEST(MeshPlaneGrid, CountsAndIndices) {
  // Column and row counts of 0 act as 1: 3 by 2 gives 12 faces and 12 points, and 0 by 0 gives 2
  // faces and 4 points.
  for (auto [columns, rows] : {std::pair<uint32_t, uint32_t>{0, 0}, {3, 2}, {1, 5}}) {
    T_MeshBuffer* grid = nullptr;
    ASSERT_EQ(Mesh_CreatePlaneGrid(&grid, columns, rows), 0);
    const uint32_t c = columns ? columns : 1;
    const uint32_t r = rows ? rows : 1;
    EXPECT_EQ(Mesh_GetFaceCount(grid), static_cast<int32_t>(2 * c * r));
    T_MeshChannel* positions = Mesh_GetVertexChannel(grid);
    const int32_t points = MeshChannel_GetVertexCount(positions);
    EXPECT_EQ(points, static_cast<int32_t>((c + 1) * (r + 1)));
    const T_Vector3i* triples = MeshChannel_GetFaceArray(positions);
    for (uint32_t f = 0; f < 2 * c * r; ++f) {
      EXPECT_LT(triples[f].x, points);
      EXPECT_LT(triples[f].y, points);
      EXPECT_LT(triples[f].z, points);
    }
    // The last grid point has x = 1.
    EXPECT_EQ(MeshChannel_GetVertexArray(positions)[points - 1].x, 1.0f);
    Mesh_Free(grid);
  }
  T_MeshBuffer* grid = nullptr;
  // Huge counts, e.g. 100000 by 100000 for 2e10 faces, are refused and leave grid null.
  EXPECT_EQ(Mesh_CreatePlaneGrid(&grid, 0xFFFFFFFFu, 0xFFFFFFFFu), -5);
  EXPECT_EQ(Mesh_CreatePlaneGrid(&grid, 100000, 100000), -5);
  EXPECT_EQ(grid, nullptr);
}

// ---- Face queries ----

constexpr double kTolerance = 1e-9;
// √2 / 2 ≈ 0.7071, each nonzero component of the unit vector halfway between two perpendicular
// unit normals.
const double kDiagonal = std::numbers::sqrt2 / 2.0;

// One face with three different vertex normals and map coordinates.
class MeshInterpolation : public ::testing::Test {
 protected:
  // One face with corners at (0,0,0), (2,0,0) and (0,2,0); withMaps decides whether the first map
  // channel gets vertices.
  void SetUp() override {
    T_MeshDesc desc{};
    desc.FaceCount = 1;
    desc.VertexCount[kMeshPositionChannel] = 3;
    desc.VertexCount[kMeshNormalChannel] = 3;
    desc.VertexCount[kMeshFirstMapChannel] = withMaps ? 3 : 0;
    ASSERT_EQ(Mesh_Create(&mesh, &desc), 0);
    const T_Vector3f positions[3] = {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}};
    const T_Vector3f normals[3] = {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    const T_Vector3f maps[3] = {{0.5f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}, {0.5f, 1.5f, 0.0f}};
    const T_Vector3i face{0, 1, 2};
    const T_Vector3f* data[3] = {positions, normals, maps};
    for (int c = 0; c < (withMaps ? 3 : 2); ++c) {
      T_MeshChannel* channel = Mesh_GetChannel(mesh, c);
      ASSERT_EQ(MeshChannel_SetVertices(channel, data[c], 0, 3), 0);
      ASSERT_EQ(MeshChannel_SetFaces(channel, &face, 0, 1), 0);
    }
    // Rows edge 1, edge 2, unit normal, first vertex.
    frame = T_Matrix4x4d{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Matrix4x4d_Inverse fills inverse from frame; its second argument is passed as null.
    Matrix4x4d_Inverse(&inverse, nullptr, &frame);
  }
  void TearDown() override { Mesh_Free(mesh); }

  void Interpolate(T_Vector3d point, T_Vector3d* normal, T_Vector3d* coords) const {
    // Always asks for face 0 of the fixture mesh.
    Mesh_InterpolateNormal(normal, coords, mesh, 0, &point, &frame, &inverse);
  }

  // Read by SetUp, so a test can change it and call SetUp again.
  bool withMaps = true;
  T_MeshBuffer* mesh = nullptr;
  T_Matrix4x4d frame, inverse;
};

void ExpectVectorNear(const T_Vector3d& v, double x, double y, double z) {
  EXPECT_NEAR(v.x, x, kTolerance);
  EXPECT_NEAR(v.y, y, kTolerance);
  EXPECT_NEAR(v.z, z, kTolerance);
}

TEST_F(MeshInterpolation, CornersTakeTheirVertexNormalsAndPointsOutsideAreClamped) {
  const struct {
    T_Vector3d point;
    T_Vector3d normal;
  } cases[] = {
      {{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}},   {{2.0, 0.0, 0.0}, {1.0, 0.0, 0.0}},
      {{0.0, 2.0, 0.0}, {0.0, 1.0, 0.0}},  // y = 1 exactly: no division
      {{6.0, 0.0, 0.0}, {1.0, 0.0, 0.0}},  // beyond vertex 1: not extrapolated
      {{0.0, 5.0, 0.0}, {0.0, 1.0, 0.0}},  // beyond vertex 2
      {{-3.0, -3.0, 0.0}, {0.0, 0.0, 1.0}},
  };
  for (const auto& c : cases) {
    // Trace label that combines both coordinates of the point.
    SCOPED_TRACE(c.point.x * 10 + c.point.y);
    T_Vector3d normal, coords;
    Interpolate(c.point, &normal, &coords);
    ExpectVectorNear(normal, c.normal.x, c.normal.y, c.normal.z);
  }
  // Halfway along edge 1: the normalised mean of n0 and n1.
  T_Vector3d normal, coords;
  // (1, 0, 0) lies halfway from corner 0 to corner 1: (0, 0, 1) and (1, 0, 0) average to (0.5, 0,
  // 0.5), whose unit length form is kDiagonal in x and z.
  Interpolate({1.0, 0.0, 0.0}, &normal, &coords);
  ExpectVectorNear(normal, kDiagonal, 0.0, kDiagonal);
}

TEST_F(MeshInterpolation, MapCoordinatesFollowTheFace) {
  T_Vector3d normal, coords;
  // (0.5, 1, 0) divided by edges of length 2 gives 0.25 along edge 1 and 0.5 along edge 2. So the
  // coords are (0.5, 0.5) + 0.25 × (0.5, 0) + 0.5 × (0, 1) = (0.625, 1.0).
  Interpolate({0.5, 1.0, 0.0}, &normal, &coords);
  // t0 + 0.25 (t1 - t0) + 0.5 (t2 - t0)
  ExpectVectorNear(coords, 0.625, 1.0, 0.0);
}

TEST_F(MeshInterpolation, FaceWithoutMapsOrNormalsGetsDefinedValues) {
  // Rebuilds the fixture mesh without map vertices.
  TearDown();
  withMaps = false;
  SetUp();
  T_Vector3d normal, coords{9.0, 9.0, 9.0};
  // coords start as 9s, so the zeros below show that they were written.
  Interpolate({0.5, 1.0, 0.0}, &normal, &coords);
  ExpectVectorNear(coords, 0.0, 0.0, 0.0);
  // A mesh whose normals cannot be read: the face's own normal.
  const T_Vector3d point{0.5, 1.0, 0.0};
  Mesh_InterpolateNormal(&normal, &coords, nullptr, 0, &point, &frame, &inverse);
  ExpectVectorNear(normal, 0.0, 0.0, 1.0);
  ExpectVectorNear(coords, 0.0, 0.0, 0.0);
  T_Vector3d n0, n1, n2;
  EXPECT_NE(Mesh_GetFaceNormals(mesh, &n0, &n1, &n2, 1), 0);  // no face 1
  T_Matrix4x4d tangent;
  // Map channel 0 has no vertices, so the tangent frame fails, and m33 reads 0 afterwards.
  EXPECT_NE(Mesh_GetFaceTangentFrame(mesh, &tangent, 0, 0), 0);
  EXPECT_EQ(tangent.m33, 0.0);
}

TEST_F(MeshInterpolation, TangentFrameRowsAreTheMapEdgesTheirNormalAndTheFirstCorner) {
  T_Matrix4x4d t;
  ASSERT_EQ(Mesh_GetFaceTangentFrame(mesh, &t, 0, 0), 0);
  // Rows are t1 - t0 = (0.5, 0, 0), t2 - t0 = (0, 1, 0), the normal (0, 0, 1), and t0 = (0.5, 0.5,
  // 0) with 1.
  const double expected[16] = {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0.5, 0, 1};
  // The 16 doubles are read in order starting at m00, as the expected array lists them.
  const double* got = &t.m00;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], expected[i], kTolerance) << i;
}

}  // namespace
