#pragma once
// A label that answers clicks, as a VCL label's OnClick does: a left-button release over the
// label runs the handler. Qt labels have no click signal of their own.

#include <functional>

class QLabel;

// Runs `handler` on every click of `label`, for as long as the label lives.
void OnLabelClick(QLabel* label, std::function<void()> handler);
