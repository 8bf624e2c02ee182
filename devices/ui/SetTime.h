// The date/time dialog: the PC's clock, ticking, beside the instrument's date
// and time as last read, with buttons that set the instrument's clock to the
// PC's time or to a typed one.
#pragma once

#include "devices/DeviceDialogs.h"

#include <QDate>
#include <QDialog>
#include <QTime>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace lumora {

class TSetTimeForm : public QDialog, public ISetTimeForm {
    Q_OBJECT
public:
    explicit TSetTimeForm(QWidget* parent = nullptr);

    void setDevice(TDevice* device) override { device_ = device; }
    void setFormat(const QString& format) override { dateTimeFormat_ = format; }
    void clearDeviceTime() override;
    void setDeviceDate(const QString& text) override;
    void setDeviceTime(const QString& text) override;
    void execute() override;

    // Captions and the PC's time (FormShow); the timer starts.
    void prepare();
    void Button_SetPCTimeClick();
    void Button_SetOtherTimeClick();

    // The PC's clock (tests set their own).
    static inline std::function<QDateTime()> pcClock = [] { return QDateTime::currentDateTime(); };

    std::optional<QDate> deviceDate() const { return deviceDate_; }
    std::optional<QTime> deviceTime() const { return deviceTime_; }
    const QString& dateTimeFormat() const { return dateTimeFormat_; }

    QLabel* Label_Label_PCTime;
    QLabel* Label_PCTime;
    QLabel* Label_Label_OtherTime;
    QLineEdit* Edit_OtherTime;
    QLabel* Label_Label_DeviceTime;
    QLabel* Label_DeviceTime;
    QPushButton* Button_SetPCTime;
    QPushButton* Button_SetOtherTime;
    QPushButton* Button_Close;
    QTimer* Timer_Time;

protected:
    void done(int result) override;

private:
    void sendTime(const QDateTime& value);
    void showPcTime();

    std::optional<QDate> deviceDate_;
    std::optional<QTime> deviceTime_;
    TDevice* device_ = nullptr;
    QString dateTimeFormat_ = QStringLiteral("mm/dd/yy hh:mm:ss");
};

extern TSetTimeForm* SetTimeForm; // made at start-up

} // namespace lumora
