// A FIFO held open for reading by the test: an opening for writing would not
// wait on it, and whatever the program wrote into it shows. The reading end
// goes with the object, however the test ends.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::test {

class ReadFifo {
public:
    explicit ReadFifo(const QString& path) : name_(QFile::encodeName(path))
    {
        if (::mkfifo(name_.constData(), 0600) == 0)
            reader_ = ::open(name_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~ReadFifo()
    {
        if (reader_ >= 0)
            ::close(reader_);
    }
    ReadFifo(const ReadFifo&) = delete;
    ReadFifo& operator=(const ReadFifo&) = delete;

    bool isMade() const { return reader_ >= 0; }
    bool wasWritten() const
    {
        char byte = 0;
        return ::read(reader_, &byte, 1) > 0;
    }
    bool isStillAFifo() const
    {
        struct stat info { };
        return ::stat(name_.constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

private:
    QByteArray name_;
    int reader_ = -1;
};

} // namespace lumora::test
