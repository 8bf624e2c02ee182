// Data sets for the graph tests, benchmarks and pictures: one radiometer
// channel per set, records of a time, a depth and a spectrum, with the
// candidate lines a channel offers (a spectrum on the time slider, a time
// series on the wavelength slider, depth against time).
#pragma once

#include "data/DataClasses.h"
#include "data/LineClasses.h"
#include "tests/support/FakeDataDevice.h"

#include <QDir>
#include <QString>

#include <cmath>
#include <vector>

namespace lumora::test {

// Raw record of a spectrum set: points gives the length of both arrays, which are allocated with
// new[].
struct SpectrumRecord {
    double time = 0;
    float depth = 0;
    uint16_t points = 0;
    float* wavelengths = nullptr;
    float* values = nullptr;
};

class SpectrumSet : public TDataSet {
public:
    // Registers five fields, then builds three candidate lines on them and adds each line to the
    // set.
    SpectrumSet(const QString& source, const QString& channel, const QString& units, IDataDevice* device,
        int channelIndex = 0, bool perChannelSet = false)
        : TDataSet(source, QString(), channel, QStringLiteral("Radiometric"), QStringLiteral("NX0123"),
            channelIndex, nullptr, device)
        , channel_(channel)
        , units_(units)
    {
        perChannel = perChannelSet;
        // Time is a column flagged as a date-time, Points is a header field only, and the
        // wavelength and value columns are flagged as axis and value arrays.
        timeField = formats->addFormat(QStringLiteral("Time"), QStringLiteral("days"), varDouble, "%.8f",
            dfColumn | dfDateTime, this, recordSize);
        depthField = formats->addFormat(
            QStringLiteral("Depth"), QStringLiteral("m"), varSingle, "%.2f", dfColumn, this, recordSize);
        pointsField = formats->addFormat(
            QStringLiteral("Points"), QString(), varWord, "", dfHeader, this, recordSize);
        wavelengthField = formats->addFormat(QStringLiteral("Wavelength"), QStringLiteral("nm"), varSingle,
            "%.1f", dfColumn | dfAxisArray, this, recordSize);
        valueField = formats->addFormat(
            channel, units, varSingle, "%.5g", dfColumn | dfValueArray, this, recordSize);
        const QString automatic;
        // The spectrum pairs wavelength with value and takes time as its third field; the time
        // series pairs time with value and takes wavelength as its third field; the depth profile
        // pairs time with depth and has no third field.
        spectrum = new TLine(this, true, false, true, wavelengthField, 192, valueField, 64, timeField, 16,
            depthField, automatic, QStringLiteral("0.######"), 6);
        timeSeries = new TLine(this, false, false, true, timeField, 208, valueField, 64, wavelengthField, 0,
            nullptr, automatic, QStringLiteral("0.######"), 0);
        depthProfile = new TLine(this, false, false, false, timeField, 208, depthField, 200, nullptr, 0,
            nullptr, automatic, automatic, 0);
        lines->add(spectrum);
        lines->add(timeSeries);
        lines->add(depthProfile);
    }
    ~SpectrumSet() override = default;

    QString getCalibrationFile() override { return {}; }
    QString getChannelName() override { return channel_; }
    QString getUnits() override { return units_; }
    bool hasUniformRecords() override { return true; }
    TRecord processRecord(TRecord raw) override
    {
        const auto* in = static_cast<const SpectrumRecord*>(raw);
        // Copies the struct and then gives the copy arrays of its own, so the raw and the
        // processed record never share arrays.
        auto* out = new SpectrumRecord(*in);
        out->wavelengths = copy(in->wavelengths, in->points);
        out->values = copy(in->values, in->points);
        return out;
    }
    int getPointCount(const void* record) const override
    {
        return static_cast<const SpectrumRecord*>(record)->points;
    }
    void setPointCount(TRecord record, int count) override
    {
        // Negative counts are clamped to 0.
        static_cast<SpectrumRecord*>(record)->points = static_cast<uint16_t>(std::max(0, count));
    }

    static float* copy(const float* from, int n)
    {
        // Null or empty input gives nullptr rather than an empty array.
        if (!from || n < 1)
            return nullptr;
        auto* to = new float[static_cast<size_t>(n)];
        std::copy(from, from + n, to);
        return to;
    }

    // A fake record: a smooth spectrum whose level follows the record number.
    void addFakeRecord(int index, int points, double scale = 1.0)
    {
        auto* record = new SpectrumRecord;
        // Time is in days, so 1440 records span one day; record 60 lies 60/1440 ≈ 0.0417 days
        // after the start, and depth grows by 0.5 m per record.
        record->time = 46000.5 + index / 1440.0; // one a minute
        record->depth = static_cast<float>(index * 0.5);
        record->points = static_cast<uint16_t>(points);
        record->wavelengths = new float[static_cast<size_t>(points)];
        record->values = new float[static_cast<size_t>(points)];
        for (int i = 0; i < points; ++i) {
            // Wavelengths run evenly from 350 to 800 nm, e.g. 10 points step by 50 nm; max(1, …)
            // keeps a single point from dividing by zero and puts it at 350.
            const double wavelength = 350.0 + 450.0 * i / std::max(1, points - 1);
            record->wavelengths[i] = static_cast<float>(wavelength);
            // A Gaussian peak whose centre and width move with the channel: channel 0 peaks at 440
            // nm with width 100, channel 1 at 480 nm with width 120.
            const double shape = std::exp(-std::pow(
                (wavelength - 440.0 - 40.0 * getChannelIndex()) / (100.0 + 20.0 * getChannelIndex()), 2));
            // The level swings by ±30% with the record index, and a small ripple of 2% of scale
            // rides on the wavelength.
            record->values[i] = static_cast<float>(scale * shape * (1.0 + 0.3 * std::sin(index * 0.2))
                + 0.02 * scale * std::sin(wavelength * 0.3));
        }
        addRecord(record);
    }

    TDataFormat* timeField = nullptr;
    TDataFormat* depthField = nullptr;
    TDataFormat* pointsField = nullptr;
    TDataFormat* wavelengthField = nullptr;
    TDataFormat* valueField = nullptr;
    TLine* spectrum = nullptr;
    TLine* timeSeries = nullptr;
    TLine* depthProfile = nullptr;

private:
    QString channel_;
    QString units_;
};

// A set fed by a device that keeps every record in a live file in the
// temporary folder.
struct LiveSpectrumSet {
    // device is declared before set, so it is built first and its address is valid when set is
    // constructed with it.
    LiveSpectrumSet(const QString& source, const QString& channel, const QString& units)
        : set(source, channel, units, &device, 0)
    {
        // Makes sure the temporary folder that holds the live file exists.
        QDir().mkpath(TDataSet::tempFolder());
    }
    FakeDataDevice device; // acquisition mode 0
    SpectrumSet set;
};

inline FakeDataDevice memoryDevice()
{
    FakeDataDevice device;
    device.mode = acqMemoryOnly;
    return device;
}

} // namespace lumora::test
