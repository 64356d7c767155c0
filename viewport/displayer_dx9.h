#pragma once
// The hardware viewport driver (the user knows it as "DirectX"): every object shaded by the
// viewport effect on the OpenGL device, outlines for the selection and the wireframe view,
// the grid and tripod as wide lines, gradients and frame as rectangles; the picture is read
// back into a canvas, the labels are written onto it with the 2D layer and it is shown in
// the window. Per-object vertex buffers are cached by revision stamp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dib_canvas.h"
#include "platform/gl_device.h"
#include "platform/gl_effect.h"
#include "platform/gl_line.h"
#include "viewport/displayer.h"

inline constexpr char kDx9Caption[] = "VelmoraRender3D";

class T_Displayer3D_DX9 final : public T_Displayer3D {
 public:
  // A working displayer, or null after the construction's message (no OpenGL 4.5 core
  // context, or an effect that does not compile).
  static T_Displayer3D_DX9* Create(gdi::HWND window, const char* effectSource);
  // *result: 0 when usable, negative when not.
  T_Displayer3D_DX9(gdi::HWND window, const char* effectSource, int* result);
  ~T_Displayer3D_DX9() override;
  T_Displayer3D_DX9(const T_Displayer3D_DX9&) = delete;
  T_Displayer3D_DX9& operator=(const T_Displayer3D_DX9&) = delete;

  void Draw(T_Scene3D* scene, T_Viewport3DView* view, gdi::HWND window, gdi::POINT cursor) override;

  // Rebuilds the entries whose objects' stamps changed; returns how many were built.
  int SyncMeshCache(const T_Scene3D* scene);

  // For tests and benchmarks: the picture of the last draw, the entries built so far, the
  // device.
  const T_DibCanvas* GetCanvas() const { return Canvas; }
  int GetCacheBuildCount() const { return BuildCount; }
  gl::Device* GetDevice() const { return Device.get(); }

 private:
  struct MeshEntry : T_CacheSlot {
    std::unique_ptr<gl::VertexBuffer> Edges;      // line list, two vertices per segment
    std::unique_ptr<gl::VertexBuffer> Triangles;  // three vertices per face
    uint32_t EdgeCount = 0;
    uint32_t FaceCount = 0;
  };
  struct TextItem {
    char16_t Text[kHeaderLabelCapacity];
    gdi::RECT Rect;
    uint32_t Format;
    gdi::COLORREF Color;
  };
  enum Param {
    kWorldViewProj,
    kWorld,
    kCamera,
    kDiffuse,
    kSpecular,
    kSpecularLevel,
    kSpecularPwrUp,
    kSpecularPwrDn,
    kInvViewWidth,
    kInvViewHeight,
    kWireframe,
    kCartoon,
    kShadeSmooth,
    kNormalMode,
    kParamCount
  };

  static void ReleaseEntry(MeshEntry& entry);
  void BuildMeshEntry(MeshEntry& entry, const T_Object3D& object);
  void FillMeshEntry(MeshEntry& entry, const T_MeshBuffer* mesh, const T_WireMesh* wire);
  // Device, effect and line for the window; the code of the first step that fails.
  int CreateDeviceObjects(std::string* effectErrors);
  void DrawObject(const T_Scene3D* scene, const T_Viewport3DView* view, int index, const MeshEntry& entry,
                  const T_Matrix4x4f& viewProjection, const T_Matrix4x4f& camera);
  void QueueText(const char16_t* text, int length, const gdi::RECT& rect, uint32_t format,
                 gdi::COLORREF color);
  // Reads the picture back, writes the queued text on it and shows it; false when the
  // device is lost.
  bool Present(uint32_t width, uint32_t height, gdi::HWND window);
  // A lost device is made again (with its effect and line) while the window has the focus.
  void Recover(gdi::HWND window);

  gdi::HWND Window;
  std::string EffectSource;
  std::unique_ptr<gl::Device> Device;
  std::unique_ptr<gl::Effect> Effect;
  std::unique_ptr<gl::Line> Line;
  int Handles[kParamCount] = {};
  T_DibCanvas* Canvas = nullptr;
  std::vector<MeshEntry> MeshCache;
  std::vector<TextItem> Texts;  // labels of the frame being drawn, reused
  int BuildCount = 0;
};
