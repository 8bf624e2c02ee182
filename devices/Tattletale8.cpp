#include "devices/Tattletale8.h"

#include "base/BusyCursor.h"
#include "base/Global.h"
#include "link/FilePrimitives.h"
#include "link/PortClasses.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>

#include <optional>

namespace lumora {

namespace {

constexpr int monitorBaud = 9600;
constexpr int loadBaud = 57600;
const QString monitorBanner = QStringLiteral("TOM8 V%d,  PIC V%d,  Copyright %d%~");

std::unique_ptr<TCommand> monitorCommand(
    const char* name, const QByteArray& bytes, int id, int timeoutMs, const std::vector<QByteArray>& replies)
{
    auto command = std::make_unique<TCommand>(QString::fromLatin1(name), bytes, id, cmdSend, timeoutMs);
    for (const QByteArray& reply : replies)
        command->addMatch(reply, id, true);
    return command;
}

void fail(const QString& text)
{
    plainMessage(text);
}

} // namespace

QString findFileIgnoringCase(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return info.absoluteFilePath();
    const QDir folder = info.dir();
    for (const QString& name : folder.entryList(QDir::Files))
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    return {};
}

TTattletale8::TTattletale8()
{
    flashKeyFile = getAppDir() + QStringLiteral("Devices/TT8/FlashKey.RHX");
    tt8CmdToTT8 = monitorCommand("tt8CmdToTT8", {}, idTt8ToTT8, 2000, {"Copyright"});
    tt8CmdVerifyTT8 = monitorCommand("tt8CmdVerifyTT8", "tom8\r", idTt8VerifyTT8, 1000, {"help"});
    tt8CmdStartUpload = monitorCommand(
        "tt8CmdStartUpload", "Lo ;B3\r", idTt8StartUpload, 1000, {"Waiting for S Records ...  %%"});
    tt8CmdUploadDone = monitorCommand("tt8CmdUploadDone", "%", idTt8UploadDone, 1000,
        {"load successful", "Ok to write flash between above addresses? (Y/N) "});
    tt8CmdGoFlashKey = monitorCommand(
        "tt8CmdGoFlashKey", "G\r", idTt8GoFlashKey, 1000, {"(P)rotect / (E)nable / (Q)uit [Q] ? "});
    tt8CmdFlashKeyUnlock = monitorCommand(
        "tt8CmdFlashKeyUnlock", "E\r", idTt8FlashKeyUnlock, 1000, {monitorBanner.toLatin1()});
    tt8CmdFlashKeyLock
        = monitorCommand("tt8CmdFlashKeyLock", "P\r", idTt8FlashKeyLock, 1000, {monitorBanner.toLatin1()});
    tt8CmdFirmwareWrite = monitorCommand("tt8CmdFirmwareWrite", "Y\r", idTt8FirmwareWrite, 2000, {"*%~"});
    tt8CmdReset = monitorCommand("tt8CmdReset", "G 0\r", idTt8Reset, 2000, {});
}

TTattletale8::~TTattletale8() = default;

bool TTattletale8::isTransferring() const
{
    return writingFlash_ || TDevice::isTransferring();
}

QString TTattletale8::workThatMustEnd() const
{
    if (!writingFlash_)
        return {};
    return getName() + QStringLiteral(" is upgrading its firmware: the upgrade must run to its end, or the ")
        + QStringLiteral("instrument's flash memory stays open to writes.");
}

// A step cut because the instrument is about to go says nothing: the user
// asked for that.
void TTattletale8::failUnlessGoing(const QString& text)
{
    if (!waitsEnding() && !applicationClosing)
        fail(text);
}

void TTattletale8::executeCommand(TCommand* command)
{
    if (!command)
        return;
    if (command->id() == idUpgradeFirmware)
        upgradeFirmware();
    else
        TDevice::executeCommand(command);
}

bool TTattletale8::chooseFirmwareFile(QString& path)
{
    if (!firmwareDialog) {
        firmwareDialog = std::make_unique<FileDialogRequest>();
        firmwareDialog->caption = QStringLiteral("Open");
        firmwareDialog->initialDir = QFileInfo(path).path();
        firmwareDialog->filters = {QStringLiteral("Firmware files (*.ahx *.AHX)")};
    }
    const QStringList chosen = dialogs().openFiles(*firmwareDialog);
    if (chosen.isEmpty())
        return false;
    path = chosen.first();
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".AHX");
    // Reopen where the user left off, with the last choice proposed.
    firmwareDialog->initialDir = QFileInfo(path).path();
    firmwareDialog->fileName = QFileInfo(path).fileName();
    return true;
}

