// The busy (hourglass) cursor during long work. The core marks the work with a
// `TBusyCursor` on the stack; the desktop installs the hook that shows the
// cursor. Nested marks show it once; without a hook nothing is shown.
#pragma once

#include <functional>

namespace lumora {

using BusyCursorHook = std::function<void(bool busy)>;
void setBusyCursorHook(BusyCursorHook hook); // empty: none

class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

    static bool isBusy();
};

} // namespace lumora
