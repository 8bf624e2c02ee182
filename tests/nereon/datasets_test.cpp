// The Nereon data set: record layout from the real struct, data types and
// units, processing through the options in force, and re-processing.
#include "../support/ScriptedDialogs.h"
#include "data/DataClasses.h"
#include "data/LineClasses.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "nereon/ProcessingOptions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

using namespace lumora;

namespace {

const QString smallCal = QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal");

TNXRecord* makeRaw(
    char channel, const QString& channelName, const std::vector<float>& values, int16_t process = 0)
{
    TNXRecord* record = newRecord(true);
    record->channel = channel;
    setRecordText(record->channelName, channelName);
    setRecordText(record->serial, QStringLiteral("NX0042"));
    setRecordText(record->units, QStringLiteral("instrument units"));
    record->firstPix = 1;
    record->pixInc = 1;
    record->process = process;
    record->intTime = 100;
    record->pointCount = uint16_t(values.size());
    allocRecordArrays(record, int(values.size()), int(values.size()));
    std::copy(values.begin(), values.end(), record->values);
    return record;
}

const std::vector<float> rawA = {100, 104, 1100, 1180, 1300, 5000, 1500, 1600};

// Puts the process-wide processing options back to their defaults.
class OptionsGuard {
public:
    OptionsGuard() { reset(); }
    ~OptionsGuard() { reset(); }
    static void reset()
    {
        TNereonProcOptions defaults;
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            nereonProcessingOptions().setParameterValue(i, defaults.getParameterValue(i));
    }
};

class NereonDataSetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cal.loadFromFile(smallCal)); }

    std::unique_ptr<TNXDataSet> makeSet(const TNXRecord* first, TCalibration* calibration)
    {
        return std::make_unique<TNXDataSet>(QStringLiteral("NX0042"), QStringLiteral("A"),
            first ? recordText(first->channelName) : QString(), QString(), QStringLiteral("NX0042"), 0, first,
            calibration, nullptr);
    }

    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    OptionsGuard options;
    TNereonCal cal{QStringLiteral("NX0042")};
};

TEST_F(NereonDataSetTest, DescriptorsTakeTheirOffsetsFromTheRecord)
{
    auto set = makeSet(nullptr, nullptr);
    const TDataFormatCollection& formats = *set->getFormats();
    ASSERT_EQ(formats.count(), 35);
    struct Field {
        const char* name;
        size_t offset;
    };
    const Field fields[] = {
        {"Device Type", offsetof(TNXRecord, deviceType)},
        {"Channel", offsetof(TNXRecord, channel)},
        {"Filter Type", offsetof(TNXRecord, filterType)},
        {"Time", offsetof(TNXRecord, time)},
        {"Process", offsetof(TNXRecord, process)},
        {"IntTime", offsetof(TNXRecord, intTime)},
        {"Wavelengths", offsetof(TNXRecord, pointCount)},
        {"Wavelength", offsetof(TNXRecord, wavelengths)},
        {"Radiometric", offsetof(TNXRecord, values)},
    };
    for (const Field& f : fields) {
        const TDataFormat* format = formats.findFormat(QString::fromLatin1(f.name));
        ASSERT_NE(format, nullptr) << f.name;
        EXPECT_EQ(format->offset, int(f.offset)) << f.name;
    }
    EXPECT_EQ(set->getRecordSize(), int(sizeof(TNXRecord)));
    EXPECT_EQ(formats.at(34), set->getValueFormat());
    EXPECT_EQ(set->getLines()->count(), 10);
    EXPECT_TRUE(set->getLines()->at(0)->selected);
    EXPECT_EQ(set->getLines()->at(0)->xFormat, set->getWavelengthFormat());
}

TEST_F(NereonDataSetTest, DataTypeFromTheChannelName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"E0d", "Scalar Irradiance"},
        {"EOd", "Scalar Irradiance"},
        {"Eod", "Scalar Irradiance"},
        {"Ed", "Irradiance"},
        {"Lu", "Radiance"},
        {"Gx", "Scalar Irradiance"},
        {"Xy", "Radiometric"},
        {"", "Radiometric"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(TNXDataSet::dataTypeOfChannel(QString::fromLatin1(name)), QString::fromLatin1(type))
            << name;

    std::unique_ptr<TNXRecord, void (*)(TNXRecord*)> record(
        makeRaw('A', QStringLiteral("Lu"), {1}), [](TNXRecord* r) { freeRecord(r, true, true, true); });
    auto set = makeSet(record.get(), nullptr);
    EXPECT_EQ(set->getDataType(), QStringLiteral("Radiance"));
    TNXDataSet given(QStringLiteral("NX0042"), QStringLiteral("A"), QString(), QStringLiteral("Mine"),
        QStringLiteral("NX0042"), 0, record.get(), nullptr, nullptr);
    EXPECT_EQ(given.getDataType(), QStringLiteral("Mine"));
}

