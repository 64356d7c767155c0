// The main window's viewport input: navigation drags, the header menus, the keys, the wheel
// and the creation-tool grid with the tools it drives, all through synthesized Qt events on
// a real main window.

#include <cmath>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/main_form.h"
#include "app/transform_tool_form.h"
#include "app/viewport_panel.h"
#include "render/render_manager.h"
#include "scene/prim_cone.h"
#include "scene/prim_flat.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/support/counting_displayer.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"
#include "viewport/creation_tools.h"
#include "viewport/displayer.h"

namespace {

// Compares the two views' camera structs byte for byte with memcmp and the other state fields with
// ==, so there is no tolerance: an oracle must make the same calls in the same order as the form
// does for its copy to match.
bool SameCamera(const T_Viewport3DView& a, const T_Viewport3DView& b) {
  T_CameraState sa, sb;
  a.GetCameraState(&sa);
  b.GetCameraState(&sb);
  return std::memcmp(&sa.Camera, &sb.Camera, sizeof sa.Camera) == 0 && sa.ViewType == sb.ViewType &&
         sa.KeepAspect == sb.KeepAspect && sa.DisplayFlags == sb.DisplayFlags &&
         sa.ShadeStyle == sb.ShadeStyle;
}

// Exact component equality with no epsilon. The callers compare against values that should come
// through unchanged, such as a pivot copied from an object's float position.
bool Same(const T_Vector3d& a, const T_Vector3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Returns only the camera part of the view's state, by value, so a test can read fields such as
// Pivot and Angle.
T_NavCam Camera(const T_Viewport3DView& view) {
  T_CameraState state;
  view.GetCameraState(&state);
  return state.Camera;
}

// The ground point a tool finds under panel point p in the view as it is now.
T_Vector3d GroundUnder(const T_Viewport3DView* view, QPoint p) {
  // The probe is a bare mouse tool with no scene. It is fed one move at p, carrying the view's
  // size and world-to-screen matrix, and then asked for the ground point it found. Call it before
  // any input that could change the view.
  T_MouseTool probe(nullptr);
  T_Matrix4x4d m;
  view->GetWorldToScreenMatrix(&m);
  probe.MouseMove({p.x(), p.y(), view->GetWidth(), view->GetHeight()}, m);
  return probe.GetGroundPoint();
}

class ViewportInputTest : public testing::Test {
 protected:
  // Waiting for the window to be exposed gives the panel a real size before the view is sized from
  // it. Camera 0 of the global MainScene is the view that every test drives, and a failed ASSERT
  // here ends the test before its body runs.
  void SetUp() override {
    form = new TFormMain;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    panel = form->ViewportPanel;
    view = MainScene->GetCamera(0);
    ASSERT_NE(view, nullptr);
    form->RedrawViewport();  // the view takes the panel's size
  }
  // The form is deleted before the global program state is released, because the form uses
  // MainScene and the displayers while it is torn down.
  void TearDown() override {
    delete form;
    ReleaseProgramState();
  }

  // Sends the event synchronously with both the panel-local and the global positions, so every
  // handler has run by the time this returns. A test can check state on the very next line.
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p,
             Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, QPointF(p), QPointF(panel->mapToGlobal(p)), button, buttons, modifiers);
    QApplication::sendEvent(panel, &event);
  }
  // Qt reports the buttons held after the event, so a press lists its own button plus any already
  // held through alsoHeld. Release below lists only what is still held.
  void Press(QPoint p, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButtons alsoHeld = Qt::NoButton) {
    Mouse(QEvent::MouseButtonPress, button, alsoHeld | button, p, modifiers);
  }
  void Move(QPoint p, Qt::MouseButtons held = Qt::NoButton,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A move carries no button of its own; held tells the panel which buttons are down during a
    // drag, and NoButton makes a hover.
    Mouse(QEvent::MouseMove, Qt::NoButton, held, p, modifiers);
  }
  void Release(QPoint p, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButtons stillHeld = Qt::NoButton) {
    Mouse(QEvent::MouseButtonRelease, button, stillHeld, p, modifiers);
  }
  void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A press and a release at the same point with no move in between. The tools see this as two
    // events; the panel sees no drag.
    Press(p, button, modifiers);
    Release(p, button, modifiers);
  }
  // A press on the grid's image in the middle of the cell.
  void ClickCell(int cell) {
    // The grid is 3 by 3 cells of 100 pixels, counted row by row. Cell 5, for example, is clicked
    // at (250, 150).
    const QPoint p((cell % 3) * 100 + 50, (cell / 3) * 100 + 50);
    QTest::mouseClick(form->Image_PanelCreateObjects3D, Qt::LeftButton, Qt::NoModifier, p);
  }
  void Key(Qt::Key key, const QString& text) {
    // ClearControlFocus runs before the KeyPress goes straight to the form. Only a press is sent,
    // never a release.
    form->ClearControlFocus();
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(form, &event);
  }
  void Wheel(QWidget* target, QPoint local, int delta) {
    // A notch is 120 in angleDelta, carried in y with an empty pixel delta.
    QWheelEvent event(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the window system: only then does Qt pass an ignored wheel on to the parents
    // (sendEvent would mark it as the program's own).
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify is called directly rather than sendEvent so that the spontaneous flag set above is
    // kept.
    qApp->notify(target, &event);
  }
  QImage Grid() const {
    // Converting to RGB32 makes pixel() return opaque values, which can be compared directly with
    // qRgb.
    return form->Image_PanelCreateObjects3D->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  }
  // A raw pointer into the form's CreateTool; the form keeps ownership. It is null while no cell
  // is selected.
  T_Tool_Create_Base* Tool() const { return form->CreateTool.get(); }

  // Declared before the form, so it exists before SetUp builds the window and outlives TearDown.
  // The tests script popup menus (onPopup, popupPoints) and message answers through it.
  ScriptedDialogs dialogs;
  TFormMain* form = nullptr;
  TPanel_Viewport* panel = nullptr;
  T_Viewport3DView* view = nullptr;
};

