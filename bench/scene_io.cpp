// Scene file save and load rates for a scene holding a 1 M-triangle fixed mesh. The file is
// one memory image, so both should run at memory speed (at least 1 GB/s). The file goes to
// the folder given as the first argument, else to /dev/shm (memory-backed) when it exists,
// else to the temporary folder.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "scene/fixed_mesh.h"
#include "scene/scene3d.h"

namespace {

namespace fs = std::filesystem;

// 1000 x 500 cells of two triangles each.
constexpr uint32_t kColumns = 1000;
constexpr uint32_t kRows = 500;
constexpr int kRounds = 5;

template <class Step>
double BestSeconds(Step step) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (!step()) return -1.0;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1                       ? fs::path(argv[1])
                          : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                         : fs::temp_directory_path();
  const std::string file = (folder / ("bench_scene_io_" + std::to_string(getpid()) + ".lndrs")).string();
  const std::u16string path(file.begin(), file.end());

  T_Scene3D scene;
  T_MeshBuffer* grid = nullptr;
  if (Mesh_CreatePlaneGrid(&grid, kColumns, kRows) != 0) {
    std::fprintf(stderr, "cannot build the mesh\n");
    return 1;
  }
  auto* mesh = new T_GeomFixedMesh();
  mesh->SetMesh(grid);
  Mesh_Free(grid);
  scene.AddObject(mesh, scene.AddMaterial());

  const double save = BestSeconds([&] { return scene.SaveToFile(path) == 1; });
  const double bytes = static_cast<double>(fs::file_size(file));
  T_Scene3D loaded;
  const double load = BestSeconds([&] { return loaded.LoadFromFile(path) == 1; });
  fs::remove(file);
  if (save < 0.0 || load < 0.0) {
    std::fprintf(stderr, "save or load failed in %s\n", folder.c_str());
    return 1;
  }
  std::printf("triangles: %u\n", 2 * kColumns * kRows);
  std::printf("file bytes: %.0f\n", bytes);
  std::printf("save GB/s: %.2f\n", bytes / save * 1e-9);
  std::printf("load GB/s: %.2f\n", bytes / load * 1e-9);
  return 0;
}
