// The program's windows as the program makes them: every window but the main window is owned
// by it (a child window that the window system keeps above its owner), opens the first time
// over the viewport, clear of the main window's menu bar and command panel, keeps the place
// the user gives it, and is toggled by the command buttons and Window items; the windows go
// in the reverse order of their creation, each exactly once. The frame-buffer window stays on
// the screen below the menu bar, whatever the image's size; the other owned windows open whole
// on the main window's screen, at their size, also on a laptop's screen too low for them.

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/about_form.h"
#include "app/app_state.h"
#include "app/asset_tracking_form.h"
#include "app/frame_buffer_form.h"
#include "app/geometry_form.h"
#include "app/main_form.h"
#include "app/material_editor_form.h"
#include "app/program.h"
#include "app/render_settings_form.h"
#include "app/transform_tool_form.h"
#include "scene/prim_flat.h"
#include "scene/scene3d.h"
#include "tests/render/render_scene.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

constexpr int kWaitMs = 5000;

QRect OnScreen(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

void ExpectWithin(const QRect& frame, const QRect& area) {
  EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                    << "x" << frame.height() << " outside " << area.x() << "," << area.y()
                                    << " " << area.width() << "x" << area.height();
}

class WindowOwnershipTest : public testing::Test {
 protected:
  void SetUp() override {
    windows.Create();
    main = windows.Main();
    ASSERT_NE(main, nullptr);
    // Away from the screen's corner, where a window that nobody placed would open.
    main->move(120, 80);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main, kWaitMs));
  }
  void TearDown() override {
    windows.Destroy();
    ReleaseProgramState();
  }

  // The window after it showed, once the window system has its place.
  static QRect Shown(QWidget* window) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs)) << window->objectName().toStdString();
    return window->frameGeometry();
  }

  // Where a window must not open: over the menu bar or the command panel, or above the client
  // area or left of the main window.
  void ExpectClearOfTheShell(QWidget* window) {
    const std::string name = window->objectName().toStdString();
    const QRect frame = Shown(window);
    EXPECT_FALSE(frame.intersects(OnScreen(main->menuBar()))) << name << " opens over the menu bar";
    EXPECT_FALSE(frame.intersects(OnScreen(main->Panel_MainRight)))
        << name << " opens over the command panel";
    EXPECT_GE(frame.top(), OnScreen(main->centralWidget()).top()) << name;
    EXPECT_GE(frame.left(), main->geometry().left()) << name;
  }

  ScriptedDialogs dialogs;
  ProgramWindows windows;
  TFormMain* main = nullptr;
};

TEST_F(WindowOwnershipTest, EveryOtherWindowIsOwnedByTheMainWindowAndKeptAboveIt) {
  QWidget* const owned[] = {Form_Material_Editor,
                            Form_TransformTool,
                            Form_Object3D_Properties,
                            Form_RenderSettings,
                            Form_FrameBuffer,
                            Form_AssetTracking,
                            Form_About};
  for (QWidget* window : owned) {
    const std::string name = window->objectName().toStdString();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), main) << name;
    EXPECT_TRUE(window->isWindow()) << name;
    // The X11 window system keeps a child window above its owner only when it is a tool
    // window or a dialog; a plain window sinks behind the maximised main window.
    const Qt::WindowType type = window->windowType();
    EXPECT_TRUE(type == Qt::Tool || type == Qt::Dialog) << name << " has window type " << int(type);
    EXPECT_TRUE(window->isHidden()) << name << " shows before it is asked for";
  }
  // The windows that the user resizes keep the buttons to do so.
  for (QWidget* window :
       {static_cast<QWidget*>(Form_FrameBuffer), static_cast<QWidget*>(Form_AssetTracking)}) {
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint))
        << window->objectName().toStdString();
  }
  // Once shown, the window system has the main window as the owner.
  for (QWidget* window :
       {static_cast<QWidget*>(Form_TransformTool), static_cast<QWidget*>(Form_FrameBuffer)}) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->transientParent(), main->windowHandle())
        << window->objectName().toStdString();
  }
}

