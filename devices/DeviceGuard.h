// A pointer to a device that becomes null when the device is destroyed, for
// windows that serve a device without owning it (the script editor): they
// keep their text and disable what needs the device.
#pragma once

#include <functional>

namespace lumora {

class TDevice;

class TDeviceGuard {
public:
    explicit TDeviceGuard(TDevice* device = nullptr);
    ~TDeviceGuard();
    TDeviceGuard(const TDeviceGuard&) = delete;
    TDeviceGuard& operator=(const TDeviceGuard&) = delete;

    TDevice* get() const { return device_; }
    TDevice* operator->() const { return device_; }
    explicit operator bool() const { return device_ != nullptr; }
    // Called (on the main thread) when the device goes.
    void setOnGone(std::function<void()> onGone) { onGone_ = std::move(onGone); }

    // The device base's destructor reports here.
    static void deviceGone(TDevice* device);

private:
    TDevice* device_;
    std::function<void()> onGone_;
};

} // namespace lumora
