#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.

#include <unistd.h>
#include <filesystem>
#include <string>
#include <system_error>

class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("lunedra_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a file in the folder, as the program's UTF-16 strings hold it.
  std::u16string File(std::u16string_view name) const {
    const std::u8string utf8 = path_.u8string();
    std::u16string out(utf8.begin(), utf8.end());  // the temporary folder's name is ASCII
    return out + u"/" + std::u16string(name);
  }

 private:
  std::filesystem::path path_;
};
