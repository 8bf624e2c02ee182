#include "link/PortClasses.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "link/CommPrimitives.h"
#include "link/ThreadComm.h"
#include "platform/ComPortTable.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "platform/TextFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <termios.h>

namespace lumora {

namespace {

QString tempFolder()
{
    return QDir::cleanPath(getDataDir() + QStringLiteral("Temp"));
}

bool isInTempFolder(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath()) == tempFolder();
}

// The same file: identical device and inode when both exist, else the same
// absolute path. (Names differing in case are different files here.)
bool isSameFile(const QString& a, const QString& b)
{
    struct stat sa { };
    struct stat sb { };
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0
        && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath())
        == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

} // namespace

PortKind portKindFromName(const QString& kindName)
{
    if (kindName == u"Com")
        return ComPort;
    if (kindName == u"File")
        return FilePort;
    if (kindName == u"Network")
        return NetworkPort;
    return NoPortType;
}

// ---- TPort

TPort::TPort(TPortArray* array, const QString& name, const QString& kindName, int number)
    : array_(array), name_(name), kind_(portKindFromName(kindName)), number_(number)
{ }

TPort::TPort(TPortArray* array, const QString& path, const QString& kindName)
    : array_(array), name_(path), kind_(portKindFromName(kindName))
{ }

TPort::~TPort()
{
    destroying_ = true;
    if (isOpen() || thread_)
        close();
    clearQueue();
    if (captureFile_)
        closeStdFile(captureFile_);
}

void TPort::setSettings(const QString& settings)
{
    settings_ = settings.left(8);
}

void TPort::setDevice(IPortDevice* device)
{
    // A capture records its device's instrument. A port that loses its device
    // (deleted, even inside its own Disconnect's question, or taken to another
    // port) ends it as a Disconnect does: every byte in the file and the file
    // closed, left where it is: nobody said to discard or move it. (Stopped
    // before the close, which deletes a file port without a device.)
    if (device_ && device != device_)
        stopRawCapture();
    device_ = device;
    if (!device)
        close();
}

void TPort::startThread(int handle)
{
    if (debugEnabled)
        debugLog(QStringLiteral("initiating threadComm"));
    thread_ = TThreadComm::start(handle, this);
}

void TPort::stopThread()
{
    if (!thread_)
        return;
    if (debugEnabled)
        debugLog(QStringLiteral("terminating threadComm"));
    const std::shared_ptr<TThreadComm> stopping = thread_;
    if (stopping->isHandingOver()) {
        // Asked from inside the thread's own hand-over (the reader waits for
        // it to return): let it end by itself afterwards.
        stopping->abandon();
    } else {
        stopping->stop();
        stopping->waitForEnd();
    }
    // The wait serves events: a reader started meanwhile is not this one's to drop.
    if (thread_ == stopping)
        thread_.reset();
}

bool TPort::open()
{
    if (refuseWhileShuttingDown())
        return false;
    ++openings_;
    if (kind_ == ComPort) {
        if (isOpen() || thread_)
            shutDown();
        if (!openCommPort(
                comHandle_, static_cast<uint16_t>(number_), baud_, settings_, flowControl_, false)) {
            openError_ = errno; // closing below may set another
            close();
            return false;
        }
        openError_ = 0;
        writeFailing_ = false;
        attachDevice();
        startThread(comHandle_);
        if (device_) {
            device_->updateStatus();
            device_->initialize(false, false);
        }
        return true;
    }
    if (kind_ == FilePort) {
        if (isOpen() || thread_)
            shutDown();
        if (!openFileRead(fileHandle_, name_)) {
            close();
            return false;
        }
        attachDevice();
        startThread(fileHandle_);
        return true;
    }
    return false;
}

void TPort::showOpenFailure() const
{
    const QString path = kind_ == ComPort ? ComPortTable::devicePath(number_) : QString();
    const QString where = path.isEmpty() ? name_ : name_ + QStringLiteral(" (") + path + QLatin1Char(')');
    showSystemMessage(QStringLiteral("System Error: Could Not Open Comm Port"),
        QStringLiteral("The port ") + where + QStringLiteral(" could not be opened.\r\n")
            + systemErrorText(openError_));
}

