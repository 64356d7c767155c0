/*
 * Runs an offscreen OpenGL 4.5 core context on EGL's surfaceless platform and draws into
 * renderbuffer targets that are read back as 32-bit rows. Device::Create tunes the allocator; Init
 * then makes the context current, sets Direct3D-style clip and depth state, picks a sample count
 * and builds the fixed screen-triangle program and vertex array. EnsureTargetSize must run before
 * drawing or reading, because it creates and binds the framebuffer that later draws go to.
 * ReadPixels resolves that framebuffer first when it is multisampled. A lost flag, set by
 * ReadPixels or SimulateLoss, makes MakeCurrent fail for good, and with it every call that checks
 * it.
 */
#include "platform/gl_device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace gl {

namespace {

// Read only by ChooseSamples during Init, so a change affects devices made afterwards; atomic so
// any thread may set it.
std::atomic<bool> multisampleAllowed{true};

EGLDisplay SurfacelessDisplay() {
  // The surfaceless platform is reached through an extension entry point looked up at run time;
  // when the lookup yields null there is no display and Init fails with "no EGL display".
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
  return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// Mesa's software rasteriser allocates vertex and bin storage for every draw and frees it
// when the frame is done. With the allocator's defaults the freed top of the heap goes back
// to the system every frame and returns as fresh pages on the next one: page faults that cost
// as much as the drawing itself (a frame of 40 primitives took half again as long). Keeping
// up to 64 MB of freed memory, and serving blocks up to 16 MB from the heap, ends the churn.
void KeepFreedMemoryBetweenFrames() {
#ifdef __GLIBC__
  static std::once_flag once;
  // call_once applies the process-wide setting on the first Create only; 16 << 20 and 64 << 20 are
  // the 16 MB and 64 MB described above.
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
#endif
}

// The largest sample count up to 16 that both formats support, 0 when there is none.
int ChooseSamples() {
  if (!multisampleAllowed.load()) return 0;
  // Asks first for how many sample counts there are, then for the list; the size is clamped to
  // 0..64 so a negative or huge answer cannot size the vector badly, and nothing is asked when the
  // list is empty.
  auto counts = [](GLenum format) {
    GLint n = 0;
    glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &n);
    std::vector<GLint> list(static_cast<size_t>(std::clamp(n, 0, 64)));
    if (!list.empty())
      glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, static_cast<GLsizei>(list.size()),
                            list.data());
    return list;
  };
  const std::vector<GLint> color = counts(GL_RGBA8);
  const std::vector<GLint> depth = counts(GL_DEPTH24_STENCIL8);
  // The count must appear in both lists and is searched from 16 down. Example: colour {8, 4, 2}
  // and depth {4, 2} give 4, and no common count of 2 or more gives 0, meaning plain targets.
  for (int s = 16; s >= 2; --s)
    if (std::count(color.begin(), color.end(), s) != 0 && std::count(depth.begin(), depth.end(), s) != 0)
      return s;
  return 0;
}

// The compiler's or linker's message for a shader or program, appended to *log.
template <class GetInteger, class GetLog>
void AppendInfoLog(GLuint object, GetInteger getInteger, GetLog getLog, std::string* log) {
  GLint length = 0;
  getInteger(object, GL_INFO_LOG_LENGTH, &length);
  // At least one byte, so an empty log still has room for the terminator; appending c_str() stops
  // at the first NUL and so leaves the terminator out.
  std::string text(static_cast<size_t>(std::max(length, 1)), '\0');
  getLog(object, length, nullptr, text.data());
  if (log != nullptr) log->append(text.c_str());
}

// Returns the shader name, or 0 after appending the compiler's messages to *log and deleting the
// failed shader.
unsigned CompileShader(GLenum stage, const char* source, std::string* log) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  AppendInfoLog(shader, glGetShaderiv, glGetShaderInfoLog, log);
  glDeleteShader(shader);
  return 0;
}

// Panel pixels to device coordinates through the viewport; depth passes through.
constexpr const char* kScreenVertexShader = R"(#version 450 core
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColor;
uniform vec4 ViewportRect;
out vec4 vColor;
void main() {
  gl_Position = vec4((inPosition.x - ViewportRect.x) / ViewportRect.z * 2.0 - 1.0,
                     1.0 - (inPosition.y - ViewportRect.y) / ViewportRect.w * 2.0, inPosition.z, 1.0);
  vColor = inColor;
}
)";

constexpr const char* kScreenFragmentShader = R"(#version 450 core
in vec4 vColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = vColor; }
)";

}  // namespace

