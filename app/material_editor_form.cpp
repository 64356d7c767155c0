/*
 * Edits one material's parameters in a dialog whose controls are built in code and grouped into
 * three rollouts (diffuse, specular, bump). SetMaterial copies the material's parameters into
 * EditedParams, and ShowMaterial shows them on colour panels, texture thumbnails and sliders with
 * the sliders' signals blocked. Each user action sets a bit in UserFields, and ReadControls copies
 * only the flagged fields from the controls back into EditedParams. FormClose, reached through
 * done, reads those fields, stops any render and stores the parameters if the scene still holds
 * the material, then resets the editor. The specular curve is drawn into a GDI bitmap that is kept
 * between draws and shown as a pixmap.
 */
#include "app/material_editor_form.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/slider_action.h"
#include "core/channel.h"
#include "core/color.h"
#include "platform/keys.h"
#include "render/render_manager.h"
#include "scene/scene3d.h"
#include "ui/color_browser.h"
#include "ui/rollout.h"
#include "ui/trui_paint.h"

// Points at the live editor: the constructor sets it, and the destructor clears it only if it
// still points at that instance.
TForm_Material_Editor* Form_Material_Editor = nullptr;

namespace {

// Side in pixels of texture thumbnails and of the no-texture picture; that picture's cross runs
// from 20 to 80, placed for this size.
constexpr int kThumbnailSize = 100;
constexpr gdi::COLORREF kNoTextureBackground = 0xA0A0A0;
constexpr gdi::COLORREF kCurveBackground = 3158064;  // 0x303030

// A copy of a top-down 32-bit bitmap's pixels as a picture the widgets can show.
QImage ImageOfBits(const uint32_t* bits, int width, int height) {
  // The stride of width * 4 bytes means rows have no padding. copy() detaches the result from
  // bits, so the caller may free or redraw the bitmap afterwards, as MakeNoTexturePicture and
  // DrawSpecularCurve both do.
  return QImage(reinterpret_cast<const uchar*>(bits), width, height, qsizetype(width) * 4,
                QImage::Format_RGB32)
      .copy();
}

// The picture shown for a slot without a texture: grey with a light X and a bluish frame.
QImage MakeNoTexturePicture() {
  uint32_t* bits = nullptr;
  // Either creation may fail; both handles are then released together and a null image is
  // returned.
  gdi::HBITMAP bitmap = gdi::CreateDIBSection(kThumbnailSize, kThumbnailSize, &bits);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  if (bitmap == nullptr || dc == nullptr) {
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bitmap);
    return QImage();
  }
  // The DIB must be selected into the DC before drawing, so that the drawing lands in bits.
  gdi::SelectObject(dc, bitmap);
  gdi::HBRUSH background = gdi::CreateSolidBrush(kNoTextureBackground);
  const gdi::RECT all{0, 0, kThumbnailSize, kThumbnailSize};
  gdi::FillRect(dc, &all, background);
  gdi::HPEN cross = gdi::CreatePen(gdi::PS_SOLID, 4, 0xD0D0D0);
  gdi::HPEN previousPen = gdi::SelectObject(dc, cross);
  gdi::MoveToEx(dc, 20, 20, nullptr);
  gdi::LineTo(dc, 80, 80);
  gdi::MoveToEx(dc, 20, 80, nullptr);
  gdi::LineTo(dc, 80, 20);
  gdi::HPEN frame = gdi::CreatePen(gdi::PS_SOLID, 8, 0x8080D0);
  gdi::SelectObject(dc, frame);
  // With the null brush, Rectangle draws only the 8-pixel frame and leaves the cross visible
  // inside it.
  gdi::HBRUSH previousBrush = gdi::SelectObject(dc, gdi::GetStockBrush(gdi::NULL_BRUSH));
  gdi::Rectangle(dc, 0, 0, kThumbnailSize, kThumbnailSize);
  // The previous pen and brush are put back, so the pens made here are no longer selected in the
  // DC when they are deleted below.
  gdi::SelectObject(dc, previousPen);
  gdi::SelectObject(dc, previousBrush);
  // The pixels belong to the DIB section, not to the DC, so they can still be copied after the DC
  // is gone; the bitmap itself is freed last.
  gdi::DeleteDC(dc);
  const QImage picture = ImageOfBits(bits, kThumbnailSize, kThumbnailSize);
  for (gdi::HPEN pen : {cross, frame}) gdi::DeleteObject(pen);
  gdi::DeleteObject(background);
  gdi::DeleteObject(bitmap);
  return picture;
}

