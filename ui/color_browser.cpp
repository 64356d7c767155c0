/*
 * Implements the colour browser: an HSV model with sine-shaped hue ramps, the dialog that wires
 * TRUI controls to member callbacks, and the gradient pictures that the controls' pre-paint hooks
 * stretch onto the canvas. A change flows from a control to OnValueChange, which builds the next
 * RGBA from the current colour, and then to UpdateUI. UpdateUI stores the colour, rebuilds the
 * pictures, moves every other control to match and redraws. The members color, startColor, mode,
 * displayExponent and pictures are shared by all of these steps. Each picture's bitmap is created
 * once, at the size first asked for, and is rewritten in place after that.
 */
#include "ui/color_browser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/dialogs.h"
#include "ui/trui_paint.h"

namespace {

constexpr float kStep = 1.0f / 255.0f;  // the strips' value step, in single precision

// Each hue channel's share: 0 over a sixth on either side of the channel's own hue, -1 over
// the opposite third, and half a sine wave between them.
float HueRamp(float h, float offset) {
  // For red, h = 0 gives x = 0.25 and t = 1, so a = 3 and the share is 0 (full red). h = 0.5 gives
  // t = 3, which folds to -1, so a = -3 and the share is -1. After the folds t lies in [-1, 1] and
  // peaks at the channel's own hue.
  const float x = h + offset;
  float t = 4.0f * (x - std::floor(x));
  if (t > 1.0f && t < 3.0f) t = 2.0f - t;
  else if (t >= 3.0f) t = t - 4.0f;
  const float a = 3.0f * t;
  if (a > 1.0f) return 0.0f;
  if (a < -1.0f) return -1.0f;
  // Scales a from [-1, 1] to a quarter turn either way, so the ramp's result runs smoothly from -1
  // to 0.
  const float angle = float(double(a) * std::numbers::pi / 2.0);
  return 0.5f * std::sin(angle) - 0.5f;
}

// Hue 0 is red's peak (x = 0.25, so t = 1), and the other two offsets put green's peak at 1/3 and
// blue's at 2/3.
constexpr float kRedOffset = 0.25f;
constexpr float kGreenOffset = 0.25f - 1.0f / 3.0f;
constexpr float kBlueOffset = 0.25f - 2.0f / 3.0f;

// acos of a single-precision argument, kept in [-1, 1] so that rounding never gives NaN.
float Acos(float x) { return std::acos(std::clamp(x, -1.0f, 1.0f)); }

// What the field's x and y stand for in each mode: indices into the RGB triple (modes 0 to 2)
// or the HSV triple (modes 3 to 5).
constexpr int kFieldAxes[6][2] = {{1, 2}, {2, 0}, {0, 1}, {1, 2}, {2, 0}, {0, 1}};

TRUI_Callback ModeClickCallback(TRUIVCL_ColorBrowser_D* self) {
  return {self, [](void* user, TRUI_Control* sender) {
            static_cast<TRUIVCL_ColorBrowser_D*>(user)->OnModeClick(sender);
          }};
}

}  // namespace

// Each share is in [-1, 0], so each channel lies between (1 - s) * v and v. For example, h = 0, s
// = 1 and v = 1 give (1, 0, 0), because green and blue both land on a = -1.
void ColorBrowser_HsvToRgb(float h, float s, float v, float* r, float* g, float* b) {
  *r = (1.0f + HueRamp(h, kRedOffset) * s) * v;
  *g = (1.0f + HueRamp(h, kGreenOffset) * s) * v;
  *b = (1.0f + HueRamp(h, kBlueOffset) * s) * v;
}

