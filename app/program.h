#pragma once
// The whole program as the executable runs it: the application, the key-state filter, the
// visual style, the windows in their order, the message loop and an orderly end. The
// executable's main only calls LunedraMain; an end-to-end test calls it too and drives the
// real windows from `started`.

#include <functional>

// Runs the program with its command line (argv[1], when given, names a scene file to open)
// and returns its exit status. `started`, when given, runs once on the window thread as soon
// as the message loop runs with the main window shown. One call per process: the application
// object it makes is the process's only one.
int LunedraMain(int argc, char** argv, const std::function<void()>& started = {});