// ---- Creation-tool grid ----

TEST_F(ViewportInputTest, GridCellsSelectTheirToolAndTheSelectedCellDeselects) {
  // cells are clicked in order. For example, {4, 4} selects the cylinder and then deselects it,
  // ending at -1 with no tool, while {4, 6} switches straight to the sphere without passing
  // through none.
  struct Case {
    std::vector<int> cells;
    int selected;
    const std::type_info* tool;  // null: none
  } cases[] = {
      {{0}, 0, &typeid(T_Tool_CreatePlane)},      {{1}, 1, &typeid(T_Tool_CreateBox)},
      {{2}, 2, &typeid(T_Tool_CreatePyramid)},    {{3}, 3, &typeid(T_Tool_CreateCircle)},
      {{4}, 4, &typeid(T_Tool_CreateCylinder)},   {{5}, 5, &typeid(T_Tool_CreateCone)},
      {{6}, 6, &typeid(T_Tool_CreateSphere)},     {{7}, 7, &typeid(T_Tool_CreateTorus)},
      {{8}, 8, &typeid(T_Tool_CreateLightPlane)}, {{4, 4}, -1, nullptr},
      {{4, 6}, 6, &typeid(T_Tool_CreateSphere)},  {{4, 4, 4}, 4, &typeid(T_Tool_CreateCylinder)},
  };
  for (const Case& c : cases) {
    for (int cell : c.cells) ClickCell(cell);
    // The streamed size only helps to tell the cases apart when an expectation fails.
    EXPECT_EQ(form->CreateToolCell, c.selected) << c.cells.size();
    if (c.tool == nullptr) {
      EXPECT_EQ(Tool(), nullptr);
    } else {
      ASSERT_NE(Tool(), nullptr);
      // typeid on the dereferenced pointer gives the tool's dynamic type, so each cell must build
      // exactly the listed class and not a subclass.
      EXPECT_EQ(typeid(*Tool()), *c.tool);
      EXPECT_EQ(Tool()->GetScene(), MainScene);
    }
    // Clicking the selected cell deselects it, so each case starts from no tool.
    if (form->CreateToolCell >= 0) ClickCell(form->CreateToolCell);  // back to none
  }
}

TEST_F(ViewportInputTest, GridIsDrawnFromTheStripWithTheSelectedCellFramed) {
  // The strip holds nine 100-pixel icons in each of its two 100-pixel rows. Cell i of the grid
  // copies strip column i.
  const QImage strip =
      form->Image_Object3D_All_Icons->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(strip.size(), QSize(900, 200));
  // The -1 pass clicks nothing, so it checks the grid with no selection. Clicking 8 while 4 is
  // selected switches the selection, and leaves 8 framed for the test after this one.
  for (int selected : {-1, 4, 8}) {
    if (selected >= 0) ClickCell(selected);
    const QImage grid = Grid();
    ASSERT_EQ(grid.size(), QSize(300, 300));
    for (int i = 0; i < 9; ++i) {
      const int left = (i % 3) * 100, top = (i / 3) * 100;
      const int row = i == selected ? 100 : 0;  // the highlighted icons are the strip's lower half
      // The sample points stay clear of the frame bands along the cell edges.
      for (QPoint p : {QPoint(50, 50), QPoint(10, 80), QPoint(90, 20)}) {
        // For cell 4 selected, grid point (150, 150) must equal strip point (450, 150), taken from
        // the lower row. When cell 4 is not selected it must equal strip point (450, 50).
        EXPECT_EQ(grid.pixel(left + p.x(), top + p.y()), strip.pixel(i * 100 + p.x(), row + p.y()))
            << "cell " << i << " selected " << selected;
      }
      // The frame runs along (left + 1, top + 1) .. (left + 99, top + 99).
      const QRgb frame = i == selected ? qRgb(0x80, 0x80, 0xFF) : qRgb(0x10, 0x10, 0x10);
      // The samples sit at offset 1 or 99 on one axis, in the middle of each cell side.
      for (QPoint p : {QPoint(1, 50), QPoint(50, 1), QPoint(99, 50), QPoint(50, 99)}) {
        EXPECT_EQ(grid.pixel(left + p.x(), top + p.y()), frame) << "cell " << i << " selected " << selected;
      }
      if (i == selected) {
        // Three pixels wide.
        EXPECT_EQ(grid.pixel(left + 2, top + 50), frame);
        EXPECT_EQ(grid.pixel(left + 50, top + 2), frame);
        // Offset 4 must fall inside the icon, past the three-pixel band.
        EXPECT_NE(grid.pixel(left + 4, top + 50), frame);
      }
    }
  }
}

// ---- Header ----

