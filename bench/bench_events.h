#pragma once
// Waiting in the benchmarks that drive the program's windows: the event loop runs while a
// condition is awaited, as it would between a person's clicks.

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QThread>

// Seconds since `from` on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Runs the event loop until `done` holds or `seconds` pass; false on time-out.
inline bool WaitForEvents(const std::function<bool()>& done, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (SecondsSince(start) > seconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!done()) QThread::usleep(200);
  }
  return true;
}
