/*
 * Holds the two dialog windows the desktop installs and runs the baud-rate and date/time actions
 * with them. Each action returns silently, sending nothing, while its form is not installed or the
 * device lacks the matching base command.
 */
#include "devices/DeviceDialogs.h"

#include "base/Global.h"
#include "devices/DeviceProcessing.h"
#include "platform/Dialogs.h"

namespace lumora {

namespace {
// Null until installSetBaudForm is called; the pointer is only stored here, never deleted.
ISetBaudForm* baudForm = nullptr;
ISetTimeForm* timeForm = nullptr;
} // namespace

ISetBaudForm* setBaudForm()
{
    return baudForm;
}
ISetTimeForm* setTimeForm()
{
    return timeForm;
}
void installSetBaudForm(ISetBaudForm* form)
{
    baudForm = form;
}
void installSetTimeForm(ISetTimeForm* form)
{
    timeForm = form;
}

QString dialogDeviceName(const TDevice* device)
{
    if (!device)
        return QStringLiteral("Device");
    // An empty serial falls back to the device type, which may itself be empty.
    return !device->serial.isEmpty() ? device->serial : device->deviceType;
}

void runSetBaudRate(TDevice& device, const std::function<void(int baud)>& changeBaud)
{
    ISetBaudForm* form = setBaudForm();
    TCommand* command = device.baseCommand(idSetBaudRate);
    if (!form || !command)
        return;
    form->setDevice(&device);
    if (!form->execute())
        return;
    const int rate = form->getSelectedBaud();
    // For example, 230400 needs the user's Yes, while 115200 is sent without asking.
    if (rate > 115200
        && askQuestion(QStringLiteral("The selected baud rate, ") + QString::number(rate)
                   + QStringLiteral(" will not work on standard PC Serial ports.  Use it anyway?"),
               QStringLiteral("Confirm"), ButtonsYesNo)
            != ButtonYes)
        return;
    device.buildAndSendCommand(command, QString(), QString(), rate, false);
    // Only with force does the PC's port follow, 100 ms after the command is sent.
    if (form->isForce()) {
        delay(100);
        if (changeBaud)
            changeBaud(rate);
    }
}

void runSetDateTime(TDevice& device)
{
    ISetTimeForm* form = setTimeForm();
    TCommand* command = device.baseCommand(idSetDateTime);
    if (!form || !command)
        return;
    form->setDevice(&device);
    form->setFormat(QStringLiteral("mm/dd/yy hh:mm:ss"));
    // A query that gets no answer must not show an earlier reading as this one.
    form->clearDeviceTime();
    // The length 5 counts the four letters and the carriage return; the dialog opens once the
    // query is sent.
    device.sendCommand(command, "Date\r", 5, true);
    form->execute();
}

} // namespace lumora
