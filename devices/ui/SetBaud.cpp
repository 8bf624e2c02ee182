#include "devices/ui/SetBaud.h"

#include "devices/DeviceProcessing.h"
#include "link/PortClasses.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace lumora {

TSetBaudForm* SetBaudForm = nullptr;

TSetBaudForm::TSetBaudForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Set Baud Rate"));
    Label1 = new QLabel(QStringLiteral("New Baud Rate:"), this);
    ComboBox_BaudRates = new QComboBox(this);
    ComboBox_BaudRates->setEditable(false);
    ComboBox_BaudRates->setMinimumWidth(120);
    RadioButton_Wait = new QRadioButton(QStringLiteral("Wait for instrument confirmation"), this);
    RadioButton_Force = new QRadioButton(QStringLiteral("Force new baud rate"), this);
    RadioButton_Wait->setChecked(true);
    Button_Ok = new QPushButton(QStringLiteral("OK"), this);
    Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Button_Ok->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ComboBox_BaudRates, 0, 1);
    grid->addWidget(RadioButton_Wait, 1, 0, 1, 2);
    grid->addWidget(RadioButton_Force, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button_Ok);
    buttons->addWidget(Button_Cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(Button_Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK only with a rate to send.
    connect(ComboBox_BaudRates, &QComboBox::currentIndexChanged, this,
        [this](int index) { Button_Ok->setEnabled(index >= 0); });
    Button_Ok->setEnabled(false);
}

void TSetBaudForm::prepare()
{
    if (!device_ || !device_->idInfo) {
        // Nothing known of the instrument: nothing to offer.
        setWindowTitle(QString());
        ComboBox_BaudRates->clear();
        Button_Ok->setEnabled(false);
        return;
    }
    setWindowTitle(QStringLiteral("Set ") + dialogDeviceName(device_) + QStringLiteral(" Baud Rate"));
    ComboBox_BaudRates->clear();
    for (int rate : device_->idInfo->baudRates)
        ComboBox_BaudRates->addItem(QString::number(rate));
    TPort* port = device_->getPort();
    const int current = port && port->isComPort() ? port->baud() : 9600;
    ComboBox_BaudRates->setCurrentIndex(ComboBox_BaudRates->findText(QString::number(current)));
    Button_Ok->setEnabled(ComboBox_BaudRates->currentIndex() >= 0);
}

bool TSetBaudForm::execute()
{
    prepare();
    return exec() == QDialog::Accepted;
}

int TSetBaudForm::getSelectedBaud() const
{
    if (ComboBox_BaudRates->currentIndex() < 0)
        return 9600;
    bool ok = false;
    const int rate = ComboBox_BaudRates->currentText().toInt(&ok);
    return ok ? rate : 9600;
}

bool TSetBaudForm::isForce() const
{
    return RadioButton_Force->isChecked();
}

} // namespace lumora
