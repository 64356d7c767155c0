// The whole program, the way a person uses it: the real lunedra program (LunedraMain) runs in
// this process on a real X server (the test starts itself again under xvfb-run) and is driven
// only through its windows, with mouse and key events synthesized to the real widgets. A box,
// a sphere and a plane light are drawn with the creation tools; the box's width is typed in
// the geometry window; the sphere's diffuse colour is picked in the material editor's colour
// browser; the render size is set to 160 x 120; the scene is rendered, the image saved as PNG,
// the scene saved, a new scene made and the file opened again. The checks: everything came
// back, the PNG is right, the reopened viewport shows the objects, and nothing was written
// outside the test's own folder. Screenshots of the windows go to the output folder.
//
// The output folder is $LUNEDRA_E2E_OUTPUT, or e2e_output in the working folder; it is emptied
// first and then holds:
//   work/          the program's working folder: the scene and the PNG it saved
//   screenshots/   main_window.png, frame_buffer.png, geometry.png, material_editor.png,
//                  render_settings.png
//   home/, tmp/, runtime/   HOME, TMPDIR and XDG_RUNTIME_DIR of the run
// File dialogs and message boxes are answered from a script (platform/dialogs.h); the modal
// material editor and colour browser run for real.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/frame_buffer_form.h"
#include "app/geometry_form.h"
#include "app/main_form.h"
#include "app/material_editor_form.h"
#include "app/program.h"
#include "app/render_settings_form.h"
#include "app/viewport_panel.h"
#include "platform/dialogs.h"
#include "render/render_manager.h"
#include "scene/material.h"
#include "scene/object3d.h"
#include "scene/prim_flat.h"
#include "scene/scene3d.h"
#include "ui/color_browser.h"
#include "ui/spinner.h"

namespace fs = std::filesystem;

namespace {

// Set in the environment of the run under the X server.
constexpr const char* kUnderXServer = "LUNEDRA_E2E_UNDER_X_SERVER";
constexpr const char* kOriginalCwd = "LUNEDRA_E2E_ORIGINAL_CWD";
// In the temporary folder of the run.
constexpr const char* kLeakSuppressions = "leaks.supp";
// The virtual screen: room for every window side by side.
constexpr const char* kScreen = "-screen 0 2400x1600x24";

constexpr int kWaitMs = 15000;
constexpr int kRenderWaitMs = 90000;

fs::path OutputFolder() {
  const char* given = std::getenv("LUNEDRA_E2E_OUTPUT");
  return fs::absolute(given != nullptr && *given != '\0' ? fs::path(given)
                                                         : fs::current_path() / "e2e_output");
}

// ---- What was written where ----
//
// Every place the program writes to unless told otherwise (its working folder, its home with
// the configuration, data and cache folders, the temporary and runtime folders) lies in the
// test's folder, where each is checked for exactly what may be there. The folder the test was
// started in is compared before and after.

// Every file and folder under a root (down to `depth` levels) with its size and time of
// change; the test's own folder is left out.
using TreeState = std::map<std::string, std::pair<uintmax_t, fs::file_time_type>>;

void ListTree(const fs::path& root, int depth, const fs::path& skip, TreeState* state) {
  std::error_code error;
  if (depth < 0 || !fs::is_directory(root, error)) return;
  for (fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    if (path == skip) continue;
    std::error_code e;
    const bool folder = it->is_directory(e) && !it->is_symlink(e);
    const uintmax_t size = folder ? 0 : it->file_size(e);
    (*state)[path.string()] = {e ? 0 : size, it->last_write_time(e)};
    if (folder) ListTree(path, depth - 1, skip, state);
  }
}

TreeState StartFolderState(const fs::path& skip) {
  TreeState state;
  if (const char* root = std::getenv(kOriginalCwd)) ListTree(root, 2, skip, &state);
  return state;
}

std::vector<std::string> Changes(const TreeState& before, const TreeState& after) {
  std::vector<std::string> changed;
  for (const auto& [path, entry] : after) {
    const auto old = before.find(path);
    if (old == before.end()) changed.push_back("new: " + path);
    else if (old->second != entry && !fs::is_directory(path)) changed.push_back("changed: " + path);
  }
  return changed;
}

// The files (not folders) under a folder, as paths relative to it.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    std::error_code e;
    if (!it->is_directory(e)) files.push_back(fs::relative(it->path(), root, e).string());
  }
  return files;
}