// Inverts HsvToRgb one sixth of the hue circle at a time: the branch picks the sixth, and k * acos
// of a value in [-1, 1] adds 0 to 1/6 within it. For example, (1, 0.5, 0) takes the red branch
// with g > b and gives k * acos(0) = 1/12; HsvToRgb(1/12, 1, 1) returns (1, 0.5, 0) again.
void ColorBrowser_RgbToHsv(float r, float g, float b, float* h, float* s, float* v) {
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  *v = max;
  *s = max == 0.0f ? 0.0f : (max - min) / max;
  // A grey has no hue; 0 is returned. Since the check follows the s step, black gets s = 0 rather
  // than a division by zero.
  if (max == min) {
    *h = 0.0f;
    return;
  }
  const float k = 0.05305165f;  // 1 / (6 pi)
  if (g > b && r <= g) {        // green is the maximum
    *h = r >= b ? 1.0f / 6.0f + k * Acos(2.0f * (r - b) / (g - b) - 1.0f)
                : 1.0f / 3.0f + k * Acos(2.0f * (g - b) / (g - r) - 1.0f);
  } else if (r < b && g <= b) {  // blue is the maximum
    *h = r <= g ? 0.5f + k * Acos(2.0f * (g - r) / (b - r) - 1.0f)
                : 2.0f / 3.0f + k * Acos(2.0f * (b - r) / (b - g) - 1.0f);
  } else {  // red is the maximum; green equal to blue gives 1, not 0
    *h = g > b ? k * Acos(2.0f * (r - g) / (r - b) - 1.0f)
               : 5.0f / 6.0f + k * Acos(2.0f * (b - g) / (r - g) - 1.0f);
  }
}

TRUIVCL_ColorBrowser* CreateColorBrowser(QWidget* owner) { return new TRUIVCL_ColorBrowser_D(owner); }

// ---- Construction ----

