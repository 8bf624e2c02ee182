// Ports: the sources of instrument bytes (a serial port on this machine, or a
// file whose recorded bytes are replayed as if they came from a port), the
// list of all ports, and raw capture of everything a port receives.
#pragma once

#include "link/CommandClasses.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace lumora {

class TPortArray;
class TThreadComm;

// What a port needs of the device attached to it. The device also owns the
// port's queue (completions and time-outs are reported to it).
class IPortDevice : public ICommandOwner {
public:
    virtual void updateStatus() = 0;                                    // the port opened or closed
    virtual void initialize(bool loadCalibration, bool identified) = 0; // a serial port just opened
    virtual QString captureDeviceType() const = 0; // "Device Type=" line of a new capture file
    virtual QString captureSerial() const = 0;     // "Serial=" line: the serial, or the type name
    // The device's listener for unsolicited output, queued on every opening
    // (an opening empties the queue); none without one.
    virtual TCommand* listener() const { return nullptr; }
    // What the port hands the device's bytes to, made the port's handler on
    // every opening (a Disconnect lets go of it before it closes the port);
    // none leaves the port's handler as it is.
    virtual IDataHandler* dataHandler() { return nullptr; }
    // The port closed because its line went away (the instrument or its
    // adapter is gone): the device tells the user, once.
    virtual void lineLost() { }
    // A write was refused: a Disconnect holds the port. The device tells the
    // user why (once for each Disconnect).
    virtual void writeRefused() { }
    // Asked before every write but a Disconnect's own: true refuses it (the
    // device's work that must run to its end holds the line; the device
    // tells the user).
    virtual bool refusesWrite() { return false; }
};

enum PortKind : uint8_t { ComPort = 0, FilePort = 1, NetworkPort = 2, NoPortType = 3 };
// "Com", "File" or "Network" (exact, case-sensitive); anything else NoPortType.
PortKind portKindFromName(const QString& kindName);

class TPort {
public:
    // A serial port: baud 9600, settings "N,8,1", no flow control.
    TPort(TPortArray* array, const QString& name, const QString& kindName, int number);
    // A file port replaying the file at `path`.
    TPort(TPortArray* array, const QString& path, const QString& kindName);
    ~TPort();

    TPort(const TPort&) = delete;
    TPort& operator=(const TPort&) = delete;

    // False, with `openError` EBUSY, while the port is being shut down (asked
    // from an event served during the wait for its reader, or during a
    // Disconnect that holds it): the shutdown would close what opened here.
    bool open();
    // Stops the reader thread (waiting for it), empties the queue and closes
    // the handles. Asked for from inside this port's own hand-over (a device
    // detaching at the end of a replay), the thread is left to end by itself
    // once the hand-over returns. A file port without a device then leaves the
    // array and is deleted: at once, or when its own hand-over has returned.
    bool close();
    // Writes to an open serial port; ignored otherwise, and refused while a
    // Disconnect holds the port or its device refuses the write. True when
    // every byte went out on the open line.
    bool write(const void* bytes, int count);
    // Main thread, from the reader thread: the line hung up. The port closes
    // as Disconnect closes it, then tells its device.
    void lineLost();
    // A baud change: waits until every byte written has left the serial line,
    // then closes the port and opens it again at `baud`. False when it does
    // not open again; while the port is being shut down, false at once, the
    // port and its rate left as they are.
    bool reopenAt(int baud);
    // The system's reason why the last opening of this serial port failed
    // (0 after one that succeeded). Openings are silent, so that a search
    // through ports and rates raises no boxes; a caller that needs the port
    // says so with `showOpenFailure`.
    int openError() const { return openError_; }
    // The box "System Error: Could Not Open Comm Port" naming this port, the
    // device behind it and the system's reason for the last failed opening.
    void showOpenFailure() const;

    const QString& name() const { return name_; }
    PortKind kind() const { return kind_; }
    int number() const { return number_; }
    bool isComPort() const { return kind_ == ComPort; }
    bool isFilePort() const { return kind_ == FilePort; }
    bool isOpen() const { return comHandle_ >= 0 || fileHandle_ >= 0; }
    bool isComOpen() const { return comHandle_ >= 0; }
    bool hasThread() const { return thread_ != nullptr; }
    // Its reader is being stopped and its handles closed: an event served in
    // that wait sees the port still open, though it closes once the wait is over.
    bool isShuttingDown() const { return shutDowns_ > 0; }

    // A Disconnect's hold on the port, from its first byte to its end (as
    // long as the object lives). The port counts as being shut down, so that
    // nothing an event served in the Disconnect's waits runs can open (or
    // break) the line it is about to close; a close inside the hold nests in
    // it. And it refuses every write, telling its device: the instrument is
    // being put to sleep and its line is going. The one write let through is
    // the holder's own, through the hold.
    class Hold {
    public:
        explicit Hold(TPort& port);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        TPort& port() const { return port_; }
        // The holder's own bytes (a Disconnect's sleep command).
        bool write(const void* bytes, int count) const { return port_.writeLine(bytes, count); }

    private:
        TPort& port_;
    };
    bool isHeld() const { return holds_ > 0; }
    // The gate of every byte for the instrument: true while a hold stands,
    // the device told. A command is brought here before it is queued, so a
    // refused one is neither queued nor waited on.
    bool refuseWriteWhileHeld();

