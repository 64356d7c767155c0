/*
 * Builds the main window and runs its start-up, viewport redraws, object list, tool-window
 * commands and closing. The constructor first builds the command panel, the menu bar and the
 * viewport header menus, then the viewport panel (CreateWnd). It connects every control to its
 * handler and ends with FormCreate, which starts the update check, sizes the window, makes the
 * scene, the render manager and both display drivers, and draws the first frame. Redraw requests
 * are merged: RedrawViewport queues one DrawPendingRedraw on the event loop, guarded by
 * RedrawPending, which RedrawViewportNow clears. Closing runs through FormClose;
 * ReleaseProgramState later frees the shared scene, render manager and drivers.
 */
#include "app/main_form.h"

#include <cstdlib>
#include <ctime>

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/asset_tracking_form.h"
#include "app/geometry_form.h"
#include "app/material_editor_form.h"
#include "app/render_settings_form.h"
#include "app/transform_tool_form.h"
#include "app/update_check.h"
#include "app/viewport_panel.h"
#include "core/random.h"
#include "render/render_manager.h"
#include "scene/scene3d.h"
#include "viewport/creation_tools.h"
#include "viewport/displayer.h"
#include "viewport/displayer_dx9.h"
#include "viewport/displayer_gdi.h"

// Value-initialised by the empty braces, so it holds defined values before any render request
// writes it.
T_RenderSettings RenderRequestSettings{};

namespace {

// The timer that follows a render ticks once a display frame.
constexpr int kRenderTimerInterval = 15;

// Returns the same pointer with its own type, so a `new` expression can be named inline; the
// object names let controls be found by their form names.
template <class W> W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// The action is added to `menu`, which becomes its parent, and it is named like the controls so
// each item can be matched to its Click handler.
QAction* AddItem(QMenu* menu, const char* name, const char* caption) {
  QAction* item = menu->addAction(QString::fromUtf8(caption));
  item->setObjectName(name);
  return item;
}

// The viewport effect's source, held by the main window as its form held it.
QString ViewportEffectSource() {
  // Read from the Qt resource system; when the resource cannot be opened an empty QString is
  // returned instead of failing.
  QFile file(":/viewport_effect.glsl");
  return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

// The parent has no layout, so `geometry` is final: fixed pixel positions inside Panel_Command.
QPushButton* AddButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
  auto* button = Named(new QPushButton(QString::fromUtf8(caption), parent), name);
  button->setGeometry(geometry);
  return button;
}

}  // namespace

