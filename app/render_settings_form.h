#pragma once
// The render-settings window: image size, sub-samples per pixel, reconstruction filter with its
// tension and radius, indirect-light depth, bucket size, sky colour and sky-light quality,
// each section a rollout. Every change is written straight into the scene's settings; the main
// window reads the controls when it renders or saves, and loads them from the scene after New
// and Open.

#include <cstdint>

#include <QWidget>

#include "scene/render_settings.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;
class TRUIVCL_ColorBrowser;
class TUIPanel;
class TUIRolloutFloaterVCL;
class TUISpinnerVCL;

class TForm_RenderSettings final : public QWidget {
 public:
  // A tool window; the program makes the main window its parent, so it stays above it.
  explicit TForm_RenderSettings(QWidget* parent = nullptr);
  ~TForm_RenderSettings() override;
  TForm_RenderSettings(const TForm_RenderSettings&) = delete;
  TForm_RenderSettings& operator=(const TForm_RenderSettings&) = delete;

  // ---- Called by the main window ----
  // A complete record: the scene's, with every value the user chose in the window taken
  // from its control. A value the user left alone stays as stored, also where its control can
  // only show it clamped or rounded (a size beyond the spinners' range, a bucket size between
  // the items, a sky colour between the panel's 8-bit steps).
  void ReadSettings(T_RenderSettings* out) const;
  // Shows the scene's settings without writing them back.
  void LoadFromScene();
  // The width and height of the record ReadSettings gives.
  int GetRenderWidth() const;
  int GetRenderHeight() const;

  // ---- Internal ----
  // Record to controls; every control then holds the program's value, not the user's.
  void ShowSettings(const T_RenderSettings& settings);
  // The sky colour (a window colour, 0x00BBGGRR) picked in the colour browser; the colour
  // given when the pick is cancelled.
  uint32_t PickColor(uint32_t color);

  // ---- Handlers ----
  void FormCreate();
  void OnSizeChange(TUISpinnerVCL* spinner);
  void On_Change_RenderSettings();
  void Panel_EnvColorClick();
  void TrackBar_SkyLightQualityChange();

  // ---- Controls of the form description ----
  QGroupBox* GroupBox_WH;
  QLabel* Label1;
  QLabel* Label2;
  QGroupBox* GroupBox_GI;
  QLabel* Label4;
  QSlider* TrackBar_GILevel;
  QGroupBox* GroupBox_SS;
  QLabel* Label3;
  QComboBox* ComboBox_FilterType;
  QLabel* Label5;
  QComboBox* ComboBox_FilterPow;
  QLabel* Label6;
  QComboBox* ComboBox_SamplePerPixel;
  QLabel* Label7;
  QGroupBox* GroupBox_Thr;
  QComboBox* ComboBox_ThreadBlockSize;
  QLabel* Label8;
  QGroupBox* GroupBox_SkyLight;
  TUIPanel* Panel_EnvColor;
  QLabel* Label_SkyLightQuality;
  QSlider* TrackBar_SkyLightQuality;

  // ---- Made at run time ----
  TUIRolloutFloaterVCL* Floater = nullptr;
  TUISpinnerVCL* Spinner_Width = nullptr;
  TUISpinnerVCL* Spinner_Height = nullptr;
  TUISpinnerVCL* Spinner_FilterRadius = nullptr;
  uint8_t Updating = 0;
  // The fields of the record whose list, track bar or colour panel the user chose since the
  // last ShowSettings, also where the choice is the value shown: an item activated, an action
  // on a track bar, a colour picked (the spinners keep their own flag,
  // TUISpinnerVCL::IsUserValue).
  enum UserField : uint32_t {
    kUserSamples = 1,
    kUserFilter = 2,
    kUserGILevel = 4,
    kUserBucket = 8,
    kUserEnvColor = 16,
    kUserSkyQuality = 32,
  };
  uint32_t UserFields = 0;

  // The window's colour browser, made on first pick and kept as long as the window (which
  // lives as long as the program).
  TRUIVCL_ColorBrowser* ColorBrowser = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Stores the controls' record in the scene, unless the window is filling its controls.
  void StoreSettings();
  // A control changed: the user's change of `field` unless the window is filling its controls;
  // then StoreSettings.
  void UserChanged(uint32_t field);
  // The user acted on the control of `field`, whether or not its value changed: the field is
  // the user's from now on (stored at once when it was not yet).
  void UserActed(uint32_t field);
  uint32_t PanelColor() const;
  void SetPanelColor(uint32_t color);
};

extern TForm_RenderSettings* Form_RenderSettings;

// The filter code of a filter-type item and a tension item (0x10001 for the empty type item
// and for a shape whose tension item is outside 0..8).
int32_t RenderSettings_FilterCode(int filterItem, int tensionItem);
// The tension item that shows the power in a filter code's low 16 bits; -1 for none.
int RenderSettings_TensionItem(int32_t filterCode);
// The bucket-size item of a bucket size (its highest set bit); -1 for none.
int RenderSettings_BucketItem(int32_t bucketSize);
// The linear sky colour of a panel colour (0x00BBGGRR): each byte / 255 raised to 2.2, alpha 1.
T_Vector4f RenderSettings_LinearSky(uint32_t panelColor);
