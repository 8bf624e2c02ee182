// What a device tells the graphs it feeds when its state changes (connected,
// disconnected, busy), so that their windows enable the right actions.
#pragma once

namespace lumora {

class TDevice;

class IDeviceStatusListener {
public:
    virtual ~IDeviceStatusListener() = default;
    virtual void deviceStatusChanged(TDevice* device) = 0;
};

} // namespace lumora