TEST_F(WindowOwnershipTest, ToolWindowsOpenBesideTheCommandPanelAndNoneHidesAnother) {
  // As wide as the main window is, maximised on a screen 1700 pixels wide.
  main->resize(1700, 900);
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->width() == 1700; }, kWaitMs));
  QTest::mouseClick(main->Button1, Qt::LeftButton);  // "Transform"
  QTest::mouseClick(main->Button4, Qt::LeftButton);  // "Geometry"
  QTest::mouseClick(main->Button5, Qt::LeftButton);  // "Render Settings"
  QWidget* const tools[] = {Form_TransformTool, Form_Object3D_Properties, Form_RenderSettings};
  for (QWidget* window : tools) {
    ASSERT_TRUE(window->isVisible()) << window->objectName().toStdString();
    ExpectClearOfTheShell(window);
  }
  // The first one stands right beside the panel, at the top of the client area.
  const QRect transform = Shown(Form_TransformTool);
  EXPECT_LE(OnScreen(main->Panel_MainRight).left() - transform.right(), 16);
  EXPECT_LE(transform.top() - OnScreen(main->centralWidget()).top(), 4);
  // The later ones stand left of the earlier ones, not over them.
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      EXPECT_FALSE(Shown(tools[i]).intersects(Shown(tools[j])))
          << tools[i]->objectName().toStdString() << " and " << tools[j]->objectName().toStdString();
    }
  }
}

TEST_F(WindowOwnershipTest, WhenTheRowBesideThePanelIsFullToolWindowsCascade) {
  // The main window as it opens, not maximised: room for two of the three beside the panel.
  QTest::mouseClick(main->Button1, Qt::LeftButton);  // "Transform"
  QTest::mouseClick(main->Button4, Qt::LeftButton);  // "Geometry"
  QTest::mouseClick(main->Button5, Qt::LeftButton);  // "Render Settings"
  QWidget* const tools[] = {Form_TransformTool, Form_Object3D_Properties, Form_RenderSettings};
  for (QWidget* window : tools) ExpectClearOfTheShell(window);
  // No later window covers the top of an earlier one, where its title bar is.
  constexpr int kTitleBar = 24;
  for (int i = 0; i < 3; ++i) {
    const QRect frame = Shown(tools[i]);
    const QRect title(frame.topLeft(), QSize(frame.width(), kTitleBar));
    for (int j = i + 1; j < 3; ++j) {
      EXPECT_FALSE(Shown(tools[j]).intersects(title))
          << tools[j]->objectName().toStdString() << " covers the top of "
          << tools[i]->objectName().toStdString();
    }
  }
}

TEST_F(WindowOwnershipTest, OtherWindowsOpenCentredOnTheViewport) {
  const QRect viewport = OnScreen(main->ClientPanel);
  const auto expectCentred = [&](QWidget* window) {
    ExpectClearOfTheShell(window);
    const QPoint offset = Shown(window).center() - viewport.center();
    EXPECT_LE(offset.manhattanLength(), 4) << window->objectName().toStdString();
  };
  QTest::mouseClick(main->Button2, Qt::LeftButton);  // "Open FB"
  expectCentred(Form_FrameBuffer);
  main->MenuItem_AssetTracking->trigger();  // File > Asset Tracking ...
  ASSERT_TRUE(Form_AssetTracking->isVisible());
  expectCentred(Form_AssetTracking);

  // The material editor, modal: the real one is shown while the modal run lasts.
  MainScene->SetSelected(MainScene->AddObject(new T_GeomPlane(10, 20), MainScene->AddMaterial()));
  dialogs.onModal = [&](QWidget* window) {
    EXPECT_EQ(window, Form_Material_Editor);
    window->show();
    ExpectClearOfTheShell(window);
    window->close();
    return 0;
  };
  QTest::mouseClick(main->Button_OpenMaterialEditor, Qt::LeftButton);  // "Material"
  EXPECT_EQ(dialogs.modals.size(), 1u);
}

