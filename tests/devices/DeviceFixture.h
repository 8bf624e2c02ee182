// The device-layer tests' fixture: a test device on the instrument simulator
// through a real port, reader thread and queue, with scripted dialogs.
#pragma once

#include "TestDevice.h"

#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace lumora::test {

// A test device on the simulator through a real port, reader thread and queue.
class DeviceOnSimulator : public ::testing::Test {
protected:
    static constexpr int comNumber = 9;

    void SetUp() override
    {
        ASSERT_TRUE(sim.isOpen());
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        ports = std::make_unique<TPortArray>(8);
        portArray = ports.get();
        port = ports->findPort(QStringLiteral("Com") + QString::number(comNumber));
        ASSERT_NE(port, nullptr);
        device = std::make_unique<TestDevice>();
        device->setPort(port);
        previousDialogs = setDialogs(&scripted);
        setExplorerFactory(
            [log = explorerLog](TDevice*) { return std::make_unique<RecordingExplorer>(log); });
    }

    void TearDown() override
    {
        device.reset();
        setExplorerFactory(nullptr);
        setDialogs(previousDialogs);
        portArray = nullptr;
        ports.reset();
        ComPortTable::setDevicePath(comNumber, QString());
        applicationClosing = false;
    }

    bool connectDevice() { return device->connect(false); }

    InstrumentSimulator sim;
    std::unique_ptr<TPortArray> ports;
    TPort* port = nullptr;
    std::unique_ptr<TestDevice> device;
    ScriptedDialogs scripted;
    IDialogs* previousDialogs = nullptr;
    std::shared_ptr<RecordingExplorer::Log> explorerLog = std::make_shared<RecordingExplorer::Log>();
};

} // namespace lumora::test
