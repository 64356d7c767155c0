#pragma once
// The small OpenGL device that stands in for Direct3D 9 in the hardware viewport: an
// offscreen OpenGL 4.5 core context made through EGL (Mesa's surfaceless platform renders
// with no display), a framebuffer the size of the panel (multisampled where the driver
// allows), vertex buffers, triangle and line lists, gradient rectangles in panel pixels and
// the read-back of the picture into a 32-bit top-down bitmap.
//
// Direct3D's conventions hold: the origin is the top-left corner, device depth runs 0..1
// (glClipControl), depth compares less-or-equal, and row-major matrices are uploaded
// untransposed so that shaders compute M * v for the row-vector product v x M.
//
// One device belongs to the thread that made it; every call makes its context current.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gl {

// Multisampling for every device made from now on; tests turn it off for exact pixels.
void SetMultisampleAllowed(bool allowed);

struct Viewport {
  int32_t x, y, width, height;  // in panel pixels from the top-left corner
};

// Vertex layouts the viewport uses; attribute locations are fixed for the shaders.
enum class VertexLayout {
  Edge,      // location 0: position (3 floats); 12 bytes
  Triangle,  // 0 position, 1 normal, 2 uvw, 3 face normal (3 floats each); 48 bytes
};

enum class Primitive { Triangles, Lines };

// A vertex in panel pixels with a depth and an ARGB colour (alpha in the top byte).
struct ScreenVertex {
  float x, y, z;
  uint32_t argb;
};

class Device;

// Compiles and links a program from vertex and fragment shader sources (in the current
// context); 0 with the compiler's and linker's messages appended to *log on failure.
unsigned CompileProgram(const char* vertexSource, const char* fragmentSource, std::string* log);
void DeleteProgram(unsigned program);

// Vertex data in device memory, filled once.
class VertexBuffer {
 public:
  ~VertexBuffer();
  VertexBuffer(const VertexBuffer&) = delete;
  VertexBuffer& operator=(const VertexBuffer&) = delete;

 private:
  friend class Device;
  VertexBuffer() = default;
  unsigned buffer = 0;
  unsigned vertexArray = 0;
};

class Device {
 public:
  // Null when no OpenGL 4.5 core context can be made (*reason says why, when given).
  static std::unique_ptr<Device> Create(const char** reason = nullptr);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Makes the context current on this thread; false when the context is gone.
  bool MakeCurrent();
  // Samples per pixel of the colour target: 0 without multisampling, else 2..16.
  int GetSampleCount() const { return samples; }
  // Grows the render targets to at least width x height (never shrinks them).
  bool EnsureTargetSize(uint32_t width, uint32_t height);

  void SetViewport(const Viewport& viewport);
  const Viewport& GetViewport() const { return viewport; }
  // Limits every later clear and draw to the rectangle (panel pixels from the top-left);
  // null lifts the limit.
  void SetScissor(const Viewport* rect);
  // Clears depth and stencil of the whole target (within the scissor). Colour is never
  // cleared: every frame paints each pixel of the panel with its gradients.
  void ClearDepthStencil(float depth, int32_t stencil);

  // Null when the driver refuses the buffer (out of memory) or the size is 0.
  std::unique_ptr<VertexBuffer> CreateVertexBuffer(VertexLayout layout, const void* data, size_t bytes);
  void Draw(const VertexBuffer& buffer, Primitive primitive, uint32_t vertexCount);

  // Triangles given in panel pixels (mapped through the current viewport), with depth
  // test as set; the stand-in for pre-transformed vertices.
  void DrawScreenTriangles(const ScreenVertex* vertices, uint32_t count, bool blend, bool depthTest);

  // Copies width x height pixels from the top-left of the picture into rows of `pitch`
  // 32-bit words (blue, green, red, alpha bytes), top row first. False when the context
  // is lost or the read fails.
  bool ReadPixels(uint32_t* destination, uint32_t pitch, uint32_t width, uint32_t height);

  // Tests: behave as a lost context until the device is made again.
  void SimulateLoss() { lost = true; }

 private:
  Device() = default;
  bool Init(const char** reason);
  void DestroyTargets();

  void* display = nullptr;  // EGLDisplay
  void* context = nullptr;  // EGLContext
  int samples = 0;
  bool lost = false;
  uint32_t targetWidth = 0, targetHeight = 0;
  unsigned frameBuffer = 0, colorBuffer = 0, depthBuffer = 0;
  unsigned resolveFrameBuffer = 0, resolveColorBuffer = 0;
  Viewport viewport{0, 0, 0, 0};
  unsigned screenProgram = 0, screenVertexArray = 0, screenBuffer = 0;
  int screenViewportLocation = -1;
  size_t screenBufferBytes = 0;
};

}  // namespace gl
