// What a device's terminal window is shown, as the user reads it there.
#pragma once

#include "devices/DeviceWindows.h"

#include <QByteArray>

namespace lumora::test {

class RecordingTerminal : public ITerminalWindow {
public:
    void addData(const uint8_t* bytes, int length) override
    {
        text.append(reinterpret_cast<const char*>(bytes), length);
    }
    void setPort(TPort*) override { }
    void setupViews(int, const QString&) override { }
    QByteArray text;
};

} // namespace lumora::test
