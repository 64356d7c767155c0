#pragma once
// The hardware viewport's drawing helpers: making the device, a gradient rectangle in panel
// pixels, cutting a 3D segment at the plane just in front of the camera, and the ground
// grid. Matrices are the engine's row-major float matrices (row vector times matrix).

#include <cstdint>
#include <memory>

#include "core/matrix.h"
#include "core/vector.h"
#include "platform/gdi.h"
#include "platform/gl_device.h"
#include "platform/gl_line.h"

// Result codes of the helpers (0 success, negative failure).
inline constexpr int kD3DOk = 0;
inline constexpr int kD3DErrNotAvailable = -1;  // no OpenGL 4.5 core context
inline constexpr int kD3DErrTarget = -2;        // the render targets cannot be made

// A device whose render targets hold at least width x height pixels, multisampled with the
// most samples (up to 16) the colour and depth-stencil formats both allow. *device is null
// on failure. The window is the one the device draws for (the picture is read back and
// shown in it by the displayer).
int D3D_CreateDevice(std::unique_ptr<gl::Device>* device, gdi::HWND window, uint32_t width, uint32_t height);

// A rectangle of the current viewport at the depth, its corner colours (ARGB: top-left,
// top-right, bottom-right, bottom-left) interpolated across it. It covers what is there
// without a depth test: the viewport draws its backgrounds at the cleared depth 1.0 and its
// frame at 0, where the test would pass everywhere anyway, and skipping it spares a
// multisampled depth pass over the whole panel.
int D3D_FillRect(gl::Device* device, const gdi::RECT* rect, float depth, uint32_t topLeft, uint32_t topRight,
                 uint32_t bottomRight, uint32_t bottomLeft);

// Transforms the segment a-b by `first` (the view matrix), cuts it at the plane 0.001 in
// front of the camera and transforms the rest by `second` (the inverse), writing over a and
// b. False, with the points left alone, when the whole segment lies behind that plane: it
// has nothing to draw (a projection would mirror it through the camera).
bool D3D_ProjectLine(T_Vector3f* a, T_Vector3f* b, const T_Matrix4x4f* second, const T_Matrix4x4f* first);

// The ground grid of `count` lines each side of the axes, `spacing` apart, with
// `subdivisions` - 1 faint lines between them; black axes 2 pixels wide. Points go through
// `transform` into the current viewport; `view` is the world-to-camera matrix. Returns 0.
int D3D_DrawGrid(gl::Line* line, const T_Matrix4x4f* transform, const T_Matrix4x4f* view, int count,
                 int subdivisions, float spacing);
