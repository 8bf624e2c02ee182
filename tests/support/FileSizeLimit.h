// A full disk for tests: a limit on the size of the files this process
// writes, and a count of its open descriptors to show that nothing leaks.
#pragma once

#include <QDir>

#include <csignal>

#include <sys/resource.h>

namespace lumora::test {

// While it lives, no file of this process grows past `bytes`: a write there
// fails with EFBIG (SIGXFSZ is ignored) instead of ending the process, as one
// onto a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        if (previousHandler_ == SIG_ERR)
            previousHandler_ = SIG_DFL;
        active_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        active_ = active_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (active_)
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return active_; } // the limit is in force

private:
    rlimit saved_{};
    bool active_ = false;
    void (*previousHandler_)(int) = SIG_DFL;
};

// Descriptors this process holds open.
inline int openDescriptorCount()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace lumora::test
