/*
 * Exercises a byte stream held in memory behind an opaque handle that carries a buffer, a size and
 * a read/write position, along with loading it from and saving it to files named by UTF-16 paths.
 * Streams are owned by a unique_ptr whose deleter calls MemStream_Destroy, filled from the
 * deterministic Pattern bytes, and read back by copying GetSize bytes from Data. The plain tests
 * cover sizing, reserving, writing, reading and bad handles. The MemStreamFileTest fixture gives
 * each file test a fresh temporary folder, which TearDown deletes. Failures are checked for their
 * status, their stderr text, an unchanged stream or old file, and no leftover names.
 */
#include "scene/mem_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// All 64 bits set: used as a size, position or length that cannot fit, and as the value GetSize
// and GetPosition return for a bad handle.
constexpr uint64_t kAllBits = std::numeric_limits<uint64_t>::max();

struct StreamFree {
  // The status from MemStream_Destroy is dropped here; the bad-handle test checks that status
  // directly.
  void operator()(T_MemStream* stream) const { MemStream_Destroy(stream); }
};
using StreamPtr = std::unique_ptr<T_MemStream, StreamFree>;

// EXPECT rather than ASSERT, so a failed Create does not stop the test; the pointer then holds
// whatever Create left, which is null if it left the output alone.
StreamPtr NewStream() {
  T_MemStream* stream = nullptr;
  EXPECT_EQ(MemStream_Create(&stream), 0);
  return StreamPtr(stream);
}

// Deterministic bytes: the factor 131 spreads neighbouring values, seed shifts the start, and i >>
// 8 shifts each 256-byte block so the blocks differ. With seed 1, byte 0 is 7 and byte 1 is 138.
// Byte 256 is 33536 + 7 + 1 = 33544, which masks to 8.
Bytes Pattern(size_t n, unsigned seed = 1) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return bytes;
}

Bytes Contents(T_MemStream* stream) {
  const unsigned char* data = MemStream_Data(stream);
  // An empty stream reports a null Data pointer, so null maps to an empty vector instead of being
  // dereferenced.
  return data ? Bytes(data, data + MemStream_GetSize(stream)) : Bytes();
}

// A source pointer that is never null, as Write requires one even for no bytes.
const unsigned char* SourceOf(const Bytes& bytes) {
  // Static, so the returned address stays valid after the call; its value is never read, because
  // the length passed with it is zero.
  static const unsigned char none = 0;
  return bytes.empty() ? &none : bytes.data();
}

// The write starts at position 0 and leaves the position at the end of the bytes, e.g. 10 after
// Pattern(10). Later tests rely on that position.
StreamPtr StreamWith(const Bytes& bytes) {
  StreamPtr stream = NewStream();
  EXPECT_EQ(MemStream_Write(stream.get(), SourceOf(bytes), bytes.size()), 0);
  return stream;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep the declaration from parsing as a function; a file that cannot be
  // opened reads as no bytes.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  // Writes nothing when bytes is empty, which leaves an empty file that tests use as input.
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::u16string U16(const fs::path& path) { return path.u16string(); }

// Runs an operation and returns what it wrote to the standard error stream.
template <class F> std::string StderrOf(F operation) {
  // The gtest capture redirects stderr until GetCapturedStderr, so operation must not start a
  // capture of its own.
  testing::internal::CaptureStderr();
  operation();
  return testing::internal::GetCapturedStderr();
}

// A file operation that fails: its status and what it writes to the standard error stream.
struct FileCase {
  const char* name;
  std::u16string path;
  T_EngineStatus status;
  const char* message;
};

class MemStreamFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer of a std::string; it
    // also creates the uniquely named folder.
    std::string pattern = (fs::temp_directory_path() / "mem_stream_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Deletes the folder and everything in it; a test that makes the folder read-only restores write
  // permission before it ends, so the entries can be removed.
  void TearDown() override { fs::remove_all(dir_); }

  // Names in the folder other than the ones given: leftovers of a failed save.
  std::vector<std::string> OtherFiles(const std::vector<std::string>& expected) const {
    // Lists only the folder's direct entries. An empty result shows that a save left no temporary
    // or partial file beside the expected names.
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
    }
    return others;
  }

  // The per-test temporary folder, set in SetUp.
  fs::path dir_;
};

