#include "scene/mem_stream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/file_save.h"

namespace {

// The stream's block; the handle is the address of `magic`.
struct StreamBlock {
  unsigned char* data;
  uint64_t size;
  uint64_t capacity;
  uint64_t position;
  uint32_t magic;
};

StreamBlock* BlockOf(const T_MemStream* stream) {
  if (!stream) return nullptr;
  uint32_t word;
  std::memcpy(&word, stream, sizeof word);
  if (word != kMemStreamMagic) return nullptr;
  auto* bytes = reinterpret_cast<unsigned char*>(const_cast<T_MemStream*>(stream));
  return reinterpret_cast<StreamBlock*>(bytes - offsetof(StreamBlock, magic));
}

void Report(const char* message) { std::fputs(message, stderr); }

// The size rounded up to the granule; false when that does not fit.
bool RoundedCapacity(uint64_t size, uint64_t* capacity) {
  if (size > std::numeric_limits<uint64_t>::max() - (kMemStreamGranule - 1)) return false;
  *capacity = (size + kMemStreamGranule - 1) / kMemStreamGranule * kMemStreamGranule;
  return *capacity <= std::numeric_limits<size_t>::max();
}

void FreeData(StreamBlock* block) {
  std::free(block->data);
  block->data = nullptr;
  block->size = block->capacity = block->position = 0;
}

// Reallocates to exactly `capacity` bytes (non-zero), keeping the bytes that fit.
bool Reallocate(StreamBlock* block, uint64_t capacity) {
  if (capacity == block->capacity) return true;
  void* data = std::realloc(block->data, static_cast<size_t>(capacity));
  if (!data) return false;
  block->data = static_cast<unsigned char*>(data);
  block->capacity = capacity;
  return true;
}

// Sets a non-zero size. Growth keeps a larger reserved capacity, shrinking trims it to the
// rounded size. New bytes are zeroed so nothing stale ever reaches a file, unless the caller
// overwrites them at once (`zeroNew` false). A stream without data takes zeroed memory from
// calloc instead, which gets a large block from the system already cleared: a pass over
// tens of megabytes saved.
T_EngineStatus Resize(StreamBlock* block, uint64_t size, bool zeroNew) {
  uint64_t capacity;
  if (!RoundedCapacity(size, &capacity)) return kStreamStatusNoMemory;
  if (!block->data) {
    block->data = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(capacity)));
    if (!block->data) return kStreamStatusNoMemory;
    block->capacity = capacity;
    block->size = size;
    return kStatusOk;
  }
  if (size > block->size && capacity < block->capacity) capacity = block->capacity;
  if (!Reallocate(block, capacity)) return kStreamStatusNoMemory;
  if (zeroNew && size > block->size) std::memset(block->data + block->size, 0, size - block->size);
  block->size = size;
  return kStatusOk;
}

// MemStream_SetSize, with the choice of Resize.
T_EngineStatus SetSize(StreamBlock* block, uint64_t size, bool zeroNew) {
  if (size == block->size) return kStatusOk;
  if (size == 0) {
    FreeData(block);
    return kStatusOk;
  }
  const uint64_t position = size < block->size ? 0 : block->position;
  const T_EngineStatus status = Resize(block, size, zeroNew);
  if (status == kStatusOk) block->position = position;
  return status;
}

// Paths are UTF-16 in the program and UTF-8 on the file system. A lone surrogate becomes
// U+FFFD; a zero code unit would cut the name short, so such a path is refused.
bool ToUtf8(std::u16string_view path, std::string* out) {
  out->clear();
  out->reserve(path.size() * 3);
  for (size_t i = 0; i < path.size(); ++i) {
    uint32_t c = path[i];
    if (c == 0) return false;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

// Single calls move at most this much, as the original did; the loops go on until done.
constexpr uint64_t kFileBlock = uint64_t{1} << 30;

// Reads `length` bytes or up to the end of the file; returns the count read.
uint64_t ReadAll(int fd, unsigned char* data, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    const uint64_t want = std::min(length - done, kFileBlock);
    const ssize_t got = ::read(fd, data + done, static_cast<size_t>(want));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  return done;
}

// A regular file opened for reading, and its length; -1 with "File error!" reported when it
// cannot be opened or is not a regular file. Non-blocking, so that a pipe given by mistake
// is refused instead of waited on.
int OpenRegularFile(std::u16string_view path, uint64_t* length) {
  std::string name;
  const int fd = ToUtf8(path, &name) ? ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    Report(kStreamMessageFile);
    return -1;
  }
  *length = static_cast<uint64_t>(info.st_size);
  return fd;
}

}  // namespace

T_EngineStatus MemStream_Create(T_MemStream** out) {
  if (!out) return kStatusInvalid;
  auto* block = static_cast<StreamBlock*>(Mem_Calloc(1, sizeof(StreamBlock)));
  if (!block) return kStreamStatusNoMemory;
  block->magic = kMemStreamMagic;
  *out = reinterpret_cast<T_MemStream*>(&block->magic);
  return kStatusOk;
}

T_EngineStatus MemStream_Destroy(T_MemStream* stream) {
  StreamBlock* block = BlockOf(stream);
  if (!block) return kStatusInvalid;
  FreeData(block);
  block->magic = 0;
  Mem_Free(block);
  return kStatusOk;
}

int MemStream_IsInvalid(const T_MemStream* stream) { return BlockOf(stream) ? 0 : 1; }