TRUIVCL_ColorBrowser_D::TRUIVCL_ColorBrowser_D(QWidget* owner) : QDialog(owner) {
  // The browser starts on opaque red, which is also the colour that Cancel would return to before
  // any Show.
  color[0] = 1.0f, color[1] = 0.0f, color[2] = 0.0f, color[3] = 1.0f;
  std::copy(color, color + 4, startColor);
  // A memory device context that StretchPicture selects each picture bitmap into while blitting.
  pictureDc_ = gdi::CreateCompatibleDC(nullptr);

  setWindowTitle("Velmora_3D");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(640, 310);
  host.panel = &panel;
  // panel must be set before Attach, and the panel is sized to the dialog's fixed client size.
  host.Attach(this);
  panel.SetSize(width(), height());

  panel.AddRollout(&rollout);
  rollout.Expand();
  rollout.SetContentHeight(282);
  rollout.SetTitle(u"Color Browser");

  const TRUI_Callback onModeClick = ModeClickCallback(this);
  const TRUI_Callback onOkCancel{this, [](void* self, TRUI_Control* sender) {
                                   static_cast<TRUIVCL_ColorBrowser_D*>(self)->OnOkCancelClick(sender);
                                 }};
  const TRUI_PaintHook stripHook{this, PaintSliderStrip};
  const TRUI_PaintHook swatchHook{this, PaintSwatch};

  field.SetParent(&rollout);
  field.SetRect(20, 10, 256, 256);
  field.SetMargin(0);
  field.SetPrePaint({this, PaintXYField});
  field.classPainter = TRUI_PaintXYController;

  struct Row {
    TRUI_TrackBar* slider;
    TRUI_Button* caption;  // a mode check box or the Alpha label
    int y, sliderHeight, captionX, captionWidth;
    const char16_t* text;
  };
  // Each row gives the control to set up, its y, its slider height, and its caption's x, width and
  // text. The alpha row's caption is a plain label, so alpha can never be the field's fixed
  // component.
  const Row rows[] = {{&sliderRed, &checkRed, 20, 15, 290, 65, u"Red"},
                      {&sliderGreen, &checkGreen, 43, 15, 290, 65, u"Green"},
                      {&sliderBlue, &checkBlue, 66, 15, 290, 65, u"Blue"},
                      {&sliderAlpha, &labelAlpha, 89, 16, 317, 30, u"Alpha"},
                      {&sliderHue, &checkHue, 123, 20, 290, 65, u"Hue"},
                      {&sliderSat, &checkSat, 150, 15, 290, 65, u"Sat"},
                      {&sliderVal, &checkVal, 173, 15, 290, 65, u"Val"}};
  for (const Row& row : rows) {
    row.slider->SetParent(&rollout);
    row.slider->SetRect(365, row.y, 256, row.sliderHeight);
    row.slider->SetMargin(0);
    row.slider->SetPrePaint(stripHook);
    row.slider->classPainter = TRUI_PaintTrackBar;
    row.caption->SetParent(&rollout);
    row.caption->SetRect(row.captionX, row.y, row.captionWidth, 20);
    row.caption->SetCaption(row.text);
    if (row.caption == &labelAlpha) {
      row.caption->classPainter = TRUI_PaintLabel;
    } else {
      row.caption->SetOnClick(&onModeClick);
      row.caption->classPainter = TRUI_PaintCheckBox;
    }
  }

  for (TRUI_Button* swatch : {&swatchStart, &swatchCurrent}) {
    swatch->SetParent(&rollout);
    swatch->SetPrePaint(swatchHook);
    swatch->classPainter = TRUI_PaintButton;
  }
  swatchStart.SetRect(365, 205, 128, 30);
  swatchCurrent.SetRect(493, 205, 128, 30);

  buttonOk.SetParent(&rollout);
  buttonOk.SetRect(470, 250, 70, 20);
  buttonOk.SetCaption(u"Ok");
  buttonCancel.SetParent(&rollout);
  buttonCancel.SetRect(550, 250, 70, 20);
  buttonCancel.SetCaption(u"Cancel");
  for (TRUI_Button* button : {&buttonOk, &buttonCancel}) {
    button->SetOnClick(&onOkCancel);
    button->classPainter = TRUI_PaintButton;
  }
  panel.classPainter = TRUI_PaintPanel;
  rollout.classPainter = TRUI_PaintRollout;

  // The starting mode's box is checked through its own click, which also sets the mode.
  ModeBox(mode)->SetChecked(1);
  sliderAlpha.SetNormalized(1.0f);
  // Each slider starts at a known position; UpdateUI below then sets every one from the colour.
  for (int i : {0, 1, 2, 4, 5, 6}) Sliders(i)->SetNormalized(0.0f);
  field.SetNormalized(0.0f, 0.0f, nullptr);
  UpdateUI(nullptr, color);
  TRUI_Theme theme;
  TRUI_Theme_InitDefault(&theme);
  host.SetTheme(theme);
  host.Redraw();
}

TRUIVCL_ColorBrowser_D::~TRUIVCL_ColorBrowser_D() {
  host.Attach(nullptr);
  gdi::DeleteDC(pictureDc_);
  for (Picture& p : pictures) gdi::DeleteObject(p.bitmap);
}

// ---- Interface ----

float TRUIVCL_ColorBrowser_D::GetGamma() { return 1.0f / displayExponent; }

float TRUIVCL_ColorBrowser_D::SetGamma(float gamma) {
  // A gamma of 0 leaves the exponent unchanged. For example, SetGamma(2.2) sets the exponent to
  // about 0.4545 and returns 2.2.
  if (gamma != 0.0f) displayExponent = 1.0f / gamma;
  UpdateUI(nullptr, color);
  return GetGamma();
}

void TRUIVCL_ColorBrowser_D::GetColor(float* rgba) { std::copy(color, color + 4, rgba); }

// A null source makes UpdateUI rebuild every picture and move every control.
void TRUIVCL_ColorBrowser_D::SetColor(const float* rgba) { UpdateUI(nullptr, rgba); }