// The files under a folder that start with none of the prefixes.
std::vector<std::string> UnexpectedFiles(const fs::path& root,
                                         std::initializer_list<std::string_view> allowed) {
  std::vector<std::string> unexpected;
  for (const std::string& file : FilesUnder(root)) {
    bool ok = false;
    for (std::string_view prefix : allowed) ok |= file.starts_with(prefix);
    if (!ok) unexpected.push_back((root / file).string());
  }
  return unexpected;
}

// ---- Dialogs ----

// File dialogs and message boxes answer from the script; an unexpected one fails the test.
// Modal windows run for real (the Qt service), each with a step of the script that plays it
// once it shows and closes it when the step ends.
class E2EDialogs final : public dialogs::Service {
 public:
  E2EDialogs() : qt_(dialogs::Current()) { dialogs::Install(this); }
  ~E2EDialogs() override { dialogs::Install(nullptr); }
  E2EDialogs(const E2EDialogs&) = delete;
  E2EDialogs& operator=(const E2EDialogs&) = delete;

  struct Message {
    QString text;
    unsigned style;
  };
  std::deque<int> messageAnswers;
  std::deque<dialogs::FileAnswer> fileAnswers;
  std::deque<std::function<void(QWidget*)>> modalSteps;
  std::vector<Message> messages;
  std::vector<dialogs::FileRequest> fileRequests;

  int MessageBox(QWidget*, const QString& text, const QString&, unsigned style) override {
    messages.push_back({text, style});
    if (messageAnswers.empty()) {
      ADD_FAILURE() << "unexpected message box: " << text.toStdString();
      return (style & 0xF) == dialogs::MB_OK ? dialogs::IDOK : dialogs::IDCANCEL;
    }
    const int answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
  }
  bool OpenFile(QWidget*, const dialogs::FileRequest& request, dialogs::FileAnswer* answer) override {
    return Answer(request, answer);
  }
  bool SaveFile(QWidget*, const dialogs::FileRequest& request, dialogs::FileAnswer* answer) override {
    return Answer(request, answer);
  }
  QAction* Popup(QMenu* menu, QPoint) override {
    ADD_FAILURE() << "unexpected popup menu " << menu->objectName().toStdString();
    return nullptr;
  }
  int ShowModal(QWidget* window) override {
    std::function<void(QWidget*)> step;
    if (!modalSteps.empty()) {
      step = std::move(modalSteps.front());
      modalSteps.pop_front();
    } else {
      ADD_FAILURE() << "unexpected modal window " << window->windowTitle().toStdString();
    }
    // The step runs inside the window's modal loop; whatever happens in it, the window
    // closes when it ends, so the loop always returns.
    QTimer::singleShot(0, window, [window, step] {
      if (QTest::qWaitForWindowExposed(window, kWaitMs) && step) step(window);
      if (window->isVisible()) {
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
        else window->close();
      }
    });
    return qt_.ShowModal(window);
  }

 private:
  bool Answer(const dialogs::FileRequest& request, dialogs::FileAnswer* answer) {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) {
      ADD_FAILURE() << "unexpected file dialog " << request.filter.toStdString();
      return false;
    }
    *answer = fileAnswers.front();
    fileAnswers.pop_front();
    return true;
  }

  dialogs::Service& qt_;
};

// ---- Input, as the X server would deliver it ----

QWindow* WindowOf(QWidget* widget) { return widget->window()->windowHandle(); }
QPoint InWindow(QWidget* widget, QPoint p) { return widget->mapTo(widget->window(), p); }

void Press(QWidget* widget, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mousePress(WindowOf(widget), button, Qt::NoModifier, InWindow(widget, p));
}
void Release(QWidget* widget, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseRelease(WindowOf(widget), button, Qt::NoModifier, InWindow(widget, p));
}
void Click(QWidget* widget, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(WindowOf(widget), button, Qt::NoModifier, InWindow(widget, p));
}
void Click(QWidget* widget) { Click(widget, widget->rect().center()); }
// Moves from `from` to `to` in small steps, as a hand does (with whatever buttons are held).
void MoveAlong(QWidget* widget, QPoint from, QPoint to) {
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    QTest::mouseMove(WindowOf(widget), InWindow(widget, from + (to - from) * i / kSteps));
  }
}

