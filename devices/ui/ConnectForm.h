// "Connect to Instrument": picks the port, baud rate and instrument type for
// a device, runs the connect sequence, and can search every port and rate for
// an instrument that answers. It also makes the devices of the desktop and of
// opened data files, by instrument type. One instance for the program,
// `Form_Connect`, made at start-up.
#pragma once

#include <QDialog>
#include <QString>

namespace lumora {

class IItemForm;
class TDevice;
class TPort;

class TForm_Connect : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Connect(QWidget* parent = nullptr);
    ~TForm_Connect() override;

    // Prepares the dialog for `device` (none: a new one is made on Connect),
    // giving a newly made device `owner` as its item window. True when at
    // least one port is listed.
    bool setDevice(TDevice* device, IItemForm* owner);
    // The dialog's device, or a new device of the selected type added to the desktop.
    TDevice* getDevice();
    // A new device of the named type added to the desktop (desktop file loading).
    TDevice* newDevice(const QString& typeName);
    // A new device of the named type not added to the desktop (opened data files).
    TDevice* createDevice(const QString& typeName);
    TPort* selectedPort() const;
    int selectedBaud() const;
};

extern TForm_Connect* Form_Connect; // made at start-up, null before

} // namespace lumora
