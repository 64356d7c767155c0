// Viewport input of the main window: navigation by mouse (orbit, roll, pan, zoom, dolly and
// field of view), the three header menus, the Delete, G and Z keys, the wheel, and the 3 x 3
// creation-tool grid whose tool receives the viewport's clicks while it is selected.
//
// The Windows program ran a polling loop inside the press handler until the buttons were
// released. Here a drag is a small state machine over press, move and release events that
// keeps the loops' rules: the left button orbits (Shift: rolls) by the step since the last
// event, then the right button zooms, dollies or changes the field of view by the step from
// where it started (the cursor is put back there), then the middle button pans; each button
// takes over when the one before it is released. Every step redraws the viewport once.

#include <algorithm>
#include <array>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include "app/app_state.h"
#include "app/geometry_form.h"
#include "app/main_form.h"
#include "app/render_settings_form.h"
#include "app/transform_tool_form.h"
#include "app/viewport_panel.h"
#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/key_filter.h"
#include "platform/keys.h"
#include "scene/scene3d.h"
#include "viewport/creation_tools.h"

namespace {

// The grid: 3 x 3 cells of 100 pixels, one per creation tool.
constexpr int kGridColumns = 3;
constexpr int kCellSide = 100;
constexpr int kToolCount = 9;
constexpr int kGridSide = kGridColumns * kCellSide;
// Frames (COLORREFs, as the window library's colours are): the selected cell's 3 pixels wide
// in light blue (red 0x80, green 0x80, blue 0xFF), the others' 1 pixel in near black.
constexpr gdi::COLORREF kSelectedFrameColor = 0xFF8080;
constexpr int kSelectedFrameWidth = 3;
constexpr gdi::COLORREF kCellFrameColor = 0x101010;

// One wheel notch (120) zooms by 3.0.
constexpr double kWheelZoomPerUnit = 0.025;
// "Z" frames a sphere of this radius around the selection or the origin.
constexpr double kFocusRadius = 150.0;

T_Viewport3DView* Camera0() { return MainScene != nullptr ? MainScene->GetCamera(0) : nullptr; }

bool AltDown(Qt::KeyboardModifiers shift) { return (shift & Qt::AltModifier) != 0; }

// The tool of a grid cell, in the grid's order.
std::unique_ptr<T_Tool_Create_Base> MakeCreateTool(int cell, T_Scene3D* scene) {
  switch (cell) {
    case 0: return std::make_unique<T_Tool_CreatePlane>(scene);
    case 1: return std::make_unique<T_Tool_CreateBox>(scene);
    case 2: return std::make_unique<T_Tool_CreatePyramid>(scene);
    case 3: return std::make_unique<T_Tool_CreateCircle>(scene);
    case 4: return std::make_unique<T_Tool_CreateCylinder>(scene);
    case 5: return std::make_unique<T_Tool_CreateCone>(scene);
    case 6: return std::make_unique<T_Tool_CreateSphere>(scene);
    case 7: return std::make_unique<T_Tool_CreateTorus>(scene);
    case 8: return std::make_unique<T_Tool_CreateLightPlane>(scene);
    default: return nullptr;
  }
}

// The selected object's position, widened to double; false when nothing is selected.
bool SelectedPosition(T_Vector3d* out) {
  const T_Object3D* object = MainScene != nullptr ? MainScene->GetObject(MainScene->GetSelected()) : nullptr;
  if (object == nullptr) return false;
  T_Vector3f p;
  object->GetPosition(&p);
  *out = {p.x, p.y, p.z};
  return true;
}

// Camera 0 pivots on the selected object, when there is one.
void PivotOnSelection(T_Viewport3DView* view) {
  T_Vector3d position;
  if (SelectedPosition(&position)) view->SetTarget(&position);
}

void RefreshToolWindows() {
  if (Form_TransformTool != nullptr) Form_TransformTool->Refresh();
  if (Form_Object3D_Properties != nullptr) Form_Object3D_Properties->Refresh();
}

// A creation tool shows the pick distance of every event as the transform window's caption.
void ShowPickDistance(double distance) {
  if (Form_TransformTool != nullptr) Form_TransformTool->setWindowTitle(QString::number(distance, 'g', 15));
}

using ToolEventFn = void (T_MouseTool::*)(const T_MouseRecord&, const T_Matrix4x4d&);

// Hands the tool panel point (x, y) with camera 0's render rectangle and world-to-panel matrix.
void SendToTool(T_MouseTool* tool, ToolEventFn event, const T_Viewport3DView* view, int x, int y) {
  const T_MouseRecord mouse{x, y, view->GetWidth(), view->GetHeight()};
  T_Matrix4x4d worldToScreen;
  view->GetWorldToScreenMatrix(&worldToScreen);
  (tool->*event)(mouse, worldToScreen);
}

// Presses on the grid's image (a double click's second press included) go to the window's
// grid handler; the filter lives as a child of the image.
class GridPressFilter final : public QObject {
 public:
  GridPressFilter(QLabel* image, TFormMain* form) : QObject(image), form_(form) {
    image->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
      return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint p = mouse->position().toPoint();
    form_->Panel_CreateObjects3DMouseDown(mouse->button(), mouse->modifiers(), p.x(), p.y());
    return true;
  }

