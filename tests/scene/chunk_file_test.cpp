/*
 * Tests the scene chunk container: a header and lists of chunks are built through the adders,
 * written to a byte image, and read back by a copying parse or a parse in place, then inspected
 * through getters and peeks. MakeChunk, Cleaned and Serialize build inputs and expected bytes, and
 * Parse runs both parsers on one image so that every parsing test also checks that the two agree.
 * The hostile-image tests damage a serialised sample image and require either a refusal with no
 * container or a container that survives a second round trip. The last two tests cover the
 * growable array the container stores its chunks in.
 */
#include "scene/chunk_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "core/bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Deleter for ContainerPtr; unique_ptr calls it only for a non-null pointer.
struct ContainerFree {
  void operator()(T_SceneChunkFile* container) const { SceneChunks_Destroy(container); }
};
using ContainerPtr = std::unique_ptr<T_SceneChunkFile, ContainerFree>;

// A chunk of `size` bytes whose body holds a recognisable pattern; the header words are
// deliberately wrong (reserved, tag) so that the container's rewrite shows.
Bytes MakeChunk(uint32_t size, uint32_t type, unsigned seed) {
  Bytes chunk(size);
  // Body byte i is seed * 31 + i * 7 truncated to a byte; for seed 4 the first byte is 124. The
  // header words written next overwrite the first bytes.
  for (uint32_t i = 0; i < size; ++i) chunk[i] = static_cast<unsigned char>(seed * 31 + i * 7);
  // The size word must be true, since the container reads it to learn how many bytes to copy.
  Bytes_StoreAt<uint32_t>(chunk.data(), kChunkSizeAt, size);
  Bytes_StoreAt<uint32_t>(chunk.data(), kChunkReservedAt, 0xDEADBEEF);
  Bytes_StoreAt<uint32_t>(chunk.data(), kChunkTypeAt, type);
  std::memcpy(chunk.data() + kChunkTagAt, "XXXX", 4);
  return chunk;
}

// What the container stores for a chunk: the same bytes with a clean header.
Bytes Cleaned(Bytes chunk) {
  // Rebuilds the header from the chunk's own size, read as its first word just as the image walks
  // below read it, and its type. Any reserved word or tag the chunk carried is lost. The chunk is
  // taken by value, so the caller's bytes are unchanged.
  ChunkHeader_Init(chunk.data(), Bytes_Load<uint32_t>(chunk.data()),
                   Bytes_LoadAt<uint32_t>(chunk.data(), kChunkTypeAt));
  return chunk;
}

Bytes Serialize(const T_SceneChunkFile* container) {
  // A null buffer asks only for the size the image needs; the second call writes it and must
  // report the same count.
  Bytes image(SceneChunks_Serialize(container, nullptr, 0));
  EXPECT_EQ(SceneChunks_Serialize(container, image.data(), image.size()), image.size());
  return image;
}

// A parse in place over its own copy of an image (of exactly the image's size, so that the
// sanitizer catches any access past it), which lives as long as the container that refers
// to it: the container is declared last and goes first.
struct InPlace {
  Bytes image;
  T_EngineStatus status = 0;
  ContainerPtr container;
};

std::unique_ptr<InPlace> ParseInPlace(const Bytes& image, int force = 0) {
  auto parsed = std::make_unique<InPlace>();
  parsed->image = image;
  // This value is never a real container, so a parse that returns without writing its result fails
  // the null checks that follow.
  T_SceneChunkFile* out = reinterpret_cast<T_SceneChunkFile*>(&out);  // must be overwritten
  parsed->status = SceneChunks_ParseInPlace(&out, parsed->image.data(), parsed->image.size(), force);
  // Ownership is taken whatever the status; on a refusal out is expected to be null and nothing is
  // destroyed.
  parsed->container.reset(out);
  return parsed;
}

// Declared ahead because Parse compares containers with them before their definitions.
std::vector<std::vector<Bytes>> Lists(const T_SceneChunkFile* container);
Bytes Header(const T_SceneChunkFile* container);

// The copying parse; the parse in place must give the same status and the same container.
ContainerPtr Parse(const Bytes& image, T_EngineStatus expected = 0, int force = 0) {
  T_SceneChunkFile* out = reinterpret_cast<T_SceneChunkFile*>(&out);  // must be overwritten
  EXPECT_EQ(SceneChunks_Parse(&out, 0, image.data(), image.size(), force), expected);
  ContainerPtr copied(out);
  const std::unique_ptr<InPlace> inPlace = ParseInPlace(image, force);
  EXPECT_EQ(inPlace->status, expected);
  // Both parsers must refuse the image and leave no container.
  if (expected != 0) {
    EXPECT_EQ(copied, nullptr);
    EXPECT_EQ(inPlace->container, nullptr);
  } else if (copied && inPlace->container) {
    EXPECT_EQ(Lists(inPlace->container.get()), Lists(copied.get()));
    EXPECT_EQ(Header(inPlace->container.get()), Header(copied.get()));
  }
  return copied;
}