// Types a value into a spinner's box and commits it with Enter.
void TypeInto(TUISpinnerVCL* spinner, const QString& text) {
  Click(spinner->Edit);
  QTest::keyClick(spinner->Edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(spinner->Edit, text);
  QTest::keyClick(spinner->Edit, Qt::Key_Return);
}

// Opens a popup (a menu, a list's drop-down) with a click at `at` on `opener`. The popup shows
// on the press; when the press is answered slowly (a loaded machine), the popup takes the
// release for a click outside and closes again, as it would for a person, who then clicks
// again: so does this.
bool OpenPopup(QWidget* opener, QPoint at, QWidget* popup) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    Click(opener, at);
    if (QTest::qWaitFor([popup] { return popup->isVisible(); }, 1000)) {
      return QTest::qWaitForWindowExposed(popup->window(), kWaitMs);
    }
  }
  return false;
}

// Opens a menu of the menu bar with a click on its title and clicks the item.
void ChooseMenu(QMenuBar* bar, QMenu* menu, QAction* item) {
  ASSERT_TRUE(OpenPopup(bar, bar->actionGeometry(menu->menuAction()).center(), menu))
      << menu->title().toStdString();
  Click(menu, menu->actionGeometry(item).center());
  ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, kWaitMs));
}

// Picks an entry of a drop-down list: a click opens it, a click on the entry chooses it.
void ChooseListEntry(QComboBox* box, int index) {
  QAbstractItemView* view = box->view();
  ASSERT_TRUE(OpenPopup(box, box->rect().center(), view)) << box->objectName().toStdString();
  const QModelIndex entry = box->model()->index(index, 0);
  view->scrollTo(entry);
  Click(view->viewport(), view->visualRect(entry).center());
  ASSERT_TRUE(QTest::qWaitFor([view] { return !view->isVisible(); }, kWaitMs));
}

// ---- Pictures of the screen ----

// What the X server shows in a rectangle of the screen, after the windows have painted.
QImage ScreenArea(QRect area, const std::vector<QWidget*>& windows) {
  for (QWidget* window : windows) window->repaint();
  QCoreApplication::processEvents();
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .toImage();
}

QImage WidgetOnScreen(QWidget* widget) {
  const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  return ScreenArea(area, {widget->window()});
}

int DifferentPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return std::max(a.width() * a.height(), b.width() * b.height());
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int column = 0; column < x.width(); ++column) count += p[column] != q[column];
  }
  return count;
}

// ---- The scene as the checks see it ----

struct ObjectRecord {
  std::u16string className, name;
  std::vector<std::vector<uint8_t>> params;
  T_Vector3f position;
  T_Vector4f diffuse;
  bool operator==(const ObjectRecord& o) const {
    return className == o.className && name == o.name && params == o.params && position.x == o.position.x &&
           position.y == o.position.y && position.z == o.position.z && diffuse.x == o.diffuse.x &&
           diffuse.y == o.diffuse.y && diffuse.z == o.diffuse.z && diffuse.w == o.diffuse.w;
  }
};

std::vector<ObjectRecord> SceneObjects() {
  std::vector<ObjectRecord> records;
  for (int i = 0; i < MainScene->GetObjectCount(); ++i) {
    const T_Object3D* object = MainScene->GetObject(i);
    ObjectRecord record{object->GetClassName(), object->GetName(), {}, {}, {}};
    object->GetPosition(&record.position);
    for (int p = 0; p < object->GetParamCount(); ++p) {
      // A buffer that any value fits: a parameter may have a value without a type.
      std::vector<uint8_t> value(32, 0);
      object->GetParam(p, value.data());
      record.params.push_back(std::move(value));
    }
    if (const T_Material* material = MainScene->GetObjectMaterial(i)) {
      T_MaterialParams params;
      material->GetParams(&params);
      record.diffuse = params.DiffuseColor;
    }
    records.push_back(std::move(record));
  }
  return records;
}

bool HasFailure() { return testing::Test::HasFailure(); }

int FindObject(std::u16string_view className) {
  for (int i = 0; i < MainScene->GetObjectCount(); ++i) {
    if (MainScene->GetObject(i)->GetClassName() == className) return i;
  }
  return -1;
}