 private:
  TFormMain* form_;
};

}  // namespace

// ---- Set-up ----

void TFormMain::SetUpViewportInput() {
  Image_Object3D_All_Icons->setPixmap(QPixmap(":/create_tool_icons.png"));
  Image_PanelCreateObjects3D->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  new GridPressFilter(Image_PanelCreateObjects3D, this);
  MouseTool_SetPickDistanceSink(&ShowPickDistance);

  for (QAction* item : PopupMenu_ViewportType->actions()) {
    if (!item->isSeparator())
      connect(item, &QAction::triggered, this,
              [this, item] { PopupItem_SetViewType_PerspectiveClick(item); });
  }
  for (QAction* item : PopupMenu_Shadeing->actions()) {
    if (!item->isSeparator())
      connect(item, &QAction::triggered, this, [this, item] { PopupItem_SetShadeStyle_SmoothClick(item); });
  }
  for (QAction* item : PopupMenu_SetDriver->actions()) {
    connect(item, &QAction::triggered, this, [this, item] { PopupItem_SetDriver_DX9Click(item); });
  }
}

void TFormMain::BindViewportPanelEvents() {
  ViewportPanel->OnMouseDown = [this](Qt::MouseButton button, Qt::MouseButtons buttons,
                                      Qt::KeyboardModifiers shift, int x,
                                      int y) { Panel_Viewport_AMouseDown(button, buttons, shift, x, y); };
  ViewportPanel->OnMouseMove = [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y) {
    Panel_Viewport_AMouseMove(buttons, shift, x, y);
  };
  ViewportPanel->OnMouseUp = [this](Qt::MouseButton button, Qt::MouseButtons buttons,
                                    Qt::KeyboardModifiers shift, int x,
                                    int y) { Panel_Viewport_AMouseUp(button, buttons, shift, x, y); };
  ViewportPanel->OnConstrainedResize = [this] { Panel_Viewport_AConstrainedResize(); };
}

// ---- Creation-tool grid ----

