#include "link/PortClasses.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "link/CommPrimitives.h"
#include "link/ThreadComm.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/TextFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    struct stat sa {};
    struct stat sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// Copies through a temporary file beside the target, so that the target is
// either the old file or a complete copy.
bool copyOver(const QString& source, const QString& target)
{
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (out.write(buffer, got) != got)
            return false;
    }
    return out.commit();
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
    : m_array(array)
    , m_name(name)
    , m_kind(portKindFromName(kindName))
    , m_number(number)
{
}

TPort::TPort(TPortArray* array, const QString& path, const QString& kindName)
    : m_array(array)
    , m_name(path)
    , m_kind(portKindFromName(kindName))
{
}

TPort::~TPort()
{
    m_destroying = true;
    if (isOpen() || m_thread)
        close();
    clearQueue();
    if (m_captureFile)
        closeStdFile(m_captureFile);
}

void TPort::setSettings(const QString& settings)
{
    m_settings = settings.left(8);
}

void TPort::setDevice(IPortDevice* device)
{
    m_device = device;
    if (!device)
        close();
}

void TPort::startThread(int handle)
{
    if (debugEnabled)
        debugLog(QStringLiteral("initiating threadComm"));
    m_thread = TThreadComm::start(handle, this);
}

void TPort::stopThread()
{
    if (!m_thread)
        return;
    if (debugEnabled)
        debugLog(QStringLiteral("terminating threadComm"));
    if (m_thread->isHandingOver()) {
        // Asked from inside the thread's own hand-over (the reader waits for
        // it to return): let it end by itself afterwards.
        m_thread->abandon();
    } else {
        m_thread->stop();
        m_thread->waitForEnd();
    }
    m_thread.reset();
}

bool TPort::open()
{
    if (m_kind == ComPort) {
        if (isOpen() || m_thread)
            shutDown();
        if (!openCommPort(m_comHandle, static_cast<uint16_t>(m_number), m_baud, m_settings, m_flowControl, false)) {
            close();
            return false;
        }
        m_writeFailing = false;
        startThread(m_comHandle);
        if (m_device) {
            m_device->updateStatus();
            m_device->initialize(false, false);
        }
        return true;
    }
    if (m_kind == FilePort) {
        if (isOpen() || m_thread)
            shutDown();
        if (!openFileRead(m_fileHandle, m_name)) {
            close();
            return false;
        }
        startThread(m_fileHandle);
        return true;
    }
    return false;
}

void TPort::shutDown()
{
    clearQueue();
    stopThread();
    m_handlesClosed = closeHandles();
}

bool TPort::closeHandles()
{
    const bool comClosed = closeCommPort(m_comHandle);
    const bool fileClosed = closeFile(m_fileHandle);
    return comClosed && fileClosed;
}

bool TPort::close()
{
    if (m_closing)
        return true; // re-entered from an event served while waiting for the thread
    m_closing = true;
    const std::shared_ptr<TThreadComm> thread = m_thread;
    const bool insideOwnHandOver = thread && thread->isHandingOver();
    shutDown();
    m_closing = false;
    const bool closed = m_handlesClosed;

    if (m_kind == FilePort && !m_device && !m_destroying) {
        // A replay port lives for one replay. Closed from inside its own
        // hand-over, it goes once the hand-over has returned.
        if (m_array)
            m_array->detachPort(this);
        m_array = nullptr;
        m_destroying = true;
        if (insideOwnHandOver)
            thread->runAfterHandOver([this] { delete this; });
        else
            delete this;
        return closed;
    }
    if (m_device)
        m_device->updateStatus();
    return closed;
}

void TPort::write(const void* bytes, int count)
{
    if (m_kind != ComPort || m_comHandle < 0)
        return;
    // A line that hung up fails every write (a transfer retries ten times):
    // one box per run of failures, as for reads.
    const bool ok = writeCommPort(m_comHandle, bytes, count, !m_writeFailing);
    m_writeFailing = !ok;
}

// ---- queue

void TPort::addCommand(TCommand* command)
{
    if (!command)
        return;
    {
        std::lock_guard lock(m_lock);
        if (!m_queue)
            m_queue = std::make_unique<TCommandCollection>(m_device);
        if (!command->hasReplyPatterns() && command->isNamed())
            return;
        if (m_thread)
            m_thread->touch();
        m_queue->addUnique(command);
    }
    if (debugEnabled)
        debugLog(QStringLiteral("In TPort::addCommand, added ") + command->name());
}

void TPort::clearQueue()
{
    std::lock_guard lock(m_lock);
    if (m_queue) {
        m_queue->clear();
        m_queue.reset();
    }
}

bool TPort::isQueued(const TCommand* command)
{
    std::lock_guard lock(m_lock);
    return m_queue && m_queue->contains(command);
}

bool TPort::hasQueue()
{
    std::lock_guard lock(m_lock);
    return m_queue != nullptr;
}

QString TPort::queueDescription()
{
    std::lock_guard lock(m_lock);
    QString text;
    if (!m_queue)
        return text;
    for (int i = 0; i < m_queue->count(); ++i) {
        const TCommand* command = m_queue->getCommand(i);
        text += command ? QStringLiteral("(") + command->name() + QStringLiteral(") ") : QStringLiteral("(NULL) ");
    }
    return text;
}

int TPort::checkMatch(uint8_t c)
{
    m_activity.store(true, std::memory_order_relaxed);
    return m_queue ? m_queue->checkMatch(c) : 0;
}

