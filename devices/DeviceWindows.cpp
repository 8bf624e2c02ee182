#include "devices/DeviceWindows.h"

namespace lumora {

namespace {
// Set once at start-up by the desktop (or by a test), read on the main thread.
TerminalFactory& terminalFactory()
{
    static TerminalFactory factory;
    return factory;
}
ExplorerFactory& explorerFactory()
{
    static ExplorerFactory factory;
    return factory;
}
} // namespace

void setTerminalFactory(TerminalFactory factory)
{
    terminalFactory() = std::move(factory);
}
void setExplorerFactory(ExplorerFactory factory)
{
    explorerFactory() = std::move(factory);
}

IItemForm* makeTerminalWindow(TDevice* device)
{
    return terminalFactory() ? terminalFactory()(device) : nullptr;
}

std::unique_ptr<IExplorerWindow> makeExplorerWindow(TDevice* device)
{
    return explorerFactory() ? explorerFactory()(device) : nullptr;
}

} // namespace lumora