// ---- Sizes, positions, writes and reads ----

TEST(MemStream, SetSizeGrowsZeroedKeepsPositionAndShrinkRewinds) {
  // Grows the stream from 100 to 20000 bytes with the position at 80: the new bytes must be zero
  // and the position must stay. A shrink to 50 then keeps the first 50 bytes and sets the position
  // to 0.
  StreamPtr stream = StreamWith(Pattern(100));
  ASSERT_EQ(MemStream_SetPosition(stream.get(), 80), 0);
  ASSERT_EQ(MemStream_SetSize(stream.get(), 20000), 0);
  EXPECT_EQ(MemStream_GetSize(stream.get()), 20000u);
  EXPECT_EQ(MemStream_GetPosition(stream.get()), 80u);
  Bytes expected = Pattern(100);
  expected.resize(20000, 0);
  EXPECT_EQ(Contents(stream.get()), expected);

  ASSERT_EQ(MemStream_SetSize(stream.get(), 50), 0);
  EXPECT_EQ(MemStream_GetPosition(stream.get()), 0u);
  EXPECT_EQ(Contents(stream.get()), Bytes(expected.begin(), expected.begin() + 50));

  // Size 0 releases the buffer: Data becomes null, which Contents turns into an empty vector.
  ASSERT_EQ(MemStream_SetSize(stream.get(), 0), 0);
  EXPECT_EQ(MemStream_Data(stream.get()), nullptr);
  EXPECT_EQ(MemStream_GetSize(stream.get()), 0u);
}

TEST(MemStream, SetSizeOnAnEmptyStreamGivesZeros) {
  // Sizes of 1 byte, one byte past 8192, and 3 MiB, each on a new stream that has no buffer yet.
  for (uint64_t size : {uint64_t{1}, uint64_t{8193}, uint64_t{3} << 20}) {
    StreamPtr stream = NewStream();
    ASSERT_EQ(MemStream_SetSize(stream.get(), size), 0);
    EXPECT_EQ(Contents(stream.get()), Bytes(size, 0)) << size;
  }
}

TEST(MemStream, SetSizeBeyondAddressableRefusedUnchanged) {
  StreamPtr stream = StreamWith(Pattern(10));
  // Neither kAllBits nor kAllBits - 100 can be allocated; the refusal keeps the 10 bytes and the
  // position of 10 that StreamWith left.
  EXPECT_EQ(MemStream_SetSize(stream.get(), kAllBits), kStreamStatusNoMemory);
  EXPECT_EQ(MemStream_SetSize(stream.get(), kAllBits - 100), kStreamStatusNoMemory);
  EXPECT_EQ(Contents(stream.get()), Pattern(10));
  EXPECT_EQ(MemStream_GetPosition(stream.get()), 10u);
}

TEST(MemStream, WriteTable) {
  struct Case {
    const char* name;
    size_t initial;     // bytes already in the stream
    uint64_t position;  // where the write starts
    size_t length;
    uint64_t size;  // afterwards
  } cases[] = {
      {"empty stream", 0, 0, 10, 10},
      {"inside", 10, 2, 4, 10},
      {"over the end", 10, 8, 4, 12},
      {"past the end leaves zeros", 10, 20, 2, 22},
      {"across the granule", 8000, 8000, 500, 8500},
      {"nothing", 10, 3, 0, 10},
  };
  // Each row writes into a stream of initial pattern bytes. The expected contents are those bytes
  // zero-padded to the final size, with the source copied in at position. For past the end: 10
  // bytes, position 20 and 2 bytes give size 22, with bytes 10 to 19 zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamPtr stream = StreamWith(Pattern(c.initial));
    ASSERT_EQ(MemStream_SetPosition(stream.get(), c.position), 0);
    const Bytes source = Pattern(c.length, 9);
    // SourceOf gives a non-null pointer even for the zero-length row.
    ASSERT_EQ(MemStream_Write(stream.get(), SourceOf(source), source.size()), 0);
    EXPECT_EQ(MemStream_GetSize(stream.get()), c.size);
    EXPECT_EQ(MemStream_GetPosition(stream.get()), c.position + c.length);
    Bytes expected = Pattern(c.initial);
    expected.resize(c.size, 0);
    std::copy(source.begin(), source.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.position));
    EXPECT_EQ(Contents(stream.get()), expected);
  }
}

