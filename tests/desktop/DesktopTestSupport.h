// What the desktop tests put on a desktop: test devices made by a device
// factory (type "Nereon"; every other type is unknown), fake graphs made by a
// graph factory, and item windows that only remember what they were told.
#pragma once

#include "../devices/TestDevice.h"

#include "../support/FakeItemWindow.h"
#include "base/Global.h"
#include "desktop/Preferences.h"
#include "frame/IconClasses.h"
#include "frame/ItemWindow.h"
#include "platform/ComPortTable.h"
#include "platform/RegDef.h"

#include <QRect>
#include <QSize>

namespace lumora::test {

class FakeGraph : public TLumIcon {
public:
    FakeGraph()
    {
        setIconType(iconGraph);
        setImagePath(QStringLiteral("Icons/Graph32.bmp"));
    }
    void Setup() override { }
    IItemForm* getItemWindow() override
    {
        if (!getItemForm())
            setItemForm(new FakeItemWindow);
        return getItemForm();
    }
    bool deleteData(bool) override { return true; }
};

class TestDeviceFactory : public IDeviceFactory {
public:
    TLumIcon* createDevice(const QString& deviceType, TIconCollection& collection) override
    {
        if (deviceType != QStringLiteral("Nereon"))
            return nullptr;
        auto* device = new TestDevice;
        device->setImagePath(QStringLiteral("Devices/Nereon/Nereon2.bmp"));
        collection.addIcon(device);
        return device;
    }
};

class FakeGraphFactory : public IGraphFactory {
public:
    TLumIcon* createGraph() override { return new FakeGraph; }
    IItemForm* createGraphWindow(TLumIcon*) override { return new FakeItemWindow; }
    QString getSourceFile(const TLumIcon*) const override { return {}; }
    void setSourceFile(TLumIcon*, const QString&) override { }
    void showWindow(TLumIcon*) override { }
};

// Installs both icon factories, and terminal windows that only remember, for one scope.
class FactoriesGuard {
public:
    FactoriesGuard()
    {
        TIconCollection::setDeviceFactory(&devices);
        TIconCollection::setGraphFactory(&graphs);
        setTerminalFactory([](TDevice*) { return new FakeItemWindow; });
    }
    ~FactoriesGuard()
    {
        TIconCollection::setDeviceFactory(nullptr);
        TIconCollection::setGraphFactory(nullptr);
        setTerminalFactory(nullptr);
    }
    TestDeviceFactory devices;
    FakeGraphFactory graphs;
};

// What one desktop test leaves for the next to undo: the port mapping, the
// screen size, the closing and modified flags and the preferences.
inline void resetDesktopState(int comNumber)
{
    ComPortTable::setDevicePath(comNumber, QString());
    setScreenSizeOverride(QSize());
    applicationClosing = false;
    desktopModified = false;
    preferences() = TPreferences{};
}

} // namespace lumora::test