// The example of the bump group: a dome's normals, coloured as a normal map stores them.
QImage MakeBumpExample() {
  constexpr int kSize = 50;
  QImage image(kSize, kSize, QImage::Format_RGB32);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Maps pixel centres onto -1..1. For kSize 50, x = 0 gives 0.5 / 25 - 1 = -0.98 and x = 49
      // gives 0.98; y is flipped so that up is positive.
      const double nx = (x + 0.5) / (kSize / 2.0) - 1.0;
      const double ny = 1.0 - (y + 0.5) / (kSize / 2.0);
      const double r2 = nx * nx + ny * ny;
      // Outside the unit disc the normal points straight out of the picture, (0, 0, 1), so the
      // corners show the flat colour.
      const double nz = r2 < 1.0 ? std::sqrt(1.0 - r2) : 1.0;
      const double sx = r2 < 1.0 ? nx : 0.0;
      const double sy = r2 < 1.0 ? ny : 0.0;
      // Maps a component in -1..1 onto a byte: -1 gives 0, 0 gives int(127.5) = 127, and 1 gives
      // 255.
      const auto byte = [](double c) { return int(std::clamp((c * 0.5 + 0.5) * 255.0, 0.0, 255.0)); };
      image.setPixel(x, y, qRgb(byte(sx), byte(sy), byte(nz)));
    }
  }
  return image;
}

// Every bar runs 0..1000, so the positions ShowMaterial sets and ReadControls reads are fractions
// of 1000. The tick frequency also becomes the page step.
QSlider* MakeTrackBar(QWidget* parent, const char* name, Qt::Orientation orientation, int tickFrequency,
                      int position) {
  auto* bar = new QSlider(orientation, parent);
  bar->setObjectName(name);
  bar->setRange(0, 1000);
  bar->setTickInterval(tickFrequency);
  bar->setTickPosition(QSlider::TicksBothSides);
  bar->setPageStep(tickFrequency);
  // A vertical bar has its minimum at the top, as the level scale reads.
  if (orientation == Qt::Vertical) bar->setInvertedAppearance(true);
  bar->setValue(position);
  return bar;
}

// The group boxes' font. Their labels take it explicitly: once the boxes move into the
// rollouts, a styled label would otherwise fall back to the application's font.
QFont GroupFont() {
  QFont font("Courier New");
  font.setPixelSize(16);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setFont(GroupFont());
  label->setGeometry(geometry);
  return label;
}

QLabel* MakeImage(QWidget* parent, const char* name, QRect geometry) {
  auto* image = new QLabel(parent);
  image->setObjectName(name);
  image->setGeometry(geometry);
  image->setScaledContents(true);
  return image;
}

QFrame* MakeColorPanel(QWidget* parent, const char* name, QRect geometry, gdi::COLORREF color) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setGeometry(geometry);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setAutoFillBackground(true);
  TForm_Material_Editor::SetPanelColor(panel, color);
  return panel;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& caption, int height) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  box->setFixedHeight(height);
  box->setFont(GroupFont());
  return box;
}

// A track bar's position for a value of the edited block, kept on the bar.
int BarPosition(float position, int maximum) {
  // Negative, zero and NaN positions all give 0, since NaN fails the comparison. Positions at or
  // past the maximum clamp to it, and the rest truncate, e.g. 437.9 gives 437.
  if (!(position > 0.0f)) return 0;
  return position >= float(maximum) ? maximum : int(position);
}

// The edited material is about to change what a render reads: let the render end first.
void StopRender() { StopRenderForSceneChange(); }

}  // namespace

// Returns a null image when there is no asset table, the index is 0 (no texture), a size is not
// positive, or BakeTexture returns 0; callers then show NoTexturePicture instead.
QImage MakeTextureThumbnail(const T_AssetTable* assets, int textureIndex, int width, int height) {
  if (assets == nullptr || textureIndex == 0 || width <= 0 || height <= 0) return QImage();
  std::vector<T_Vector4f> preview(size_t(width) * size_t(height));
  // preview holds width * height float colours, with preview row i starting at offset i * width.
  if (assets->BakeTexture(textureIndex, width, height, preview.data()) == 0) return QImage();
  QImage picture(width, height, QImage::Format_RGB32);
  for (int i = 0; i < height; ++i) {
    // Preview rows run upward in v; the picture's rows run down the screen.
    auto* row = reinterpret_cast<uint32_t*>(picture.scanLine(height - 1 - i));
    for (int x = 0; x < width; ++x) {
      const T_ColorPacked packed = Color_Float4ToPacked(&preview[size_t(i) * size_t(width) + size_t(x)]);
      row[x] = Color_SwizzlePacked(packed, 0x10002, 0x10001, 0x10000, 0);
    }
  }
  return picture;
}

