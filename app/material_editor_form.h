#pragma once
// The material editor: diffuse colour and texture, specular colour and texture, the specular
// highlight's level, peak and hillside with a plot of its curve, and the bump texture of the
// selected object's material. The main window hands the material over with SetMaterial and
// shows the window modally; the edits are made on a copy of the material's parameters and
// written back when the window closes. Textures join the scene's asset table at once.

#include <QDialog>
#include <QImage>

#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "scene/material.h"

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class TRUIVCL_ColorBrowser;
class TUIRolloutFloaterVCL;
class TUIRolloutVCL;

// A width x height thumbnail of a texture of the table, as a 32-bit picture (the DIB layout,
// blue in the low byte); null for index 0 and for a texture without a picture.
QImage MakeTextureThumbnail(const T_AssetTable* assets, int textureIndex, int width, int height);

class TForm_Material_Editor : public QDialog {
 public:
  explicit TForm_Material_Editor(QWidget* parent = nullptr);
  ~TForm_Material_Editor() override;
  TForm_Material_Editor(const TForm_Material_Editor&) = delete;
  TForm_Material_Editor& operator=(const TForm_Material_Editor&) = delete;

  // A different material (or null) becomes the edited one and is shown; the same again does
  // nothing.
  void SetMaterial(T_Material* material);
  void ShowMaterial();
  // The parameters the user can change in the window (UserFields, ReadControls).
  enum UserField : uint32_t {
    kUserDiffuse = 1,
    kUserSpecular = 2,
    kUserLevel = 4,
    kUserPeak = 8,
    kUserHillside = 16,
    kUserDiffuseTexture = 32,   // the diffuse colour's alpha says whether it has a texture
    kUserSpecularTexture = 64,  // the same for the specular colour
    kUserAll = 127,
  };
  // Controls to the edited block for `fields`, by default all (colours, specular on, level,
  // peak, hillside).
  void ReadControls(uint32_t fields = kUserAll);
  void DrawSpecularCurve();
  // The colour picked in the colour browser, or `color` itself when cancelled (0x00BBGGRR).
  gdi::COLORREF PickColor(gdi::COLORREF color);
  // The texture chosen in the picture dialog, added to the material's asset table and shown
  // in `image`; 0 when cancelled or nothing is edited.
  int LoadTexture(QLabel* image, float gamma);

  // Handlers.
  void FormCreate();
  void FormClose();
  void TrackBar_Spec_LevelChange();
  void Panel_Diffuse_ColorClick(QFrame* panel);
  void Image_Spec_TexMouseDown(QLabel* image);
  void Load_TextureClick();
  void Clear_TextureClick();
  void Display_TextureClick();
  void Button_LoadHeightTextureClick();

  // A colour panel's colour as a window colour, and setting it.
  static gdi::COLORREF PanelColor(const QFrame* panel);
  static void SetPanelColor(QFrame* panel, gdi::COLORREF color);

  // Controls of the form description.
  QFrame* Panel_Diffuse_Color = nullptr;
  QLabel* Label1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Label3 = nullptr;
  QFrame* Panel_Specular_Color = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Image_Diffuse_Tex = nullptr;
  QLabel* Image_Spec_Tex = nullptr;
  QLabel* Image_Normal_Tex = nullptr;
  QLabel* Image_Spec_Curve = nullptr;
  QSlider* TrackBar_Spec_Level = nullptr;
  QSlider* TrackBar_Spec_Pwr_Dn = nullptr;
  QSlider* TrackBar_Spec_Pwr_Up = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label_Spec_PwrDn = nullptr;
  QLabel* Label_Spec_PwrUp = nullptr;
  dialogs::FileRequest OpenPictureDialog1;
  QMenu* PopupMenu1 = nullptr;
  QAction* Display_Texture = nullptr;
  QAction* Load_Texture = nullptr;
  QAction* Clear_Texture = nullptr;
  QAction* N1 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Label7 = nullptr;
  // The height-texture controls: never shown, they do nothing.
  QPushButton* Button_LoadHeightTexture = nullptr;
  QSlider* TrackBar_Depth_Height = nullptr;
  QSlider* TrackBar_Depth_PixelRadius = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* Label9 = nullptr;
  QLabel* Label10 = nullptr;

  TUIRolloutFloaterVCL* Floater = nullptr;

  // Run-time state.
  T_Material* EditedMaterial = nullptr;
  QLabel* ClickedImage = nullptr;
  T_MaterialParams EditedParams;
  // What the user chose since the material was shown, also where the choice is what the
  // control showed (an action on a bar, a colour picked with Ok): the window writes back only
  // that, so a material looked at and closed keeps what it stored, where the colour panels
  // hold only 8 bits and the bars a thousand steps of the curve.
  uint32_t UserFields = 0;
  QImage NoTexturePicture;
  TRUIVCL_ColorBrowser* ColorBrowser = nullptr;

 protected:
  // Every way the window closes (Ok, Escape, the close box) ends here.
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void SetEditorDefaults();
  // The texture slot the image stands for: 0 diffuse, 1 specular, 2 bump.
  int SlotOf(const QLabel* image) const;
  void ShowThumbnail(QLabel* image, int textureIndex);
  // False when the edited material is gone from the scene (it must not be written then).
  bool EditedMaterialAlive() const;

  gdi::HDC curveDc_ = nullptr;
  gdi::HBITMAP curveBitmap_ = nullptr;
  uint32_t* curveBits_ = nullptr;
};

extern TForm_Material_Editor* Form_Material_Editor;