TEST_F(ViewportInputTest, HeaderPressOpensTheZonesMenuAtItsLowerLeftCornerAndDoesNotNavigate) {
  // Empty captions are items with no text, as separators have. The lists are compared in menu
  // order.
  struct Case {
    int zone;
    QMenu* menu;
    QStringList captions;
  } cases[] = {
      {0,
       form->PopupMenu_ViewportType,
       {"Perspective", "", "Orthographic", "", "Left", "Front", "Bottom", "Right", "Back", "Top", "",
        "Show Safe Frame"}},
      {1,
       form->PopupMenu_Shadeing,
       {"Gouraud", "Flat", "Flat Color", "Cartoon", "", "Normal Mode", "", "Shaded", "Wireframe",
        "Shaded + Wirefame"}},
      {2, form->PopupMenu_SetDriver, {"GDI", "DirectX"}},
  };
  for (const Case& c : cases) {
    T_Rect rect;
    // Fills the zone's rectangle in panel coordinates. The press below goes to its horizontal
    // middle.
    view->GetHeaderZoneRect(&rect, c.zone);
    QMenu* opened = nullptr;
    QPoint at;
    // Returning nullptr picks no item, so the menu opens and closes without changing anything.
    dialogs.onPopup = [&](QMenu* menu) {
      opened = menu;
      at = QCursor::pos();
      return nullptr;
    };
    dialogs.popupPoints.clear();
    // A whole copy of the view taken before the press, compared afterwards with SameCamera.
    const T_Viewport3DView before = *view;
    const QPoint press((rect.left + rect.right) / 2, 20);
    Press(press);
    ASSERT_EQ(opened, c.menu) << c.zone;
    ASSERT_EQ(dialogs.popupPoints.size(), 1u);
    // The popup point must be the zone's lower-left corner, (rect.left, rect.bottom), mapped to
    // global coordinates.
    EXPECT_EQ(dialogs.popupPoints[0], panel->mapToGlobal(QPoint(rect.left, rect.bottom))) << c.zone;
    EXPECT_EQ(view->GetHotHeaderZone(), c.zone);
    QStringList captions;
    for (QAction* item : c.menu->actions()) captions << item->text();
    EXPECT_EQ(captions, c.captions);
    // The press went to the menu only: the move that follows does not orbit.
    Move(press + QPoint(30, 10), Qt::LeftButton);
    Release(press + QPoint(30, 10));
    EXPECT_TRUE(SameCamera(*view, before)) << c.zone;
  }
  // Right of the third zone the header navigates.
  T_Rect third;
  view->GetHeaderZoneRect(&third, 2);
  dialogs.popupPoints.clear();
  T_Viewport3DView expected = *view;
  Press({third.right + 10, 20});
  Move({third.right + 18, 25}, Qt::LeftButton);
  Release({third.right + 18, 25});
  expected.Orbit(8, 5);
  EXPECT_TRUE(dialogs.popupPoints.empty());
  EXPECT_TRUE(SameCamera(*view, expected));
}

// The steps depend on one another: each starts from the state the one before left. The first step
// finds the safe frame already on, so the next step turns it off and the one after turns it back
// on.
TEST_F(ViewportInputTest, HeaderMenusApplyTheirItemsAndCheckTheCurrentState) {
  // Each step chooses an item of a zone's menu, then opens the menu again to read its marks.
  struct Step {
    int zone;
    QAction* item;
    std::function<bool()> applied;
    // Must be listed in the menu's order, because the marks read back are collected in menu order
    // and compared as an ordered list.
    std::vector<QAction*> checked;  // of the menu's items, when it opens next
  };
  // The lambdas capture plain pointers by value. They read the view only when called, after the
  // setup below has run.
  const T_Viewport3DView* v = view;
  TFormMain* f = form;
  const Step steps[] = {
      {0,
       f->PopupItem_SetViewType_Top,
       [v] { return v->GetViewType() == VIEW_TOP; },
       {f->PopupItem_SetViewType_Top, f->PopupItem_ShowSafeFrame}},
      {0,
       f->PopupItem_ShowSafeFrame,
       [v] { return v->GetKeepAspect() == 0; },
       {f->PopupItem_SetViewType_Top}},
      {0,
       f->PopupItem_ShowSafeFrame,
       [v] { return v->GetKeepAspect() != 0; },
       {f->PopupItem_SetViewType_Top, f->PopupItem_ShowSafeFrame}},
      {0,
       f->PopupItem_SetViewType_Orthographic,
       [v] { return v->GetViewType() == VIEW_ORTHOGRAPHIC; },
       {f->PopupItem_SetViewType_Orthographic, f->PopupItem_ShowSafeFrame}},
      {0,
       f->PopupItem_SetViewType_Perspective,
       [v] { return v->GetViewType() == VIEW_PERSPECTIVE; },
       {f->PopupItem_SetViewType_Perspective, f->PopupItem_ShowSafeFrame}},
      // Shaded with the grid and Gouraud to begin with.
      {1,
       f->PopupItem_SetShadeStyle_Cartoon,
       [v] { return v->GetShadeStyle() == SHADE_CARTOON; },
       {f->PopupItem_SetShadeStyle_Cartoon, f->PopupItem_DrawOptions_En_Solid}},
      {1,
       f->PopupItem_SetShadeStyle_FlatColor,
       [v] { return v->GetShadeStyle() == SHADE_FLAT_COLOR; },
       {f->PopupItem_SetShadeStyle_FlatColor, f->PopupItem_DrawOptions_En_Solid}},
      {1,
       f->PopupItem_SetShadeStyle_Solid,
       [v] { return v->GetShadeStyle() == SHADE_FLAT; },
       {f->PopupItem_SetShadeStyle_Solid, f->PopupItem_DrawOptions_En_Solid}},
      {1,
       f->PopupItem_DrawOptions_En_NormalMode,
       [v] { return v->HasFlags(VIEWFLAG_NORMAL_MODE) != 0; },
       {f->PopupItem_SetShadeStyle_Solid, f->PopupItem_DrawOptions_En_NormalMode,
        f->PopupItem_DrawOptions_En_Solid}},
      {1,
       f->PopupItem_DrawOptions_En_NormalMode,
       [v] { return v->HasFlags(VIEWFLAG_NORMAL_MODE) == 0; },
       {f->PopupItem_SetShadeStyle_Solid, f->PopupItem_DrawOptions_En_Solid}},
      {1,
       f->PopupItem_DrawOptions_En_WireFrame,
       [v] { return v->HasFlags(VIEWFLAG_WIREFRAME) != 0 && v->HasFlags(VIEWFLAG_SHADED) == 0; },
       {f->PopupItem_SetShadeStyle_Solid, f->PopupItem_DrawOptions_En_WireFrame}},
      {1,
       f->PopupItem_DrawOptions_En_SolidAndWireFrame,
       [v] { return v->HasFlags(VIEWFLAG_WIREFRAME) != 0 && v->HasFlags(VIEWFLAG_SHADED) != 0; },
       {f->PopupItem_SetShadeStyle_Solid, f->PopupItem_DrawOptions_En_SolidAndWireFrame}},
      {1,
       f->PopupItem_DrawOptions_En_Solid,
       [v] { return v->HasFlags(VIEWFLAG_WIREFRAME) == 0 && v->HasFlags(VIEWFLAG_SHADED) != 0; },
       {f->PopupItem_SetShadeStyle_Solid, f->PopupItem_DrawOptions_En_Solid}},
      {1,
       f->PopupItem_SetShadeStyle_Smooth,
       [v] { return v->GetShadeStyle() == SHADE_GOURAUD; },
       {f->PopupItem_SetShadeStyle_Smooth, f->PopupItem_DrawOptions_En_Solid}},
      {2,
       f->PopupItem_SetDriver_GDI,
       [] { return CurrentDisplayer == &GdiDisplayer; },
       {f->PopupItem_SetDriver_GDI}},
  };
  // Shaded with the grid and Gouraud to begin with.
  view->ClearFlags(VIEWFLAG_NORMAL_MODE | VIEWFLAG_WIREFRAME);
  view->SetFlags(VIEWFLAG_SHADED | VIEWFLAG_GRID);
  view->SetShadeStyle(SHADE_GOURAUD);
  for (const Step& step : steps) {
    T_Rect rect;
    view->GetHeaderZoneRect(&rect, step.zone);
    // Five pixels inside the zone's left edge, at y 10, is inside the header zone.
    const QPoint press(rect.left + 5, 10);
    // Returning the step's action makes the form apply that item, just as if the user had chosen
    // it.
    dialogs.onPopup = [&](QMenu*) { return step.item; };
    Click(press);
    EXPECT_TRUE(step.applied()) << step.item->text().toStdString();
    QStringList checked, expected;
    // The second popup only reads the check marks and picks nothing. The marks therefore reflect
    // what the form sets when the menu opens.
    dialogs.onPopup = [&](QMenu* menu) {
      for (QAction* item : menu->actions()) {
        if (item->isChecked()) checked << item->text();
      }
      return nullptr;
    };
    Click(press);
    for (QAction* item : step.checked) expected << item->text();
    EXPECT_EQ(checked, expected) << step.item->text().toStdString();
  }
  // The hardware driver can be chosen only when it exists.
  dialogs.onPopup = [&](QMenu*) { return form->PopupItem_SetDriver_DX9; };
  T_Rect driver;
  view->GetHeaderZoneRect(&driver, 2);
  Click({driver.left + 5, 10});
  EXPECT_EQ(CurrentDisplayer, Dx9Displayer != nullptr ? &Dx9Displayer : &GdiDisplayer);
}