void TFormMain::DrawCreateToolIcons() {
  // The strip: nine square icons of side s side by side, the normal ones in its upper half
  // and the highlighted ones in its lower half.
  const QImage strip = Image_Object3D_All_Icons->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  const int s = strip.height() / 2;

  uint32_t* stripBits = nullptr;
  uint32_t* gridBits = nullptr;
  gdi::HBITMAP stripBitmap = gdi::CreateDIBSection(strip.width(), strip.height(), &stripBits);
  gdi::HBITMAP gridBitmap = gdi::CreateDIBSection(kGridSide, kGridSide, &gridBits);
  if (gridBitmap == nullptr) {
    gdi::DeleteObject(stripBitmap);
    return;
  }
  // Both are 32-bit top-down bitmaps in the DIB byte order, as the image is.
  for (int y = 0; stripBitmap != nullptr && y < strip.height(); ++y) {
    std::memcpy(stripBits + size_t(y) * size_t(strip.width()), strip.constScanLine(y),
                size_t(strip.width()) * 4);
  }
  gdi::HDC stripDc = gdi::CreateCompatibleDC(nullptr);
  gdi::HDC gridDc = gdi::CreateCompatibleDC(nullptr);
  gdi::SelectObject(stripDc, stripBitmap);
  gdi::SelectObject(gridDc, gridBitmap);
  gdi::HPEN selectedPen = gdi::CreatePen(gdi::PS_SOLID, kSelectedFrameWidth, kSelectedFrameColor);
  gdi::HPEN cellPen = gdi::CreatePen(gdi::PS_SOLID, 1, kCellFrameColor);
  const gdi::HPEN oldPen = gdi::SelectObject(gridDc, cellPen);
  gdi::SelectObject(gridDc, gdi::GetStockBrush(gdi::NULL_BRUSH));

  for (int i = 0; i < kToolCount; ++i) {
    const int left = (i % kGridColumns) * kCellSide;
    const int top = (i / kGridColumns) * kCellSide;
    if (s > 0) {
      gdi::StretchBlt(gridDc, left, top, kCellSide, kCellSide, stripDc, i * s, i == CreateToolCell ? s : 0, s,
                      s, gdi::SRCCOPY);
    }
    gdi::SelectObject(gridDc, i == CreateToolCell ? selectedPen : cellPen);
    gdi::Rectangle(gridDc, left + 1, top + 1, left + kCellSide, top + kCellSide);
  }

  gdi::SelectObject(gridDc, oldPen);
  QImage grid(kGridSide, kGridSide, QImage::Format_RGB32);
  for (int y = 0; y < kGridSide; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(grid.scanLine(y));
    // The fourth byte of a bitmap means nothing; the image wants it opaque.
    for (int x = 0; x < kGridSide; ++x) row[x] = gridBits[size_t(y) * kGridSide + size_t(x)] | 0xFF000000u;
  }
  gdi::DeleteDC(stripDc);
  gdi::DeleteDC(gridDc);
  gdi::DeleteObject(selectedPen);
  gdi::DeleteObject(cellPen);
  gdi::DeleteObject(stripBitmap);
  gdi::DeleteObject(gridBitmap);
  Image_PanelCreateObjects3D->setPixmap(QPixmap::fromImage(grid));
}

void TFormMain::Panel_CreateObjects3DMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
  const int cell = (y / kCellSide) * kGridColumns + x / kCellSide;
  // Clicking the selected cell deselects it.
  CreateToolCell = cell == CreateToolCell ? -1 : cell;
  DrawCreateToolIcons();
  // What the old tool had begun stays in the scene as made so far. A press of the old tool
  // whose release never reached it pairs with nothing any more.
  CreateTool.reset();
  ToolPressed = 0;
  if (CreateToolCell >= 0 && CreateToolCell < kToolCount)
    CreateTool = MakeCreateTool(CreateToolCell, MainScene);
}

void TFormMain::DropCreateToolObject() {
  if (CreateTool == nullptr) return;
  if (MainScene == nullptr || CreateTool->GetScene() != MainScene) {
    // The tool's scene is gone: so is the tool.
    CreateTool.reset();
    ToolPressed = 0;
    CreateToolCell = -1;
    DrawCreateToolIcons();
    return;
  }
  CreateTool->AttachObject(nullptr);
}

// ---- Viewport panel ----

