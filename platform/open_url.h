#pragma once
// Opening a web page in the system's browser, in place of the shell's "open" verb. Only an
// absolute https address with a host and no control characters is handed on, and never to a
// shell: a link downloaded from outside must not be able to start a program or open a file.

#include <string_view>

namespace open_url {

// True for an address that may be opened: absolute, scheme https, a host, no control
// characters (C0, DEL, C1) and nothing that a strict URL parser refuses.
bool IsSafeWebAddress(std::u16string_view address);

// Opens the address through QDesktopServices when it is safe; false when it was refused or
// the system could not open it. On the window thread.
bool Open(std::u16string_view address);

}  // namespace open_url
