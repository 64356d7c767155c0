#pragma once
// The Qt side of the key table (platform/keys.h): an event filter, installed once on the
// application, that records every key and mouse-button press and release, the modifier and
// button state that mouse events carry, and the cursor's global position, and clears the
// table when the application stops being active, when one of its windows hides and when the
// active window changes (releases may then reach none of its windows). It never consumes an
// event.

#include <QObject>

namespace keys {

class KeyStateFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The Windows virtual-key code of a Qt key (keypad digits and operators with `keypad`),
// 0 when it has none.
int VirtualKeyFromQt(int qtKey, bool keypad);

}  // namespace keys