void TTattletale8::sendAndWait(TCommand* command)
{
    if (sendCommand(command, nullptr, 0, true) == 0)
        failedSteps_ << command->name();
}

void TTattletale8::switchBaud(int baud)
{
    if (port && !port->reopenAt(baud))
        failedSteps_ << QStringLiteral("reopening the port at ") + QString::number(baud)
                + QStringLiteral(" baud");
}

void TTattletale8::loadIntoMonitor(
    const QString& file, const QString& caption, const std::vector<TCommand*>& after)
{
    sendAndWait(tt8CmdStartUpload.get());
    switchBaud(loadBaud);
    delay(100);
    // A file that cannot be opened or read is told in the list of failed
    // steps: a box of its own would hold up the monitor in the middle of the
    // sequence.
    QString failure;
    if (!sendRawFile(file, caption, false, &failure)) {
        if (!failure.isEmpty())
            failure = QStringLiteral(" (") + file + QStringLiteral(" could not be read: ") + failure
                + QStringLiteral(")");
        failedSteps_ << caption + failure;
    }
    delay(200);
    switchBaud(monitorBaud);
    for (TCommand* command : after)
        sendAndWait(command);
}

void TTattletale8::upgradeFirmware()
{
    firmwareFile = getAppDir() + QStringLiteral("Devices/") + deviceType + QStringLiteral("/*.AHX");
    if (!chooseFirmwareFile(firmwareFile))
        return;
    const QString firmware = findFileIgnoringCase(firmwareFile);
    const QString flashKey = findFileIgnoringCase(flashKeyFile);
    if (firmware.isEmpty() || flashKey.isEmpty()) {
        fail(QStringLiteral("Firmware upgrade error: Could not find ")
            + (firmware.isEmpty() ? firmwareFile : flashKeyFile) + QStringLiteral("."));
        return;
    }
    if (!prepareFirmwareUpgrade(firmware))
        return;

    // Busy throughout: the command menu stays disabled while the monitor
    // talks, and the hourglass shows through every step and pause.
    const bool wasBusy = busy;
    busy = true;
    updateStatus();
    std::optional<TBusyCursor> hourglass(std::in_place);
    const auto done = [&] {
        hourglass.reset();
        busy = wasBusy;
        updateStatus();
    };
    delay(200);
    if (buildAndSendCommand(baseCommand(idSetBaudRate), QString(), QString(), monitorBaud, true) == 0) {
        done(); // the message comes with the normal cursor
        return failUnlessGoing(QStringLiteral("Firmware upgrade error: Could not change baud rate to 9600."));
    }
    delay(200);
    if (buildAndSendCommand(tt8CmdToTT8.get(), QString(), QString(), 0, true) == 0) {
        done();
        return failUnlessGoing(QStringLiteral("Firmware upgrade error: Could not get to TT8 prompt."));
    }
    delay(200);
    if (sendCommand(tt8CmdVerifyTT8.get(), nullptr, 0, true) == 0) {
        done();
        return failUnlessGoing(QStringLiteral("Firmware upgrade error: Could not verify TT8 prompt."));
    }

    // From here on every step runs whatever the one before it did: the flash
    // must be locked again at the end. Nothing cuts it meanwhile, neither a
    // Stop nor the roads that let the instrument go: they wait for its end.
    // Nor does anything asked from an event served in its waits reach an
    // instrument: on this line it would be written to flash with the rest.
    const QScopedValueRollback flashWrite(writingFlash_, true);
    const MustEndSpan ownStepsOnly(*this);
    failedSteps_.clear();
    loadIntoMonitor(flashKey, QStringLiteral("Enabling writes to Flash Memory"),
        {tt8CmdUploadDone.get(), tt8CmdGoFlashKey.get(), tt8CmdFlashKeyUnlock.get()});
    loadIntoMonitor(firmware,
        QStringLiteral("Writing ") + QFileInfo(firmware).fileName() + QStringLiteral(" to Flash Memory"),
        {tt8CmdUploadDone.get(), tt8CmdFirmwareWrite.get()});
    loadIntoMonitor(flashKey, QStringLiteral("Disabling writes to Flash Memory"),
        {tt8CmdUploadDone.get(), tt8CmdGoFlashKey.get(), tt8CmdFlashKeyLock.get(), tt8CmdReset.get()});
    setPort(port);
    done();
    if (!failedSteps_.isEmpty())
        showMessage(QStringLiteral("Firmware upgrade warning: these steps failed:\r")
                + failedSteps_.join(QStringLiteral("\r")),
            QStringLiteral("Lumora"), MessageIcon::Warning);
}

} // namespace lumora