// ---- Navigation ----

TEST_F(ViewportInputTest, DragsNavigateByTheirButtonAndModifiers) {
  // Each drag presses at P and moves by the deltas, measured from where the cursor is after
  // the step before (a right drag puts it back to P). The oracle applies the same steps to a
  // copy of the view.
  using Oracle = std::function<void(T_Viewport3DView&, QPoint press, QPoint at, QPoint step)>;
  struct Case {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    Oracle oracle;
  } cases[] = {
      {"orbit", Qt::LeftButton, Qt::NoModifier,
       [](T_Viewport3DView& v, QPoint, QPoint, QPoint d) { v.Orbit(d.x(), d.y()); }},
      {"roll", Qt::LeftButton, Qt::ShiftModifier,
       [](T_Viewport3DView& v, QPoint, QPoint at, QPoint d) { v.Roll(at.x(), at.y(), d.x(), d.y()); }},
      {"zoom", Qt::RightButton, Qt::NoModifier,
       [](T_Viewport3DView& v, QPoint p, QPoint, QPoint d) { v.ZoomAt(d.y(), p.x() + 0.5, p.y() + 0.5); }},
      {"dolly", Qt::RightButton, Qt::ControlModifier,
       [](T_Viewport3DView& v, QPoint, QPoint, QPoint d) { v.Dolly(d.y()); }},
      {"fov", Qt::RightButton, Qt::ShiftModifier,
       [](T_Viewport3DView& v, QPoint, QPoint, QPoint d) { v.ChangeFov(d.y()); }},
      {"fov keeping the framing", Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier,
       [](T_Viewport3DView& v, QPoint, QPoint, QPoint d) { v.ChangeFovKeepFraming(d.y()); }},
      {"pan", Qt::MiddleButton, Qt::NoModifier,
       [](T_Viewport3DView& v, QPoint, QPoint, QPoint d) { v.Pan(d.x(), d.y()); }},
  };
  // The y deltas add up to 4 + 7 - 2 = 9, which the right-button check below relies on.
  const QPoint deltas[] = {{6, 4}, {-3, 7}, {5, -2}};
  const QPoint press(420, 300);
  for (const Case& c : cases) {
    T_Viewport3DView expected = *view;
    // The real cursor is put at the press point, so that a right drag's return of the cursor lands
    // on a known spot.
    QCursor::setPos(panel->mapToGlobal(press));
    Press(press, c.button, c.modifiers);
    QPoint cursor = press;
    int totalDown = 0;
    for (QPoint d : deltas) {
      const QPoint at = cursor + d;
      Move(at, c.button, c.modifiers);
      c.oracle(expected, press, at, d);
      totalDown += d.y();
      // After a right-button move the form has put the cursor back, so the next move is measured
      // from where the cursor actually is. For example, after the move to (426, 304) the cursor is
      // back at (420, 300), and the next step goes to (417, 307).
      cursor = c.button == Qt::RightButton ? panel->mapFromGlobal(QCursor::pos()) : at;
    }
    Release(cursor, c.button, c.modifiers);
    EXPECT_TRUE(SameCamera(*view, expected)) << c.name;
    if (c.button == Qt::RightButton) {
      // The cursor stays where it was pressed; the moves add up to the drag.
      EXPECT_EQ(QCursor::pos(), panel->mapToGlobal(press)) << c.name;
      EXPECT_EQ(totalDown, 9);
    }
    // The drag has ended: a move with no button changes nothing.
    const T_Viewport3DView after = *view;
    // A move with no buttons after the release must not continue the drag.
    Move(cursor + QPoint(40, 40));
    EXPECT_TRUE(SameCamera(*view, after)) << c.name;
  }
}