void TFormMain::Panel_Viewport_AMouseDown(Qt::MouseButton, Qt::MouseButtons buttons,
                                          Qt::KeyboardModifiers shift, int x, int y) {
  // A drag owns the mouse until its buttons are up, as the loops owned the window: another
  // button pressed meanwhile only decides which loop follows.
  if (NavigationButton != Qt::NoButton) return;
  T_Viewport3DView* view = Camera0();
  if (view == nullptr) return;
  ViewportPanel->setFocus(Qt::MouseFocusReason);
  PressPoint = {x, y};
  const bool alt = AltDown(shift);

  // The header: the zone's menu opens at its lower left corner, and that is all.
  const int zone = view->HitTestHeader(x, y);
  if (zone >= 0 && zone < kHeaderZoneCount) {
    T_Rect rect;
    view->GetHeaderZoneRect(&rect, zone);
    const QPoint at = ViewportPanel->mapToGlobal(QPoint(rect.left, rect.bottom));
    RedrawViewport();  // the zone highlighted
    QMenu* const menus[kHeaderZoneCount] = {PopupMenu_ViewportType, PopupMenu_Shadeing, PopupMenu_SetDriver};
    if (zone == 0) PopupMenu_ViewportTypePopup();
    if (zone == 1) PopupMenu_ShadeingPopup();
    if (zone == 2) PopupMenu_SetDriverPopup();
    dialogs::Popup(menus[zone], at);
    return;
  }

  // The right button cancels while a tool cell is selected: an idle tool is deselected, a
  // tool in the middle of an object loses that object (only its own, wherever it is in the
  // scene now) and stays selected. The press then goes on.
  if (CreateToolCell >= 0 && !alt && (buttons & Qt::RightButton) != 0) {
    if (CreateTool == nullptr || CreateTool->IsIdle()) {
      CreateTool.reset();
      ToolPressed = 0;
      CreateToolCell = -1;
    } else {
      StopRenderForSceneChange();
      CreateTool->DeleteObject();
    }
    DrawCreateToolIcons();
  }

  // A press for the tool, paired with the release that reaches it.
  if (ToolPressed == 0 && CreateTool != nullptr && !alt) {
    ToolPressed = 1;
    StopRenderForSceneChange();  // the press may make an object
    SendToTool(CreateTool.get(), &T_MouseTool::MouseDown, view, x, y);
    RefreshToolWindows();
    PivotOnSelection(view);
    RedrawViewport();
    return;
  }

  StartNavigation(buttons, shift, x, y);
}

void TFormMain::Panel_Viewport_AMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x,
                                          int y) {
  if (NavigationButton != Qt::NoButton) {
    // A move at the drag's own cursor is no step (the cursor put back arrives as one).
    if (QPoint(x, y) == NavigationCursor) return;
    // A release that never arrived (the focus went elsewhere) ends the drag here.
    if ((buttons & NavigationButton) == 0) NextNavigationButton(buttons, x, y);
    if (NavigationButton != Qt::NoButton) {
      NavigationStep(shift, x, y);
      return;
    }
  }
  T_Viewport3DView* view = Camera0();
  if (view == nullptr) return;
  if (CreateTool != nullptr && !AltDown(shift)) {
    if (!CreateTool->IsIdle()) StopRenderForSceneChange();  // the move sizes the object
    SendToTool(CreateTool.get(), &T_MouseTool::MouseMove, view, x, y);
    RedrawViewport();
    return;
  }
  const int hot = view->GetHotHeaderZone();
  if (view->HitTestHeader(x, y) != hot) RedrawViewport();
}

void TFormMain::Panel_Viewport_AMouseUp(Qt::MouseButton, Qt::MouseButtons buttons,
                                        Qt::KeyboardModifiers shift, int x, int y) {
  if (NavigationButton != Qt::NoButton && (buttons & NavigationButton) == 0)
    NextNavigationButton(buttons, x, y);
  T_Viewport3DView* view = Camera0();
  if (ToolPressed == 1 && CreateTool != nullptr && !AltDown(shift) && view != nullptr) {
    ToolPressed = 0;
    StopRenderForSceneChange();  // the release may make or finish an object
    SendToTool(CreateTool.get(), &T_MouseTool::MouseUp, view, x, y);
    RedrawViewport();
  }
  RefreshObjectList();
  ClearControlFocus();
}