unsigned char* MemStream_Data(T_MemStream* stream) {
  const StreamBlock* block = BlockOf(stream);
  return block ? block->data : nullptr;
}

uint64_t MemStream_GetSize(const T_MemStream* stream) {
  const StreamBlock* block = BlockOf(stream);
  return block ? block->size : std::numeric_limits<uint64_t>::max();
}

uint64_t MemStream_GetPosition(const T_MemStream* stream) {
  const StreamBlock* block = BlockOf(stream);
  return block ? block->position : std::numeric_limits<uint64_t>::max();
}

T_EngineStatus MemStream_SetPosition(T_MemStream* stream, uint64_t position) {
  StreamBlock* block = BlockOf(stream);
  if (!block) return kStatusInvalid;
  block->position = position;
  return kStatusOk;
}

T_EngineStatus MemStream_SetSize(T_MemStream* stream, uint64_t size) {
  StreamBlock* block = BlockOf(stream);
  if (!block) return kStatusInvalid;
  return SetSize(block, size, true);
}

T_EngineStatus MemStream_Clear(T_MemStream* stream) {
  StreamBlock* block = BlockOf(stream);
  if (!block) return kStatusInvalid;
  FreeData(block);
  return kStatusOk;
}

T_EngineStatus MemStream_Reserve(T_MemStream* stream, uint64_t capacity) {
  StreamBlock* block = BlockOf(stream);
  if (!block) return kStatusInvalid;
  if (capacity == 0) {
    FreeData(block);
    return kStatusOk;
  }
  uint64_t rounded;
  if (!RoundedCapacity(std::max(capacity, block->size), &rounded)) return kStreamStatusNoMemory;
  return Reallocate(block, rounded) ? kStatusOk : kStreamStatusNoMemory;
}

T_EngineStatus MemStream_Write(T_MemStream* stream, const void* source, uint64_t length) {
  StreamBlock* block = BlockOf(stream);
  if (!block || !source) return kStatusInvalid;
  if (length > std::numeric_limits<uint64_t>::max() - block->position) return kStreamStatusNoMemory;
  const uint64_t end = block->position + length;
  if (end > block->size) {
    const T_EngineStatus status = Resize(block, end, true);
    if (status != kStatusOk) return status;
  }
  if (length) std::memcpy(block->data + block->position, source, length);
  block->position = end;
  return kStatusOk;
}

T_EngineStatus MemStream_Read(T_MemStream* stream, void* destination, uint64_t length) {
  StreamBlock* block = BlockOf(stream);
  if (!block || !destination) return kStatusInvalid;
  if (block->position > block->size || length > block->size - block->position) {
    return kStreamStatusPastEnd;
  }
  if (length) std::memcpy(destination, block->data + block->position, length);
  block->position += length;
  return kStatusOk;
}

T_EngineStatus MemStream_LoadFile(T_MemStream* stream, std::u16string_view path) {
  StreamBlock* block = BlockOf(stream);
  if (!block) return kStatusInvalid;
  uint64_t length = 0;
  const int fd = OpenRegularFile(path, &length);
  if (fd < 0) return kStreamStatusFileError;
  // The read overwrites every byte, and zeroes what it could not read.
  if (length == 0 || SetSize(block, length, false) != kStatusOk) {
    ::close(fd);
    Report(kStreamMessageMemory);
    return kStreamStatusNoMemory;
  }
  const uint64_t got = ReadAll(fd, block->data, length);
  ::close(fd);
  if (got != length) {
    std::memset(block->data + got, 0, length - got);
    Report(kStreamMessageRead);
    return kStreamStatusReadError;
  }
  block->position = 0;
  return kStatusOk;
}

T_EngineStatus MemStream_SaveFile(const T_MemStream* stream, std::u16string_view path) {
  const StreamBlock* block = BlockOf(stream);
  if (!block) return kStatusInvalid;
  std::string name;
  const filesave::Status saved =
      ToUtf8(path, &name) ? filesave::SaveBytes(name, block->data, block->size) : filesave::Status::BadPath;
  switch (saved) {
    case filesave::Status::Ok: return kStatusOk;
    case filesave::Status::WriteFailed: Report(kStreamMessageWrite); return kStreamStatusWriteError;
    case filesave::Status::NotRegularFile: Report(kStreamMessageFile); return kStreamStatusNotAFile;
    case filesave::Status::ReadOnly: Report(kStreamMessageFile); return kStreamStatusReadOnly;
    case filesave::Status::BadPath:
    case filesave::Status::CannotCreate: break;
  }
  Report(kStreamMessageFile);
  return kStreamStatusFileError;
}

T_EngineStatus FileMap_Open(T_FileMap* map, std::u16string_view path) {
  if (!map) return kStatusInvalid;
  *map = T_FileMap{};
  uint64_t length = 0;
  const int fd = OpenRegularFile(path, &length);
  if (fd < 0) return kStreamStatusFileError;
  if (length == 0) {
    ::close(fd);
    Report(kStreamMessageMemory);
    return kStreamStatusNoMemory;
  }
  void* data = length <= std::numeric_limits<size_t>::max()
                   ? ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0)
                   : MAP_FAILED;
  ::close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) {
    Report(kStreamMessageFile);
    return kStreamStatusFileError;
  }
  map->Data = static_cast<unsigned char*>(data);
  map->Size = length;
  return kStatusOk;
}

void FileMap_Close(T_FileMap* map) {
  if (!map) return;
  if (map->Data) ::munmap(map->Data, static_cast<size_t>(map->Size));
  *map = T_FileMap{};
}