// ---- Construction ----

TForm_Material_Editor::TForm_Material_Editor(QWidget* parent) : QDialog(parent) {
  // Registered before any control exists; the destructor clears it only if no later editor has
  // replaced it.
  Form_Material_Editor = this;
  setObjectName("Form_Material_Editor");
  setWindowTitle("Material Editor");
  resize(438, 739);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0x64, 0x64, 0x64));  // 6579300
  setPalette(palette);
  setAutoFillBackground(true);
  QFont font("Tahoma");
  font.setPixelSize(16);
  setFont(font);
  OpenPictureDialog1.filter =
      "All pictures (*.bmp;*.png;*.jpg;*.jpeg;*.gif;*.tif;*.tiff)|*.bmp;*.png;*.jpg;*.jpeg;*.gif;*.tif;*.tiff|"
      "All files (*.*)|*.*";
  // BuildControls must run first: FormCreate fills the images it made, reads its controls and
  // moves its group boxes into rollouts.
  BuildControls();
  FormCreate();
}

TForm_Material_Editor::~TForm_Material_Editor() {
  // The curve DC and bitmap exist only once DrawSpecularCurve has run; the canvas state kept for
  // the DC is reset before the DC is deleted, and the bitmap is deleted after it.
  trui_canvas::Reset(curveDc_);
  gdi::DeleteDC(curveDc_);
  if (curveBitmap_ != nullptr) gdi::DeleteObject(curveBitmap_);
  if (Form_Material_Editor == this) Form_Material_Editor = nullptr;
}