T_RenderSettings SceneSettings() {
  T_RenderSettings settings;
  MainScene->GetRenderSettings(&settings);
  return settings;
}

// ---- The session ----

class Session {
 public:
  Session(const fs::path& out, E2EDialogs& dialogs)
      : out_(out), work_(out / "work"), shots_(out / "screenshots"), dialogs_(dialogs) {}

  // Runs on the window thread once the main window shows; ends the program in every case.
  void Run() {
    const std::function<void()> steps[] = {
        [this] { Arrange(); },       [this] { DrawBox(); },
        [this] { DrawSphere(); },    [this] { DrawPlaneLight(); },
        [this] { TypeBoxWidth(); },  [this] { PickSphereColour(); },
        [this] { SetRenderSize(); }, [this] { RenderAndSaveImage(); },
        [this] { SaveSceneAs(); },   [this] { NewScene(); },
        [this] { OpenScene(); },     [this] { Exit(); },
    };
    for (const auto& step : steps) {
      step();
      if (testing::Test::HasFatalFailure()) break;
    }
    if (QApplication::closingDown() || FormMain == nullptr || !FormMain->isVisible()) return;
    // A step failed: leave without saving, whatever the program asks.
    dialogs_.messageAnswers.assign(8, dialogs::IDNO);
    FormMain->close();
    QCoreApplication::exit(1);
  }

  fs::path pngPath() const { return work_ / "render.png"; }
  fs::path scenePath() const { return work_ / "scene.lndrs"; }

 private:
  TFormMain& main() { return *FormMain; }

  // A picture of windows as the screen shows them, after a look at each one's caption and
  // client size.
  struct Expected {
    QWidget* window;
    const char* caption;
    QSize size;
  };
  void Shoot(const char* name, std::initializer_list<Expected> expected) {
    std::vector<QWidget*> windows;
    for (const Expected& e : expected) {
      EXPECT_EQ(e.window->windowTitle(), e.caption) << name;
      EXPECT_EQ(e.window->size(), e.size) << e.caption;
      windows.push_back(e.window);
    }
    Shoot(name, windows);
  }
  void Shoot(const char* name, const std::vector<QWidget*>& windows) {
    QRect area;
    for (QWidget* window : windows) area |= window->frameGeometry();
    const QImage picture = ScreenArea(area, windows);
    EXPECT_TRUE(picture.save(QString::fromStdString((shots_ / name).string()), "PNG")) << name;
  }