void SetMultisampleAllowed(bool allowed) { multisampleAllowed.store(allowed); }

unsigned CompileProgram(const char* vertexSource, const char* fragmentSource, std::string* log) {
  // Both stages are compiled even when the first fails, so *log collects the messages of both.
  const GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource, log);
  const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentSource, log);
  GLuint program = 0;
  if (vs != 0 && fs != 0) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      AppendInfoLog(program, glGetProgramiv, glGetProgramInfoLog, log);
      glDeleteProgram(program);
      program = 0;
    }
  }
  // Once linked the program no longer needs the shader objects; attached ones go when the program
  // is deleted, and on failure they are freed at once.
  if (vs != 0) glDeleteShader(vs);
  if (fs != 0) glDeleteShader(fs);
  return program;
}

void DeleteProgram(unsigned program) {
  if (program != 0) glDeleteProgram(program);
}

VertexBuffer::~VertexBuffer() {
  // A buffer whose storage failed never got a vertex array, so each name is freed only when it was
  // made.
  if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
  if (buffer != 0) glDeleteBuffers(1, &buffer);
}

std::unique_ptr<Device> Device::Create(const char** reason) {
  // Runs before the context is made, so the setting is already in place for the first frame.
  KeepFreedMemoryBetweenFrames();
  std::unique_ptr<Device> device(new Device());
  // On failure the half-made device is destroyed here, and its destructor releases whatever Init
  // had created.
  if (!device->Init(reason)) return nullptr;
  return device;
}

bool Device::Init(const char** reason) {
  // Stores the message when asked and yields false, so each step can simply return fail(...).
  auto fail = [reason](const char* why) {
    if (reason != nullptr) *reason = why;
    return false;
  };
  display = SurfacelessDisplay();
  if (display == EGL_NO_DISPLAY) return fail("no EGL display");
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) return fail("EGL cannot be initialised");
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return fail("EGL has no OpenGL");
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               4,
                               EGL_CONTEXT_MINOR_VERSION,
                               5,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // No config and no surface: the context is only made current with EGL_NO_SURFACE and draws into
  // its own framebuffers.
  context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return fail("no OpenGL 4.5 core context");
  if (!MakeCurrent()) return fail("the OpenGL context cannot be made current");

  // Direct3D's top-left origin and 0..1 depth, so the view model's matrices work unchanged.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // These are the defaults that DrawScreenTriangles restores after each call: depth test on and
  // blending off, with the usual alpha blend function ready.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Rows of 32-bit pixels are always a multiple of 4 bytes, so packed rows need no padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // The format queries need a current context, so this comes after MakeCurrent.
  samples = ChooseSamples();

  std::string log;
  screenProgram = CompileProgram(kScreenVertexShader, kScreenFragmentShader, &log);
  if (screenProgram == 0) return fail("the built-in shaders do not compile");
  screenViewportLocation = glGetUniformLocation(screenProgram, "ViewportRect");
  glCreateVertexArrays(1, &screenVertexArray);
  glCreateBuffers(1, &screenBuffer);
  // One binding of ScreenVertex records, three floats and a word each; three floats at offset 0
  // feed location 0.
  glVertexArrayVertexBuffer(screenVertexArray, 0, screenBuffer, 0, sizeof(ScreenVertex));
  glEnableVertexArrayAttrib(screenVertexArray, 0);
  glVertexArrayAttribFormat(screenVertexArray, 0, 3, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(screenVertexArray, 0, 0);
  // An ARGB word is the bytes blue, green, red, alpha in memory.
  glEnableVertexArrayAttrib(screenVertexArray, 1);
  // Size GL_BGRA swizzles the bytes to RGBA and normalises them, so argb 0x80FF0000 reaches the
  // shader as (1, 0, 0, about 0.5).
  glVertexArrayAttribFormat(screenVertexArray, 1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE,
                            offsetof(ScreenVertex, argb));
  glVertexArrayAttribBinding(screenVertexArray, 1, 0);
  // Any error left by the set-up above makes creation fail; fail returns false, so the expression
  // does too.
  return glGetError() == GL_NO_ERROR || fail("OpenGL refused the device's set-up");
}

Device::~Device() {
  // GL objects are deleted only when the context can be made current; after a loss they go with
  // the context.
  if (context != nullptr && MakeCurrent()) {
    DestroyTargets();
    DeleteProgram(screenProgram);
    if (screenVertexArray != 0) glDeleteVertexArrays(1, &screenVertexArray);
    if (screenBuffer != 0) glDeleteBuffers(1, &screenBuffer);
  }
  if (context != nullptr) {
    // Unbound from this thread first, so the context is not left current when it is destroyed.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
  }
}