void TFormMain::Panel_Viewport_AConstrainedResize() {
  T_Viewport3DView* view = Camera0();
  if (view == nullptr) return;
  // A zero size keeps the view's own.
  const int width = Form_RenderSettings != nullptr ? Form_RenderSettings->GetRenderWidth() : 0;
  const int height = Form_RenderSettings != nullptr ? Form_RenderSettings->GetRenderHeight() : 0;
  view->SetSizes(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)),
                 uint32_t(ViewportPanel->width()), uint32_t(ViewportPanel->height()));
  RedrawViewport();
}

// ---- Navigation ----

void TFormMain::StartNavigation(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y) {
  T_Viewport3DView* view = Camera0();
  // Orbiting turns about the selected object.
  if ((AltDown(shift) || CreateToolCell < 0) && (buttons & Qt::LeftButton) != 0) PivotOnSelection(view);
  NavigationButton = (buttons & Qt::LeftButton)     ? Qt::LeftButton
                     : (buttons & Qt::RightButton)  ? Qt::RightButton
                     : (buttons & Qt::MiddleButton) ? Qt::MiddleButton
                                                    : Qt::NoButton;
  NavigationCursor = {x, y};
  NavigationAnchor = ViewportPanel->mapToGlobal(NavigationCursor);
}

void TFormMain::NavigationStep(Qt::KeyboardModifiers shift, int x, int y) {
  T_Viewport3DView* view = Camera0();
  // While a tool cell is selected and Alt is up, a drag only waits for its buttons.
  if (view == nullptr || (CreateToolCell >= 0 && !AltDown(shift))) return;
  const double dx = x - NavigationCursor.x();
  const double dy = y - NavigationCursor.y();
  const bool shiftDown = (shift & Qt::ShiftModifier) != 0;
  const bool ctrlDown = (shift & Qt::ControlModifier) != 0;
  if (NavigationButton == Qt::LeftButton) {
    if (shiftDown) view->Roll(x, y, dx, dy);
    else view->Orbit(dx, dy);
    NavigationCursor = {x, y};
  } else if (NavigationButton == Qt::RightButton) {
    if (dy != 0.0) {
      if (shiftDown && ctrlDown) view->ChangeFovKeepFraming(dy);
      else if (shiftDown) view->ChangeFov(dy);
      else if (ctrlDown) view->Dolly(dy);
      else view->ZoomAt(dy, PressPoint.x() + 0.5, PressPoint.y() + 0.5);
    }
    // The cursor goes back to where the drag started, so every step is measured from there
    // and the cursor stays put. Where the platform does not let a program move the cursor,
    // the next step is measured from here instead, so no movement counts twice.
    keys::SetCursorPos(NavigationAnchor.x(), NavigationAnchor.y());
    if (QCursor::pos() != NavigationAnchor) NavigationCursor = {x, y};
    if (dy == 0.0) return;
  } else if (NavigationButton == Qt::MiddleButton) {
    view->Pan(dx, dy);
    NavigationCursor = {x, y};
  }
  RedrawViewport();
}

void TFormMain::NextNavigationButton(Qt::MouseButtons buttons, int x, int y) {
  // The loops' order: left, then right, then middle.
  Qt::MouseButton next = Qt::NoButton;
  if (NavigationButton == Qt::LeftButton && (buttons & Qt::RightButton) != 0) next = Qt::RightButton;
  else if (NavigationButton != Qt::MiddleButton && (buttons & Qt::MiddleButton) != 0) next = Qt::MiddleButton;
  NavigationButton = next;
  NavigationCursor = {x, y};
  NavigationAnchor = ViewportPanel->mapToGlobal(NavigationCursor);
}

// ---- Header menus ----

