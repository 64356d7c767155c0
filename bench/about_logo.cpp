// Makes the About window's logo, app/resources/about_logo.png, with Lunedra's own renderer:
// a pale moon with a tilted blue ring, lit by a plane light and the sky, on a night-blue
// ground. Prints the render time. Run it again after a change of the renderer that should
// show in the logo, and commit the picture.
//
// Usage: bench_about_logo [--output=<picture>]   (default: about_logo.png beside the program)

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_scene.h"
#include "platform/picture.h"
#include "render/render_manager.h"
#include "render/renderer.h"
#include "scene/plane_light.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"

namespace {

constexpr int32_t kSide = 300;  // twice the window's 150 x 150, which shows it smoothly scaled

void Add(T_Scene3D* scene, T_Object3D* object, T_Vector3f position, T_Vector3f rotation, T_Vector4f diffuse) {
  AddWithMaterial(scene, object, position, rotation, [&](T_MaterialParams& p) { p.DiffuseColor = diffuse; });
}

void BuildLogo(T_Scene3D* scene) {
  Add(scene, new T_GeomSphere(38, 64), {0, 0, 0}, {0, 0, 0}, {0.9f, 0.55f, 0.18f, 1.0f});
  Add(scene, new T_GeomTorus(60, 4.5f, 0, 96, 16), {0, 0, 0}, {62, 18, 0}, {0.25f, 0.55f, 1.0f, 1.0f});
  Add(scene, new T_GeomSphere(7, 32), {-58, 30, 48}, {0, 0, 0}, {0.55f, 0.75f, 1.0f, 1.0f});
  Add(scene, new T_LightPlane(120, 120), {-120, -160, 200}, {150, 0, -30}, {1.0f, 1.0f, 1.0f, 1.0f});

  T_RenderSettings settings;
  scene->GetRenderSettings(&settings);
  settings.Width = kSide;
  settings.Height = kSide;
  settings.SamplesPerPixel = 6;
  settings.BackgroundColor = {0.004f, 0.007f, 0.03f, 1.0f};
  settings.EnvColor = {0.45f, 0.55f, 0.9f, 0.2f};
  settings.SkyLightQuality = 32;
  settings.GILevel = 1;
  scene->SetRenderSettings(&settings);

  T_Viewport3DView* camera = scene->GetCamera(0);
  camera->SetSizes(kSide, kSide, kSide, kSide);
  camera->FocusOn(0, 0, 0, 64);
  camera->Update();
}

}  // namespace

int main(int argc, char** argv) {
  BenchArgs args("Renders the About window's logo.",
                 {{"output", (ProgramFolder() / "about_logo.png").string(), "the picture to write (PNG)"}});
  args.Parse(argc, argv);
  const std::string output = args.Text("output");
  std::printf("# takes %s\n", "a few seconds");
  T_Scene3D scene;
  BuildLogo(&scene);
  T_RenderManager manager(kSide, kSide);
  const auto start = std::chrono::steady_clock::now();
  if (manager.Start(&scene) != 0) return 1;
  while (manager.IsRendering() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  manager.StopAndWait();
  std::printf("render: %.3f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (manager.GetRenderStatus() != 0 || !SaveRenderPng(manager, output)) {
    std::printf("could not make %s\n", output.c_str());
    return 1;
  }
  std::printf("logo: %s\n", output.c_str());
  return 0;
}