using Getter = uint32_t (*)(const T_SceneChunkFile*, void*, uint32_t, uint32_t);
using Counter = uint32_t (*)(const T_SceneChunkFile*);
// Pairs a list's count with its getter, so that one loop can read or probe every list.
struct ListAccess {
  const char* name;
  Counter count;
  Getter get;
};
// The order of this table fixes the order of the lists returned by Lists.
const ListAccess kLists[] = {
    {"cameras", SceneChunks_CameraCount, SceneChunks_GetCamera},
    {"objects", SceneChunks_ObjectCount, SceneChunks_GetObject},
    {"materials", SceneChunks_MaterialCount, SceneChunks_GetMaterial},
    {"asset paths", SceneChunks_BlobCount, SceneChunks_GetBlob},
    {"others", SceneChunks_OtherCount, SceneChunks_GetOther},
};

Bytes GetChunk(const T_SceneChunkFile* container, Getter get, uint32_t index) {
  // A size query with a null buffer; an index past the list gives 0 and so an empty chunk.
  const uint32_t size = get(container, nullptr, 0, index);
  Bytes chunk(size);
  if (size) {
    EXPECT_EQ(get(container, chunk.data(), size, index), size);
  }
  return chunk;
}

// The lists as a whole, for comparing two containers.
std::vector<std::vector<Bytes>> Lists(const T_SceneChunkFile* container) {
  std::vector<std::vector<Bytes>> lists;
  for (const ListAccess& list : kLists) {
    lists.emplace_back();
    for (uint32_t i = 0; i < list.count(container); ++i)
      lists.back().push_back(GetChunk(container, list.get, i));
  }
  return lists;
}

Bytes Header(const T_SceneChunkFile* container) {
  Bytes header(kSceneHeaderChunkSize);
  // GetHeader returns the buffer it was given, which the check relies on.
  EXPECT_EQ(SceneChunks_GetHeader(container, header.data()), header.data());
  return header;
}

// A container with a set header and chunks of every list, added in mixed order.
ContainerPtr SampleContainer() {
  ContainerPtr container(SceneChunks_Create());
  // The header's type 0x777 and its wrong reserved word and tag are replaced when it is set.
  Bytes header = MakeChunk(kSceneHeaderChunkSize, 0x777, 1);
  SceneChunks_SetHeader(container.get(), header.data());
  const Bytes common = MakeChunk(kObjectCommonSize, 0, 2);
  const Bytes payload = MakeChunk(64, 0, 3);
  EXPECT_EQ(SceneChunks_AddBox(container.get(), common.data(), payload.data()), 0);
  EXPECT_EQ(SceneChunks_AddCamera(container.get(), MakeChunk(kCameraChunkSize, 0, 4).data()), 0);
  EXPECT_EQ(SceneChunks_AddBlob(container.get(), MakeChunk(40, 0, 5).data()), 0);
  EXPECT_EQ(SceneChunks_AddMaterial(container.get(), MakeChunk(kMaterialChunkSize, 0, 6).data()), 0);
  // AddChunk is given a Mem_Alloc buffer rather than a temporary, because the container keeps it
  // and frees it on destroy.
  void* other = Mem_Alloc(24);
  std::memcpy(other, MakeChunk(24, 0x20000, 7).data(), 24);
  EXPECT_EQ(SceneChunks_AddChunk(container.get(), other), 0);
  EXPECT_EQ(SceneChunks_AddCamera(container.get(), MakeChunk(kCameraChunkSize, 0, 8).data()), 0);
  // With a 20-byte blob this object is 664 + 20 = 684 bytes, one of the sizes checked below.
  EXPECT_EQ(SceneChunks_AddFixedMesh(container.get(), common.data(), payload.data(), 20), 0);
  return container;
}

// ---- Serialisation ----

TEST(SceneChunks, EmptyContainerSerialisesTo176Bytes) {
  ContainerPtr container(SceneChunks_Create());
  Bytes header(kSceneHeaderChunkSize, 0);
  // A word at offset 16 of the scene header, which shows up in the image at 36 + 16 = 52.
  Bytes_StoreAt<int32_t>(header.data(), 16, 3);
  SceneChunks_SetHeader(container.get(), header.data());
  const Bytes image = Serialize(container.get());
  // An empty container still writes three chunks: file header 36, scene header 124 and end chunk
  // 16, for 176 bytes.
  ASSERT_EQ(image.size(), 176u);
  Bytes expected(176, 0);
  ChunkHeader_Init(expected.data(), 36, CHUNK_FILE_HEADER);
  std::memcpy(expected.data() + 16, "LUNEDRA_SCN_BIN", 16);
  // The version byte; the refusal table treats byte 32 as the version.
  expected[32] = 1;
  ChunkHeader_Init(expected.data() + 36, 124, CHUNK_SCENE_HEADER);
  expected[52] = 3;
  ChunkHeader_Init(expected.data() + 160, 16, CHUNK_END);
  EXPECT_EQ(image, expected);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 12, 4), "LNDR");
  // A buffer one byte short is refused without a write.
  Bytes small(175, 0xAA);
  // A refused write returns 0 and leaves every byte of the buffer as it was.
  EXPECT_EQ(SceneChunks_Serialize(container.get(), small.data(), small.size()), 0u);
  EXPECT_EQ(small, Bytes(175, 0xAA));
}

