// A calibration turns an instrument's raw counts into physical units.
// `TCalibration` is one instrument's calibration (device type and serial),
// loaded from one file; `TCalibrations` is the process-wide list of every
// calibration loaded so far, which finds or loads a device's calibration and
// reloads it when its association changes.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

class TCalibration {
public:
    TCalibration(const QString& deviceType, const QString& serial);
    virtual ~TCalibration();
    TCalibration(const TCalibration&) = delete;
    TCalibration& operator=(const TCalibration&) = delete;

    virtual QString getChannelName(int32_t channel) const = 0;
    virtual int32_t findChannel(const QString& name) const = 0; // -1 when none
    virtual QString getUnits(int32_t channel) const = 0;
    // Replaces the contents with the file's. The file is read into fresh
    // tables that are swapped in only when the load succeeds, so a failed
    // (re)load leaves the previous calibration in force. False on failure.
    virtual bool loadFromFile(const QString& fileName) = 0;

    // Last-modified date and time of the calibration file, empty when the
    // file does not exist.
    QString getFileDate() const;

    const QString& getDeviceType() const { return deviceType; }
    const QString& getSerial() const { return serial; }
    const QString& getCalibrationFile() const { return calibrationFile; }
    int32_t getChannelCount() const { return channelCount; }

protected:
    QString deviceType;
    QString serial;
    QString calibrationFile;
    int32_t channelCount = 0;
};

// What the list needs of a device: its family's type name and a loader that
// makes a calibration of the family's class from a file (null on failure).
class ICalibrationSource {
public:
    virtual ~ICalibrationSource() = default;
    virtual QString getDeviceType() const = 0;
    virtual std::unique_ptr<TCalibration> loadCalibration(const QString& fileName, const QString& serial) = 0;
};

// Where the list finds associations and lets the user pick a file; the
// association dialog's core implements it.
class ICalibrationAssociations {
public:
    virtual ~ICalibrationAssociations() = default;
    virtual QString getCalFile(const QString& deviceType, const QString& serial) = 0;
    // Lets the user pick a file, stores the association and recalibrates;
    // returns the chosen name, or `current` when nothing was chosen or the
    // chosen file does not load (the association then stays as it was).
    virtual QString selectCalFile(const QString& deviceType, const QString& serial, const QString& current)
        = 0;
};

class TCalibrations {
public:
    TCalibrations() = default;
    TCalibrations(const TCalibrations&) = delete;
    TCalibrations& operator=(const TCalibrations&) = delete;

    // Finds the loaded calibration for the device and its current
    // association, or loads it (asking the user for a file when none is
    // associated). Null when there is none. May show modal boxes: callers in
    // the middle of live data must expect re-entrant calls meanwhile.
    TCalibration* getCalibration(ICalibrationSource& device, const QString& serial);
    void selectCalFile(ICalibrationSource& device, const QString& serial);
    // Reloads every calibration of that device type and serial from the file
    // and re-processes the loaded data sets of that serial; with none loaded,
    // loads the file as a new calibration of the serial when `deviceType` is
    // a family this program reads calibrations of. False, after one error
    // box, when the file does not load: every calibration keeps what it had.
    bool recalibrate(
        const QString& serial, const QString& fileName, const QString& deviceType = QStringLiteral("Nereon"));

    int count() const { return static_cast<int>(items.size()); }
    TCalibration* at(int index) const;

private:
    TCalibration* findLoaded(const QString& deviceType, const QString& serial, const QString& fileName) const;

    std::vector<std::unique_ptr<TCalibration>> items; // in the order loaded; never removed
};

// The one list, made when the desktop first shows; lives until the end.
TCalibrations& calibrations();

// The association store used by the list; the association dialog installs
// itself, tests install fakes. Null restores the settings-store default.
ICalibrationAssociations& calibrationAssociations();
void setCalibrationAssociations(ICalibrationAssociations* associations);

} // namespace lumora
