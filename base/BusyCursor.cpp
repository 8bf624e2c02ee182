#include "base/BusyCursor.h"

namespace lumora {

namespace {

// Main thread only, like the cursor it stands for.
BusyCursorHook& hook()
{
    static BusyCursorHook installed;
    return installed;
}
int depth = 0;

} // namespace

void setBusyCursorHook(BusyCursorHook newHook)
{
    hook() = std::move(newHook);
}

TBusyCursor::TBusyCursor()
{
    if (depth++ == 0 && hook())
        hook()(true);
}

TBusyCursor::~TBusyCursor()
{
    if (--depth == 0 && hook())
        hook()(false);
}

bool TBusyCursor::isBusy()
{
    return depth > 0;
}

} // namespace lumora