TEST(SceneChunks, SerialiseOrdersByListThenByAddition) {
  ContainerPtr container = SampleContainer();
  const Bytes image = Serialize(container.get());
  std::vector<uint32_t> types, sizes;
  // Each chunk's first word is its size, which is also the step to the next chunk; the walk stops
  // at the end of the image.
  for (uint64_t at = 0; at < image.size(); at += Bytes_LoadAt<uint32_t>(image.data(), at)) {
    types.push_back(Bytes_LoadAt<uint32_t>(image.data(), at + kChunkTypeAt));
    sizes.push_back(Bytes_LoadAt<uint32_t>(image.data(), at));
    EXPECT_EQ(Bytes_LoadAt<uint32_t>(image.data(), at + kChunkReservedAt), 0u);
    EXPECT_EQ(std::memcmp(image.data() + at + kChunkTagAt, "LNDR", 4), 0);
  }
  const std::vector<uint32_t> expectedTypes = {
      CHUNK_FILE_HEADER, CHUNK_SCENE_HEADER, CHUNK_CAMERA,     CHUNK_CAMERA, CHUNK_OBJECT,
      CHUNK_OBJECT,      CHUNK_MATERIAL,     CHUNK_ASSET_PATH, 0x20000,      CHUNK_END};
  EXPECT_EQ(types, expectedTypes);
  // Whatever the order of adding, the lists come out as cameras, objects, materials, asset paths
  // and others; the box is 680 bytes and the fixed mesh 664 + 20.
  const std::vector<uint32_t> expectedSizes = {36, 124, 132, 132, 680, 684, 548, 40, 24, 16};
  EXPECT_EQ(sizes, expectedSizes);
  // The two cameras keep the order in which they were added.
  EXPECT_EQ(Bytes(image.begin() + 160, image.begin() + 292),
            Cleaned(MakeChunk(kCameraChunkSize, CHUNK_CAMERA, 4)));
}

TEST(SceneChunks, ParseGivesBackWhatWasSerialised) {
  ContainerPtr container = SampleContainer();
  const Bytes image = Serialize(container.get());
  ContainerPtr parsed = Parse(image);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(Lists(parsed.get()), Lists(container.get()));
  EXPECT_EQ(Header(parsed.get()), Header(container.get()));
  EXPECT_EQ(Serialize(parsed.get()), image);
  // Bytes after the end chunk are not looked at.
  Bytes longer = image;
  // Three bytes past the end chunk must not change what is parsed.
  longer.insert(longer.end(), {1, 2, 3});
  EXPECT_EQ(Lists(Parse(longer).get()), Lists(container.get()));
}

TEST(SceneChunks, ParseInPlaceRefersToTheImage) {
  Bytes image = Serialize(SampleContainer().get());
  // A camera chunk stored with a reserved word that is not zero.
  const uint64_t camera = kFileHeaderChunkSize + kSceneHeaderChunkSize;
  ASSERT_EQ(Bytes_LoadAt<uint32_t>(image.data(), camera + kChunkTypeAt), CHUNK_CAMERA);
  // Only the local image is damaged; ParseInPlace copies it into the InPlace record and parses
  // that copy.
  Bytes_StoreAt<uint32_t>(image.data(), camera + kChunkReservedAt, 0xDEADBEEF);
  const std::unique_ptr<InPlace> parsed = ParseInPlace(image);
  ASSERT_EQ(parsed->status, 0);
  T_SceneChunkFile* container = parsed->container.get();
  // The header is rewritten where the chunk lies, which is where the peek points.
  EXPECT_EQ(Bytes_LoadAt<uint32_t>(parsed->image.data(), camera + kChunkReservedAt), 0u);
  uint32_t size = 0;
  EXPECT_EQ(SceneChunks_PeekCamera(container, 0, &size), parsed->image.data() + camera);
  EXPECT_EQ(size, kCameraChunkSize);
  // With the reserved word restored here, the local image matches the parsed copy, so the rewrite
  // of that one word was the only change the parse made.
  Bytes_StoreAt<uint32_t>(image.data(), camera + kChunkReservedAt, 0);
  EXPECT_EQ(parsed->image, image);
  // Serialising the in-place container gives back the clean image.
  EXPECT_EQ(Serialize(container), image);
  // Chunks added afterwards are the container's own; destroying it frees those alone (the
  // sanitizer reports a leak or a bad free otherwise).
  void* other = Mem_Alloc(24);
  std::memcpy(other, MakeChunk(24, 0x20000, 9).data(), 24);
  ASSERT_EQ(SceneChunks_AddChunk(container, other), 0);
  EXPECT_EQ(SceneChunks_AddCamera(container, MakeChunk(kCameraChunkSize, 0, 10).data()), 0);
  // Counts include the parsed chunks, one other and two cameras, plus the ones added here.
  EXPECT_EQ(SceneChunks_OtherCount(container), 2u);
  EXPECT_EQ(SceneChunks_CameraCount(container), 3u);
}

