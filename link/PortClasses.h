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

    bool open();
    // Stops the reader thread (waiting for it), empties the queue and closes
    // the handles. Asked for from inside this port's own hand-over (a device
    // detaching at the end of a replay), the thread is left to end by itself
    // once the hand-over returns. A file port without a device then leaves the
    // array and is deleted: at once, or when its own hand-over has returned.
    bool close();
    // Writes to an open serial port; ignored otherwise.
    void write(const void* bytes, int count);
    // Waits until every byte written has left the serial port (before a baud
    // change); nothing for other kinds or a closed port.
    void drain();

    const QString& name() const { return m_name; }
    PortKind kind() const { return m_kind; }
    int number() const { return m_number; }
    bool isComPort() const { return m_kind == ComPort; }
    bool isFilePort() const { return m_kind == FilePort; }
    bool isOpen() const { return m_comHandle >= 0 || m_fileHandle >= 0; }
    bool isComOpen() const { return m_comHandle >= 0; }
    bool hasThread() const { return m_thread != nullptr; }

    int baud() const { return m_baud; }
    void setBaud(int baud) { m_baud = baud; }
    const QString& settings() const { return m_settings; }
    void setSettings(const QString& settings); // at most 8 characters kept
    uint8_t flowControl() const { return m_flowControl; }

    IPortDevice* device() const { return m_device; }
    // None closes the port.
    void setDevice(IPortDevice* device);
    IDataHandler* dataHandler() const { return m_dataHandler; }
    void setDataHandler(IDataHandler* handler) { m_dataHandler = handler; }

    // Read and cleared by the desktop's status timer: bytes arrived since.
    bool takeActivity() { return m_activity.exchange(false, std::memory_order_relaxed); }

    // ---- the queue of commands awaiting replies
    // Queues a command with reply patterns, or an unnamed one; restarts the
    // inactivity clock.
    void addCommand(TCommand* command);
    void clearQueue();
    bool isQueued(const TCommand* command);
    // "(name) " for each queued command in queue order; empty without a queue.
    bool hasQueue();
    QString queueDescription();
    // The reader thread's side: call with `lock()` held.
    int checkMatch(uint8_t c);
    int checkTimeout(int elapsedMs);
    void clearFailedMatches();
    // Guards the queue, the inactivity clock and the capture file.
    std::mutex& lock() { return m_lock; }

    // Holds a serial break for `milliseconds`, with the progress window's
    // Cancel ending it early.
    void sendBreak(int milliseconds);

    // ---- raw capture
    void startRawCapture(const QString& fileName);
    void stopRawCapture();
    bool saveRawCaptureAs(const QString& fileName);
    bool saveRawCapture() { return saveRawCaptureAs(m_captureName); }
    bool rawCaptureNeedsSaving() const;
    const QString& captureName() const { return m_captureName; }
    bool isCapturing() const { return m_captureFile != nullptr; }
    // The reader thread's side: call with `lock()` held.
    FILE* captureFile() const { return m_captureFile; }
    void setCaptured() { m_captured = true; }

private:
    void startThread(int handle);
    void stopThread();
    void shutDown(); // queue, thread and handles; the port itself stays
    bool closeHandles();
    QString rawCaptureName(const QString& fileName) const;
    bool writeCaptureHeader(FILE* file) const;

    TPortArray* m_array;
    QString m_name;
    PortKind m_kind;
    int m_number = 0;
    IPortDevice* m_device = nullptr;
    IDataHandler* m_dataHandler = nullptr;
    std::atomic<bool> m_activity{false};
    int m_comHandle = -1;
    int m_fileHandle = -1;
    int m_baud = 9600;
    QString m_settings = QStringLiteral("N,8,1");
    uint8_t m_flowControl = 0;
    std::shared_ptr<TThreadComm> m_thread;
    std::unique_ptr<TCommandCollection> m_queue;
    QString m_captureName;
    FILE* m_captureFile = nullptr;
    bool m_captured = false;
    bool m_closing = false;
    bool m_destroying = false;
    bool m_handlesClosed = true;
    bool m_writeFailing = false; // the last write failed: the next failure is not shown again
    mutable std::mutex m_lock;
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

    int count() const { return static_cast<int>(m_ports.size()); }
    TPort* port(int index) const { return m_ports.at(static_cast<size_t>(index)); }

private:
    std::vector<TPort*> m_ports;
    size_t m_nextFree = 0;
};

} // namespace lumora