TEST_F(ViewportInputTest, LeftPressRepivotsOnTheSelectionOnly) {
  // The object uses material 0. Its position is whole numbers, so the float-to-double pivot
  // comparison below can be exact.
  auto* sphere = new T_GeomSphere(5.0f, 8);
  sphere->SetPosition({20.0f, 10.0f, 3.0f});
  MainScene->AddObject(sphere, 0);
  const T_Vector3d pivot = Camera(*view).Pivot;
  // With nothing selected, the left press leaves the pivot where it was.
  Click({400, 300});  // nothing selected: the pivot stays
  EXPECT_TRUE(Same(Camera(*view).Pivot, pivot));
  MainScene->SetSelected(0);
  // The right and middle buttons do not re-pivot.
  Click({400, 300}, Qt::RightButton);
  Click({400, 300}, Qt::MiddleButton);
  EXPECT_TRUE(Same(Camera(*view).Pivot, pivot));
  Click({400, 300});
  const T_Vector3d now = Camera(*view).Pivot;
  // With object 0 selected, the left press moves the pivot to the sphere's position exactly.
  EXPECT_EQ(now.x, 20.0);
  EXPECT_EQ(now.y, 10.0);
  EXPECT_EQ(now.z, 3.0);
}

TEST_F(ViewportInputTest, ReleasingTheLeftButtonHandsTheDragToTheRightThenTheMiddle) {
  T_Viewport3DView expected = *view;
  const QPoint p(400, 300);
  Press(p);
  Move(p + QPoint(5, 5), Qt::LeftButton);
  // The right and middle presses that follow add nothing to the expected view: they only join the
  // drag.
  expected.Orbit(5, 5);
  Press(p + QPoint(5, 5), Qt::RightButton, Qt::NoModifier, Qt::LeftButton);  // joins the drag
  Press(p + QPoint(5, 5), Qt::MiddleButton, Qt::NoModifier, Qt::LeftButton | Qt::RightButton);
  Release(p + QPoint(5, 5), Qt::LeftButton, Qt::NoModifier, Qt::RightButton | Qt::MiddleButton);
  // Puts the cursor where the right button was pressed, because the zoom measures from there.
  QCursor::setPos(panel->mapToGlobal(p + QPoint(5, 5)));
  Move(p + QPoint(5, 9), Qt::RightButton | Qt::MiddleButton);
  // The zoom centres on the first left press p, not on where the right button went down.
  expected.ZoomAt(4, p.x() + 0.5, p.y() + 0.5);
  Release(p + QPoint(5, 5), Qt::RightButton, Qt::NoModifier, Qt::MiddleButton);
  Move(p + QPoint(8, 3), Qt::MiddleButton);
  // The middle drag runs from (5, 5) to (8, 3), a pan of (3, -2).
  expected.Pan(3, -2);
  Release(p + QPoint(8, 3), Qt::MiddleButton);
  EXPECT_TRUE(SameCamera(*view, expected));
}

TEST_F(ViewportInputTest, EveryStepRedrawsOnceAndHoverRedrawsOnlyWhenTheHotZoneChanges) {
  // Draws are read only as differences from a baseline, so earlier draws do not matter.
  CountingDisplayer counter;
  Press({400, 300});
  // Lets the press's own redraw happen before the baseline is taken.
  QApplication::processEvents();
  const int atPress = counter.draws;
  // Each move arrives in a turn of the event loop of its own, as the platform delivers them.
  const auto moveAndTurn = [this](QPoint p, Qt::MouseButtons held = Qt::NoButton) {
    Move(p, held);
    QApplication::processEvents();
  };
  for (int i = 1; i <= 10; ++i) moveAndTurn({400 + i, 300 + i}, Qt::LeftButton);
  // Ten moves, each in its own turn of the event loop, must give exactly ten draws, with no extra
  // or dropped frames.
  EXPECT_EQ(counter.draws - atPress, 10);
  Release({410, 310});

  // Hovering: only entering or leaving a header zone redraws.
  moveAndTurn({400, 300});
  int before = counter.draws;
  moveAndTurn({401, 301});
  moveAndTurn({402, 302});
  EXPECT_EQ(counter.draws, before);
  moveAndTurn({10, 10});  // into zone 0
  moveAndTurn({12, 12});
  moveAndTurn({130, 10});  // zone 1
  // Two redraws: one on entering zone 0 and one on switching to zone 1. The move inside zone 0
  // adds none.
  EXPECT_EQ(counter.draws, before + 2);
  EXPECT_EQ(view->GetHotHeaderZone(), 1);
}

// ---- Creation tools through the viewport ----

TEST_F(ViewportInputTest, PlaneDrawnByMouseSpansFromTheFirstClickToTheLast) {
  ClickCell(0);
  const QPoint a(380, 420), b(520, 470);
  // Both ground points are taken before the press and the move that change the tool's state.
  const T_Vector3d ga = GroundUnder(view, a);
  Press(a);
  ASSERT_EQ(MainScene->GetObjectCount(), 1);  // made at the press, selected, of its own material
  EXPECT_EQ(MainScene->GetSelected(), 0);
  Release(a);
  const T_Vector3d gb = GroundUnder(view, b);
  Move(b);  // no button: the tool follows
  Click(b);
  auto* plane = dynamic_cast<T_GeomPlane*>(MainScene->GetObject(0));
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->GetName(), u"Plane");
  // The size is the absolute difference of the two ground points, and the position is their
  // midpoint on the ground plane, at z 0.
  EXPECT_EQ(plane->GetWidth(), float(std::fabs(gb.x - ga.x)));
  EXPECT_EQ(plane->GetLength(), float(std::fabs(gb.y - ga.y)));
  T_Vector3f position;
  plane->GetPosition(&position);
  EXPECT_EQ(position.x, float((gb.x + ga.x) * 0.5));
  EXPECT_EQ(position.y, float((gb.y + ga.y) * 0.5));
  EXPECT_EQ(position.z, 0.0f);
  EXPECT_NE(MainScene->GetObjectMaterial(0), nullptr);
  EXPECT_EQ(Tool()->GetClickCount(), 0);  // finished: the tool is ready for the next plane
  // The object list reads index, then name.
  EXPECT_EQ(form->ComboBox_SelectedObject->currentText(), "0: Plane");
  // ToolPressed goes back to 0 once the last release has been handled.
  EXPECT_EQ(form->ToolPressed, 0);
}

