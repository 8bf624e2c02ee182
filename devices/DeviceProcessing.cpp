// The device base: construction, base command table, icon operations,
// settings, the port it is bound to, its graphs and the bytes it is handed.
#include "devices/DeviceProcessing.h"

#include "base/BusyCursor.h"
#include "base/Global.h"
#include "base/Progress.h"
#include "devices/CommandParameters.h"
#include "devices/DeviceGuard.h"
#include "devices/DeviceStatus.h"
#include "devices/DeviceWindows.h"
#include "link/FilePrimitives.h"
#include "link/PortClasses.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"

#include <QTimer>

#include <algorithm>
#include <cassert>
#include <list>
#include <utility>
#include <vector>

namespace lumora {

TPortArray* portArray = nullptr;

namespace {

void log(const QString& line)
{
    if (debugEnabled)
        debugLog(line);
}

struct BaseCommandEntry {
    const char* name;
    uint8_t flags;
    int timeoutMs;
    int id;
};

// In the order the device keeps them.
constexpr BaseCommandEntry baseCommandEntries[] = {
    {"Acquire Once", cmdExecute, 0, idAcquireOnce},
    {"Acquire Continuously", cmdExecute, 0, idAcquireContinuously},
    {"Log Once", cmdExecute, 0, idLogOnce},
    {"Log Continuously", cmdExecute, 0, idLogContinuously},
    {"Set up Acquisition...", cmdExecute, 0, idSetupAcquisition},
    {"Set up Logging...", cmdExecute, 0, idSetupLogging},
    {"Stop Collection", cmdExecute, 1000, idStopCollection},
    {"Set Date/Time...", cmdExecute, 2000, idSetDateTime},
    {"Set Baud Rate...", cmdExecute, 2000, idSetBaudRate},
    {"Load Calibration from PC...", cmdExecute, 2000, idLoadCalibrationFromPc},
    {"Load Calibration From Instrument...", cmdExecute, 2000, idLoadCalibrationFromInstrument},
    {"Upgrade Firmware", cmdExecute, 0, idUpgradeFirmware},
    {"Long Break Reset", cmdExecute, 0, idLongBreakReset},
    {"Get Directory", cmdSend | cmdBuild, 2000, idGetDirectory},
    {"cmdDirFileName", cmdSend, 10000, idDirFileName},
    {"cmdDirFileSize", cmdSend, 1000, idDirFileSize},
    {"cmdDirFileTime", cmdSend, 1000, idDirFileTime},
    {"cmdDirFileDone", cmdSend, 1000, idDirFileDone},
    {"cmdGetFile", cmdSend | cmdBuild, 2000, idGetFile},
    {"cmdMoreFile", cmdSend | cmdBuild, 2000, idMoreFile},
    {"cmdCancelGetFile", cmdSend | cmdBuild, 100, idCancelGetFile},
    {"cmdGetFileDone", cmdSend | cmdBuild, 1200, idGetFileDone},
    {"cmdSendFile", cmdSend | cmdBuild, 1200, idSendFile},
    {"cmdSendFileData", cmdSend | cmdBuild, 1200, idSendFileData},
    {"cmdSendFileDone", cmdSend | cmdBuild, 1200, idSendFileDone},
    {"cmdRenameFile", cmdSend | cmdBuild, 1200, idRenameFile},
    {"cmdDeleteFile", cmdSend | cmdBuild, 1200, idDeleteFile},
    {"cmdReadDatFile", cmdSend, 1000, idReadDatFile},
    {"cmdReadDatChannels", cmdSend, 1000, idReadDatChannels},
    {"cmdReadRawFile", cmdSend, 1000, idReadRawFile},
};

// Counts the nesting of hand-overs into this device.
class HandoverScope {
public:
    explicit HandoverScope(int& depth) : depth_(depth) { ++depth_; }
    ~HandoverScope() { --depth_; }
    HandoverScope(const HandoverScope&) = delete;
    HandoverScope& operator=(const HandoverScope&) = delete;

private:
    int& depth_;
};

} // namespace

void plainMessage(const QString& text)
{
    showMessage(text, QStringLiteral("Lumora"), MessageIcon::None);
}

void TDevice::refreshAllIcons()
{
    if (iconCollection && iconCollection->contains(this))
        iconCollection->updateAll();
    else
        updateStatus();
}

bool isSafeInstrumentFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32
            || c.unicode() == 127)
            return false;
    return true;
}