void TRUIVCL_ColorBrowser_D::Show(int modal) {
  // Each Show resets the baseline that Picked and Cancel use.
  std::copy(color, color + 4, startColor);
  okClicked = false;
  UpdateUI(nullptr, color);
  if (modal != 0) dialogs::ShowModal(this);
  else show();
}

// Cancel copies startColor back and clears okClicked, so Picked is false afterwards. Closing by
// the title bar keeps any change, which shows as a difference.
bool TRUIVCL_ColorBrowser_D::Picked() { return okClicked || !std::equal(color, color + 4, startColor); }

void TRUIVCL_ColorBrowser_D::ShowAt(int left, int top, int modal) {
  move(left, top);
  Show(modal);
}

// ---- Controls ----

TRUI_TrackBar* TRUIVCL_ColorBrowser_D::Sliders(int index) {
  TRUI_TrackBar* all[] = {&sliderRed, &sliderGreen, &sliderBlue, &sliderAlpha,
                          &sliderHue, &sliderSat,   &sliderVal};
  // index must be 0 to 6, in the order red, green, blue, alpha, hue, sat, val. This order matches
  // the values array in UpdateUI and the first seven entries of pictures.
  return all[index];
}

TRUI_CheckBox* TRUIVCL_ColorBrowser_D::ModeBox(int m) {
  TRUI_CheckBox* all[] = {&checkRed, &checkGreen, &checkBlue, &checkHue, &checkSat, &checkVal};
  // m must be 0 to 5. For the HSV modes 3 to 5, Sliders(m + 1) is the slider of the fixed
  // component.
  return all[m];
}

int TRUIVCL_ColorBrowser_D::PictureIndex(const TRUI_Control* control) const {
  const TRUI_Control* all[] = {&sliderRed, &sliderGreen, &sliderBlue, &sliderAlpha,
                               &sliderHue, &sliderSat,   &sliderVal,  &field};
  for (int i = 0; i < 8; ++i) {
    if (all[i] == control) return i;
  }
  return -1;
}

// Each picture draws the components that its own control does not set, so the picture of the
// control that caused the change is left as it is. A null source (index -1) rebuilds all eight.
void TRUIVCL_ColorBrowser_D::UpdateUI(TRUI_Control* source, const float* rgba) {
  std::copy(rgba, rgba + 4, color);
  const int sourceIndex = PictureIndex(source);
  if (sourceIndex != 0) UpdateRedStrip();
  if (sourceIndex != 1) UpdateGreenStrip();
  if (sourceIndex != 2) UpdateBlueStrip();
  if (sourceIndex != 3) UpdateAlphaStrip();
  if (sourceIndex != 4) UpdateHueStrip();
  if (sourceIndex != 5) UpdateSatStrip();
  if (sourceIndex != 6) UpdateValStrip();
  if (sourceIndex != 7) UpdateXYField();

  // The change callbacks are removed while positions are set, so that if setting a position
  // reports a change, it cannot re-enter OnValueChange. AttachChangeCallbacks restores them
  // afterwards.
  for (int i = 0; i < 7; ++i) Sliders(i)->SetOnChange(nullptr);
  field.SetOnChange(nullptr);

  float hsv[3];
  ColorBrowser_RgbToHsv(color[0], color[1], color[2], &hsv[0], &hsv[1], &hsv[2]);
  // The fixed component stays where its slider is: it may be undefined for this colour.
  if (source != nullptr && mode >= 3) hsv[mode - 3] = Sliders(mode + 1)->GetNormalized();

  const float values[7] = {color[0], color[1], color[2], color[3], hsv[0], hsv[1], hsv[2]};
  for (int i = 0; i < 7; ++i) {
    if (Sliders(i) != source) Sliders(i)->SetNormalized(values[i]);
  }
  if (&field != source) {
    // The field's axes index RGB values in modes 0 to 2 and HSV values, from offset 4, in modes 3
    // to 5. For example, the default mode 5 puts hue (values[4]) on x and saturation (values[5])
    // on y.
    const int base = mode >= 3 ? 4 : 0;
    field.SetNormalized(values[base + kFieldAxes[mode][0]], values[base + kFieldAxes[mode][1]], nullptr);
  }
  AttachChangeCallbacks();
  host.Redraw();
}