TEST(MemStream, WriteThatWouldWrapRefusedUnchanged) {
  StreamPtr stream = StreamWith(Pattern(10));
  const Bytes source = Pattern(16);
  // A position far past the end is accepted; a 16-byte write from kAllBits - 4 would pass the
  // 64-bit limit.
  ASSERT_EQ(MemStream_SetPosition(stream.get(), kAllBits - 4), 0);
  EXPECT_EQ(MemStream_Write(stream.get(), source.data(), source.size()), kStreamStatusNoMemory);
  EXPECT_EQ(MemStream_SetPosition(stream.get(), 0), 0);
  // A length of kAllBits from position 0 cannot fit either, and a null source with a nonzero
  // length is refused as invalid.
  EXPECT_EQ(MemStream_Write(stream.get(), source.data(), kAllBits), kStreamStatusNoMemory);
  EXPECT_EQ(MemStream_Write(stream.get(), nullptr, 1), kStatusInvalid);
  // None of the refused writes changed the bytes or the position that was set to 0 above.
  EXPECT_EQ(Contents(stream.get()), Pattern(10));
  EXPECT_EQ(MemStream_GetPosition(stream.get()), 0u);
}

TEST(MemStream, ReadTable) {
  struct Case {
    uint64_t position;
    uint64_t length;
    T_EngineStatus status;
  } cases[] = {
      {0, 10, 0},
      {4, 6, 0},
      {10, 0, 0},
      {0, 11, kStreamStatusPastEnd},
      {9, 2, kStreamStatusPastEnd},
      {11, 0, kStreamStatusPastEnd},
      {5, kAllBits, kStreamStatusPastEnd},
      {kAllBits, 2, kStreamStatusPastEnd},
  };
  // Reads from a 10-byte stream. Reading up to the end succeeds, even 0 bytes at position 10.
  // Reading one byte past the end fails, as does any start past 10 or a start plus length that
  // wraps past 2^64.
  const Bytes bytes = Pattern(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " length " << c.length);
    StreamPtr stream = StreamWith(bytes);
    ASSERT_EQ(MemStream_SetPosition(stream.get(), c.position), 0);
    // The 0xEE fill shows that a refused read wrote nothing into the buffer.
    Bytes out(16, 0xEE);
    EXPECT_EQ(MemStream_Read(stream.get(), out.data(), c.length), c.status);
    if (c.status == 0) {
      EXPECT_EQ(MemStream_GetPosition(stream.get()), c.position + c.length);
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.length),
                             bytes.begin() + static_cast<std::ptrdiff_t>(c.position)));
    } else {
      EXPECT_EQ(MemStream_GetPosition(stream.get()), c.position);
      EXPECT_EQ(out, Bytes(16, 0xEE));
    }
  }
}

TEST(MemStream, ReserveNeverDropsBytesAndZeroClears) {
  // Capacities below, equal to and above the 20000-byte size must never drop bytes or move the
  // position.
  StreamPtr stream = StreamWith(Pattern(20000));
  ASSERT_EQ(MemStream_SetPosition(stream.get(), 123), 0);
  for (uint64_t capacity : {uint64_t{1}, uint64_t{100}, uint64_t{20000}, uint64_t{1} << 20, uint64_t{10}}) {
    ASSERT_EQ(MemStream_Reserve(stream.get(), capacity), 0) << capacity;
    EXPECT_EQ(Contents(stream.get()), Pattern(20000)) << capacity;
    EXPECT_EQ(MemStream_GetPosition(stream.get()), 123u);
  }
  // An impossible capacity is refused without touching the contents.
  EXPECT_EQ(MemStream_Reserve(stream.get(), kAllBits), kStreamStatusNoMemory);
  EXPECT_EQ(Contents(stream.get()), Pattern(20000));
  // A reserved stream still grows and reads correctly.
  const Bytes tail = Pattern(5000, 3);
  ASSERT_EQ(MemStream_SetPosition(stream.get(), 20000), 0);
  ASSERT_EQ(MemStream_Write(stream.get(), tail.data(), tail.size()), 0);
  EXPECT_EQ(MemStream_GetSize(stream.get()), 25000u);
  // Reserve with 0, unlike the small nonzero capacities above, empties the stream: no buffer, size
  // 0 and position 0.
  EXPECT_EQ(MemStream_Reserve(stream.get(), 0), 0);
  EXPECT_EQ(MemStream_Data(stream.get()), nullptr);
  EXPECT_EQ(MemStream_GetSize(stream.get()), 0u);
  EXPECT_EQ(MemStream_GetPosition(stream.get()), 0u);
}

