/*
 * Lists the scene's textures in a hand-drawn window and lets the user repoint their files.
 * PaintList draws the header, one row per texture and the separators into a process-wide DIB
 * canvas, then blits it to the list panel. The panel, a gdi::Window, keeps a memory surface of its
 * own size and shows it as an image in its paint event. Rows come from SyncSelection, which
 * mirrors the asset table and keeps a row's selection only while its texture index stays at the
 * same position. A left press anchors a drag that toggles rows, and any other press opens the
 * popup. Set Path asks the path dialog for a new directory or name, stops a running render,
 * rewrites the selected textures' paths and relinks aliases.
 */
#include "app/asset_tracking_form.h"

#include <algorithm>

#include <QAction>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "core/channel.h"
#include "core/color.h"
#include "core/dib_canvas.h"
#include "platform/dialogs.h"
#include "render/render_manager.h"
#include "scene/asset_table.h"
#include "scene/scene3d.h"

TForm_AssetTracking* Form_AssetTracking = nullptr;

namespace {

// Row i spans from y 40 plus 40 times i; the first 40 pixels are the header strip with the scene
// name.
constexpr int kRowHeight = 40;
// Drawn at x 44 and 4 pixels below the row top, the 32-pixel thumbnail leaves 4 pixels above and
// below it in a 40-pixel row.
constexpr int kThumbSize = 32;
constexpr gdi::COLORREF kBackground = 0x202020;
constexpr gdi::COLORREF kHeaderText = 0xF0F0F0;
constexpr gdi::COLORREF kSeparator = 0x606060;
constexpr gdi::COLORREF kSelectedFill = 3526911;
constexpr gdi::COLORREF kRowText = 0xFFFFFF;
constexpr gdi::COLORREF kSelectedText = 0;

// Kept for the life of the process, made on the first paint. The list canvas follows the
// panel's size (its allocation only grows).
T_DrawCanvas ListCanvas;
// One 32 by 32 canvas is refilled for each row in turn and copied into the list before the next
// row bakes.
T_DrawCanvas ThumbCanvas;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Scans back to the last '/' or '\\' and returns the index after it, or 0 when there is none: for
// u"a/b\\c.png" it stops at 4, giving the directory u"a/b\\" and the name u"c.png"; a path ending
// in a separator has an empty name.
size_t FileNameStart(const std::u16string& path) {
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return i;
}

// An empty directory stays empty, so an empty path field yields only the file name.
std::u16string WithTrailingSeparator(const std::u16string& directory) {
  if (directory.empty() || IsSeparator(directory.back())) return directory;
  return directory + u'/';
}

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

void TextOut(T_DibCanvas* canvas, int x, int y, const std::u16string& text) {
  DibCanvas_TextOut(canvas, x, y, text.c_str(), static_cast<int>(text.size()));
}

// The texture baked at thumbnail size into the thumbnail canvas, bottom row first as the
// bake's rows run upward in v.
void DrawThumbnail(const T_AssetTable& assets, int texture) {
  // The bake fills a 32 by 32 block of float colours on the stack, with row r at offset r times
  // 32.
  T_Vector4f baked[kThumbSize * kThumbSize];
  assets.BakeTexture(texture, kThumbSize, kThumbSize, baked);
  for (int r = 0; r < kThumbSize; ++r) {
    // Bake row r goes to canvas row 31 minus r, so bake row 0 lands at the bottom.
    uint32_t* row = DibCanvas_GetPixelPtr(ThumbCanvas.Canvas, 0, static_cast<uint32_t>(kThumbSize - 1 - r));
    // A canvas without that row ends the thumbnail early, and the rows already written stay.
    if (!row) return;
    for (int x = 0; x < kThumbSize; ++x) {
      const T_ColorPacked rgba = Color_Float4ToPacked(&baked[r * kThumbSize + x]);
      row[x] = Color_SwizzlePacked(rgba, kChannelSource + 2, kChannelSource + 1, kChannelSource + 0, 0);
    }
  }
}

}  // namespace

std::u16string AssetPath_Directory(const std::u16string& path) { return path.substr(0, FileNameStart(path)); }

std::u16string AssetPath_FileName(const std::u16string& path) { return path.substr(FileNameStart(path)); }

// ---- The list panel ----

