#include "base/Global.h"

#include "base/Waits.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace lumora {

std::atomic<float> settingsVersion{programVersion};
std::atomic<bool> debugEnabled{false};
ModifiedFlag desktopModified;
std::atomic<bool> applicationClosing{false};

ModifiedFlag& ModifiedFlag::operator=(bool modified)
{
    value_ = modified;
    if (!modified || quiet_.load() > 0)
        return *this;
    std::function<void()> listener;
    {
        const std::lock_guard lock(listenerLock_);
        listener = listener_;
    }
    if (listener)
        listener();
    return *this;
}

void ModifiedFlag::setListener(std::function<void()> listener)
{
    const std::lock_guard lock(listenerLock_);
    listener_ = std::move(listener);
}

// ---------------------------------------------------------------- folders

namespace {

QString environmentFolder(const char* name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        return {};
    return addTrailingBackslash(QString::fromLocal8Bit(value));
}

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (or in tools without one).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

QString programFolderFor(const QString& executableDir)
{
    QString folder = addTrailingBackslash(executableDir);
    // Only a whole folder named bin: "/opt/cabin/" stays as it is.
    if (folder.size() > 4 && folder.endsWith(QLatin1String("/bin/"), Qt::CaseInsensitive))
        folder.chop(4);
    return folder;
}

QString getAppDir()
{
    const QString overridden = environmentFolder("LUMORA_APP_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return programFolderFor(executableDir());
}

QString getDataDir()
{
    static std::once_flag once;
    static QString cached;
    std::call_once(once, [] {
        QString folder = environmentFolder("LUMORA_DATA_DIR");
        if (folder.isEmpty()) {
            folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (folder.isEmpty())
                folder = getAppDir();
            folder = addTrailingBackslash(folder) + QStringLiteral("Lumora/");
        }
        if (!QDir().mkpath(folder))
            qWarning("Could not create the data folder %s", qPrintable(folder));
        cached = folder;
    });
    return cached;
}

QString addTrailingBackslash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString makeRelativePath(const QString& path)
{
    if (path.isEmpty())
        return path;
    return QDir(getAppDir()).relativeFilePath(path);
}

QString makeAbsolutePath(const QString& path)
{
    if (path.isEmpty())
        return path;
    // Desktop files written on other systems store "\" separators.
    QString normalised = path;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString full = QDir::cleanPath(QDir(getAppDir()).absoluteFilePath(normalised));
    if (normalised.endsWith(QLatin1Char('/')))
        full = addTrailingBackslash(full);
    return full;
}

// ---------------------------------------------------------------- delay

void delay(int milliseconds)
{
    if (milliseconds <= 0 || applicationClosing)
        return;

    const WaitScope waiting;
    QElapsedTimer clock; // monotonic: a clock change during a wait does not stretch it
    clock.start();
    auto finished = [&] { return applicationClosing || clock.elapsed() >= milliseconds; };

    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!QCoreApplication::instance() || !dispatcher) {
        // No event loop to keep alive (a tool without an application object).
        while (!finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }

    // A nested event loop dispatches everything a modal wait would, and ends
    // by itself when the application is told to quit.
    QEventLoop loop;
    // Asked once: the loop keeps the request until control comes back to it.
    // A box opened inside the wait runs a loop of its own, and outlives the
    // wait; each further request would wake that loop only to block again, and
    // so on for as long as the box stays open, keeping a core busy.
    bool ended = false;
    const auto end = [&] {
        if (ended)
            return;
        ended = true;
        loop.quit();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, end);
    // Checked on every pass of the loop (dispatchers differ in which of the
    // two signals they emit while events keep arriving), so a handler that
    // sets `applicationClosing` ends the wait right after it returns.
    auto check = [&] {
        if (finished())
            end();
    };
    const QMetaObject::Connection beforeWait
        = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    const QMetaObject::Connection afterWait
        = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, check);
    deadline.start(milliseconds);
    loop.exec();
    QObject::disconnect(beforeWait);
    QObject::disconnect(afterWait);
}

// ---------------------------------------------------------------- debug log

namespace {

// Lines wait here until the main thread hands them to the sink, so that lines
// from reader threads and from the main thread arrive in the order they arose.
class DebugLogQueue {
public:
    void setSink(DebugSink sink)
    {
        std::lock_guard lock(mutex_);
        sink_ = std::move(sink);
    }

