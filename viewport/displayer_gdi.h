#pragma once
// The software viewport driver: flat-shaded polygon outlines of every object painted with
// the 2D layer into an off-screen canvas, in scene order without a depth buffer, then
// blitted to the window. It needs nothing but the 2D layer, so it is always there.

#include <cstdint>
#include <vector>

#include "core/dib_canvas.h"
#include "scene/material.h"
#include "viewport/displayer.h"

// Draw flags handed from the draw loop to DrawObject.
inline constexpr uint32_t kGdiDrawFill = 1;            // the view is shaded
inline constexpr uint32_t kGdiDrawOutline = 2;         // selected, or the view shows wireframe
inline constexpr uint32_t kGdiDrawSelected = 4;        // outline pen 2 pixels wide
inline constexpr uint32_t kGdiDrawNormal = 8;          // colour by normal
inline constexpr uint32_t kGdiDrawFlatColor = 0x2710;  // unlit colour; tested as a mask

class T_Displayer3D_GDI final : public T_Displayer3D {
 public:
  static T_Displayer3D_GDI* Create(gdi::HWND window);
  explicit T_Displayer3D_GDI(gdi::HWND window);
  ~T_Displayer3D_GDI() override;
  T_Displayer3D_GDI(const T_Displayer3D_GDI&) = delete;
  T_Displayer3D_GDI& operator=(const T_Displayer3D_GDI&) = delete;

  void Draw(T_Scene3D* scene, T_Viewport3DView* view, gdi::HWND window, gdi::POINT cursor) override;

  // Rebuilds the wire meshes whose objects' stamps changed; returns how many were built.
  int SyncWireCache(const T_Scene3D* scene);
  void DrawGrid(T_DibCanvas* canvas, const T_Viewport3DView* view);
  void DrawObject(T_DibCanvas* canvas, const T_Viewport3DView* view, const T_Object3D* object,
                  const T_Material* material, uint32_t flags, const T_WireMesh* wire);

  // The off-screen image of the last draw (for tests and benchmarks).
  const T_DibCanvas* GetCanvas() const { return Canvas; }
  // Wire meshes built since the displayer was made.
  int GetCacheBuildCount() const { return BuildCount; }

 private:
  struct WireEntry : T_CacheSlot {
    T_WireMesh* Wire = nullptr;
  };
  static void ReleaseEntry(WireEntry& entry);

  gdi::HWND Window;
  T_DibCanvas* Canvas;
  std::vector<WireEntry> WireCache;
  int BuildCount = 0;
  // Scratch of DrawObject, kept so that drawing allocates nothing once warmed up.
  std::vector<T_Vector3f> PolygonVertices;
  std::vector<gdi::POINT> PolygonPoints;
};
