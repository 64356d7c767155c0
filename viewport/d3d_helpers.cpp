/*
 * Implements the viewport drawing helpers. Rectangles are drawn as two screen triangles. Segments
 * are clipped in camera space and then taken back to world space, and the grid sends every line
 * through that clipping before the line renderer applies `transform`.
 */
#include "viewport/d3d_helpers.h"

int D3D_CreateDevice(std::unique_ptr<gl::Device>* device, gdi::HWND, uint32_t width, uint32_t height) {
  *device = gl::Device::Create();
  if (*device == nullptr) return kD3DErrNotAvailable;
  if (!(*device)->EnsureTargetSize(width, height)) {
    // The pointer is cleared so the caller never holds a device whose render targets failed.
    device->reset();
    return kD3DErrTarget;
  }
  return kD3DOk;
}

int D3D_FillRect(gl::Device* device, const gdi::RECT* rect, float depth, uint32_t topLeft, uint32_t topRight,
                 uint32_t bottomRight, uint32_t bottomLeft) {
  const auto x0 = static_cast<float>(rect->left), y0 = static_cast<float>(rect->top);
  const auto x1 = static_cast<float>(rect->right), y1 = static_cast<float>(rect->bottom);
  const gl::ScreenVertex corners[4] = {{x0, y0, depth, topLeft},
                                       {x1, y0, depth, topRight},
                                       {x1, y1, depth, bottomRight},
                                       {x0, y1, depth, bottomLeft}};
  // The fan of two triangles over the four corners.
  const gl::ScreenVertex fan[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
  device->DrawScreenTriangles(fan, 6, false, false);
  return kD3DOk;
}

bool D3D_ProjectLine(T_Vector3f* a, T_Vector3f* b, const T_Matrix4x4f* second, const T_Matrix4x4f* first) {
  T_Vector3f ca, cb;
  Vector3f_TransformCoord(&ca, a, first);
  Vector3f_TransformCoord(&cb, b, first);
  constexpr float k = -0.001f;
  // Points count as in front only when their camera-space z is below -0.001. The clipping happens
  // on the local copies, so a false result leaves a and b as they were.
  if (ca.z > k && cb.z > k) return false;
  if (ca.z > k && cb.z < k && ca.z != cb.z) {
    // t puts the point on the plane: with cb.z = -1 and ca.z = 1, t = -0.999 / -2 = 0.4995, and -1
    // + 2 × 0.4995 = -0.001.
    const float t = (cb.z + 0.001f) / (cb.z - ca.z);
    ca.x = cb.x + (ca.x - cb.x) * t;
    ca.y = cb.y + (ca.y - cb.y) * t;
    ca.z = -0.001f;
  } else if (cb.z > k && ca.z < k && ca.z != cb.z) {
    const float t = (ca.z + 0.001f) / (ca.z - cb.z);
    cb.x = ca.x + (cb.x - ca.x) * t;
    cb.y = ca.y + (cb.y - ca.y) * t;
    cb.z = -0.001f;
  }
  // The clipped camera-space points go back to world space, so the line renderer's `transform`
  // gets world points.
  Vector3f_TransformCoord(a, &ca, second);
  Vector3f_TransformCoord(b, &cb, second);
  return true;
}

namespace {

void DrawClipped(gl::Line* line, T_Vector3f a, T_Vector3f b, const T_Matrix4x4f* transform,
                 const T_Matrix4x4f* inverse, const T_Matrix4x4f* view, uint32_t argb) {
  if (!D3D_ProjectLine(&a, &b, inverse, view)) return;
  const float points[2][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}};
  line->DrawTransform(points, 2, &transform->m00, argb);
}

}  // namespace

int D3D_DrawGrid(gl::Line* line, const T_Matrix4x4f* transform, const T_Matrix4x4f* view, int count,
                 int subdivisions, float spacing) {
  T_Matrix4x4f inverse;
  Matrix4x4f_Inverse(&inverse, nullptr, view);
  // Half the length of every line: a count of 10 at spacing 1 draws lines from -10 to 10.
  const float h = static_cast<float>(count) * spacing;

  line->SetWidth(2.0f);
  line->Begin();
  DrawClipped(line, {h, 0.0f, 0.0f}, {-h, 0.0f, 0.0f}, transform, &inverse, view, 0xFF000000);
  DrawClipped(line, {0.0f, h, 0.0f}, {0.0f, -h, 0.0f}, transform, &inverse, view, 0xFF000000);
  line->End();

  line->SetWidth(1.0f);
  line->Begin();
  // Lines x = +c, x = -c, y = +c, y = -c.
  for (int direction = 0; direction < 4; ++direction) {
    // Directions 0 and 1 draw x = +c and x = -c; directions 2 and 3 draw y = +c and y = -c.
    const float sign = direction % 2 == 0 ? 1.0f : -1.0f;
    const bool alongY = direction < 2;  // x fixed: the line runs along y
    auto drawAt = [&](float at, uint32_t argb) {
      if (alongY) DrawClipped(line, {at, h, 0.0f}, {at, -h, 0.0f}, transform, &inverse, view, argb);
      else DrawClipped(line, {h, at, 0.0f}, {-h, at, 0.0f}, transform, &inverse, view, argb);
    };
    // Major lines start at k = 1 because the axes already cover 0. Faint lines fill in below each
    // major line: spacing 1 with 4 subdivisions puts them at 0.75, 0.5 and 0.25 under the line at
    // 1. A subdivision value below 2 draws no faint lines.
    for (int k = 1; k <= count; ++k) {
      const float c = static_cast<float>(k) * spacing;
      drawAt(sign * c, 0xFF606060);
      if (subdivisions >= 2)
        for (int i = 1; i < subdivisions; ++i)
          drawAt(sign * (c - static_cast<float>(i) * spacing / static_cast<float>(subdivisions)), 0x60606060);
    }
  }
  line->End();
  return 0;
}
