// Viewport drawing speed: frames per second of the hardware (OpenGL) and software (GDI)
// displayers at 1280 x 720, perspective, shaded with the grid, Gouraud, no wireframe, for
// (a) 40 primitives of every kind and (b) a fixed mesh of about a million triangles; the
// time of the first draw of (b), which builds its cache; and the frame rate while an object
// moves every frame (a move rebuilds nothing). One figure a line. Decides nothing.
//
// Usage: bench_viewport [seconds per figure, default 2] [nomsaa or msaa] [effect file]

#include <sys/resource.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "bench/viewport_scene.h"
#include "scene/fixed_mesh.h"
#include "viewport/displayer_dx9.h"
#include "viewport/displayer_gdi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1280, kHeight = 720;

class BenchWindow final : public gdi::Window {
 public:
  BenchWindow() {
    bitmap = gdi::CreateDIBSection(kWidth, kHeight, &bits);
    dc = gdi::CreateCompatibleDC(nullptr);
    gdi::SelectObject(dc, bitmap);
  }
  ~BenchWindow() {
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bitmap);
  }
  gdi::HDC AcquireDC() override { return dc; }
  void ReleaseDC(gdi::HDC) override {}

 private:
  uint32_t* bits = nullptr;
  gdi::HBITMAP bitmap;
  gdi::HDC dc;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Prints the frames per second of draw() over about `seconds`, after one warm-up frame, and
// the processor time a frame takes over all threads (on a busy machine the frame rate drops
// while waiting for processors; the processor time tells the work apart from the wait).
void Measure(const char* what, const std::function<void()>& draw, double seconds) {
  draw();
  int frames = 0;
  const double cpuStart = CpuSeconds();
  const auto start = Clock::now();
  do {
    draw();
    ++frames;
  } while (Seconds(Clock::now() - start) < seconds);
  std::printf("%s: %.1f frames/s\n", what, frames / Seconds(Clock::now() - start));
  std::printf("%s, processor time per frame: %.2f ms\n", what, (CpuSeconds() - cpuStart) * 1e3 / frames);
}

void SetUpView(T_Viewport3DView* view) {
  T_CameraState state;
  view->GetCameraState(&state);
  state.DisplayFlags = VIEWFLAG_SHADED | VIEWFLAG_GRID;
  state.ShadeStyle = SHADE_GOURAUD;
  view->SetCameraState(&state);
  view->SetSizes(kWidth, kHeight, kWidth, kHeight);
}

std::string ReadFile(const char* path) {
  std::string text;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc > 2 && std::string(argv[2]) == "nomsaa") gl::SetMultisampleAllowed(false);
  BenchWindow window;
  const std::string effect = ReadFile(argc > 3 ? argv[3] : LUNEDRA_VIEWPORT_EFFECT);
  std::unique_ptr<T_Displayer3D_DX9> gl(T_Displayer3D_DX9::Create(&window, effect.c_str()));
  std::unique_ptr<T_Displayer3D_GDI> gdi(T_Displayer3D_GDI::Create(&window));
  if (gl == nullptr) {
    std::printf("hardware displayer unavailable\n");
    return 1;
  }
  std::printf("hardware displayer samples per pixel: %d\n", gl->GetDevice()->GetSampleCount());

  T_Viewport3DView view;
  SetUpView(&view);
  T_Scene3D primitives;
  AddPrimitives(&primitives);
  int64_t faces = 0;
  for (int i = 0; i < primitives.GetObjectCount(); ++i) {
    T_MeshBuffer* m = primitives.GetObject(i)->BuildRenderMesh(nullptr);
    faces += Mesh_GetFaceCount(m);
    Mesh_Free(m);
  }
  std::printf("triangles of the 40 primitives: %lld\n", static_cast<long long>(faces));
  auto drawGl = [&](T_Scene3D* scene) { return [&, scene] { gl->Draw(scene, &view, &window, {0, 0}); }; };
  auto drawGdi = [&](T_Scene3D* scene) { return [&, scene] { gdi->Draw(scene, &view, &window, {0, 0}); }; };
  T_Scene3D empty;
  Measure("hardware, empty scene", drawGl(&empty), seconds);
  Measure("gdi, empty scene", drawGdi(&empty), seconds);
  Measure("hardware, 40 primitives", drawGl(&primitives), seconds);
  T_Object3D* moving = primitives.GetObject(4);
  float x = 0.0f;
  const int builtBefore = gl->GetCacheBuildCount();
  Measure("hardware, 40 primitives, one moving", [&] {
    moving->SetPosition({x += 0.01f, 0.0f, 5.0f});
    gl->Draw(&primitives, &view, &window, {0, 0});
  }, seconds);
  std::printf("hardware, entries rebuilt while moving: %d\n", gl->GetCacheBuildCount() - builtBefore);
  Measure("gdi, 40 primitives", drawGdi(&primitives), seconds);
  Measure("gdi, 40 primitives, one moving", [&] {
    moving->SetPosition({x += 0.01f, 0.0f, 5.0f});
    gdi->Draw(&primitives, &view, &window, {0, 0});
  }, seconds);

  // (b): a grid of 708 x 708 cells, two triangles each (1,002,528), 100 units across.
  T_Scene3D big;
  T_MeshBuffer* mesh = nullptr;
  Mesh_CreatePlaneGrid(&mesh, 708, 708);
  auto* fixed = new T_GeomFixedMesh();
  fixed->AdoptMesh(mesh);
  fixed->SetScale({100.0f, 100.0f, 1.0f});
  fixed->SetPosition({-50.0f, -50.0f, 1.0f});
  big.AddObject(fixed, big.AddMaterial());
  std::printf("mesh triangles: %d\n", Mesh_GetFaceCount(mesh));
  auto start = Clock::now();
  gl->Draw(&big, &view, &window, {0, 0});
  std::printf("hardware, first draw of the mesh (cache build): %.3f s\n", Seconds(Clock::now() - start));
  Measure("hardware, mesh", drawGl(&big), seconds);
  start = Clock::now();
  gdi->Draw(&big, &view, &window, {0, 0});
  std::printf("gdi, first draw of the mesh (cache build): %.3f s\n", Seconds(Clock::now() - start));
  Measure("gdi, mesh", drawGdi(&big), seconds);
  return 0;
}
