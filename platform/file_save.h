#pragma once
// The one way the program writes a whole file (scenes, rendered pictures), in place of the
// file calls of the Windows design. The bytes are written to a fresh file in the target's
// folder, every write, the flush to the disk and the close checked, and that file is renamed
// over the target only when all of it is on the disk; on any failure the temporary file is
// removed and an existing target is left as it was.
//
// - A target that exists and is not a regular file (a device, a pipe, a socket, a folder)
//   is refused before anything is opened: nothing is replaced, nothing blocks.
// - A symbolic link is followed: the save goes to the file it names, renamed in that file's
//   folder, and the link stays.
// - An existing file without write permission is refused, as the user asked it be kept.
// - A replaced file keeps its permission bits.
//
// Plain POSIX: usable from every layer of the engine.

#include <cstdint>
#include <string>

namespace filesave {

enum class Status : int {
  Ok = 0,
  BadPath,         // empty, a zero byte inside, or a link chain that does not end
  NotRegularFile,  // the target exists and is a device, pipe, socket or folder
  ReadOnly,        // the target exists and may not be written
  CannotCreate,    // the temporary file could not be made (no folder, no permission)
  WriteFailed,     // a write, the flush, the close or the rename failed (disk full...)
};

// Writes `size` bytes (data may be null when size is 0) to the file named by the UTF-8 path.
Status SaveBytes(const std::string& path, const void* data, uint64_t size);

// Why a save failed, in the user's words, one sentence; empty for Ok. Every save the user
// asked for (scenes, rendered pictures) tells its failure in these words.
const char* FailureReason(Status status);

}  // namespace filesave
