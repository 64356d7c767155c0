// Makes the creation-tool icon strip that the main window ships as a resource: nine 100 x 100
// icons side by side (plane, box, pyramid, circle, cylinder, cone, sphere, torus, plane
// light), each rendered with Lunedra's own ray tracer, the normal icons in the top row and
// the highlighted ones (warm colours) in the bottom row: 900 x 200 pixels. Run once by hand
// and commit the picture; neither the build nor the tests run it.
//
// Usage: bench_create_tool_icons [--output=<picture>]   (default: create_tool_icons.png beside the program)

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_scene.h"
#include "platform/picture.h"
#include "render/render_manager.h"
#include "render/renderer.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"

namespace {

constexpr int32_t kSide = 100;
constexpr int kIcons = 9;

struct Look {
  T_Vector4f object;      // diffuse colour of the shape
  T_Vector4f background;  // rays that hit nothing
  T_Vector4f floor;       // the ground under the plane light
};
const Look kNormal = {
    {0.55f, 0.62f, 0.75f, 1.0f}, {0.035f, 0.035f, 0.04f, 1.0f}, {0.12f, 0.12f, 0.14f, 1.0f}};
const Look kSelected = {{1.0f, 0.45f, 0.08f, 1.0f}, {0.16f, 0.09f, 0.03f, 1.0f}, {0.2f, 0.12f, 0.06f, 1.0f}};

void Add(T_Scene3D* scene, T_Object3D* object, T_Vector3f position, T_Vector4f diffuse,
         T_Vector3f rotation = {}) {
  AddWithMaterial(scene, object, position, rotation, [&](T_MaterialParams& p) {
    p.DiffuseColor = diffuse;
    p.SpecularLevel = 0.35f;
    p.SpecularPeak = 8.0f;
  });
}

// Each icon's scene: the shape, and the sphere (centre, radius) the camera frames.
struct Icon {
  std::function<void(T_Scene3D*, const Look&)> build;
  T_Vector4d frame;
  bool keyLight = true;  // a large panel above and to the front-left that models the shape
};

std::vector<Icon> Icons() {
  return {
      {[](T_Scene3D* s, const Look& l) {
         Add(s, new T_GeomPlane(90, 90), {0, 0, 0}, l.object);
       },
       {0, 0, 0, 62}},
      {[](T_Scene3D* s, const Look& l) {
         Add(s, new T_GeomBox(60, 60, 60, 60, 60), {0, 0, 0}, l.object);
       },
       {0, 0, 30, 52}},
      {[](T_Scene3D* s, const Look& l) {
         Add(s, new T_GeomPyramid(70, 70, 0, 0, 70), {0, 0, 0}, l.object);
       },
       {0, 0, 30, 52}},
      {[](T_Scene3D* s, const Look& l) {
         Add(s, new T_GeomCircle(45, 48), {0, 0, 0}, l.object);
       },
       {0, 0, 0, 58}},
      {[](T_Scene3D* s, const Look& l) {
         Add(s, new T_GeomCylinder(32, 32, 70, 48), {0, 0, 0}, l.object);
       },
       {0, 0, 33, 54}},
      {[](T_Scene3D* s, const Look& l) {
         Add(s, new T_GeomCone(38, 0, 75, 48), {0, 0, 0}, l.object);
       },
       {0, 0, 33, 54}},
      {[](T_Scene3D* s, const Look& l) {
         Add(s, new T_GeomSphere(40, 48), {0, 0, 0}, l.object);
       },
       {0, 0, 0, 50}},
      {[](T_Scene3D* s, const Look& l) {
         Add(s, new T_GeomTorus(34, 13, 0, 48, 24), {0, 0, 0}, l.object);
       },
       {0, 0, 0, 56}},
      // A glowing panel (drawn as a thin, bright slab) over a floor that its light reaches.
      {[](T_Scene3D* s, const Look& l) {
         const T_Vector4f glow{3.0f, 2.3f, 0.6f, 1.0f};
         Add(s, new T_GeomBox(56, 36, 56, 36, 3), {0, 0, 42}, glow, {20, 0, 0});
         Add(s, new T_GeomPlane(120, 120), {0, 0, 0}, l.floor);
         Add(s, new T_GeomSphere(12, 32), {0, 0, 12}, l.object);
         auto* light = new T_LightPlane(56, 36);
         light->SetMultiplier(1.2);
         Add(s, light, {0, 0, 41}, {1, 1, 1, 1}, {200, 0, 0});
       },
       {0, 0, 22, 60},
       false},
  };
}

// Renders one icon into `words` (DIB words, row 0 at the top) at column `left`, row `top` of
// a strip `stride` words wide.
bool RenderIcon(T_RenderManager* manager, const Icon& icon, const Look& look, std::vector<uint32_t>* words,
                int left, int top, int stride) {
  T_Scene3D scene;
  icon.build(&scene, look);
  if (icon.keyLight) {
    auto* key = new T_LightPlane(160, 160);
    key->SetMultiplier(0.75);
    Add(&scene, key, {-70, -90, 170}, {1, 1, 1, 1}, {205, -20, 0});
  }
  T_RenderSettings settings;
  scene.GetRenderSettings(&settings);
  settings.Width = kSide;
  settings.Height = kSide;
  settings.SamplesPerPixel = 4;
  settings.BackgroundColor = look.background;
  settings.EnvColor = {0.8f, 0.85f, 0.95f, 0.35f};
  settings.SkyLightQuality = 32;
  settings.GILevel = 0;
  scene.SetRenderSettings(&settings);
  T_Viewport3DView* camera = scene.GetCamera(0);
  camera->SetSizes(kSide, kSide, kSide, kSide);
  T_CameraState state;
  camera->GetCameraState(&state);
  state.Camera.Angle[1] = 0.3;   // looking down at about 35 degrees
  state.Camera.Angle[2] = 0.15;  // and in from the front-left
  state.Camera.Fov = 0.22;       // a long lens: little perspective distortion at this size
  camera->SetCameraState(&state);
  camera->FocusOn(icon.frame.x, icon.frame.y, icon.frame.z, icon.frame.w * 0.9);

  if (manager->Start(&scene) != 0) return false;
  while (manager->IsRendering() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  manager->StopAndWait();
  if (manager->GetRenderStatus() != 0) return false;

  std::vector<T_Vector4f> row(kSide);
  for (int y = 0; y < kSide; ++y) {
    if (manager->GetImageRow(row.data(), y, 0, kSide) == nullptr) return false;
    for (int x = 0; x < kSide; ++x) {
      (*words)[size_t(top + y) * size_t(stride) + size_t(left + x)] =
          RenderManager_DisplayWord(row[size_t(x)]);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  BenchArgs args(
      "Renders the creation-tool icon strip.",
      {{"output", (ProgramFolder() / "create_tool_icons.png").string(), "the picture to write (PNG)"}});
  args.Parse(argc, argv);
  const std::string output = args.Text("output");
  std::printf("# takes %s\n", "a few seconds");
  Renderer_SetDebugOptions(0, true);
  T_RenderManager manager(64, 64);
  constexpr int kWidth = kSide * kIcons;
  std::vector<uint32_t> words(size_t(kWidth) * 2 * kSide);
  const std::vector<Icon> icons = Icons();
  for (int i = 0; i < kIcons; ++i) {
    for (int selected = 0; selected < 2; ++selected) {
      if (!RenderIcon(&manager, icons[size_t(i)], selected ? kSelected : kNormal, &words, i * kSide,
                      selected * kSide, kWidth)) {
        std::printf("icon %d could not be rendered\n", i);
        return 1;
      }
    }
  }
  const std::u16string path(output.begin(), output.end());
  if (!picture::EncodeFile(path, picture::Format::Png, kWidth, 2 * kSide, words.data())) {
    std::printf("could not write %s\n", output.c_str());
    return 1;
  }
  std::printf("icons: %s\n", output.c_str());
  return 0;
}
