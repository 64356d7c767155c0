// The File menu's scene commands (New, Open, Save, Save as, the save prompt on closing), the
// scene named on the command line, and Merge OBJ.

#include <cstring>
#include <string>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "app/app_state.h"
#include "app/asset_tracking_form.h"
#include "app/main_form.h"
#include "app/render_settings_form.h"
#include "app/save_image.h"
#include "app/viewport_panel.h"
#include "core/color.h"
#include "core/system_memory.h"
#include "platform/dialogs.h"
#include "render/render_manager.h"
#include "scene/fixed_mesh.h"
#include "scene/mem_stream.h"
#include "scene/obj_import.h"
#include "scene/scene3d.h"

namespace {

const QString kSceneFilter = "Lunedra Scene (*.lndrs)|*.lndrs";
const QString kSavePrompt = "Save changes to the Lunedra file before reseting?";
const QString kMessageCaption = "Lunedra";
// The name of a scene that was never saved or opened.
constexpr char16_t kUntitledName[] = u"Untitled.lndrs";
// What a scene file starts with: the file header chunk's 16 bytes, then the magic.
constexpr int kSceneMagicOffset = 16;
constexpr char kSceneMagic[16] = "LUNEDRA_SCN_BIN";

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

void ShowError(QWidget* parent, const QString& text, unsigned icon = dialogs::MB_ICONERROR) {
  dialogs::MessageBox(parent, text, kMessageCaption, dialogs::MB_OK | icon);
}

// Why a scene file did not load. The loader only says that it refused the file, so the
// file's first bytes tell an unreadable file, another kind of file and a damaged one apart.
QString OpenFailureReason(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return "The file cannot be read.";
  const QByteArray head = file.read(kSceneMagicOffset + sizeof kSceneMagic);
  if (head.size() < static_cast<int>(kSceneMagicOffset + sizeof kSceneMagic) ||
      std::memcmp(head.constData() + kSceneMagicOffset, kSceneMagic, sizeof kSceneMagic) != 0) {
    return "It is not a Lunedra scene file.";
  }
  return "The scene file is damaged or was written by a newer version of Lunedra.";
}

QString OpenFailureMessage(const QString& path) {
  return QString("The scene \"%1\" could not be opened.\n%2").arg(path, OpenFailureReason(path));
}

// Nothing may change or free the scene under a running render.
void StopRender() { StopRenderForSceneChange(); }

}  // namespace

void TFormMain::ConnectFileCommands() {
  OpenDialog_Scene3D.filter = kSceneFilter;
  OpenDialog_Scene3D.defaultExt = "lndrs";
  SaveDialog_Scene3D.filter = kSceneFilter;
  SaveDialog_Scene3D.defaultExt = "lndrs";
  OpenDialog1 = dialogs::FileRequest{};
  connect(New1, &QAction::triggered, this, [this] { New1Click(); });
  connect(MenueItem_Load3DFile, &QAction::triggered, this, [this] { MenueItem_Load3DFileClick(); });
  connect(MenueItem_Save3DFile, &QAction::triggered, this, [this] { MenueItem_Save3DFileClick(); });
  connect(MenueItem_SaveAs3DFile, &QAction::triggered, this, [this] { MenueItem_SaveAs3DFileClick(); });
  connect(OBJ1, &QAction::triggered, this, [this] { OBJ1Click(); });
}

void TFormMain::New1Click() { NewScene(); }
void TFormMain::MenueItem_Load3DFileClick() { OpenScene(); }
void TFormMain::MenueItem_Save3DFileClick() { SaveScene(); }
void TFormMain::MenueItem_SaveAs3DFileClick() { SaveSceneAs(); }

bool TFormMain::SavePrompt() {
  const int answer =
      dialogs::MessageBox(this, kSavePrompt, "Confirm",
                          dialogs::MB_YESNOCANCEL | dialogs::MB_ICONQUESTION | dialogs::MB_DEFBUTTON2);
  if (answer == dialogs::IDYES) return SaveScene();
  return answer == dialogs::IDNO;
}

bool TFormMain::WriteScene(const std::u16string& path) {
  // What the render-settings window shows is what the file keeps.
  if (Form_RenderSettings != nullptr) {
    T_RenderSettings settings;
    Form_RenderSettings->ReadSettings(&settings);
    MainScene->SetRenderSettings(&settings);
  }
  T_EngineStatus status = 0;
  if (MainScene->SaveToFile(path, &status) != 0) return true;
  ShowError(
      this,
      QString("The scene could not be saved as \"%1\".\n%2").arg(ToQString(path), SaveFailureReason(status)));
  return false;
}

bool TFormMain::SaveScene() {
  if (MainScene == nullptr) return false;
  const std::u16string name = MainScene->GetFileName();
  // A scene that was never saved or opened has no folder of its own: ask for one rather than
  // writing into whatever the current directory happens to be.
  if (name.empty() || name == kUntitledName) return SaveSceneAs();
  return WriteScene(name);
}

bool TFormMain::SaveSceneAs() {
  if (MainScene == nullptr) return false;
  for (;;) {
    dialogs::FileAnswer answer;
    if (!dialogs::SaveFile(this, SaveDialog_Scene3D, &answer)) return false;
    const std::u16string previous = MainScene->GetFileName();
    const std::u16string path = answer.path.toStdU16String();
    MainScene->SetFileName(path.c_str());
    if (WriteScene(path)) return true;
    // The dialog comes back until a save succeeds or the user cancels.
    MainScene->SetFileName(previous.c_str());
  }
}