TEST_F(ViewportInputTest, EveryToolMakesItsObjectSelectedWithAMaterialOfItsOwn) {
  const char16_t* names[] = {u"Plane", u"Box",    u"Pyramid", u"Circle",    u"Cylinder",
                             u"Cone",  u"Sphere", u"Torus",   u"PlaneLight"};
  // After the first press and release, each cell takes clicksToFinish - 1 further Clicks. The box,
  // for example, takes two more, each moved by (30, -25).
  const int clicksToFinish[] = {2, 3, 4, 2, 3, 4, 2, 3, 2};  // clicks after the first
  for (int cell = 0; cell < 9; ++cell) {
    ClickCell(cell);
    const int before = MainScene->GetObjectCount();
    QPoint at(300 + cell * 20, 400);
    Press(at);
    // Circle and sphere are made where the first click is released.
    EXPECT_EQ(MainScene->GetObjectCount(), before + (cell == 3 || cell == 6 ? 0 : 1)) << cell;
    Release(at);
    ASSERT_EQ(MainScene->GetObjectCount(), before + 1) << cell;
    for (int click = 1; click < clicksToFinish[cell]; ++click) {
      at += QPoint(30, -25);
      Move(at);
      Click(at);
    }
    EXPECT_EQ(Tool()->GetClickCount(), 0) << cell;
    EXPECT_EQ(MainScene->GetSelected(), before) << cell;
    const T_Object3D* object = MainScene->GetObject(before);
    EXPECT_EQ(object->GetName(), names[cell]);
    // Material indices are expected to run one ahead of the object index: the first object gets
    // material 1.
    EXPECT_EQ(object->MaterialIndex, before + 1) << cell;  // a new material for each
    // Deselects the cell so that the next iteration starts from no tool.
    ClickCell(cell);
  }
  // One list entry for each of the nine objects made.
  EXPECT_EQ(form->ComboBox_SelectedObject->count(), 9);
}

TEST_F(ViewportInputTest, RightClickCancelsTheToolsOwnObjectAtEveryStep) {
  struct Case {
    int cell;
    int steps;  // clicks after which an object is being made
  } cases[] = {{1, 3}, {2, 4}, {5, 4}};
  for (const Case& c : cases) {
    for (int step = 2; step <= c.steps; ++step) {
      // The user's own object, selected while the tool works: it survives the cancel.
      MainScene->AddObject(new T_GeomSphere(3.0f, 8), 0);
      const int own = MainScene->GetObjectCount() - 1;
      ClickCell(c.cell);
      QPoint at(400, 380);
      // After this Click the tool's count is 2. The assert below expects each further Click to add
      // one, so that the count equals step.
      Click(at);  // clicks 1 and 2
      for (int click = 3; click <= step; ++click) {
        at += QPoint(20, -15);
        Move(at);
        Click(at);
      }
      ASSERT_FALSE(Tool()->IsIdle());
      ASSERT_EQ(Tool()->GetClickCount(), step);
      const T_Object3D* userObject = MainScene->GetObject(own);
      // Selecting the user's object while the tool works checks that the cancel removes only the
      // tool's own object.
      MainScene->SetSelected(own);
      Move(at + QPoint(5, 5));
      // Cancelling on the press: the count drops back to the user objects, with the same pointer
      // still at own and still selected.
      Press(at + QPoint(5, 5), Qt::RightButton);
      EXPECT_EQ(MainScene->GetObjectCount(), own + 1) << c.cell << " step " << step;
      EXPECT_EQ(MainScene->GetObject(own), userObject);
      EXPECT_EQ(MainScene->GetSelected(), own);
      EXPECT_EQ(form->CreateToolCell, c.cell);  // the tool stays selected
      // The release is the tool's next click: a guard or finish step that resets it.
      Release(at + QPoint(5, 5), Qt::RightButton);
      EXPECT_EQ(Tool()->GetClickCount(), 0) << c.cell << " step " << step;
      EXPECT_TRUE(Tool()->IsIdle());
      EXPECT_EQ(MainScene->GetObjectCount(), own + 1);
      // A right click on the idle tool deselects it and unframes its cell.
      Click(at, Qt::RightButton);
      EXPECT_EQ(form->CreateToolCell, -1);
      EXPECT_EQ(Tool(), nullptr);
      // The unselected frame colour at offset (1, 50) shows that the cell is no longer framed.
      EXPECT_EQ(Grid().pixel((c.cell % 3) * 100 + 1, (c.cell / 3) * 100 + 50), qRgb(0x10, 0x10, 0x10));
    }
  }
}

TEST_F(ViewportInputTest, AltNavigatesWhileAToolIsSelected) {
  ClickCell(1);
  T_Viewport3DView expected = *view;
  const QPoint p(400, 300);
  Press(p, Qt::LeftButton, Qt::AltModifier);
  Move(p + QPoint(7, -3), Qt::LeftButton, Qt::AltModifier);
  Move(p + QPoint(9, 2), Qt::LeftButton, Qt::AltModifier);
  Release(p + QPoint(9, 2), Qt::LeftButton, Qt::AltModifier);
  expected.Orbit(7, -3);
  // The second move goes from (7, -3) to (9, 2), a delta of (2, 5). With Alt held the tool makes
  // nothing and its count stays 0.
  expected.Orbit(2, 5);
  EXPECT_TRUE(SameCamera(*view, expected));
  EXPECT_EQ(MainScene->GetObjectCount(), 0);
  EXPECT_EQ(Tool()->GetClickCount(), 0);
  // Without Alt the same drag goes to the tool and does not navigate.
  const T_Viewport3DView before = *view;
  Press(p);
  Move(p + QPoint(7, -3), Qt::LeftButton);
  // Without Alt the press makes the box and counts as click 1. The move with the button held does
  // not add a click; the release does.
  EXPECT_EQ(MainScene->GetObjectCount(), 1);
  EXPECT_EQ(Tool()->GetClickCount(), 1);
  Release(p + QPoint(7, -3));
  EXPECT_EQ(Tool()->GetClickCount(), 2);
  // The tool press re-pivots on the new box; the camera has not turned.
  const T_NavCam now = Camera(*view), was = Camera(before);
  // Only the camera's Angle is compared, because the pivot may move.
  EXPECT_EQ(std::memcmp(now.Angle, was.Angle, sizeof now.Angle), 0);
}

