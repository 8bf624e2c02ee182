// "Connect to Instrument": picks the port, baud rate and instrument type for
// a device, runs the connect sequence, and can search every port and rate for
// an instrument that answers. It also makes the devices of the desktop and of
// opened data files, by instrument type. One instance for the program,
// `Form_Connect`, made at start-up.
#pragma once

#include "frame/IconClasses.h"
#include "frame/MemoryIconView.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora {

class IItemForm;
class TDevice;
class TPort;

class TForm_Connect : public QDialog {
    Q_OBJECT
public:
    // The dialog's results: connected or left to connect later, or given up.
    static constexpr int resultOk = 1;
    static constexpr int resultCancel = 2;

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
    // A new device of the named type not added to the desktop (opened data
    // files); the caller owns and deletes it.
    TDevice* createDevice(const QString& typeName);
    TPort* selectedPort() const;
    int selectedBaud() const;
    // The port name of the list's item `index` (its caption also names the device node).
    QString portName(int index) const;

    // The buttons and the check box, as a click runs them.
    void Button_ConnectClick();
    void Button_SearchClick();
    void Button_CloseClick();
    void CB_OpenLaterClick();

    // 1 (OK), 2 (Cancel), or 0 while undecided; reset by each setDevice.
    int modalResult() const { return result_; }
    bool isSearching() const { return searching_; }
    bool isConnecting() const { return connecting_; }
    QString statusText() const;

    // The controls, for the desktop's own use and for tests.
    QComboBox* portList() const { return ComboBox_ComPort; }
    QComboBox* baudList() const { return ComboBox_BaudRate; }
    QComboBox* typeList() const { return ComboBox_InstrumentType; }
    QCheckBox* loadCalibrationBox() const { return CB_LoadCal; }
    QCheckBox* openLaterBox() const { return CB_OpenLater; }

    void reject() override; // Escape and the window's close act as Close

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QString portCaption(const TPort* port);
    // `madeHere`: the device was made for this attempt and goes again when it fails.
    void runConnect(bool madeHere);
    // True (the user told, the dialog closed with Cancel) while some
    // instrument's work must run to its end or the dialog's device is
    // disconnecting.
    bool refuseConnectNow();
    void setStatus(const QString& text);
    void finish(int result);
    void selectType(const QString& typeName);
    void removeMadeDevice(TDevice* device);
    void selectNext(QComboBox* list);
    IItemForm* owner() const;

    QLabel* Label_Status;
    QLineEdit* Edit_Status;
    QLabel* Label_ComPort;
    QComboBox* ComboBox_ComPort;
    QLabel* Label_BaudRate;
    QComboBox* ComboBox_BaudRate;
    QLabel* Label_InstrumentType;
    QComboBox* ComboBox_InstrumentType;
    QCheckBox* CB_LoadCal;
    QPushButton* Button_Connect;
    QPushButton* Button_Search;
    QPushButton* Button_Close;
    QCheckBox* CB_OpenLater;

    TIconGuard<TDevice> device_;
    IItemForm* owner_ = nullptr;
    QPointer<QObject> ownerWindow_; // tells whether owner_ still exists
    bool searching_ = false;
    bool searchCancelled_ = false;
    bool connecting_ = false;
    int result_ = 0;
    // Where devices made for data files live until they are taken out.
    TMemoryIconView scratchVisible_;
    TMemoryIconView scratchHidden_;
    std::unique_ptr<TIconCollection> scratch_;
};

extern TForm_Connect* Form_Connect; // made at start-up, null before

} // namespace lumora