namespace {

// Every device alive, so a graph that goes can leave all their lists.
std::vector<TDevice*>& liveDevices()
{
    static std::vector<TDevice*> devices;
    return devices;
}

} // namespace

TDevice::TDevice()
{
    liveDevices().push_back(this);
    setIconType(iconDevice);
    setDataSets(std::make_unique<TDataCollection>(TDataCollection::Ownership::IconList));
    makeBaseCommands();
}

void TDevice::makeBaseCommands()
{
    for (const BaseCommandEntry& entry : baseCommandEntries)
        baseCommands_.push_back(std::make_unique<TCommand>(
            QString::fromLatin1(entry.name), QByteArray(), entry.id, entry.flags, entry.timeoutMs));
    cmdGetDirectory = baseCommand(idGetDirectory);
    cmdDirFileName = baseCommand(idDirFileName);
    cmdDirFileSize = baseCommand(idDirFileSize);
    cmdDirFileTime = baseCommand(idDirFileTime);
    cmdDirFileDone = baseCommand(idDirFileDone);
    cmdGetFile = baseCommand(idGetFile);
    cmdMoreFile = baseCommand(idMoreFile);
    cmdCancelGetFile = baseCommand(idCancelGetFile);
    cmdGetFileDone = baseCommand(idGetFileDone);
    cmdSendFile = baseCommand(idSendFile);
    cmdSendFileData = baseCommand(idSendFileData);
    cmdSendFileDone = baseCommand(idSendFileDone);
    cmdRenameFile = baseCommand(idRenameFile);
    cmdDeleteFile = baseCommand(idDeleteFile);
    cmdReadDatFile = baseCommand(idReadDatFile);
    cmdReadDatChannels = baseCommand(idReadDatChannels);
    cmdReadRawFile = baseCommand(idReadRawFile);
    cmdReadDatFile->addMatch(QByteArray("[Transposed Data]%~"), idReadTransposedFile, true);
    cmdReadDatFile->addMatch(QByteArray("[Header]%*]%~"), idReadDatFile, true);
    cmdReadDatChannels->addMatch(QByteArray("[Data]%~"), idReadDatData, true);
}

TCommand* TDevice::baseCommand(int id) const
{
    for (const auto& command : baseCommands_)
        if (command->id() == id)
            return command.get();
    return nullptr;
}

TDevice::~TDevice()
{
    std::erase(liveDevices(), this);
    TDeviceGuard::deviceGone(this);
    detachGraphs();
    if (isDisconnecting())
        endDisconnectUnderWay();
    else
        TDevice::disconnect();
    if (port) {
        // No more hand-overs or reports to a device that is going away.
        port->clearQueue();
        port->setDataHandler(nullptr);
        port->setDevice(nullptr);
    }
    if (explorerForm)
        explorerForm->closeWindow();
    explorerForm.reset();
    if (!isAssigned() && !dataFileReader)
        setPort(nullptr);
    else
        port = nullptr;
}

void TDevice::detachGraphs()
{
    if (!graphs)
        return;
    while (graphs->count() > 0)
        removeGraph(graphs->at(0));
    graphs.reset();
}

// ---- icon operations

void TDevice::Setup()
{
    const InUse inUse(this);
    // Through the road of every menu command, whose gate refuses what must
    // not start now: the setup reads the instrument's settings before its
    // dialog shows.
    if (isConnected())
        runMenuCommand(baseCommand(idSetupAcquisition));
    else
        plainMessage(QStringLiteral("Must connect device to do setup"));
}

