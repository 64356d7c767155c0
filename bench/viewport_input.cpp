// Viewport redraws while orbiting with the mouse in the real main window: scene (a) of the
// viewport benchmark (40 primitives) in a 1280 x 720 viewport, a left-button drag of one
// pixel per move delivered through the window as the window system delivers it, each move
// followed by the paint it causes. Prints, for each driver, the redraws per second sustained
// over the drag and the redraws per move (1 when every move redraws once). One figure a line.
// Decides nothing.
//
// Usage: bench_viewport_input [seconds per figure, default 3]

#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/app_state.h"
#include "app/main_form.h"
#include "app/viewport_panel.h"
#include "bench/viewport_scene.h"
#include "viewport/displayer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;

// Counts the draws and passes them on to the driver it stands for.
class CountingDisplayer final : public T_Displayer3D {
 public:
  explicit CountingDisplayer(T_Displayer3D* inner) : inner_(inner) {}
  void Draw(T_Scene3D* scene, T_Viewport3DView* view, gdi::HWND window, gdi::POINT cursor) override {
    ++draws;
    inner_->Draw(scene, view, window, cursor);
  }
  long draws = 0;

 private:
  T_Displayer3D* inner_;
};

void Orbit(TFormMain& form, const char* what, T_Displayer3D* driver, double seconds) {
  if (driver == nullptr) {
    std::printf("%s: driver unavailable\n", what);
    return;
  }
  CountingDisplayer counter(driver);
  T_Displayer3D* counting = &counter;
  T_Displayer3D** const current = CurrentDisplayer;
  CurrentDisplayer = &counting;
  QWindow* window = form.windowHandle();
  TPanel_Viewport* panel = form.ViewportPanel;
  const QPoint centre = panel->mapTo(&form, panel->rect().center());
  QTest::mouseMove(window, centre);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centre);
  QApplication::processEvents();
  const long drawsBefore = counter.draws;
  long moves = 0;
  const auto start = Clock::now();
  double elapsed = 0.0;
  do {
    // Back and forth across 200 pixels, so the camera keeps turning within the view.
    const int step = int(moves % 400);
    const int dx = step < 200 ? step : 400 - step;
    QTest::mouseMove(window, centre + QPoint(dx - 100, 0));
    QApplication::processEvents();  // the paint the redraw asked for
    ++moves;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds);
  const long draws = counter.draws - drawsBefore;
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, centre);
  QApplication::processEvents();
  CurrentDisplayer = current;
  std::printf("orbit, %s, 40 primitives: %.1f redraws/s\n", what, draws / elapsed);
  std::printf("orbit, %s, redraws per move: %.3f\n", what, moves > 0 ? double(draws) / double(moves) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The main window would open a first argument as a scene file: it sees the program's name only.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  TFormMain form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  // A viewport of 1280 x 720 beside the command panel, rendering a 1280 x 720 image.
  form.resize(form.width() - form.ViewportPanel->width() + kWidth,
              form.height() - form.ViewportPanel->height() + kHeight);
  QTest::qWait(50);
  T_RenderSettings settings;
  MainScene->GetRenderSettings(&settings);
  settings.Width = kWidth;
  settings.Height = kHeight;
  MainScene->SetRenderSettings(&settings);
  AddPrimitives(MainScene);
  T_Viewport3DView* view = MainScene->GetCamera(0);
  view->ClearFlags(VIEWFLAG_WIREFRAME | VIEWFLAG_NORMAL_MODE);
  view->SetFlags(VIEWFLAG_SHADED | VIEWFLAG_GRID);
  view->SetShadeStyle(SHADE_GOURAUD);
  form.RedrawViewport();
  std::printf("viewport panel: %d x %d\n", form.ViewportPanel->width(), form.ViewportPanel->height());
  Orbit(form, "hardware", Dx9Displayer, seconds);
  Orbit(form, "gdi", GdiDisplayer, seconds);
  form.hide();
  ReleaseProgramState();
  return 0;
}