TEST(MemStream, ClearEmptiesTheStream) {
  // Clear releases the 300-byte buffer and resets both size and position to zero.
  StreamPtr stream = StreamWith(Pattern(300));
  EXPECT_EQ(MemStream_Clear(stream.get()), 0);
  EXPECT_EQ(MemStream_Data(stream.get()), nullptr);
  EXPECT_EQ(MemStream_GetSize(stream.get()), 0u);
  EXPECT_EQ(MemStream_GetPosition(stream.get()), 0u);
}

TEST(MemStream, EveryOperationRefusesABadHandle) {
  // A handle whose first word differs from kMemStreamMagic in one bit, tried alongside a null
  // handle; every call must refuse both.
  uint32_t word = kMemStreamMagic ^ 1;
  auto* bad = reinterpret_cast<T_MemStream*>(&word);
  unsigned char byte = 0;
  for (T_MemStream* handle : {bad, static_cast<T_MemStream*>(nullptr)}) {
    EXPECT_NE(MemStream_IsInvalid(handle), 0);
    // Getters that cannot return a status report null or kAllBits instead.
    EXPECT_EQ(MemStream_Data(handle), nullptr);
    EXPECT_EQ(MemStream_GetSize(handle), kAllBits);
    EXPECT_EQ(MemStream_GetPosition(handle), kAllBits);
    EXPECT_EQ(MemStream_SetPosition(handle, 0), kStatusInvalid);
    EXPECT_EQ(MemStream_SetSize(handle, 10), kStatusInvalid);
    EXPECT_EQ(MemStream_Clear(handle), kStatusInvalid);
    EXPECT_EQ(MemStream_Reserve(handle, 10), kStatusInvalid);
    EXPECT_EQ(MemStream_Write(handle, &byte, 1), kStatusInvalid);
    EXPECT_EQ(MemStream_Read(handle, &byte, 1), kStatusInvalid);
    EXPECT_EQ(MemStream_LoadFile(handle, u"/dev/null"), kStatusInvalid);
    EXPECT_EQ(MemStream_SaveFile(handle, u"/dev/null"), kStatusInvalid);
    EXPECT_EQ(MemStream_Destroy(handle), kStatusInvalid);
  }
  // Create refuses a null output address; a handle from a successful Create is valid.
  EXPECT_EQ(MemStream_Create(nullptr), kStatusInvalid);
  StreamPtr good = NewStream();
  EXPECT_EQ(MemStream_IsInvalid(good.get()), 0);
}

// ---- Files ----