IItemForm* TDevice::getItemWindow()
{
    if (!getItemForm()) {
        if (IItemForm* window = makeTerminalWindow(this))
            setItemForm(window);
    }
    return getItemForm();
}

bool TDevice::deleteData(bool askToSave)
{
    if (!graphs)
        return true;
    for (IGraph* graph : *graphs)
        if (auto* icon = dynamic_cast<TLumIcon*>(graph); icon && !icon->deleteData(askToSave))
            return false;
    return true;
}

void TDevice::assign(TLumIcon* other)
{
    TLumIcon::assign(other);
    if (auto* device = dynamic_cast<TDevice*>(other))
        port = device->port;
}

void TDevice::loadSettings(IniFile& file, bool dataFileDevice)
{
    TLumIcon::loadSettings(file, dataFileDevice);
    portMissing = false;
    if (dataFileDevice) {
        acquisitionMode = acqMemoryOnly;
        acquisitionLimit = 0;
        return;
    }
    const QString section = getName();
    acquisitionLimit = file.readInteger(section, QStringLiteral("AcquisitionLimit"), acquisitionLimit);
    const QString portName = file.readString(section, QStringLiteral("Port"), QStringLiteral("No Port"));
    setPort(portArray ? portArray->findPort(portName) : nullptr);
    if (!port) {
        // The loader removes the icon once this returns: an object must not
        // delete itself from inside its own call.
        plainMessage(QStringLiteral("Can not find port for ") + getName());
        portMissing = true;
        desktopModified = true;
        return;
    }
    setBaud(file.readInteger(section, QStringLiteral("PortBaud"), getBaud()));
    setPortSettings(file.readString(section, QStringLiteral("PortSettings"), getPortSettings()));
}

void TDevice::saveSettings(IniFile& file)
{
    TLumIcon::saveSettings(file);
    const QString section = getName();
    if (!dataFileReader)
        file.writeInteger(section, QStringLiteral("AcquisitionLimit"), acquisitionLimit);
    if (port) {
        file.writeString(section, QStringLiteral("Port"), port->name());
        file.writeInteger(section, QStringLiteral("PortBaud"), port->baud());
        file.writeString(section, QStringLiteral("PortSettings"), port->settings());
    }
}

bool TDevice::applyWindowSettings()
{
    TLumIcon::applyWindowSettings();
    if (!getItemForm())
        return false;
    terminalForm = dynamic_cast<ITerminalWindow*>(getItemForm());
    if (terminalForm) {
        terminalForm->setupViews(16, QStringLiteral("0D0A"));
        terminalForm->setPort(port);
    }
    return true;
}

void TDevice::updateStatus()
{
    TLumIcon::updateStatus();
    if (explorerForm && !isConnected())
        explorerForm->closeWindow();
    if (graphs) {
        // A graph may detach itself while it updates: walk a copy.
        const QList<IGraph*> shown(graphs->begin(), graphs->end());
        for (IGraph* graph : shown)
            if (auto* listener = dynamic_cast<IDeviceStatusListener*>(graph);
                listener && graphs->contains(graph))
                listener->deviceStatusChanged(this);
    }
}

bool TDevice::setName(const QString& name)
{
    if (!TLumIcon::setName(name))
        return false;
    if (explorerForm)
        explorerForm->setCaption(getName() + QStringLiteral(" Explorer"));
    return true;
}

TPortStatus TDevice::getPortStatus() const
{
    TPortStatus status;
    if (port) {
        status.hasPort = true;
        status.isOpen = port->isComOpen();
        status.name = port->name();
        status.baud = port->baud();
    }
    return status;
}

// ---- menus and port binding

const TCommandMenuItem* TDevice::getCommandMenu() const
{
    return commandTable ? commandTable->rootMenu() : nullptr;
}