void TForm_Material_Editor::BuildControls() {
  // Rectangles are x, y, width, height inside each group box. Each box's fixed height (140, 350,
  // 140) also becomes its rollout's height in FormCreate.
  GroupBox1 = MakeGroupBox(this, "GroupBox1", "Diffuse", 140);
  Label1 = MakeLabel(GroupBox1, "Label1", "Color :", {16, 36, 80, 22});
  // Starting panel colours in 0x00BBGGRR; ShowMaterial replaces them once a material is shown.
  Panel_Diffuse_Color = MakeColorPanel(GroupBox1, "Panel_Diffuse_Color", {100, 32, 48, 30}, 8355711);
  Label5 = MakeLabel(GroupBox1, "Label5", "Texture :", {180, 36, 96, 22});
  Image_Diffuse_Tex = MakeImage(GroupBox1, "Image_Diffuse_Tex", {284, 28, 100, 100});

  GroupBox2 = MakeGroupBox(this, "GroupBox2", "Specular", 350);
  Label3 = MakeLabel(GroupBox2, "Label3", "Color :", {16, 36, 80, 22});
  Panel_Specular_Color = MakeColorPanel(GroupBox2, "Panel_Specular_Color", {100, 32, 48, 30}, 0xFFFFFF);
  Label4 = MakeLabel(GroupBox2, "Label4", "Texture :", {180, 36, 96, 22});
  Image_Spec_Tex = MakeImage(GroupBox2, "Image_Spec_Tex", {284, 28, 100, 100});
  Label2 = MakeLabel(GroupBox2, "Label2", " Level :", {8, 140, 90, 22});
  // Inverted, so position 250 of 1000 sits a quarter of the way down; ReadControls turns that into
  // a level of 2 - 2 * 0.25 = 1.5.
  TrackBar_Spec_Level = MakeTrackBar(GroupBox2, "TrackBar_Spec_Level", Qt::Vertical, 200, 250);
  TrackBar_Spec_Level->setGeometry(30, 164, 45, 110);
  Image_Spec_Curve = MakeImage(GroupBox2, "Image_Spec_Curve", {100, 164, 200, 100});
  // Not scaled: DrawSpecularCurve draws at this label's own width and height.
  Image_Spec_Curve->setScaledContents(false);
  Label_Spec_PwrUp = MakeLabel(GroupBox2, "Label_Spec_PwrUp", "Peak :", {16, 284, 100, 22});
  TrackBar_Spec_Pwr_Up = MakeTrackBar(GroupBox2, "TrackBar_Spec_Pwr_Up", Qt::Horizontal, 100, 0);
  TrackBar_Spec_Pwr_Up->setGeometry(120, 278, 270, 32);
  Label_Spec_PwrDn = MakeLabel(GroupBox2, "Label_Spec_PwrDn", "Hillside :", {16, 316, 100, 22});
  TrackBar_Spec_Pwr_Dn = MakeTrackBar(GroupBox2, "TrackBar_Spec_Pwr_Dn", Qt::Horizontal, 100, 50);
  TrackBar_Spec_Pwr_Dn->setGeometry(120, 310, 270, 32);

  GroupBox3 = MakeGroupBox(this, "GroupBox3", "Bump", 140);
  Label7 = MakeLabel(GroupBox3, "Label7", "Example:", {16, 36, 90, 22});
  Image1 = MakeImage(GroupBox3, "Image1", {110, 30, 50, 50});
  Image1->setPixmap(QPixmap::fromImage(MakeBumpExample()));
  Label6 = MakeLabel(GroupBox3, "Label6", "Texture :", {180, 36, 96, 22});
  Image_Normal_Tex = MakeImage(GroupBox3, "Image_Normal_Tex", {284, 28, 100, 100});

  // The height-texture controls are created here and hidden by the loop below, so they have no
  // geometry of their own.
  Button_LoadHeightTexture = new QPushButton("Load Height Texture", GroupBox3);
  Button_LoadHeightTexture->setObjectName("Button_LoadHeightTexture");
  TrackBar_Depth_Height = MakeTrackBar(GroupBox3, "TrackBar_Depth_Height", Qt::Horizontal, 100, 0);
  TrackBar_Depth_PixelRadius = MakeTrackBar(GroupBox3, "TrackBar_Depth_PixelRadius", Qt::Horizontal, 100, 0);
  Label8 = MakeLabel(GroupBox3, "Label8", "Height :", {});
  Label9 = MakeLabel(GroupBox3, "Label9", "Radius :", {});
  Label10 = MakeLabel(GroupBox3, "Label10", "Depth", {});
  for (QWidget* hidden :
       std::initializer_list<QWidget*>{Button_LoadHeightTexture, TrackBar_Depth_Height,
                                       TrackBar_Depth_PixelRadius, Label8, Label9, Label10}) {
    hidden->hide();
  }

  // Opened by Image_Spec_TexMouseDown for any of the three texture images; its actions find their
  // slot through ClickedImage.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  Load_Texture = PopupMenu1->addAction("Load Texture ...");
  Load_Texture->setObjectName("Load_Texture");
  Clear_Texture = PopupMenu1->addAction("Remove Texture");
  Clear_Texture->setObjectName("Clear_Texture");
  N1 = PopupMenu1->addSeparator();
  N1->setObjectName("N1");
  Display_Texture = PopupMenu1->addAction("Display ...");
  Display_Texture->setObjectName("Display_Texture");

  // The bars are set with their signals blocked when a material is shown: a change is the user's,
  // and so is an action that leaves the position shown (the bar then reads as that position).
  const std::pair<QSlider*, UserField> bars[] = {{TrackBar_Spec_Level, kUserLevel},
                                                 {TrackBar_Spec_Pwr_Up, kUserPeak},
                                                 {TrackBar_Spec_Pwr_Dn, kUserHillside}};
  for (const auto& [bar, field] : bars) {
    // Marks the field as the user's, then re-reads every flagged field and redraws the curve.
    const auto take = [this, field = field] {
      UserFields |= field;
      TrackBar_Spec_LevelChange();
    };
    // ShowMaterial sets the bars with their signals blocked, so this fires only for the user's own
    // changes.
    connect(bar, &QSlider::valueChanged, this, take);
    // A change of position reads the bar itself: the action only needs to make it the user's.
    OnSliderAction(bar, [this, field = field, take] {
      // Once the field is flagged, the action does nothing more and valueChanged carries every
      // later move.
      if ((UserFields & field) == 0) take();
    });
  }
  for (QObject* clickable : std::initializer_list<QObject*>{
           Panel_Diffuse_Color, Panel_Specular_Color, Image_Diffuse_Tex, Image_Spec_Tex, Image_Normal_Tex}) {
    // Releases on the colour panels become colour picks, and presses on the texture images open
    // the popup menu (see eventFilter).
    clickable->installEventFilter(this);
  }
  connect(Load_Texture, &QAction::triggered, this, [this] { Load_TextureClick(); });
  connect(Clear_Texture, &QAction::triggered, this, [this] { Clear_TextureClick(); });
  connect(Display_Texture, &QAction::triggered, this, [this] { Display_TextureClick(); });
  connect(Button_LoadHeightTexture, &QPushButton::clicked, this, [this] { Button_LoadHeightTextureClick(); });
}