namespace {

// The view-type items in the order of the view types 0..7.
std::array<QAction*, 8> ViewTypeItems(const TFormMain* form) {
  return {form->PopupItem_SetViewType_Perspective, form->PopupItem_SetViewType_Orthographic,
          form->PopupItem_SetViewType_Left,        form->PopupItem_SetViewType_Front,
          form->PopupItem_SetViewType_Bottom,      form->PopupItem_SetViewType_Right,
          form->PopupItem_SetViewType_Back,        form->PopupItem_SetViewType_Top};
}

}  // namespace

void TFormMain::PopupItem_SetViewType_PerspectiveClick(QAction* sender) {
  T_Viewport3DView* view = Camera0();
  if (view == nullptr) return;
  const auto items = ViewTypeItems(this);
  for (int type = 0; type < int(items.size()); ++type) {
    if (sender == items[size_t(type)]) view->SetViewType(type);
  }
  // The opposite of the check mark the menu showed, which is the view's own state (a Qt
  // item flips its mark as it is chosen, so the mark is not read here).
  if (sender == PopupItem_ShowSafeFrame) view->SetKeepAspect(view->GetKeepAspect() != 0 ? 0 : 1);
  RedrawViewport();
}

void TFormMain::PopupMenu_ViewportTypePopup() {
  const T_Viewport3DView* view = Camera0();
  if (view == nullptr) return;
  PopupItem_ShowSafeFrame->setChecked(view->GetKeepAspect() != 0);
  const auto items = ViewTypeItems(this);
  for (QAction* item : items) item->setChecked(false);
  const int type = view->GetViewType();
  if (type >= 0 && type < int(items.size())) items[size_t(type)]->setChecked(true);
}

void TFormMain::PopupItem_SetShadeStyle_SmoothClick(QAction* sender) {
  T_Viewport3DView* view = Camera0();
  if (view == nullptr) return;
  if (sender == PopupItem_SetShadeStyle_Smooth) view->SetShadeStyle(SHADE_GOURAUD);
  if (sender == PopupItem_SetShadeStyle_Solid) view->SetShadeStyle(SHADE_FLAT);
  if (sender == PopupItem_SetShadeStyle_FlatColor) view->SetShadeStyle(SHADE_FLAT_COLOR);
  if (sender == PopupItem_SetShadeStyle_Cartoon) view->SetShadeStyle(SHADE_CARTOON);
  if (sender == PopupItem_DrawOptions_En_NormalMode) view->ToggleFlags(VIEWFLAG_NORMAL_MODE);
  if (sender == PopupItem_DrawOptions_En_Solid) {
    view->SetFlags(VIEWFLAG_SHADED);
    view->ClearFlags(VIEWFLAG_WIREFRAME);
  }
  if (sender == PopupItem_DrawOptions_En_WireFrame) {
    view->SetFlags(VIEWFLAG_WIREFRAME);
    view->ClearFlags(VIEWFLAG_SHADED);
  }
  if (sender == PopupItem_DrawOptions_En_SolidAndWireFrame) {
    view->SetFlags(VIEWFLAG_WIREFRAME);
    view->SetFlags(VIEWFLAG_SHADED);
  }
  RedrawViewport();
}

void TFormMain::PopupMenu_ShadeingPopup() {
  const T_Viewport3DView* view = Camera0();
  if (view == nullptr) return;
  const int32_t style = view->GetShadeStyle();
  PopupItem_SetShadeStyle_Smooth->setChecked(style == SHADE_GOURAUD);
  PopupItem_SetShadeStyle_Solid->setChecked(style == SHADE_FLAT);
  PopupItem_SetShadeStyle_FlatColor->setChecked(style == SHADE_FLAT_COLOR);
  PopupItem_SetShadeStyle_Cartoon->setChecked(style == SHADE_CARTOON);
  PopupItem_DrawOptions_En_NormalMode->setChecked(view->HasFlags(VIEWFLAG_NORMAL_MODE) != 0);
  PopupItem_DrawOptions_En_Solid->setChecked(view->HasFlags(VIEWFLAG_WIREFRAME) == 0);
  PopupItem_DrawOptions_En_WireFrame->setChecked(view->HasFlags(VIEWFLAG_SHADED) == 0);
  PopupItem_DrawOptions_En_SolidAndWireFrame->setChecked(
      view->HasFlags(VIEWFLAG_WIREFRAME | VIEWFLAG_SHADED) == (VIEWFLAG_WIREFRAME | VIEWFLAG_SHADED));
}