TEST_F(ViewportInputTest, AReleaseWithAltHeldLeavesTheToolPressForTheNextRelease) {
  ClickCell(1);
  const QPoint p(400, 300);
  Press(p);
  // ToolPressed is 1 between the tool's press and its release.
  EXPECT_EQ(form->ToolPressed, 1);
  Release(p, Qt::LeftButton, Qt::AltModifier);
  // A release with Alt held does not reach the tool, so both the press flag and the click count
  // stay as they were.
  EXPECT_EQ(form->ToolPressed, 1);
  EXPECT_EQ(Tool()->GetClickCount(), 1);
  // The next press navigates (doing nothing while Alt is up); its release reaches the tool.
  const T_Viewport3DView before = *view;
  Press(p + QPoint(4, 4));
  Move(p + QPoint(20, 20), Qt::LeftButton);
  Release(p + QPoint(20, 20));
  EXPECT_EQ(form->ToolPressed, 0);
  EXPECT_EQ(Tool()->GetClickCount(), 2);
  // The drag of (16, 16) leaves the camera unchanged, because this press went to navigation rather
  // than to the tool.
  EXPECT_TRUE(SameCamera(*view, before));
}

TEST_F(ViewportInputTest, TheToolForgetsAnObjectThatLeftTheSceneAnotherWay) {
  struct Case {
    const char* name;
    std::function<void()> remove;
  } cases[] = {
      {"Delete", [&] { Key(Qt::Key_Delete, QString(QChar(0x7F))); }},
      {"New",
       [&] {
         // Queues a No answer for the message the New action shows, so it goes ahead without
         // blocking.
         dialogs.messageAnswers.push_back(dialogs::IDNO);
         form->New1->trigger();
       }},
  };
  for (const Case& c : cases) {
    ClickCell(5);
    const QPoint p(400, 350);
    Click(p);
    // A move with no button makes the tool follow the cursor, so it is busy with its cone.
    Move(p + QPoint(30, 0));
    ASSERT_FALSE(Tool()->IsIdle());
    c.remove();
    EXPECT_EQ(MainScene->GetObjectCount(), 0) << c.name;
    // Whatever is made now may take the freed object's place: the tool must not take it up.
    MainScene->AddObject(new T_GeomCone(1.0f, 1.0f, 1.0f, 8), 0);
    // Two cones of radius 1 are made. If the tool still held the removed object, it would act on
    // one of these.
    MainScene->AddObject(new T_GeomCone(1.0f, 1.0f, 1.0f, 8), 0);
    EXPECT_TRUE(Tool()->IsIdle()) << c.name;
    Move(p + QPoint(60, 10));
    for (int i = 0; i < 2; ++i) {
      const auto* cone = static_cast<const T_GeomCone*>(MainScene->GetObject(i));
      // Each cone must keep the radius it was made with after the tool's move.
      EXPECT_EQ(cone->GetRadius1(), 1.0f) << c.name;
    }
    // The next click is a guard step: the tool starts afresh after it.
    Click(p + QPoint(60, 10));
    EXPECT_EQ(Tool()->GetClickCount(), 0) << c.name;
    // Deselects the cone tool. After the first delete the remaining cone is index 0 again, so the
    // pair of calls removes both cones.
    ClickCell(5);
    MainScene->SetSelected(0);
    MainScene->DeleteSelected();
    MainScene->SetSelected(0);
    MainScene->DeleteSelected();
  }
}

TEST_F(ViewportInputTest, ThePickDistanceIsTheTransformWindowsCaption) {
  // The transform window only has to exist. Its title is read after the move.
  TForm_TransformTool transform;
  ClickCell(6);
  const QPoint p(450, 380);
  T_MouseTool probe(nullptr);
  T_Matrix4x4d m;
  view->GetWorldToScreenMatrix(&m);
  // The probe does the same pick the sphere tool does. Its distance is formatted with 15
  // significant digits, as the title must be.
  probe.MouseMove({p.x(), p.y(), view->GetWidth(), view->GetHeight()}, m);
  Move(p);
  EXPECT_EQ(transform.windowTitle(), QString::number(probe.GetDistance(), 'g', 15));
}

// ---- Keys and wheel ----