void TRUIVCL_ColorBrowser_D::AttachChangeCallbacks() {
  const TRUI_Callback onChange{this, [](void* self, TRUI_Control* sender) {
                                 static_cast<TRUIVCL_ColorBrowser_D*>(self)->OnValueChange(sender);
                               }};
  for (int i = 0; i < 7; ++i) Sliders(i)->SetOnChange(&onChange);
  field.SetOnChange(&onChange);
}

void TRUIVCL_ColorBrowser_D::OnValueChange(TRUI_Control* sender) {
  // Starts from the current colour, so alpha and any channel that the sender does not set are
  // kept.
  float next[4] = {color[0], color[1], color[2], color[3]};
  if (sender->GetTypeId() == TRUI_TYPE_XYCONTROLLER) {
    const TRUI_Float2 n = field.GetNormalized();
    if (mode <= 2) {
      next[kFieldAxes[mode][0]] = n.x;
      next[kFieldAxes[mode][1]] = n.y;
    } else {
      float hsv[3];
      // The fixed component comes from its slider rather than from the RGB colour, where a grey's
      // hue or a black's saturation would be lost.
      hsv[mode - 3] = Sliders(mode + 1)->GetNormalized();
      hsv[kFieldAxes[mode][0]] = n.x;
      hsv[kFieldAxes[mode][1]] = n.y;
      ColorBrowser_HsvToRgb(hsv[0], hsv[1], hsv[2], &next[0], &next[1], &next[2]);
    }
  } else {
    const int index = PictureIndex(sender);
    if (index >= 0 && index <= 3) {
      next[index] = static_cast<TRUI_TrackBar*>(sender)->GetNormalized();
    } else if (index >= 4 && index <= 6) {
      // Any one HSV slider recomputes RGB from all three HSV slider positions.
      ColorBrowser_HsvToRgb(sliderHue.GetNormalized(), sliderSat.GetNormalized(), sliderVal.GetNormalized(),
                            &next[0], &next[1], &next[2]);
    }
  }
  UpdateUI(sender, next);
}

void TRUIVCL_ColorBrowser_D::OnModeClick(TRUI_Control* box) {
  // The click callbacks are removed while the boxes are set, in case SetChecked reports a click. A
  // box that is not a mode box leaves mode unchanged.
  for (int m = 0; m < 6; ++m) ModeBox(m)->SetOnClick(nullptr);
  for (int m = 0; m < 6; ++m) {
    ModeBox(m)->SetChecked(0);
    if (ModeBox(m) == box) mode = m;
  }
  static_cast<TRUI_CheckBox*>(box)->SetChecked(1);
  const TRUI_Callback onModeClick = ModeClickCallback(this);
  for (int m = 0; m < 6; ++m) ModeBox(m)->SetOnClick(&onModeClick);
  // During construction the dialog is not yet visible, so the refresh is skipped; the constructor
  // calls UpdateUI itself.
  if (isVisible()) UpdateUI(nullptr, color);
}

void TRUIVCL_ColorBrowser_D::OnOkCancelClick(TRUI_Control* button) {
  if (button == &buttonCancel) std::copy(startColor, startColor + 4, color);
  okClicked = button == &buttonOk;
  close();
}

// ---- Pictures ----

uint8_t TRUIVCL_ColorBrowser_D::DisplayByte(float c) const {
  // The negated comparison sends zero, negative values and NaN to 0 before pow runs.
  if (!(c > 0.0f)) return 0;
  // Scaling by 255.99 lets 1.0 reach 255, and anything above 1 is clamped. For example, with
  // exponent 1, c = 0.5 gives 127.995, which becomes 127.
  const float scaled = std::pow(c, displayExponent) * 255.99f;
  return scaled >= 255.0f ? 255 : uint8_t(scaled);
}

