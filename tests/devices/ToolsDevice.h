// The test device with what the maintenance windows use: the script commands
// ("Run Script...", "Stop Script"), the clock query and setting, and the baud
// change, done the way a Nereon does them, on the simulator with its clock and
// script runner.
#pragma once

#include "DeviceFixture.h"

#include "devices/DeviceDialogs.h"
#include "support/SimulatorTools.h"

namespace lumora::test {

class ToolsDevice : public TestDevice {
public:
    ToolsDevice()
    {
        keywordFile = QStringLiteral("Devices\\Nereon\\Nereon.key");
        commandFileFilter = QStringLiteral("Nereon Command Files (*.cmd,*.ini,*.bat)|*.cmd;*.ini;*.bat");
        dataFileFilter
            = QStringLiteral("Nereon Files (*.asc,*.bin,*.raw,*.dat,*.dtt)|*.asc;*.bin;*.raw;*.dat;*.dtt");
        scriptsSupported = true;
        baseCommand(idSetDateTime)->addMatch("%d/%d/%d ", 1009, false);
        baseCommand(idSetDateTime)->addMatch("%d:%d:%d\r", 1010, true);
        commandTable->addSeparator(QString());
        runScript = commandTable->addCommand(QStringLiteral("Scripts"), QStringLiteral("Run Script..."),
            QByteArray(), 1033, cmdSend | cmdBuild | cmdScript, 2000);
        stopScript = commandTable->addCommand(QStringLiteral("Scripts"), QStringLiteral("Stop Script"),
            QByteArray("\x03"), 1034, cmdSend, 1000);
        stopScript->addMatch("Ready%~", 1034, true);
        commandTable->addCommand(QStringLiteral("Direct Config Commands"), QStringLiteral("Dir"),
            QByteArray("DIR\r"), 11040, cmdSend | cmdScript, 1000);
    }

    QByteArray buildCommand(
        TCommand* command, const QString& text1, const QString& text2, int* number, int* length) override
    {
        const int id = command ? command->id() : 0;
        if (id == idSetDateTime || id == 1033) {
            const QByteArray bytes
                = (id == idSetDateTime ? "Date " + text1.toLatin1() : text1.left(12).toLatin1()) + "\r";
            *length = static_cast<int>(bytes.size());
            return bytes;
        }
        return TestDevice::buildCommand(command, text1, text2, number, length);
    }

    void executeCommand(TCommand* command) override
    {
        const int id = command ? command->id() : 0;
        if (id == idSetBaudRate)
            runSetBaudRate(*this, [this](int baud) { changeBaud(baud); });
        else if (id == idSetDateTime)
            runSetDateTime(*this);
        else
            TestDevice::executeCommand(command);
    }

    void handleData(const uint8_t* bytes, int length, int code) override
    {
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(bytes), std::max(length, 0));
        if ((code == 1009 || code == 1010) && setTimeForm()) {
            if (code == 1009)
                setTimeForm()->setDeviceDate(text.chopped(1));
            else
                setTimeForm()->setDeviceTime(text.chopped(1));
        }
        if (code == 11034) {
            // "Changing to <rate> BAUD": the PC follows, once out of the
            // reader thread's hand-over (the port is reopened).
            const int rate = text.section(QLatin1Char(' '), 2, 2).toInt();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this, rate] { changeBaud(rate); }, Qt::QueuedConnection);
        }
        TestDevice::handleData(bytes, length, code);
    }

    // The PC's end of the line to the new rate.
    void changeBaud(int baud)
    {
        if (!port)
            return;
        port->drain();
        port->close();
        port->setBaud(baud);
        port->open();
    }

    TCommand* runScript = nullptr;
    TCommand* stopScript = nullptr;
};

// The test device for the maintenance windows on the simulator, through a real port.
class ToolsOnSimulator : public DeviceOnSimulator {
protected:
    void SetUp() override
    {
        DeviceOnSimulator::SetUp();
        device.reset();
        tools = new ToolsDevice;
        device.reset(tools);
        device->setPort(port);
    }

    ToolsDevice* tools = nullptr;
    SimulatorTools simTools{sim};
};

} // namespace lumora::test