std::unique_ptr<TCommandMenuItem> TDevice::buildCommandMenu(bool filtered) const
{
    return commandTable ? commandTable->buildMenu(filtered) : nullptr;
}

int TDevice::getBaud() const
{
    return port ? port->baud() : 0;
}

void TDevice::setBaud(int baud)
{
    if (port)
        port->setBaud(baud);
}

QString TDevice::getPortSettings() const
{
    return port ? port->settings() : QString();
}

void TDevice::setPortSettings(const QString& settings)
{
    if (port)
        port->setSettings(settings);
}

bool TDevice::isConnected() const
{
    return hasOpenComPort() && !isDisconnecting();
}

bool TDevice::hasOpenComPort() const
{
    return port && port->isComPort() && port->isComOpen();
}

void TDevice::tellStillDisconnecting()
{
    if (toldDisconnecting_ || !isDisconnecting())
        return;
    toldDisconnecting_ = true;
    showMessage(QStringLiteral("Error: ") + getName() + QStringLiteral(" is still disconnecting from ")
            + (disconnectHold_ ? disconnectHold_->port().name() : QString())
            + QStringLiteral(".\rConnect again once the Disconnect has ended."),
        QStringLiteral("Lumora"), MessageIcon::Error);
}

TDevice* TDevice::disconnectingDevice()
{
    for (TDevice* device : liveDevices())
        if (device->isDisconnecting())
            return device;
    return nullptr;
}

void TDevice::writeRefused()
{
    // An answer the program gives the instrument of itself, from a hand-over
    // of what it sent, is dropped without a word: the user asked for nothing.
    if (inHandover()) {
        log(QStringLiteral("Answer to the instrument dropped during the Disconnect"));
        return;
    }
    tellStillDisconnecting();
}

bool TDevice::refusedByDisconnect()
{
    // An instrument whose waits are ending is about to go: nothing more is
    // started on it, and the user, who asked for that, is told nothing.
    if (waitsEnding_)
        return true;
    return port && port->refuseWriteWhileHeld();
}

// Work must run to its end (a firmware upgrade writing flash memory), and
// everything started now would run inside it, on the one thread: its waits
// would hold that work still for as long as they lasted, its cancel could
// reach it, and its bytes on that instrument's line would become part of
// what is written. Refused instead, and the user told why.
bool TDevice::refusedWhileWorkMustEnd()
{
    const QString mustEnd = everyWorkThatMustEnd();
    if (mustEnd.isEmpty())
        return false;
    showMessage(mustEnd
            + QStringLiteral(
                "\rNothing else is started on any instrument until it has ended: ask again then."),
        QStringLiteral("Lumora"), MessageIcon::Information);
    return true;
}

// ---- what is waited on
bool TDevice::anyInUse()
{
    return std::any_of(
        liveDevices().begin(), liveDevices().end(), [](const TDevice* device) { return device->isInUse(); });
}

void TDevice::endEveryWait()
{
    // A copy: ending a wait serves no events, but a family's end may write.
    // Work that must run to its end is left to end: the road that goes on
    // once every wait has unwound waits for it.
    const std::vector<TDevice*> devices = liveDevices();
    for (TDevice* device : devices)
        if (device->workThatMustEnd().isEmpty())
            device->endWaits();
}

void TDevice::stopEveryRunningScript()
{
    // A copy: each stop waits for its answer, serving events, and a device
    // may go meanwhile (only those still alive are asked).
    const std::vector<TDevice*> devices = liveDevices();
    for (TDevice* device : devices)
        if (std::ranges::find(liveDevices(), device) != liveDevices().end() && device->scriptRunning())
            device->stopRunningScript();
}

void TDevice::letEveryAnswerToCancelCome()
{
    // A copy, as above: the waits serve events.
    const std::vector<TDevice*> devices = liveDevices();
    for (TDevice* device : devices)
        if (std::ranges::find(liveDevices(), device) != liveDevices().end())
            device->letAnswerToCancelCome();
}