    int baud() const { return baud_; }
    void setBaud(int baud) { baud_ = baud; }
    const QString& settings() const { return settings_; }
    void setSettings(const QString& settings); // at most 8 characters kept
    uint8_t flowControl() const { return flowControl_; }

    IPortDevice* device() const { return device_; }
    // None closes the port. A device that goes ends the raw capture.
    void setDevice(IPortDevice* device);
    IDataHandler* dataHandler() const { return dataHandler_; }
    void setDataHandler(IDataHandler* handler) { dataHandler_ = handler; }

    // Read and cleared by the desktop's status timer: bytes arrived since.
    bool takeActivity() { return activity_.exchange(false, std::memory_order_relaxed); }

    // ---- the queue of commands awaiting replies
    // Queues a command with reply patterns, or an unnamed one; restarts the
    // inactivity clock.
    void addCommand(TCommand* command);
    void clearQueue();
    bool isQueued(const TCommand* command);
    // Whether the command may still be reported: it is queued; or a command
    // queued before it may lead a reply chain to queue it; or the reader is
    // handing over a reply whose handler may queue it.
    bool mayStillReport(const TCommand* command);
    // "(name) " for each queued command in queue order; empty without a queue.
    bool hasQueue();
    QString queueDescription();
    // The reader thread's side: call with `lock()` held.
    int checkMatch(uint8_t c);
    int absorb(const uint8_t* bytes, int n); // see `TCommandCollection::absorb`
    int checkTimeout(int elapsedMs);
    void clearFailedMatches();
    // Guards the queue, the inactivity clock and the capture file.
    std::mutex& lock() { return lock_; }

    // Holds a serial break for `milliseconds`, with the progress window's
    // Cancel ending it early. A line closed, or closed and opened again, by
    // an event the break serves is left as it is then: the break touches
    // neither that line's descriptor nor its reader.
    void sendBreak(int milliseconds);

    // ---- raw capture
    void startRawCapture(const QString& fileName);
    void stopRawCapture();
    // Stops the capture and deletes its file when it lies in the temporary
    // folder: for a capture the user declined to keep, or one holding nothing
    // to save. A capture kept elsewhere is the user's file and stays.
    void discardRawCapture();
    bool saveRawCaptureAs(const QString& fileName);
    bool saveRawCapture() { return saveRawCaptureAs(captureName_); }
    bool rawCaptureNeedsSaving() const;
    const QString& captureName() const { return captureName_; }
    bool isCapturing() const { return captureFile_ != nullptr; }
    // The reader thread's side: call with `lock()` held.
    FILE* captureFile() const { return captureFile_; }
    void setCaptured() { captured_ = true; }

private:
    void startThread(int handle);
    void stopThread();
    void shutDown(); // queue, thread and handles; the port itself stays
    bool refuseWhileShuttingDown();
    void attachDevice();
    bool closeHandles();
    bool writeLine(const void* bytes, int count); // past the gate
    QString rawCaptureName(const QString& fileName) const;
    bool writeCaptureHeader(FILE* file) const;

    TPortArray* array_;
    QString name_;
    PortKind kind_;
    int number_ = 0;
    IPortDevice* device_ = nullptr;
    IDataHandler* dataHandler_ = nullptr;
    std::atomic<bool> activity_{false};
    int comHandle_ = -1;
    int fileHandle_ = -1;
    int baud_ = 9600;
    QString settings_ = QStringLiteral("N,8,1");
    uint8_t flowControl_ = 0;
    std::shared_ptr<TThreadComm> thread_;
    std::unique_ptr<TCommandCollection> queue_;
    QString captureName_;
    FILE* captureFile_ = nullptr;
    bool captured_ = false;
    bool closing_ = false;
    int shutDowns_ = 0; // under way or held, nested ones counted (a close inside an opening's wait)
    int holds_ = 0;     // Disconnects holding the port (each also counted in shutDowns_)
    bool destroying_ = false;
    bool handlesClosed_ = true;
    bool writeFailing_ = false; // the last write failed: the next failure is not shown again
    int openError_ = 0;
    // Advanced by every opening and every closing of the handles: what a
    // break compares to know its line is still the one it began on (a
    // descriptor number is reused at once, this never).
    uint64_t openings_ = 0;
    mutable std::mutex lock_;
};

class TPortArray {
public:
    static constexpr int highestComPort = 15;

    // Reserves room for `capacity` ports and scans the serial ports.
    explicit TPortArray(int capacity);
    ~TPortArray();

    TPortArray(const TPortArray&) = delete;
    TPortArray& operator=(const TPortArray&) = delete;

    // Brings the serial ports Com1 to Com15 in line with the machine. A port
    // that vanished stays listed while it is open or a device uses it.
    void scanComPorts();
    TPort* findPort(const QString& name) const; // exact, searched from the last port
    // Ports without a device, plus p itself; none at the end.
    TPort* getFirstFreePort(TPort* p);
    TPort* getNextFreePort(TPort* p);
    // A new file port for an existing file; none when the file is missing.
    TPort* addFilePort(const QString& path);
    void removePort(TPort* port); // takes it out and deletes it
    // Takes the port out of the list without deleting it.
    void detachPort(TPort* port);
    void logPendingCommands();

    int count() const { return static_cast<int>(ports_.size()); }
    TPort* port(int index) const { return ports_.at(static_cast<size_t>(index)); }

private:
    std::vector<TPort*> ports_;
    size_t nextFree_ = 0;
};

} // namespace lumora
