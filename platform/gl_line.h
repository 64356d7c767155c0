#pragma once
// Wide lines for the OpenGL device, the stand-in for D3DX lines: core OpenGL draws lines one
// pixel wide only, so each segment becomes a quad of the line's width in panel pixels,
// blended by its colour's alpha. Points given with a transform are projected through it
// into the current viewport and keep their depth for the depth test; points given in
// panel pixels are drawn over everything.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gl_device.h"

namespace gl {

class Line {
 public:
  explicit Line(Device& device) : device(device) {}

  void SetWidth(float width) { this->width = width; }
  float GetWidth() const { return width; }
  // Between Begin and End the quads are gathered and drawn together at End; outside
  // them every call draws at once.
  void Begin();
  void End();
  // A strip through `count` points, each transformed by the row-major matrix (row vector
  // times matrix, then divided by w) into the viewport.
  void DrawTransform(const float (*points)[3], int count, const float* matrix16, uint32_t argb);
  // A strip through points in panel pixels.
  void Draw(const float (*points)[2], int count, uint32_t argb);

 private:
  void AddSegment(const float a[3], const float b[3], uint32_t argb);
  void Flush(bool depthTest);

  Device& device;
  float width = 1.0f;
  bool inBatch = false;
  bool batchDepthTest = true;
  std::vector<ScreenVertex> vertices;  // reused from batch to batch
};

}  // namespace gl
