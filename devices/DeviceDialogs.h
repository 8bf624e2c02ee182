// The two small dialogs a device's "Set Baud Rate..." and "Set Date/Time..."
// actions show, seen from the core, and what those actions do with them. The
// desktop installs the windows; a family's command executor runs the actions,
// and its reply parser hands the instrument's clock replies to the dialog.
#pragma once

#include <QString>

#include <functional>

namespace lumora {

class TDevice;

class ISetBaudForm {
public:
    virtual ~ISetBaudForm() = default;
    virtual void setDevice(TDevice* device) = 0;
    virtual bool execute() = 0;              // modal; true on OK
    virtual int getSelectedBaud() const = 0; // 9600 when nothing usable is selected
    virtual bool isForce() const = 0;        // "Force new baud rate"
};

class ISetTimeForm {
public:
    virtual ~ISetTimeForm() = default;
    virtual void setDevice(TDevice* device) = 0;
    virtual void setFormat(const QString& format) = 0;
    virtual void clearDeviceTime() = 0; // forgets the last reading
    virtual void setDeviceDate(const QString& text) = 0;
    virtual void setDeviceTime(const QString& text) = 0;
    virtual void execute() = 0; // modal
};

ISetBaudForm* setBaudForm(); // none until the desktop installs one
ISetTimeForm* setTimeForm();
void installSetBaudForm(ISetBaudForm* form);
void installSetTimeForm(ISetTimeForm* form);

// "Set Baud Rate...": asks for the rate, warns above 115200, sends the
// device's command with the rate; "Force new baud rate" switches the PC's port
// (`changeBaud`) 100 ms later, otherwise the instrument's confirmation does.
void runSetBaudRate(TDevice& device, const std::function<void(int baud)>& changeBaud);

// "Set Date/Time...": queries the instrument's clock ("Date\r" with the
// command's reply patterns) and shows the dialog.
void runSetDateTime(TDevice& device);

// The instrument's name in both dialogs: its serial, else its type, else "Device".
QString dialogDeviceName(const TDevice* device);

} // namespace lumora
