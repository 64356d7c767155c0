#pragma once
// A private folder for the files of one fuzz run, memory-backed when the machine has it, and
// removed with everything in it when the run ends. For targets whose parser reads a file.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct ScratchFolder {
  explicit ScratchFolder(const char* prefix) {
    namespace fs = std::filesystem;
    std::string name = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    name = name + "/" + prefix + "_XXXXXX";
    Check(mkdtemp(name.data()) != nullptr);
    Path = name;
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(Path, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The path of a file in the folder as the engine takes paths (the names here are ASCII).
  std::u16string File(const char* name) const {
    const std::string path = (Path / name).string();
    return std::u16string(path.begin(), path.end());
  }

  // Writes the bytes, then `junk` bytes of a fixed pattern after them.
  void Write(const char* name, const uint8_t* data, size_t size, size_t junk = 0) const {
    std::ofstream out(Path / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (size_t i = 0; i < junk; ++i) out.put(static_cast<char>(0xA5 ^ i));
    Check(out.good());
  }

  std::filesystem::path Path;
};

}  // namespace fuzz