TPanel_AssetTracking::TPanel_AssetTracking(TForm_AssetTracking* owner) : QWidget(owner), Owner(owner) {
  setObjectName("ListPanel");
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TPanel_AssetTracking::~TPanel_AssetTracking() { FreeSurface(); }

// The context is deleted before the bitmap selected into it, and every field returns to empty so
// the next AcquireDC builds a new surface.
void TPanel_AssetTracking::FreeSurface() {
  if (SurfaceDC) gdi::DeleteDC(SurfaceDC);
  if (Surface) gdi::DeleteObject(Surface);
  SurfaceDC = nullptr;
  Surface = nullptr;
  SurfaceBits = nullptr;
  SurfaceWidth = SurfaceHeight = 0;
}

gdi::HDC TPanel_AssetTracking::AcquireDC() {
  // The surface is rebuilt when the panel's size differs from it or none exists; a zero-width or
  // zero-height panel gets no surface and a null context.
  if (width() != SurfaceWidth || height() != SurfaceHeight || !SurfaceDC) {
    FreeSurface();
    if (width() <= 0 || height() <= 0) return nullptr;
    Surface = gdi::CreateDIBSection(width(), height(), &SurfaceBits);
    SurfaceDC = Surface ? gdi::CreateCompatibleDC(nullptr) : nullptr;
    // If either the bitmap or the context could not be made, whatever was made is freed and the
    // caller gets null.
    if (!SurfaceDC) {
      FreeSurface();
      return nullptr;
    }
    gdi::SelectObject(SurfaceDC, Surface);
    SurfaceWidth = width();
    SurfaceHeight = height();
  }
  return SurfaceDC;
}

// Outside a paint event the new pixels are shown by asking for a repaint; inside one, paintEvent
// draws them right after.
void TPanel_AssetTracking::ReleaseDC(gdi::HDC) {
  if (!Painting) update();
}

void TPanel_AssetTracking::paintEvent(QPaintEvent*) {
  // PaintList redraws the list and blits it into the surface from here; the flag stops ReleaseDC
  // from scheduling another repaint, which would repaint without end.
  Painting = true;
  Owner->PaintList();
  Painting = false;
  QPainter painter(this);
  // With no surface the panel is filled with the same value as kBackground in each channel, since
  // the opaque-paint attribute leaves nothing else to clear it.
  if (!SurfaceBits) {
    painter.fillRect(rect(), QColor(0x20, 0x20, 0x20));
    return;
  }
  // The image wraps the surface's bits without copying, 4 bytes a pixel at the surface's width,
  // and is used only for this draw.
  const QImage image(reinterpret_cast<const uchar*>(SurfaceBits), SurfaceWidth, SurfaceHeight,
                     SurfaceWidth * 4, QImage::Format_RGB32);
  painter.drawImage(0, 0, image);
}

void TPanel_AssetTracking::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // A press with the left button not held, such as a right click, reaches the owner as leftDown
  // false and opens the popup.
  Owner->FormMouseDown((event->buttons() & Qt::LeftButton) != 0, p.x(), p.y());
}

void TPanel_AssetTracking::mouseMoveEvent(QMouseEvent* event) {
  // Moves without the left button held are ignored, so hovering never changes the selection.
  if (event->buttons() & Qt::LeftButton) Owner->DragSelection(event->position().toPoint().y());
}

void TPanel_AssetTracking::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Owner->EndDragSelection();
}

// ---- The window ----

TForm_AssetTracking::TForm_AssetTracking(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  // Each window made becomes the global one; the destructor clears it only while it still names
  // this window.
  Form_AssetTracking = this;
  setObjectName("Form_AssetTracking");
  setWindowTitle("Asset Tracking");
  QFont font("Segoe UI");
  font.setPixelSize(12);
  setFont(font);
  resize(592, 409);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  MenueItem_SetPath = PopupMenu1->addAction("Set Path ...");
  MenueItem_SetPath->setObjectName("MenueItem_SetPath");
  connect(MenueItem_SetPath, &QAction::triggered, this, [this] { MenueItem_SetPathClick(); });
  FormCreate();
}

TForm_AssetTracking::~TForm_AssetTracking() {
  if (Form_AssetTracking == this) Form_AssetTracking = nullptr;
}

