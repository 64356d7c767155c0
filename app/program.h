#pragma once
// The whole program as the executable runs it: the application, the key-state filter, the
// visual style, the windows in their order, the message loop and an orderly end. The
// executable's main only calls LunedraMain; an end-to-end test calls it too and drives the
// real windows from `started`.

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TFormMain;

// Runs the program with its command line (argv[1], when given, names a scene file to open)
// and returns its exit status. `started`, when given, runs once on the window thread as soon
// as the message loop runs with the main window shown. One call per process: the application
// object it makes is the process's only one.
int LunedraMain(int argc, char** argv, const std::function<void()>& started = {});

// The program's eight windows in their order of creation: the main window, the material
// editor, the transform tool, the geometry window, the render settings, the frame buffer, the
// asset list and the About box. Every window but the first is a child window of the main
// window, so it stays above it (app/owned_window.h). They are held here alone and destroyed
// in the reverse order: each child goes before the main window, so Qt never deletes one on
// its own.
class ProgramWindows {
 public:
  ProgramWindows() = default;
  ~ProgramWindows();
  ProgramWindows(const ProgramWindows&) = delete;
  ProgramWindows& operator=(const ProgramWindows&) = delete;

  // Creates the windows; the main window's start-up runs before any other window exists. A
  // failure part-way leaves the windows made so far to Destroy.
  void Create();
  void Destroy();
  TFormMain* Main() const;

 private:
  std::vector<std::unique_ptr<QWidget>> windows_;
};