TEST(SceneChunks, SetHeaderRewritesItsHeader) {
  ContainerPtr container(SceneChunks_Create());
  // A new container holds an all-zero scene header under a clean chunk header of its own size and
  // type.
  Bytes fresh = Header(container.get());
  Bytes expected(kSceneHeaderChunkSize, 0);
  ChunkHeader_Init(expected.data(), kSceneHeaderChunkSize, CHUNK_SCENE_HEADER);
  EXPECT_EQ(fresh, expected);
  const Bytes given = MakeChunk(kSceneHeaderChunkSize, 5, 9);
  SceneChunks_SetHeader(container.get(), given.data());
  Bytes stored = Header(container.get());
  // The given type 5 is replaced by the scene header type while the body is kept.
  EXPECT_EQ(stored, Cleaned(MakeChunk(kSceneHeaderChunkSize, CHUNK_SCENE_HEADER, 9)));
}

// ---- Adders and getters ----

TEST(SceneChunks, ObjectAddersTable) {
  using Adder = T_EngineStatus (*)(T_SceneChunkFile*, const void*, const void*);
  struct Case {
    const char* name;
    Adder add;
    int32_t kind;
    uint32_t size;
  } cases[] = {
      {"plane", SceneChunks_AddPlane, 0, 672},
      {"pyramid", SceneChunks_AddPyramid, 1, 692},
      {"box", SceneChunks_AddBox, 2, 680},
      {"circle", SceneChunks_AddCircle, 3, 668},
      {"sphere", SceneChunks_AddSphere, 4, 672},
      {"cone", SceneChunks_AddCone, 5, 692},
      {"cylinder", SceneChunks_AddCylinder, 6, 684},
      {"torus", SceneChunks_AddTorus, 7, 676},
      {"light plane", SceneChunks_AddLightPlane, 9, 712},
  };
  // The 64-byte payload is longer than any kind needs; each adder takes only the bytes that fill
  // its fixed chunk size.
  const Bytes common = MakeChunk(kObjectCommonSize, 0, 11);
  const Bytes payload = MakeChunk(64, 0, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContainerPtr container(SceneChunks_Create());
    ASSERT_EQ(c.add(container.get(), common.data(), payload.data()), 0);
    const Bytes chunk = GetChunk(container.get(), SceneChunks_GetObject, 0);
    ASSERT_EQ(chunk.size(), c.size);
    Bytes expected(c.size);
    // Only the bytes of common before the kind offset are kept; the header part of them is
    // rewritten next, and the kind word and the zeros of expected fill the rest up to
    // kObjectCommonSize.
    std::memcpy(expected.data(), common.data(), kObjectKindAt);
    ChunkHeader_Init(expected.data(), c.size, CHUNK_OBJECT);
    Bytes_StoreAt<int32_t>(expected.data(), kObjectKindAt, c.kind);
    std::memcpy(expected.data() + kObjectCommonSize, payload.data(), c.size - kObjectCommonSize);
    EXPECT_EQ(chunk, expected);
    // A null common block or payload is refused, and the count check after shows nothing was
    // added.
    EXPECT_EQ(c.add(container.get(), nullptr, payload.data()), kStatusInvalid);
    EXPECT_EQ(c.add(container.get(), common.data(), nullptr), kStatusInvalid);
    EXPECT_EQ(SceneChunks_ObjectCount(container.get()), 1u);
  }
}

