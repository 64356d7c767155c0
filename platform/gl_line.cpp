/*
 * Turns point strips into screen-space triangles, two per segment, and hands them to the device:
 * DrawTransform projects 3-D points into the viewport, and Draw takes panel pixels at depth 0.
 * Between Begin and End the quads pile up in one vertex list, and End draws them in a single call.
 */
#include "platform/gl_line.h"

#include <cmath>

namespace gl {

// Draws whatever is still pending before the batch starts, so none of it joins the batch.
void Line::Begin() {
  Flush(batchDepthTest);
  inBatch = true;
}

void Line::End() {
  inBatch = false;
  Flush(batchDepthTest);
}

void Line::Flush(bool depthTest) {
  device.DrawScreenTriangles(vertices.data(), static_cast<uint32_t>(vertices.size()), true, depthTest);
  vertices.clear();
}

void Line::AddSegment(const float a[3], const float b[3], uint32_t argb) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float length = std::sqrt(dx * dx + dy * dy);
  // A zero, NaN or infinite length would divide by zero below, so such a segment adds nothing.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  // Half the width across the segment.
  const float nx = -dy / length * width * 0.5f, ny = dx / length * width * 0.5f;
  // Example: a=(0,0), b=(10,0) and width 2 give n=(0,1) and corners (0,1), (10,1), (10,-1),
  // (0,-1), split into triangles 0-1-2 and 0-2-3.
  const ScreenVertex q[4] = {{a[0] + nx, a[1] + ny, a[2], argb},
                             {b[0] + nx, b[1] + ny, b[2], argb},
                             {b[0] - nx, b[1] - ny, b[2], argb},
                             {a[0] - nx, a[1] - ny, a[2], argb}};
  vertices.insert(vertices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
}

void Line::DrawTransform(const float (*points)[3], int count, const float* m, uint32_t argb) {
  if (!inBatch) vertices.clear();
  batchDepthTest = true;
  const Viewport& v = device.GetViewport();
  float previous[3] = {};
  for (int i = 0; i < count; ++i) {
    const float* p = points[i];
    const float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    const float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    const float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    const float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    // NDC -1..1 maps across the viewport with y flipped: x/w=0 lands at v.x + width/2, and y/w=1
    // lands on the top row v.y.
    const float screen[3] = {static_cast<float>(v.x) + (x / w + 1.0f) * 0.5f * static_cast<float>(v.width),
                             static_cast<float>(v.y) + (1.0f - y / w) * 0.5f * static_cast<float>(v.height),
                             z / w};
    if (i > 0) AddSegment(previous, screen, argb);
    previous[0] = screen[0], previous[1] = screen[1], previous[2] = screen[2];
  }
  if (!inBatch) Flush(true);
}

void Line::Draw(const float (*points)[2], int count, uint32_t argb) {
  if (!inBatch) vertices.clear();
  batchDepthTest = false;
  for (int i = 1; i < count; ++i) {
    const float a[3] = {points[i - 1][0], points[i - 1][1], 0.0f};
    const float b[3] = {points[i][0], points[i][1], 0.0f};
    AddSegment(a, b, argb);
  }
  if (!inBatch) Flush(false);
}

}  // namespace gl
