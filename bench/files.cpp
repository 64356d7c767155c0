// File formats: OBJ import rate in MB/s and triangles per second over a generated file of
// 1 M triangles with positions, texture coordinates and normals, as exporters write them
// (six decimals, one triangle a line). The best of several runs counts. Prints one figure
// a line; decides nothing.
//
// Usage: bench_files [runs, default 5]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scene/mesh_buffer.h"
#include "scene/obj_import.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Print(const std::string& what, double value, const char* unit) {
  std::printf("%s: %.6g %s\n", what.c_str(), value, unit);
}

// A wavy grid of columns x rows cells, two triangles per cell, every vertex with its own
// texture coordinate and normal.
std::string GridObj(int columns, int rows) {
  std::string text;
  text.reserve(static_cast<size_t>(columns + 1) * (rows + 1) * 110 + static_cast<size_t>(columns) * rows * 80);
  char line[160];
  for (int y = 0; y <= rows; ++y) {
    for (int x = 0; x <= columns; ++x) {
      const double u = static_cast<double>(x) / columns, v = static_cast<double>(y) / rows;
      std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", u * 200.0 - 100.0, v * 100.0 - 50.0,
                    ((x * 7 + y * 13) % 100) * 0.01 - 0.5);
      text += line;
    }
  }
  for (int y = 0; y <= rows; ++y) {
    for (int x = 0; x <= columns; ++x) {
      std::snprintf(line, sizeof line, "vt %.6f %.6f\n", static_cast<double>(x) / columns,
                    static_cast<double>(y) / rows);
      text += line;
    }
  }
  for (int y = 0; y <= rows; ++y) {
    for (int x = 0; x <= columns; ++x) {
      std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", ((x % 10) - 5) * 0.05, ((y % 10) - 5) * 0.05, 0.95);
      text += line;
    }
  }
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const int a = y * (columns + 1) + x + 1, b = a + 1, c = a + columns + 1, d = c + 1;
      std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b,
                    b, b, d, d, d, a, a, a, d, d, d, c, c, c);
      text += line;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string text = GridObj(1000, 500);
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  Print("obj file size", megabytes, "MB");
  double best = 1e300;
  int32_t faces = 0;
  for (int run = 0; run < runs; ++run) {
    T_MeshBuffer* mesh = nullptr;
    const Clock::time_point start = Clock::now();
    const T_EngineStatus status = ObjText_LoadMesh(text.c_str(), &mesh);
    best = std::min(best, Seconds(start));
    if (status != kStatusOk) {
      std::printf("obj import status: %d\n", status);
      return 1;
    }
    faces = Mesh_GetFaceCount(mesh);
    Mesh_Free(mesh);
  }
  Print("obj import triangles", faces, "");
  Print("obj import rate", megabytes / best, "MB/s");
  Print("obj import rate", faces / best, "triangles/s");
  return 0;
}
