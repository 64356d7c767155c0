#pragma once
// The asset-tracking window: one row per texture file of the scene, with a thumbnail and the
// stored path, drawn by hand into an off-screen canvas. Rows are selected by clicking and
// dragging; the popup's "Set Path ..." points the selected textures at another directory or
// file name through the small path dialog. This is how a scene whose textures moved is
// repaired.

#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>
#include <QWidget>

#include "platform/gdi.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TForm_AssetTracking;

// The list panel: shows the image the owner's list is blitted into.
class TPanel_AssetTracking : public QWidget, public gdi::Window {
 public:
  explicit TPanel_AssetTracking(TForm_AssetTracking* owner);
  ~TPanel_AssetTracking() override;

  gdi::HDC AcquireDC() override;
  void ReleaseDC(gdi::HDC dc) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void FreeSurface();

  TForm_AssetTracking* Owner;
  // What the panel shows: a bitmap of the panel's size in a memory context.
  gdi::HDC SurfaceDC = nullptr;
  gdi::HBITMAP Surface = nullptr;
  uint32_t* SurfaceBits = nullptr;
  int SurfaceWidth = 0, SurfaceHeight = 0;
  bool Painting = false;  // a blit from inside the paint event needs no further repaint
};

class TForm_AssetTracking : public QWidget {
 public:
  struct T_Row {
    int32_t TextureIndex;
    int32_t Selected;  // 0 or 1
  };

  // A dialog-type window (the window system keeps those above their parent), resizable and
  // with minimise and maximise buttons; the program makes the main window its parent.
  explicit TForm_AssetTracking(QWidget* parent = nullptr);
  ~TForm_AssetTracking() override;

  // Repaints the list; the main window calls it after New and Open.
  void Refresh();
  void PaintList();
  // Rebuilds the rows from the scene's asset table; the row count.
  int SyncSelection();
  // The part of the selected textures' paths that they share (below).
  std::u16string CommonPathOfSelection() const;

  // Handlers.
  void FormCreate();
  void FormActivate();
  // X, Y in panel coordinates; `leftDown` tells whether the left button is held.
  void FormMouseDown(bool leftDown, int x, int y);
  void PopupMenu1Popup();
  void MenueItem_SetPathClick();

  // Dragging over the rows with the left button: moves and the release.
  void DragSelection(int y);
  void EndDragSelection();

  QMenu* PopupMenu1;
  QAction* MenueItem_SetPath;
  std::vector<T_Row> Rows;
  TPanel_AssetTracking* ListPanel = nullptr;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // The row under a panel y, -1 for the header strip.
  static int RowAt(int y);

  bool Dragging = false;
  int AnchorRow = 0;
  std::vector<int32_t> PressSelection;  // the selected flags as they were at the press
};

// The one list window of the program; null until it is made and after it is gone.
extern TForm_AssetTracking* Form_AssetTracking;

// The path dialog of Set Path.
class TForm_AssetTracking_SetPath : public QDialog {
 public:
  explicit TForm_AssetTracking_SetPath(QWidget* parent = nullptr);

  // Shows a new dialog with the path's directory and file name; on Ok writes the new path
  // (the directory field as a directory, then the file field's name) into *out and returns
  // 1, on Cancel 0.
  static int Execute(const std::u16string& path, std::u16string* out);

  void FormCreate();
  void Button_OkClick();
  void Button_CancelClick();

  QLineEdit* Edit_Path;
  QLineEdit* Edit_File;
  QLabel* Label_Path;
  QLabel* Label_File;
  QPushButton* Button_Cancel;
  QPushButton* Button_Ok;
  std::u16string Path;
  uint8_t Result = 0;
};

// Path pieces as the windows use them: a separator is '/' or, in paths written on Windows,
// '\\'. The directory part keeps its trailing separator.
std::u16string AssetPath_Directory(const std::u16string& path);
std::u16string AssetPath_FileName(const std::u16string& path);
