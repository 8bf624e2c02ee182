// Shared by the port and reader-thread tests: a device that records what the
// port hands over, and a wait that keeps the main thread's events flowing.
#pragma once

#include "base/Global.h"
#include "link/PortClasses.h"
#include "support/WaitUntil.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <mutex>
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

    void updateStatus() override { ++statusUpdates; }
    void initialize(bool, bool) override { ++initializations; }
    void lineLost() override { ++linesLost; }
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
    int linesLost = 0; // the port closed because its line hung up

private:
    TPort* port_ = nullptr;
    mutable std::mutex finishedMutex_;
    std::vector<int> finished_;
};

} // namespace lumora::test