TEST_F(WindowOwnershipTest, AWindowKeepsThePlaceGivenIt) {
  // Placed before it first shows (as a caller may): it opens there.
  const QPoint given = main->geometry().topLeft() + QPoint(40, 200);
  Form_RenderSettings->move(given);
  main->RenderSettings1->trigger();  // Window > Render Settings
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form_RenderSettings, kWaitMs));
  EXPECT_EQ(Form_RenderSettings->pos(), given);
  // Moved by the user: hidden and shown again, it comes back there.
  main->ransform1->trigger();  // Window > Transform
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form_TransformTool, kWaitMs));
  const QPoint moved = Form_TransformTool->pos() - QPoint(100, -30);
  Form_TransformTool->move(moved);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form_TransformTool->pos() == moved; }, kWaitMs));
  main->ransform1->trigger();
  EXPECT_FALSE(Form_TransformTool->isVisible());
  main->ransform1->trigger();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form_TransformTool, kWaitMs));
  EXPECT_EQ(Form_TransformTool->pos(), moved);
}

TEST_F(WindowOwnershipTest, ButtonsAndWindowItemsToggleTheOwnedWindows) {
  struct Case {
    const char* what;
    std::function<void()> command;
    QWidget* window;
    bool hidesAgain;  // "Render Settings" only shows
  };
  const Case cases[] = {
      {"Transform button", [&] { QTest::mouseClick(main->Button1, Qt::LeftButton); }, Form_TransformTool,
       true},
      {"Window > Transform", [&] { main->ransform1->trigger(); }, Form_TransformTool, true},
      {"Geometry button", [&] { QTest::mouseClick(main->Button4, Qt::LeftButton); }, Form_Object3D_Properties,
       true},
      {"Window > Geometry", [&] { main->ransform2->trigger(); }, Form_Object3D_Properties, true},
      {"Render Settings button", [&] { QTest::mouseClick(main->Button5, Qt::LeftButton); },
       Form_RenderSettings, false},
      {"Window > Render Settings", [&] { main->RenderSettings1->trigger(); }, Form_RenderSettings, true},
      {"File > Asset Tracking", [&] { main->MenuItem_AssetTracking->trigger(); }, Form_AssetTracking, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.window->isVisible());
    c.command();
    EXPECT_TRUE(c.window->isVisible());
    c.command();
    EXPECT_EQ(c.window->isVisible(), !c.hidesAgain);
    c.window->hide();
  }
  // The main window stays where it is, in front of nothing it owns.
  EXPECT_TRUE(main->isVisible());
}

TEST_F(WindowOwnershipTest, WindowsAreDestroyedOnceEachTheMainWindowLast) {
  QTest::mouseClick(main->Button1, Qt::LeftButton);
  QTest::mouseClick(main->Button2, Qt::LeftButton);
  struct Watch {
    QObject* window;
    int destroyedAt = -1;
  };
  std::vector<Watch> watches;
  for (QObject* window : std::initializer_list<QObject*>{main, Form_Material_Editor, Form_TransformTool,
                                                         Form_Object3D_Properties, Form_RenderSettings,
                                                         Form_FrameBuffer, Form_AssetTracking, Form_About})
    watches.push_back({window});
  int order = 0;
  for (Watch& w : watches)
    QObject::connect(w.window, &QObject::destroyed, [&w, &order] { w.destroyedAt = order++; });
  windows.Destroy();
  // The reverse order of creation; each went once (a second delete would stop the sanitizer).
  for (size_t i = 0; i < watches.size(); ++i)
    EXPECT_EQ(watches[i].destroyedAt, int(watches.size() - 1 - i)) << i;
  EXPECT_EQ(FormMain, nullptr);
  EXPECT_EQ(Form_TransformTool, nullptr);
  EXPECT_EQ(Form_FrameBuffer, nullptr);
  EXPECT_EQ(Form_About, nullptr);
}

// Where a window's whole frame must stand: on the main window's screen, below its menu bar.
QRect ScreenBelowMenuBar(const TFormMain* main) {
  QRect area = main->screen()->availableGeometry();
  area.setTop(OnScreen(main->centralWidget()).top());
  return area;
}