  // The windows side by side on the screen, as a person would place them; the viewport of the
  // empty scene is kept for the comparison at the end.
  void Arrange() {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main(), kWaitMs));
    main().move(0, 0);
    const int right = main().frameGeometry().right() + 12;
    Form_RenderSettings->move(right, 0);
    Form_FrameBuffer->move(right + Form_RenderSettings->frameGeometry().width() + 12, 0);
    Form_Object3D_Properties->move(right + Form_RenderSettings->frameGeometry().width() + 12, 200);
    Form_Material_Editor->move(0, main().frameGeometry().bottom() + 12);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main().pos() == QPoint(0, 0); }, kWaitMs));
    emptyViewport_ = WidgetOnScreen(main().ViewportPanel);
    ASSERT_EQ(MainScene->GetObjectCount(), 0);
  }

  // A point of the viewport relative to its centre, where the camera looks at the ground.
  QPoint Viewport(int dx, int dy) const { return FormMain->ViewportPanel->rect().center() + QPoint(dx, dy); }

  // A cell of the creation-tool grid: three rows of three 100-pixel icons.
  void PickTool(int cell) {
    Click(main().Image_PanelCreateObjects3D, QPoint(cell % 3 * 100 + 50, cell / 3 * 100 + 50));
  }

  void DrawBox() {
    QWidget* viewport = main().ViewportPanel;
    PickTool(1);
    // A corner, the opposite corner, then the height: press and release at the first corner,
    // move to the other and click, move up and click.
    const QPoint a = Viewport(-140, 55), b = Viewport(-40, 60), top = b - QPoint(0, 70);
    QTest::mouseMove(WindowOf(viewport), InWindow(viewport, a));
    Press(viewport, a);
    Release(viewport, a);
    MoveAlong(viewport, a, b);
    Click(viewport, b);
    MoveAlong(viewport, b, top);
    Click(viewport, top);
    const int box = FindObject(u"TGeomBox");
    ASSERT_GE(box, 0) << "no box was drawn";
    const auto* object = static_cast<const T_GeomPyramid_Base*>(MainScene->GetObject(box));
    EXPECT_GT(object->GetWidth1(), 0.0f);
    EXPECT_GT(object->GetLength1(), 0.0f);
    EXPECT_GT(object->GetHeight(), 0.0f);
  }

  void DrawSphere() {
    QWidget* viewport = main().ViewportPanel;
    PickTool(6);
    // The centre where the first click is released, the radius by the move, a click ends it.
    const QPoint centre = Viewport(90, 60), edge = Viewport(140, 60);
    QTest::mouseMove(WindowOf(viewport), InWindow(viewport, centre));
    Click(viewport, centre);
    MoveAlong(viewport, centre, edge);
    Click(viewport, edge);
    const int sphere = FindObject(u"TGeomSphere");
    ASSERT_GE(sphere, 0) << "no sphere was drawn";
    float radius = 0;
    MainScene->GetObject(sphere)->GetParam(MainScene->GetObject(sphere)->FindParam(u"Radius"), &radius);
    EXPECT_GT(radius, 0.0f);
  }

  void DrawPlaneLight() {
    QWidget* viewport = main().ViewportPanel;
    PickTool(8);
    const QPoint a = Viewport(-50, -45), b = Viewport(50, -42);
    QTest::mouseMove(WindowOf(viewport), InWindow(viewport, a));
    Click(viewport, a);
    MoveAlong(viewport, a, b);
    Click(viewport, b);
    PickTool(8);  // a second click on the cell puts the tool away
    const int light = FindObject(u"TLightPlane");
    ASSERT_GE(light, 0) << "no plane light was drawn";
    EXPECT_EQ(MainScene->GetSelected(), light);
    float width = 0;
    MainScene->GetObject(light)->GetParam(MainScene->GetObject(light)->FindParam(u"Width"), &width);
    EXPECT_GT(width, 0.0f);
    // The list names the three objects, each drawn with a material of its own.
    ASSERT_EQ(MainScene->GetObjectCount(), 3);
    const QStringList names{"0: Box", "1: Sphere", "2: PlaneLight"};
    QComboBox* list = main().ComboBox_SelectedObject;
    ASSERT_EQ(list->count(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(list->itemText(i), names[i]);
      EXPECT_NE(MainScene->GetObjectMaterial(i), nullptr) << i;
      for (int j = 0; j < i; ++j) EXPECT_NE(MainScene->GetObjectMaterial(i), MainScene->GetObjectMaterial(j));
    }
  }

  void TypeBoxWidth() {
    const int box = FindObject(u"TGeomBox");
    ChooseListEntry(main().ComboBox_SelectedObject, box);
    ASSERT_EQ(MainScene->GetSelected(), box);
    Click(main().Button4);  // "Geometry"
    TForm_Object3D_Properties* window = Form_Object3D_Properties;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    ASSERT_EQ(window->ShownClass, "TGeomBox");
    ASSERT_EQ(window->Spinners.size(), 3u);
    TypeInto(window->Spinners[0], "25");
    const auto* object = static_cast<const T_GeomPyramid_Base*>(MainScene->GetObject(box));
    EXPECT_EQ(object->GetWidth1(), 25.0f);
    Shoot("geometry.png", {{window, "Geometry Properties", {372, 394}}});
  }

  void PickSphereColour() {
    const int sphere = FindObject(u"TGeomSphere");
    ChooseListEntry(main().ComboBox_SelectedObject, sphere);
    ASSERT_EQ(MainScene->GetSelected(), sphere);
    TForm_Material_Editor* editor = Form_Material_Editor;
    gdi::COLORREF panel = 0;
    dialogs_.modalSteps.push_back([&](QWidget* window) {
      ASSERT_EQ(window, editor);
      // The panel's click opens the colour browser, modal over the editor.
      dialogs_.modalSteps.push_back([&](QWidget* browserWindow) {
        auto* browser = dynamic_cast<TRUIVCL_ColorBrowser_D*>(browserWindow);
        ASSERT_NE(browser, nullptr);
        browser->move(editor->frameGeometry().right() + 12, editor->y());
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser->x() > editor->x(); }, kWaitMs));
        // The red, green and blue sliders (256 pixels from x 365), then Ok.
        const int top = browser->rollout.GetTop();
        Click(browser, QPoint(365 + 205, top + 27));
        Click(browser, QPoint(365 + 64, top + 50));
        Click(browser, QPoint(365 + 51, top + 73));
        Shoot("material_editor.png",
              {{editor, "Material Editor", {438, 739}}, {browser, "Velmora_3D", {640, 310}}});
        Click(browser, QPoint(470 + 35, top + 260));
      });
      Click(editor->Panel_Diffuse_Color);
      panel = TForm_Material_Editor::PanelColor(editor->Panel_Diffuse_Color);
      editor->close();  // the close box
    });
    Click(main().Button_OpenMaterialEditor);  // "Material": returns when the editor closed
    ASSERT_TRUE(dialogs_.modalSteps.empty()) << "the editor or the colour browser did not open";
    // The picked colour: red 205/256, green 64/256, blue 51/256, as bytes of the panel
    // (each times 255.99998, truncated).
    EXPECT_EQ(panel & 0xFF, 204u);
    EXPECT_EQ(panel >> 8 & 0xFF, 63u);
    EXPECT_EQ(panel >> 16 & 0xFF, 50u);
    T_MaterialParams params;
    MainScene->GetObjectMaterial(sphere)->GetParams(&params);
    EXPECT_NEAR(params.DiffuseColor.x, std::pow(204 / 255.0, 2.2), 1e-5);
    EXPECT_NEAR(params.DiffuseColor.y, std::pow(63 / 255.0, 2.2), 1e-5);
    EXPECT_NEAR(params.DiffuseColor.z, std::pow(50 / 255.0, 2.2), 1e-5);
  }

  void SetRenderSize() {
    Click(main().Button5);  // "Render Settings"
    TForm_RenderSettings* window = Form_RenderSettings;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    TypeInto(window->Spinner_Width, "160");
    TypeInto(window->Spinner_Height, "120");
    const T_RenderSettings settings = SceneSettings();
    EXPECT_EQ(settings.Width, 160);
    EXPECT_EQ(settings.Height, 120);
    Shoot("render_settings.png", {{window, "Render Settings", {384, 727}}});
  }

  void RenderAndSaveImage() {
    const auto start = std::chrono::steady_clock::now();
    Click(main().Button_Render);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main().Timer1->isActive(); }, kWaitMs))
        << "no render started";
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !main().Timer1->isActive() && main().Button_Render->isVisible(); }, kRenderWaitMs))
        << "the render did not end";
    renderSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(MainRenderManager->GetImageWidth(), 160);
    EXPECT_EQ(MainRenderManager->GetImageHeight(), 120);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form_FrameBuffer, kWaitMs));
    EXPECT_EQ(Form_FrameBuffer->size(), QSize(160, 120));
    Shoot("frame_buffer.png", {{Form_FrameBuffer, "Form_FrameBuffer", {160, 120}}});

    dialogs_.fileAnswers.push_back({QString::fromStdString(pngPath().string()), 2});
    ChooseMenu(main().MainMenu1, main().N1, main().Save_Rendered_Image);
    EXPECT_TRUE(fs::exists(pngPath()));
  }

  void SaveSceneAs() {
    dialogs_.fileAnswers.push_back({QString::fromStdString(scenePath().string()), 1});
    ChooseMenu(main().MainMenu1, main().N1, main().MenueItem_SaveAs3DFile);
    ASSERT_TRUE(fs::exists(scenePath()));
    EXPECT_EQ(MainScene->GetFileName(), QString::fromStdString(scenePath().string()).toStdU16String());
    saved_ = SceneObjects();
    savedSettings_ = SceneSettings();
    sceneViewport_ = WidgetOnScreen(main().ViewportPanel);
    // The window opens maximised; with no window manager to maximise it, it keeps the width of
    // the command panel plus 1050, and the form's client height under its menu bar.
    Shoot("main_window.png", {{&main(), "Lunedra v1_0_0", {339 + 1050, 757 + main().menuBar()->height()}}});
  }

  void NewScene() {
    dialogs_.messageAnswers.push_back(dialogs::IDNO);
    ChooseMenu(main().MainMenu1, main().N1, main().New1);
    ASSERT_FALSE(dialogs_.messages.empty());
    EXPECT_EQ(dialogs_.messages.back().text, "Save changes to the Lunedra file before reseting?");
    EXPECT_EQ(MainScene->GetObjectCount(), 0);
    EXPECT_EQ(Form_RenderSettings->GetRenderWidth(), 256);
  }

  void OpenScene() {
    dialogs_.messageAnswers.push_back(dialogs::IDNO);
    dialogs_.fileAnswers.push_back({QString::fromStdString(scenePath().string()), 1});
    ChooseMenu(main().MainMenu1, main().N1, main().MenueItem_Load3DFile);
    ASSERT_TRUE(dialogs_.fileAnswers.empty()) << "no open dialog came";

    // The objects with every parameter and their materials' colours came back.
    const std::vector<ObjectRecord> opened = SceneObjects();
    ASSERT_EQ(opened.size(), saved_.size());
    for (size_t i = 0; i < opened.size(); ++i) EXPECT_TRUE(opened[i] == saved_[i]) << "object " << i;
    const int box = FindObject(u"TGeomBox");
    ASSERT_GE(box, 0);
    EXPECT_EQ(static_cast<const T_GeomPyramid_Base*>(MainScene->GetObject(box))->GetWidth1(), 25.0f);
    // The render settings, in the scene and in the window.
    const T_RenderSettings settings = SceneSettings();
    EXPECT_EQ(std::memcmp(&settings, &savedSettings_, sizeof settings), 0);
    EXPECT_EQ(Form_RenderSettings->GetRenderWidth(), 160);
    EXPECT_EQ(Form_RenderSettings->GetRenderHeight(), 120);
    EXPECT_EQ(Form_RenderSettings->Spinner_Width->Edit->text(), "160");
    // The list shows the objects, and the viewport shows them as before the New.
    EXPECT_EQ(main().ComboBox_SelectedObject->count(), 3);
    const QImage reopened = WidgetOnScreen(main().ViewportPanel);
    const int changed = DifferentPixels(reopened, emptyViewport_);
    EXPECT_GT(changed, 1000) << "the reopened scene's viewport looks like an empty scene's";
    // With the sphere selected again, as it was when the scene was saved, the viewport
    // shows what it showed then, pixel for pixel: the camera came back too.
    ChooseListEntry(main().ComboBox_SelectedObject, FindObject(u"TGeomSphere"));
    const QImage reselected = WidgetOnScreen(main().ViewportPanel);
    EXPECT_EQ(DifferentPixels(reselected, sceneViewport_), 0) << "the reopened scene is drawn differently";
    if (HasFailure()) {
      // The pictures compared, for a look.
      emptyViewport_.save(QString::fromStdString((out_ / "viewport_empty.png").string()));
      sceneViewport_.save(QString::fromStdString((out_ / "viewport_saved.png").string()));
      reopened.save(QString::fromStdString((out_ / "viewport_reopened.png").string()));
      reselected.save(QString::fromStdString((out_ / "viewport_reselected.png").string()));
    }
  }

  void Exit() {
    dialogs_.messageAnswers.push_back(dialogs::IDNO);
    ChooseMenu(main().MainMenu1, main().N1, main().MenueItem_Exit);
  }

 public:
  double renderSeconds_ = 0;

 private:
  fs::path out_, work_, shots_;
  E2EDialogs& dialogs_;
  QImage emptyViewport_, sceneViewport_;
  std::vector<ObjectRecord> saved_;
  T_RenderSettings savedSettings_{};
};

