// The test device with what the maintenance windows use: the script commands
// ("Run Script...", "Stop Script"), the clock query and setting, and the baud
// change, done the way a Nereon does them, on the simulator with its clock and
// script runner.
#pragma once

#include "DeviceFixture.h"

#include "devices/DeviceDialogs.h"
#include "link/Xymodem.h"

#include "support/SimulatorTools.h"
#include <QFileInfo>

namespace lumora::test {

class ToolsDevice : public TestDevice, public ITransferLink {
public:
    ToolsDevice()
    {
        ysCommand = commandTable->addCommand(QStringLiteral("Direct File Commands"), QStringLiteral("YS"),
            QByteArray("YS [/Q] [/G] FileSpec\r"), 11122, cmdSend | cmdBuild, 1000);
        ysCommand->addMatch("Sending: %*%~", 11122, true);
        keywordFile = QStringLiteral("Devices\\Nereon\\Nereon.key");
        commandFileFilter = QStringLiteral("Nereon Command Files (*.cmd,*.ini,*.bat)|*.cmd;*.ini;*.bat");
        dataFileFilter = defaultDataFileFilter;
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
        receiver.setProgress(&transferProgress()); // a receive is this device's transfer
    }

    // A block that came after a cancel leaves the receiver's answer queued on
    // the port; it goes before the receiver does (the base's disconnect runs
    // after this class's members are gone), as the Nereon's own destructor does.
    ~ToolsDevice() override
    {
        if (port)
            port->clearQueue();
    }

    QByteArray buildCommand(
        TCommand* command, const QString& text1, const QString& text2, int* number, int* length) override
    {
        const int id = command ? command->id() : 0;
        if (id == 11122) {
            const QByteArray bytes = "YS " + text1.left(12).toLatin1() + "\r";
            *length = static_cast<int>(bytes.size());
            return bytes;
        }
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

    // With `useYmodem` a download goes by YMODEM, as a Nereon's does.
    bool receiveFile(const QString& localPath, int size, bool overwrite) override
    {
        if (!useYmodem)
            return TestDevice::receiveFile(localPath, size, overwrite);
        receiver.setDirectory(QFileInfo(localPath).absolutePath());
        receiver.setOverwrite(overwrite);
        receiver.setSetFileDate(false);
        transferProgress().setResult(IProgress::Running);
        if (buildAndSendCommand(ysCommand, QFileInfo(localPath).fileName(), QString(), 0, true) == 0)
            return false;
        while (transferProgress().result() == IProgress::Running && port && port->isOpen())
            delay(20);
        if (transferProgress().result() == IProgress::Finished) {
            // The file is whole; the batch's empty header that ends the
            // session is still on its way.
            for (int waited = 0; receiver.isActive() && port && port->isOpen() && waited < 1000; waited += 20)
                delay(20);
        } else if (receiver.isActive()) {
            // Cancelled: the instrument's sender is told at once (CAN CAN).
            TCommand* cancel = receiver.command(TXYModem::xyCancel);
            sendCommand(cancel, nullptr, 0);
            receiver.executeCommand(cancel);
        }
        return transferProgress().result() == IProgress::Finished;
    }

    // The receiver's bytes go out through the port.
    void sendCommand(TCommand* command, const uint8_t* bytes, int length) override
    {
        if (command && command->hasReplyPatterns())
            port->addCommand(command);
        if (length > 0)
            port->write(bytes, length);
        else if (length == 0 && command && command->length() > 0)
            port->write(command->bytes().constData(), command->length());
    }
    using TestDevice::sendCommand;

    void handleData(const uint8_t* bytes, int length, int code) override
    {
        if (std::abs(code) >= TXYModem::xyFirstId && std::abs(code) <= TXYModem::xyLastId) {
            receiver.handleData(bytes, length, code);
            return;
        }
        if (code == 11122) // "Sending:": the instrument's sender waits for us
            receiver.executeCommand(receiver.command(TXYModem::xyYReceive));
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
        if (port)
            port->reopenAt(baud);
    }

    TXYModem receiver{this};
    TCommand* ysCommand = nullptr;
    bool useYmodem = false;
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
