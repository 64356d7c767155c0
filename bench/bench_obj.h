#pragma once
// The OBJ text that the file benchmarks import: exporters' style, six decimals, one triangle
// a line.

#include <cstdio>
#include <string>

// A wavy grid of columns x rows cells, two triangles per cell, every vertex with its own
// texture coordinate and normal.
inline std::string GridObj(int columns, int rows) {
  std::string text;
  text.reserve(static_cast<size_t>(columns + 1) * (rows + 1) * 110 + static_cast<size_t>(columns) * rows * 80);
  char line[256];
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