TEST(SceneChunks, FixedMeshChunkCarriesTheBlob) {
  ContainerPtr container(SceneChunks_Create());
  const Bytes common = MakeChunk(kObjectCommonSize, 0, 13);
  const Bytes blob = MakeChunk(100, 0, 14);
  ASSERT_EQ(SceneChunks_AddFixedMesh(container.get(), common.data(), blob.data(), blob.size()), 0);
  ASSERT_EQ(SceneChunks_AddFixedMesh(container.get(), common.data(), nullptr, 0), 0);
  // A null blob is allowed only with size 0.
  EXPECT_EQ(SceneChunks_AddFixedMesh(container.get(), common.data(), nullptr, 4), kStatusInvalid);
  // 664 + 0xFFFFFFFF does not fit the 32-bit size word, so this size is refused.
  EXPECT_EQ(SceneChunks_AddFixedMesh(container.get(), common.data(), blob.data(), 0xFFFFFFFFull),
            kStatusInvalid);
  ASSERT_EQ(SceneChunks_ObjectCount(container.get()), 2u);
  const Bytes withBlob = GetChunk(container.get(), SceneChunks_GetObject, 0);
  ASSERT_EQ(withBlob.size(), 764u);
  EXPECT_EQ(Bytes_LoadAt<int32_t>(withBlob.data(), kObjectKindAt), OBJECT_KIND_FIXED_MESH);
  // The words at 656 and 660 are checked as the adder writes them, ahead of the blob, which starts
  // at 664.
  EXPECT_EQ(Bytes_LoadAt<uint32_t>(withBlob.data(), 656), 8u);
  EXPECT_EQ(Bytes_LoadAt<uint32_t>(withBlob.data(), 660), 0u);
  EXPECT_EQ(Bytes(withBlob.begin() + 664, withBlob.end()), blob);
  // The second mesh, added without a blob, is the bare 664 bytes.
  EXPECT_EQ(SceneChunks_GetObject(container.get(), nullptr, 0, 1), 664u);
}

TEST(SceneChunks, FixedMeshByReferenceReadsTheBlobWhereItLies) {
  const Bytes common = MakeChunk(kObjectCommonSize, 0, 13);
  Bytes blob = MakeChunk(100, 0, 14);
  ContainerPtr copied(SceneChunks_Create());
  ContainerPtr referring(SceneChunks_Create());
  // Both containers get a camera first so that the object lies at 160 + 132 in their images.
  for (T_SceneChunkFile* container : {copied.get(), referring.get()}) {
    ASSERT_EQ(SceneChunks_AddCamera(container, MakeChunk(kCameraChunkSize, 0, 4).data()), 0);
  }
  ASSERT_EQ(SceneChunks_AddFixedMesh(copied.get(), common.data(), blob.data(), blob.size()), 0);
  ASSERT_EQ(SceneChunks_AddFixedMeshRef(referring.get(), common.data(), blob.data(), blob.size()), 0);
  ASSERT_EQ(SceneChunks_AddFixedMeshRef(referring.get(), common.data(), nullptr, 0), 0);
  ASSERT_EQ(SceneChunks_AddFixedMesh(copied.get(), common.data(), nullptr, 0), 0);
  // A chunk added by reference must read, and serialise, the same as one added by copy.
  EXPECT_EQ(Lists(referring.get()), Lists(copied.get()));
  EXPECT_EQ(Serialize(referring.get()), Serialize(copied.get()));
  // The blob is read at each use, not copied when the chunk was added.
  blob[50] ^= 0xFF;
  const Bytes chunk = GetChunk(referring.get(), SceneChunks_GetObject, 0);
  EXPECT_EQ(Bytes(chunk.begin() + 664, chunk.end()), blob);
  const Bytes image = Serialize(referring.get());
  // The blob lies 664 bytes into the object, which starts after the two headers and the camera.
  EXPECT_EQ(Bytes(image.begin() + 160 + kCameraChunkSize + 664, image.begin() + 160 + kCameraChunkSize + 764),
            blob);
  // Not contiguous: no peek; a chunk without a blob is whole.
  uint32_t size = 1;
  // An object whose blob lies outside it has no single address, so the peek fails and reports size
  // 0.
  EXPECT_EQ(SceneChunks_PeekObject(referring.get(), 0, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_NE(SceneChunks_PeekObject(referring.get(), 1, &size), nullptr);
  EXPECT_EQ(size, 664u);
  EXPECT_EQ(SceneChunks_AddFixedMeshRef(referring.get(), common.data(), nullptr, 4), kStatusInvalid);
  EXPECT_EQ(SceneChunks_AddFixedMeshRef(referring.get(), common.data(), blob.data(), 0xFFFFFFFFull),
            kStatusInvalid);
  EXPECT_EQ(SceneChunks_AddFixedMeshRef(referring.get(), nullptr, blob.data(), blob.size()), kStatusInvalid);
  EXPECT_EQ(SceneChunks_AddFixedMeshRef(nullptr, common.data(), blob.data(), blob.size()), kStatusInvalid);
  EXPECT_EQ(SceneChunks_ObjectCount(referring.get()), 2u);
}

TEST(SceneChunks, GettersCheckIndexAndBufferSize) {
  ContainerPtr container = SampleContainer();
  // Camera index 1 is the second camera added, made with seed 8.
  const Bytes camera = Cleaned(MakeChunk(kCameraChunkSize, CHUNK_CAMERA, 8));
  EXPECT_EQ(SceneChunks_GetCamera(container.get(), nullptr, 0, 1), kCameraChunkSize);
  Bytes buffer(200, 0xAA);
  // A buffer one byte short is refused without being touched.
  EXPECT_EQ(SceneChunks_GetCamera(container.get(), buffer.data(), kCameraChunkSize - 1, 1), 0u);
  EXPECT_EQ(buffer, Bytes(200, 0xAA));
  EXPECT_EQ(SceneChunks_GetCamera(container.get(), buffer.data(), 200, 1), kCameraChunkSize);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + kCameraChunkSize), camera);
  // A larger buffer receives exactly the chunk; the byte after it keeps its fill.
  EXPECT_EQ(buffer[kCameraChunkSize], 0xAA);
  for (const ListAccess& list : kLists) {
    const uint32_t count = list.count(container.get());
    // An index equal to the count, or the largest index, yields 0 for every list.
    EXPECT_EQ(list.get(container.get(), nullptr, 0, count), 0u) << list.name;
    EXPECT_EQ(list.get(container.get(), buffer.data(), 200, 0xFFFFFFFFu), 0u) << list.name;
  }
}