void TForm_Material_Editor::FormCreate() {
  // Built once and reused for every slot that has no texture.
  NoTexturePicture = MakeNoTexturePicture();
  for (QLabel* image : {Image_Diffuse_Tex, Image_Spec_Tex, Image_Normal_Tex}) {
    image->setPixmap(QPixmap::fromImage(NoTexturePicture));
  }
  // Fills EditedParams from the controls' starting values; the texture slots and the reflect and
  // extra switches are cleared just after.
  ReadControls();
  // All five slots are cleared, though only the first three have images in this window.
  for (int slot = 0; slot < 5; ++slot) EditedParams.TextureSlots[slot].TextureIndex = 0;
  EditedParams.ReflectOn = 0;
  EditedParams.ExtraOn = 0;
  DrawSpecularCurve();

  // The three groups become rollouts of a floater that fills the window.
  Floater = new TUIRolloutFloaterVCL(this);
  Floater->setObjectName("Floater");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Floater);
  const struct {
    const char* title;
    QGroupBox* box;
  } sections[] = {{"Diffuse", GroupBox1}, {"Specular", GroupBox2}, {"Bump", GroupBox3}};
  for (const auto& section : sections) {
    // Each rollout takes the fixed height its group box was given in BuildControls.
    auto* rollout = new TUIRolloutVCL(Floater, section.title, section.box->height(), 0, false, Floater);
    auto* content = new QVBoxLayout(rollout->ContentPanel);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    // A widget is hidden when it is given a new parent, so each box is shown again after the move.
    section.box->setParent(rollout->ContentPanel);
    content->addWidget(section.box);
    content->addStretch();
    section.box->show();
  }
}

// ---- Edited block ----

void TForm_Material_Editor::SetEditorDefaults() {
  // Used when there is no material and after closing. ShowMaterial returns early without a
  // material, so these values do not reach the controls.
  EditedParams.DiffuseColor = {0.5f, 0.5f, 0.5f, 1.0f};
  EditedParams.SpecularColor = {0.5f, 0.5f, 0.5f, 1.0f};
  EditedParams.SpecularOn = 1;
  EditedParams.SpecularLevel = 0.75f;
  EditedParams.SpecularPeak = 2.0f;
  EditedParams.SpecularHillside = 1.0f;
  EditedParams.ReflectOn = 0;
  EditedParams.ExtraOn = 0;
  for (int slot = 0; slot < 5; ++slot) EditedParams.TextureSlots[slot].TextureIndex = 0;
}

void TForm_Material_Editor::SetMaterial(T_Material* material) {
  // Passing the material already being edited keeps the edits in progress and leaves UserFields
  // untouched.
  if (material == EditedMaterial) return;
  EditedMaterial = material;
  if (material != nullptr) material->GetParams(&EditedParams);
  else SetEditorDefaults();
  ShowMaterial();
}

void TForm_Material_Editor::ShowThumbnail(QLabel* image, int textureIndex) {
  const T_AssetTable* assets = EditedMaterial != nullptr ? EditedMaterial->GetAssetTable() : nullptr;
  const QImage thumbnail = MakeTextureThumbnail(assets, textureIndex, kThumbnailSize, kThumbnailSize);
  image->setPixmap(QPixmap::fromImage(thumbnail.isNull() ? NoTexturePicture : thumbnail));
}

void TForm_Material_Editor::ShowMaterial() {
  // Cleared before the early return, so no field counts as edited until the user acts again.
  UserFields = 0;
  if (EditedMaterial == nullptr) return;
  ShowThumbnail(Image_Diffuse_Tex, EditedParams.TextureSlots[0].TextureIndex);
  ShowThumbnail(Image_Spec_Tex, EditedParams.TextureSlots[1].TextureIndex);
  ShowThumbnail(Image_Normal_Tex, EditedParams.TextureSlots[2].TextureIndex);

  const auto toPanel = [](const T_Vector4f& c) {
    // The power 1 / 2.2 undoes the 2.2 in ReadControls, e.g. a linear 0.5 is shown as about 0.73.
    const T_Vector3f shown{std::pow(c.x, 0.45454544f), std::pow(c.y, 0.45454544f),
                           std::pow(c.z, 0.45454544f)};
    // Only the three colour bytes are kept for the panel.
    return gdi::COLORREF(Color_Float3ToPacked(&shown, 0) & 0xFFFFFF);
  };
  SetPanelColor(Panel_Diffuse_Color, toPanel(EditedParams.DiffuseColor));
  SetPanelColor(Panel_Specular_Color, toPanel(EditedParams.SpecularColor));

  // Single precision step by step, as the positions have always been computed.
  const float level = EditedParams.SpecularLevel;
  const float peak = EditedParams.SpecularPeak;
  const float hillside = EditedParams.SpecularHillside;
  const auto set = [](QSlider* bar, float position) {
    const QSignalBlocker quiet(bar);
    bar->setValue(BarPosition(position, bar->maximum()));
  };
  set(TrackBar_Spec_Level, (1.0f - 0.5f * level) * float(TrackBar_Spec_Level->maximum()));
  set(TrackBar_Spec_Pwr_Up, (peak - 2.0f) * float(TrackBar_Spec_Pwr_Up->maximum()) / 20.0f);
  set(TrackBar_Spec_Pwr_Dn, std::sqrt(hillside - 0.5f) * float(TrackBar_Spec_Pwr_Dn->maximum()) / 20.0f);
  DrawSpecularCurve();
}