void TForm_AssetTracking::FormCreate() {
  // The panel fills the client area and takes the window's clicks.
  ListPanel = new TPanel_AssetTracking(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ListPanel);
}

void TForm_AssetTracking::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Each time the window becomes active the list is repainted, picking up texture changes made
  // while it was in the background.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm_AssetTracking::FormActivate() { PaintList(); }

void TForm_AssetTracking::Refresh() { PaintList(); }

int TForm_AssetTracking::SyncSelection() {
  const T_AssetTable* assets = MainScene ? MainScene->GetAssetTable() : nullptr;
  size_t k = 0;
  const int count = assets ? assets->GetTextureCount() : 0;
  // Index 0 never gets a row, and an index that resolves to another texture is left out, so each
  // row is a texture that stands for itself.
  for (int j = 1; j < count; ++j) {
    if (assets->ResolveIndex(j) != j) continue;
    if (k < Rows.size()) {
      // A row keeps its selection only when the same index is still at its position: rows 3
      // (selected) and 5 checked against indices 3, 4 and 5 become 3 selected, with 4 and 5
      // unselected.
      if (Rows[k].TextureIndex != j) Rows[k] = {j, 0};
    } else {
      Rows.push_back({j, 0});
    }
    ++k;
  }
  // Drops rows beyond the textures found; with no scene or table every row goes.
  Rows.resize(k);
  return static_cast<int>(k);
}

void TForm_AssetTracking::PaintList() {
  const int width = std::max(ListPanel->width(), 0);
  const int height = std::max(ListPanel->height(), 0);
  // The list canvas starts at 0 by 0 and is resized below on every paint, while the thumbnail
  // canvas keeps its 32 by 32 size.
  if (!ListCanvas.Canvas) DrawCanvas_Init(&ListCanvas, 0, 0, kBackground);
  if (!ThumbCanvas.Canvas) DrawCanvas_Init(&ThumbCanvas, kThumbSize, kThumbSize, 0);
  T_DibCanvas* canvas = ListCanvas.Canvas;
  // If either canvas could not be made, nothing is drawn.
  if (!canvas || !ThumbCanvas.Canvas) return;
  DibCanvas_Resize(canvas, static_cast<uint32_t>(width), static_cast<uint32_t>(height), kBackground);

  // The brush is only needed for the fill and is deleted right after.
  gdi::HBRUSH background = gdi::CreateSolidBrush(kBackground);
  const gdi::RECT client{0, 0, width, height};
  DibCanvas_FillRect(canvas, background, &client);
  gdi::DeleteObject(background);
  DibCanvas_SelectPen(canvas, gdi::CreatePen(gdi::PS_SOLID, 1, kSeparator));
  DibCanvas_SetTextColor(canvas, kHeaderText);
  TextOut(canvas, 10, 10, u"Scene : " + (MainScene ? MainScene->GetFileName() : std::u16string()));

  // Rows are synced before drawing so every row's index is valid in the current table.
  SyncSelection();
  const T_AssetTable* assets = MainScene ? MainScene->GetAssetTable() : nullptr;
  for (size_t i = 0; assets && i < Rows.size(); ++i) {
    // Row 0 starts at y 40 and row 2 at 120.
    const int top = kRowHeight + kRowHeight * static_cast<int>(i);
    if (Rows[i].Selected) {
      DibCanvas_SelectBrush(canvas, gdi::CreateSolidBrush(kSelectedFill));
      DibCanvas_Rectangle(canvas, 0, top, width, top + kRowHeight);
      DibCanvas_SetTextColor(canvas, kSelectedText);
    } else {
      DibCanvas_SetTextColor(canvas, kRowText);
    }
    // The path text starts at x 90, right of the thumbnail that ends at 76.
    TextOut(canvas, 90, top + 10, assets->GetTexturePath(Rows[i].TextureIndex));
    DrawThumbnail(*assets, Rows[i].TextureIndex);
    gdi::BitBlt(DibCanvas_GetDC(canvas), 44, top + 4, kThumbSize, kThumbSize,
                DibCanvas_GetDC(ThumbCanvas.Canvas), 0, 0, gdi::SRCCOPY);
  }

  // Separators every 40 pixels from y 0 are drawn after the rows, so they lie on top of the
  // selection fills and mark the header and each row.
  for (int y = 0; y < height; y += kRowHeight) {
    DibCanvas_MoveTo(canvas, 0, y);
    DibCanvas_LineTo(canvas, width, y);
  }
  DibCanvas_BlitToWindow(canvas, 0, 0, ListPanel);
}

