#include "devices/ConnectSequence.h"

#include "base/Global.h"
#include "devices/DeviceGuard.h"
#include "devices/DeviceProcessing.h"
#include "link/PortClasses.h"

namespace lumora {

namespace {

// What the instrument needs between its wake-up and the identify command.
constexpr int identifyPauseMs = 500;

} // namespace

ConnectOutcome connectAndIdentify(
    TDevice* target, bool loadCalibration, const std::function<void(const QString&)>& status)
{
    const auto say = [&status](const char* text) {
        if (status)
            status(QString::fromLatin1(text));
    };
    // Every wait below serves events: the device may be deleted meanwhile.
    TDeviceGuard device(target);
    if (!device)
        return ConnectOutcome::DeviceGone;
    say("Connecting");
    if (!device->connect(false)) {
        say("Could not Connect");
        return device ? ConnectOutcome::NotConnected : ConnectOutcome::DeviceGone;
    }
    if (!device)
        return ConnectOutcome::DeviceGone;
    say("Indentifying");
    delay(identifyPauseMs);
    const bool identified = device && device->identify();
    if (!device)
        return ConnectOutcome::DeviceGone;
    if (!identified) {
        say("Could not Identify Device");
        return ConnectOutcome::NotIdentified;
    }
    say("Port Open");
    device->initialize(loadCalibration, true);
    if (!device)
        return ConnectOutcome::DeviceGone;
    // The capture records the instrument's bytes; a closed port has none.
    if (device->isConnected())
        device->startRawCapture(device->captureSerial());
    return ConnectOutcome::Identified;
}

bool connectAnyway(TDevice* target)
{
    TDeviceGuard device(target);
    if (!device)
        return false;
    // Without the port nothing would follow: no bytes, no message, only an
    // icon that stays closed. Between the failure and the answer the user may
    // have plugged the adapter back in, so it is tried once more.
    TPort* port = device->getPort();
    if (port && port->isComPort() && !port->isComOpen() && !port->open() && device) {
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