TRUIVCL_ColorBrowser_D::Picture& TRUIVCL_ColorBrowser_D::SizedPicture(int index, int w, int h) {
  Picture& p = pictures[index];
  // A picture keeps its first size, and later sizes are ignored. If creation fails, the size stays
  // 0 and Put draws nothing.
  if (p.bitmap == nullptr) {
    p.bitmap = gdi::CreateDIBSection(w, h, &p.bits);
    p.width = p.bitmap != nullptr ? w : 0;
    p.height = p.bitmap != nullptr ? h : 0;
  }
  return p;
}

void TRUIVCL_ColorBrowser_D::Put(Picture& p, int x, int y, float r, float g, float b) {
  if (p.bits == nullptr) return;
  // The word holds blue in the low byte, then green and red, with the top byte 0. x must be below
  // width and y below height.
  p.bits[y * p.width + x] =
      uint32_t(DisplayByte(b)) | uint32_t(DisplayByte(g)) << 8 | uint32_t(DisplayByte(r)) << 16;
}

void TRUIVCL_ColorBrowser_D::UpdateRedStrip() {
  Picture& p = SizedPicture(0, 256, 1);
  // Red runs from 0 to about 1 across the 256 samples, with green and blue held at the colour's.
  for (int i = 0; i < 256; ++i) Put(p, i, 0, float(i) * kStep, color[1], color[2]);
}

void TRUIVCL_ColorBrowser_D::UpdateGreenStrip() {
  Picture& p = SizedPicture(1, 256, 1);
  for (int i = 0; i < 256; ++i) Put(p, i, 0, color[0], float(i) * kStep, color[2]);
}

void TRUIVCL_ColorBrowser_D::UpdateBlueStrip() {
  Picture& p = SizedPicture(2, 256, 1);
  for (int i = 0; i < 256; ++i) Put(p, i, 0, color[0], color[1], float(i) * kStep);
}

void TRUIVCL_ColorBrowser_D::UpdateAlphaStrip() {
  Picture& p = SizedPicture(3, 256, 2);
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 256; ++i) {
      const float a = float(i) * kStep;
      // A chequer of 8-pixel squares behind the colour once stretched over the slider.
      const bool bit3 = (i & 8) != 0;
      // Rows and runs of 8 samples alternate between grey 0.5 and black. For example, i = 0 in row
      // 0 is grey and i = 8 in row 0 is black.
      const float backdrop = (row == 0) != bit3 ? 0.5f : 0.0f;
      // Blends the colour over the backdrop by a, from only the backdrop at the left to the opaque
      // colour at the right.
      Put(p, i, row, color[0] * a + backdrop * (1.0f - a), color[1] * a + backdrop * (1.0f - a),
          color[2] * a + backdrop * (1.0f - a));
    }
  }
}

void TRUIVCL_ColorBrowser_D::UpdateHueStrip() {
  Picture& p = SizedPicture(4, 256, 2);
  float h, s, v;
  ColorBrowser_RgbToHsv(color[0], color[1], color[2], &h, &s, &v);
  for (int i = 0; i < 256; ++i) {
    float rgb[3];
    // The top row is the pure hue circle; the bottom row keeps the colour's own saturation and
    // value.
    ColorBrowser_HsvToRgb(float(i) * kStep, 1.0f, 1.0f, &rgb[0], &rgb[1], &rgb[2]);
    Put(p, i, 0, rgb[0], rgb[1], rgb[2]);
    ColorBrowser_HsvToRgb(float(i) * kStep, s, v, &rgb[0], &rgb[1], &rgb[2]);
    Put(p, i, 1, rgb[0], rgb[1], rgb[2]);
  }
}

