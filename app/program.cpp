#include "app/program.h"

#include <csignal>
#include <exception>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "app/about_form.h"
#include "app/asset_tracking_form.h"
#include "app/frame_buffer_form.h"
#include "app/geometry_form.h"
#include "app/main_form.h"
#include "app/material_editor_form.h"
#include "app/owned_window.h"
#include "app/render_settings_form.h"
#include "app/style.h"
#include "app/transform_tool_form.h"
#include "platform/dialogs.h"
#include "platform/key_filter.h"

namespace {

// Shows an exception that escaped the program: its message, or an empty one when it is not
// a standard exception.
void ShowException(const char* what) {
  dialogs::MessageBox(nullptr, QString::fromUtf8(what), QString(), dialogs::MB_OK | dialogs::MB_ICONERROR);
}

// An exception thrown by a handler is shown, and the program goes on, as the window library's
// application handler does.
class LunedraApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      ShowException(e.what());
    } catch (...) {
      ShowException("");
    }
    return false;
  }
};

// A termination request (SIGTERM, SIGINT) ends the message loop, so the program still stops
// its render thread and releases everything in order. The handler only writes a byte to a
// socket that the window thread watches.
int TerminationSockets[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(TerminationSockets[0], &byte, 1);
}

std::unique_ptr<QSocketNotifier> WatchTerminationSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, TerminationSockets) != 0) return nullptr;
  auto notifier = std::make_unique<QSocketNotifier>(TerminationSockets[1], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&app] {
    char byte;
    [[maybe_unused]] const ssize_t read = ::read(TerminationSockets[1], &byte, 1);
    app.exit(0);
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return notifier;
}

// Shows the main window maximised, as its form asks. Where no window manager maximises it (a
// bare X server), it opens at its own size, so that size must fit the available area of its
// screen: there nobody can move or resize a window to reach a part beyond the screen's edge.
void ShowMainWindow(TFormMain* main) {
  main->resize(main->size().boundedTo(OwnedWindow_LargestClientSize(*main)));
  main->showMaximized();
}

}  // namespace

void ProgramWindows::Create() {
  // The first window is the main window; its start-up runs before any other window exists.
  auto* formMain = new TFormMain;
  windows_.emplace_back(formMain);
  const auto own = [&](QWidget* window, OwnedPlace place) {
    windows_.emplace_back(window);
    OwnedWindow_PlaceOnFirstShow(window, formMain, place);
  };
  own(Form_Material_Editor = new TForm_Material_Editor(formMain), OwnedPlace::Centred);
  own(new TForm_TransformTool(formMain), OwnedPlace::BesidePanel);
  own(new TForm_Object3D_Properties(formMain), OwnedPlace::BesidePanel);
  own(new TForm_RenderSettings(formMain), OwnedPlace::BesidePanel);
  own(new TForm_FrameBuffer(formMain), OwnedPlace::Centred);
  own(new TForm_AssetTracking(formMain), OwnedPlace::Centred);
  // The About box centres itself on the main window, as a dialog does.
  windows_.emplace_back(Form_About = new TForm_About(formMain));
}

ProgramWindows::~ProgramWindows() { Destroy(); }

void ProgramWindows::Destroy() {
  while (!windows_.empty()) windows_.pop_back();
}

TFormMain* ProgramWindows::Main() const {
  return windows_.empty() ? nullptr : static_cast<TFormMain*>(windows_.front().get());
}

int LunedraMain(int argc, char** argv, const std::function<void()>& started) {
  LunedraApplication app(argc, argv);
  keys::KeyStateFilter keyFilter;
  app.installEventFilter(&keyFilter);
  // The main window's close ends the program, even while other windows are open.
  app.setQuitOnLastWindowClosed(false);
  const std::unique_ptr<QSocketNotifier> terminationWatch = WatchTerminationSignals(app);

  ProgramWindows windows;
  try {
    Style_ApplyAuric(app);
    QApplication::setApplicationDisplayName(QString());
    windows.Create();
    ShowMainWindow(windows.Main());
    if (started) QTimer::singleShot(0, windows.Main(), started);
    app.exec();
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("");
  }
  windows.Destroy();
  ReleaseProgramState();
  return 0;
}
