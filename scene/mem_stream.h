#pragma once
// A growable in-memory byte buffer with a read/write position and whole-file load and save.
// Scene files are built in one and written in one go, and read by loading the whole file
// and parsing its bytes in place. The handle points at the stream's magic word, with the
// data pointer, size, capacity and position just before it.

#include <cstdint>
#include <string_view>

#include "core/engine_object.h"

struct T_MemStream;

inline constexpr uint32_t kMemStreamMagic = 0x34FA001C;
// Capacities are whole multiples of this.
inline constexpr uint64_t kMemStreamGranule = 8192;

inline constexpr T_EngineStatus kStreamStatusNoMemory = -2;    // "Memory error!" from LoadFile
inline constexpr T_EngineStatus kStreamStatusFileError = -3;   // "File error!"
inline constexpr T_EngineStatus kStreamStatusReadError = -4;   // "Reading error!"
inline constexpr T_EngineStatus kStreamStatusWriteError = -5;  // "Writing error!"
inline constexpr T_EngineStatus kStreamStatusPastEnd = -6;     // a read past the size
inline constexpr T_EngineStatus kStreamStatusNotAFile =
    -7;  // save target is a device, pipe, socket or folder
inline constexpr T_EngineStatus kStreamStatusReadOnly = -8;  // save target may not be written

// The texts that LoadFile and SaveFile write to the standard error stream (no line end).
inline constexpr const char* kStreamMessageFile = "File error!";
inline constexpr const char* kStreamMessageMemory = "Memory error!";
inline constexpr const char* kStreamMessageRead = "Reading error!";
inline constexpr const char* kStreamMessageWrite = "Writing error!";

T_EngineStatus MemStream_Create(T_MemStream** out);
T_EngineStatus MemStream_Destroy(T_MemStream* stream);
// Non-zero when the handle is null or its word is not the magic.
int MemStream_IsInvalid(const T_MemStream* stream);

// The bytes, or null for a bad handle or a stream without capacity.
unsigned char* MemStream_Data(T_MemStream* stream);
// All bits set for a bad handle.
uint64_t MemStream_GetSize(const T_MemStream* stream);
uint64_t MemStream_GetPosition(const T_MemStream* stream);
// No bound check: a later write fills the gap with zeros, a later read fails.
T_EngineStatus MemStream_SetPosition(T_MemStream* stream, uint64_t position);

// Resizes, capacity rounded up to the granule; shrinking moves the position to 0, 0 frees
// the data. -2 when the memory cannot be had, the stream unchanged. New bytes are zero.
T_EngineStatus MemStream_SetSize(T_MemStream* stream, uint64_t size);
// Frees the data; size, capacity and position become 0.
T_EngineStatus MemStream_Clear(T_MemStream* stream);
// Sets the capacity to `capacity` (never below the size) rounded up to the granule; 0 clears
// the stream. -2 without memory, the stream unchanged.
T_EngineStatus MemStream_Reserve(T_MemStream* stream, uint64_t capacity);

// Copies at the position, growing the size when the write ends beyond it, and advances.
// -1 null source, -2 without memory or when position + length does not fit in 64 bits.
T_EngineStatus MemStream_Write(T_MemStream* stream, const void* source, uint64_t length);
// Copies out from the position and advances; -6 when the read would pass the size.
T_EngineStatus MemStream_Read(T_MemStream* stream, void* destination, uint64_t length);

// Replaces the contents with a whole regular file, position 0. -3 "File error!" (cannot be
// opened, or not a regular file: stream unchanged), -2 "Memory error!" (an empty file, or no
// memory: stream unchanged), -4 "Reading error!" (the size stays, bytes not read are zero).
T_EngineStatus MemStream_LoadFile(T_MemStream* stream, std::u16string_view path);
// Writes the size's bytes to the file as platform/file_save.h says: through a temporary file
// in the target's folder renamed over it, links followed, so a failed save leaves the old
// file as it was. -3 "File error!" (bad path, cannot be created), -7 "File error!" (the
// target is not a regular file; nothing opened), -8 "File error!" (the target is read-only),
// -5 "Writing error!" (a write, the flush, the close or the rename failed).
T_EngineStatus MemStream_SaveFile(const T_MemStream* stream, std::u16string_view path);

// A whole regular file mapped privately for reading: its pages are read from the disk only
// when touched, so a parser that reads only the bytes it needs never loads the rest (junk
// after a file's end, for one). Writes land in private copies of the touched pages and
// never reach the file. The file must not shrink while mapped.
struct T_FileMap {
  unsigned char* Data = nullptr;
  uint64_t Size = 0;
};
// 0; -3 "File error!" (cannot be opened, not a regular file, cannot be mapped), -2
// "Memory error!" (an empty file). The map is empty on failure.
T_EngineStatus FileMap_Open(T_FileMap* map, std::u16string_view path);
// Unmaps; the map is then empty. An empty map is allowed.
void FileMap_Close(T_FileMap* map);