// Integer division truncates toward zero: y 0 to 39 gives -1, 40 to 79 gives 0 and 125 gives 2; y
// -10 still gives -1 and y -50 gives -2, which DragSelection clamps.
int TForm_AssetTracking::RowAt(int y) { return y / kRowHeight - 1; }

void TForm_AssetTracking::FormMouseDown(bool leftDown, int x, int y) {
  if (!leftDown) {
    // The Set Path item is enabled or disabled from the current selection before the menu shows at
    // the press point on screen.
    PopupMenu1Popup();
    dialogs::Popup(PopupMenu1, ListPanel->mapToGlobal(QPoint(x, y)));
    return;
  }
  // Rows are synced first so the snapshot and the anchor refer to the current textures.
  SyncSelection();
  AnchorRow = RowAt(y);
  PressSelection.clear();
  for (const T_Row& row : Rows) PressSelection.push_back(row.Selected);
  Dragging = true;
  // The first call inverts the anchor row alone; a press on the header strip anchors at -1 and
  // inverts nothing until the drag reaches a row.
  DragSelection(y);
}

// Each move inverts the rows between the anchor and the row under the cursor, starting
// again from the selection at the press, so sweeping back undoes what it swept.
void TForm_AssetTracking::DragSelection(int y) {
  if (!Dragging) return;
  // Only rows present both now and at the press are restored and toggled, so a row count changed
  // by a repaint during the drag is never overrun.
  const size_t kept = std::min(Rows.size(), PressSelection.size());
  for (size_t r = 0; r < kept; ++r) Rows[r].Selected = PressSelection[r];
  const int current = RowAt(y);
  const int last = static_cast<int>(kept) - 1;
  // The range is clamped to the rows: with the anchor on row 1, the cursor on row 5 and three
  // rows, rows 1 and 2 are inverted.
  for (int r = std::max(std::min(AnchorRow, current), 0); r <= std::min(std::max(AnchorRow, current), last);
       ++r) {
    Rows[static_cast<size_t>(r)].Selected ^= 1;
  }
  PaintList();
}

// Later moves do nothing until the next left press.
void TForm_AssetTracking::EndDragSelection() { Dragging = false; }

void TForm_AssetTracking::PopupMenu1Popup() {
  // Reads Rows as last synced, without syncing again.
  const bool any = std::any_of(Rows.begin(), Rows.end(), [](const T_Row& row) { return row.Selected != 0; });
  MenueItem_SetPath->setEnabled(any);
}

std::u16string TForm_AssetTracking::CommonPathOfSelection() const {
  const T_AssetTable* assets = MainScene ? MainScene->GetAssetTable() : nullptr;
  const auto first =
      std::find_if(Rows.begin(), Rows.end(), [](const T_Row& row) { return row.Selected != 0; });
  if (!assets || first == Rows.end()) return u"";
  // Full paths are compared exactly: Linux file names are case-sensitive.
  const std::u16string full = assets->GetTextureFullPath(first->TextureIndex);
  const std::u16string directory = AssetPath_Directory(full), name = AssetPath_FileName(full);
  bool sameDirectory = true, sameName = true;
  for (auto row = first; row != Rows.end(); ++row) {
    if (!row->Selected) continue;
    const std::u16string other = assets->GetTextureFullPath(row->TextureIndex);
    sameDirectory = sameDirectory && AssetPath_Directory(other) == directory;
    sameName = sameName && AssetPath_FileName(other) == name;
  }
  const std::u16string stored = assets->GetTexturePath(first->TextureIndex);
  if (sameDirectory && sameName) return stored;
  if (sameDirectory) return AssetPath_Directory(stored);
  if (sameName) return AssetPath_FileName(stored);
  return u"";
}

