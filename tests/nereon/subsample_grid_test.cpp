// The subsampling grid: the processing options' OK and the processing of a
// record count its points alike, so what OK accepts is applied; a grid whose
// ends come from each record and does not fit tells the user once.
#include "nereon/NereonData.h"
#include "nereon/NereonProcessing.h"
#include "nereon/ProcessingOptions.h"

#include "../support/ScriptedDialogs.h"
#include "../support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace lumora;

namespace {

struct RecordDeleter {
    void operator()(TNXRecord* record) const { freeRecord(record, true, true, true); }
};
using RecordPtr = std::unique_ptr<TNXRecord, RecordDeleter>;

// 300 to 1000 nm in 1 nm steps.
RecordPtr wideRecord()
{
    RecordPtr record(newRecord(true));
    const int n = 701;
    record->pointCount = uint16_t(n);
    allocRecordArrays(record.get(), n, n);
    for (int i = 0; i < n; ++i) {
        record->wavelengths[i] = 300.0f + float(i);
        record->values[i] = float(i);
    }
    setRecordText(record->filterType, QStringLiteral("None"));
    setRecordText(record->filterWidthUnits, QStringLiteral("None"));
    return record;
}

constexpr int refused = -1;   // OK refuses the increment
constexpr int ownPoints = -2; // accepted; such records keep their own points and the user is told

struct GridCase {
    const char* name;
    const char* first;
    const char* last;
    const char* increment;
    int points; // of a processed 300-1000 nm record, or one of the two above
};

class SubsampleGridTest : public ::testing::TestWithParam<GridCase> { };

TEST_P(SubsampleGridTest, WhatOkAcceptsIsAppliedOrTheUserIsToldOnce)
{
    const GridCase& c = GetParam();
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};

    TNereonProcControls controls;
    controls.subsample = true;
    controls.firstWavelength = QString::fromLatin1(c.first);
    controls.lastWavelength = QString::fromLatin1(c.last);
    controls.wavelengthInc = QString::fromLatin1(c.increment);
    controls.acquisitionLimit = QStringLiteral("0");
    const TNereonProcRefusal refusal = TNereonProcOptions::checkControls(controls);
    if (c.points == refused) {
        EXPECT_EQ(refusal.parameter, TNereonProcOptions::ParamIncrement) << refusal.message.toStdString();
        return;
    }
    ASSERT_FALSE(refusal.refused()) << refusal.message.toStdString();

    // Processing with the values as OK stores them, over three records.
    TNereonProcOptions options;
    options.setParameterValue(TNereonProcOptions::ParamFirst, controls.firstWavelength);
    options.setParameterValue(TNereonProcOptions::ParamLast, controls.lastWavelength);
    options.setParameterValue(TNereonProcOptions::ParamIncrement, controls.wavelengthInc);
    const TNereonProcSettings& s = options.current();
    for (int i = 0; i < 3; ++i) {
        RecordPtr record = wideRecord();
        filterSpectrum(record.get(), FilterNone, s.firstWavelength, s.lastWavelength, s.wavelengthInc, 0);
        EXPECT_EQ(int(record->pointCount), c.points == ownPoints ? 701 : c.points);
    }
    test::waitUntil([] { return false; }, 200); // the notice waits for the event loop
    const int told = int(dialogs.messages().size());
    if (c.points == ownPoints) {
        ASSERT_EQ(told, 1) << "told once, not per record";
        EXPECT_TRUE(dialogs.messages().front().text.contains(QStringLiteral("keep their own wavelengths")))
            << dialogs.messages().front().text.toStdString();
    } else {
        EXPECT_EQ(told, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, SubsampleGridTest,
    ::testing::Values(GridCase{"WholeRecordInHundredths", "0", "0", "0.01", ownPoints},
        GridCase{"ToEachRecordsEndInHundredths", "350", "0", "0.01", ownPoints},
        GridCase{"OnePointMoreThanFits", "100", "3376.7", "0.1", refused},
        GridCase{"AsManyPointsAsFit", "100", "3376.6", "0.1", 32767},
        GridCase{"TheDefaultGrid", "350", "850", "2.5", 201},
        GridCase{"WholeRecordInNanometres", "0", "0", "1", 701},
        GridCase{"ToEachRecordsEndThatFits", "350", "0", "0.02", 32501}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

// The refusal of a step too fine names the smallest increment OK accepts:
// that increment passes, the float just below it does not, and larger ones
// pass too.
TEST(SubsampleGridTest, TheRefusalNamesTheSmallestIncrementThatOkAccepts)
{
    struct Ends {
        const char* first;
        const char* last;
    };
    const Ends cases[] = {{"100", "3376.7"}, {"350", "850"}, {"1", "32768"}, {"400.5", "700.25"},
        {"0.001", "1000000"}, {"299.99", "300"}};
    for (const Ends& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " to " + c.last);
        TNereonProcControls controls;
        controls.subsample = true;
        controls.firstWavelength = QString::fromLatin1(c.first);
        controls.lastWavelength = QString::fromLatin1(c.last);
        controls.acquisitionLimit = QStringLiteral("0");
        const auto refusedAt = [&controls](const QString& increment) {
            controls.wavelengthInc = increment;
            return TNereonProcOptions::checkControls(controls).refused();
        };
        ASSERT_TRUE(refusedAt(QStringLiteral("1e-9")));
        const QString message = TNereonProcOptions::checkControls(controls).message;
        const QString prefix = QStringLiteral("an increment of ");
        const qsizetype at = message.indexOf(prefix);
        ASSERT_GE(at, 0) << message.toStdString();
        const QString bound = message.mid(at + prefix.size()).section(QLatin1Char(' '), 0, 0);
        EXPECT_TRUE(message.mid(at).startsWith(prefix + bound + QStringLiteral(" nm or more is accepted")))
            << message.toStdString();
        float smallest = 0;
        ASSERT_TRUE(TNereonProcOptions::parseFloat(bound, smallest)) << bound.toStdString();
        EXPECT_FALSE(refusedAt(bound)) << bound.toStdString();
        const float below = std::nextafter(smallest, 0.0f);
        EXPECT_TRUE(refusedAt(QString::number(double(below), 'g', 9)))
            << "just below " << bound.toStdString();
        for (const double factor : {1.0000001, 1.001, 2.0, 1000.0})
            EXPECT_FALSE(refusedAt(QString::number(double(smallest) * factor, 'g', 9))) << factor;
    }
}

} // namespace
