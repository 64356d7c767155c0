#pragma once
// The colour browser: a tool window for picking an RGBA colour, built from TRUI controls. A
// 256 x 256 field, seven gradient sliders (red, green, blue, alpha, hue, saturation, value),
// six check boxes choosing which component the field holds fixed, swatches of the starting
// and current colour, and Ok and Cancel. It works on four floats in the caller's linear
// space and shows them raised to 1/gamma.
//
// Callers use only the interface: each window creates one browser with CreateColorBrowser,
// keeps it, and per pick calls SetColor, Show(1) and GetColor. The browser belongs to the
// owner widget given at creation and goes with it.

#include <QDialog>

#include "platform/gdi.h"
#include "ui/trui.h"
#include "ui/trui_host.h"

class TRUIVCL_ColorBrowser {
 public:
  virtual float GetGamma() = 0;
  // A non-zero gamma sets the display exponent to 1/gamma; refreshes; returns GetGamma.
  virtual float SetGamma(float gamma) = 0;
  virtual void GetColor(float* rgba) = 0;
  virtual void SetColor(const float* rgba) = 0;
  // Records the colour as the one Cancel returns to, then shows the window: modal (through
  // the dialog service, returning when it closes) when `modal` is not 0.
  virtual void Show(int modal) = 0;
  virtual void ShowAt(int left, int top, int modal) = 0;
  virtual QWidget* GetHandle() = 0;
  // After a modal Show: whether the user gave a colour, that is closed the window with Ok (the
  // starting colour included) or by its title bar with another colour; false after Cancel.
  virtual bool Picked() = 0;

 protected:
  ~TRUIVCL_ColorBrowser() = default;
};

TRUIVCL_ColorBrowser* CreateColorBrowser(QWidget* owner);

// The colour model: hue, saturation and value in [0, 1], with sine-shaped hue ramps.
void ColorBrowser_HsvToRgb(float h, float s, float v, float* r, float* g, float* b);
void ColorBrowser_RgbToHsv(float r, float g, float b, float* h, float* s, float* v);

// The implementation; its members are open so that tests can drive the controls.
class TRUIVCL_ColorBrowser_D final : public QDialog, public TRUIVCL_ColorBrowser {
 public:
  explicit TRUIVCL_ColorBrowser_D(QWidget* owner);
  ~TRUIVCL_ColorBrowser_D() override;

  float GetGamma() override;
  float SetGamma(float gamma) override;
  void GetColor(float* rgba) override;
  void SetColor(const float* rgba) override;
  void Show(int modal) override;
  void ShowAt(int left, int top, int modal) override;
  QWidget* GetHandle() override { return this; }
  bool Picked() override;

  void UpdateUI(TRUI_Control* source, const float* rgba);
  void OnValueChange(TRUI_Control* sender);
  void OnModeClick(TRUI_Control* box);
  void OnOkCancelClick(TRUI_Control* button);
  void AttachChangeCallbacks();
  void UpdateRedStrip();
  void UpdateGreenStrip();
  void UpdateBlueStrip();
  void UpdateAlphaStrip();
  void UpdateHueStrip();
  void UpdateSatStrip();
  void UpdateValStrip();
  void UpdateXYField();
  static int PaintSwatch(void* user, TRUI_Control* control, const TRUI_PaintContext& context);
  static int PaintSliderStrip(void* user, TRUI_Control* control, const TRUI_PaintContext& context);
  static int PaintXYField(void* user, TRUI_Control* control, const TRUI_PaintContext& context);

  // A value as the byte shown on screen: pow(c, 1/gamma) scaled to 0..255.
  uint8_t DisplayByte(float c) const;

  // The picture of one slider or of the field: a 32-bit bitmap (blue, green, red, 0).
  struct Picture {
    gdi::HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    int width = 0, height = 0;
  };

  TRUI_VCL_Form host;
  float startColor[4];
  float color[4];
  float displayExponent = 1.0f;
  int mode = 5;
  TRUI_CheckBox checkRed, checkGreen, checkBlue;
  TRUI_Button labelAlpha;
  TRUI_CheckBox checkHue, checkSat, checkVal;
  TRUI_Panel panel;
  TRUI_Rollout rollout;
  TRUI_Button buttonOk, buttonCancel;
  bool okClicked = false;  // since the last Show
  TRUI_Button swatchStart, swatchCurrent;
  TRUI_XYController field;
  TRUI_TrackBar sliderRed, sliderGreen, sliderBlue, sliderAlpha, sliderHue, sliderSat, sliderVal;
  // The seven strips in slider order, then the field picture.
  Picture pictures[8];

 private:
  TRUI_TrackBar* Sliders(int index);
  TRUI_CheckBox* ModeBox(int mode);
  // Index in `pictures` of a slider or the field, -1 for other controls.
  int PictureIndex(const TRUI_Control* control) const;
  Picture& SizedPicture(int index, int width, int height);
  void Put(Picture& picture, int x, int y, float r, float g, float b);
  // Draws a picture stretched over a control's screen rectangle.
  void StretchPicture(const Picture& picture, gdi::HDC canvas, const TRUI_Rect& rect);
  gdi::HDC pictureDc_ = nullptr;
};
