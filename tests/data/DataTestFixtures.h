// A small data set for the data tests: a record with the kinds of fields the
// instrument's records have (header texts, a channel letter, a time, column
// scalars, an axis array and a value array), a data set that "processes" a
// record by doubling its values, and a device whose mode and limit a test sets.
#pragma once

#include "data/DataClasses.h"
#include "tests/support/FakeDataDevice.h"
#include "tests/support/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace lumora::test {

// A raw record as the test set stores it; the strings and both arrays are separate heap objects,
// and each array holds `points` floats.
struct TestRecord {
    QString* serial = nullptr;
    char channel = 'A';
    double time = 0;
    float temperature = 0;
    int16_t process = 0;
    uint32_t intTime = 0;
    uint16_t points = 0;
    QString* note = nullptr;
    float* wavelengths = nullptr;
    float* values = nullptr;
};

using FakeDevice = FakeDataDevice;

class TestDataSet : public TDataSet {
public:
    TestDataSet(const QString& source, const QString& suffix, IDataDevice* device, int channelIndex = 0,
        bool perChannelSet = false)
        : TDataSet(source, suffix, QStringLiteral("Lu"), QStringLiteral("Radiance"), QStringLiteral("NX0123"),
            channelIndex, nullptr, device)
    {
        // perChannel belongs to TDataSet and is set after the base constructor, which takes no
        // argument for it.
        perChannel = perChannelSet;
        // Registers one field on this set with its current recordSize; the returned format pointer
        // is kept for the fields tests reach directly.
        auto add
            = [this](const char* name, const char* units, uint16_t type, const char* format, uint32_t flags) {
                  return formats->addFormat(QString::fromLatin1(name), QString::fromLatin1(units), type,
                      format, flags, this, recordSize);
              };
        // These varEmpty header fields hold no record data; their flags mark which header each one
        // is.
        add("Lumora Version", "", varEmpty, "", dfHeader | dfProgramVersion);
        add("Data Source", "", varEmpty, "", dfHeader | dfDataSource);
        serialField = add("Serial", "", varText, "", dfHeader);
        add("Channel", "", varShortInt, "", dfHeader);
        add("Data Type", "", varEmpty, "", dfHeader | dfDataType);
        add("Time Format", "", varEmpty, "", dfHeader | dfTimeFormat);
        timeField = add("Time", "s", varDouble, "%lg", dfColumn | dfDateTime);
        temperatureField = add("Temperature", "C", varSingle, "%.2f", dfColumn);
        processField = add("Process", "", varWord, "", dfHeader);
        intTimeField = add("IntTime", "ms", varLongWord, "", dfColumn);
        add("Wavelengths", "", varWord, "", dfHeader);
        noteField = add("Note", "", varText, "", dfColumn);
        // Wavelength is flagged as the axis array and Radiance as the value array; processRecord
        // scales only the latter.
        wavelengthField = add("Wavelength", "nm", varSingle, "%.1f", dfColumn | dfAxisArray);
        valueField = add("Radiance", "uW", varSingle, "%.5g", dfColumn | dfValueArray);
    }
    ~TestDataSet() override = default;

    QString getCalibrationFile() override { return QString(); }
    QString getChannelName() override { return QStringLiteral("Lu"); }
    QString getUnits() override { return QStringLiteral("uW"); }
    bool hasUniformRecords() override { return true; }
    // Returns a new record that shares no memory with raw: both strings and both arrays are
    // copied, a null string becomes an empty one, and each value is multiplied by factor, so 2.5
    // becomes 5.0 with the default of 2.
    TRecord processRecord(TRecord raw) override
    {
        const auto* in = static_cast<const TestRecord*>(raw);
        auto* out = new TestRecord(*in);
        out->serial = new QString(in->serial ? *in->serial : QString());
        out->note = new QString(in->note ? *in->note : QString());
        out->wavelengths = copyArray(in->wavelengths, in->points);
        out->values = copyArray(in->values, in->points);
        for (int i = 0; i < in->points; ++i)
            out->values[i] *= factor;
        return out;
    }
    int getPointCount(const void* record) const override
    {
        return static_cast<const TestRecord*>(record)->points;
    }
    void setPointCount(TRecord record, int count) override
    {
        // Negative counts clamp to 0 before the narrowing cast to uint16_t.
        static_cast<TestRecord*>(record)->points = static_cast<uint16_t>(count < 0 ? 0 : count);
    }

    // Returns a new array of the first n floats, or nullptr for a null source or n below 1, so an
    // empty spec gives null arrays.
    static float* copyArray(const float* from, int n)
    {
        if (!from || n < 1)
            return nullptr;
        auto* to = new float[static_cast<size_t>(n)];
        std::copy(from, from + n, to);
        return to;
    }

    // Public so a test can change the scaling before records are processed.
    float factor = 2.0f;
    TDataFormat* serialField = nullptr;
    TDataFormat* timeField = nullptr;
    TDataFormat* temperatureField = nullptr;
    TDataFormat* processField = nullptr;
    TDataFormat* intTimeField = nullptr;
    TDataFormat* noteField = nullptr;
    TDataFormat* wavelengthField = nullptr;
    TDataFormat* valueField = nullptr;
};

// The defaults give a three-point record; the small last value is written through the %.5g format
// of the value column.
struct RecordSpec {
    double time = 45000.5;
    float temperature = 12.345f;
    int16_t process = 2;
    uint32_t intTime = 64;
    std::vector<float> wavelengths{400.0f, 450.5f, 500.25f};
    std::vector<float> values{1.0f, 2.5f, 0.000123456f};
    QString serial = QStringLiteral("NX0123");
    QString note = QStringLiteral("ok");
};

// A raw record for `addRecord` (the set takes it over).
inline TestRecord* makeRecord(const RecordSpec& spec = RecordSpec())
{
    auto* record = new TestRecord;
    record->serial = new QString(spec.serial);
    record->note = new QString(spec.note);
    record->time = spec.time;
    record->temperature = spec.temperature;
    record->process = spec.process;
    record->intTime = spec.intTime;
    // points follows the wavelength count while the value array keeps its own length, so a spec
    // should give both vectors the same size.
    record->points = static_cast<uint16_t>(spec.wavelengths.size());
    record->wavelengths = TestDataSet::copyArray(spec.wavelengths.data(), record->points);
    record->values = TestDataSet::copyArray(spec.values.data(), static_cast<int>(spec.values.size()));
    return record;
}

// Empties the temporary folder between tests.
inline void cleanTempFolder()
{
    // Removing and then recreating leaves the folder present and empty, whether or not it existed
    // before.
    QDir(TDataSet::tempFolder()).removeRecursively();
    QDir().mkpath(TDataSet::tempFolder());
}

} // namespace lumora::test
