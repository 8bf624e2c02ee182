// Shared by the port and reader-thread tests: a device that records what the
// port hands over, waits that keep the main thread's events flowing or serve
// none, and the count of descriptors held.
#pragma once

#include "base/Global.h"
#include "link/PortClasses.h"
#include "link/ThreadComm.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QDir>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora::test {

struct HandOver {
    QByteArray bytes;
    int code = 0;
    std::chrono::steady_clock::time_point at;
};

class RecordingDevice : public IPortDevice, public IDataHandler {
public:
    // Attaches to the port the way a device does: device and data handler.
    void attach(TPort* port)
    {
        port_ = port;
        port->setDevice(this);
        port->setDataHandler(this);
    }
    // Detaches the way a device does (closing the port).
    void detach()
    {
        TPort* port = port_;
        port_ = nullptr;
        if (port) {
            port->setDataHandler(nullptr);
            port->setDevice(nullptr);
        }
    }

    void handleData(const uint8_t* bytes, int length, int code) override
    {
        handOvers.push_back({QByteArray(reinterpret_cast<const char*>(bytes), length), code,
            std::chrono::steady_clock::now()});
        if (onData)
            onData(handOvers.back());
        if (code == -3 && detachAtEnd)
            detach();
    }

    void commandFinished(int id) override
    {
        std::lock_guard lock(finishedMutex_);
        finished_.push_back(id);
    }
    std::vector<int> finished() const
    {
        std::lock_guard lock(finishedMutex_);
        return finished_;
    }

    IDataHandler* dataHandler() override { return this; }
    void updateStatus() override { ++statusUpdates; }
    void initialize(bool, bool) override { ++initializations; }
    void lineLost() override { ++linesLost; }
    void writeRefused() override { ++writesRefused; }
    QString captureDeviceType() const override { return QStringLiteral("Nereon"); }
    QString captureSerial() const override { return QStringLiteral("SN0042"); }

    QByteArray allBytes() const
    {
        QByteArray all;
        for (const HandOver& h : handOvers)
            all += h.bytes;
        return all;
    }
    bool hasCode(int code) const
    {
        for (const HandOver& h : handOvers)
            if (h.code == code)
                return true;
        return false;
    }

    std::vector<HandOver> handOvers; // main thread only
    std::function<void(const HandOver&)> onData;
    bool detachAtEnd = true;
    int statusUpdates = 0;
    int initializations = 0;
    int linesLost = 0;     // the port closed because its line hung up
    int writesRefused = 0; // writes refused while a Disconnect held the port

private:
    TPort* port_ = nullptr;
    mutable std::mutex finishedMutex_;
    std::vector<int> finished_;
};

// Waits, without serving a single event, until a reader thread has posted a
// call to the main thread since `before` was read.
inline bool awaitPostedCall(uint64_t before)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TThreadComm::postedCalls.load() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return TThreadComm::postedCalls.load() != before;
}

// Descriptors this process holds: a closed port or an ended reader gives its back.
inline int openDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

} // namespace lumora::test
