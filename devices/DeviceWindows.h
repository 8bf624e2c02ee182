// The windows a device opens for the user, seen from the core: its terminal
// (the device's item window) and its instrument file explorer. The desktop
// registers the factories that make them; without a display there are none,
// and the device simply has no such window.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace lumora {

class IItemForm;
class TDevice;
class TPort;

// What the device needs of its terminal window.
class ITerminalWindow {
public:
    virtual ~ITerminalWindow() = default;
    virtual void addData(const uint8_t* bytes, int length) = 0; // shown as it arrived
    virtual void setPort(TPort* port) = 0;
    virtual void setupViews(int hexWrapCount, const QString& wrapText) = 0;
};

// What the device needs of its file explorer.
class IExplorerWindow {
public:
    virtual ~IExplorerWindow() = default;
    virtual void setCaption(const QString& caption) = 0;
    virtual void beginListing(const QString& folder) = 0;
    virtual void addEntry(const QString& name, const QString& size, const QString& modified) = 0;
    virtual void endListing(const QString& summary) = 0;
    // A listed name that could not be used on this computer was left out.
    virtual void entryRefused(const QString& name) { (void)name; }
    virtual void showWindow() = 0;
    virtual void closeWindow() = 0;
};

using TerminalFactory = std::function<IItemForm*(TDevice* device)>;
using ExplorerFactory = std::function<std::unique_ptr<IExplorerWindow>(TDevice* device)>;

void setTerminalFactory(TerminalFactory factory);
void setExplorerFactory(ExplorerFactory factory);
IItemForm* makeTerminalWindow(TDevice* device);                       // none without a factory
std::unique_ptr<IExplorerWindow> makeExplorerWindow(TDevice* device); // none without a factory

} // namespace lumora