class FrameBufferOnScreenTest : public WindowOwnershipTest {
 protected:
  void SetRenderSize(int width, int height) {
    T_RenderSettings settings;
    MainScene->GetRenderSettings(&settings);
    settings.Width = width;
    settings.Height = height;
    MainScene->SetRenderSettings(&settings);
  }
  // Render, then the frame-buffer window once the window system has shown it.
  QRect Render() {
    QTest::mouseClick(main->Button_Render, Qt::LeftButton);
    EXPECT_TRUE(Form_FrameBuffer->isVisible());
    return Shown(Form_FrameBuffer);
  }
  // Cancels the render, or finds it ended, and waits until the controls are back.
  void CancelRender() {
    QTest::mouseClick(main->Button_CancelRender, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->Timer1->isActive(); }, 60000));
  }
  void ExpectOnScreenBelowTheMenuBar(const QRect& frame) {
    ExpectWithin(frame, ScreenBelowMenuBar(main));
    EXPECT_FALSE(frame.intersects(OnScreen(main->menuBar())));
  }
};

TEST_F(FrameBufferOnScreenTest, AnImageLargerThanTheScreenOpensNoLargerThanTheScreenShowingItsCentre) {
  const QSize image(2000, 1300);
  const QRect screen = main->screen()->availableGeometry();
  ASSERT_GT(image.width(), screen.width());
  ASSERT_GT(image.height(), screen.height());
  AddSmallRenderScene(MainScene, image.width(), image.height());
  const QRect frame = Render();
  ExpectOnScreenBelowTheMenuBar(frame);
  // As large as the room there is.
  const QRect area = ScreenBelowMenuBar(main);
  EXPECT_EQ(frame.size(), area.size());

  // Once it draws: one image pixel a window pixel, the image's centre at the window's centre;
  // the wheel and a drag reach the rest.
  ASSERT_TRUE(QTest::qWaitFor([] { return Form_FrameBuffer->RenderManager != nullptr; }, kWaitMs));
  const T_DibCanvas* back = Form_FrameBuffer->BackBuffer();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(QSize(int(back->width), int(back->height)), Form_FrameBuffer->size());
  const auto windowPoint = [](double x, double y) {
    const T_Vector2d in{x, y};
    T_Vector2d out;
    View2D_TransformPoint(Form_FrameBuffer->View, &out, &in);
    return out;
  };
  const T_Vector2d centre = windowPoint(0.0, 0.0), diagonal = windowPoint(1.0, -1.0);
  EXPECT_NEAR(centre.x, Form_FrameBuffer->width() / 2.0, 1.0);
  EXPECT_NEAR(centre.y, Form_FrameBuffer->height() / 2.0, 1.0);
  EXPECT_EQ(diagonal.x - centre.x, 1.0);
  EXPECT_EQ(diagonal.y - centre.y, 1.0);
  CancelRender();
}

TEST_F(FrameBufferOnScreenTest, TheWindowStaysOnTheScreenAndKeepsTheSizeTheUserGaveIt) {
  AddSmallRenderScene(MainScene, 200, 150);
  QRect frame = Render();
  CancelRender();
  EXPECT_EQ(Form_FrameBuffer->size(), QSize(200, 150));
  // The user moves it to the screen's lower right corner and closes it.
  const QRect screen = main->screen()->availableGeometry();
  const QPoint corner = screen.bottomRight() - QPoint(frame.width() + 10, frame.height() + 10);
  Form_FrameBuffer->move(corner);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form_FrameBuffer->frameGeometry().topLeft() == corner; }));
  Form_FrameBuffer->close();

  // A larger image: the window grows and moves only as far as it must to stay on the screen.
  SetRenderSize(900, 700);
  frame = Render();
  EXPECT_EQ(Form_FrameBuffer->size(), QSize(900, 700));
  ExpectOnScreenBelowTheMenuBar(frame);
  EXPECT_EQ(frame.bottomRight(), screen.bottomRight());
  CancelRender();

  // The user makes it smaller and closes it; the next render, of any size, keeps that size.
  const QSize given(500, 300);
  Form_FrameBuffer->resize(given);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form_FrameBuffer->size() == given; }));
  Form_FrameBuffer->close();
  for (const QSize& image : {QSize(2000, 1300), QSize(120, 90)}) {
    SetRenderSize(image.width(), image.height());
    frame = Render();
    EXPECT_EQ(Form_FrameBuffer->size(), given) << image.width();
    ExpectOnScreenBelowTheMenuBar(frame);
    CancelRender();
    Form_FrameBuffer->close();
  }
}