    void add(const QString& line)
    {
        QCoreApplication* app = QCoreApplication::instance();
        bool postDrain = false;
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            postDrain = app && !drainPosted_ && QThread::currentThread() != app->thread();
            if (postDrain)
                drainPosted_ = true;
        }
        if (!app)
            drain(); // no main loop to hand over to
        else if (postDrain)
            QMetaObject::invokeMethod(
                app, [this] { drain(); }, Qt::QueuedConnection);
        else if (QThread::currentThread() == app->thread())
            drain();
    }

private:
    void drain()
    {
        {
            std::lock_guard lock(mutex_);
            drainPosted_ = false;
            if (draining_)
                return; // a sink that logs: the outer drain delivers the line
            draining_ = true;
        }
        for (;;) {
            QString line;
            DebugSink sink;
            {
                std::lock_guard lock(mutex_);
                if (lines_.empty()) {
                    draining_ = false;
                    return;
                }
                line = std::move(lines_.front());
                lines_.pop_front();
                sink = sink_;
            }
            if (sink)
                sink(line);
        }
    }

    std::mutex mutex_;
    std::deque<QString> lines_;
    DebugSink sink_;
    bool drainPosted_ = false;
    bool draining_ = false;
};

DebugLogQueue& debugLogQueue()
{
    static DebugLogQueue queue;
    return queue;
}

} // namespace

void debugLog(const QString& line)
{
    debugLogQueue().add(line);
}

void setDebugSink(DebugSink sink)
{
    debugLogQueue().setSink(std::move(sink));
}

// ---------------------------------------------------------------- small helpers

QString versionString()
{
    return QString::fromStdString(fmt::format("{:4g}", static_cast<double>(programVersion)));
}

void swapBytes(void* value, int size)
{
    if (size != 2 && size != 4)
        return;
    auto* bytes = static_cast<unsigned char*>(value);
    std::reverse(bytes, bytes + size);
}

bool getCsvField(const char* line, int16_t index, char* output)
{
    constexpr int scanLimit = 256;
    constexpr int fieldLimit = 50;

    output[0] = '\0';
    if (index < 0)
        return true;

    int pos = 0;
    while (pos < scanLimit && line[pos] == ' ')
        ++pos;

    for (int skipped = 0; skipped < index; ++skipped) {
        bool commaSeen = false;
        bool blankSeen = false;
        for (; pos < scanLimit && line[pos] != '\0'; ++pos) {
            const char c = line[pos];
            if (c == ',') {
                if (commaSeen)
                    break; // two commas with only blanks between: an empty field
                commaSeen = true;
            } else if (c == ' ') {
                blankSeen = true;
            } else if (commaSeen || blankSeen) {
                break; // the next field starts here
            }
        }
    }

    int copied = 0;
    for (;; ++copied) {
        const auto c = static_cast<signed char>(line[pos + copied]);
        if (c == ',' || c <= 32)
            break;
        if (copied == fieldLimit - 1) { // a 50th character: too long for the buffer
            output[0] = '\0';
            return true;
        }
        output[copied] = static_cast<char>(c);
    }
    output[copied] = '\0';
    return copied == 0;
}

QString stripCommas(const QString& text)
{
    QString result = text;
    result.remove(QLatin1Char(','));
    return result;
}

float median(const float* values, int16_t count)
{
    if (count <= 0)
        return std::numeric_limits<float>::quiet_NaN();
    constexpr int maxValues = 33;
    const int n = std::min<int>(count, maxValues);
    float sorted[maxValues];
    std::copy(values, values + n, sorted);
    // Neighbour exchange, as the instrument's firmware does it, so that values
    // that do not compare (NaN) stay where they are.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (sorted[i] > sorted[i + 1]) {
                std::swap(sorted[i], sorted[i + 1]);
                exchanged = true;
            }
        }
    }
    return sorted[n / 2];
}

QString to83FileName(const QString& fileName)
{
    const qsizetype cut = std::max({fileName.lastIndexOf(QLatin1Char('/')),
        fileName.lastIndexOf(QLatin1Char('\\')), fileName.lastIndexOf(QLatin1Char(':'))});
    const QString name = fileName.mid(cut + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return name.left(8);
    const QString extension = name.mid(dot);
    const qsizetype first = name.indexOf(extension);
    return name.left(std::min<qsizetype>(first, 8)) + extension.left(4);
}

int compareFloatsDescending(const float* a, const float* b)
{
    const float x = *a;
    const float y = *b;
    const bool xNan = std::isnan(x);
    const bool yNan = std::isnan(y);
    if (xNan || yNan)
        return int(xNan) - int(yNan); // NaN after every number
    auto sign = [](float v) { return int(v > 0) - int(v < 0); };
    const bool xInf = std::isinf(x);
    const bool yInf = std::isinf(y);
    if (!xInf && !yInf)
        return sign(y - x);
    if (!xInf)
        return sign(y);
    if (!yInf)
        return -sign(x);
    return sign(y) - sign(x);
}

} // namespace lumora