TEST_F(ViewportInputTest, KeysToggleTheGridFrameTheSelectionAndDelete) {
  const bool grid = view->HasFlags(VIEWFLAG_GRID) != 0;
  // G toggles the grid whatever its case: "g" flips it and "G" flips it back.
  Key(Qt::Key_G, "g");
  EXPECT_EQ(view->HasFlags(VIEWFLAG_GRID) != 0, !grid);
  Key(Qt::Key_G, "G");
  EXPECT_EQ(view->HasFlags(VIEWFLAG_GRID) != 0, grid);

  struct Case {
    const char* text;
    int selected;
    T_Vector3d centre;
  } cases[] = {{"Z", -1, {0, 0, 0}}, {"z", 0, {4, -6, 2}}};
  auto* box = new T_GeomBox(2, 2, 2, 2, 2);
  box->SetPosition({4.0f, -6.0f, 2.0f});
  MainScene->AddObject(box, 0);
  for (const Case& c : cases) {
    MainScene->SetSelected(c.selected);
    // The orbit first moves the view away, so that focusing changes something measurable.
    view->Orbit(30, 10);  // somewhere else first
    T_Viewport3DView expected = *view;
    // With nothing selected the view focuses on the origin; with the box selected it focuses on
    // the box's position (4, -6, 2). The oracle passes 150.0 in both cases.
    expected.FocusOn(c.centre.x, c.centre.y, c.centre.z, 150.0);
    Key(Qt::Key_Z, c.text);
    EXPECT_TRUE(SameCamera(*view, expected)) << c.text;
  }

  MainScene->AddObject(new T_GeomSphere(1.0f, 8), 0);
  form->RefreshObjectList();
  // Index 0 is the box, because the sphere was appended after it. Deleting it leaves the sphere
  // and nothing selected.
  MainScene->SetSelected(0);
  Key(Qt::Key_Delete, QString(QChar(0x7F)));
  ASSERT_EQ(MainScene->GetObjectCount(), 1);
  EXPECT_EQ(MainScene->GetSelected(), -1);
  // The list is refreshed by the delete and holds only the remaining object.
  EXPECT_EQ(form->ComboBox_SelectedObject->count(), 1);
  Key(Qt::Key_Delete, QString(QChar(0x7F)));  // nothing selected: nothing deleted
  EXPECT_EQ(MainScene->GetObjectCount(), 1);
}

TEST_F(ViewportInputTest, KeysGoToTheListWhenItHasTheFocus) {
  MainScene->AddObject(new T_GeomSphere(1.0f, 8), 0);
  MainScene->SetSelected(0);
  form->RefreshObjectList();
  // The window must be active before the combo box can really take the focus.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  form->ComboBox_SelectedObject->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->ComboBox_SelectedObject->hasFocus(); }));
  // The key goes to the focused combo box, so no object is deleted.
  QTest::keyClick(form->ComboBox_SelectedObject, Qt::Key_Delete);
  EXPECT_EQ(MainScene->GetObjectCount(), 1);
  // A click in the viewport takes the focus from the list; then the key deletes.
  Click({400, 300}, Qt::MiddleButton);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  EXPECT_EQ(MainScene->GetObjectCount(), 0);
}

TEST_F(ViewportInputTest, WheelZoomsThreePerNotchTowardTheCursorOnlyInsideTheViewport) {
  struct Case {
    QPoint at;  // in the client panel
    int delta;
    bool zooms;
  } cases[] = {
      {{400, 300}, 120, true}, {{200, 500}, -240, true}, {{0, 300}, 120, false}, {{400, 0}, 120, false}};
  for (const Case& c : cases) {
    T_Viewport3DView expected = *view;
    // 120 gives 3 and -240 gives -6, centred on the wheel point itself, with no half-pixel shift.
    // Points on the left edge and on the top row must not zoom.
    if (c.zooms) expected.ZoomAt(c.delta * 0.025, c.at.x(), c.at.y());
    Wheel(panel, c.at, c.delta);
    EXPECT_TRUE(SameCamera(*view, expected)) << c.at.x() << "," << c.at.y();
  }
  // Over the command panel the viewport does not zoom, even when the window sees the wheel.
  const T_Viewport3DView before = *view;
  // The point is the command panel's (100, 400) in form coordinates. The form receives the wheel
  // there and must leave the view alone.
  Wheel(form, form->mapFromGlobal(form->Panel_Command->mapToGlobal(QPoint(100, 400))), 120);
  EXPECT_TRUE(SameCamera(*view, before));
}

TEST_F(ViewportInputTest, WithoutASceneInputDoesNothing) {
  ClickCell(0);
  T_Scene3D* const scene = MainScene;
  // With MainScene null, every handler must return without acting. Nothing between here and the
  // restore below can end the test early.
  MainScene = nullptr;
  Click({400, 300});
  Move({420, 320});
  Click({400, 300}, Qt::RightButton);
  Key(Qt::Key_Delete, QString(QChar(0x7F)));
  Key(Qt::Key_G, "g");
  Key(Qt::Key_Z, "z");
  Wheel(panel, {400, 300}, 120);
  MainScene = scene;
  // Nothing was made and the plane tool did not advance.
  EXPECT_EQ(MainScene->GetObjectCount(), 0);
  EXPECT_EQ(Tool()->GetClickCount(), 0);
}

TEST_F(ViewportInputTest, ToolEventsAndDeleteStopARunningRender) {
  // A 640 by 480 render at 8 samples, with a radius-40 sphere on a new material, selected.
  T_RenderSettings settings;
  MainScene->GetRenderSettings(&settings);
  settings.Width = 640;
  settings.Height = 480;
  settings.SamplesPerPixel = 8;
  MainScene->SetRenderSettings(&settings);
  MainScene->AddObject(new T_GeomSphere(40.0f, 24), MainScene->AddMaterial());
  MainScene->SetSelected(0);
  struct Case {
    const char* name;
    std::function<void()> act;
  } cases[] = {
      {"tool press",
       [&] {
         // Selects the light-plane tool; the press then reaches the tool while the render runs.
         ClickCell(8);
         Press({400, 300});
       }},
      {"tool release",
       [&] {
         // Relies on the case before it: the light-plane tool is still selected and pressed, so
         // this release is the tool's next step.
         Release({400, 300});
       }},
      {"Delete",
       [&] {
         // Clicking cell 8, still selected from the first case, deselects the tool before the
         // sphere is reselected and deleted.
         ClickCell(8);
         MainScene->SetSelected(0);
         Key(Qt::Key_Delete, QString(QChar(0x7F)));
       }},
  };
  for (const Case& c : cases) {
    // Start returns a negative value on failure, so this must succeed before each action is
    // checked.
    ASSERT_GE(MainRenderManager->Start(MainScene), 0);
    ASSERT_EQ(MainRenderManager->IsRendering(), 1);
    c.act();
    EXPECT_EQ(MainRenderManager->IsRendering(), 0) << c.name;
  }
}

}  // namespace
