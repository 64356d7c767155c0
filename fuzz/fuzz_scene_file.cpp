// Scene files come from anywhere. Whatever the bytes, loading must either refuse them and
// leave the scene as it was, or rebuild a scene that saves, loads back and saves again to
// the very same bytes. Bytes after the end chunk are never read: junk appended to a file
// that loads changes nothing. Saves onto a pipe or a read-only file are refused (a pipe
// without a reader would block the run) and leave them as they were.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fuzz/scratch_folder.h"
#include "scene/mem_stream.h"
#include "scene/scene3d.h"

namespace {

namespace fs = std::filesystem;
using fuzz::Check;

// The run's folder, with a pipe and a read-only file to save onto.
struct Folder : fuzz::ScratchFolder {
  Folder() : ScratchFolder("fuzz_scene_file") {
    Check(mkfifo((Path / "pipe").c_str(), 0600) == 0);
    std::ofstream(Path / "locked.lndrs") << "locked";
    Check(chmod((Path / "locked.lndrs").c_str(), 0444) == 0);
  }
};

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Folder folder;
  folder.Write("input.lndrs", data, size);
  T_Scene3D scene;
  scene.SetFileName(u"before.lndrs");
  if (scene.LoadFromFile(folder.File("input.lndrs")) == 0) {
    Check(scene.GetObjectCount() == 0 && scene.GetMaterialCount() == 1 && scene.GetCameraCount() == 1);
    Check(scene.GetFileName() == u"before.lndrs");
    return 0;
  }
  Check(scene.SaveToFile(folder.File("first.lndrs")) == 1);
  T_Scene3D again;
  Check(again.LoadFromFile(folder.File("first.lndrs")) == 1);
  Check(again.SaveToFile(folder.File("second.lndrs")) == 1);
  Check(ReadAll(folder.Path / "first.lndrs") == ReadAll(folder.Path / "second.lndrs"));

  folder.Write("input.lndrs", data, size, 4096);
  T_Scene3D padded;
  Check(padded.LoadFromFile(folder.File("input.lndrs")) == 1);
  Check(padded.SaveToFile(folder.File("second.lndrs")) == 1);
  Check(ReadAll(folder.Path / "first.lndrs") == ReadAll(folder.Path / "second.lndrs"));

  T_EngineStatus status = 0;
  Check(scene.SaveToFile(folder.File("pipe"), &status) == 0 && status == kStreamStatusNotAFile);
  Check(scene.SaveToFile(folder.File("locked.lndrs"), &status) == 0 && status == kStreamStatusReadOnly);
  Check(fs::is_fifo(folder.Path / "pipe") && ReadAll(folder.Path / "locked.lndrs").size() == 6);
  return 0;
}
