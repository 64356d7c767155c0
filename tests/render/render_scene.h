#pragma once
// A small scene that renders in moments: a sphere and a ground plane under a sky light of
// two samples per pattern, one sample per pixel, the camera framing the sphere.

#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"

struct TestScene {
  TestScene(int32_t width, int32_t height) {
    T_RenderSettings settings;
    Scene.GetRenderSettings(&settings);
    settings.Width = width;
    settings.Height = height;
    settings.SamplesPerPixel = 1;
    settings.SkyLightQuality = 2;
    settings.GILevel = 0;
    Scene.SetRenderSettings(&settings);
    Scene.AddObject(new T_GeomSphere(40.0f, 12), Scene.AddMaterial());
    Scene.AddObject(new T_GeomPlane(300.0f, 300.0f), Scene.AddMaterial());
    Scene.GetCamera(0)->SetSizes(uint32_t(width), uint32_t(height), uint32_t(width), uint32_t(height));
    Scene.GetCamera(0)->FocusOn(0.0, 0.0, 0.0, 60.0);
  }

  T_Scene3D Scene;
};