TEST(SceneChunks, PeekGivesTheChunkWhereItLiesWithinBounds) {
  using Peeker = const void* (*)(const T_SceneChunkFile*, uint32_t, uint32_t*);
  const struct {
    const char* name;
    Counter count;
    Getter get;
    Peeker peek;
  } lists[] = {
      {"cameras", SceneChunks_CameraCount, SceneChunks_GetCamera, SceneChunks_PeekCamera},
      {"objects", SceneChunks_ObjectCount, SceneChunks_GetObject, SceneChunks_PeekObject},
      {"materials", SceneChunks_MaterialCount, SceneChunks_GetMaterial, SceneChunks_PeekMaterial},
      {"asset paths", SceneChunks_BlobCount, SceneChunks_GetBlob, SceneChunks_PeekBlob},
  };
  ContainerPtr container = SampleContainer();
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    const uint32_t count = list.count(container.get());
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t size = 0;
      const auto* chunk = static_cast<const unsigned char*>(list.peek(container.get(), i, &size));
      ASSERT_NE(chunk, nullptr);
      EXPECT_EQ(Bytes(chunk, chunk + size), GetChunk(container.get(), list.get, i));
      // The size pointer is optional, and leaving it out gives the same address.
      EXPECT_EQ(list.peek(container.get(), i, nullptr), chunk);
    }
    for (uint32_t index : {count, count + 1, 0xFFFFFFFFu}) {
      uint32_t size = 7;
      // Every refused peek still sets the size to 0.
      EXPECT_EQ(list.peek(container.get(), index, &size), nullptr);
      EXPECT_EQ(size, 0u);
    }
    uint32_t size = 7;
    EXPECT_EQ(list.peek(nullptr, 0, &size), nullptr);
    EXPECT_EQ(size, 0u);
  }
}

TEST(SceneChunks, AddChunkRefusesASizeBelowTheHeader) {
  ContainerPtr container(SceneChunks_Create());
  Bytes chunk = MakeChunk(16, CHUNK_CAMERA, 1);
  // A size of 15 is below the 16-byte chunk header, so the chunk cannot even hold its own header.
  Bytes_StoreAt<uint32_t>(chunk.data(), kChunkSizeAt, 15);
  EXPECT_EQ(SceneChunks_AddChunk(container.get(), chunk.data()), kStatusInvalid);
  EXPECT_EQ(SceneChunks_AddChunk(container.get(), nullptr), kStatusInvalid);
  EXPECT_EQ(SceneChunks_AddChunk(nullptr, chunk.data()), kStatusInvalid);
  EXPECT_EQ(SceneChunks_AddBlob(container.get(), chunk.data()), kStatusInvalid);
  EXPECT_EQ(SceneChunks_CameraCount(container.get()), 0u);
  EXPECT_EQ(SceneChunks_BlobCount(container.get()), 0u);
  // Destroying a null container is accepted.
  SceneChunks_Destroy(nullptr);
}

// ---- Parsing hostile images ----

Bytes SampleImage() { return Serialize(SampleContainer().get()); }