// Before the reader starts, so no byte passes the device by: a reopened port
// (a second Connect, a Reconnect after Disconnect, a baud change, "Connect
// Anyway?") has lost what its queue held, and a Disconnect let go of its
// hand-overs. An instrument shown connected whose bytes went nowhere would
// only look as if it were.
void TPort::attachDevice()
{
    if (!device_)
        return;
    if (IDataHandler* handler = device_->dataHandler())
        dataHandler_ = handler;
    addCommand(device_->listener());
}

void TPort::shutDown()
{
    ++shutDowns_;
    clearQueue();
    stopThread();
    handlesClosed_ = closeHandles();
    --shutDowns_;
}

// The wait for the reader serves events (a Connect or Reconnect clicked
// while a Disconnect waits, a reopening from inside an opening's own wait),
// and so do a Disconnect's own waits before its close, which hold the port.
// A handle and reader made there would be closed and dropped by the
// shutdown as it goes on, leaving a reader on a closed descriptor, or a
// Connect reported as a success that the Disconnect then silently undoes.
bool TPort::refuseWhileShuttingDown()
{
    if (shutDowns_ == 0)
        return false;
    openError_ = EBUSY;
    return true;
}

bool TPort::closeHandles()
{
    ++openings_;
    const bool comClosed = closeCommPort(comHandle_);
    const bool fileClosed = closeFile(fileHandle_);
    return comClosed && fileClosed;
}

bool TPort::close()
{
    if (closing_)
        return true; // re-entered from an event served while waiting for the thread
    closing_ = true;
    const std::shared_ptr<TThreadComm> thread = thread_;
    const bool insideOwnHandOver = thread && thread->isHandingOver();
    shutDown();
    closing_ = false;
    const bool closed = handlesClosed_;

    if (kind_ == FilePort && !device_ && !destroying_) {
        // A replay port lives for one replay. Closed from inside its own
        // hand-over, it goes once the hand-over has returned.
        if (array_)
            array_->detachPort(this);
        array_ = nullptr;
        destroying_ = true;
        if (insideOwnHandOver)
            thread->runAfterHandOver([this] { delete this; });
        else
            delete this;
        return closed;
    }
    if (device_)
        device_->updateStatus();
    return closed;
}

TPort::Hold::Hold(TPort& port) : port_(port)
{
    ++port_.shutDowns_;
    ++port_.holds_;
}

TPort::Hold::~Hold()
{
    --port_.holds_;
    --port_.shutDowns_;
}

bool TPort::refuseWriteWhileHeld()
{
    if (holds_ == 0)
        return false;
    if (debugEnabled)
        debugLog(name_ + QStringLiteral(": write refused during a Disconnect"));
    if (device_)
        device_->writeRefused();
    return true;
}

bool TPort::write(const void* bytes, int count)
{
    if (refuseWriteWhileHeld() || (device_ && device_->refusesWrite()))
        return false;
    return writeLine(bytes, count);
}

bool TPort::writeLine(const void* bytes, int count)
{
    if (kind_ != ComPort || comHandle_ < 0)
        return false;
    const bool ok = writeCommPort(comHandle_, bytes, count, false);
    const int error = errno;
    if (!ok && isLineGoneError(error)) {
        // The far end hung up: the reader closes the port once it has handed
        // over what came before. No box for each write meanwhile.
        if (thread_)
            thread_->noteLineGone();
        return false;
    }
    // Any other failure: one box per run of failures, as for reads.
    if (!ok && !writeFailing_)
        showSystemError(QStringLiteral("System Error: Could Not Write to Comm Port"), error);
    writeFailing_ = !ok;
    return ok;
}

