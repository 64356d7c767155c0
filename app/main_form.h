#pragma once
// The main window: menus, the command panel on the right, the object list and the viewport
// panel that fills the rest. Its unit owns the process-wide state of app/app_state.h.
//
// The window's commands live in several files, one subject each; every subject has its own
// block of declarations below and connects its controls in its own block of the constructor
// (main_form.cpp):
//   main_form.cpp         start-up, viewport drawing, object list, window commands, closing
//   main_form_render.cpp  Render, Cancel, Open FB and the timer that follows a render
//   save_image.cpp        File > Save Rendered Image
//   main_form_files.cpp   the scene file commands and Merge OBJ
//   main_form_input.cpp   viewport mouse, wheel and keys, header menus, creation-tool grid
//   main_form_web.cpp     the update check, the Help links and About

#include <memory>
#include <string>

#include <QMainWindow>
#include <QPoint>
#include <QStringList>

#include "platform/dialogs.h"

class QAction;
class QCloseEvent;
class QKeyEvent;
class QWheelEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class QWidget;
class TPanel_Viewport;
class T_RenderManager;
class T_Tool_Create_Base;
class T_Viewport3DView;
struct T_RenderSettings;
struct UpdateCheckResult;
class WindowGate;

// The settings record of the last render request.
extern T_RenderSettings RenderRequestSettings;

class TFormMain : public QMainWindow {
 public:
  // Builds the form's controls, the two run-time panels (CreateWnd) and runs FormCreate.
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;
  TFormMain(const TFormMain&) = delete;
  TFormMain& operator=(const TFormMain&) = delete;

  // ---- Shell: start-up, viewport drawing, object list, closing (main_form.cpp) ----
  void CreateWnd();
  void FormCreate();
  // Draws the scene through `view` into the panel: 0 after drawing, -1 while drawing is
  // disabled, -2 while there is no current driver; without a scene nothing is drawn (0).
  int DrawViewport(TPanel_Viewport* panel, T_Viewport3DView* view);
  // Asks for DrawViewport with the viewport panel and camera 0: what every handler calls when
  // what the viewport shows has changed. The draw happens when control returns to the event
  // loop, once for all the requests made until then, so a command that changes many things
  // (loading a scene's settings into the tool windows) draws a large scene once, not once a
  // change.
  void RedrawViewport();
  // Draws the viewport panel through camera 0 now, for the callers that show the frame at
  // once (the panel's paint); it also serves a redraw that was asked for and not yet drawn.
  void RedrawViewportNow();
  // The Selection list from the scene's objects, then the transform and geometry windows.
  // Every command that adds or removes objects ends with it, so the list never names an
  // object that is gone nor misses one that is there.
  void RefreshObjectList();
  // Takes the keyboard focus from the controls, so that the window's own key handlers get
  // the keys.
  void ClearControlFocus();
  // The close box and Exit: stops a running render and releases the scene; `event` is
  // ignored when the close is cancelled.
  void FormClose(QCloseEvent* event);

  // ---- Shell: command buttons and window toggles (main_form.cpp) ----
  void ComboBox_SelectedObjectChange();
  void MenueItem_ExitClick();
  // "Material": the selected object's material in the material editor, shown modally.
  void Button_OpenMaterialEditorClick();
  void RenderSettings2Click();  // Render > Material...
  void Button1Click();          // "Transform": show or hide, then refresh
  void ransform1Click();        // Window > Transform
  void Button5Click();          // "Render Settings": show
  void RenderSettings1Click();  // Window > Render Settings
  void Button4Click();          // "Geometry": refresh, then show or hide
  void ransform2Click();        // Window > Geometry
  // Closes a tool window that is showing, shows one that is not.
  static void ToggleWindow(QWidget* window);
  // Shows the asset-tracking window, or closes it when it is showing.
  void MenuItem_AssetTrackingClick();

  // ---- Render controls (main_form_render.cpp) ----
  void Button_RenderClick();
  void Timer1Timer();
  void Button_CancelRenderClick();
  void Button2Click();

  // ---- Saving rendered images (save_image.cpp) ----
  void Save_Rendered_ImageClick();

  // ---- Scene file commands and Merge OBJ (main_form_files.cpp) ----
  // Each answers true when the command went through, false when it was cancelled or failed.
  bool NewScene();
  bool OpenScene();
  // Save on a scene never saved or opened (still "Untitled.lndrs") runs SaveSceneAs.
  bool SaveScene();
  // Asks again after a failed save until one succeeds or the user cancels.
  bool SaveSceneAs();
  // The save prompt, then the scene is released; false when the close is cancelled.
  bool QueryCloseScene();
  // The scene named by the first argument (ParamStr(1)); a file that cannot be opened is
  // reported once the main window is up. False when there is no argument.
  bool OpenCommandLineScene();
  bool OpenCommandLineScene(const QStringList& arguments);
  void New1Click();
  void MenueItem_Load3DFileClick();
  void MenueItem_Save3DFileClick();
  void MenueItem_SaveAs3DFileClick();
  void OBJ1Click();