bool Device::MakeCurrent() {
  if (lost || context == nullptr) return false;
  // Skips the EGL call when this context is already current on the thread.
  if (eglGetCurrentContext() == context) return true;
  return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

void Device::DestroyTargets() {
  // GL ignores name 0 when deleting, so targets that were never made need no check; the zero sizes
  // make the next EnsureTargetSize rebuild.
  const GLuint frames[] = {frameBuffer, resolveFrameBuffer};
  const GLuint renders[] = {colorBuffer, depthBuffer, resolveColorBuffer};
  glDeleteFramebuffers(2, frames);
  glDeleteRenderbuffers(3, renders);
  frameBuffer = resolveFrameBuffer = colorBuffer = depthBuffer = resolveColorBuffer = 0;
  targetWidth = targetHeight = 0;
}

bool Device::EnsureTargetSize(uint32_t width, uint32_t height) {
  if (!MakeCurrent()) return false;
  // Already large enough: the targets are kept even when the request is smaller.
  if (width <= targetWidth && height <= targetHeight && frameBuffer != 0) return true;
  GLint limit = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
  // Each side grows to the larger of request and current size, and is at least 1. Example: targets
  // of 800 x 600 asked for 1024 x 500 become 1024 x 600.
  const uint32_t w = std::max({width, targetWidth, 1u});
  const uint32_t h = std::max({height, targetHeight, 1u});
  // Checked before DestroyTargets, so a request over the driver's limit leaves the old targets in
  // use.
  if (w > static_cast<uint32_t>(limit) || h > static_cast<uint32_t>(limit)) return false;
  DestroyTargets();
  auto makeBuffer = [&](GLuint* name, GLenum format, int count) {
    glCreateRenderbuffers(1, name);
    // A count of 0 gives plain single-sample storage; the resolve buffer and the non-multisampled
    // case use it.
    glNamedRenderbufferStorageMultisample(*name, count, format, static_cast<GLsizei>(w),
                                          static_cast<GLsizei>(h));
  };
  makeBuffer(&colorBuffer, GL_RGBA8, samples);
  makeBuffer(&depthBuffer, GL_DEPTH24_STENCIL8, samples);
  glCreateFramebuffers(1, &frameBuffer);
  glNamedFramebufferRenderbuffer(frameBuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer);
  glNamedFramebufferRenderbuffer(frameBuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer);
  bool complete = glCheckNamedFramebufferStatus(frameBuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (samples > 0) {
    // A multisampled picture is resolved into a plain one before it is read.
    makeBuffer(&resolveColorBuffer, GL_RGBA8, 0);
    glCreateFramebuffers(1, &resolveFrameBuffer);
    glNamedFramebufferRenderbuffer(resolveFrameBuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   resolveColorBuffer);
    complete = complete &&
               glCheckNamedFramebufferStatus(resolveFrameBuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  // An incomplete framebuffer or any GL error leaves no targets at all and sizes of 0.
  if (!complete || glGetError() != GL_NO_ERROR) {
    DestroyTargets();
    return false;
  }
  targetWidth = w;
  targetHeight = h;
  // Binding for both drawing and reading sends every later clear and draw into the offscreen
  // picture.
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
  return true;
}

void Device::SetViewport(const Viewport& v) {
  // Kept for DrawScreenTriangles, whose shader maps panel pixels through this rectangle.
  viewport = v;
  // With the upper-left origin window row 0 is the top of the picture.
  glViewport(v.x, v.y, v.width, v.height);
}

void Device::SetScissor(const Viewport* rect) {
  if (rect == nullptr) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect->x, rect->y, rect->width, rect->height);
}

void Device::ClearDepthStencil(float depth, int32_t stencil) {
  // Clears obey the depth write mask, so it is turned on first, and it stays on afterwards.
  glDepthMask(GL_TRUE);
  // Clears frameBuffer directly, so EnsureTargetSize must have made one; the scissor still
  // applies.
  glClearNamedFramebufferfi(frameBuffer, GL_DEPTH_STENCIL, 0, depth, stencil);
}

std::unique_ptr<VertexBuffer> Device::CreateVertexBuffer(VertexLayout layout, const void* data,
                                                         size_t bytes) {
  // Nothing is made for empty data or when the context cannot be made current.
  if (bytes == 0 || !MakeCurrent()) return nullptr;
  std::unique_ptr<VertexBuffer> vb(new VertexBuffer());
  // Clears pending errors so the check below sees only this allocation's.
  glGetError();
  glCreateBuffers(1, &vb->buffer);
  // Flags 0 make the storage immutable and not writable from the client afterwards: the data is
  // given once, here.
  glNamedBufferStorage(vb->buffer, static_cast<GLsizeiptr>(bytes), data, 0);
  if (glGetError() != GL_NO_ERROR) return nullptr;
  // Edge has one position with stride 12. Triangle has four vec3 attributes at offsets 0, 12, 24
  // and 36, with stride 48.
  const int attributes = layout == VertexLayout::Edge ? 1 : 4;
  const GLsizei stride = static_cast<GLsizei>(attributes * 3 * sizeof(float));
  glCreateVertexArrays(1, &vb->vertexArray);
  glVertexArrayVertexBuffer(vb->vertexArray, 0, vb->buffer, 0, stride);
  for (int a = 0; a < attributes; ++a) {
    glEnableVertexArrayAttrib(vb->vertexArray, a);
    glVertexArrayAttribFormat(vb->vertexArray, a, 3, GL_FLOAT, GL_FALSE,
                              static_cast<GLuint>(a * 3 * sizeof(float)));
    glVertexArrayAttribBinding(vb->vertexArray, a, 0);
  }
  return vb;
}

void Device::Draw(const VertexBuffer& buffer, Primitive primitive, uint32_t vertexCount) {
  // Draws vertexCount vertices from the start of the buffer with whatever program and state the
  // caller set; line lists take them in pairs.
  glBindVertexArray(buffer.vertexArray);
  glDrawArrays(primitive == Primitive::Triangles ? GL_TRIANGLES : GL_LINES, 0,
               static_cast<GLsizei>(vertexCount));
}

void Device::DrawScreenTriangles(const ScreenVertex* vertices, uint32_t count, bool blend, bool depthTest) {
  if (count == 0) return;
  const size_t bytes = count * sizeof(ScreenVertex);
  // Example: a first call with 100 vertices allocates 1600 bytes, and a later one with 150 (2400
  // bytes) grows it to max(2400, 3200) = 3200. Reallocation discards the old contents, which are
  // rewritten at once anyway.
  if (bytes > screenBufferBytes) {
    // Grown by doubling; the buffer is reused from frame to frame.
    screenBufferBytes = std::max(bytes, 2 * screenBufferBytes);
    glNamedBufferData(screenBuffer, static_cast<GLsizeiptr>(screenBufferBytes), nullptr, GL_STREAM_DRAW);
  }
  glNamedBufferSubData(screenBuffer, 0, static_cast<GLsizeiptr>(bytes), vertices);
  glUseProgram(screenProgram);
  // The viewport as x, y, width and height; the shader maps x = viewport.x to -1 and x =
  // viewport.x + width to +1.
  glUniform4f(screenViewportLocation, static_cast<float>(viewport.x), static_cast<float>(viewport.y),
              static_cast<float>(viewport.width), static_cast<float>(viewport.height));
  // Overrides the fill and cull state that effect passes set, so screen triangles are always
  // filled and two-sided.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glDisable(GL_CULL_FACE);
  if (blend) glEnable(GL_BLEND);
  if (!depthTest) glDisable(GL_DEPTH_TEST);
  glBindVertexArray(screenVertexArray);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
  // Restores the defaults from Init whatever the flags were; the screen program stays bound.
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

bool Device::ReadPixels(uint32_t* destination, uint32_t pitch, uint32_t width, uint32_t height) {
  // Reads larger than the targets, or rows wider than pitch, are refused before any GL call.
  if (!MakeCurrent() || destination == nullptr || width > targetWidth || height > targetHeight ||
      width > pitch)
    return false;
  // A reset reported by the driver marks the device lost for good, so every later MakeCurrent
  // fails.
  if (glGetGraphicsResetStatus() != GL_NO_ERROR) {
    lost = true;
    return false;
  }
  // Clears pending errors so the result reflects only this read.
  glGetError();
  GLuint source = frameBuffer;
  const GLint w = static_cast<GLint>(width), h = static_cast<GLint>(height);
  if (samples > 0) {
    // Only the requested w x h corner is resolved, into the same place in the plain buffer.
    glBlitNamedFramebuffer(frameBuffer, resolveFrameBuffer, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    source = resolveFrameBuffer;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  // Row length in pixels, so each row starts pitch words after the previous one.
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch));
  // Window row 0 is the picture's top row, so rows arrive top first, as the bitmap wants.
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, destination);
  // Reset so that later reads use packed rows, and the read binding goes back to the main
  // framebuffer.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frameBuffer);
  // Catches errors from the blit as well as from the read.
  return glGetError() == GL_NO_ERROR;
}

}  // namespace gl
