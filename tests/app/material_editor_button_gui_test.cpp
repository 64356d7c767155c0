// The main window's Material button and Render > Material... open the material editor.

#include <QAction>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/main_form.h"
#include "app/material_editor_form.h"
#include "scene/prim_round.h"
#include "scene/scene3d.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/widgets_test_main.h"

namespace {

// Each window the main form shows modally goes to onModal, which plays the user: it notes the
// edited material, moves the level bar to 0 and closes.
TEST(MaterialEditorButton, OpensTheSelectedObjectsOwnMaterialModally) {
  ScriptedDialogs dialogs;
  auto* form = new TFormMain;
  auto* editor = new TForm_Material_Editor;
  EXPECT_EQ(Form_Material_Editor, editor);

  T_Material* seen = nullptr;
  dialogs.onModal = [&](QWidget* window) {
    EXPECT_EQ(window, editor);
    seen = editor->EditedMaterial;
    window->show();
    editor->TrackBar_Spec_Level->setValue(0);  // level 2
    window->close();
    return 0;
  };
  // With nothing selected, or with the selected object on the default material at index 0, the
  // button opens no editor.
  form->Button_OpenMaterialEditor->click();  // nothing selected
  MainScene->AddObject(new T_GeomSphere(10.0f, 8), 0);
  MainScene->SetSelected(0);
  form->Button_OpenMaterialEditor->click();  // the default material
  EXPECT_TRUE(dialogs.modals.empty());

  T_Material* material = nullptr;
  const int index = MainScene->AddMaterial(&material);
  MainScene->AddObject(new T_GeomSphere(10.0f, 8), index);
  MainScene->SetSelected(1);
  // The Render > Material... command opens the same editor for the second sphere's own material.
  form->RenderSettings2->trigger();
  ASSERT_EQ(dialogs.modals.size(), 1u);
  EXPECT_EQ(seen, material);
  T_MaterialParams params;
  material->GetParams(&params);
  EXPECT_FLOAT_EQ(params.SpecularLevel, 2.0f);
  // Closing stores the edit and clears the editor's material.
  EXPECT_EQ(editor->EditedMaterial, nullptr);

  form->Button_OpenMaterialEditor->click();
  EXPECT_EQ(dialogs.modals.size(), 2u);
  delete editor;
  // Deleting the editor clears the global that points at it.
  EXPECT_EQ(Form_Material_Editor, nullptr);
  delete form;
  ReleaseProgramState();
}

}  // namespace
