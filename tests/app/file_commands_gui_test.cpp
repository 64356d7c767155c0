#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include "app/app_state.h"
#include "app/asset_tracking_form.h"
#include "app/main_form.h"
#include "app/render_settings_form.h"
#include "core/system_memory.h"
#include "platform/picture.h"
#include "scene/fixed_mesh.h"
#include "scene/material.h"
#include "scene/plane_light.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/spinner_input.h"
#include "tests/support/widgets_test_main.h"
#include "ui/spinner.h"

namespace {

namespace fs = std::filesystem;
using dialogs::IDCANCEL;
using dialogs::IDNO;
using dialogs::IDYES;

const QString kPrompt = "Save changes to the Lunedra file before reseting?";
const char kTeapot[] =
    "# a small teapot stand-in\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
    "f 1/1/1 2/1/1 3/1/1 4/1/1\n";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

dialogs::FileAnswer Answer(const fs::path& path) { return {QString::fromStdString(path.string()), 1}; }

// Each test runs in a fresh folder of its own (so that nothing lands in the build folder)
// with the main window and the asset-tracking window up.
class FileCommands : public testing::Test {
 protected:
  FileCommands() : previous(fs::current_path()) {
    fs::current_path(dir.path());
    form = std::make_unique<TFormMain>();
    assets = std::make_unique<TForm_AssetTracking>();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  ~FileCommands() override {
    assets.reset();
    form.reset();
    ReleaseProgramState();
    std::error_code error;
    fs::current_path(previous, error);
  }

  fs::path File(const std::string& name) const { return dir.path() / name; }
  std::string Name() const { return QString::fromStdU16String(MainScene->GetFileName()).toStdString(); }
  void AddBox() { MainScene->AddObject(new T_GeomBox(20, 20, 20, 20, 10), 0); }
  // The messages other than the save prompt.
  std::vector<QString> Errors() const {
    std::vector<QString> texts;
    for (const auto& m : script.messages) {
      if (m.text != kPrompt) texts.push_back(m.text);
    }
    return texts;
  }
  int Prompts() const {
    int n = 0;
    for (const auto& m : script.messages) n += m.text == kPrompt;
    return n;
  }

  TempDir dir;
  fs::path previous;
  ScriptedDialogs script;
  std::unique_ptr<TFormMain> form;
  std::unique_ptr<TForm_AssetTracking> assets;
};

TEST_F(FileCommands, DialogsAskForSceneFiles) {
  AddBox();
  script.fileAnswers = {Answer(File("a.lndrs"))};
  EXPECT_TRUE(form->SaveSceneAs());
  ASSERT_EQ(script.fileRequests.size(), 1u);
  EXPECT_EQ(script.fileRequests[0].filter, "Lunedra Scene (*.lndrs)|*.lndrs");
  EXPECT_EQ(script.fileRequests[0].defaultExt, "lndrs");
  script.messageAnswers = {IDNO};
  EXPECT_FALSE(form->OpenScene());  // the dialog is cancelled
  ASSERT_EQ(script.fileRequests.size(), 2u);
  EXPECT_EQ(script.fileRequests[1].filter, "Lunedra Scene (*.lndrs)|*.lndrs");
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_EQ(script.messages[0].text, kPrompt);
  EXPECT_EQ(script.messages[0].style & 0xF, dialogs::MB_YESNOCANCEL);
  EXPECT_EQ(script.messages[0].style & dialogs::MB_DEFBUTTON2, dialogs::MB_DEFBUTTON2);  // "No"
}

// A scene never saved asks for a name instead of writing "Untitled.lndrs" somewhere; once
// named, Save writes there without a dialog.
TEST_F(FileCommands, SaveOnAnUntitledSceneAsksForAName) {
  AddBox();
  EXPECT_EQ(Name(), "Untitled.lndrs");
  script.fileAnswers = {Answer(File("first.lndrs"))};
  form->MenueItem_Save3DFile->trigger();
  EXPECT_EQ(script.fileRequests.size(), 1u);
  EXPECT_EQ(Name(), File("first.lndrs").string());
  EXPECT_FALSE(fs::exists(File("Untitled.lndrs")));
  const std::string one = ReadBytes(File("first.lndrs"));
  EXPECT_FALSE(one.empty());
  AddBox();
  EXPECT_TRUE(form->SaveScene());
  EXPECT_EQ(script.fileRequests.size(), 1u);
  EXPECT_GT(ReadBytes(File("first.lndrs")).size(), one.size());
  // Cancelled: nothing written, and Save answers false.
  script.messageAnswers = {IDNO};
  ASSERT_TRUE(form->NewScene());
  EXPECT_FALSE(form->SaveScene());
  EXPECT_EQ(Name(), "Untitled.lndrs");
}

// A save that fails says why and shows the dialog again; cancelling then keeps the old name.
TEST_F(FileCommands, FailedSaveAsShowsTheDialogAgain) {
  AddBox();
  WriteBytes(File("locked.lndrs"), "old");
  ASSERT_EQ(::chmod(File("locked.lndrs").c_str(), 0444), 0);
  script.fileAnswers = {Answer(File("missing/folder/a.lndrs")), Answer(File("locked.lndrs")), std::nullopt};
  EXPECT_FALSE(form->SaveSceneAs());
  EXPECT_EQ(script.fileRequests.size(), 3u);
  EXPECT_EQ(Name(), "Untitled.lndrs");
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_TRUE(Errors()[0].contains("missing/folder/a.lndrs")) << Errors()[0].toStdString();
  EXPECT_TRUE(Errors()[1].contains("read-only")) << Errors()[1].toStdString();
  EXPECT_EQ(ReadBytes(File("locked.lndrs")), "old");
  // Then a good name: saved, and the name is taken.
  script.fileAnswers = {Answer(File("missing/a.lndrs")), Answer(File("good.lndrs"))};
  EXPECT_TRUE(form->SaveSceneAs());
  EXPECT_EQ(Name(), File("good.lndrs").string());
  EXPECT_TRUE(fs::exists(File("good.lndrs")));
}

// A file that is not a scene keeps the scene and its name, says why, and a later Save
// writes to the old name.
TEST_F(FileCommands, OpeningANonSceneFileKeepsTheScene) {
  AddBox();
  script.fileAnswers = {Answer(File("kept.lndrs"))};
  ASSERT_TRUE(form->SaveSceneAs());
  AddBox();
  WriteBytes(File("notes.lndrs"), "These are not the bytes of a scene.\n");
  script.messageAnswers = {IDNO};
  script.fileAnswers = {Answer(File("notes.lndrs"))};
  EXPECT_TRUE(form->OpenScene());
  EXPECT_EQ(MainScene->GetObjectCount(), 2);
  EXPECT_EQ(Name(), File("kept.lndrs").string());
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_TRUE(Errors()[0].contains("notes.lndrs"));
  EXPECT_TRUE(Errors()[0].contains("not a Lunedra scene file")) << Errors()[0].toStdString();
  // A damaged scene file and a file that is gone are told apart.
  std::string damaged = ReadBytes(File("kept.lndrs"));
  damaged.resize(damaged.size() / 2);
  WriteBytes(File("damaged.lndrs"), damaged);
  script.messageAnswers = {IDNO, dialogs::IDOK, IDNO};  // prompt, message, prompt
  script.fileAnswers = {Answer(File("damaged.lndrs")), Answer(File("gone.lndrs"))};
  form->OpenScene();
  form->OpenScene();
  ASSERT_EQ(Errors().size(), 3u);
  EXPECT_TRUE(Errors()[1].contains("damaged")) << Errors()[1].toStdString();
  EXPECT_TRUE(Errors()[2].contains("cannot be read")) << Errors()[2].toStdString();
  EXPECT_TRUE(form->SaveScene());
  EXPECT_EQ(script.fileRequests.size(), 4u);
  EXPECT_GT(ReadBytes(File("kept.lndrs")).size(), damaged.size());
}

TEST_F(FileCommands, OpenShowsTheSceneAndItsTextures) {
  AddBox();
  const std::u16string texture = dir.File(u"wood.bmp");
  const uint32_t words[1] = {0x804020};
  ASSERT_TRUE(picture::EncodeFile(texture, picture::Format::Bmp, 1, 1, words));
  MainScene->GetAssetTable()->AddTexture(texture.c_str(), 22000);
  script.fileAnswers = {Answer(File("s.lndrs"))};
  ASSERT_TRUE(form->SaveSceneAs());
  script.messageAnswers = {IDNO};
  ASSERT_TRUE(form->NewScene());
  EXPECT_EQ(MainScene->GetObjectCount(), 0);
  EXPECT_EQ(Name(), "Untitled.lndrs");
  EXPECT_TRUE(assets->Rows.empty());
  script.messageAnswers = {IDNO};
  script.fileAnswers = {Answer(File("s.lndrs"))};
  form->MenueItem_Load3DFile->trigger();
  EXPECT_EQ(MainScene->GetObjectCount(), 1);
  EXPECT_EQ(Name(), File("s.lndrs").string());
  EXPECT_EQ(assets->Rows.size(), 1u);
  EXPECT_EQ(form->ComboBox_SelectedObject->count(), 1);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(FileCommands, CommandLineScene) {
  AddBox();
  AddBox();
  script.fileAnswers = {Answer(File("start.lndrs"))};
  ASSERT_TRUE(form->SaveSceneAs());
  script.messageAnswers = {IDNO};
  ASSERT_TRUE(form->NewScene());
  EXPECT_FALSE(form->OpenCommandLineScene(QStringList{"lunedra"}));
  EXPECT_TRUE(form->OpenCommandLineScene(
      QStringList{"lunedra", QString::fromStdString(File("start.lndrs").string())}));
  EXPECT_EQ(MainScene->GetObjectCount(), 2);
  EXPECT_EQ(Name(), File("start.lndrs").string());
  EXPECT_TRUE(Errors().empty());

  script.messageAnswers = {IDNO};
  ASSERT_TRUE(form->NewScene());
  WriteBytes(File("bad.lndrs"), "LUNEDRA? no");
  EXPECT_TRUE(
      form->OpenCommandLineScene(QStringList{"lunedra", QString::fromStdString(File("bad.lndrs").string())}));
  EXPECT_EQ(MainScene->GetObjectCount(), 0);
  EXPECT_EQ(Name(), "Untitled.lndrs");
  // The message waits until the main window is up.
  EXPECT_TRUE(Errors().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Errors().empty(); }));
  EXPECT_TRUE(Errors()[0].contains("bad.lndrs"));
}

// Each merge adds one grey object named after the file with a material of its own,
// unselected.
TEST_F(FileCommands, MergeObjTwice) {
  WriteBytes(File("models/teapot.obj"), kTeapot);
  script.fileAnswers = {Answer(File("models/teapot.obj")), Answer(File("models/teapot.obj"))};
  form->OBJ1->trigger();
  form->OBJ1Click();
  EXPECT_TRUE(Errors().empty());
  ASSERT_EQ(MainScene->GetObjectCount(), 2);
  EXPECT_EQ(MainScene->GetMaterialCount(), 3);
  for (int i = 0; i < 2; ++i) {
    const T_Object3D* object = MainScene->GetObject(i);
    EXPECT_EQ(object->GetTypeId(), TYPEID_FIXEDMESH);
    EXPECT_TRUE(object->GetName() == u"teapot.obj");
    EXPECT_EQ(object->GetColor(), Color_MakePacked(0x80, 0x80, 0x80, 0));
    EXPECT_EQ(object->MaterialIndex, i + 1);
  }
  EXPECT_EQ(MainScene->GetSelected(), -1);
  ASSERT_EQ(script.fileRequests.size(), 2u);
  EXPECT_EQ(script.fileRequests[0].filter, "");
}

TEST_F(FileCommands, MergeObjTellsWhatFailed) {
  WriteBytes(File("partly.obj"), std::string(kTeapot) + "f 1 2 x 3\nf 1 2 9\n");
  WriteBytes(File("empty.obj"), "");
  WriteBytes(File("words.obj"), "nothing to see here\n");
  WriteBytes(File("zero.obj"), std::string(kTeapot) + '\0' + "f 1 2 9\n");
  fs::create_directories(File("folder.obj"));
  struct Case {
    const char* file;
    int objects;          // after the merge
    const char* message;  // part of the message, "" for none
  } cases[] = {
      {"partly.obj", 1, "2 of 3 faces could not be read"},
      {"absent.obj", 1, "does not exist"},
      {"folder.obj", 1, "does not exist"},
      {"empty.obj", 1, "cannot be read or is empty"},
      {"words.obj", 1, "no mesh"},
      {"zero.obj", 2, ""},  // the text ends at the zero byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    script.messages.clear();
    script.fileAnswers = {Answer(File(c.file))};
    form->OBJ1Click();
    EXPECT_EQ(MainScene->GetObjectCount(), c.objects);
    if (*c.message == 0) {
      EXPECT_TRUE(Errors().empty());
      continue;
    }
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_TRUE(Errors()[0].contains(c.message)) << Errors()[0].toStdString();
  }
}

TEST_F(FileCommands, ThePromptsThreeAnswers) {
  AddBox();
  script.fileAnswers = {Answer(File("named.lndrs"))};
  ASSERT_TRUE(form->SaveSceneAs());
  const std::string saved = ReadBytes(File("named.lndrs"));
  AddBox();
  // Cancel: nothing changes.
  script.messageAnswers = {IDCANCEL, IDCANCEL};
  EXPECT_FALSE(form->NewScene());
  EXPECT_FALSE(form->OpenScene());
  EXPECT_EQ(MainScene->GetObjectCount(), 2);
  EXPECT_EQ(script.fileRequests.size(), 1u);
  // Yes: saved without a dialog, then reset.
  script.messageAnswers = {IDYES};
  EXPECT_TRUE(form->NewScene());
  EXPECT_EQ(MainScene->GetObjectCount(), 0);
  EXPECT_GT(ReadBytes(File("named.lndrs")).size(), saved.size());
  // Yes on a scene never saved asks for a name; cancelling that cancels New.
  AddBox();
  script.messageAnswers = {IDYES};
  EXPECT_FALSE(form->NewScene());
  EXPECT_EQ(MainScene->GetObjectCount(), 1);
  EXPECT_EQ(Prompts(), 4);
}

// New and Open free a whole scene at once: its memory goes back to the system, not only to
// the allocator. A cancelled command frees nothing.
TEST_F(FileCommands, NewAndOpenHandTheOldScenesMemoryBack) {
  AddBox();
  script.fileAnswers = {Answer(File("kept.lndrs"))};
  ASSERT_TRUE(form->SaveSceneAs());
  const uint64_t before = Memory_ReleaseFreedCalls();
  script.messageAnswers = {IDCANCEL, IDNO};
  EXPECT_FALSE(form->NewScene());
  EXPECT_EQ(Memory_ReleaseFreedCalls(), before);
  EXPECT_TRUE(form->NewScene());
  EXPECT_EQ(Memory_ReleaseFreedCalls(), before + 1);
  script.messageAnswers = {IDNO, IDNO};
  script.fileAnswers = {std::nullopt, Answer(File("kept.lndrs"))};
  EXPECT_FALSE(form->OpenScene());
  EXPECT_EQ(Memory_ReleaseFreedCalls(), before + 1);
  EXPECT_TRUE(form->OpenScene());
  EXPECT_EQ(MainScene->GetObjectCount(), 1);
  EXPECT_EQ(Memory_ReleaseFreedCalls(), before + 2);
}

TEST_F(FileCommands, ClosingAsksFirst) {
  AddBox();
  script.messageAnswers = {IDCANCEL};
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  ASSERT_NE(MainScene, nullptr);
  EXPECT_EQ(MainScene->GetObjectCount(), 1);
  script.messageAnswers = {IDNO};
  EXPECT_TRUE(form->close());
  EXPECT_EQ(MainScene, nullptr);
  EXPECT_TRUE(script.fileRequests.empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(FileCommands, ClosingWithYesSavesFirst) {
  AddBox();
  script.messageAnswers = {IDYES};
  script.fileAnswers = {Answer(File("last.lndrs"))};
  EXPECT_TRUE(form->QueryCloseScene());
  EXPECT_EQ(MainScene, nullptr);
  EXPECT_TRUE(fs::exists(File("last.lndrs")));
}

// Through the windows: a scene with one object of each kind and a textured material is
// saved, replaced by a new one, opened again and saved again: the same bytes.
TEST_F(FileCommands, RoundTripThroughTheWindows) {
  T_Object3D* objects[] = {new T_GeomPlane(30, 20),          new T_GeomPyramid(20, 20, 4, 4, 15),
                           new T_GeomBox(10, 12, 10, 12, 8), new T_GeomCircle(7, 24),
                           new T_GeomSphere(9, 16),          new T_GeomCone(6, 2, 10, 18),
                           new T_GeomCylinder(5, 5, 12, 20), new T_GeomTorus(10, 2, 0, 24, 12),
                           new T_LightPlane(40, 40)};
  for (size_t i = 0; i < std::size(objects); ++i) {
    objects[i]->SetPosition({10.0f * static_cast<float>(i), -3.5f, 0.25f});
    MainScene->AddObject(objects[i], 0);
  }
  WriteBytes(File("teapot.obj"), kTeapot);
  script.fileAnswers = {Answer(File("teapot.obj"))};
  form->OBJ1Click();
  const std::u16string texture = dir.File(u"wood.bmp");
  const uint32_t words[1] = {0x804020};
  ASSERT_TRUE(picture::EncodeFile(texture, picture::Format::Bmp, 1, 1, words));
  T_Material* material = nullptr;
  const int m = MainScene->AddMaterial(&material);
  T_MaterialParams params;
  material->GetParams(&params);
  params.TextureSlots[0].TextureIndex = MainScene->GetAssetTable()->AddTexture(texture.c_str(), 22000);
  material->SetParams(&params);
  MainScene->GetObject(2)->MaterialIndex = m;
  ASSERT_EQ(MainScene->GetObjectCount(), 10);

  script.fileAnswers = {Answer(File("first.lndrs"))};
  ASSERT_TRUE(form->SaveSceneAs());
  script.messageAnswers = {IDNO};
  ASSERT_TRUE(form->NewScene());
  script.messageAnswers = {IDNO};
  script.fileAnswers = {Answer(File("first.lndrs"))};
  ASSERT_TRUE(form->OpenScene());
  EXPECT_EQ(MainScene->GetObjectCount(), 10);
  script.fileAnswers = {Answer(File("second.lndrs"))};
  ASSERT_TRUE(form->SaveSceneAs());
  EXPECT_TRUE(Errors().empty());
  const std::string first = ReadBytes(File("first.lndrs"));
  EXPECT_GT(first.size(), 1000u);
  EXPECT_TRUE(first == ReadBytes(File("second.lndrs")));
}

// A render size and a sky-light quality beyond the render-settings window's controls (a file
// of another build, or a scene edited through the engine) come back from File > Save as they
// were stored, whether the window is showing or not; a size the user changes in the window is
// saved.
TEST_F(FileCommands, SaveKeepsRenderSettingsBeyondTheControls) {
  TForm_RenderSettings settings;
  const fs::path path = File("wide.lndrs");
  {
    T_Scene3D scene;
    T_RenderSettings s;
    scene.GetRenderSettings(&s);
    s.Width = 3000;
    s.Height = 2000;
    s.SkyLightQuality = 300;
    scene.SetRenderSettings(&s);
    scene.AddObject(new T_GeomBox(20, 20, 20, 20, 10), 0);
    ASSERT_NE(scene.SaveToFile(path.u16string()), 0);
  }
  const std::string stored = ReadBytes(path);
  for (const bool shown : {false, true}) {
    settings.setVisible(shown);
    script.messageAnswers = {IDNO};
    script.fileAnswers = {Answer(path)};
    ASSERT_TRUE(form->OpenScene());
    QApplication::processEvents();
    EXPECT_EQ(settings.Spinner_Width->GetValue(), 1024);
    EXPECT_EQ(settings.TrackBar_SkyLightQuality->value(), 256);
    form->MenueItem_Save3DFile->trigger();
    EXPECT_TRUE(ReadBytes(path) == stored) << shown;
  }
  spinner_input::TypeAndEnter(settings.Spinner_Width, "640");
  form->MenueItem_Save3DFile->trigger();
  T_Scene3D saved;
  ASSERT_NE(saved.LoadFromFile(path.u16string()), 0);
  T_RenderSettings s;
  saved.GetRenderSettings(&s);
  EXPECT_EQ(s.Width, 640);
  EXPECT_EQ(s.Height, 2000);
  EXPECT_EQ(s.SkyLightQuality, 300);
  EXPECT_TRUE(Errors().empty());
}

// The File menu shows the asset-tracking window and closes it again.
TEST_F(FileCommands, AssetTrackingWindowFromTheMenu) {
  EXPECT_FALSE(assets->isVisible());
  form->MenuItem_AssetTracking->trigger();
  EXPECT_TRUE(assets->isVisible());
  form->MenuItem_AssetTracking->trigger();
  EXPECT_FALSE(assets->isVisible());
}

}  // namespace