  // ---- Viewport input, header menus and creation-tool grid (main_form_input.cpp) ----
  // Loads the icon strip and binds the grid, the header menus and the pick-distance caption.
  void SetUpViewportInput();
  // Binds the viewport panel's mouse and resize events (once the scene exists).
  void BindViewportPanelEvents();
  // The 3 x 3 grid from the icon strip, the selected cell highlighted and framed.
  void DrawCreateToolIcons();
  // A press on the grid (any button): selects the cell's tool, or deselects the selected cell.
  void Panel_CreateObjects3DMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  // The viewport panel's events; `buttons` are the buttons held after the event, `shift` the
  // modifier keys, x and y panel pixels.
  void Panel_Viewport_AMouseDown(Qt::MouseButton button, Qt::MouseButtons buttons,
                                 Qt::KeyboardModifiers shift, int x, int y);
  void Panel_Viewport_AMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
  void Panel_Viewport_AMouseUp(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift,
                               int x, int y);
  void Panel_Viewport_AConstrainedResize();
  // The header menus: each item runs its menu's click handler with itself as the sender; the
  // Popup handlers set the check marks as the menu opens.
  void PopupItem_SetViewType_PerspectiveClick(QAction* sender);
  void PopupMenu_ViewportTypePopup();
  void PopupItem_SetShadeStyle_SmoothClick(QAction* sender);
  void PopupMenu_ShadeingPopup();
  void PopupItem_SetDriver_DX9Click(QAction* sender);
  void PopupMenu_SetDriverPopup();
  // The window's own keys: `key` a Windows virtual-key code, `key` of FormKeyPress the
  // character typed.
  void FormKeyDown(int key);
  void FormKeyPress(QChar key);
  // WheelDelta in eighths of a degree (120 a notch), mousePos the cursor on the screen.
  void FormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint mousePos);
  // After the scene lost its objects some other way than through the tool (New, Open, the
  // scene released): the tool forgets the object it was making, without touching it.
  void DropCreateToolObject();
  // Selected cell 0..8 of the grid, -1 none; the tool made for it; 1 from a press that went
  // to the tool until a release that goes to it; the last press in panel pixels.
  int CreateToolCell = -1;
  std::unique_ptr<T_Tool_Create_Base> CreateTool;
  int ToolPressed = 0;
  QPoint PressPoint;

  // ---- Update check, Help links and About (main_form_web.cpp) ----
  // The Update box's fonts and colours, the click bindings and the gate of the web threads.
  void SetUpWebCommands();
  // Sets UpdateCheckRunning and starts the update-check worker.
  void StartUpdateCheck();
  // The worker's results, applied on the window thread in the order the check fixes.
  void ApplyUpdateCheck(const UpdateCheckResult& result);
  void Label_Version_LatestClick();
  void MenuItem_Help_OnlineDocumentClick();
  void MenuItem_Help_OpenLink_Lunedra_HomeClick();
  void MenuItem_Help_OpenLink_Lunedra_SamplesClick();
  void MenuItem_Help_OpenLink_Lunedra_TutorialsClick();
  void MenuItem_Help_OpenLink_Velmora3D_HomeClick();
  void MenuItem_Help_OpenLink_Velmora3D_AppsClick();
  void AboutClick();
  int UpdateCheckRunning = 0;
  std::u16string DownloadLink;
  // Web threads reach the window only through this; it closes when closing starts.
  std::shared_ptr<WindowGate> WebReplies;

  // ---- Controls of the form description ----
  QLabel* Image_Object3D_All_Icons = nullptr;  // hidden: the creation-tool icon strip
  QPlainTextEdit* Memo_ShaderFX = nullptr;     // hidden: the viewport effect source
  QWidget* Panel_MainRight = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QWidget* Panel_Command = nullptr;
  QWidget* Panel_CreateObjects3D = nullptr;
  QLabel* Image_PanelCreateObjects3D = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* ComboBox_SelectedObject = nullptr;
  QPushButton* Button_OpenMaterialEditor = nullptr;  // "Material"
  QPushButton* Button1 = nullptr;                    // "Transform"
  QPushButton* Button4 = nullptr;                    // "Geometry"
  QPushButton* Button5 = nullptr;                    // "Render Settings"
  QPushButton* Button2 = nullptr;                    // "Open FB"
  QPushButton* Button_Render = nullptr;
  QProgressBar* ProgressBar_Render = nullptr;
  QPushButton* Button_CancelRender = nullptr;
  QWidget* Panel_Update_Main = nullptr;
  QGroupBox* GroupBox_Update = nullptr;
  QWidget* Panel_Update = nullptr;
  QLabel* Label_Version_Current = nullptr;
  QLabel* Label_Version_Latest = nullptr;
  QTimer* Timer1 = nullptr;

  // File dialogs: what each asks, kept between runs (the filter index the user left).
  dialogs::FileRequest OpenDialog1;
  dialogs::FileRequest SaveDialog1;
  dialogs::FileRequest SaveDialog_Scene3D;
  dialogs::FileRequest OpenDialog_Scene3D;

  // Header menus of the viewport.
  QMenu* PopupMenu_ViewportType = nullptr;
  QAction* PopupItem_SetViewType_Perspective = nullptr;
  QAction* PopupItem_SetViewType_Orthographic = nullptr;
  QAction* PopupItem_SetViewType_Left = nullptr;
  QAction* PopupItem_SetViewType_Front = nullptr;
  QAction* PopupItem_SetViewType_Bottom = nullptr;
  QAction* PopupItem_SetViewType_Right = nullptr;
  QAction* PopupItem_SetViewType_Back = nullptr;
  QAction* PopupItem_SetViewType_Top = nullptr;
  QAction* PopupItem_ShowSafeFrame = nullptr;
  QMenu* PopupMenu_Shadeing = nullptr;
  QAction* PopupItem_SetShadeStyle_Smooth = nullptr;
  QAction* PopupItem_SetShadeStyle_Solid = nullptr;
  QAction* PopupItem_SetShadeStyle_FlatColor = nullptr;
  QAction* PopupItem_SetShadeStyle_Cartoon = nullptr;
  QAction* PopupItem_DrawOptions_En_NormalMode = nullptr;
  QAction* PopupItem_DrawOptions_En_Solid = nullptr;
  QAction* PopupItem_DrawOptions_En_WireFrame = nullptr;
  QAction* PopupItem_DrawOptions_En_SolidAndWireFrame = nullptr;
  QMenu* PopupMenu_SetDriver = nullptr;
  QAction* PopupItem_SetDriver_GDI = nullptr;
  QAction* PopupItem_SetDriver_DX9 = nullptr;

  // Main menu.
  QMenuBar* MainMenu1 = nullptr;
  QMenu* N1 = nullptr;  // "File"
  QAction* New1 = nullptr;
  QAction* MenueItem_Load3DFile = nullptr;
  QAction* MenueItem_Save3DFile = nullptr;
  QAction* MenueItem_SaveAs3DFile = nullptr;
  QAction* OBJ1 = nullptr;
  QAction* Save_Rendered_Image = nullptr;
  QAction* MenuItem_AssetTracking = nullptr;
  QAction* MenueItem_Exit = nullptr;
  QMenu* Render1 = nullptr;  // "Window"
  QAction* ransform1 = nullptr;
  QAction* ransform2 = nullptr;
  QAction* RenderSettings1 = nullptr;
  QAction* RenderSettings2 = nullptr;
  QMenu* Help = nullptr;
  QAction* MenuItem_Help_OnlineDocument = nullptr;
  QAction* MenuItem_Help_OpenLink_Lunedra_Home = nullptr;
  QAction* MenuItem_Help_OpenLink_Lunedra_Samples = nullptr;
  QAction* MenuItem_Help_OpenLink_Lunedra_Tutorials = nullptr;
  QAction* MenuItem_Help_OpenLink_Velmora3D_Home = nullptr;
  QAction* MenuItem_Help_OpenLink_Velmora3D_Apps = nullptr;
  QAction* About = nullptr;

  // Made by CreateWnd: the viewport panel fills the client panel, which fills the client
  // area left of the command panel.
  QWidget* ClientPanel = nullptr;
  TPanel_Viewport* ViewportPanel = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // FormKeyDown and FormKeyPress, when none of the window's controls has the focus.
  void keyPressEvent(QKeyEvent* event) override;
  // FormMouseWheel.
  void wheelEvent(QWheelEvent* event) override;

 private:
  // ---- Scene file commands (main_form_files.cpp) ----
  // The dialogs' filters and the File menu's items.
  void ConnectFileCommands();
  // "Save changes to the Lunedra file before reseting?": true when the command may go on.
  bool SavePrompt();
  // Writes the scene to the path; a failure is shown with its reason.
  bool WriteScene(const std::u16string& path);

  // Draws the redraw asked for since the last draw, if any.
  void DrawPendingRedraw();
  bool RedrawPending = false;

  void BuildCommandPanel();
  void BuildMenus();
  void BuildPopupMenus();

  // ---- Viewport navigation (main_form_input.cpp) ----
  // A navigation drag follows one button at a time, as the left, right and middle loops
  // followed one another: NoButton when none runs. NavigationCursor is the cursor position
  // the next step is measured from (panel pixels), NavigationAnchor that position on the
  // screen, where a right drag puts the cursor back.
  void StartNavigation(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
  void NavigationStep(Qt::KeyboardModifiers shift, int x, int y);
  // The drag's button went up: the next held button in the loops' order takes over.
  void NextNavigationButton(Qt::MouseButtons buttons, int x, int y);
  Qt::MouseButton NavigationButton = Qt::NoButton;
  QPoint NavigationCursor;
  QPoint NavigationAnchor;
};

// Releases what the main window's unit made, in order: the scene, the render manager (its
// render thread stopped and joined), then the viewport drivers. Called once the message loop
// has ended and the windows are gone; the process never ends with a render thread running.
void ReleaseProgramState();

// What the user is told of the last render when it ended without its image: what happened
// and what to do. Empty when it ended well or was stopped.
QString RenderEndMessage(const T_RenderManager& manager);
