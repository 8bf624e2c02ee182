// The device base: the commands it sends and the waits for their replies,
// and what ends those waits before the device goes.
#include "devices/DeviceProcessing.h"

#include "base/BusyCursor.h"
#include "base/Global.h"
#include "base/Progress.h"
#include "base/Waits.h"
#include "devices/CommandParameters.h"
#include "link/PortClasses.h"
#include "platform/Dialogs.h"

#include <QScopedValueRollback>

namespace lumora {

namespace {

void log(const QString& line)
{
    if (debugEnabled)
        debugLog(line);
}

} // namespace

// ---- what is waited on

TDevice::InUse::InUse(TDevice* device) : device_(device)
{
    if (device_)
        ++device_->inUse_;
}

TDevice::InUse::~InUse()
{
    if (device_)
        --device_->inUse_;
}

void TDevice::endWaits()
{
    if (waitsEnding_)
        return;
    // Cancelled while the cancel may still go out: from here on nothing does.
    if (isTransferring())
        endTransfer();
    // A long break ends as its Cancel ends it: the line is let go at once.
    if (breakRunning_)
        progressWindow().end(IProgress::Cancelled);
    waitsEnding_ = true;
    // A command's wait ends as one whose reply never came.
    replySucceeded = false;
    awaitedId = 0;
}

void TDevice::endTransfer()
{
    const QScopedValueRollback ending(endingTransfer_, true);
    cancelTransfer();
}

// ---- work that must run to its end

TDevice::MustEndSpan::MustEndSpan(TDevice& device) : device_(&device)
{
    device.mustEndDepth_ = waitDepth();
    device.toldMustEnd_ = false;
}

TDevice::MustEndSpan::~MustEndSpan()
{
    if (!device_)
        return;
    device_->mustEndDepth_.reset();
    device_->toldMustEnd_ = false;
}

bool TDevice::insideOwnWorkThatMustEnd() const
{
    return mustEndDepth_ && waitDepth() > *mustEndDepth_;
}

bool TDevice::refusedInsideWorkThatMustEnd(const TCommand* command)
{
    // A replay's commands reach no instrument: the file's bytes go on.
    if (!port || !port->isComPort())
        return false;
    const TDevice* around = workThatMustEndAround();
    if (!around)
        return false;
    // Another instrument's work that already runs goes on, and ends when
    // asked: the program's answers to what it sends, the cancel of its
    // transfer, a Stop. None of them starts anything.
    if (around != this && (inHandover() || endingTransfer_ || isStopCommand(command)))
        return false;
    if (inHandover()) {
        // The user asked for nothing: no box in the middle of a hand-over.
        log(QStringLiteral("Command refused while work must run to its end"));
        return true;
    }
    return refusedWhileWorkMustEnd();
}

bool TDevice::refusesWrite()
{
    if (!insideOwnWorkThatMustEnd())
        return false;
    log(QStringLiteral("Write refused while work must run to its end"));
    // Once: every key typed would ask again.
    if (!inHandover() && !std::exchange(toldMustEnd_, true))
        refusedWhileWorkMustEnd();
    return true;
}

bool TDevice::stopUnanswered() const
{
    // Queued until its reply is matched or it times out (a Stop not waited
    // on stays there as long as one that is).
    TCommand* stop = baseCommand(idStopCollection);
    return stop && port && port->isOpen() && port->isQueued(stop);
}

// ---- commands

int TDevice::runMenuCommand(TCommand* command)
{
    if (!command)
        return 0;
    const InUse inUse(this);
    // A Stop during a file transfer ends the transfer, by the transfer's own
    // cancel: the Stop's byte would stop the instrument's send in the middle
    // while the PC's side went on asking for blocks, and its requests would
    // reach the instrument's prompt ahead of the next command (or, during an
    // upload, become a line of the file). Work that must run to its end is
    // not stopped at all. Nothing refuses this Stop, not even an instrument
    // being let go: a transfer that runs must always be able to end.
    if (isStopCommand(command) && isTransferring()) {
        if (const QString unstoppable = workThatMustEnd(); !unstoppable.isEmpty())
            showMessage(unstoppable + QStringLiteral("\rIt cannot be stopped; it ends by itself."),
                QStringLiteral("Lumora"), MessageIcon::Information);
        else
            endTransfer();
        return 0;
    }
    // A Disconnect under way has put the instrument to sleep and is about to
    // close the port: refused before the parameter form or the family's own
    // action (which would only be refused at its first byte) begins.
    if (refusedByDisconnect())
        return 0;
    // A Stop is never refused: it only ends what runs.
    if (!isStopCommand(command) && refusedWhileWorkMustEnd())
        return 0;
    if (command->hasFlag(cmdParameters)) {
        ICommandForm* form = commandForm();
        if (!form || form->execute(command, this, QStringLiteral("Execute")) != ICommandForm::Ok)
            return 0;
        const QByteArray bytes = form->buildCommand();
        if (!applicationClosing && command->hasFlag(cmdExecute))
            executeCommand(command);
        if (applicationClosing)
            return 0;
        return sendCommand(command, bytes.constData(), static_cast<int>(bytes.size()), true);
    }
    if (command->hasFlag(cmdExecute))
        executeCommand(command);
    if (!applicationClosing && command->hasFlag(cmdSend)) {
        if (command->hasFlag(cmdBuild))
            return buildAndSendCommand(command, QString(), QString(), 0, true);
        return sendCommand(command, nullptr, 0, true);
    }
    return 0;
}

int TDevice::buildAndSendCommand(
    TCommand* command, const QString& text1, const QString& text2, int number, bool wait)
{
    if (refusedByDisconnect() || refusedInsideWorkThatMustEnd(command) || !mayGoAfterCancel()
        || !mayGoAfterListing(command))
        return 0; // nothing composed, queued or waited on
    // The family may write parts of the command itself while composing it, so
    // the command is pending (and its wait armed) before composing starts.
    const bool queuedFirst = command && takesCommands() && command->hasReplyPatterns();
    if (queuedFirst) {
        if (wait)
            armWait(command);
        port->addCommand(command);
    }
    int length = 0;
    const QByteArray bytes = buildCommand(command, text1, text2, &number, &length);
    return transmit(command, bytes.constData(), std::min<int>(length, static_cast<int>(bytes.size())), wait,
        queuedFirst && wait);
}

void TDevice::armWait(TCommand* command)
{
    if (inHandover()) {
        // The reader thread is blocked in this hand-over: no reply could ever
        // be matched while we waited for it.
        assert(!"waiting for a reply inside a hand-over");
        log(QStringLiteral("Wait refused inside a hand-over for ") + command->name());
        return;
    }
    // Armed before the command is queued, so a reply that completes at once
    // is never missed.
    replySucceeded = false;
    awaitedId = command->id();
    armedCommand_ = command;
}

// A serial port that closed (Disconnect, a line that hung up) answers nothing:
// a command queued there would only surface at the next opening. A replay
// port takes its command before it opens.
bool TDevice::takesCommands() const
{
    return port && (port->isOpen() || !port->isComPort());
}

int TDevice::sendCommand(TCommand* command, const char* bytes, int length, bool wait)
{
    return transmit(command, bytes, length, wait, false);
}

int TDevice::transmit(TCommand* command, const char* bytes, int length, bool wait, bool armed)
{
    // Every command goes through here: none goes while the instrument still
    // ends a cancelled transfer, nor from inside work that must run to its end.
    if (refusedByDisconnect() || refusedInsideWorkThatMustEnd(command) || !mayGoAfterCancel()
        || !mayGoAfterListing(command))
        return 0; // neither queued nor waited on: as a command that got no reply
    if (!command) {
        if (port && bytes && length > 0)
            port->write(bytes, length);
        return resultNotAwaited;
    }
    const bool awaitsReply = command->hasReplyPatterns();
    const bool willWait = wait && awaitsReply;
    if (willWait && !armed)
        armWait(command);
    if (takesCommands() && (awaitsReply || !command->isNamed()))
        port->addCommand(command);
    if (port) {
        bool written = false;
        QByteArrayView sent;
        if (length > 0 && bytes) {
            written = port->write(bytes, length);
            sent = QByteArrayView(bytes, length);
        } else if (length == 0 && command->length() > 0) {
            written = port->write(command->bytes().constData(), command->length());
            sent = QByteArrayView(command->bytes());
        }
        if (written && command == cmdGetDirectory && port->isComOpen()) {
            listing_ = ListingUnderWay{};
            listing_->port = port;
            listing_->quiet.start();
        }
        if (written)
            commandWritten(command, sent);
    }
    if (!willWait)
        return resultNotAwaited;
    if (inHandover())
        return 0;
    const int result = awaitReply(command, true);
    // Answered whole: the instrument is at its prompt, no script runs.
    if (result > 0)
        scriptRunning_ = false;
    return result;
}

bool TDevice::waitEndedUnreported(TCommand* command, TPort* waitPort) const
{
    if (port != waitPort || !waitPort || !waitPort->isOpen())
        return true;
    // The queue reports a command and removes it under one lock, so a command
    // that is gone while the wait still stands left without a report. One
    // not queued yet may still come: a reply chain (a directory listing)
    // queues its steps one by one as their replies are handed over.
    return !waitPort->mayStillReport(command) && awaitedId == command->id();
}

int TDevice::waitForReply(TCommand* command)
{
    return awaitReply(command, false);
}

int TDevice::awaitReply(TCommand* command, bool armed)
{
    // Armed before sending, a wait keeps a report that came in meanwhile;
    // any other wait starts afresh, so an earlier wait's outcome never counts.
    armed = armed || (command && armedCommand_ == command);
    armedCommand_ = nullptr;
    if (!command || !port) {
        log(QStringLiteral("Wait error"));
        awaitedId = 0;
        return 0;
    }
    if (!armed) {
        armWait(command); // refused, and said so, inside a hand-over
        armedCommand_ = nullptr;
        if (inHandover())
            return 0;
    }
    const int id = command->id();
    log(QStringLiteral("Waiting for ") + command->name());
    // Every wait shows it, whoever asked for it; nested waits show it once.
    TBusyCursor busyCursor;
    TPort* waitPort = port;
    bool gaveUp = false;
    const InUse inUse(this);
    while (awaitedId != 0 && !applicationClosing && !waitsEnding_) {
        delay(50);
        log(QStringLiteral("Waiting for #") + QString::number(id));
        if (awaitedId != 0 && waitEndedUnreported(command, waitPort)) {
            gaveUp = true;
            awaitedId = 0;
        }
    }
    if (applicationClosing || gaveUp || waitsEnding_ || !replySucceeded) {
        awaitedId = 0;
        log(QStringLiteral("Done Waiting -- Time Out for #") + QString::number(id));
        return 0;
    }
    log(QStringLiteral("Done Waiting -- Success for #") + QString::number(id));
    return id;
}

void TDevice::commandFinished(int id)
{
    const int awaited = awaitedId.load();
    if (awaited == 0 || (id != awaited && -id != awaited))
        return;
    replySucceeded = id >= 0;
    awaitedId = 0;
}

void TDevice::executeCommand(TCommand* command)
{
    if (!command || command->id() != idLongBreakReset || !isConnected())
        return;
    if (askQuestion(QStringLiteral("This will take 30 seconds and reset the instrument\rAre you sure?"),
            QStringLiteral("Confirm"), ButtonsYesNo)
            != ButtonYes
        || !isConnected())
        return;
    // The break's wait is one of the device's: ending the waits ends it.
    const QScopedValueRollback breaking(breakRunning_, true);
    port->sendBreak(30000);
}

} // namespace lumora
