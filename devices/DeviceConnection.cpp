// The device base: attaching a port, waking and identifying the instrument,
// and disconnecting.
#include "devices/DeviceProcessing.h"

#include "base/Global.h"
#include "devices/DeviceWindows.h"
#include "link/PortClasses.h"
#include "link/RawCaptureFile.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>

namespace lumora {

void TDevice::setPort(TPort* newPort)
{
    if (port != newPort) {
        finishAnswerToCancel(false); // the new port's instrument has nothing to answer
        listing_.reset();
    }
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
    const InUse inUse(this);
    connected = false;
    // Once the roads that let the instrument go have begun, nothing new
    // opens: a port opened now would never be woken or identified.
    if (!port || waitsEnding_)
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
    const InUse inUse(this);
    if (!port || !port->isComOpen() || !idInfo || idInfo->identifyCommands->count() == 0)
        return false;
    TCommandCollection& commands = *idInfo->identifyCommands;
    bool ok = true;
    for (int i = 0; i < commands.count() && ok; ++i)
        ok = sendCommand(commands.getCommand(i), nullptr, 0, true) != 0;
    return ok;
}

TDevice::DisconnectSpan::DisconnectSpan(TDevice& device) : device_(&device)
{
    ++device.disconnectsBegun_;
    if (device.port)
        device.disconnectHold_ = std::make_unique<TPort::Hold>(*device.port);
}

TDevice::DisconnectSpan::~DisconnectSpan()
{
    if (device_)
        device_->releaseDisconnectingPort();
}

bool TDevice::DisconnectSpan::write(const char* bytes, int count) const
{
    return device_ && device_->disconnectHold_ && device_->disconnectHold_->write(bytes, count);
}

void TDevice::disconnect()
{
    if (!isConnected()
        || disconnectRefusedInsideWorkThatMustEnd()) // closed, a Disconnect under way, or refused
        return;
    const DisconnectSpan span(*this);
    closeConnection();
}

bool TDevice::disconnectRefusedInsideWorkThatMustEnd() const
{
    return workThatMustEndAround() && refusedWhileWorkMustEnd();
}

void TDevice::endDisconnectUnderWay()
{
    if (!disconnectHold_)
        return;
    closeConnection();
    releaseDisconnectingPort();
}

void TDevice::releaseDisconnectingPort()
{
    disconnectHold_.reset();
    toldDisconnecting_ = false; // the next Disconnect tells again
}

void TDevice::closeConnection()
{
    if (closingConnection_ || !hasOpenComPort())
        return;
    scriptRunning_ = false; // its end could never be known on this line again
    // The save and the question serve events, and one of them may delete
    // the device: its destructor then closes the port itself.
    const TDeviceGuard self(this);
    closingConnection_ = true;
    const auto done = qScopeGuard([&self] {
        if (self)
            self->closingConnection_ = false;
    });
    TPort* const closing = port;
    closing->clearQueue();
    closing->setDataHandler(nullptr);
    TDataCollection* sets = getDataSets();
    bool declined = false;
    bool saveFell = false; // cancelled, or a file (the capture's among them) failed
    // Records that the going of what showed them offered already, and that
    // stayed unsaved, are not offered again: they, and the capture beside
    // them, wait for the recovery.
    const bool leftForRecovery = sets && sets->hasUnsavedData() && !sets->hasUnsavedDataToOffer();
    if (sets && sets->hasUnsavedDataToOffer()) {
        saveFell = !sets->save(true);
    } else if (!leftForRecovery && closing->rawCaptureNeedsSaving()) {
        if (askBeforeDiscarding(
                QStringLiteral("Raw data has been captured for ") + serial + QStringLiteral(". Save it?"),
                QStringLiteral("Lumora"), ButtonsYesNo, MessageIcon::Information)
            == ButtonYes) {
            if (self && sets)
                saveFell = !sets->save(true);
        } else {
            declined = true;
        }
    }
    if (!self)
        return;
    // A capture in the temporary folder is kept beside records still unsaved,
    // and whenever the save did not go through (a capture that could not
    // move is still there), for the recovery at the next start. Declined,
    // empty, or saved with everything else (a save moves the capture out of
    // the folder when the user wants it), it would only come back as lost
    // data. A capture in the user's own folder is never removed.
    closing->stopRawCapture();
    const bool unsavedBeside = sets && sets->hasUnsavedData();
    if (declined || !(unsavedBeside || saveFell) || !rawCaptureHoldsBytes(closing->captureName()))
        closing->discardRawCapture();
    closing->close();
}

void TDevice::lineLost()
{
    ++linesLost_;
    connected = false;
    scriptRunning_ = false;      // its end could never be known on this line again
    finishAnswerToCancel(false); // nothing more comes on this line
    listing_.reset();
    refreshAllIcons();
    if (portClosingReporters_ > 0 || applicationClosing)
        return; // the operation under way says it
    const QString text = QStringLiteral("Error: The port ") + (port ? port->name() : QString())
        + QStringLiteral(" closed: the line to ") + getName()
        + QStringLiteral(" was lost.\rReconnect once the instrument is back.");
    // Shown once the reader's hand-over that brought the news has returned,
    // so the box holds nothing up.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        showMessage(text, QStringLiteral("Lumora"), MessageIcon::Error);
        return;
    }
    QTimer::singleShot(0, app, [text] {
        if (!applicationClosing)
            showMessage(text, QStringLiteral("Lumora"), MessageIcon::Error);
    });
}

} // namespace lumora