int TPort::checkTimeout(int elapsedMs)
{
    return m_queue ? m_queue->checkTimeout(elapsedMs) : 0;
}

void TPort::clearFailedMatches()
{
    if (m_queue)
        m_queue->clearFailedMatches();
}

// ---- break

void TPort::sendBreak(int milliseconds)
{
    if (m_kind != ComPort || m_comHandle < 0)
        return;
    IProgress& progress = progressWindow();
    progress.start(QStringLiteral("Serial Port Break"), m_name, milliseconds, true, QStringLiteral("msec"));
    progress.showModeless();
    stopThread();
    startCommBreak(m_comHandle);
    int left = milliseconds;
    while (left > 0 && progress.result() != IProgress::Cancelled) {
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
    clearCommBreak(m_comHandle);
    startThread(m_comHandle);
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
    const QString deviceType = m_device ? m_device->captureDeviceType() : QString();
    const QString serial = m_device ? m_device->captureSerial() : QString();
    return writeStdFileKeyValue(file, QStringLiteral("[Header]"), QString())
           && writeStdFileKeyValue(file, QStringLiteral("Lumora Version="), versionString())
           && writeStdFileKeyValue(file, QStringLiteral("File Creation Date="),
                                   formatDateTime(QStringLiteral("c"), dateTimeNow()))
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
    if (name == m_captureName && m_captureFile)
        return;

    stopRawCapture();
    m_captureName = name;
    const bool existed = QFileInfo::exists(name);
    FILE* file = openStdFile(name, true);
    if (!file)
        return;
    if (!existed && !writeCaptureHeader(file)) {
        closeStdFile(file);
        showMessage(QStringLiteral("File Error writing ") + name);
        return;
    }
    std::lock_guard lock(m_lock);
    m_captureFile = file;
    m_captured = false;
}

void TPort::stopRawCapture()
{
    FILE* file = nullptr;
    {
        std::lock_guard lock(m_lock);
        file = m_captureFile;
        m_captureFile = nullptr;
        m_captured = false;
    }
    if (file)
        closeStdFile(file);
}

bool TPort::saveRawCaptureAs(const QString& fileName)
{
    const QString target = rawCaptureName(fileName);
    const QString source = m_captureName;
    if (source.isEmpty())
        return false;
    if (isSameFile(source, target))
        return true;

    const bool wasCapturing = m_captureFile != nullptr;
    stopRawCapture();
    bool ok = true;
    if (QFileInfo::exists(source)) {
        if (isInTempFolder(source)) {
            // Move: a rename replaces the target atomically; across file
            // systems it fails, and a copy followed by removal takes its place.
            ok = std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
            if (!ok && errno == EXDEV && copyOver(source, target)) {
                QFile::remove(source);
                ok = true;
            }
        } else {
            ok = copyOver(source, target);
        }
    } else if (QFileInfo::exists(target)) {
        // Nothing to carry over: the capture starts afresh under the new
        // name, replacing what was there instead of appending to it.
        ok = QFile::remove(target);
    }
    if (!ok) {
        // Keep capturing where the bytes have been going.
        if (wasCapturing)
            startRawCapture(source);
        showMessage(QStringLiteral("File Error writing ") + target);
        return false;
    }
    startRawCapture(target);
    return true;
}

bool TPort::rawCaptureNeedsSaving() const
{
    // A capture still in the Temp folder is the one at risk of being lost.
    std::lock_guard lock(m_lock);
    return m_captured && isInTempFolder(m_captureName);
}

// ---- TPortArray

TPortArray::TPortArray(int capacity)
{
    m_ports.reserve(static_cast<size_t>(std::max(capacity, 0)));
    scanComPorts();
}

TPortArray::~TPortArray()
{
    while (!m_ports.empty()) {
        TPort* port = m_ports.back();
        m_ports.pop_back();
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
                m_ports.push_back(new TPort(this, name, QStringLiteral("Com"), n));
        } else if (port && !port->device() && !port->isOpen() && !port->hasThread()) {
            // A port that vanished goes once nothing uses it.
            removePort(port);
        }
    }
}

TPort* TPortArray::findPort(const QString& name) const
{
    for (auto it = m_ports.rbegin(); it != m_ports.rend(); ++it)
        if ((*it)->name() == name)
            return *it;
    return nullptr;
}

TPort* TPortArray::getFirstFreePort(TPort* p)
{
    m_nextFree = 0;
    return getNextFreePort(p);
}

TPort* TPortArray::getNextFreePort(TPort* p)
{
    while (m_nextFree < m_ports.size()) {
        TPort* port = m_ports[m_nextFree++];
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
    m_ports.push_back(port);
    return port;
}

void TPortArray::detachPort(TPort* port)
{
    const auto it = std::find(m_ports.begin(), m_ports.end(), port);
    if (it == m_ports.end())
        return;
    const size_t index = static_cast<size_t>(it - m_ports.begin());
    if (index < m_nextFree)
        --m_nextFree; // the free-port walk keeps its place
    m_ports.erase(it);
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
    for (TPort* port : m_ports)
        if (port->hasQueue())
            debugLog(port->name() + QStringLiteral(" --> ") + port->queueDescription());
}

void TPort::drain()
{
    if (m_kind == ComPort && m_comHandle >= 0)
        tcdrain(m_comHandle);
}

} // namespace lumora