void TForm_Material_Editor::ReadControls(uint32_t fields) {
  // Only flagged fields change. A flagged colour is read from its panel and raised to the power
  // 2.2, so byte 186 becomes about 0.5 linear; the alpha is kept.
  const auto fromPanel = [fields](T_Vector4f* color, const QFrame* panel, int textureIndex,
                                  uint32_t colorField, uint32_t textureField) {
    if (fields & colorField) {
      const gdi::COLORREF c = PanelColor(panel);
      const auto linear = [](uint32_t byte) { return std::pow(float(byte) / 255.0f, 2.2f); };
      *color = {linear(c & 0xFF), linear(c >> 8 & 0xFF), linear(c >> 16 & 0xFF), color->w};
    }
    // Alpha marks whether the slot has a texture, 1 without and 0 with. It is refreshed when
    // either the colour or that slot's texture was touched.
    if (fields & (colorField | textureField)) color->w = textureIndex == 0 ? 1.0f : 0.0f;
  };
  fromPanel(&EditedParams.DiffuseColor, Panel_Diffuse_Color, EditedParams.TextureSlots[0].TextureIndex,
            kUserDiffuse, kUserDiffuseTexture);
  fromPanel(&EditedParams.SpecularColor, Panel_Specular_Color, EditedParams.TextureSlots[1].TextureIndex,
            kUserSpecular, kUserSpecularTexture);
  // Editing the highlight turns it on.
  if (fields & (kUserSpecular | kUserSpecularTexture | kUserLevel | kUserPeak | kUserHillside))
    EditedParams.SpecularOn = 1;
  const auto ratio = [](const QSlider* bar) { return float(bar->value()) / float(bar->maximum()); };
  // Inverse of ShowMaterial's mapping: the top of the bar (0) gives 2, and the bottom (1000) gives
  // 0.
  if (fields & kUserLevel) EditedParams.SpecularLevel = 2.0f - 2.0f * ratio(TrackBar_Spec_Level);
  // Covers peaks from 2 (position 0) to 22 (position 1000).
  if (fields & kUserPeak) EditedParams.SpecularPeak = 2.0f + 20.0f * ratio(TrackBar_Spec_Pwr_Up);
  if (fields & kUserHillside) {
    const float hill = 20.0f * ratio(TrackBar_Spec_Pwr_Dn);
    // Covers 0.5 (position 0) to 20 * 20 + 0.5 = 400.5 (position 1000).
    EditedParams.SpecularHillside = hill * hill + 0.5f;
  }
}