const TDevice* TDevice::workThatMustEndAround()
{
    for (const TDevice* device : liveDevices())
        if (device->insideOwnWorkThatMustEnd())
            return device;
    return nullptr;
}

QString TDevice::everyWorkThatMustEnd()
{
    QStringList works;
    for (const TDevice* device : liveDevices())
        if (const QString work = device->workThatMustEnd(); !work.isEmpty())
            works << work;
    return works.join(QLatin1Char('\r'));
}

void TDevice::resumeEveryWait()
{
    for (TDevice* device : liveDevices())
        device->resumeWaits();
}

// ---- acquisition mode and graphs

void TDevice::setAcquisitionMode(int8_t mode)
{
    acquisitionMode = mode;
    if (IItemForm* window = getItemForm())
        window->setStorageMode(mode);
    if (graphs)
        for (IGraph* graph : *graphs)
            graph->setStorageMode(mode);
}

void TDevice::addGraph(IGraph* graph)
{
    if (!graphs)
        graphs = std::make_unique<TGraphCollection>();
    if (graph && !graphs->contains(graph))
        graphs->add(graph);
}

void TDevice::forgetGraph(IGraph* graph)
{
    const std::vector<TDevice*> devices = liveDevices(); // removeGraph may end a device's list
    for (TDevice* device : devices)
        device->removeGraph(graph);
}

void TDevice::removeGraph(IGraph* graph)
{
    if (!graphs || !graphs->remove(graph))
        return;
    // Only the sets this device feeds leave the graph. Sets it read from files
    // (a data-file reader's) have no device: the graphs that show them keep
    // them and delete them when they let them go, so a reader that goes takes
    // nothing out of the graphs it filled.
    if (TDataCollection* sets = getDataSets())
        for (int i = sets->count() - 1; i >= 0; --i)
            if (TDataSet* set = sets->at(i); set && set->getDevice() == this)
                set->removeGraph(graph, true);
}

bool TDevice::askToLetDataGo(const QList<TDevice*>& devices)
{
    // The questions serve events: any device, and any set, may go meanwhile.
    std::list<TDeviceGuard> going;
    for (TDevice* device : devices)
        going.emplace_back(device);
    std::vector<std::pair<const TDeviceGuard*, TDataSet*>> declined;
    const auto stillThere = [](const TDeviceGuard& device, TDataSet* set) {
        return device && device->getDataSets() && device->getDataSets()->contains(set)
            && set->getDevice() == device.get();
    };
    for (const TDeviceGuard& device : going) {
        const QList<TDataSet*> own = device && device->getDataSets()
            ? QList<TDataSet*>(device->getDataSets()->begin(), device->getDataSets()->end())
            : QList<TDataSet*>();
        for (TDataSet* set : own) {
            if (!stillThere(device, set) || set->getGraphCount() == 0)
                continue;
            TGraphCollection* shownBy = set->getGraphs();
            const TLetGo answer = set->askToLetGo(shownBy->at(shownBy->count() - 1));
            if (!stillThere(device, set))
                continue;
            if (answer == TLetGo::Declined)
                declined.emplace_back(&device, set);
            if (answer != TLetGo::Kept)
                continue;
            // No deletion happens, nor do the declines given for it.
            for (const auto& [owner, again] : declined)
                if (stillThere(*owner, again))
                    again->setSaved(false);
            return false;
        }
    }
    return true;
}

// ---- bytes handed over by the port

void TDevice::HandoverEntry::handleData(const uint8_t* bytes, int length, int code)
{
    HandoverScope scope(device_.handoverDepth_);
    device_.noteListing(bytes, length, code);
    if (device_.cancelAnswer_ && bytes && length > 0 && !device_.answerToCancelOver()) {
        // The rest of a cancelled transfer and the instrument's answer to the
        // cancel: shown, never taken for anything.
        device_.noteAnswerToCancel(bytes, length);
        device_.showInTerminal(bytes, length, codePlainData);
        return;
    }
    device_.handleData(bytes, length, code);
}

