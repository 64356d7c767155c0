// The entry point: the application, the key-state filter, the visual style, the windows in
// their order, the message loop, and an orderly end.

#include <exception>
#include <memory>

#include <QApplication>

#include "app/frame_buffer_form.h"
#include "app/geometry_form.h"
#include "app/main_form.h"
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

}  // namespace

int main(int argc, char** argv) {
  LunedraApplication app(argc, argv);
  keys::KeyStateFilter keyFilter;
  app.installEventFilter(&keyFilter);
  // The main window's close ends the program, even while other windows are open.
  app.setQuitOnLastWindowClosed(false);

  std::unique_ptr<TFormMain> formMain;
  std::unique_ptr<TForm_TransformTool> formTransformTool;
  std::unique_ptr<TForm_Object3D_Properties> formObject3DProperties;
  std::unique_ptr<TForm_RenderSettings> formRenderSettings;
  std::unique_ptr<TForm_FrameBuffer> formFrameBuffer;
  try {
    Style_ApplyAuric(app);
    QApplication::setApplicationDisplayName(QString());
    // The windows in their order; the first is the main window, and its start-up runs before
    // any other window exists.
    formMain = std::make_unique<TFormMain>();
    formTransformTool = std::make_unique<TForm_TransformTool>();
    formObject3DProperties = std::make_unique<TForm_Object3D_Properties>();
    formRenderSettings = std::make_unique<TForm_RenderSettings>();
    formFrameBuffer = std::make_unique<TForm_FrameBuffer>();
    formMain->showMaximized();
    app.exec();
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("");
  }
  formFrameBuffer.reset();
  formRenderSettings.reset();
  formObject3DProperties.reset();
  formTransformTool.reset();
  formMain.reset();
  ReleaseProgramState();
  return 0;
}
