// How an instrument family is woken and identified: the commands the device
// base sends after opening a port, the baud rates the instrument supports,
// and what identification learned. Each family derives its own record.
#pragma once

#include "link/CommandClasses.h"

#include <QString>

#include <memory>
#include <vector>

namespace lumora {

class TDevice;

class TIDInfo {
public:
    explicit TIDInfo(TDevice* owner) : device(owner) { }
    virtual ~TIDInfo() = default;
    TIDInfo(const TIDInfo&) = delete;
    TIDInfo& operator=(const TIDInfo&) = delete;

    int getBaudCount() const { return static_cast<int>(baudRates.size()); }

    TDevice* device; // not owned
    QString deviceType;
    QString serial;             // the family's default until identification sets it
    std::vector<int> baudRates; // in the order offered
    // Any answer to one of these wakes the instrument; all of these must answer.
    std::unique_ptr<TCommandCollection> wakeUpCommands = std::make_unique<TCommandCollection>();
    std::unique_ptr<TCommandCollection> identifyCommands = std::make_unique<TCommandCollection>();
};

} // namespace lumora
