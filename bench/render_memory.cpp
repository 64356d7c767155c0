// The program's memory around renders, as the process holds it: the whole program
// (LunedraMain) runs in this process and is driven through its windows. Prints the resident
// size (VmRSS) idle before any render, idle after a render of each size asked for, and idle
// after File > New; beside it the memory the allocator holds freed (what it could give back)
// and the part of the growth that the finished image explains (its float pixels and display
// canvas, 20 bytes a pixel). Decides nothing.
//
// Usage: bench_render_memory [--renders=1000x700x4,3000x2000x4]
// Runs on the platform QT_QPA_PLATFORM names (offscreen when unset); under xvfb-run with
// QT_QPA_PLATFORM=xcb the windows are real X windows and the viewport's hardware driver draws.

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QPushButton>
#include <QTimer>

#include "app/app_state.h"
#include "app/main_form.h"
#include "app/program.h"
#include "bench/bench_args.h"
#include "bench/bench_events.h"
#include "render/render_manager.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/support/scripted_dialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

struct RenderSize {
  int32_t width, height, samples;
};

// "WxHxN,WxHxN,..."; empty on a malformed list.
std::vector<RenderSize> ParseSizes(const std::string& text) {
  std::vector<RenderSize> sizes;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) {
    RenderSize s{};
    char x1 = 0, x2 = 0;
    std::stringstream one(item);
    if (!(one >> s.width >> x1 >> s.height >> x2 >> s.samples) || x1 != 'x' || x2 != 'x' || s.width <= 0 ||
        s.height <= 0 || s.samples <= 0)
      return {};
    sizes.push_back(s);
  }
  return sizes;
}

// A field of /proc/self/status in MiB.
double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return -1.0;
}

double FreeHeldMiB() {
  const struct mallinfo2 info = mallinfo2();
  return double(info.fordblks) / (1024.0 * 1024.0);
}

// Idle: the event loop runs until the resident size has not fallen for a second (the render
// thread frees its buffers after the window shows the render ended), at most 20 seconds.
double IdleRss() {
  double last = StatusMiB("VmRSS");
  Clock::time_point steady = Clock::now();
  WaitForEvents(
      [&] {
        const double now = StatusMiB("VmRSS");
        if (now < last - 1.0) steady = Clock::now();
        last = now;
        return SecondsSince(steady) > 1.0;
      },
      20.0);
  return last;
}

void PrintIdle(const char* what, double rss, double before, double imageMiB) {
  std::printf("idle %s: %.0f MiB (+%.0f over idle before, image %.0f MiB, held freed %.0f MiB)\n", what, rss,
              rss - before, imageMiB, FreeHeldMiB());
}

class Session {
 public:
  Session(std::vector<RenderSize> sizes, ScriptedDialogs& dialogs)
      : sizes_(std::move(sizes)), dialogs_(dialogs) {}

  void Run() {
    TFormMain& form = *FormMain;
    const double before = IdleRss();
    PrintIdle("before a render", before, before, 0.0);
    MainScene->AddObject(new T_GeomPlane(200.0f, 200.0f), MainScene->AddMaterial());
    MainScene->AddObject(new T_GeomSphere(30.0f, 32), MainScene->AddMaterial());
    double imageMiB = 0.0;
    for (const RenderSize& size : sizes_) {
      T_RenderSettings settings;
      MainScene->GetRenderSettings(&settings);
      settings.Width = size.width;
      settings.Height = size.height;
      settings.SamplesPerPixel = size.samples;
      MainScene->SetRenderSettings(&settings);
      const Clock::time_point start = Clock::now();
      form.Button_Render->click();
      const bool ended =
          WaitForEvents([&] { return !form.Timer1->isActive() && form.Button_Render->isVisible(); }, 600);
      std::printf("render %dx%d, %dx%d samples: %.2f s%s\n", size.width, size.height, size.samples,
                  size.samples, SecondsSince(start),
                  ended && MainRenderManager->GetRenderStatus() == 0 ? "" : " (failed)");
      imageMiB = double(size.width) * size.height * 20.0 / (1024.0 * 1024.0);
      const std::string what = "after " + std::to_string(size.width) + "x" + std::to_string(size.height);
      PrintIdle(what.c_str(), IdleRss(), before, imageMiB);
    }
    dialogs_.messageAnswers = {dialogs::IDNO};  // the save prompt: do not save
    form.New1->trigger();
    PrintIdle("after File > New", IdleRss(), before, imageMiB);
    std::printf("peak: %.0f MiB\n", StatusMiB("VmHWM"));
    dialogs_.messageAnswers = {dialogs::IDNO};
    QTimer::singleShot(0, &form, [&form] { form.MenueItem_Exit->trigger(); });
  }

 private:
  std::vector<RenderSize> sizes_;
  ScriptedDialogs& dialogs_;
};

}  // namespace

int main(int argc, char** argv) {
  BenchArgs args(
      "Resident memory of the program idle before and after renders and after File > New.",
      {{"renders", "1000x700x4,3000x2000x4", "renders in turn, width x height x samples per side"}});
  args.Parse(argc, argv);
  const std::vector<RenderSize> sizes = ParseSizes(args.Text("renders"));
  if (sizes.empty()) {
    std::fprintf(stderr, "bad --renders list\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::printf("# takes about %s on an 8-core machine with the default renders\n", "a minute");
  ScriptedDialogs dialogs;
  Session session(sizes, dialogs);
  char name[] = "lunedra";
  char* programArgs[] = {name, nullptr};
  return LunedraMain(1, programArgs, [&session] { session.Run(); });
}
