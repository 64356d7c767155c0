// The program's windows as a person feels them: the time from the start of main() to the
// first viewport frame, from clicking Render to the first bucket shown in the frame-buffer
// window (default scene), from choosing a scene file of a 1 M-triangle mesh (about 62 MB) in
// the Open dialog to the viewport frame that shows it, and from choosing a 1 M-triangle OBJ
// file (about 100 MB) in Merge OBJ's dialog to the frame that shows it. Dialogs are answered
// by a script. Prints one figure a line; decides nothing.
//
// Usage: bench_windows [--folder=<folder for the generated files>]
// Runs on the platform QT_QPA_PLATFORM names (offscreen when unset); under xvfb-run with
// QT_QPA_PLATFORM=xcb the windows are real X windows.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QPushButton>

#include "app/app_state.h"
#include "app/frame_buffer_form.h"
#include "app/main_form.h"
#include "app/render_settings_form.h"
#include "app/style.h"
#include "app/viewport_panel.h"
#include "bench/bench_args.h"
#include "bench/bench_events.h"
#include "bench/bench_obj.h"
#include "platform/key_filter.h"
#include "render/render_manager.h"
#include "scene/fixed_mesh.h"
#include "scene/obj_import.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/support/scripted_dialogs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// The event loop until `done` holds or 60 seconds pass; false on time-out.
bool WaitFor(const std::function<bool()>& done) { return WaitForEvents(done, 60.0); }

void Print(const char* what, double seconds) {
  if (seconds < 0.0) {
    std::printf("%s: failed\n", what);
  } else {
    std::printf("%s: %.3f s\n", what, seconds);
  }
}

// Triggers `command` and measures until the viewport has been painted once more.
double UntilViewportFrame(PaintCounter& viewport, const std::function<void()>& command) {
  const int before = viewport.count;
  const Clock::time_point start = Clock::now();
  command();
  return WaitFor([&] { return viewport.count > before; }) ? SecondsSince(start) : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point programStart = Clock::now();
  const std::string defaultFolder =
      fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  BenchArgs args(
      "Start-up, render, Open and Merge OBJ as the windows show them.",
      {{"folder", defaultFolder, "folder for the generated scene and OBJ files (removed at the end)"}});
  args.Parse(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  keys::KeyStateFilter keyFilter;
  app.installEventFilter(&keyFilter);
  app.setQuitOnLastWindowClosed(false);
  ScriptedDialogs dialogs;
  Style_ApplyAuric(app);

  auto form = std::make_unique<TFormMain>();
  auto renderSettings = std::make_unique<TForm_RenderSettings>();
  auto frameBuffer = std::make_unique<TForm_FrameBuffer>();
  PaintCounter viewport(form->ViewportPanel);
  form->showMaximized();
  const bool started = WaitFor([&] { return viewport.count > 0; });
  std::printf("# takes about %s on an 8-core machine\n", "5 seconds");
  std::printf("viewport driver: %s\n",
              Dx9Displayer != nullptr && CurrentDisplayer == &Dx9Displayer ? "DirectX" : "GDI");
  Print("start to first viewport frame", started ? SecondsSince(programStart) : -1.0);

  // Render: the default scene with a sphere on a plane (it starts with no object, and a scene
  // without one is not rendered), cancelled once its first bucket is on the screen.
  MainScene->AddObject(new T_GeomPlane(200.0f, 200.0f), MainScene->AddMaterial());
  MainScene->AddObject(new T_GeomSphere(30.0f, 32), MainScene->AddMaterial());
  PaintCounter frames(frameBuffer.get());
  Clock::time_point start = Clock::now();
  form->Button_Render->click();
  const bool shown = WaitFor([&] { return MainRenderManager->GetProgress() > 0 && frames.count > 0; });
  Print("render click to first bucket shown", shown ? SecondsSince(start) : -1.0);
  form->Button_CancelRender->click();
  WaitFor([&] { return MainRenderManager->IsRendering() == 0 && form->Button_Render->isVisible(); });

  // The files: a 1 M-triangle mesh as OBJ text and as a scene holding it as a fixed mesh.
  const fs::path folder = args.Text("folder");
  const std::string stem = "bench_windows_" + std::to_string(getpid());
  const fs::path objPath = folder / (stem + ".obj"), scenePath = folder / (stem + ".lndrs");
  const std::string obj = GridObj(1000, 500);
  std::ofstream(objPath, std::ios::binary).write(obj.data(), std::streamsize(obj.size()));
  {
    T_MeshBuffer* mesh = nullptr;
    T_Scene3D scene;
    if (ObjText_LoadMesh(obj.c_str(), &mesh) == kStatusOk) {
      auto* object = new T_GeomFixedMesh();
      object->AdoptMesh(mesh);
      scene.AddObject(object, scene.AddMaterial());
      scene.SaveToFile(scenePath.u16string());
    }
  }
  std::error_code error;
  std::printf("scene file: %.1f MB, OBJ file: %.1f MB\n", double(fs::file_size(scenePath, error)) / 1e6,
              double(fs::file_size(objPath, error)) / 1e6);

  dialogs.messageAnswers = {dialogs::IDNO};  // the save prompt before Open: do not save
  dialogs.fileAnswers = {dialogs::FileAnswer{QString::fromStdString(scenePath.string()), 1}};
  Print("open scene to its first viewport frame",
        UntilViewportFrame(viewport, [&] { form->MenueItem_Load3DFile->trigger(); }));
  const bool opened = MainScene->GetObjectCount() == 1;

  dialogs.messageAnswers = {dialogs::IDNO};
  form->New1->trigger();
  dialogs.fileAnswers = {dialogs::FileAnswer{QString::fromStdString(objPath.string()), 1}};
  Print("merge OBJ to its first viewport frame",
        UntilViewportFrame(viewport, [&] { form->OBJ1->trigger(); }));
  const bool merged = MainScene->GetObjectCount() == 1;
  if (!opened || !merged) std::printf("open or merge did not add the mesh\n");

  fs::remove(objPath, error);
  fs::remove(scenePath, error);
  frameBuffer.reset();
  renderSettings.reset();
  dialogs.messageAnswers = {dialogs::IDNO};
  form.reset();
  ReleaseProgramState();
  return opened && merged && started && shown ? 0 : 1;
}