QScreen* ScreenNamed(const char* name) {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->name() == name) return screen;
  return nullptr;
}

struct ScreenCase {
  const char* screen;
  bool oneAfterAnother;  // each window stays open as the next opens; else each opens alone
};
std::string NameOf(const ScreenCase& c) {
  return std::string(c.screen) + (c.oneAfterAnother ? "OneAfterAnother" : "Alone");
}
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << NameOf(c); }

// The main window maximised on a screen, the owned windows opened through the user's commands.
class OwnedWindowsOnTheScreenTest : public WindowOwnershipTest,
                                    public testing::WithParamInterface<ScreenCase> {
 protected:
  struct Opening {
    const char* what;
    QWidget* window;
    std::function<void()> command;
  };

  // Maximises the main window on `screen`; false when it did not get there.
  bool MaximiseOn(QScreen* screen) {
    main->move(screen->geometry().topLeft() + QPoint(120, 80));
    main->showMaximized();
    return QTest::qWaitFor(
        [&] { return main->screen() == screen && main->frameGeometry() == screen->availableGeometry(); },
        kWaitMs);
  }

  // Opens the window as the user does and runs `check` while it shows; the material editor,
  // modal, shows only within its modal run.
  void WhileShowing(const Opening& opening, const std::function<void()>& check) {
    dialogs.onModal = [&](QWidget* window) {
      window->show();
      check();
      window->close();
      return 0;
    };
    opening.command();
    if (opening.window->isVisible()) check();
  }
};

TEST_P(OwnedWindowsOnTheScreenTest, EveryOwnedWindowOpensWholeOnTheScreenAtItsSize) {
  QScreen* const screen = ScreenNamed(GetParam().screen);
  ASSERT_NE(screen, nullptr) << "the test program's screens file has no " << GetParam().screen;
  ASSERT_TRUE(MaximiseOn(screen));
  MainScene->SetSelected(MainScene->AddObject(new T_GeomPlane(10, 20), MainScene->AddMaterial()));
  const Opening openings[] = {
      {"Transform button", Form_TransformTool, [&] { QTest::mouseClick(main->Button1, Qt::LeftButton); }},
      {"Window > Geometry", Form_Object3D_Properties, [&] { main->ransform2->trigger(); }},
      {"Render Settings button", Form_RenderSettings,
       [&] { QTest::mouseClick(main->Button5, Qt::LeftButton); }},
      {"File > Asset Tracking", Form_AssetTracking, [&] { main->MenuItem_AssetTracking->trigger(); }},
      {"Material button", Form_Material_Editor,
       [&] { QTest::mouseClick(main->Button_OpenMaterialEditor, Qt::LeftButton); }},
  };
  const bool alone = !GetParam().oneAfterAnother;
  // The desktop's screen has room below the menu bar for every window, cascaded too.
  const bool roomForAll = GetParam().screen == std::string("Desktop");
  const QRect area = screen->availableGeometry();
  const int belowMenuBar = OnScreen(main->centralWidget()).top();
  for (const Opening& opening : openings) {
    SCOPED_TRACE(opening.what);
    const QSize size = opening.window->size();
    WhileShowing(opening, [&] {
      const QRect frame = Shown(opening.window);
      ExpectWithin(frame, area);
      EXPECT_EQ(opening.window->size(), size);
      // Over the menu bar only as far as it must be to stand whole on the screen.
      EXPECT_TRUE(frame.top() >= belowMenuBar || frame.bottom() == area.bottom()) << frame.top();
      // Where it has room below the menu bar, a window opens where it always did.
      if (roomForAll || (alone && frame.height() <= area.bottom() + 1 - belowMenuBar))
        ExpectClearOfTheShell(opening.window);
    });
    if (alone) opening.window->hide();
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, OwnedWindowsOnTheScreenTest,
                         testing::Values(ScreenCase{"Desktop", false}, ScreenCase{"Desktop", true},
                                         ScreenCase{"Laptop", false}, ScreenCase{"Laptop", true}),
                         [](const testing::TestParamInfo<ScreenCase>& info) { return NameOf(info.param); });

}  // namespace
