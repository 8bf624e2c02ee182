#include "devices/DeviceGuard.h"

#include <algorithm>
#include <vector>

namespace lumora {

namespace {
// Every live guard; main thread only.
std::vector<TDeviceGuard*>& guards()
{
    static std::vector<TDeviceGuard*> list;
    return list;
}
} // namespace

TDeviceGuard::TDeviceGuard(TDevice* device) : device_(device)
{
    guards().push_back(this);
}

TDeviceGuard::~TDeviceGuard()
{
    std::erase(guards(), this);
}

void TDeviceGuard::deviceGone(TDevice* device)
{
    // A copy: a callback may close a window and so destroy its guard.
    const std::vector<TDeviceGuard*> snapshot = guards();
    for (TDeviceGuard* guard : snapshot) {
        if (std::find(guards().begin(), guards().end(), guard) == guards().end() || guard->device_ != device)
            continue;
        guard->device_ = nullptr;
        if (guard->onGone_)
            guard->onGone_();
    }
}

} // namespace lumora