void TDevice::handleData(const uint8_t* bytes, int length, int code)
{
    switch (code) {
    case codePlainData:
        if (downloadEnding_ && length > 0)
            handleDownloadEnd(bytes, length, code); // bytes where only the end prompt belongs
        showInTerminal(bytes, length, code);
        break;
    case codeReplayEnded:
        log(QStringLiteral("Killing Port"));
        setPort(nullptr);
        break;
    case -idGetFile:
    case -idMoreFile:
    case -idCancelGetFile:
    case -idGetFileDone:
        log(QStringLiteral("Transfer timeout"));
        // Only a download still running is ended: a time-out after the
        // transfer finished leaves it alone.
        if (downloadEnding_) {
            handleDownloadEnd(nullptr, 0, code); // the end prompt is missing or late
        } else if (transferFile >= 0) {
            closeFile(transferFile);
            transferProgress_.cancel();
        }
        break;
    case -idSendFile:
    case -idSendFileData:
        // The instrument stopped taking the file (its capture ended, or it
        // fell silent): no prompt for the next line will come, so the upload
        // ends here and says so rather than wait for ever.
        if (isTransferring() && transferFile >= 0 && transferRemaining > 0) {
            log(QStringLiteral("Upload timeout"));
            transferFault_ = uploadStoppedText(transferPath_);
            transferProgress_.cancel();
        }
        showInTerminal(bytes, length, code);
        break;
    case idGetFile:
        log(QStringLiteral("Skipped Bytes"));
        handleDownloadBlock(nullptr, 0);
        break;
    case idMoreFile:
        handleDownloadBlock(bytes, length);
        break;
    case idGetFileDone:
        log(QStringLiteral("File Transfer Done."));
        handleDownloadEnd(bytes, length, code);
        showInTerminal(bytes, length, code);
        break;
    case idSendFile:
        log(QStringLiteral("Started Send"));
        handleUploadPrompt(length);
        showInTerminal(bytes, length, code);
        break;
    case idSendFileData:
        handleUploadPrompt(length);
        showInTerminal(bytes, length, code);
        break;
    default:
        showInTerminal(bytes, length, code);
        break;
    }
}

void TDevice::showInTerminal(const uint8_t* bytes, int length, int code)
{
    const QByteArray prefix = code != 0 && debugEnabled ? "(" + QByteArray::number(code) + ")" : QByteArray();
    if (terminalForm) {
        if (!prefix.isEmpty())
            terminalForm->addData(
                reinterpret_cast<const uint8_t*>(prefix.constData()), static_cast<int>(prefix.size()));
        if (length > 0)
            terminalForm->addData(bytes, length);
    } else if (debugEnabled) {
        debugLog(QString::fromLatin1(
            prefix + QByteArray(reinterpret_cast<const char*>(bytes), std::max(length, 0))));
    }
}

void TDevice::noteInTerminal(const QString& line)
{
    debugLog(line); // not only while debugging: a lost record is worth the log
    if (terminalForm) {
        const QByteArray text = "\r\n" + line.toLatin1() + "\r\n";
        terminalForm->addData(
            reinterpret_cast<const uint8_t*>(text.constData()), static_cast<int>(text.size()));
    }
}

// ---- what data sets ask about the port's capture

bool TDevice::rawCaptureNeedsSaving() const
{
    return port && port->rawCaptureNeedsSaving();
}
QString TDevice::getRawCaptureFileName() const
{
    return port ? port->captureName() : QString();
}
bool TDevice::saveRawCaptureAs(const QString& fileName)
{
    return port && port->saveRawCaptureAs(fileName);
}

void TDevice::startRawCapture(const QString& fileName)
{
    if (port)
        port->startRawCapture(fileName);
}

QString TDevice::captureDeviceType() const
{
    return model;
}
QString TDevice::captureSerial() const
{
    return serial.isEmpty() ? deviceType : serial;
}

} // namespace lumora
