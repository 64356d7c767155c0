#pragma once
// The process-wide state of the program, owned by the main window's unit: the one scene, the
// one render manager, the two viewport drivers and which of them draws. Every window reaches
// the scene and the render manager through these references, on the window thread only.

class T_Scene3D;
class T_RenderManager;
class T_Displayer3D;
class TFormMain;

extern TFormMain* FormMain;
extern T_Scene3D* MainScene;
extern T_RenderManager* MainRenderManager;
extern T_Displayer3D* GdiDisplayer;
extern T_Displayer3D* Dx9Displayer;  // null when the hardware driver could not be made
// Designates one of the two references above (not the driver itself), so that before start-up
// has made the drivers the current driver reads as none.
extern T_Displayer3D** CurrentDisplayer;
extern int DrawingEnabled;  // 0 suppresses every viewport redraw while a render starts

// One render at a time, and never a scene change under a render: every command that changes
// what a running render reads (objects, materials, textures, settings) calls this first. It
// stops the render and waits for its thread; it does nothing when no render runs.
void StopRenderForSceneChange();
