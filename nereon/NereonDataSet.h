// The data set of one Nereon instrument channel: describes the Nereon record
// to the generic data-set code, calibrates each record to the processing
// level of the processing options, filters or subsamples it, and offers the
// candidate plot lines of Nereon data.
#pragma once

#include "data/DataClasses.h"

namespace lumora {

class TNereonCal;
struct TNXRecord;

class TNXDataSet : public TDataSet {
public:
    // `record` (may be null) is only read: it gives the data type and the
    // units of the values.
    TNXDataSet(const QString& sourceName, const QString& suffix, const QString& channelName,
        const QString& dataType, const QString& serial, int channelIndex, const TNXRecord* record,
        TCalibration* calibration, IDataDevice* device);

    QString getCalibrationFile() override;
    QString getChannelName() override;
    QString getUnits() override;
    bool hasUniformRecords() override;
    TRecord processRecord(TRecord raw) override;
    int getPointCount(const void* record) const override;
    void setPointCount(TRecord record, int count) override;

    TDataFormat* getWavelengthFormat() const { return wavelengthFormat; }
    TDataFormat* getValueFormat() const { return valueFormat; }
    TNereonCal* getNereonCal() const { return nereonCal; }

    // The data type a channel name stands for ("Radiance", ...).
    static QString dataTypeOfChannel(const QString& channelName);

private:
    TDataFormat* addFormat(const QString& name, const QString& units, uint32_t flags, const char* printFormat,
        uint16_t type, int offset = -1);
    void addFormats(const QString& valueUnits);
    void addLines();
    const TNXRecord* newestProcessed() const;

    TDataFormat* wavelengthFormat = nullptr;
    TDataFormat* valueFormat = nullptr;
    TNereonCal* nereonCal = nullptr; // not owned
};

} // namespace lumora
