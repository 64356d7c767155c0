/*
 * Builds the render-settings tool window and keeps the scene's render record and the window's
 * controls in step. The constructor lays out group boxes, lists and track bars. FormCreate then
 * moves each box into a rollout, adds the spinners and fills the controls through ShowSettings
 * while Updating is set, so nothing is written back. Later list, track-bar and colour-panel
 * changes go through UserChanged or UserActed, which mark the field as the user's in UserFields
 * and store; spinner changes store directly and keep their own user flag. ReadSettings starts from
 * the scene's record and overrides only the user's fields, and the free RenderSettings_ functions
 * translate between list items and the record's filter code, bucket size and linear sky colour.
 */
#include "app/render_settings_form.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/main_form.h"
#include "app/slider_action.h"
#include "core/color.h"
#include "scene/scene3d.h"
#include "ui/color_browser.h"
#include "ui/rollout.h"
#include "ui/spinner.h"

TForm_RenderSettings* Form_RenderSettings = nullptr;

namespace {

constexpr uint32_t kDefaultSkyColor = 16445656;  // 0x00BBGGRR: (216, 239, 250)
constexpr float kGamma = 2.2f;
// 1/kGamma as a float, used to turn linear colour back into display values in ShowSettings and
// PickColor.
constexpr float kInverseGamma = 0.45454544f;
// Shared x position and width of every list, spinner and the GI track bar inside its group box;
// labels sit at kLabelLeft on the same rows.
constexpr int kControlLeft = 215;
constexpr int kControlWidth = 130;
constexpr int kLabelLeft = 15;

// Item n is filter shape n+1 of a filter code (shape = code >> 16); the last, empty item is the
// one ShowSettings picks for shape 8, and RenderSettings_FilterCode turns it back into 0x10001.
const char* const kFilterTypes[] = {"Box",  "Cylinder", "Pyramid",    "Cone",
                                    "Tent", "Cosinus",  "Cosinus_2x", ""};
// Tension items 0..8; item 4, "1", is the power that RenderSettings_TensionItem finds in 0x10001.
const char* const kFilterPowers[] = {"1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16"};
// Item n lists 2^n, so 1 << item is the bucket size ReadSettings stores.
constexpr int kBucketItems = 8;  // "1x1" to "128x128"
// Item n stands for n+1 samples, shown as "(n+1)x(n+1)".
constexpr int kSampleItems = 32;

// The form's font. The labels and lists take it explicitly: once their group boxes move into
// the rollouts, a styled control would otherwise fall back to the application's font.
QFont FormFont() {
  QFont courier("Courier New");
  courier.setPixelSize(16);
  return courier;
}

// Sized to its caption by adjustSize, so only the top-left corner is fixed.
QLabel* AddLabel(QWidget* parent, const QString& caption, int top) {
  auto* label = new QLabel(caption, parent);
  label->setFont(FormFont());
  label->move(kLabelLeft, top);
  label->adjustSize();
  return label;
}

QComboBox* AddCombo(QWidget* parent, const char* name, int top) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->setFont(FormFont());
  combo->setGeometry(kControlLeft, top, kControlWidth, 28);
  return combo;
}

// The height given becomes the rollout's height in FormCreate, which reads it back from the box.
QGroupBox* AddGroupBox(QWidget* parent, const char* name, const QString& caption, int height) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  box->resize(384, height);
  return box;
}

