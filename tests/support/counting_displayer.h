#pragma once
// A viewport driver that counts the draws asked of it and passes them on to the driver that
// was current when it was made; it is the current driver while it lives.

#include "app/app_state.h"
#include "viewport/displayer.h"

class CountingDisplayer final : public T_Displayer3D {
 public:
  CountingDisplayer() : inner_(*CurrentDisplayer), current_(CurrentDisplayer) { CurrentDisplayer = &self_; }
  ~CountingDisplayer() override { CurrentDisplayer = current_; }
  CountingDisplayer(const CountingDisplayer&) = delete;
  CountingDisplayer& operator=(const CountingDisplayer&) = delete;

  void Draw(T_Scene3D* scene, T_Viewport3DView* view, gdi::HWND window, gdi::POINT cursor) override {
    ++draws;
    if (inner_ != nullptr) inner_->Draw(scene, view, window, cursor);
  }
  int draws = 0;

 private:
  T_Displayer3D* inner_;
  T_Displayer3D** current_;
  T_Displayer3D* self_ = this;
};