void TPort::lineLost()
{
    if (kind_ != ComPort || comHandle_ < 0)
        return;
    if (debugEnabled)
        debugLog(name_ + QStringLiteral(" hung up: closing it"));
    IPortDevice* const lost = device_;
    close();
    if (lost && device_ == lost)
        lost->lineLost();
}

// ---- queue

void TPort::addCommand(TCommand* command)
{
    if (!command)
        return;
    {
        std::lock_guard lock(lock_);
        if (!queue_)
            queue_ = std::make_unique<TCommandCollection>(device_);
        if (!command->hasReplyPatterns() && command->isNamed())
            return;
        if (thread_)
            thread_->touch();
        queue_->addUnique(command);
    }
    if (debugEnabled)
        debugLog(QStringLiteral("In TPort::addCommand, added ") + command->name());
}

void TPort::clearQueue()
{
    std::lock_guard lock(lock_);
    if (queue_) {
        queue_->clear();
        queue_.reset();
    }
}

bool TPort::isQueued(const TCommand* command)
{
    std::lock_guard lock(lock_);
    return queue_ && queue_->contains(command);
}

bool TPort::mayStillReport(const TCommand* command)
{
    {
        std::lock_guard lock(lock_);
        if (queue_ && (queue_->contains(command) || queue_->hasNamedCommands()))
            return true;
    }
    // Read after the queue: a step matched since then (gone from the queue,
    // the next not queued yet) keeps the reader busy until its handler has run.
    return thread_ && !thread_->isWaitingForInput();
}

bool TPort::hasQueue()
{
    std::lock_guard lock(lock_);
    return queue_ != nullptr;
}

QString TPort::queueDescription()
{
    std::lock_guard lock(lock_);
    QString text;
    if (!queue_)
        return text;
    for (int i = 0; i < queue_->count(); ++i) {
        const TCommand* command = queue_->getCommand(i);
        text += command ? QStringLiteral("(") + command->name() + QStringLiteral(") ")
                        : QStringLiteral("(NULL) ");
    }
    return text;
}

int TPort::checkMatch(uint8_t c)
{
    activity_.store(true, std::memory_order_relaxed);
    return queue_ ? queue_->checkMatch(c) : 0;
}

int TPort::absorb(const uint8_t* bytes, int n)
{
    return queue_ ? queue_->absorb(bytes, n) : 0;
}

int TPort::checkTimeout(int elapsedMs)
{
    return queue_ ? queue_->checkTimeout(elapsedMs) : 0;
}

void TPort::clearFailedMatches()
{
    if (queue_)
        queue_->clearFailedMatches();
}

// ---- break

void TPort::sendBreak(int milliseconds)
{
    if (kind_ != ComPort || comHandle_ < 0 || shutDowns_ > 0)
        return; // nor from inside a shutdown's wait: that line is going
    // Every event served below (the window's, the wait for the reader, the
    // hold, a failure box) may close this line (a Disconnect, the reader's
    // news of a hang-up) or close it and open it again, and its descriptor
    // number may by then be another line's: the break touches the handle only
    // while the opening it began on lasts.
    int handle = comHandle_;
    const uint64_t opening = openings_;
    const auto lasts = [&] { return openings_ == opening; };
    IProgress& progress = progressWindow();
    progress.start(QStringLiteral("Serial Port Break"), name_, milliseconds, true, QStringLiteral("msec"));
    progress.showModeless();
    if (lasts()) {
        ++shutDowns_; // no opening from inside the wait for the reader
        stopThread();
        --shutDowns_;
    }
    // A line that hung up (unseen meanwhile: the reader is stopped) refuses
    // the break. The lost line is then the one thing to tell, and the reader
    // handed the port back tells it.
    bool lineGone = false;
    if (lasts())
        lineGone = !startCommBreak(handle, false) && isLineGoneError(errno);
    int left = milliseconds;
    while (lasts() && !lineGone && left > 0 && progress.result() != IProgress::Cancelled) {
        const int step = std::min(left, 500);
        if (debugEnabled)
            debugLog(QStringLiteral("Pausing for %1").arg(step));
        delay(step);
        left -= step;
        if (debugEnabled)
            debugLog(QStringLiteral("Duration is now %1").arg(left));
        progress.setRemaining(left);
    }
    progress.finish();
    // The same opening with a reader: another break on it ended meanwhile.
    if (!lasts() || thread_)
        return;
    if (!lineGone)
        lineGone = !clearCommBreak(handle, false) && isLineGoneError(errno);
    if (lasts() && !thread_) {
        startThread(handle);
        if (lineGone && thread_)
            thread_->noteLineGone();
    }
}