// The bitmap is made on the first call, at the label's size at that moment, and reused by every
// later call.
void TForm_Material_Editor::DrawSpecularCurve() {
  const int w = Image_Spec_Curve->width();
  const int h = Image_Spec_Curve->height();
  if (curveBitmap_ == nullptr) {
    curveDc_ = gdi::CreateCompatibleDC(nullptr);
    curveBitmap_ = gdi::CreateDIBSection(w, h, &curveBits_);
    // If creation fails nothing is drawn, and the next call tries again, since curveBitmap_ is
    // still null.
    if (curveBitmap_ == nullptr) return;
    gdi::SelectObject(curveDc_, curveBitmap_);
  }
  gdi::HBRUSH fill = gdi::CreateSolidBrush(kCurveBackground);
  // One pixel past each side, so the fill covers the whole bitmap.
  const gdi::RECT all{0, 0, w + 1, h + 1};
  gdi::FillRect(curveDc_, &all, fill);
  gdi::DeleteObject(fill);
  trui_canvas::SetPen(curveDc_, 0xFFFFFF, 2);

  // The highlight curve mirrored about its peak.
  const double top = h - 1;
  const double level = EditedParams.SpecularLevel;
  const double peak = EditedParams.SpecularPeak;
  const double hillside = EditedParams.SpecularHillside;
  // Starts just below the bottom-left corner, so the first segment rises from outside the picture.
  gdi::MoveToEx(curveDc_, -1, h, nullptr);
  for (int i = 0; i < w; ++i) {
    // x runs from -1 at column 0 to 0 at column w / 2 (the peak), ending just short of 1.
    const double x = 2.0 * i / w - 1.0;
    // At x = 0 the inner term is 1, so the peak row is top - top * level; e.g. h = 100 and level
    // 0.75 give 99 - 74.25 = 24.75, drawn at row 24. A level above 1 puts the peak above the
    // picture. At |x| = 1 the curve meets the bottom.
    const double y = top - std::pow(1.0 - std::pow(std::fabs(x), peak), hillside) * top * level;
    // NaN or infinite rows are drawn at the bottom, and the clamp keeps the int conversion in
    // range.
    const int row = std::isfinite(y) ? int(std::clamp(y, -1e6, 1e6)) : h;
    gdi::LineTo(curveDc_, i, row);
  }
  // The pixels are copied, so redrawing into curveBits_ later does not change the picture already
  // shown.
  Image_Spec_Curve->setPixmap(QPixmap::fromImage(ImageOfBits(curveBits_, w, h)));
}

// ---- Colours ----

gdi::COLORREF TForm_Material_Editor::PanelColor(const QFrame* panel) {
  const QColor c = panel->palette().color(QPalette::Window);
  // gdi::RGB packs the bytes as 0x00BBGGRR, the same order SetPanelColor unpacks.
  return gdi::RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

void TForm_Material_Editor::SetPanelColor(QFrame* panel, gdi::COLORREF color) {
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window,
                   QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF)));
  panel->setPalette(palette);
}

gdi::COLORREF TForm_Material_Editor::PickColor(gdi::COLORREF color) {
  if (ColorBrowser == nullptr) {
    // Created once, at gamma 1.0, and kept for later picks.
    ColorBrowser = CreateColorBrowser(this);
    ColorBrowser->SetGamma(1.0f);
  }
  const float scale = 1.0f / 255.0f;
  float rgba[4] = {float(color & 0xFF) * scale, float(color >> 8 & 0xFF) * scale,
                   float(color >> 16 & 0xFF) * scale, float(color >> 24 & 0xFF) * scale};
  ColorBrowser->SetColor(rgba);
  ColorBrowser->Show(1);
  ColorBrowser->GetColor(rgba);
  const T_Vector4f picked{rgba[0], rgba[1], rgba[2], rgba[3]};
  // The alpha byte has no place in a window colour (its top byte would name a system colour).
  return Color_Float4ToPacked(&picked) & 0xFFFFFF;
}

void TForm_Material_Editor::Panel_Diffuse_ColorClick(QFrame* panel) {
  SetPanelColor(panel, PickColor(PanelColor(panel)));
  // A cancelled pick leaves the stored colour alone, which the panel shows only to 8 bits; a
  // colour picked is taken, also the one shown.
  if (ColorBrowser->Picked()) UserFields |= panel == Panel_Diffuse_Color ? kUserDiffuse : kUserSpecular;
}

void TForm_Material_Editor::TrackBar_Spec_LevelChange() {
  // Reads every field the user has touched so far, not only the one that moved, then redraws the
  // curve.
  ReadControls(UserFields);
  DrawSpecularCurve();
}

// ---- Textures ----

namespace {

// The colour whose alpha tells whether a slot has a texture (none for the bump slot).
uint32_t TextureField(int slot) {
  if (slot == kMaterialSlotDiffuse) return TForm_Material_Editor::kUserDiffuseTexture;
  if (slot == kMaterialSlotSpecular) return TForm_Material_Editor::kUserSpecularTexture;
  return 0;
}

}  // namespace

int TForm_Material_Editor::SlotOf(const QLabel* image) const {
  if (image == Image_Diffuse_Tex) return kMaterialSlotDiffuse;
  if (image == Image_Spec_Tex) return kMaterialSlotSpecular;
  // Any other image, which here is Image_Normal_Tex, counts as the bump slot.
  return kMaterialSlotBump;
}

void TForm_Material_Editor::Image_Spec_TexMouseDown(QLabel* image) {
  // Remembered for the popup's actions, which run after this returns.
  ClickedImage = image;
  gdi::POINT cursor{};
  keys::GetCursorPos(&cursor);
  // The menu opens at the global cursor position.
  dialogs::Popup(PopupMenu1, QPoint(cursor.x, cursor.y));
}

