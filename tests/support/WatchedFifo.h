// A FIFO that tells whether the program opened it for reading. A reader's
// opening waits until a writer comes; the watch is that writer, so a program
// that would wait there for ever is let go (it then reads the end at once),
// and the test fails instead of hanging.
#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::test {

class WatchedFifo {
public:
    explicit WatchedFifo(const QString& path) : name_(QFile::encodeName(path))
    {
        made_ = ::mkfifo(name_.constData(), 0600) == 0;
        if (made_)
            watcher_ = std::thread([this] { watch(); });
    }
    ~WatchedFifo()
    {
        stop_ = true;
        if (watcher_.joinable())
            watcher_.join();
        if (made_)
            ::unlink(name_.constData());
    }
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    bool isMade() const { return made_; }
    bool wasOpenedForReading() const { return opened_; }

private:
    void watch()
    {
        while (!stop_) {
            // Opens for writing only while someone holds it open for reading
            // (a reader waiting in its opening counts).
            const int fd = ::open(name_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened_ = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QByteArray name_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread watcher_;
};

} // namespace lumora::test
