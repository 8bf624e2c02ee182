// The window of a desktop icon (a device's terminal, a graph's window) as the
// icon sees it. The windows themselves are widgets; the icon reaches them only
// through this interface, so icons build and test without a display.
#pragma once

#include <QString>

class QObject;

namespace lumora {

class IPlacedWindow;
class TLumIcon;

class IItemForm {
public:
    virtual ~IItemForm() = default; // deleting the interface deletes the window

    virtual QObject* getForm() = 0;      // the window itself
    virtual QObject* getMenuItems() = 0; // the window's main menu bar, or null when it has none
    virtual void setIcon(TLumIcon* icon) = 0;
    virtual TLumIcon* getIcon() const = 0;
    virtual void updateActions() = 0;                     // from the state of its device or devices
    virtual void setStorageMode(int acquisitionMode) = 0; // caption through makeStoringCaption

    // What the icon does to the window itself.
    virtual IPlacedWindow& placement() = 0;
    virtual QString caption() const = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void closeWindow() = 0;
};

// The caption up to ", Storing" with, for mode 2 (display only), the suffix
// ", Storing to DISPLAY Only.".
QString makeStoringCaption(int acquisitionMode, const QString& caption);

} // namespace lumora