// ---- raw capture

QString TPort::rawCaptureName(const QString& fileName) const
{
    QString name = fileName;
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > slash + 1) // ".name" has no extension
        name.truncate(dot);
    return name + QStringLiteral(".raw");
}

bool TPort::writeCaptureHeader(FILE* file) const
{
    const QString deviceType = device_ ? device_->captureDeviceType() : QString();
    const QString serial = device_ ? device_->captureSerial() : QString();
    return writeStdFileKeyValue(file, QStringLiteral("[Header]"), QString())
        && writeStdFileKeyValue(file, QStringLiteral("Lumora Version="), versionString())
        && writeStdFileKeyValue(
            file, QStringLiteral("File Creation Date="), formatDateTime(QStringLiteral("c"), dateTimeNow()))
        && writeStdFileKeyValue(file, QStringLiteral("Device Type="), deviceType)
        && writeStdFileKeyValue(file, QStringLiteral("Serial="), serial)
        && writeStdFileKeyValue(file, QStringLiteral("[Raw]"), QString()) && std::fflush(file) == 0;
}

void TPort::startRawCapture(const QString& fileName)
{
    QString name = fileName;
    if (!name.contains(u'/')) {
        QDir().mkpath(tempFolder());
        name = getDataDir() + QStringLiteral("Temp/") + name;
    }
    name = rawCaptureName(name);
    // Only a running capture under the same name goes on untouched; a stopped
    // one is reopened (appending), so a reconnect never silently ends it.
    if (name == captureName_ && captureFile_)
        return;

    stopRawCapture();
    captureName_ = name;
    const bool existed = QFileInfo::exists(name);
    FILE* file = openStdFile(name, true);
    if (!file) {
        // A FIFO or device at the name, refused unopened (and told), is no
        // capture: its name is not kept, so no later save carries it over.
        if (nonRegularRefusal(name) != 0)
            captureName_.clear();
        return;
    }
    if (!existed && !writeCaptureHeader(file)) {
        closeStdFile(file);
        showMessage(QStringLiteral("File Error writing ") + name);
        return;
    }
    std::lock_guard lock(lock_);
    captureFile_ = file;
    captured_ = false;
}

void TPort::stopRawCapture()
{
    FILE* file = nullptr;
    {
        std::lock_guard lock(lock_);
        file = captureFile_;
        captureFile_ = nullptr;
        captured_ = false;
    }
    if (file)
        closeStdFile(file);
}

void TPort::discardRawCapture()
{
    stopRawCapture();
    if (!captureName_.isEmpty() && isInTempFolder(captureName_))
        QFile::remove(captureName_);
}

