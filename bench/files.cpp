// File formats: OBJ import rate in MB/s and triangles per second over a generated file of
// 1 M triangles with positions, texture coordinates and normals, as exporters write them
// (six decimals, one triangle a line); then the save and load rates in GB/s of a scene
// holding the imported mesh as a fixed mesh. A scene file is one memory image, so both
// should run at memory speed (at least 1 GB/s). The best of several runs counts. Prints one
// figure a line; decides nothing.
//
// Usage: bench_files [--runs=5] [--folder=<folder for the scene file>]
// The scene file goes to the folder given, else to /dev/shm (memory-backed) when it exists,
// so that the disk does not set the pace, else to the temporary folder.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_args.h"
#include "bench/bench_obj.h"
#include "scene/fixed_mesh.h"
#include "scene/mesh_buffer.h"
#include "scene/obj_import.h"
#include "scene/scene3d.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Print(const std::string& what, double value, const char* unit) {
  std::printf("%s: %.6g %s\n", what.c_str(), value, unit);
}

// The shortest of `runs` timings of step(); negative when a step fails.
template <class Step>
double BestSeconds(int runs, Step step) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    if (!step()) return -1.0;
    best = std::min(best, Seconds(start));
  }
  return best;
}

// The mesh of the last import, or null when an import fails.
T_MeshBuffer* BenchObjImport(int runs) {
  const std::string text = GridObj(1000, 500);
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  Print("obj file size", megabytes, "MB");
  double best = 1e300;
  T_MeshBuffer* mesh = nullptr;
  for (int run = 0; run < runs; ++run) {
    Mesh_Free(mesh);
    mesh = nullptr;
    const Clock::time_point start = Clock::now();
    const T_EngineStatus status = ObjText_LoadMesh(text.c_str(), &mesh);
    best = std::min(best, Seconds(start));
    if (status != kStatusOk) {
      std::printf("obj import status: %d\n", status);
      return nullptr;
    }
  }
  const int32_t faces = Mesh_GetFaceCount(mesh);
  Print("obj import triangles", faces, "");
  Print("obj import rate", megabytes / best, "MB/s");
  Print("obj import rate", faces / best, "triangles/s");
  return mesh;
}

bool BenchSceneFile(int runs, const fs::path& folder, T_MeshBuffer* mesh) {
  const std::string file = (folder / ("bench_files_" + std::to_string(getpid()) + ".lndrs")).string();
  const std::u16string path(file.begin(), file.end());
  T_Scene3D scene;
  auto* object = new T_GeomFixedMesh();
  object->AdoptMesh(mesh);
  scene.AddObject(object, scene.AddMaterial());
  const double save = BestSeconds(runs, [&] { return scene.SaveToFile(path) == 1; });
  std::error_code error;
  const double gigabytes = static_cast<double>(fs::file_size(file, error)) / 1e9;
  T_Scene3D loaded;
  const double load = save < 0.0 ? -1.0 : BestSeconds(runs, [&] { return loaded.LoadFromFile(path) == 1; });
  fs::remove(file, error);
  if (save < 0.0 || load < 0.0) {
    std::printf("scene file save or load failed in %s\n", folder.c_str());
    return false;
  }
  Print("scene file size", gigabytes * 1e3, "MB");
  Print("scene save rate", gigabytes / save, "GB/s");
  Print("scene load rate", gigabytes / load, "GB/s");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string defaultFolder = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  BenchArgs args("OBJ import, scene save and scene load rates.",
                 {{"runs", "5", "runs of each measurement; the best counts"},
                  {"folder", defaultFolder, "folder for the generated scene file (removed at the end)"}});
  args.Parse(argc, argv);
  const int runs = int(args.Count("runs"));
  const fs::path folder = args.Text("folder");
  std::printf("# takes about %s with the defaults on an 8-core machine\n", "5 seconds");
  T_MeshBuffer* mesh = BenchObjImport(runs);
  if (!mesh) return 1;
  return BenchSceneFile(runs, folder, mesh) ? 0 : 1;
}
