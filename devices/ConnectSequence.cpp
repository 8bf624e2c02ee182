#include "devices/ConnectSequence.h"

#include "base/Global.h"
#include "devices/DeviceGuard.h"
#include "devices/DeviceProcessing.h"
#include "link/PortClasses.h"
#include "platform/Dialogs.h"

#include <optional>

namespace lumora {

namespace {

// What the instrument needs between its wake-up and the identify command.
constexpr int identifyPauseMs = 500;

} // namespace

bool refuseConnectNow(TDevice* device, const std::function<void(const QString&)>& status)
{
    const auto noConnection = [&status] {
        if (status)
            status(QStringLiteral("No Connection"));
    };
    if (TDevice::refusedWhileWorkMustEnd()) {
        noConnection();
        return true;
    }
    if (!device || !device->isDisconnecting())
        return false;
    noConnection();
    device->tellStillDisconnecting();
    return true;
}

ConnectOutcome connectAndIdentify(
    TDevice* target, bool loadCalibration, const std::function<void(const QString&)>& status)
{
    const auto say = [&status](const char* text) {
        if (status)
            status(QString::fromLatin1(text));
    };
    // Every wait below serves events: the device may be deleted meanwhile,
    // or its line lost (the device tells the user so itself).
    TDeviceGuard device(target);
    if (!device)
        return ConnectOutcome::DeviceGone;
    const TDevice::InUse inUse(target);
    if (refuseConnectNow(device.get(), status))
        return ConnectOutcome::Disconnecting;
    // Once the roads that let the instruments go have begun, nothing new is
    // opened (see below): the port stays as it is.
    if (device->waitsEnding()) {
        say("No Connection");
        return ConnectOutcome::Disconnecting;
    }
    const int linesLostBefore = device->linesLost();
    const int disconnectsBefore = device->disconnectsBegun();
    const auto interrupted = [&]() -> std::optional<ConnectOutcome> {
        if (!device)
            return ConnectOutcome::DeviceGone;
        if (device->linesLost() != linesLostBefore) {
            say("No Connection");
            return ConnectOutcome::LineLost;
        }
        // The user disconnected the device while this Connect waited: the
        // instrument was put to sleep on purpose, and neither a later step
        // nor "Connect Anyway?" may wake it again.
        if (device->disconnectsBegun() != disconnectsBefore) {
            say("No Connection");
            return ConnectOutcome::Disconnecting;
        }
        // Nor when the device is about to go (the program closes, another
        // desktop file opens): that road ended this Connect's waits. The
        // port this Connect opened is let go as a Disconnect lets it go (the
        // instrument it woke put to sleep again, the port closed), at once,
        // so that whether that road goes on or is cancelled (its file dialog
        // cancelled), the instrument is never left shown connected and
        // never identified.
        if (device->waitsEnding()) {
            device->disconnect();
            say("No Connection");
            return device ? ConnectOutcome::Disconnecting : ConnectOutcome::DeviceGone;
        }
        return std::nullopt;
    };
    say("Connecting");
    const bool woken = device->connect(false);
    if (const auto end = interrupted())
        return *end;
    if (!woken) {
        say("Could not Connect");
        return ConnectOutcome::NotConnected;
    }
    say("Indentifying");
    delay(identifyPauseMs);
    if (const auto end = interrupted())
        return *end;
    const bool identified = device->identify();
    if (const auto end = interrupted())
        return *end;
    if (!identified) {
        say("Could not Identify Device");
        return ConnectOutcome::NotIdentified;
    }
    say("Port Open");
    device->initialize(loadCalibration, true);
    if (const auto end = interrupted())
        return *end;
    // The capture records the instrument's bytes; a closed port has none.
    if (device->isConnected())
        device->startRawCapture(device->captureSerial());
    return ConnectOutcome::Identified;
}

bool connectAnyway(TDevice* target)
{
    TDeviceGuard device(target);
    if (!device || device->waitsEnding() || refuseConnectNow(device.get()))
        return false;
    // Without the port nothing would follow: no bytes, no message, only an
    // icon that stays closed. Between the failure and the answer the user may
    // have plugged the adapter back in, so it is tried once more.
    TPort* port = device->getPort();
    const bool open = port && port->isComOpen() && !port->isShuttingDown();
    if (port && port->isComPort() && !open && !port->open() && device) {
        device->initialize(false, false);
        port->showOpenFailure();
        return false;
    }
    if (!device)
        return false;
    device->initialize(false, false);
    if (!device)
        return false;
    if (device->isConnected())
        device->startRawCapture(device->captureSerial());
    return device && device->isConnected();
}

} // namespace lumora