void TForm_AssetTracking::MenueItem_SetPathClick() {
  std::u16string result;
  // Cancel leaves every path as it was.
  if (!TForm_AssetTracking_SetPath::Execute(CommonPathOfSelection(), &result)) return;
  T_AssetTable* assets = MainScene ? MainScene->GetAssetTable() : nullptr;
  if (!assets) return;
  // An empty part keeps each texture's own: a result of new/ keeps every file name under the new
  // directory, and a bare file name keeps each directory.
  const std::u16string newDirectory = AssetPath_Directory(result), newName = AssetPath_FileName(result);
  // A render reads the pictures while it runs: it ends before any is replaced.
  StopRenderForSceneChange();
  // Rows are synced again after the render stops, so each selected row names a texture in the
  // current table.
  SyncSelection();
  for (const T_Row& row : Rows) {
    if (!row.Selected) continue;
    const std::u16string old = assets->GetTexturePath(row.TextureIndex);
    const std::u16string path = (newDirectory.empty() ? AssetPath_Directory(old) : newDirectory) +
                                (newName.empty() ? AssetPath_FileName(old) : newName);
    // A texture whose old and new parts are both empty is skipped.
    if (path.empty()) continue;
    // Each texture keeps the gamma it was loaded with.
    assets->SetTexturePath(row.TextureIndex, path.c_str(),
                           assets->GetTextureRequestedGamma(row.TextureIndex));
  }
  // Relinks the table's aliases once, after every path is set, and then the list shows the new
  // paths.
  assets->RelinkAliases();
  PaintList();
}

// ---- The path dialog ----

TForm_AssetTracking_SetPath::TForm_AssetTracking_SetPath(QWidget* parent) : QDialog(parent) {
  setObjectName("Form_AssetTracking_SetPath");
  setWindowTitle("AssetTracking_SetPath");
  QFont font("Courier New");
  font.setPixelSize(16);
  setFont(font);
  setFixedSize(584, 121);

  Edit_Path = new QLineEdit(this);
  Edit_Path->setObjectName("Edit_Path");
  Edit_Path->setGeometry(80, 10, 500, 26);
  Edit_File = new QLineEdit(this);
  Edit_File->setObjectName("Edit_File");
  Edit_File->setGeometry(80, 42, 350, 26);
  Label_Path = new QLabel("Path :", this);
  Label_Path->setObjectName("Label_Path");
  Label_Path->setGeometry(8, 13, 68, 20);
  Label_File = new QLabel("File :", this);
  Label_File->setObjectName("Label_File");
  Label_File->setGeometry(8, 45, 68, 20);
  Button_Cancel = new QPushButton("Cancel", this);
  Button_Cancel->setObjectName("Button_Cancel");
  Button_Cancel->setGeometry(487, 80, 88, 31);
  Button_Ok = new QPushButton("Ok", this);
  Button_Ok->setObjectName("Button_Ok");
  Button_Ok->setGeometry(393, 80, 88, 31);
  connect(Button_Ok, &QPushButton::clicked, this, [this] { Button_OkClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
  FormCreate();
}

// Result starts at 0, so closing the dialog other than by Ok counts as Cancel.
void TForm_AssetTracking_SetPath::FormCreate() { Result = 0; }

void TForm_AssetTracking_SetPath::Button_OkClick() {
  // Result is set before accept ends the modal run, so Execute reads 1.
  Result = 1;
  accept();
}

void TForm_AssetTracking_SetPath::Button_CancelClick() {
  Result = 0;
  reject();
}

int TForm_AssetTracking_SetPath::Execute(const std::u16string& path, std::u16string* out) {
  // A fresh parentless dialog is made on the stack each time and destroyed when Execute returns.
  TForm_AssetTracking_SetPath dialog;
  dialog.Path = path;
  dialog.Edit_Path->setText(ToQString(AssetPath_Directory(path)));
  dialog.Edit_File->setText(ToQString(AssetPath_FileName(path)));
  dialogs::ShowModal(&dialog);
  // Result, left by the buttons during the modal run, tells Ok from Cancel.
  if (!dialog.Result) return 0;
  // The path field names a directory whether or not it ends in a separator.
  const std::u16string directory = WithTrailingSeparator(dialog.Edit_Path->text().toStdU16String());
  // Only the file field's last name is kept: sub/x.png becomes x.png.
  const std::u16string name = AssetPath_FileName(dialog.Edit_File->text().toStdU16String());
  // With a null out the new path is dropped, but 1 is still returned.
  if (out) *out = directory + name;
  return 1;
}
