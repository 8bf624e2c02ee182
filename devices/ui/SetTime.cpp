#include "devices/ui/SetTime.h"

#include "base/TimeFormats.h"
#include "devices/DeviceProcessing.h"
#include "devices/InstrumentDates.h"
#include "platform/Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace lumora {

TSetTimeForm* SetTimeForm = nullptr;

TSetTimeForm::TSetTimeForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Set Date & Time"));
    Label_Label_PCTime = new QLabel(QStringLiteral("PC Date & Time:"), this);
    Label_PCTime = new QLabel(this);
    Label_Label_OtherTime = new QLabel(QStringLiteral("Other Date & Time:"), this);
    Edit_OtherTime = new QLineEdit(this);
    Edit_OtherTime->setMinimumWidth(170);
    Label_Label_DeviceTime = new QLabel(this);
    Label_DeviceTime = new QLabel(this);
    Button_SetPCTime = new QPushButton(this);
    Button_SetOtherTime = new QPushButton(this);
    Button_Close = new QPushButton(QStringLiteral("Close"), this);
    Timer_Time = new QTimer(this);
    Timer_Time->setInterval(500);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label_Label_PCTime, 0, 0);
    grid->addWidget(Label_PCTime, 0, 1);
    grid->addWidget(Label_Label_OtherTime, 1, 0);
    grid->addWidget(Edit_OtherTime, 1, 1);
    grid->addWidget(Label_Label_DeviceTime, 2, 0);
    grid->addWidget(Label_DeviceTime, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button_SetPCTime);
    buttons->addWidget(Button_SetOtherTime);
    buttons->addStretch();
    buttons->addWidget(Button_Close);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(Button_SetPCTime, &QPushButton::clicked, this, &TSetTimeForm::Button_SetPCTimeClick);
    connect(Button_SetOtherTime, &QPushButton::clicked, this, &TSetTimeForm::Button_SetOtherTimeClick);
    connect(Button_Close, &QPushButton::clicked, this, &QDialog::reject); // also Escape
    connect(Timer_Time, &QTimer::timeout, this, &TSetTimeForm::showPcTime);
    prepare();
    Timer_Time->stop();
}

void TSetTimeForm::clearDeviceTime()
{
    deviceDate_.reset();
    deviceTime_.reset();
    Label_DeviceTime->clear();
}

void TSetTimeForm::setDeviceDate(const QString& text)
{
    if (const auto date = parseInstrumentDate(text))
        deviceDate_ = date;
}

void TSetTimeForm::setDeviceTime(const QString& text)
{
    const auto time = parseInstrumentTime(text);
    if (!time)
        return;
    deviceTime_ = time;
    const QDate date = deviceDate_.value_or(QDate());
    Label_DeviceTime->setText(date.isValid() ? systemDateTimeText(QDateTime(date, *time))
                                             : time->toString(QStringLiteral("HH:mm:ss")));
}

void TSetTimeForm::showPcTime()
{
    Label_PCTime->setText(systemDateTimeText(pcClock()));
}

void TSetTimeForm::prepare()
{
    const QString name = dialogDeviceName(device_);
    setWindowTitle(QStringLiteral("Set ") + name + QStringLiteral(" Date & Time"));
    Button_SetPCTime->setText(QStringLiteral("Set ") + name + QStringLiteral(" To PC Date && Time"));
    Button_SetOtherTime->setText(QStringLiteral("Set ") + name + QStringLiteral(" To Other Date && Time"));
    Label_Label_DeviceTime->setText(name + QStringLiteral(" Date & Time:"));
    showPcTime();
    Edit_OtherTime->setText(Label_PCTime->text());
    Timer_Time->start();
}

void TSetTimeForm::execute()
{
    prepare();
    exec();
}

void TSetTimeForm::done(int result)
{
    Timer_Time->stop();
    QDialog::done(result);
}

void TSetTimeForm::sendTime(const QDateTime& value)
{
    if (!device_)
        return;
    if (TCommand* command = device_->baseCommand(idSetDateTime))
        device_->buildAndSendCommand(
            command, formatInstrumentDateTime(value, dateTimeFormat_), QString(), 0, false);
}

void TSetTimeForm::Button_SetPCTimeClick()
{
    // Half a second ahead: the clock is right when the command arrives.
    const QDateTime now = pcClock().addMSecs(500);
    if (!now.isValid()) {
        showMessage(QStringLiteral("Invalid date or time from PC Clock"));
        return;
    }
    sendTime(now);
}

void TSetTimeForm::Button_SetOtherTimeClick()
{
    const auto typed = parseSystemDateTime(Edit_OtherTime->text());
    if (!typed) {
        showMessage(QStringLiteral("Invalid date or time specified"));
        return;
    }
    sendTime(*typed);
}

} // namespace lumora