TEST_F(MemStreamFileTest, SaveAndLoadRoundTrip) {
  // Sizes around 8192 plus a larger one; the seed is the size, so each file gets different bytes.
  for (size_t size : {size_t{1}, size_t{8192}, size_t{8193}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const fs::path path = dir_ / "scene.lndrs";
    StreamPtr saved = StreamWith(Pattern(size, static_cast<unsigned>(size)));
    // A successful save writes nothing to stderr.
    EXPECT_EQ(StderrOf([&] { EXPECT_EQ(MemStream_SaveFile(saved.get(), U16(path)), 0); }), "");
    EXPECT_EQ(ReadFile(path), Pattern(size, static_cast<unsigned>(size)));
    // Loading replaces whatever the stream held and rewinds.
    StreamPtr loaded = StreamWith(Pattern(50000, 5));
    EXPECT_EQ(StderrOf([&] { EXPECT_EQ(MemStream_LoadFile(loaded.get(), U16(path)), 0); }), "");
    EXPECT_EQ(Contents(loaded.get()), Pattern(size, static_cast<unsigned>(size)));
    EXPECT_EQ(MemStream_GetPosition(loaded.get()), 0u);
    // No temporary file from the save remains beside the target.
    EXPECT_EQ(OtherFiles({"scene.lndrs"}), std::vector<std::string>());
  }
}

TEST_F(MemStreamFileTest, NonAsciiPathsAreUtf8OnDisk) {
  StreamPtr stream = StreamWith(Pattern(64));
  // Characters of two, three and four UTF-8 bytes; the last lies outside the basic plane, so
  // UTF-16 stores it as a surrogate pair.
  const std::u16string name = u"Szene_\u00e9\u4e16\U0001F600.lndrs";
  const fs::path path = dir_ / fs::path(name);
  ASSERT_EQ(MemStream_SaveFile(stream.get(), U16(dir_) + u"/" + name), 0);
  // The expected name is spelled as its UTF-8 bytes, so the check does not depend on how fs::path
  // converts UTF-16.
  EXPECT_EQ(ReadFile(dir_ / "Szene_\xC3\xA9\xE4\xB8\x96\xF0\x9F\x98\x80.lndrs"), Pattern(64));
  StreamPtr loaded = NewStream();
  ASSERT_EQ(MemStream_LoadFile(loaded.get(), U16(path)), 0);
  EXPECT_EQ(Contents(loaded.get()), Pattern(64));
  // A lone surrogate cannot be encoded: it is written as U+FFFD.
  ASSERT_EQ(MemStream_SaveFile(stream.get(), U16(dir_) + u"/lone\xD800.bin"), 0);
  EXPECT_TRUE(fs::exists(dir_ / "lone\xEF\xBF\xBD.bin"));
}

TEST_F(MemStreamFileTest, SaveReplacesAnExistingFileKeepingItsMode) {
  const fs::path path = dir_ / "old.lndrs";
  // The old file has 5000 bytes and mode 0640; the save must leave 30 bytes, the same mode and no
  // other file.
  WriteFile(path, Pattern(5000, 2));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  StreamPtr stream = StreamWith(Pattern(30, 4));
  ASSERT_EQ(MemStream_SaveFile(stream.get(), U16(path)), 0);
  EXPECT_EQ(ReadFile(path), Pattern(30, 4));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
  // st_mode.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(OtherFiles({"old.lndrs"}), std::vector<std::string>());
}

TEST_F(MemStreamFileTest, EmptyStreamSavesAnEmptyFile) {
  const fs::path path = dir_ / "empty.bin";
  // The file is non-empty first, so the check shows that the empty save truncates it instead of
  // leaving it alone.
  WriteFile(path, Pattern(100));
  StreamPtr stream = NewStream();
  EXPECT_EQ(MemStream_SaveFile(stream.get(), U16(path)), 0);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(MemStreamFileTest, LoadFailuresTable) {
  // An empty file and a named pipe with no writer serve as inputs that cannot be loaded.
  WriteFile(dir_ / "empty.bin", {});
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // The zero-inside case builds the string with an explicit length of 4, because the literal
  // constructor would stop at the zero unit. An empty file fails as a memory error, not as a file
  // error.
  const FileCase cases[] = {
      {"missing file", U16(dir_ / "missing.lndrs"), kStreamStatusFileError, "File error!"},
      {"missing folder", U16(dir_ / "no" / "such.lndrs"), kStreamStatusFileError, "File error!"},
      {"folder", U16(dir_), kStreamStatusFileError, "File error!"},
      {"pipe (would block)", U16(dir_ / "pipe"), kStreamStatusFileError, "File error!"},
      {"device", u"/dev/zero", kStreamStatusFileError, "File error!"},
      {"empty path", u"", kStreamStatusFileError, "File error!"},
      {"zero inside the path", U16(dir_) + std::u16string(u"/a\0b", 4), kStreamStatusFileError,
       "File error!"},
      {"empty file", U16(dir_ / "empty.bin"), kStreamStatusNoMemory, "Memory error!"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 77 bytes at position 5 before each load, so the checks below show that a failed load leaves
    // the stream as it was.
    StreamPtr stream = StreamWith(Pattern(77));
    ASSERT_EQ(MemStream_SetPosition(stream.get(), 5), 0);
    EXPECT_EQ(StderrOf([&] { EXPECT_EQ(MemStream_LoadFile(stream.get(), c.path), c.status); }), c.message);
    EXPECT_EQ(Contents(stream.get()), Pattern(77));
    EXPECT_EQ(MemStream_GetPosition(stream.get()), 5u);
  }
}

// Kernel attribute files report 4096 bytes and hold fewer: the read ends early.
TEST_F(MemStreamFileTest, LoadReportsAShortFile) {
  const char* path = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat info;
  // The test is skipped where this file is missing, is not regular, or is not 4096 bytes long.
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 4096)
    GTEST_SKIP() << "no such file";
  StreamPtr stream = NewStream();
  EXPECT_EQ(StderrOf([&] {
              EXPECT_EQ(MemStream_LoadFile(stream.get(), fs::path(path).u16string()), kStreamStatusReadError);
            }),
            "Reading error!");
  // The stream takes the stated size of 4096 even though the read fell short.
  EXPECT_EQ(MemStream_GetSize(stream.get()), 4096u);
  const Bytes contents = Contents(stream.get());
  EXPECT_EQ(contents.back(), 0);  // what was not read is zero
  // Also where the stream held bytes before: none of them is left.
  for (size_t before : {size_t{100}, size_t{5000}, size_t{9000}}) {
    // Streams of 100, 5000 and 9000 bytes of 0xAB, smaller and larger than 4096, must end with the
    // same bytes as the fresh stream.
    StreamPtr used = StreamWith(Bytes(before, 0xAB));
    EXPECT_EQ(StderrOf([&] {
                EXPECT_EQ(MemStream_LoadFile(used.get(), fs::path(path).u16string()), kStreamStatusReadError);
              }),
              "Reading error!");
    EXPECT_EQ(Contents(used.get()), contents) << before;
  }
}

TEST_F(MemStreamFileTest, SaveFailuresTable) {
  // A subfolder, a pipe and a read-only file give targets that are not regular writable files.
  ASSERT_TRUE(fs::create_directory(dir_ / "sub"));
  // A pipe without a reader: refused before it is opened, so the save never blocks.
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  WriteFile(dir_ / "locked.lndrs", Pattern(20));
  ASSERT_EQ(chmod((dir_ / "locked.lndrs").c_str(), 0444), 0);
  const FileCase cases[] = {
      {"missing folder", U16(dir_ / "no" / "such.lndrs"), kStreamStatusFileError, "File error!"},
      {"a folder", U16(dir_ / "sub"), kStreamStatusNotAFile, "File error!"},
      {"empty path", u"", kStreamStatusFileError, "File error!"},
      {"full device", u"/dev/full", kStreamStatusNotAFile, "File error!"},
      {"pipe", U16(dir_ / "pipe"), kStreamStatusNotAFile, "File error!"},
      {"read-only file", U16(dir_ / "locked.lndrs"), kStreamStatusReadOnly, "File error!"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    StreamPtr stream = StreamWith(Pattern(1000));
    EXPECT_EQ(StderrOf([&] { EXPECT_EQ(MemStream_SaveFile(stream.get(), c.path), c.status); }), c.message);
  }
  // After all the failed saves, the pipe is still a pipe, the read-only file keeps its 20 bytes,
  // and no other name has appeared.
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_EQ(ReadFile(dir_ / "locked.lndrs"), Pattern(20));
  EXPECT_EQ(OtherFiles({"sub", "pipe", "locked.lndrs"}), std::vector<std::string>());
}

// The save goes into the file a link names; the link stays.
TEST_F(MemStreamFileTest, SaveThroughALinkWritesTheFileItNames) {
  WriteFile(dir_ / "user.lndrs", Pattern(300, 1));
  // The link's target is relative, so it resolves inside dir_.
  fs::create_symlink("user.lndrs", dir_ / "link.lndrs");
  StreamPtr stream = StreamWith(Pattern(40, 9));
  ASSERT_EQ(MemStream_SaveFile(stream.get(), U16(dir_ / "link.lndrs")), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.lndrs"));
  EXPECT_EQ(ReadFile(dir_ / "user.lndrs"), Pattern(40, 9));
  EXPECT_EQ(OtherFiles({"user.lndrs", "link.lndrs"}), std::vector<std::string>());
}

// The kernel's overflow user, "nobody".
constexpr uid_t kNobody = 65534;

// Acts as another user until the end of the scope; root's saved id brings root back.
class EffectiveUser {
 public:
  // changed_ records whether seteuid succeeded, so the destructor restores the id only when it was
  // actually changed.
  explicit EffectiveUser(uid_t user) : previous_(geteuid()), changed_(seteuid(user) == 0) {}
  ~EffectiveUser() {
    if (changed_ && seteuid(previous_) != 0) std::abort();  // the remaining tests would run as nobody
  }
  EffectiveUser(const EffectiveUser&) = delete;
  EffectiveUser& operator=(const EffectiveUser&) = delete;

 private:
  uid_t previous_;
  bool changed_;
};

// A folder without write permission. Root writes into any folder, so as root the folder and
// the file are handed to nobody, who then saves as their owner would.
TEST_F(MemStreamFileTest, SaveIntoUnwritableFolderKeepsTheOldFile) {
  const fs::path path = dir_ / "old.lndrs";
  WriteFile(path, Pattern(500));
  // As root, the folder and file go to nobody; otherwise chown to one's own id keeps the current
  // user as owner. A group of -1 leaves the group unchanged.
  const uid_t owner = geteuid() == 0 ? kNobody : geteuid();
  const gid_t sameGroup = static_cast<gid_t>(-1);
  if (chown(dir_.c_str(), owner, sameGroup) != 0 || chown(path.c_str(), owner, sameGroup) != 0) {
    GTEST_SKIP() << "running as root where the user nobody does not exist";
  }
  // Mode 0555 lets the owner read and enter the folder but not create, rename or delete entries in
  // it.
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  StreamPtr stream = StreamWith(Pattern(10));
  T_EngineStatus status = 0;
  // The user switch lives inside the lambda, so the previous effective id is back before the chmod
  // and checks below; an ASSERT inside only ends the lambda.
  const std::string message = StderrOf([&] {
    const EffectiveUser user(owner);
    ASSERT_EQ(geteuid(), owner);
    ASSERT_EQ(ReadFile(path), Pattern(500));  // the folder is reachable, only not writable
    status = MemStream_SaveFile(stream.get(), U16(path));
  });
  // Write permission is restored so that TearDown's remove_all can delete the folder's entries.
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(status, kStreamStatusFileError);
  EXPECT_EQ(message, "File error!");
  EXPECT_EQ(ReadFile(path), Pattern(500));
}

// A write that fails half-way (here: a file-size limit, which binds root too) leaves the
// old file whole and no temporary file behind.
TEST_F(MemStreamFileTest, FailedWriteKeepsTheOldFile) {
  const fs::path path = dir_ / "old.lndrs";
  WriteFile(path, Pattern(500));
  StreamPtr stream = StreamWith(Pattern(100000));
  struct rlimit saved;
  // The current limits are saved so that the later setrlimit can restore them.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  // 4096 bytes is well under the 100000-byte stream, so the write stops part way.
  limited.rlim_cur = 4096;
  // Ignoring SIGXFSZ makes a write beyond the limit return an error instead of ending the process.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  T_EngineStatus status = 0;
  const std::string message = StderrOf([&] { status = MemStream_SaveFile(stream.get(), U16(path)); });
  // The limit and the handler are restored right after the save, before any check.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(status, kStreamStatusWriteError);
  EXPECT_EQ(message, "Writing error!");
  EXPECT_EQ(ReadFile(path), Pattern(500));
  EXPECT_EQ(OtherFiles({"old.lndrs"}), std::vector<std::string>());
}

}  // namespace
