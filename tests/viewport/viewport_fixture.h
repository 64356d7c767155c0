#pragma once
// What the displayer tests share: a window that shows into a bitmap of its own, views set
// up for exact pixels, and small scenes.

#include <cstdint>

#include "platform/gdi.h"
#include "scene/material.h"
#include "scene/prim_flat.h"
#include "scene/scene3d.h"
#include "scene/view3d.h"
#include "tests/platform/surface.h"

// A window whose image is a plain bitmap; counts the frames shown.
class TestWindow final : public gdi::Window {
 public:
  TestWindow(int32_t w, int32_t h) : surface(w, h) { surface.FillWords(0xABABABABu); }
  gdi::HDC AcquireDC() override { return surface.dc; }
  void ReleaseDC(gdi::HDC) override { ++frames; }

  Surface surface;
  int frames = 0;
};

// A view of the given panel and image sizes, with the given type, flags and style. In the
// top view at the default distance one world unit is one pixel when the render rectangle is
// 300 pixels wide (the visible half-width is the camera distance, 150).
inline void SetUpView(T_Viewport3DView* view, uint32_t panelW, uint32_t panelH, uint32_t imageW,
                      uint32_t imageH, int32_t viewType, int32_t flags, int32_t style) {
  view->Init();
  T_CameraState state;
  view->GetCameraState(&state);
  state.ViewType = viewType;
  state.DisplayFlags = flags;
  state.ShadeStyle = style;
  view->SetCameraState(&state);
  view->SetSizes(imageW, imageH, panelW, panelH);
}

// Adds a plane of the size at the height z with a material of its own in the colour.
inline int AddPlane(T_Scene3D* scene, float size, float z, T_Vector4f color) {
  T_Material* material = nullptr;
  const int materialIndex = scene->AddMaterial(&material);
  T_MaterialParams params;
  material->GetParams(&params);
  params.DiffuseColor = color;
  material->SetParams(&params);
  auto* plane = new T_GeomPlane(size, size);
  plane->SetPosition({0.0f, 0.0f, z});
  return scene->AddObject(plane, materialIndex);
}

// The colour of a canvas word as a COLORREF (the fourth byte left out).
inline gdi::COLORREF ColorRefOfWord(uint32_t w) { return (w >> 16 & 0xFF) | (w & 0xFF00) | (w & 0xFF) << 16; }

// The cache protocol as both drivers must follow it, through draw() and the driver's count
// of entries built: a move rebuilds nothing, a size change rebuilds that object, deleting
// object 0 rebuilds the two that move down.
template <class Displayer, class DrawFn>
void ExpectCacheFollowsStamps(T_Scene3D* scene, const Displayer& displayer, DrawFn draw) {
  for (int i = 0; i < 3; ++i) AddPlane(scene, 10.0f, 0.0f, {1, 1, 1, 1});
  draw();
  EXPECT_EQ(displayer.GetCacheBuildCount(), 3);
  scene->GetObject(0)->SetPosition({1, 2, 3});
  scene->GetObject(0)->SetRotation({0, 0, 45});
  draw();
  EXPECT_EQ(displayer.GetCacheBuildCount(), 3);
  static_cast<T_GeomPlane*>(scene->GetObject(0))->SetWidth(5.0f);
  draw();
  EXPECT_EQ(displayer.GetCacheBuildCount(), 4);
  scene->SetSelected(0);
  scene->DeleteSelected();
  draw();
  EXPECT_EQ(displayer.GetCacheBuildCount(), 6);
}