void TFormMain::PopupItem_SetDriver_DX9Click(QAction* sender) {
  if (sender == PopupItem_SetDriver_GDI) CurrentDisplayer = &GdiDisplayer;
  // The hardware driver can be chosen only when it exists (its item is disabled otherwise).
  if (sender == PopupItem_SetDriver_DX9 && Dx9Displayer != nullptr) CurrentDisplayer = &Dx9Displayer;
  RedrawViewport();
}

void TFormMain::PopupMenu_SetDriverPopup() {
  PopupItem_SetDriver_GDI->setChecked(false);
  PopupItem_SetDriver_DX9->setChecked(false);
  if (CurrentDisplayer == &Dx9Displayer) PopupItem_SetDriver_DX9->setChecked(true);
  else PopupItem_SetDriver_GDI->setChecked(true);
}

// ---- Keys and wheel ----

void TFormMain::keyPressEvent(QKeyEvent* event) {
  // A form sees the keys only when none of its controls has the focus; the viewport panel
  // is the form's own drawing surface, not a control that takes keys.
  const QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && focus != this && focus != ViewportPanel) {
    QMainWindow::keyPressEvent(event);
    return;
  }
  FormKeyDown(keys::VirtualKeyFromQt(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0));
  if (!event->text().isEmpty()) FormKeyPress(event->text().front());
}

void TFormMain::FormKeyDown(int key) {
  if (key != keys::VK_DELETE || MainScene == nullptr || Camera0() == nullptr) return;
  T_Object3D* selected = MainScene->GetObject(MainScene->GetSelected());
  if (selected != nullptr) {
    StopRenderForSceneChange();
    // The tool forgets the object it was making before it is freed.
    if (CreateTool != nullptr && CreateTool->GetCreatedObject() == selected)
      CreateTool->AttachObject(nullptr);
    MainScene->DeleteSelected();
  }
  RefreshObjectList();
  RefreshToolWindows();
  RedrawViewport();
}

void TFormMain::FormKeyPress(QChar key) {
  T_Viewport3DView* view = Camera0();
  if (view == nullptr) return;
  if (key == 'G' || key == 'g') {
    view->ToggleFlags(VIEWFLAG_GRID);
    RedrawViewport();
  } else if (key == 'Z' || key == 'z') {
    T_Vector3d centre{0.0, 0.0, 0.0};
    SelectedPosition(&centre);
    view->FocusOn(centre.x, centre.y, centre.z, kFocusRadius);
    RedrawViewport();
  }
}

void TFormMain::wheelEvent(QWheelEvent* event) {
  FormMouseWheel(event->modifiers(), event->angleDelta().y(), event->globalPosition().toPoint());
}

void TFormMain::FormMouseWheel(Qt::KeyboardModifiers, int wheelDelta, QPoint mousePos) {
  T_Viewport3DView* view = Camera0();
  if (view == nullptr || wheelDelta == 0) return;
  // Only over the viewport, its edges excluded.
  const QPoint origin = ClientPanel->mapToGlobal(QPoint(0, 0));
  const QPoint c = mousePos;
  if (!(origin.x() < c.x() && c.x() < origin.x() + ClientPanel->width() && origin.y() < c.y() &&
        c.y() < origin.y() + ClientPanel->height())) {
    return;
  }
  view->ZoomAt(wheelDelta * kWheelZoomPerUnit, mousePos.x() - origin.x(), mousePos.y() - origin.y());
  RedrawViewport();
}