void TRUIVCL_ColorBrowser_D::UpdateSatStrip() {
  Picture& p = SizedPicture(5, 256, 1);
  const float max = std::max({color[0], color[1], color[2]});
  const float min = std::min({color[0], color[1], color[2]});
  float grey[3] = {0, 0, 0};
  float saturated[3] = {0, 0, 0};
  if (max != 0.0f) {
    for (int c = 0; c < 3; ++c) {
      grey[c] = max;
      // Each channel is kept at max or scaled toward 0 in proportion to its distance from max. For
      // example, (0.8, 0.4, 0.2) gives about (0.8, 0.267, 0). A grey ends at pure red, and black
      // stays black throughout.
      saturated[c] = max == min ? (c == 0 ? 1.0f : 0.0f) : max - max * (max - color[c]) / (max - min);
    }
  }
  for (int i = 0; i < 256; ++i) {
    const float t = float(i) * kStep;
    Put(p, i, 0, grey[0] + t * (saturated[0] - grey[0]), grey[1] + t * (saturated[1] - grey[1]),
        grey[2] + t * (saturated[2] - grey[2]));
  }
}

void TRUIVCL_ColorBrowser_D::UpdateValStrip() {
  Picture& p = SizedPicture(6, 256, 1);
  const float max = std::max({color[0], color[1], color[2]});
  float bright[3] = {1, 1, 1};
  if (max != 0.0f) {
    // The colour scaled so that its largest channel is 1; black uses white instead.
    for (int c = 0; c < 3; ++c) bright[c] = color[c] / max;
  }
  for (int i = 0; i < 256; ++i) {
    const float t = float(i) * kStep;
    Put(p, i, 0, t * bright[0], t * bright[1], t * bright[2]);
  }
}

void TRUIVCL_ColorBrowser_D::UpdateXYField() {
  Picture& p = SizedPicture(7, 128, 128);
  float hsv[3];
  ColorBrowser_RgbToHsv(color[0], color[1], color[2], &hsv[0], &hsv[1], &hsv[2]);
  for (int row = 0; row < 128; ++row) {
    for (int j = 0; j < 128; ++j) {
      // A 128-pixel picture sampled at j / 128, so the last column is 127/128. It is later
      // stretched over the 256-pixel field.
      const float x = float(j) / 128.0f;
      const float y = float(row) / 128.0f;
      float c[3];
      if (mode <= 2) {
        std::copy(color, color + 3, c);
      } else {
        std::copy(hsv, hsv + 3, c);
      }
      c[kFieldAxes[mode][0]] = x;
      c[kFieldAxes[mode][1]] = y;
      // The arguments are passed by value before the outputs are written, so converting c in place
      // is sound.
      if (mode >= 3) ColorBrowser_HsvToRgb(c[0], c[1], c[2], &c[0], &c[1], &c[2]);
      Put(p, j, row, c[0], c[1], c[2]);
    }
  }
}

// ---- Paint hooks ----

void TRUIVCL_ColorBrowser_D::StretchPicture(const Picture& picture, gdi::HDC canvas, const TRUI_Rect& r) {
  if (picture.bitmap == nullptr || r.right <= r.left || r.bottom <= r.top) return;
  gdi::SelectObject(pictureDc_, picture.bitmap);
  gdi::StretchBlt(canvas, r.left, r.top, r.right - r.left, r.bottom - r.top, pictureDc_, 0, 0, picture.width,
                  picture.height, gdi::SRCCOPY);
  // Putting the stock bitmap back leaves the picture bitmap free of pictureDc_, so it can be
  // rewritten or deleted later.
  gdi::SelectObject(pictureDc_, gdi::GetStockBitmap(gdi::DEFAULT_BITMAP));
}