int TForm_Material_Editor::LoadTexture(QLabel* image, float gamma) {
  // Without a material, or with one the scene no longer holds, nothing is loaded and 0 is
  // returned, which Load_TextureClick reads as no texture.
  if (EditedMaterial == nullptr || !EditedMaterialAlive()) return 0;
  dialogs::FileAnswer answer;
  if (!dialogs::OpenFile(this, OpenPictureDialog1, &answer)) return 0;
  // The dialog remembers the last file and filter for the next open.
  OpenPictureDialog1.fileName = answer.path;
  OpenPictureDialog1.filterIndex = answer.filterIndex;
  // The asset table is read by a running render.
  StopRender();
  const std::u16string path = answer.path.toStdU16String();
  // Gamma is passed in ten-thousandths: 2.2 gives 22000 and 1.0 gives 10000.
  const int index = EditedMaterial->GetAssetTable()->AddTexture(path.c_str(), int32_t(gamma * 10000.0f));
  ShowThumbnail(image, index);
  return index;
}

void TForm_Material_Editor::Load_TextureClick() {
  if (ClickedImage == nullptr) return;
  const int slot = SlotOf(ClickedImage);
  // The bump slot is loaded at gamma 1.0, the colour slots at 2.2.
  const float gamma = slot == kMaterialSlotBump ? 1.0f : 2.2f;
  const int index = LoadTexture(ClickedImage, gamma);
  if (index != 0) {
    // The slot gets 1 and the new index; a failed or cancelled load leaves it unchanged.
    EditedParams.TextureSlots[slot] = {1, index};
    // The bump slot has no texture field, so OR-ing in 0 changes nothing; its new index is already
    // in EditedParams.
    UserFields |= TextureField(slot);
  }
}

void TForm_Material_Editor::Clear_TextureClick() {
  if (ClickedImage == nullptr) return;
  // The slot is emptied in EditedParams at once; ReadControls later updates the colour's alpha
  // through the flagged texture field.
  EditedParams.TextureSlots[SlotOf(ClickedImage)] = {0, 0};
  UserFields |= TextureField(SlotOf(ClickedImage));
  ClickedImage->setPixmap(QPixmap::fromImage(NoTexturePicture));
}

void TForm_Material_Editor::Display_TextureClick() {
  if (ClickedImage == nullptr) return;
  // Made and deleted on each call; it shows the label's 100-pixel thumbnail, not the texture file
  // itself.
  auto* window = new QDialog(this);
  window->setObjectName("DisplayTexture");
  auto* picture = new QLabel(window);
  picture->setPixmap(ClickedImage->pixmap());
  picture->adjustSize();
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(picture);
  // The window fits itself to the picture and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  dialogs::ShowModal(window);
  delete window;
}

void TForm_Material_Editor::Button_LoadHeightTextureClick() {}

// ---- Closing ----

bool TForm_Material_Editor::EditedMaterialAlive() const {
  // Without a scene there is nothing to check against, so the material is taken as still alive.
  if (MainScene == nullptr) return true;
  for (int i = 0; i < MainScene->GetMaterialCount(); ++i) {
    if (MainScene->GetMaterial(i) == EditedMaterial) return true;
  }
  return false;
}

void TForm_Material_Editor::FormClose() {
  if (EditedMaterial != nullptr) {
    // The flagged fields are read even when the material has gone; in that case nothing is stored.
    ReadControls(UserFields);
    if (EditedMaterialAlive()) {
      // A render reads the material's parameters and curve tables.
      StopRender();
      EditedMaterial->SetParams(&EditedParams);
    }
  }
  // The editor forgets the material, so a later SetMaterial with the same pointer loads it afresh.
  EditedMaterial = nullptr;
  SetEditorDefaults();
  ShowMaterial();
}

// accept, reject and closing the window all end here, so every way of closing runs FormClose.
void TForm_Material_Editor::done(int result) {
  FormClose();
  QDialog::done(result);
}

bool TForm_Material_Editor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel_Diffuse_Color || watched == Panel_Specular_Color) {
    // A click: released over the panel it was pressed on.
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto* panel = static_cast<QFrame*>(watched);
      // Only a left-button release inside the panel's own rectangle counts as a click; pressing on
      // the panel and releasing elsewhere does nothing.
      if (mouse->button() == Qt::LeftButton && panel->rect().contains(mouse->position().toPoint())) {
        Panel_Diffuse_ColorClick(panel);
        return true;
      }
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    Image_Spec_TexMouseDown(static_cast<QLabel*>(watched));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
