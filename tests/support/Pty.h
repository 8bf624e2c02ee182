// A pseudo-terminal pair standing in for a serial line in tests. The code
// under test opens `slavePath()` like a serial device; the test (or an
// instrument simulator) talks through the master side with the helpers below,
// each bounded by a deadline so that a missing reply fails a test instead of
// hanging it.
//
// The fixture keeps its own descriptor of the slave open: the line survives
// the code under test closing and reopening the port, and `slaveSettings()`
// reads the termios that code applied. Note that the kernel forces CS8 and
// no parity on every pseudo-terminal, whatever was asked.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>

namespace lumora::test {

// The slave's termios as the kernel holds it; speeds are plain numbers
// (14400, not a B-code). Flag values are those of <termios.h>.
struct SlaveSettings {
    uint32_t iflag = 0;
    uint32_t oflag = 0;
    uint32_t cflag = 0;
    uint32_t lflag = 0;
    uint32_t inputSpeed = 0;
    uint32_t outputSpeed = 0;
    uint8_t vmin = 0;
    uint8_t vtime = 0;
};

class Pty {
public:
    using Deadline = std::chrono::milliseconds;

    // Opens the pair with the slave in raw mode; check `isOpen()`.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool isOpen() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    QString slavePath() const { return slavePath_; }

    // Writes every byte to the line; false on error or when the slave side
    // takes nothing for `deadline`.
    bool write(const QByteArray& bytes, Deadline deadline = Deadline(5000));

    // Whatever is waiting now, without blocking.
    QByteArray readAvailable();
    // Exactly n bytes, or fewer when the deadline passes first.
    QByteArray readExactly(qsizetype n, Deadline deadline = Deadline(5000));
    // Bytes up to and including `terminator`, or what came before the deadline.
    QByteArray readUntil(const QByteArray& terminator, Deadline deadline = Deadline(5000));
    // Everything that arrives until the line has been quiet for `quiet`.
    QByteArray readUntilQuiet(Deadline quiet, Deadline deadline = Deadline(5000));
    // True when bytes are waiting on the master side within the deadline.
    bool waitReadable(Deadline deadline);
    // Bytes written to the line that the code under test has not read yet.
    int waitingAtSlave() const;

    SlaveSettings slaveSettings() const;

    // Closes the master side: the code under test sees the line hang up, as
    // when a USB adapter is pulled.
    void closeMaster();

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

} // namespace lumora::test