TEST(ProgramE2E, DrawsRendersSavesAndReopensAScene) {
  ASSERT_NE(std::getenv(kUnderXServer), nullptr) << "runs under the X server that main starts";
  const fs::path out = OutputFolder();
  const TreeState before = StartFolderState(out);
  const auto start = std::chrono::steady_clock::now();

  E2EDialogs dialogs;
  Session session(out, dialogs);
  char name[] = "lunedra";
  char* argv[] = {name, nullptr};
  const int status = LunedraMain(1, argv, [&session] { session.Run(); });
  EXPECT_EQ(status, 0);
  if (!HasFailure()) {
    EXPECT_TRUE(dialogs.messageAnswers.empty()) << "a question the script answered was not asked";
    EXPECT_TRUE(dialogs.fileAnswers.empty()) << "a file dialog the script answered did not open";
  }
  std::printf("whole session %.1f s, render %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              session.renderSeconds_);

  // The PNG: 160 x 120 and not one colour.
  QImage png;
  ASSERT_TRUE(png.load(QString::fromStdString(session.pngPath().string()), "PNG"));
  EXPECT_EQ(png.size(), QSize(160, 120));
  std::set<QRgb> colours;
  for (int y = 0; y < png.height(); ++y) {
    for (int x = 0; x < png.width(); ++x) colours.insert(png.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 50u) << "the rendered image is (nearly) uniform";
  // The sphere shows in the colour picked for it: red well above green and blue.
  int reddish = 0;
  for (const QRgb c : colours) reddish += qRed(c) > qGreen(c) + 40 && qRed(c) > qBlue(c) + 40;
  EXPECT_GT(reddish, 10) << "no pixel of the red sphere in the rendered image";

  // What the program wrote: the two files asked for, in the folder they were asked for; in
  // its home only what the graphics and font libraries cache; nothing left in the temporary
  // and runtime folders but the X server's authority file (of xvfb-run); nothing in the
  // folder the test was started in.
  const std::vector<std::string> work = FilesUnder(out / "work");
  EXPECT_EQ(std::set<std::string>(work.begin(), work.end()),
            (std::set<std::string>{"render.png", "scene.lndrs"}));
  std::vector<std::string> unexpected =
      UnexpectedFiles(out / "home", {".cache/mesa_shader_cache/", ".cache/fontconfig/"});
  for (const std::string& file : UnexpectedFiles(out / "tmp", {"xvfb-run.", kLeakSuppressions}))
    unexpected.push_back(file);
  for (const std::string& file : UnexpectedFiles(out / "runtime", {})) unexpected.push_back(file);
  for (const std::string& file : Changes(before, StartFolderState(out))) unexpected.push_back(file);
  EXPECT_TRUE(unexpected.empty()) << "written: " << unexpected.front();
}

// Starts the test again under a virtual X server, in a fresh output folder, with the home,
// temporary and runtime folders inside it.
int RunUnderXServer(int argc, char** argv) {
  const fs::path out = OutputFolder();
  std::error_code error;
  fs::remove_all(out, error);
  for (const char* folder : {"work", "screenshots", "home", "tmp", "runtime"})
    fs::create_directories(out / folder);
  fs::permissions(out / "runtime", fs::perms::owner_all, fs::perm_options::replace);

  const std::string cwd = fs::current_path().string();
  setenv(kOriginalCwd, cwd.c_str(), 1);
  setenv(kUnderXServer, "1", 1);
  setenv("LUNEDRA_E2E_OUTPUT", out.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("HOME", (out / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (out / "home/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (out / "home/.cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (out / "home/.local/share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (out / "runtime").c_str(), 1);
  setenv("TMPDIR", (out / "tmp").c_str(), 1);
  // The session bus library keeps a buffer to the end of the process: not this program's leak.
  const fs::path suppressions = out / "tmp" / kLeakSuppressions;
  std::FILE* file = std::fopen(suppressions.c_str(), "w");
  if (file != nullptr) {
    std::fputs("leak:libdbus-1.so\n", file);
    std::fclose(file);
  }
  const char* lsan = std::getenv("LSAN_OPTIONS");
  const std::string lsanOptions =
      (lsan != nullptr && *lsan != '\0' ? std::string(lsan) + ":" : std::string()) +
      "suppressions=" + suppressions.string() + ":print_suppressions=0";
  setenv("LSAN_OPTIONS", lsanOptions.c_str(), 1);
  // The program's working folder is where Save would write an unnamed scene.
  fs::current_path(out / "work");

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // xvfb-run takes the first free display from the number given: one of its own makes a
  // clash with another X server starting at the same moment unlikely.
  const std::string display = std::to_string(100 + getpid() % 400);
  std::vector<char*> args = {const_cast<char*>("xvfb-run"),  const_cast<char*>("-a"),
                             const_cast<char*>("-n"),        const_cast<char*>(display.c_str()),
                             const_cast<char*>("-s"),        const_cast<char*>(kScreen),
                             const_cast<char*>(self.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("xvfb-run", args.data());
  std::perror("xvfb-run (install it with scripts/setup.sh)");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
  if (!listing && std::getenv(kUnderXServer) == nullptr) return RunUnderXServer(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
