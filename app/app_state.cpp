/*
 * Defines the program-wide references, null until start-up fills them, and the guard that stops a
 * running render.
 */
#include "app/app_state.h"

#include "render/render_manager.h"

TFormMain* FormMain = nullptr;
T_Scene3D* MainScene = nullptr;
T_RenderManager* MainRenderManager = nullptr;
T_Displayer3D* GdiDisplayer = nullptr;
T_Displayer3D* Dx9Displayer = nullptr;
T_Displayer3D** CurrentDisplayer = &Dx9Displayer;
int DrawingEnabled = 1;

void StopRenderForSceneChange() {
  if (MainRenderManager && MainRenderManager->IsRendering()) MainRenderManager->StopAndWait();
}