bool TPort::saveRawCaptureAs(const QString& fileName)
{
    const QString target = rawCaptureName(fileName);
    const QString source = captureName_;
    if (source.isEmpty())
        return false;
    if (isSameFile(source, target)) {
        // The capture already goes to the file the user names: once the bytes
        // buffered for it are out, that file holds everything captured, and
        // only bytes that come after this save are new to the user.
        bool written = true;
        {
            std::lock_guard lock(lock_);
            if (captureFile_)
                written = std::fflush(captureFile_) == 0;
            if (written)
                captured_ = false;
        }
        if (!written)
            showMessage(QStringLiteral("File Error writing ") + target);
        return written;
    }

    // A FIFO or device at the name is refused before anything changes: the
    // capture goes on where it was, and what stands there is neither
    // replaced nor written.
    if (const int refusal = nonRegularRefusal(target); refusal != 0) {
        showSystemError(QStringLiteral("System Error: Could Not Open File"), refusal, saveTargetText(target));
        return false;
    }
    const bool wasCapturing = captureFile_ != nullptr;
    stopRawCapture();
    bool ok = true;
    FileFailure failure;
    if (QFileInfo::exists(source)) {
        // A capture in the Temp folder moves; one the user keeps elsewhere stays.
        ok = isInTempFolder(source) ? moveFileOver(source, target, &failure)
                                    : copyFileOver(source, target, &failure);
    } else if (QFileInfo::exists(target)) {
        // Nothing to carry over: the capture starts afresh under the new
        // name, replacing what was there instead of appending to it.
        ok = QFile::remove(target);
    }
    if (!ok) {
        // Keep capturing where the bytes have been going.
        if (wasCapturing)
            startRawCapture(source);
        showMessage(withKeptCopy(
            saveTargetText(target, QStringLiteral("File Error writing ") + target), failure.keptCopy));
        return false;
    }
    startRawCapture(target);
    return true;
}

bool TPort::rawCaptureNeedsSaving() const
{
    // A capture in the Temp folder goes with the data sets' save (which moves
    // it beside the data file); only one the user keeps elsewhere, with bytes
    // since it (re)started or was last saved, is worth a question of its own.
    std::lock_guard lock(lock_);
    return captured_ && !isInTempFolder(captureName_);
}

// ---- TPortArray

TPortArray::TPortArray(int capacity)
{
    ports_.reserve(static_cast<size_t>(std::max(capacity, 0)));
    scanComPorts();
}

TPortArray::~TPortArray()
{
    while (!ports_.empty()) {
        TPort* port = ports_.back();
        ports_.pop_back();
        delete port;
    }
}

void TPortArray::scanComPorts()
{
    for (int n = 1; n <= highestComPort; ++n) {
        const QString name = QStringLiteral("Com%1").arg(n);
        TPort* port = findPort(name);
        if (commPortExists(n)) {
            if (!port)
                ports_.push_back(new TPort(this, name, QStringLiteral("Com"), n));
        } else if (port && !port->device() && !port->isOpen() && !port->hasThread()) {
            // A port that vanished goes once nothing uses it.
            removePort(port);
        }
    }
}

TPort* TPortArray::findPort(const QString& name) const
{
    for (auto it = ports_.rbegin(); it != ports_.rend(); ++it)
        if ((*it)->name() == name)
            return *it;
    return nullptr;
}

TPort* TPortArray::getFirstFreePort(TPort* p)
{
    nextFree_ = 0;
    return getNextFreePort(p);
}

TPort* TPortArray::getNextFreePort(TPort* p)
{
    while (nextFree_ < ports_.size()) {
        TPort* port = ports_[nextFree_++];
        if (!port->device() || port == p)
            return port;
    }
    return nullptr;
}

TPort* TPortArray::addFilePort(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return nullptr;
    auto* port = new TPort(this, path, QStringLiteral("File"));
    ports_.push_back(port);
    return port;
}

void TPortArray::detachPort(TPort* port)
{
    const auto it = std::find(ports_.begin(), ports_.end(), port);
    if (it == ports_.end())
        return;
    const size_t index = static_cast<size_t>(it - ports_.begin());
    if (index < nextFree_)
        --nextFree_; // the free-port walk keeps its place
    ports_.erase(it);
}

void TPortArray::removePort(TPort* port)
{
    detachPort(port);
    delete port;
}

void TPortArray::logPendingCommands()
{
    if (!debugEnabled)
        return;
    for (TPort* port : ports_)
        if (port->hasQueue())
            debugLog(port->name() + QStringLiteral(" --> ") + port->queueDescription());
}

bool TPort::reopenAt(int baud)
{
    if (refuseWhileShuttingDown())
        return false;
    if (kind_ == ComPort && comHandle_ >= 0)
        tcdrain(comHandle_);
    close();
    setBaud(baud);
    return open();
}

} // namespace lumora