int TRUIVCL_ColorBrowser_D::PaintSwatch(void* user, TRUI_Control* control, const TRUI_PaintContext& context) {
  auto* self = static_cast<TRUIVCL_ColorBrowser_D*>(user);
  // The start swatch shows the colour as it was at the last Show; any other swatch shows the
  // current colour.
  const float* shown = control == &self->swatchStart ? self->startColor : self->color;
  TRUI_Rect r;
  static_cast<TRUI_Button*>(control)->GetScreenRect(&r);
  const gdi::RECT area{r.left, r.top, r.right, r.bottom};
  gdi::HBRUSH brush = gdi::CreateSolidBrush(
      gdi::RGB(self->DisplayByte(shown[0]), self->DisplayByte(shown[1]), self->DisplayByte(shown[2])));
  gdi::FillRect(context.canvas, &area, brush);
  // A new brush is made for each paint and deleted right after use.
  gdi::DeleteObject(brush);
  return 0;
}

int TRUIVCL_ColorBrowser_D::PaintSliderStrip(void* user, TRUI_Control* control,
                                             const TRUI_PaintContext& context) {
  auto* self = static_cast<TRUIVCL_ColorBrowser_D*>(user);
  auto* bar = static_cast<TRUI_TrackBar*>(control);
  TRUI_Rect r;
  bar->GetScreenRect(&r);
  const int index = self->PictureIndex(bar);
  if (index < 0) return 0;
  gdi::HDC dc = context.canvas;
  self->StretchPicture(self->pictures[index], dc, r);
  const bool horizontal = bar->GetOrientation() == 0;
  const int extent = horizontal ? bar->GetWidth() : bar->GetHeight();
  const float n = std::clamp(bar->GetNormalized(), 0.0f, 1.0f);
  // Orientation 0 is horizontal. For example, a 256-pixel bar at n = 0.5 puts the marker at 127,
  // with black lines at 126 and 128 and the white line at 127 drawn last.
  const int p = int(float(extent - 1) * n);
  const auto mark = [&](int offset, gdi::COLORREF colour) {
    trui_canvas::SetPen(dc, colour);
    if (horizontal) trui_canvas::Line(dc, {{r.left + offset, r.top}, {r.left + offset, r.bottom}});
    else trui_canvas::Line(dc, {{r.left, r.top + offset}, {r.right, r.top + offset}});
  };
  mark(p - 1, 0x000000);
  mark(p + 1, 0x000000);
  mark(p, 0xFFFFFF);
  return 0;
}

int TRUIVCL_ColorBrowser_D::PaintXYField(void* user, TRUI_Control* control,
                                         const TRUI_PaintContext& context) {
  auto* self = static_cast<TRUIVCL_ColorBrowser_D*>(user);
  auto* xy = static_cast<TRUI_XYController*>(control);
  TRUI_Rect r;
  xy->GetScreenRect(&r);
  gdi::HDC dc = context.canvas;
  self->StretchPicture(self->pictures[7], dc, r);
  const TRUI_Float2 n = xy->GetNormalized();
  // The centre follows the control's full size, while the picture beneath it is stretched to the
  // same rectangle.
  const int cx = r.left + int(float(xy->GetWidth()) * std::clamp(n.x, 0.0f, 1.0f));
  const int cy = r.top + int(float(xy->GetHeight()) * std::clamp(n.y, 0.0f, 1.0f));
  trui_canvas::SetPen(dc, 0xFFFFFF);
  // Four white ticks run 4 to 8 pixels from the centre, leaving a gap that the small ellipse
  // fills.
  trui_canvas::Line(dc, {{cx - 8, cy}, {cx - 4, cy}});
  trui_canvas::Line(dc, {{cx + 8, cy}, {cx + 4, cy}});
  trui_canvas::Line(dc, {{cx, cy - 8}, {cx, cy - 4}});
  trui_canvas::Line(dc, {{cx, cy + 8}, {cx, cy + 4}});
  // The brush stays as the earlier drawing left it.
  trui_canvas::SetPen(dc, 0x000000);
  gdi::Ellipse(dc, cx - 4, cy - 4, cx + 4, cy + 4);
  return 0;
}