// A spinner for the window: left-to-right whatever the parent's direction.
TUISpinnerVCL* AddSpinner(QWidget* parent, const char* name, int top, double min, double value, double max,
                          double step, TUISpinnerChangeEvent onChange) {
  TUISpinnerVCL* spinner = CreateUISpinner(kControlLeft, top, kControlWidth, min, value, max, step, false,
                                           parent, std::move(onChange));
  spinner->setObjectName(name);
  spinner->setLayoutDirection(Qt::LeftToRight);
  return spinner;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Filter codes

int32_t RenderSettings_FilterCode(int filterItem, int tensionItem) {
  // Box and Cylinder carry power 1 whatever the tension item, so ReadSettings needs no tension for
  // them.
  if (filterItem == 0) return 0x10001;
  if (filterItem == 1) return 0x20001;
  // Item 7 (the empty entry), any other item outside 2..6, and a tension item outside 0..8 all
  // fall back to the Box code.
  if (filterItem < 2 || filterItem > 6 || tensionItem < 0 || tensionItem > 8) return 0x10001;
  // The shape is the item plus one: Pyramid (item 2) gives 0x30000.
  const int32_t shape = int32_t(filterItem + 1) << 16;
  // Items 0..3 are the reciprocal powers 16, 8, 4, 2; items 4..8 the powers 1 to 16.
  const int32_t power = tensionItem < 4 ? (0x8000 | (16 >> tensionItem)) : (1 << (tensionItem - 4));
  // The squared cosine has no tension above 1.
  if (filterItem == 6 && tensionItem >= 4) return 0x70001;
  // Example: item 2 with tension item 1 gives 0x30000 | 0x8000 | 8 = 0x38008; with tension item 6
  // it gives 0x30004. Item 6 with tension item 2 keeps its power: 0x78004.
  return shape | power;
}

// Compares the low half's reciprocal flag (bit 15) and power (bits 0..14) with each item's.
// 0x38008 gives item 1 and 0x30004 gives item 6; a power that matches no item, such as 3, gives
// -1, so the list shows no item.
int RenderSettings_TensionItem(int32_t filterCode) {
  const int32_t low = filterCode & 0xFFFF;
  const int32_t power = low & 0x7FFF;
  const bool reciprocal = (low & 0x8000) != 0;
  for (int item = 0; item <= 8; ++item) {
    const bool itemReciprocal = item < 4;
    const int32_t itemPower = itemReciprocal ? (16 >> item) : (1 << (item - 4));
    if (reciprocal == itemReciprocal && power == itemPower) return item;
  }
  return -1;
}

// Rounds down to a power of two: 32 and 48 both have bit width 6 and give item 5 (32x32). 256
// gives 8, past the last item, and so -1.
int RenderSettings_BucketItem(int32_t bucketSize) {
  if (bucketSize <= 0) return -1;
  const int item = std::bit_width(uint32_t(bucketSize)) - 1;
  return item < kBucketItems ? item : -1;
}

// Red sits in the low byte; 255 maps to 1.0 and 0 to 0.0.
T_Vector4f RenderSettings_LinearSky(uint32_t panelColor) {
  const auto linear = [](uint32_t byte) { return std::pow(float(byte) / 255.0f, kGamma); };
  return {linear(panelColor & 0xFF), linear(panelColor >> 8 & 0xFF), linear(panelColor >> 16 & 0xFF), 1.0f};
}

// ---------------------------------------------------------------------------------------------
// Window

TForm_RenderSettings::TForm_RenderSettings(QWidget* parent) : QWidget(parent, Qt::Tool) {
  // Set first, before any control exists, and cleared by the destructor only while it still points
  // here.
  Form_RenderSettings = this;
  setObjectName("Form_RenderSettings");
  setWindowTitle("Render Settings");
  setFont(FormFont());
  // The width is held; the height follows the user.
  resize(384, 727);
  setMinimumWidth(384);
  setMaximumWidth(384);

  GroupBox_WH = AddGroupBox(this, "GroupBox_WH", "Dimensions", 110);
  Label1 = AddLabel(GroupBox_WH, "Width :", 35);
  Label2 = AddLabel(GroupBox_WH, "Height :", 75);

  GroupBox_GI = AddGroupBox(this, "GroupBox_GI", "Global Light", 80);
  Label4 = AddLabel(GroupBox_GI, "Ray Trace Level : ", 35);
  TrackBar_GILevel = new QSlider(Qt::Horizontal, GroupBox_GI);
  TrackBar_GILevel->setObjectName("TrackBar_GILevel");
  TrackBar_GILevel->setRange(0, 10);
  TrackBar_GILevel->setTickPosition(QSlider::TicksBelow);
  TrackBar_GILevel->setTickInterval(1);
  TrackBar_GILevel->setGeometry(kControlLeft, 30, kControlWidth, 32);

  GroupBox_SS = AddGroupBox(this, "GroupBox_SS", "Image Filter", 220);
  Label3 = AddLabel(GroupBox_SS, "Filter :", 85);
  ComboBox_FilterType = AddCombo(GroupBox_SS, "ComboBox_FilterType", 80);
  for (const char* item : kFilterTypes) ComboBox_FilterType->addItem(item);
  Label5 = AddLabel(GroupBox_SS, "Filter Tension :", 130);
  ComboBox_FilterPow = AddCombo(GroupBox_SS, "ComboBox_FilterPow", 125);
  for (const char* item : kFilterPowers) ComboBox_FilterPow->addItem(item);
  Label6 = AddLabel(GroupBox_SS, "Sample PerPixel :", 40);
  ComboBox_SamplePerPixel = AddCombo(GroupBox_SS, "ComboBox_SamplePerPixel", 35);
  for (int n = 1; n <= kSampleItems; ++n) ComboBox_SamplePerPixel->addItem(QString("%1x%1").arg(n));
  Label7 = AddLabel(GroupBox_SS, "Filter Radius :", 180);

  GroupBox_Thr = AddGroupBox(this, "GroupBox_Thr", "Multi Thread", 80);
  ComboBox_ThreadBlockSize = AddCombo(GroupBox_Thr, "ComboBox_ThreadBlockSize", 30);
  for (int item = 0; item < kBucketItems; ++item)
    ComboBox_ThreadBlockSize->addItem(QString("%1x%1").arg(1 << item));
  Label8 = AddLabel(GroupBox_Thr, "Bucket Size :", 35);

  GroupBox_SkyLight = AddGroupBox(this, "GroupBox_SkyLight", "Sky Light", 135);
  // The panel shows the sky colour; its clicks reach this window's eventFilter.
  Panel_EnvColor = new TUIPanel(GroupBox_SkyLight);
  Panel_EnvColor->setObjectName("Panel_EnvColor");
  Panel_EnvColor->setGeometry(kLabelLeft, 30, 150, 95);
  Panel_EnvColor->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel_EnvColor->SetCaption("Sky Light");
  Panel_EnvColor->setFont(FormFont());
  Panel_EnvColor->SetFontColor(Qt::black);
  Panel_EnvColor->setCursor(Qt::PointingHandCursor);
  // A placeholder until FormCreate's ShowSettings shows the scene's colour.
  SetPanelColor(kDefaultSkyColor);
  Panel_EnvColor->installEventFilter(this);
  Label_SkyLightQuality = new QLabel(GroupBox_SkyLight);
  Label_SkyLightQuality->setObjectName("Label_SkyLightQuality");
  Label_SkyLightQuality->setAlignment(Qt::AlignCenter);
  QFont bold = FormFont();
  bold.setBold(true);
  Label_SkyLightQuality->setFont(bold);
  Label_SkyLightQuality->setGeometry(180, 30, 185, 22);
  TrackBar_SkyLightQuality = new QSlider(Qt::Horizontal, GroupBox_SkyLight);
  TrackBar_SkyLightQuality->setObjectName("TrackBar_SkyLightQuality");
  // Range and ticks are set before valueChanged is connected further down, so they call no
  // handler.
  TrackBar_SkyLightQuality->setRange(0, 256);
  TrackBar_SkyLightQuality->setTickInterval(8);
  TrackBar_SkyLightQuality->setTickPosition(QSlider::TicksBothSides);
  TrackBar_SkyLightQuality->setGeometry(180, 60, 185, 50);

  // Both filter lists map to kUserFilter because ReadSettings builds one filter code from the
  // pair.
  const std::pair<QComboBox*, UserField> lists[] = {{ComboBox_SamplePerPixel, kUserSamples},
                                                    {ComboBox_FilterType, kUserFilter},
                                                    {ComboBox_FilterPow, kUserFilter},
                                                    {ComboBox_ThreadBlockSize, kUserBucket}};
  for (const auto& [combo, field] : lists) {
    // The field is captured by value, so each lambda keeps its own list's flag.
    connect(combo, &QComboBox::currentIndexChanged, this, [this, field = field] { UserChanged(field); });
    // An item activated by the user, the one shown included.
    connect(combo, &QComboBox::activated, this, [this, field = field] { UserActed(field); });
  }
  connect(TrackBar_GILevel, &QSlider::valueChanged, this, [this] { UserChanged(kUserGILevel); });
  connect(TrackBar_SkyLightQuality, &QSlider::valueChanged, this,
          &TForm_RenderSettings::TrackBar_SkyLightQualityChange);
  // Actions on the bars make the field the user's through UserActed, as activated does for the
  // lists.
  OnSliderAction(TrackBar_GILevel, [this] { UserActed(kUserGILevel); });
  OnSliderAction(TrackBar_SkyLightQuality, [this] { UserActed(kUserSkyQuality); });

  // The form description's starting items.
  {
    // Blocked because the spinners do not exist yet: an unblocked change would reach
    // StoreSettings, whose ReadSettings reads them. FormCreate's ShowSettings later replaces these
    // items with the scene's record, or a default-constructed one when there is no scene.
    const QSignalBlocker b1(ComboBox_SamplePerPixel), b2(ComboBox_FilterType), b3(ComboBox_FilterPow),
        b4(ComboBox_ThreadBlockSize);
    ComboBox_SamplePerPixel->setCurrentIndex(2);
    ComboBox_FilterType->setCurrentIndex(0);
    ComboBox_FilterPow->setCurrentIndex(4);
    ComboBox_ThreadBlockSize->setCurrentIndex(5);
  }
  FormCreate();
}

TForm_RenderSettings::~TForm_RenderSettings() {
  if (Form_RenderSettings == this) Form_RenderSettings = nullptr;
}

void TForm_RenderSettings::FormCreate() {
  // Updating stays 1 for the whole build, so spinner and track-bar changes made here store nothing
  // in the scene and mark no field as the user's.
  Updating = 1;
  Floater = new TUIRolloutFloaterVCL(this);
  Floater->setObjectName("Floater");
  // The rollouts come in this order, not in the boxes' creation order. Each rollout takes its
  // box's height, and the box fills the rollout's content panel through a margin-free layout.
  for (QGroupBox* box : {GroupBox_WH, GroupBox_SS, GroupBox_GI, GroupBox_Thr, GroupBox_SkyLight}) {
    auto* rollout = new TUIRolloutVCL(this, box->title(), box->height(), 0, false, Floater);
    auto* layout = new QVBoxLayout(rollout->ContentPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    // Reparenting hides a widget, hence the show that follows.
    box->setParent(rollout->ContentPanel);
    layout->addWidget(box);
    box->show();
    if (box == GroupBox_WH) {
      const auto onSize = [this](TUISpinnerVCL* s) { OnSizeChange(s); };
      // Width runs 1..1024 from 256 and height 1..1024 from 128, in whole steps. A stored size
      // outside that range is kept by ReadSettings unless the user sets the spinner.
      Spinner_Width = AddSpinner(GroupBox_WH, "Spinner_Width", 30, 1, 256, 1024, 1, onSize);
      Spinner_Width->SetResolution(1);
      Spinner_Height = AddSpinner(GroupBox_WH, "Spinner_Height", 70, 1, 128, 1024, 1, onSize);
      Spinner_Height->SetResolution(1);
    } else if (box == GroupBox_SS) {
      // Radius runs 0.1..4 in steps of 0.01; a change stores at once, without the viewport redraw
      // that the size spinners trigger.
      Spinner_FilterRadius = AddSpinner(GroupBox_SS, "Spinner_FilterRadius", 175, 0.1, 0.5, 4, 0.01,
                                        [this](TUISpinnerVCL*) { On_Change_RenderSettings(); });
    }
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Floater);
  // Moving from 0 to 8 always emits valueChanged, so the label gets its text even when
  // ShowSettings then sets the same 8 and emits nothing; a stored 0 relabels it Off.
  TrackBar_SkyLightQuality->setValue(8);
  T_RenderSettings settings;
  // Without a scene, the default-constructed record is shown.
  if (MainScene != nullptr) MainScene->GetRenderSettings(&settings);
  ShowSettings(settings);
  Updating = 0;
}

// ---------------------------------------------------------------------------------------------
// Record and controls

uint32_t TForm_RenderSettings::PanelColor() const {
  // Packs red into the low byte, as 0x00BBGGRR; alpha is dropped.
  const QColor c = Panel_EnvColor->Color();
  return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

void TForm_RenderSettings::SetPanelColor(uint32_t color) {
  Panel_EnvColor->SetColor(QColor(color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF));
}

void TForm_RenderSettings::ReadSettings(T_RenderSettings* out) const {
  // Saving and rendering read the window whether or not the user touched it, so only what
  // the user chose comes from the controls; the rest, the fields the window has no control
  // for included, is the scene's record byte for byte.
  T_RenderSettings s;
  // Without a scene, the record starts default-constructed.
  if (MainScene != nullptr) MainScene->GetRenderSettings(&s);
  if (Spinner_Width->IsUserValue()) s.Width = static_cast<int32_t>(Spinner_Width->GetValue());
  if (Spinner_Height->IsUserValue()) s.Height = static_cast<int32_t>(Spinner_Height->GetValue());
  if (Spinner_FilterRadius->IsUserValue())
    s.FilterRadius = static_cast<float>(Spinner_FilterRadius->GetValue());
  // The spinners carry their own user flag; the lists, bars and panel use UserFields.
  const auto byUser = [this](uint32_t field) { return (UserFields & field) != 0; };
  // A list with no item chosen keeps the stored value even after a change.
  const int samples = ComboBox_SamplePerPixel->currentIndex();
  if (byUser(kUserSamples) && samples >= 0) s.SamplesPerPixel = samples + 1;
  const int filter = ComboBox_FilterType->currentIndex(), tension = ComboBox_FilterPow->currentIndex();
  // Items 2..6 need a tension item; Box, Cylinder and the empty item 7 take none in
  // RenderSettings_FilterCode.
  const bool needsTension = filter >= 2 && filter <= 6;
  if (byUser(kUserFilter) && filter >= 0 && !(needsTension && tension < 0))
    s.FilterCode = RenderSettings_FilterCode(filter, tension);
  const int bucket = ComboBox_ThreadBlockSize->currentIndex();
  // Item 5 stores 32. A list the user has not chosen keeps the scene's size, such as a 48 that
  // shows as 32x32.
  if (byUser(kUserBucket) && bucket >= 0) s.BucketSize = int32_t(1) << bucket;
  if (byUser(kUserGILevel)) s.GILevel = TrackBar_GILevel->value();
  if (byUser(kUserSkyQuality)) s.SkyLightQuality = TrackBar_SkyLightQuality->value();
  // The panel's bytes are turned back to linear, so the colour passes through 8 bits only once the
  // user picks it.
  if (byUser(kUserEnvColor)) s.EnvColor = RenderSettings_LinearSky(PanelColor());
  *out = s;
}

void TForm_RenderSettings::ShowSettings(const T_RenderSettings& s) {
  // Cleared first: everything shown from here on is the record's value, not a choice of the user.
  UserFields = 0;
  {
    // Programmatic choices do not notify, as the user's do.
    const QSignalBlocker b1(ComboBox_SamplePerPixel), b2(ComboBox_FilterType), b3(ComboBox_FilterPow),
        b4(ComboBox_ThreadBlockSize);
    const int32_t shape = s.FilterCode >> 16;
    // Shape 3 (code 0x30001) selects item 2, Pyramid, and shape 8 selects the empty item. Shape 0
    // or a shape above 8 leaves the list with no item.
    ComboBox_FilterType->setCurrentIndex(shape >= 1 && shape <= 8 ? shape - 1 : -1);
    ComboBox_FilterPow->setCurrentIndex(RenderSettings_TensionItem(s.FilterCode));
    ComboBox_SamplePerPixel->setCurrentIndex(
        s.SamplesPerPixel >= 1 && s.SamplesPerPixel <= kSampleItems ? s.SamplesPerPixel - 1 : -1);
    ComboBox_ThreadBlockSize->setCurrentIndex(RenderSettings_BucketItem(s.BucketSize));
  }
  // The spinners are not blocked. Their changes reach OnSizeChange and On_Change_RenderSettings,
  // which store nothing while the callers here hold Updating set.
  Spinner_Width->SetValue(s.Width);
  Spinner_Height->SetValue(s.Height);
  Spinner_FilterRadius->SetValue(s.FilterRadius);
  TrackBar_GILevel->setValue(s.GILevel);  // clamped into 0..10 by the bar
  // Display bytes from the linear sky colour, clamped first: a file may hold anything.
  const auto display = [](float c) {
    const float clamped = std::fmin(std::fmax(c, 0.0f), 1.0f);
    // The factor 255.99 keeps 1.0 at 255 rather than 256. Example: linear 0.5 gives 0.5^0.4545 ≈
    // 0.7297, × 255.99 ≈ 186.8, byte 186. RenderSettings_LinearSky turns 186 back into ≈ 0.4995,
    // not 0.5, which is why ReadSettings keeps the stored colour until the user picks one.
    return uint32_t(static_cast<int>(std::pow(clamped, kInverseGamma) * 255.99f)) & 0xFF;
  };
  SetPanelColor(display(s.EnvColor.x) | display(s.EnvColor.y) << 8 | display(s.EnvColor.z) << 16);
  // A change here relabels the bar through TrackBar_SkyLightQualityChange; with Updating set, it
  // marks nothing.
  TrackBar_SkyLightQuality->setValue(s.SkyLightQuality);
}

void TForm_RenderSettings::LoadFromScene() {
  Updating = 1;
  T_RenderSettings settings;
  // Without a scene, the controls and the user's choices stay as they are.
  if (MainScene != nullptr) {
    MainScene->GetRenderSettings(&settings);
    ShowSettings(settings);
  }
  Updating = 0;
}

int TForm_RenderSettings::GetRenderWidth() const {
  // Goes through ReadSettings, so this is the scene's width unless the user set the spinner.
  T_RenderSettings settings;
  ReadSettings(&settings);
  return settings.Width;
}

int TForm_RenderSettings::GetRenderHeight() const {
  T_RenderSettings settings;
  ReadSettings(&settings);
  return settings.Height;
}

void TForm_RenderSettings::StoreSettings() {
  // Guards against both the window's own filling of its controls and a program without a scene.
  if (Updating != 0 || MainScene == nullptr) return;
  T_RenderSettings settings;
  ReadSettings(&settings);
  MainScene->SetRenderSettings(&settings);
}

void TForm_RenderSettings::UserChanged(uint32_t field) {
  // The store below runs either way; StoreSettings itself declines while Updating is set.
  if (Updating == 0) UserFields |= field;
  On_Change_RenderSettings();
}

void TForm_RenderSettings::UserActed(uint32_t field) {
  // A change of the value stores itself; an action that leaves it only makes it the user's.
  if (Updating == 0 && (UserFields & field) == 0) UserChanged(field);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TForm_RenderSettings::OnSizeChange(TUISpinnerVCL*) {
  StoreSettings();
  // The viewport's image frame follows the size, also while the window fills its controls.
  if (FormMain != nullptr) FormMain->RedrawViewport();
}

void TForm_RenderSettings::On_Change_RenderSettings() { StoreSettings(); }

void TForm_RenderSettings::Panel_EnvColorClick() {
  // PickColor gives back the panel's own colour when the pick is cancelled, so the panel then
  // stays unchanged.
  SetPanelColor(PickColor(PanelColor()));
  // A cancelled pick leaves the stored colour alone, which the panel shows only to 8 bits; a
  // colour picked is taken, also the one shown.
  UserChanged(ColorBrowser->Picked() ? uint32_t(kUserEnvColor) : 0u);
}

// Relabels the bar (0 reads Off, 16 reads "16 Sample"), then counts as the user's change unless
// the window is filling its controls.
void TForm_RenderSettings::TrackBar_SkyLightQualityChange() {
  const int position = TrackBar_SkyLightQuality->value();
  Label_SkyLightQuality->setText(position == 0 ? QString("Off")
                                               : QString::asprintf("%i", position) + " Sample");
  UserChanged(kUserSkyQuality);
}

uint32_t TForm_RenderSettings::PickColor(uint32_t color) {
  T_Vector4f c;
  Color_PackedToFloat4(&c, color);
  // The browser works in linear values: each 0..1 channel is raised to 2.2 here and brought back
  // by 1/2.2 after the pick.
  float rgba[4] = {std::pow(c.x, kGamma), std::pow(c.y, kGamma), std::pow(c.z, kGamma),
                   std::pow(c.w, kGamma)};
  // Made once, with this window as parent, and reused for every later pick.
  if (ColorBrowser == nullptr) {
    ColorBrowser = CreateColorBrowser(this);
    ColorBrowser->SetGamma(kGamma);
  }
  ColorBrowser->SetColor(rgba);
  ColorBrowser->Show(1);
  // Read back once Show returns; the alpha channel is dropped from the result.
  ColorBrowser->GetColor(rgba);
  const T_Vector3f rgb{std::pow(rgba[0], kInverseGamma), std::pow(rgba[1], kInverseGamma),
                       std::pow(rgba[2], kInverseGamma)};
  return Color_Float3ToPacked(&rgb, 0);
}

bool TForm_RenderSettings::eventFilter(QObject* watched, QEvent* event) {
  // A panel's click: the left button released over it.
  if (watched == Panel_EnvColor && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A release outside the panel, after dragging off it, is not a click and passes on.
    if (mouse->button() == Qt::LeftButton && Panel_EnvColor->rect().contains(mouse->position().toPoint())) {
      Panel_EnvColorClick();
      // Consumed, so the panel gets no release of its own.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
