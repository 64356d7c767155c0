#pragma once
// A small scene that renders in moments: a sphere and a ground plane under a sky light of
// two samples per pattern, one sample per pixel, the camera framing the sphere.

#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"

// Makes `scene` the small scene: width x height at `samples` per pixel side, buckets of
// `bucketSize` (0: as the scene has them), a sphere and a ground plane each on a material of
// its own, camera 0 framing the sphere.
inline void AddSmallRenderScene(T_Scene3D* scene, int32_t width, int32_t height, int32_t samples = 1,
                                int32_t bucketSize = 0) {
  T_RenderSettings settings;
  scene->GetRenderSettings(&settings);
  settings.Width = width;
  settings.Height = height;
  settings.SamplesPerPixel = samples;
  settings.SkyLightQuality = 2;
  settings.GILevel = 0;
  if (bucketSize > 0) settings.BucketSize = bucketSize;
  scene->SetRenderSettings(&settings);
  scene->AddObject(new T_GeomSphere(40.0f, 12), scene->AddMaterial());
  scene->AddObject(new T_GeomPlane(300.0f, 300.0f), scene->AddMaterial());
  scene->GetCamera(0)->FocusOn(0.0, 0.0, 0.0, 60.0);
}

struct TestScene {
  TestScene(int32_t width, int32_t height) {
    AddSmallRenderScene(&Scene, width, height);
    Scene.GetCamera(0)->SetSizes(uint32_t(width), uint32_t(height), uint32_t(width), uint32_t(height));
  }

  T_Scene3D Scene;
};
