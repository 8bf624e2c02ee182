// Serial port primitives over POSIX termios. A port is opened by its "Com<n>"
// number (mapped to a device node by ComPortTable) or by path, exclusively,
// in raw mode: no CR/LF translation, no signals, no software flow control
// unless the mode text asks for it. Reads never block; writes block until
// every byte is out. Failures are shown through `showSystemError`.
#pragma once

#include "link/FilePrimitives.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace lumora {

// Line settings of a mode text such as "9600,N,8,1" (",x" adds XON/XOFF, ",p"
// RTS/CTS handshake).
struct CommMode {
    int baud = 9600;
    char parity = 'N'; // N, E, O, M (mark) or S (space)
    int dataBits = 8;  // 5 to 8
    int stopBits = 1;  // 1 or 2
    bool xonXoff = false;
    bool rtsCts = false;
};

// Parses a mode text. A bad text is refused: false, and mode holds N,8,1 at
// the text's baud rate (9600 when that is bad too).
bool parseCommMode(const QString& text, CommMode& mode);

// "%d,%s%s": baud, settings ("N,8,1") and the flow-control suffix for code 0
// (none), 1 (",x") or 2 (",p").
QString commModeText(int baud, const QString& settings, uint8_t flowControl);

// A rate with a code of its own in the serial drivers (50 to 921600 baud),
// as an instrument's "Baud" command may name; others are passed as numbers.
bool isStandardBaudRate(int baud);

// The termios bits a mode sets: c_cflag for character size, parity, stop
// bits and RTS/CTS; c_iflag for XON/XOFF. (Pseudo-terminals force CS8 and no
// parity whatever is asked, so tests check these directly.)
struct CommLineFlags {
    uint32_t cflag = 0;
    uint32_t iflag = 0;
};
CommLineFlags commLineFlags(const CommMode& mode);

// Opens Com<number>. With reportErrors false nothing is shown (the port and
// baud search opens ports silently). A failure after the device opened leaves
// the descriptor in handle for the caller to close.
bool openCommPort(int& handle, uint16_t number, int baud, const QString& settings = QStringLiteral("N,8,1"),
    uint8_t flowControl = 0, bool reportErrors = true);
bool openCommDevice(int& handle, const QString& path, const QString& modeText, bool reportErrors = true);

// Closes once and always forgets the descriptor.
bool closeCommPort(int& handle);

// One read of what is waiting, up to count; count becomes the bytes read (0
// when none wait).
bool readCommPort(int& handle, void* buffer, int& count, bool reportErrors = true);

// Writes every byte (waiting while the driver's queue is full); false on an
// error or when the line accepts nothing for 10 s. With reportErrors false
// nothing is shown.
bool writeCommPort(int& handle, const void* bytes, int count, bool reportErrors = true);

// Whether a failed read or write (its errno, which the primitives above leave
// set on failure) means the line is gone: the device or the far end hung up.
bool isLineGoneError(int error);

// Bytes waiting in the input queue; 0 on failure.
int commInputCount(int& handle);
// The same, telling a failure (an unplugged adapter) apart from an empty queue.
bool commInputCount(int& handle, int& count, bool reportErrors);

// RTS is raised only while transmitting: by the driver where it supports
// the RS-485 mode (TIOCSRS485), otherwise by `writeCommPort`, which raises RTS,
// writes, waits until the output has drained and drops it. A port opened with
// RTS/CTS handshake leaves RTS to the driver. These are the line calls that
// needs; tests put recorders in (a pseudo-terminal has no modem lines).
struct RtsControl {
    std::function<bool(int handle)> driverToggles; // true when the driver took the RS-485 mode
    std::function<void(int handle, bool raised)> setRts;
    std::function<void(int handle)> drain; // until every written byte has left
};
RtsControl& rtsControl();
// The default calls, for a recorder to pass on to.
RtsControl defaultRtsControl();

// A failure shows its box; with reportLineGone false, not one because the
// line is gone (errno tells, as for writes), which its caller reports itself.
bool startCommBreak(int& handle, bool reportLineGone = true);
bool clearCommBreak(int& handle, bool reportLineGone = true);

// True when Com<number> maps to a device node that exists; never opens it.
bool commPortExists(int number);

} // namespace lumora
