// The render controls of the main window: Render, Cancel, Open FB and the timer that follows
// a running render into the frame-buffer window.

#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/app_state.h"
#include "app/frame_buffer_form.h"
#include "app/main_form.h"
#include "app/render_settings_form.h"
#include "core/system_memory.h"
#include "render/render_manager.h"
#include "scene/scene3d.h"

namespace {

QString MegaBytes(uint64_t bytes) { return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 0); }

// What a kind of object is called in a message, and the Geometry window's fields that make
// its mesh finer (none for kinds whose face count is fixed).
struct T_KindWords {
  const char* name;
  const char* finer;
};

T_KindWords KindWords(T_ObjectTypeId type) {
  switch (type) {
    case TYPEID_PLANE: return {"plane", nullptr};
    case TYPEID_PYRAMID: return {"pyramid", nullptr};
    case TYPEID_BOX: return {"box", nullptr};
    case TYPEID_CIRCLE: return {"circle", "Sides"};
    case TYPEID_SPHERE: return {"sphere", "Segments"};
    case TYPEID_CONE: return {"cone", "Sides"};
    case TYPEID_CYLINDER: return {"cylinder", "Sides"};
    case TYPEID_TORUS: return {"torus", "Segments or Sides"};
    case TYPEID_FIXEDMESH: return {"mesh", nullptr};
    case TYPEID_LIGHTPLANE: return {"plane light", nullptr};
    default: return {"object", nullptr};
  }
}

// An object whose mesh or samples no block can hold: which it is, what it is over and what
// to lower.
QString OversizedMessage(const T_OversizedObject& object) {
  const T_KindWords kind = KindWords(object.TypeId);
  const QString name = QString::fromStdU16String(object.Name);
  if ((object.TypeId & TYPECAT_LIGHT) != 0) {
    return QString(
               "The %1 \"%2\" has more samples than one light can hold (%3 x %4 in %5 patterns). "
               "Lower W_Samples, L_Samples or Patterns.")
        .arg(kind.name, name)
        .arg(object.Columns)
        .arg(object.Rows)
        .arg(object.Patterns);
  }
  QString text = QString("The %1 \"%2\" has more faces than one mesh can hold (%3 faces).")
                     .arg(kind.name, name)
                     .arg(object.Faces);
  if (kind.finer != nullptr) text += QString(" Lower %1.").arg(kind.finer);
  return text;
}

}  // namespace

QString RenderEndMessage(const T_RenderManager& manager) {
  const uint64_t available = manager.GetRenderMemoryAvailable();
  switch (const int status = manager.GetRenderStatus()) {
    case 0: return {};
    case kRenderStatusObjectTooLarge: return OversizedMessage(manager.GetOversizedObject());
    case kRenderStatusNeedsMemory:
      // Refused before it allocated anything: its estimate did not fit.
      return QString("Not enough memory for this render: it needs %1 MB, and %2 MB are available.")
          .arg(MegaBytes(manager.GetRenderMemoryNeeded()), MegaBytes(available));
    case kRenderStatusNoMemory:
      if (available == kMemoryNoLimit)
        return "The render ran out of memory. Try a smaller image or fewer samples.";
      return QString(
                 "The render ran out of memory: %1 MB are available. Try a smaller image or fewer samples.")
          .arg(MegaBytes(available));
    case kRenderStatusNoThread:
      return "The render could not start: the system refused it a thread. Close some programs and try "
             "again.";
    case kRenderStatusSceneFailed:
      return "The render could not start: the scene could not be prepared for it. Try again, or save "
             "the scene and open it again.";
    default: return QString("The render failed (error %1). Try again.").arg(status);
  }
}

void TFormMain::Button_RenderClick() {
  if (MainScene == nullptr || MainRenderManager == nullptr) return;
  const int geometryCount = MainScene->GetGeometryCount();
  RedrawViewport();
  // A scene of lights alone is not rendered, and nothing is said.
  if (geometryCount == 0) return;
  if (MainRenderManager->IsRendering() != 0) return;
  Button_Render->hide();
  Button_CancelRender->show();
  ProgressBar_Render->setValue(0);
  ProgressBar_Render->show();

  DrawingEnabled = 0;
  if (Form_RenderSettings != nullptr && Form_RenderSettings->isVisible()) {
    Form_RenderSettings->ReadSettings(&RenderRequestSettings);
  } else {
    MainScene->GetRenderSettings(&RenderRequestSettings);
  }
  if (Form_FrameBuffer != nullptr)
    Form_FrameBuffer->ShowForImage(RenderRequestSettings.Width, RenderRequestSettings.Height);
  MainScene->GetEnvironmentColor(&RenderRequestSettings.BackgroundColor);
  MainScene->SetRenderSettings(&RenderRequestSettings);
  if (MainRenderManager->Start(MainScene) < 0) {
    dialogs::MessageBox(this, "In Proccess", QString(), dialogs::MB_OK);
  }
  Timer1->start();
  DrawingEnabled = 1;
}

void TFormMain::Timer1Timer() {
  if (MainRenderManager == nullptr) return;
  // Escape cancels a render: the key is read here, on the window thread; workers only see the
  // running flag it clears.
  MainRenderManager->SampleEscapeKey();
  if (MainRenderManager->GetUpdateCount() != 0) {
    if (Form_FrameBuffer != nullptr) Form_FrameBuffer->DrawImage(MainRenderManager);
    ProgressBar_Render->setValue(MainRenderManager->GetProgress());
  }
  if (MainRenderManager->IsRendering() != 0) return;
  // Workers may still finish buckets after the running flag falls (a cancel clears it at
  // once): once the render thread has ended, which also joins it, every bucket is counted,
  // and the last frame is drawn so that none of them is missing from the window.
  MainRenderManager->StopAndWait();
  if (MainRenderManager->GetUpdateCount() != 0) {
    if (Form_FrameBuffer != nullptr) Form_FrameBuffer->DrawImage(MainRenderManager);
    ProgressBar_Render->setValue(MainRenderManager->GetProgress());
  }
  Timer1->stop();
  Button_Render->show();
  Button_CancelRender->hide();
  ProgressBar_Render->hide();
  if (const QString message = RenderEndMessage(*MainRenderManager); !message.isEmpty())
    dialogs::MessageBox(this, message, QString(), dialogs::MB_OK | dialogs::MB_ICONERROR);
}

void TFormMain::Button_CancelRenderClick() {
  if (MainRenderManager == nullptr || MainRenderManager->IsRendering() != 1) return;
  MainRenderManager->Stop();
  ProgressBar_Render->hide();
  Button_Render->show();
}

void TFormMain::Button2Click() {
  if (Form_FrameBuffer == nullptr) return;
  Form_FrameBuffer->show();
  Form_FrameBuffer->DrawImage(MainRenderManager);
}