TEST(SceneChunks, ParseRefusalsTable) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> corrupt;
    T_EngineStatus status;
    // A nonzero force lets a bad version pass, but not a wrong first chunk or magic, as the first
    // two rows show.
    int force;
  } cases[] = {
      {"first chunk not a file header", [](Bytes& b) { b[8] = 2; }, kParseNotSceneFile, 1},
      {"one magic byte off", [](Bytes& b) { b[20] ^= 1; }, kParseNotSceneFile, 1},
      {"magic terminator off", [](Bytes& b) { b[31] = '!'; }, kParseNotSceneFile, 0},
      {"version 2", [](Bytes& b) { b[32] = 2; }, kParseBadVersion, 0},
      {"version 0", [](Bytes& b) { b[32] = 0; }, kParseBadVersion, 0},
      {"file header shorter than its fields", [](Bytes& b) { b[0] = 20; }, kParseBadWalk, 0},
      {"file header past the end", [](Bytes& b) { Bytes_StoreAt<uint32_t>(b.data(), 0, 0x10000000); },
       kParseBadWalk, 0},
      {"chunk tag", [](Bytes& b) { b[36 + 15] = 'r'; }, kParseBadTag, 0},
      {"size word 0", [](Bytes& b) { Bytes_StoreAt<uint32_t>(b.data(), 160, 0); }, kParseBadWalk, 0},
      {"size word 15", [](Bytes& b) { Bytes_StoreAt<uint32_t>(b.data(), 160, 15); }, kParseBadWalk, 0},
      {"size word past the end", [](Bytes& b) { Bytes_StoreAt<uint32_t>(b.data(), 160, 0xFFFFFFF0u); },
       kParseBadWalk, 0},
      {"short scene header", [](Bytes& b) { Bytes_StoreAt<uint32_t>(b.data(), 36, 100); }, kParseBadWalk, 0},
      {"no end chunk", [](Bytes& b) { b.erase(b.end() - 16, b.end()); }, kParseBadWalk, 0},
      {"end chunk tag", [](Bytes& b) { b[b.size() - 1] = 0; }, kParseBadTag, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = SampleImage();
    c.corrupt(image);
    Parse(image, c.status, c.force);
  }
  Bytes version2 = SampleImage();
  version2[32] = 2;
  // The same version-2 image parses once force is set.
  EXPECT_NE(Parse(version2, 0, 1), nullptr);
  T_SceneChunkFile* out = nullptr;
  // A null image is refused as no scene file at all, while a null result pointer is an invalid
  // call.
  EXPECT_EQ(SceneChunks_Parse(&out, 0, nullptr, 100, 0), kParseNotSceneFile);
  EXPECT_EQ(SceneChunks_Parse(nullptr, 0, SampleImage().data(), 100, 0), kStatusInvalid);
  EXPECT_EQ(SceneChunks_ParseInPlace(&out, nullptr, 100, 0), kParseNotSceneFile);
  EXPECT_EQ(SceneChunks_ParseInPlace(nullptr, SampleImage().data(), 100, 0), kStatusInvalid);
}

TEST(SceneChunks, EveryPrefixOfAValidImageIsRefused) {
  const Bytes image = SampleImage();
  for (size_t n = 0; n < image.size(); ++n) {
    // A copy of exactly n bytes, so that the sanitizer catches any read past them.
    const Bytes prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
    T_SceneChunkFile* out = nullptr;
    const T_EngineStatus status = SceneChunks_Parse(&out, 0, prefix.data(), prefix.size(), 0);
    ASSERT_NE(status, 0) << "prefix " << n;
    ASSERT_EQ(out, nullptr);
    // A prefix too short for the file header is no scene file; any longer prefix runs out before
    // the end chunk.
    ASSERT_EQ(status, n < kFileHeaderChunkSize ? kParseNotSceneFile : kParseBadWalk) << "prefix " << n;
    const std::unique_ptr<InPlace> inPlace = ParseInPlace(prefix);
    ASSERT_EQ(inPlace->status, status) << "prefix " << n;
    ASSERT_EQ(inPlace->container, nullptr);
  }
  // The full image, which no prefix reaches, still parses.
  EXPECT_NE(Parse(image), nullptr);
}

// Whatever a size word says, a parse either fails or yields a container that serialises
// to an image which parses back to the same container.
void ExpectParseSound(const Bytes& image) {
  T_SceneChunkFile* out = nullptr;
  // Force is set so that a damaged version byte does not stop the deeper checks.
  const T_EngineStatus status = SceneChunks_Parse(&out, 0, image.data(), image.size(), 1);
  const std::unique_ptr<InPlace> inPlace = ParseInPlace(image, 1);
  ASSERT_EQ(inPlace->status, status);
  if (status != 0) {
    ASSERT_EQ(out, nullptr);
    ASSERT_EQ(inPlace->container, nullptr);
    return;
  }
  ContainerPtr parsed(out);
  EXPECT_EQ(Lists(inPlace->container.get()), Lists(parsed.get()));
  const Bytes again = Serialize(parsed.get());
  // The reparse uses no force and must succeed, so the image a parsed container writes must be
  // valid whatever its source held.
  ContainerPtr reparsed = Parse(again);
  ASSERT_NE(reparsed, nullptr);
  EXPECT_EQ(Lists(reparsed.get()), Lists(parsed.get()));
  EXPECT_EQ(Serialize(reparsed.get()), again);
}

