// The device base: attaching a port, waking and identifying the instrument,
// and disconnecting.
#include "devices/DeviceProcessing.h"

#include "base/Global.h"
#include "devices/DeviceWindows.h"
#include "link/PortClasses.h"
#include "link/RawCaptureFile.h"
#include "platform/Dialogs.h"

namespace lumora {

void TDevice::setPort(TPort* newPort)
{
    if (port && port != newPort) {
        port->clearQueue();
        port->setDataHandler(nullptr);
        port->setDevice(nullptr);
    }
    port = newPort;
    if (port) {
        port->setDevice(this);
        port->setDataHandler(&handoverEntry_);
        if (debugEnabled)
            debugLog(QStringLiteral("Port Set"));
        port->clearQueue();
        if (initCommand)
            port->addCommand(initCommand.get());
    }
    if (terminalForm)
        terminalForm->setPort(port);
    refreshAllIcons();
}

bool TDevice::connect(bool force)
{
    connected = false;
    if (!port)
        return false;
    if (!port->open()) {
        // A file port may delete itself when it closes without a device; this
        // one has a device, so it stays.
        port->close();
        return false;
    }
    if (port->isFilePort()) {
        connected = true;
        return true;
    }
    if (!idInfo)
        return false;
    TCommandCollection& wakeUps = *idInfo->wakeUpCommands;
    for (int i = 0; i < wakeUps.count() && !connected; ++i) {
        const int result = sendCommand(wakeUps.getCommand(i), nullptr, 0, true);
        if (result > 0 || force)
            connected = true;
    }
    return connected;
}

bool TDevice::identify()
{
    if (!port || !port->isComOpen() || !idInfo || idInfo->identifyCommands->count() == 0)
        return false;
    TCommandCollection& commands = *idInfo->identifyCommands;
    bool ok = true;
    for (int i = 0; i < commands.count() && ok; ++i)
        ok = sendCommand(commands.getCommand(i), nullptr, 0, true) != 0;
    return ok;
}

void TDevice::disconnect()
{
    if (!isConnected())
        return;
    port->clearQueue();
    port->setDataHandler(nullptr);
    TDataCollection* sets = getDataSets();
    bool declined = false;
    if (sets && sets->hasUnsavedData()) {
        sets->save(true);
    } else if (port->rawCaptureNeedsSaving()) {
        if (dialogs().message(
                QStringLiteral("Raw data has been captured for ") + serial + QStringLiteral(". Save it?"),
                QStringLiteral("Lumora"), ButtonsYesNo, MessageIcon::Information)
            == ButtonYes) {
            if (sets)
                sets->save(true);
        } else {
            declined = true;
        }
    }
    // A capture left in the temporary folder that the user declined, or that
    // recorded nothing, would only be offered as lost data at the next start.
    port->stopRawCapture();
    if (declined || !rawCaptureHoldsBytes(port->captureName()))
        port->discardRawCapture();
    port->close();
}

} // namespace lumora