// The order matters: the controls must exist before they are connected, CreateWnd needs the layout
// that BuildCommandPanel installs, and FormCreate runs last, once every handler is connected.
TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  // The window library sets the unit's reference before the form's OnCreate runs.
  FormMain = this;
  setObjectName("FormMain");
  setWindowTitle("Lunedra v1_0_0");
  QFont font("Courier New");
  font.setPixelSize(16);
  setFont(font);
  // The grey goes into the palette's Window role; autoFillBackground makes Qt actually paint it
  // behind the window's children.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(100, 100, 100));
  setPalette(palette);
  setAutoFillBackground(true);
  // With no control focused the window itself takes the keys.
  setFocusPolicy(Qt::ClickFocus);

  BuildCommandPanel();
  BuildMenus();
  BuildPopupMenus();

  // Made here but not started; the render commands start and stop it, and while running it fires
  // every 15 ms.
  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setInterval(kRenderTimerInterval);

  // Pairs of description and pattern separated by '|': nine pairs, the last one listing every
  // extension at once.
  SaveDialog1.filter =
      "Bitmaps (*.bmp)|*.bmp|Portable Network Graphics (*.png)|*.png|JPEG Image File (*.jpg)|*.jpg|"
      "JPEG Image File (*.jpeg)|*.jpeg|TIFF Images (*.tif)|*.tif|TIFF Images (*.tiff)|*.tiff|"
      "GIF Image (*.gif)|*.gif|Raw Float Bitmap (*.rfb)|*.rfb|"
      "All (*.bmp;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.gif)|*.bmp;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.gif";
  SaveDialog1.filterIndex = 3;

  // Must follow BuildCommandPanel: CreateWnd inserts its panel into the QHBoxLayout that
  // BuildCommandPanel sets on the central widget.
  CreateWnd();

  // ---- Shell ----
  connect(ComboBox_SelectedObject, &QComboBox::activated, this, [this] { ComboBox_SelectedObjectChange(); });
  // The Selection list is connected above through activated, which Qt emits only for a user's
  // choice, so the setCurrentIndex calls in RefreshObjectList never run
  // ComboBox_SelectedObjectChange.
  connect(Button_OpenMaterialEditor, &QPushButton::clicked, this,
          [this] { Button_OpenMaterialEditorClick(); });
  connect(RenderSettings2, &QAction::triggered, this, [this] { RenderSettings2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(ransform1, &QAction::triggered, this, [this] { ransform1Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(RenderSettings1, &QAction::triggered, this, [this] { RenderSettings1Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(ransform2, &QAction::triggered, this, [this] { ransform2Click(); });
  connect(MenuItem_AssetTracking, &QAction::triggered, this, [this] { MenuItem_AssetTrackingClick(); });
  connect(MenueItem_Exit, &QAction::triggered, this, [this] { MenueItem_ExitClick(); });

  // ---- Render controls ----
  connect(Button_Render, &QPushButton::clicked, this, [this] { Button_RenderClick(); });
  // Cancel and Render share one rectangle, and the render handlers swap which of the two is
  // visible.
  connect(Button_CancelRender, &QPushButton::clicked, this, [this] { Button_CancelRenderClick(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  // Timer1Timer runs every 15 ms while the timer is active; `this` as the context ends every
  // connection when the window is destroyed.
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  // ---- Saving rendered images ----
  connect(Save_Rendered_Image, &QAction::triggered, this, [this] { Save_Rendered_ImageClick(); });

  // ---- Scene file commands ----
  ConnectFileCommands();

  // ---- Viewport input ----
  SetUpViewportInput();

  // ---- Update check, Help links and About ----
  SetUpWebCommands();

  // Called inside the constructor, so its first viewport draw happens before the window is shown.
  FormCreate();
}

// The gate is closed here as well, for a window destroyed without a close event; FormMain is
// cleared only when it still points at this window.
TFormMain::~TFormMain() {
  WebReplies->Close();
  if (FormMain == this) FormMain = nullptr;
}

// Two hidden controls only hold data: the icon strip and the viewport effect source that
// FormCreate hands to the DirectX driver. The rest is a fixed-width right column whose contents
// scroll vertically.
void TFormMain::BuildCommandPanel() {
  Image_Object3D_All_Icons = Named(new QLabel(this), "Image_Object3D_All_Icons");
  Image_Object3D_All_Icons->hide();
  Memo_ShaderFX = Named(new QPlainTextEdit(this), "Memo_ShaderFX");
  Memo_ShaderFX->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo_ShaderFX->setPlainText(ViewportEffectSource());
  Memo_ShaderFX->hide();

  auto* central = new QWidget(this);
  central->setObjectName("ClientArea");
  setCentralWidget(central);
  Panel_MainRight = Named(new QWidget(central), "Panel_MainRight");
  Panel_MainRight->setFixedWidth(360);
  auto* rightLayout = new QVBoxLayout(Panel_MainRight);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  ScrollBox1 = Named(new QScrollArea(Panel_MainRight), "ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With the bar always shown, the space left for the panels stays the same whether or not the
  // contents overflow.
  ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ScrollBox1->verticalScrollBar()->setTracking(true);
  rightLayout->addWidget(ScrollBox1);

  // Parented to the viewport for now; setWidget below hands it to the scroll area.
  auto* scrolled = new QWidget(ScrollBox1->viewport());
  // Under the style sheet a scroll area's viewport passes on the application's font and
  // colours, not the window's: the panels it holds take the window's explicitly.
  scrolled->setFont(font());
  scrolled->setPalette(palette());
  scrolled->setAutoFillBackground(true);
  auto* scrolledLayout = new QVBoxLayout(scrolled);
  scrolledLayout->setContentsMargins(0, 0, 0, 0);
  scrolledLayout->setSpacing(0);

  Panel_Command = Named(new QWidget(scrolled), "Panel_Command");
  // The fixed size keeps the absolute positions of its children valid; when the window is shorter
  // than the column, the scroll area scrolls instead of squeezing.
  Panel_Command->setFixedSize(339, 728);
  scrolledLayout->addWidget(Panel_Command);

  Panel_CreateObjects3D = Named(new QWidget(Panel_Command), "Panel_CreateObjects3D");
  Panel_CreateObjects3D->setGeometry(13, 16, 300, 300);
  QFont tahoma("Tahoma");
  tahoma.setPixelSize(11);
  Panel_CreateObjects3D->setFont(tahoma);
  auto* iconLayout = new QVBoxLayout(Panel_CreateObjects3D);
  iconLayout->setContentsMargins(0, 0, 0, 0);
  Image_PanelCreateObjects3D = Named(new QLabel(Panel_CreateObjects3D), "Image_PanelCreateObjects3D");
  iconLayout->addWidget(Image_PanelCreateObjects3D);

  Label1 = Named(new QLabel("Selection:", Panel_Command), "Label1");
  Label1->move(25, 339);
  Label1->adjustSize();
  ComboBox_SelectedObject = Named(new QComboBox(Panel_Command), "ComboBox_SelectedObject");
  ComboBox_SelectedObject->setGeometry(19, 369, 284, 26);

  Button_OpenMaterialEditor =
      AddButton(Panel_Command, "Button_OpenMaterialEditor", "Material", {19, 412, 92, 32});
  Button1 = AddButton(Panel_Command, "Button1", "Transform", {115, 412, 92, 32});
  Button4 = AddButton(Panel_Command, "Button4", "Geometry", {211, 412, 92, 32});
  Button5 = AddButton(Panel_Command, "Button5", "Render Settings", {24, 456, 273, 32});
  Button2 = AddButton(Panel_Command, "Button2", "Open FB", {19, 520, 92, 40});
  Button_Render = AddButton(Panel_Command, "Button_Render", "Render", {121, 520, 182, 40});
  // Right-to-left moves any icon set on the button to the right of its caption.
  Button_Render->setLayoutDirection(Qt::RightToLeft);
  // Cancel takes Render's place while a render runs.
  Button_CancelRender = AddButton(Panel_Command, "Button_CancelRender", "Cancel", {121, 520, 182, 40});
  Button_CancelRender->hide();
  ProgressBar_Render = Named(new QProgressBar(Panel_Command), "ProgressBar_Render");
  ProgressBar_Render->setGeometry(19, 572, 284, 18);
  // The range counts in tenths of a percent: a value of 250 fills a quarter of the bar.
  ProgressBar_Render->setRange(0, 1000);
  ProgressBar_Render->setTextVisible(false);
  ProgressBar_Render->hide();

  // Sits below Panel_Command in the scrolled column, not inside it; its two labels are filled by
  // the update check.
  Panel_Update_Main = Named(new QWidget(scrolled), "Panel_Update_Main");
  auto* updateMainLayout = new QVBoxLayout(Panel_Update_Main);
  updateMainLayout->setContentsMargins(5, 5, 5, 5);
  GroupBox_Update = Named(new QGroupBox("Update", Panel_Update_Main), "GroupBox_Update");
  updateMainLayout->addWidget(GroupBox_Update);
  auto* groupLayout = new QVBoxLayout(GroupBox_Update);
  groupLayout->setContentsMargins(0, 0, 0, 0);
  Panel_Update = Named(new QWidget(GroupBox_Update), "Panel_Update");
  groupLayout->addWidget(Panel_Update);
  auto* updateLayout = new QVBoxLayout(Panel_Update);
  updateLayout->setContentsMargins(20, 20, 20, 20);
  Label_Version_Current = Named(new QLabel(Panel_Update), "Label_Version_Current");
  Label_Version_Latest = Named(new QLabel(Panel_Update), "Label_Version_Latest");
  updateLayout->addWidget(Label_Version_Current);
  updateLayout->addWidget(Label_Version_Latest);
  scrolledLayout->addWidget(Panel_Update_Main);
  // The stretch keeps both panels at the top when the viewport is taller than the column.
  scrolledLayout->addStretch(1);

  ScrollBox1->setWidget(scrolled);
  ScrollBox1->setWidgetResizable(true);

  // Only the right column is added here; CreateWnd later inserts the client panel at index 0 with
  // stretch 1, so the viewport takes every pixel left of the 360-pixel column.
  auto* centralLayout = new QHBoxLayout(central);
  centralLayout->setContentsMargins(0, 0, 0, 0);
  centralLayout->setSpacing(0);
  centralLayout->addWidget(Panel_MainRight);
}

// setMenuBar gives the bar to the window; each action's object name is the prefix of its handler,
// for example ransform1 and ransform1Click.
void TFormMain::BuildMenus() {
  MainMenu1 = Named(new QMenuBar(this), "MainMenu1");
  setMenuBar(MainMenu1);

  N1 = Named(MainMenu1->addMenu("File"), "N1");
  New1 = AddItem(N1, "New1", "New");
  MenueItem_Load3DFile = AddItem(N1, "MenueItem_Load3DFile", "Open ...");
  MenueItem_Save3DFile = AddItem(N1, "MenueItem_Save3DFile", "Save");
  MenueItem_SaveAs3DFile = AddItem(N1, "MenueItem_SaveAs3DFile", "Save as ...");
  N1->addSeparator();
  OBJ1 = AddItem(N1, "OBJ1", "Merge OBJ ...");
  N1->addSeparator();
  Save_Rendered_Image = AddItem(N1, "Save_Rendered_Image", "Save Rendered Image ...");
  N1->addSeparator();
  MenuItem_AssetTracking = AddItem(N1, "MenuItem_AssetTracking", "Asset Tracking ...");
  N1->addSeparator();
  MenueItem_Exit = AddItem(N1, "MenueItem_Exit", "Exit");

  // The object is named Render1, but the menu it holds is captioned "Window".
  Render1 = Named(MainMenu1->addMenu("Window"), "Render1");
  ransform1 = AddItem(Render1, "ransform1", "Transform");
  ransform2 = AddItem(Render1, "ransform2", "Geometry");
  RenderSettings1 = AddItem(Render1, "RenderSettings1", "Render Settings");
  RenderSettings2 = AddItem(Render1, "RenderSettings2", "Material...");

  Help = Named(MainMenu1->addMenu("Help"), "Help");
  MenuItem_Help_OnlineDocument = AddItem(Help, "MenuItem_Help_OnlineDocument", "Online Document ...");
  Help->addSeparator();
  MenuItem_Help_OpenLink_Lunedra_Home =
      AddItem(Help, "MenuItem_Help_OpenLink_Lunedra_Home", "Lunedra Home Page");
  MenuItem_Help_OpenLink_Lunedra_Samples =
      AddItem(Help, "MenuItem_Help_OpenLink_Lunedra_Samples", "Lunedra Samples Page");
  MenuItem_Help_OpenLink_Lunedra_Tutorials =
      AddItem(Help, "MenuItem_Help_OpenLink_Lunedra_Tutorials", "Lunedra Tutorials Page");
  Help->addSeparator();
  MenuItem_Help_OpenLink_Velmora3D_Home =
      AddItem(Help, "MenuItem_Help_OpenLink_Velmora3D_Home", "Velmora3D Home Page");
  MenuItem_Help_OpenLink_Velmora3D_Apps =
      AddItem(Help, "MenuItem_Help_OpenLink_Velmora3D_Apps", "Velmora3D Apps Page");
  Help->addSeparator();
  About = AddItem(Help, "About", "About");
}

// These menus are not attached to the menu bar; the viewport input code opens them from the
// viewport header.
void TFormMain::BuildPopupMenus() {
  PopupMenu_ViewportType = Named(new QMenu(this), "PopupMenu_ViewportType");
  PopupItem_SetViewType_Perspective =
      AddItem(PopupMenu_ViewportType, "PopupItem_SetViewType_Perspective", "Perspective");
  PopupMenu_ViewportType->addSeparator();
  PopupItem_SetViewType_Orthographic =
      AddItem(PopupMenu_ViewportType, "PopupItem_SetViewType_Orthographic", "Orthographic");
  PopupMenu_ViewportType->addSeparator();
  PopupItem_SetViewType_Left = AddItem(PopupMenu_ViewportType, "PopupItem_SetViewType_Left", "Left");
  PopupItem_SetViewType_Front = AddItem(PopupMenu_ViewportType, "PopupItem_SetViewType_Front", "Front");
  PopupItem_SetViewType_Bottom = AddItem(PopupMenu_ViewportType, "PopupItem_SetViewType_Bottom", "Bottom");
  PopupItem_SetViewType_Right = AddItem(PopupMenu_ViewportType, "PopupItem_SetViewType_Right", "Right");
  PopupItem_SetViewType_Back = AddItem(PopupMenu_ViewportType, "PopupItem_SetViewType_Back", "Back");
  PopupItem_SetViewType_Top = AddItem(PopupMenu_ViewportType, "PopupItem_SetViewType_Top", "Top");
  PopupMenu_ViewportType->addSeparator();
  PopupItem_ShowSafeFrame = AddItem(PopupMenu_ViewportType, "PopupItem_ShowSafeFrame", "Show Safe Frame");

  PopupMenu_Shadeing = Named(new QMenu(this), "PopupMenu_Shadeing");
  PopupItem_SetShadeStyle_Smooth = AddItem(PopupMenu_Shadeing, "PopupItem_SetShadeStyle_Smooth", "Gouraud");
  PopupItem_SetShadeStyle_Solid = AddItem(PopupMenu_Shadeing, "PopupItem_SetShadeStyle_Solid", "Flat");
  PopupItem_SetShadeStyle_FlatColor =
      AddItem(PopupMenu_Shadeing, "PopupItem_SetShadeStyle_FlatColor", "Flat Color");
  PopupItem_SetShadeStyle_Cartoon = AddItem(PopupMenu_Shadeing, "PopupItem_SetShadeStyle_Cartoon", "Cartoon");
  PopupMenu_Shadeing->addSeparator();
  PopupItem_DrawOptions_En_NormalMode =
      AddItem(PopupMenu_Shadeing, "PopupItem_DrawOptions_En_NormalMode", "Normal Mode");
  PopupMenu_Shadeing->addSeparator();
  PopupItem_DrawOptions_En_Solid = AddItem(PopupMenu_Shadeing, "PopupItem_DrawOptions_En_Solid", "Shaded");
  PopupItem_DrawOptions_En_WireFrame =
      AddItem(PopupMenu_Shadeing, "PopupItem_DrawOptions_En_WireFrame", "Wireframe");
  PopupItem_DrawOptions_En_SolidAndWireFrame =
      AddItem(PopupMenu_Shadeing, "PopupItem_DrawOptions_En_SolidAndWireFrame", "Shaded + Wirefame");

  PopupMenu_SetDriver = Named(new QMenu(this), "PopupMenu_SetDriver");
  PopupItem_SetDriver_GDI = AddItem(PopupMenu_SetDriver, "PopupItem_SetDriver_GDI", "GDI");
  PopupItem_SetDriver_DX9 = AddItem(PopupMenu_SetDriver, "PopupItem_SetDriver_DX9", "DirectX");

  // Every item except the separators becomes checkable, so the menus' Popup handlers can set check
  // marks as each menu opens.
  for (QMenu* menu : {PopupMenu_ViewportType, PopupMenu_Shadeing, PopupMenu_SetDriver}) {
    for (QAction* item : menu->actions()) {
      if (!item->isSeparator()) item->setCheckable(true);
    }
  }
}

// ClientPanel is made without a parent; insertWidget reparents it into the central widget. The
// black fill shows wherever the viewport panel does not paint.
void TFormMain::CreateWnd() {
  ClientPanel = Named(new QWidget, "ClientPanel");
  QPalette black = ClientPanel->palette();
  black.setColor(QPalette::Window, Qt::black);
  ClientPanel->setPalette(black);
  ClientPanel->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(ClientPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  ViewportPanel = new TPanel_Viewport(ClientPanel);
  layout->addWidget(ViewportPanel);
  // The static_cast depends on BuildCommandPanel having set a QHBoxLayout on the central widget;
  // index 0 puts the panel left of the command column.
  static_cast<QHBoxLayout*>(centralWidget()->layout())->insertWidget(0, ClientPanel, 1);
}

// Runs once, from the constructor. The scene and drivers are created before any viewport event is
// bound or drawn, and the command-line scene is opened last, into a finished window.
void TFormMain::FormCreate() {
  // ---- Update check ----
  if (UpdateCheckRunning == 0) StartUpdateCheck();

  // The form's client size is 1091 x 757; the window is then widened to the command panel's
  // width plus 1050.
  resize(Panel_Command->width() + 1050, 757 + menuBar()->sizeHint().height());

  // Uses the icon strip that SetUpViewportInput loaded in the constructor.
  DrawCreateToolIcons();

  // The Windows program masked floating-point traps here; on Linux they are off already, so
  // there is nothing to do.
  std::srand(unsigned(std::time(nullptr)));
  RandomTables_Init();
  MainRenderManager = new T_RenderManager(64, 64);
  MainScene = new T_Scene3D();

  // Both drivers are made for the window they draw into (Qt has no window handles of its own).
  GdiDisplayer = T_Displayer3D_GDI::Create(ViewportPanel);
  // The effect source is read back from the hidden memo that BuildCommandPanel filled from the
  // resource.
  Dx9Displayer = T_Displayer3D_DX9::Create(ViewportPanel, Memo_ShaderFX->toPlainText().toUtf8().constData());
  // CurrentDisplayer points at one of the two pointer variables, not at a driver. DirectX is used
  // when it could be created, GDI otherwise, and when it could not be created its menu item is
  // disabled.
  CurrentDisplayer = Dx9Displayer != nullptr ? &Dx9Displayer : &GdiDisplayer;
  if (Dx9Displayer == nullptr) PopupItem_SetDriver_DX9->setEnabled(false);

  // Bound only now: the mouse and resize handlers expect the scene and the drivers to exist.
  BindViewportPanelEvents();

  // The first frame at once, while the window thread is still the only one: the OpenGL driver
  // loads and sets up its libraries on its first draw.
  RedrawViewportNow();

  // ---- Scene named on the command line ----
  OpenCommandLineScene();
}

// The checks run in order: with drawing disabled the result is -1 even when no driver exists, and
// -2 is returned only with drawing enabled and no driver.
int TFormMain::DrawViewport(TPanel_Viewport* panel, T_Viewport3DView* view) {
  if (DrawingEnabled == 0) return -1;
  if (CurrentDisplayer == nullptr || *CurrentDisplayer == nullptr) return -2;
  if (MainScene == nullptr || panel == nullptr || view == nullptr) return 0;
  T_RenderSettings settings;
  MainScene->GetRenderSettings(&settings);
  // The view is given both the render resolution from the scene's settings and the panel's current
  // pixel size.
  view->SetSizes(uint32_t(settings.Width), uint32_t(settings.Height), uint32_t(panel->width()),
                 uint32_t(panel->height()));
  // QCursor::pos is in screen coordinates; after mapping, a cursor left of or above the panel
  // gives negative x or y.
  const QPoint cursor = panel->mapFromGlobal(QCursor::pos());
  (*CurrentDisplayer)->Draw(MainScene, view, panel, gdi::POINT{cursor.x(), cursor.y()});
  return 0;
}

void TFormMain::RedrawViewport() {
  // A request while one is pending adds nothing: the draw shows the scene as it is then.
  if (RedrawPending) return;
  // The flag is set before queuing, so every later request up to the draw returns early and adds
  // no second queued call.
  RedrawPending = true;
  QMetaObject::invokeMethod(this, &TFormMain::DrawPendingRedraw, Qt::QueuedConnection);
}

void TFormMain::DrawPendingRedraw() {
  // A queued call may arrive after RedrawViewportNow has already drawn: a request, then a paint
  // that draws at once, leaves the flag false, and this call draws nothing.
  if (RedrawPending) RedrawViewportNow();
}

void TFormMain::RedrawViewportNow() {
  // Cleared before drawing, so a RedrawViewport made during the draw queues a fresh draw instead
  // of being dropped.
  RedrawPending = false;
  DrawViewport(ViewportPanel, MainScene != nullptr ? MainScene->GetCamera(0) : nullptr);
}

void TFormMain::RefreshObjectList() {
  // While the drop-down list is open the items are left untouched; the next call rebuilds them.
  if (ComboBox_SelectedObject->view()->isVisible()) return;
  {
    // No signals leave the combo box while it is cleared and refilled; the blocker is released
    // before the tool windows refresh.
    const QSignalBlocker blocker(ComboBox_SelectedObject);
    ComboBox_SelectedObject->setCurrentIndex(-1);
    ComboBox_SelectedObject->clear();
    if (MainScene != nullptr) {
      const int count = MainScene->GetObjectCount();
      for (int i = 0; i < count; ++i) {
        const T_Object3D* object = MainScene->GetObject(i);
        // Row i names scene object i, for example "0: Box"; ComboBox_SelectedObjectChange depends
        // on this, passing the row index straight to SetSelected.
        ComboBox_SelectedObject->addItem(QString::number(i) + ": " +
                                         QString::fromStdU16String(object->GetName()));
      }
      // GetSelected may be -1, which Qt takes as no current row.
      ComboBox_SelectedObject->setCurrentIndex(MainScene->GetSelected());
    }
  }
  if (Form_TransformTool != nullptr) Form_TransformTool->Refresh();
  if (Form_Object3D_Properties != nullptr) Form_Object3D_Properties->Refresh();
}

void TFormMain::ClearControlFocus() {
  // The window keeps the focus for itself, as a form with no active control does.
  setFocus(Qt::OtherFocusReason);
}

void TFormMain::ComboBox_SelectedObjectChange() {
  if (MainScene == nullptr) return;
  // The row can be -1; only when SetSelected returns a valid index does camera 0 turn to the
  // object.
  const int selected = MainScene->SetSelected(ComboBox_SelectedObject->currentIndex());
  T_Viewport3DView* view = MainScene->GetCamera(0);
  if (selected >= 0 && view != nullptr) {
    T_Vector3f position;
    MainScene->GetObject(selected)->GetPosition(&position);
    // The object's float position is widened to the double vector SetTarget takes.
    const T_Vector3d target{position.x, position.y, position.z};
    view->SetTarget(&target);
  }
  if (Form_TransformTool != nullptr) Form_TransformTool->Refresh();
  if (Form_Object3D_Properties != nullptr) Form_Object3D_Properties->Refresh();
  // The combo box gives up the focus, so keys pressed after a choice go to the window's own
  // handlers.
  ClearControlFocus();
  RedrawViewport();
}

void TFormMain::Button_OpenMaterialEditorClick() {
  if (MainScene == nullptr || Form_Material_Editor == nullptr) return;
  T_Material* material = MainScene->GetObjectMaterial(MainScene->GetSelected());
  if (material == nullptr) return;  // nothing selected, or the default material
  // The editor writes into a material that a running render reads.
  StopRenderForSceneChange();
  Form_Material_Editor->SetMaterial(material);
  // Returns only after the editor closes, so the redraw shows the edited material.
  dialogs::ShowModal(Form_Material_Editor);
  RedrawViewport();
}

void TFormMain::RenderSettings2Click() { Button_OpenMaterialEditorClick(); }

void TFormMain::MenuItem_AssetTrackingClick() { ToggleWindow(Form_AssetTracking); }

void TFormMain::MenueItem_ExitClick() { close(); }

// close sends the window a close event; Button1Click and Button4Click use setVisible instead,
// which hides without one.
void TFormMain::ToggleWindow(QWidget* window) {
  if (!window) return;
  if (window->isVisible()) window->close();
  else window->show();
}

void TFormMain::Button1Click() {
  if (Form_TransformTool == nullptr) return;
  Form_TransformTool->setVisible(!Form_TransformTool->isVisible());
  Form_TransformTool->Refresh();
}

void TFormMain::ransform1Click() { ToggleWindow(Form_TransformTool); }

void TFormMain::Button5Click() {
  // Shows the window only; unlike the Window menu item, a second press does not hide it.
  if (Form_RenderSettings != nullptr) Form_RenderSettings->show();
}

void TFormMain::RenderSettings1Click() { ToggleWindow(Form_RenderSettings); }

void TFormMain::Button4Click() {
  if (!Form_Object3D_Properties) return;
  Form_Object3D_Properties->Refresh();
  Form_Object3D_Properties->setVisible(!Form_Object3D_Properties->isVisible());
}

void TFormMain::ransform2Click() { ToggleWindow(Form_Object3D_Properties); }

void TFormMain::closeEvent(QCloseEvent* event) { FormClose(event); }

// QueryCloseScene runs first so the save prompt can still cancel; only then is the gate closed and
// the event accepted.
void TFormMain::FormClose(QCloseEvent* event) {
  // The save prompt; the scene is released (after any render has stopped) when it lets the
  // close go on.
  if (!QueryCloseScene()) {
    event->ignore();
    return;
  }
  // From here on no web thread touches the window.
  WebReplies->Close();
  event->accept();
  // The main window's close ends the program, whatever other windows are open.
  QCoreApplication::exit(0);
}

// The render stops first because its thread reads the scene; after it, the scene and the render
// manager are deleted.
void ReleaseProgramState() {
  StopRenderForSceneChange();
  delete MainScene;
  MainScene = nullptr;
  delete MainRenderManager;
  MainRenderManager = nullptr;
  // The hardware driver first: its context goes before the display it was made on.
  delete Dx9Displayer;
  Dx9Displayer = nullptr;
  delete GdiDisplayer;
  GdiDisplayer = nullptr;
  // CurrentDisplayer is pointed back at Dx9Displayer, which is now null, so a later DrawViewport
  // returns -2 instead of using a deleted driver.
  CurrentDisplayer = &Dx9Displayer;
}