TEST(SceneChunks, CorruptedSizeWordsAreSafe) {
  const Bytes image = SampleImage();
  std::vector<uint64_t> starts;
  // The starts of every chunk, the end chunk included.
  for (uint64_t at = 0; at < image.size(); at += Bytes_LoadAt<uint32_t>(image.data(), at))
    starts.push_back(at);
  for (uint64_t at : starts) {
    const uint32_t size = Bytes_LoadAt<uint32_t>(image.data(), at);
    // Values around the 16-byte header, one off the true size, huge words, and sizes that reach
    // exactly to the end of the image or one byte past it.
    for (uint32_t value :
         {0u, 1u, 15u, 16u, 17u, size - 1, size + 1, size + 16, 0x7FFFFFFFu, 0xFFFFFFFFu,
          static_cast<uint32_t>(image.size() - at), static_cast<uint32_t>(image.size() - at + 1)}) {
      SCOPED_TRACE(testing::Message() << "chunk at " << at << " size " << value);
      Bytes corrupted = image;
      Bytes_StoreAt<uint32_t>(corrupted.data(), at, value);
      ExpectParseSound(corrupted);
    }
  }
}

TEST(SceneChunks, RandomByteDamageIsSafe) {
  const Bytes image = SampleImage();
  // A fixed seed so the 2000 trials are the same on every run.
  std::mt19937 random(12345);
  for (int trial = 0; trial < 2000; ++trial) {
    Bytes corrupted = image;
    const int flips = 1 + trial % 4;
    for (int k = 0; k < flips; ++k)
      corrupted[random() % corrupted.size()] = static_cast<unsigned char>(random());
    // Every third trial also truncates the image to a random shorter length, possibly zero.
    if (trial % 3 == 0) corrupted.resize(random() % corrupted.size());
    ExpectParseSound(corrupted);
  }
}

// ---- Dynamic array ----

TEST(DynArray, InitPushResizeAndFree) {
  const uint32_t fill = 0xABCD1234;
  T_DynArray array;
  ASSERT_EQ(DynArray_Init(&array, 4, 3, &fill), 0);
  EXPECT_EQ(DynArray_Count(&array), 3u);
  // Capacity counts bytes: three elements of 4 bytes give 12, and later at least 104 * 4.
  EXPECT_EQ(DynArray_Capacity(&array), 12u);
  for (uint32_t v = 0; v < 100; ++v) ASSERT_EQ(DynArray_Push(&array, &v), 0);
  // A null element appends a zeroed one, read back as words[103].
  ASSERT_EQ(DynArray_Push(&array, nullptr), 0);
  EXPECT_EQ(DynArray_Count(&array), 104u);
  EXPECT_GE(DynArray_Capacity(&array), 104u * 4);
  const auto* words = static_cast<const uint32_t*>(array.Data);
  EXPECT_EQ(words[0], fill);
  EXPECT_EQ(words[2], fill);
  // Words 0 to 2 are the three fill elements, so the first pushed value, 0, is word 3 and the
  // last, 99, is word 102.
  EXPECT_EQ(words[3], 0u);
  EXPECT_EQ(words[102], 99u);
  EXPECT_EQ(words[103], 0u);
  // Resizing below the count keeps all 104 elements; only growth takes effect, with new elements
  // set to the fill.
  EXPECT_EQ(DynArray_Resize(&array, 50, &fill), 104u);  // grows only
  EXPECT_EQ(DynArray_Resize(&array, 110, &fill), 110u);
  EXPECT_EQ(static_cast<const uint32_t*>(array.Data)[109], fill);
  DynArray_Free(&array);
  EXPECT_EQ(array.Data, nullptr);
  EXPECT_EQ(DynArray_Count(&array), 0u);
  EXPECT_EQ(DynArray_Capacity(&array), 0u);
  EXPECT_EQ(DynArray_Count(nullptr), 0u);

  // With an element size of 0 no storage is made and the count stays 0 though 5 were asked for.
  ASSERT_EQ(DynArray_Init(&array, 0, 5, nullptr), 0);
  EXPECT_EQ(array.Data, nullptr);
  EXPECT_EQ(array.ElementSize, 0u);
  EXPECT_EQ(DynArray_Count(&array), 0u);

  // The heap form is made with New and must be released with Delete.
  T_DynArray* heap = DynArray_New(8, 2, nullptr);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(DynArray_Count(heap), 2u);
  DynArray_Delete(heap);
}

TEST(DynArray, FullArrayIsLeftUnchanged) {
  const uint32_t element = 7;
  // A count at the top of the range, and a byte size that would pass 32 bits.
  T_DynArray full{nullptr, 4, 0, 0xFFFFFFFFu};
  EXPECT_EQ(DynArray_Push(&full, &element), kDynArrayStatusFull);
  EXPECT_EQ(full.Count, 0xFFFFFFFFu);
  EXPECT_EQ(full.Data, nullptr);
  // With 2^31-byte elements, a second element would take 2^32 bytes, so both the push and the
  // resize to 2 leave the array at one element.
  T_DynArray wide{nullptr, 0x80000000u, 0, 1};
  EXPECT_EQ(DynArray_Push(&wide, nullptr), kDynArrayStatusFull);
  EXPECT_EQ(wide.Count, 1u);
  EXPECT_EQ(DynArray_Resize(&wide, 2, nullptr), 1u);
}

}  // namespace