TEST_F(NereonDataSetTest, ValueUnitsFollowTheRecordsLevel)
{
    std::unique_ptr<TNXRecord, void (*)(TNXRecord*)> level2(
        makeRaw('A', QStringLiteral("Ed_A"), {1}, 2), [](TNXRecord* r) { freeRecord(r, true, true, true); });
    EXPECT_EQ(makeSet(level2.get(), &cal)->getValueFormat()->units, QStringLiteral("counts"));
    level2->process = 4;
    EXPECT_EQ(makeSet(level2.get(), &cal)->getValueFormat()->units, QStringLiteral("uW/cm^2/nm"));
}

TEST_F(NereonDataSetTest, RecordsAreCalibratedToTheLevelInForce)
{
    TNXRecord* first = makeRaw('A', QStringLiteral("Ed_A"), rawA);
    auto set = makeSet(first, &cal);
    EXPECT_EQ(set->getUnits(), QStringLiteral("uW/cm^2/nm")) << "no records: the calibration's units";
    set->addRecord(first);
    ASSERT_EQ(set->getCount(), 1);
    const auto* processed = static_cast<const TNXRecord*>(set->getProcessedRecord(0));
    EXPECT_EQ(processed->process, 4);
    EXPECT_EQ(processed->values[2], 6.4099016189575195f);
    EXPECT_EQ(set->getUnits(), QStringLiteral("uW/cm^2/nm"));
    EXPECT_EQ(set->getCalibrationFile(), smallCal);
    EXPECT_EQ(set->getChannelName(), QStringLiteral("Ed_A"));
    // The processed data's header names its own units.
    const std::string header = set->headerText(0, true);
    EXPECT_NE(header.find("Units=uW/cm^2/nm"), std::string::npos) << header;

    nereonProcessingOptions().setParameterValue(0, QStringLiteral("3"));
    set->reprocess();
    processed = static_cast<const TNXRecord*>(set->getProcessedRecord(0));
    EXPECT_EQ(processed->process, 3);
    EXPECT_EQ(set->getUnits(), QStringLiteral("counts/msec"));
    EXPECT_EQ(processed->values[2], 8.546534538269043f);
}

TEST_F(NereonDataSetTest, FilterAndSubsamplingFollowTheOptions)
{
    TNXRecord* first = makeRaw('A', QStringLiteral("Ed_A"), rawA);
    auto set = makeSet(first, &cal);
    TNereonProcOptions& options = nereonProcessingOptions();
    options.setParameterValue(0, QStringLiteral("0"));
    options.setParameterValue(2, QStringLiteral("1"));
    options.setParameterValue(3, QStringLiteral("402"));
    options.setParameterValue(4, QStringLiteral("416"));
    options.setParameterValue(5, QStringLiteral("7"));
    set->addRecord(first);
    const auto* processed = static_cast<const TNXRecord*>(set->getProcessedRecord(0));
    ASSERT_EQ(processed->pointCount, 3);
    EXPECT_EQ(
        std::vector<float>(processed->values, processed->values + 3), (std::vector<float>{100, 1180, 1600}));
    EXPECT_EQ(processed->firstPix, 4020);
    EXPECT_EQ(processed->pixInc, -70);
    EXPECT_TRUE(set->hasUniformRecords());
}

TEST_F(NereonDataSetTest, PointCountsReadAsSigned16Bit)
{
    auto set = makeSet(nullptr, nullptr);
    TNXRecord record;
    record.pointCount = 40000;
    EXPECT_EQ(set->getPointCount(&record), 0);
    set->setPointCount(&record, -4);
    EXPECT_EQ(record.pointCount, 0);
    set->setPointCount(&record, 12);
    EXPECT_EQ(set->getPointCount(&record), 12);
}

TEST_F(NereonDataSetTest, UniformRecordsShareOneWavelengthArray)
{
    auto set = makeSet(nullptr, nullptr);
    set->addRecord(makeRaw('A', QString(), {1, 2, 3}));
    set->addRecord(makeRaw('A', QString(), {4, 5, 6}));
    EXPECT_TRUE(set->hasUniformRecords());
}

} // namespace
