// The Nereon reply parser: every reply, time-out and unclaimed run of bytes
// the port hands over lands here and is dispatched by its code.
#include "nereon/Nereon.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "link/PortClasses.h"
#include "nereon/NereonData.h"
#include "nereon/NereonIDInfo.h"
#include "nereon/NereonSettings.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

namespace lumora {

namespace {

// The text after a label, without the line end.
QString after(const QByteArray& text, int labelLength)
{
    QByteArray rest = text.mid(labelLength);
    while (!rest.isEmpty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.chop(1);
    return QString::fromLatin1(rest);
}

// The signed integer at the start of the text after a label; `fallback`
// when there is none.
int leadingInt(const QByteArray& text, int labelLength, int fallback = 0)
{
    const QByteArray rest = text.mid(labelLength).trimmed();
    int end = 0;
    if (end < rest.size() && (rest[end] == '-' || rest[end] == '+'))
        ++end;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9')
        ++end;
    bool ok = false;
    const int value = rest.left(end).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

void TNereon::queue(TCommand* command)
{
    buildAndSendCommand(command, QString(), QString(), 0, false);
}

void TNereon::afterHandover(std::function<void()> action, int delayMs)
{
    QTimer::singleShot(delayMs, QCoreApplication::instance(),
        [this, alive = std::weak_ptr<bool>(alive_), action = std::move(action)]() mutable {
            const auto flag = alive.lock();
            if (!flag || !*flag)
                return;
            // Posted work also runs in the loop of a question asked inside a
            // hand-over (a file the receive would overwrite). It waits until
            // that hand-over has unwound: a wait begun above the question
            // would keep the question from ever being answered.
            if (inHandover()) {
                afterHandover(std::move(action), handoverRecheckMs);
                return;
            }
            action();
        });
}

// What the instrument answers to a command line it does not know: the line
// came garbled, or the command is not of its firmware.
const QByteArray unknownCommandReply("Unknown command");

// The answer to a command of the program's own that the instrument refused
// is told, whether or not a terminal shows the instrument's answers: a
// collection that never started must not look like one that gave nothing.
// The instrument echoes each line before it answers it, so the refusal names
// its line; one the user typed is left to the terminal. Refusal and echo may
// come cut across hand-overs: the last bytes are kept to find them whole.
void TNereon::tellIfRefused(const uint8_t* bytes, int length, int code)
{
    constexpr qsizetype kept = 512;
    if (!bytes || length <= 0 || code < 0)
        return;
    recentText_ += QByteArray(reinterpret_cast<const char*>(bytes), length);
    const qsizetype at = recentText_.lastIndexOf(unknownCommandReply);
    if (at < 0) {
        recentText_ = recentText_.right(kept);
        return;
    }
    // The echoed line: the last one before the refusal, without what no key types.
    QByteArray echoed;
    for (const QByteArray& line : recentText_.left(at).replace('\n', '\r').split('\r'))
        if (!line.trimmed().isEmpty())
            echoed = line;
    recentText_ = recentText_.mid(at + unknownCommandReply.size());
    QByteArray refused;
    for (const char c : echoed)
        if (static_cast<uint8_t>(c) >= 0x20 && c != 0x7F)
            refused += c;
    refused = refused.trimmed();
    // A line the program wrote, perhaps garbled at its start by bytes ahead of it.
    const auto written = std::find_if(linesWritten_.rbegin(), linesWritten_.rend(),
        [&refused](const QByteArray& line) { return !refused.isEmpty() && refused.endsWith(line); });
    if (written == linesWritten_.rend())
        return;
    const QString text = QStringLiteral("Error: ") + getName()
        + QStringLiteral(" did not take the command \"") + QString::fromLatin1(*written)
        + QStringLiteral("\": it answered \"") + QString::fromLatin1(unknownCommandReply)
        + QStringLiteral("\".");
    linesWritten_.erase(std::next(written).base());
    // Not inside the hand-over: the box would hold up the reader.
    afterHandover([text] {
        if (!applicationClosing)
            showMessage(text, QStringLiteral("Lumora"), MessageIcon::Error);
    });
}

void TNereon::handleData(const uint8_t* bytes, int length, int code)
{
    tellIfRefused(bytes, length, code);
    bool pass = true;
    if (!droppedFrame_.isEmpty() && code != nxPrompt)
        reportDroppedFrame();
    if (code == codeReplayEnded) {
        freeTransposedRecords();
        headerText_.clear();
    }
    bool handled = handleDataPiece(bytes, length, code, pass);
    if (!handled) {
        const QByteArray text(reinterpret_cast<const char*>(bytes), bytes && length > 0 ? length : 0);
        handled = handleSettingsReply(text, code) || handleOtherReply(text, code)
            || handleDirectoryReply(text, code) || handleTransferReply(text, code);
    }
    if (!handled) {
        if (std::abs(code) >= TXYModem::xyFirstId && std::abs(code) <= TXYModem::xyLastId) {
            xyModem->handleData(bytes, length, code);
            if (debugEnabled)
                TTattletale8::handleData(bytes, length, 0);
        } else {
            TTattletale8::handleData(bytes, length, code);
        }
        return;
    }
    if (pass && code != nxHitReturn)
        TTattletale8::handleData(bytes, length, debugEnabled ? code : 0);
}

bool TNereon::handleSettingsReply(const QByteArray& text, int code)
{
    TNereonSettings& l = *loggingSettings;
    switch (code) {
    case nxReplyModel:
    case nxReplyModelE:
        model = after(text, 7).trimmed();
        return true;
    case nxReplySerial:
    case 11004:
        serial = after(text, 8).trimmed();
        if (debugEnabled)
            debugLog(QStringLiteral("Model: ") + model + QStringLiteral(", Serial: ") + serial);
        workingRecord->channel = char(0xFF);
        setRecordText(workingRecord->channelName, QString());
        setRecordText(workingRecord->units, QString());
        nereonIdInfo->setModel(model);
        nereonIdInfo->setSerial(serial);
        return true;
    case 11050:
        model = after(text, 7).trimmed();
        return true;
    case 11051:
        serial = after(text, 8).trimmed();
        return true;
    case 11052:
        configuration = after(text, 15);
        return true;
    case 11053:
        timingConstant = leadingInt(text, 17, 5);
        return true;
    case 11054:
        specAType = after(text, 13).trimmed();
        return true;
    case 11026:
    case 11027:
    case 11028:
    case 11029:
    case 11030:
    case 11031: {
        static const int labels[] = {19, 21, 27, 32, 19, 12};
        *l.autoParams[code - 11026] = leadingInt(text, labels[code - 11026]);
        return true;
    }
    case 11043:
        l.filtParamsFirstPix = leadingInt(text, 14);
        return true;
    case 11044:
        l.filtParamsLastPix = leadingInt(text, 13);
        return true;
    case 11045:
        l.filtParamsPixInc = leadingInt(text, 18);
        return true;
    case 11046:
        l.filtParamsFiltType = leadingInt(text, 14);
        return true;
    case 11047:
        l.filtParamsFiltSize = 0;
        return true;
    case 11048:
        l.filtParamsFiltSize = leadingInt(text, 14);
        return true;
    case 11057:
        *l.intParams[TNereonSettings::MinTime] = leadingInt(text, 27);
        return true;
    case 11058:
        *l.intParams[TNereonSettings::MaxTime] = leadingInt(text, 27);
        return true;
    case 11059:
        *l.intParams[TNereonSettings::WarmupTime] = leadingInt(text, 27);
        return true;
    case 11060:
        *l.intParams[TNereonSettings::AutoPowerDown] = leadingInt(text, 18);
        return true;
    case 11061:
        l.intParamsChannels = after(text, 28).trimmed();
        return true;
    case 11066:
        l.logParamsSampleInterval = leadingInt(text, 18);
        return true;
    case 11067:
        l.logParamsSampleCount = leadingInt(text, 15);
        l.logParamsSampleDuration = false;
        return true;
    case 11068:
        l.logParamsSampleCount = leadingInt(text, 18);
        l.logParamsSampleDuration = true;
        return true;
    case 11069:
        l.logParamsProcessing = leadingInt(text, 13);
        return true;
    case 11070:
        l.logParamsOutFmt = leadingInt(text, 16);
        return true;
    // The whole signed number: -1 is a valid destination.
    case 11071:
        l.logParamsOutDest = leadingInt(text, 21);
        return true;
    default:
        return false;
    }
}

bool TNereon::handleOtherReply(const QByteArray& text, int code)
{
    switch (code) {
    case nxCalSource:
        calFileName = plainBaseName(after(text, 12));
        return true;
    case nxVer: {
        const int colon = text.indexOf(':');
        bool ok = false;
        const float v = text.mid(colon + 1, text.indexOf(',', colon) - colon - 1).trimmed().toFloat(&ok);
        firmwareVersion = ok ? v : 1.0f;
        return true;
    }
    case nxTimes:
    case nxTimes2: {
        const int digits = code == nxTimes ? 1 : 2;
        const int channel = text.mid(8, digits).toInt();
        if (channel > 0 && channel <= 25 && (code == nxTimes || channel >= 10))
            channelTimes[channel - 1] = leadingInt(text, 8 + digits + 1);
        // Queued again for the next channel's line; nothing is sent.
        if (port)
            port->addCommand(cmdTimes);
        return true;
    }
    case nxChangingBaud:
    case nxBaudAnnounced:
        pendingBaud = leadingInt(text, code == nxChangingBaud ? 12 : 5);
        return true;
    case nxBaudQuiet:
        pendingBaud = leadingInt(text, 5);
        afterHandover([this] { changeBaud(pendingBaud); });
        return true;
    case nxHitReturn:
        afterHandover([this] { changeBaud(pendingBaud); });
        return true;
    case 1009:
        if (nereonWindows().setDeviceDate)
            nereonWindows().setDeviceDate(QString::fromLatin1(text.left(text.size() - 1)));
        return true;
    case 1010:
        if (nereonWindows().setDeviceTime)
            nereonWindows().setDeviceTime(QString::fromLatin1(text.left(text.size() - 1)));
        return true;
    case nxAcquire:
    case -nxAcquire:
    case nxLog:
    case -nxLog:
        endPromptedRun();
        busy = false;
        scriptRunning_ = false;
        updateStatus();
        return true;
    case nxAborted:
        endPromptedRun();
        stopSent_ = false; // what follows the abort reply is no longer the stopped run's
        busy = false;
        scriptRunning_ = false;
        stopRequested = true;
        updateStatus();
        return true;
    case nxStopScript:
        // The script's abort reply: what follows is no longer its run's.
        endPromptedRun();
        stopSent_ = false;
        scriptRunning_ = false;
        updateStatus();
        return true;
    case nxStartSample:
        if (sampleCallback) {
            sampleCallback(++sampleCounter);
            queue(nxCmdStartSample);
        }
        return true;
    case -nxStartSample:
        if (sampleCallback)
            queue(nxCmdStartSample);
        return true;
    default:
        return false;
    }
}

bool TNereon::handleDirectoryReply(const QByteArray& text, int code)
{
    switch (code) {
    case idGetDirectory:
        if (explorerListing)
            showExplorer(QString::fromLatin1(text.right(2)));
        queue(cmdDirFileName);
        return true;
    case idDirFileName:
        entryName = QString::fromLatin1(text).trimmed();
        queue(cmdDirFileSize);
        return true;
    case idDirEntriesEnd:
        queue(cmdDirFileDone);
        return true;
    case idDirFileSize: {
        QByteArray digits = text;
        digits.replace(' ', "").replace(',', "");
        bool ok = false;
        calFileSize = digits.toInt(&ok);
        if (!ok)
            calFileSize = 0;
        queue(cmdDirFileTime);
        return true;
    }
    case idDirFileTime:
        entryTime = QString::fromLatin1(text);
        if (explorerListing)
            addDirectoryEntry(entryName, QString::number(calFileSize), entryTime);
        queue(cmdDirFileName);
        return true;
    case idDirFileDone:
        directoryEnded_ = true;
        if (explorerListing)
            directoryDone(QString::fromLatin1(text.mid(1)));
        return true;
    case -idDirFileDone:
        directoryEnded_ = true;
        if (explorerListing)
            directoryDone(QString());
        return true;
    case -idGetDirectory:
    case -idDirFileName:
    case -idDirFileSize:
    case -idDirFileTime:
        // A listing that stops half-way ends the search for the file too.
        directoryEnded_ = true;
        if (!explorerListing)
            calFileSize = 0;
        return false;
    default:
        return false;
    }
}

bool TNereon::handleTransferReply(const QByteArray& text, int code)
{
    switch (code) {
    case nxXS:
        answerOffer(true, text);
        return true;
    case nxYS:
        answerOffer(false, text);
        return true;
    case nxSendingUnasked: {
        // Typed at the instrument's prompt: received as the menu's send is.
        // Text that only reads so (a file typed out) is shown as it came.
        const QByteArray send = offerEchoedSend();
        if (send.isEmpty())
            return false;
        answerOffer(send == "XS", text);
        return true;
    }
    case -nxYS:
        transferProgress().setResult(IProgress::Cancelled);
        return true;
    default:
        return false;
    }
}

// Every offer of a file, from a send of the program's own, one from the
// command menu or one typed in the terminal, is answered here, once.
void TNereon::answerOffer(bool xmodem, const QByteArray& text)
{
    const bool answeredAlready
        = offerAnswered_.isValid() && cmdYS && offerAnswered_.elapsed() <= cmdYS->timeout();
    offerAnswered_.invalidate();
    if (answeredAlready)
        return;
    // Once the instrument is being let go (or the program closes) nothing
    // starts on it: the sender hears the protocol's cancel at once, so that
    // the instrument is back at its prompt before whatever goes next (its
    // Sleep) and no receive is left that nothing could end.
    if (waitsEnding() || applicationClosing) {
        transmitRaw(xyModem->command(TXYModem::xyCancel), nullptr, 0);
        return;
    }
    // Nor inside some instrument's work that must run to its end: the
    // receive, and its watch in the loop that served this hand-over, would
    // run inside that work and hold it still until the file had come. The
    // sender hears the cancel first, then the user why.
    if (workThatMustEndAround()) {
        transmitRaw(xyModem->command(TXYModem::xyCancel), nullptr, 0);
        refusedWhileWorkMustEnd();
        return;
    }
    // From here the instrument waits for the receiver: its transfer runs,
    // and what ends transfers (a Stop, the device going) ends this one,
    // even while the user still chooses where the file goes.
    const QScopedValueRollback offered(receiveOffered_, true);
    bool chosen = false;
    if (xmodem) {
        const QString name = plainBaseName(after(text, 9));
        xyModem->setFileName(
            xyModem->directory().isEmpty() ? name : xyModem->directory() + QLatin1Char('/') + name);
        chosen = xyModem->selectFile() && !name.isEmpty();
    } else {
        chosen = !askForDirectory || xyModem->selectDirectory();
    }
    if (!receiveOffered_)
        return; // cancelled meanwhile: the instrument has heard it
    // The question served events: the road that lets the instrument go may
    // have begun meanwhile, and then nothing starts either.
    if (!chosen || waitsEnding() || applicationClosing) {
        // Cancelled: the instrument is told to stop sending.
        transmitRaw(xyModem->command(TXYModem::xyCancel), nullptr, 0);
        if (!chosen)
            transferProgress().setResult(IProgress::Cancelled);
        return;
    }
    xyModem->executeCommand(xyModem->command(xmodem ? TXYModem::xyXReceiveC : TXYModem::xyYReceive));
    watchReceiveStartedHere();
}

// The instrument echoes the line it runs, after its prompt, before it
// answers: the last line before the offer says which send it is.
QByteArray TNereon::offerEchoedSend() const
{
    const qsizetype at = recentText_.lastIndexOf("Sending:");
    QByteArray echoed;
    for (const QByteArray& line : recentText_.left(at < 0 ? 0 : at).replace('\n', '\r').split('\r'))
        if (!line.trimmed().isEmpty())
            echoed = line;
    QByteArray typed;
    for (const char c : echoed)
        if (static_cast<uint8_t>(c) >= 0x20 && c != 0x7F)
            typed += c;
    // The line starts after the prompt ("Nereon>") the instrument gave it on.
    typed = typed.mid(typed.lastIndexOf('>') + 1).trimmed().toUpper();
    for (const char* send : {"XS", "YS"})
        if (typed.startsWith(QByteArray(send) + ' '))
            return QByteArray(send);
    return {};
}

} // namespace lumora