bool TFormMain::NewScene() {
  if (!SavePrompt() || MainScene == nullptr) return false;
  StopRender();
  MainScene->Reset();
  DropCreateToolObject();
  RefreshObjectList();
  // The viewport must not go on showing the objects that are gone.
  RedrawViewport();
  // The old scene's meshes go back to the system, not only to the allocator.
  Memory_ReleaseFreed();
  if (Form_RenderSettings != nullptr) Form_RenderSettings->LoadFromScene();
  if (Form_AssetTracking != nullptr) Form_AssetTracking->Refresh();
  return true;
}

bool TFormMain::OpenScene() {
  if (!SavePrompt() || MainScene == nullptr) return false;
  dialogs::FileAnswer answer;
  if (!dialogs::OpenFile(this, OpenDialog_Scene3D, &answer)) return false;
  StopRender();
  const std::u16string path = answer.path.toStdU16String();
  // A file that does not load leaves the scene and its name as they were.
  if (MainScene->LoadFromFile(path) != 0) {
    MainScene->SetFileName(path.c_str());
    DropCreateToolObject();
  } else {
    ShowError(this, OpenFailureMessage(answer.path));
  }
  // What the old scene and the file's reading freed goes back to the system.
  Memory_ReleaseFreed();
  T_RenderSettings settings;
  MainScene->GetRenderSettings(&settings);
  if (Form_RenderSettings != nullptr) {
    Form_RenderSettings->LoadFromScene();
    settings.Width = Form_RenderSettings->GetRenderWidth();
    settings.Height = Form_RenderSettings->GetRenderHeight();
  }
  if (T_Viewport3DView* view = MainScene->GetCamera(0)) {
    view->SetSizes(static_cast<uint32_t>(settings.Width), static_cast<uint32_t>(settings.Height),
                   static_cast<uint32_t>(ViewportPanel->width()),
                   static_cast<uint32_t>(ViewportPanel->height()));
  }
  RefreshObjectList();
  RedrawViewport();
  if (Form_AssetTracking != nullptr) Form_AssetTracking->Refresh();
  return true;
}

bool TFormMain::OpenCommandLineScene() { return OpenCommandLineScene(QCoreApplication::arguments()); }

bool TFormMain::OpenCommandLineScene(const QStringList& arguments) {
  if (arguments.size() < 2 || arguments[1].isEmpty() || MainScene == nullptr) return false;
  const QString path = arguments[1];
  if (MainScene->LoadFromFile(path.toStdU16String()) != 0) {
    MainScene->SetFileName(path.toStdU16String().c_str());
    RefreshObjectList();
    RedrawViewport();
  } else {
    // Start-up is not over yet: the message waits until the main window is up.
    QTimer::singleShot(0, this, [this, path] { ShowError(this, OpenFailureMessage(path)); });
  }
  return true;
}

bool TFormMain::QueryCloseScene() {
  if (MainScene == nullptr) return true;
  if (!SavePrompt()) return false;
  StopRender();
  delete MainScene;
  MainScene = nullptr;
  DropCreateToolObject();
  return true;
}

void TFormMain::OBJ1Click() {
  dialogs::FileAnswer answer;
  if (!dialogs::OpenFile(this, OpenDialog1, &answer) || MainScene == nullptr) return;
  const QString path = answer.path;
  const QFileInfo info(path);
  if (!info.isFile()) {
    ShowError(this, QString("The file \"%1\" does not exist.").arg(path));
    return;
  }
  if (info.size() > kObjMaxTextLength) {
    ShowError(this, QString("The file \"%1\" is too large to merge (more than 2 GB).").arg(path));
    return;
  }
  // The file is mapped, not copied: the reader takes the bytes up to the file's end or its
  // first zero byte, where the text ends.
  T_FileMap map;
  if (FileMap_Open(&map, path.toStdU16String()) != 0) {
    ShowError(this, QString("The file \"%1\" cannot be read or is empty.").arg(path));
    return;
  }
  const auto* text = reinterpret_cast<const char*>(map.Data);
  const void* zero = std::memchr(text, 0, map.Size);
  const auto length =
      static_cast<int>(zero ? static_cast<const char*>(zero) - text : static_cast<int64_t>(map.Size));
  T_MeshBuffer* mesh = nullptr;
  T_ObjLoadReport report;
  const T_EngineStatus status =
      length > 0 ? ObjText_LoadMeshReport(text, length, &mesh, &report) : kStatusInvalid;
  FileMap_Close(&map);
  if (status != kStatusOk) {
    ShowError(this, QString("The file \"%1\" holds no mesh that Lunedra can read.").arg(path));
    return;
  }
  StopRender();
  auto* object = new T_GeomFixedMesh();
  object->SetName(AssetPath_FileName(path.toStdU16String()).c_str());
  // The object takes the mesh over rather than copying it, which matters for large files.
  if (object->AdoptMesh(mesh) != kStatusOk) Mesh_Free(mesh);
  object->SetColor(Color_MakePacked(0x80, 0x80, 0x80, 0));
  MainScene->AddObject(object, 0);
  object->MaterialIndex = MainScene->AddMaterial();
  RefreshObjectList();
  RedrawViewport();
  if (report.DroppedFaces > 0) {
    ShowError(this,
              QString("%1 of %2 faces could not be read").arg(report.DroppedFaces).arg(report.FaceCount),
              dialogs::MB_ICONWARNING);
  }
}
