// The baud-rate dialog: picks the instrument's new serial rate from the rates
// its family supports, and whether the PC follows at once or waits for the
// instrument's confirmation.
#pragma once

#include "devices/DeviceDialogs.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace lumora {

class TSetBaudForm : public QDialog, public ISetBaudForm {
    Q_OBJECT
public:
    explicit TSetBaudForm(QWidget* parent = nullptr);

    void setDevice(TDevice* device) override { device_ = device; }
    bool execute() override;
    int getSelectedBaud() const override;
    bool isForce() const override;

    // Fills the caption and the list from the device (FormShow).
    void prepare();

    QLabel* Label1;
    QComboBox* ComboBox_BaudRates;
    QRadioButton* RadioButton_Wait;
    QRadioButton* RadioButton_Force;
    QPushButton* Button_Ok;
    QPushButton* Button_Cancel;

private:
    TDevice* device_ = nullptr;
};

extern TSetBaudForm* SetBaudForm; // made at start-up

} // namespace lumora
