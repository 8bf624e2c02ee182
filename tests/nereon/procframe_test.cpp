// The processing options frame, offscreen: parameter texts, OK and Cancel,
// re-processing of loaded data, and a screenshot for the documentation.
#include "../support/ScriptedDialogs.h"
#include "base/Global.h"
#include "data/DataClasses.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "nereon/ui/NereonProcFrame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QTabWidget>

#include "tests/support/FakeDataDevice.h"
#include "tests/support/PictureFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

using namespace lumora;
using lumora::test::PictureFolder;
using enum TNereonProcOptions::Parameter;

namespace {

// Builds a raw record on channel 'A' with two points, values 1 and 2, pixel increment 1 and
// process level 0. addSet gives one to each set, and markRaw later overwrites values[0] so that a
// re-processed copy can be told apart from the first.
TNXRecord* raw()
{
    TNXRecord* record = newRecord(true);
    record->channel = 'A';
    record->pointCount = 2;
    record->pixInc = 1;
    record->process = 0;
    allocRecordArrays(record, 2, 2);
    record->values[0] = 1;
    record->values[1] = 2;
    return record;
}

// Each test starts from the default processing options, with the global dataCollection pointing at
// this fixture's own collection. Message boxes land in the scripted dialogs, where tests read them
// through dialogs.messages().
class ProcFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copies each parameter of a freshly built options object into the global options, so
        // values changed by one test or one loop case do not reach the next. Tests also call SetUp
        // mid-test as a reset.
        TNereonProcOptions defaults;
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            nereonProcessingOptions().setParameterValue(i, defaults.getParameterValue(i));
        dataCollection = &sets;
        desktopModified = false;
    }
    void TearDown() override
    {
        sets.clear();
        dataCollection = nullptr;
        desktopModified = false;
        // SetUp brings the global options back to their defaults for whatever runs after this
        // fixture.
        SetUp();
        // SetUp pointed dataCollection at sets again, and sets is destroyed with the fixture, so
        // the pointer is cleared a second time.
        dataCollection = nullptr;
    }
    // Adds a set named NX0042 on channel "A" to the fixture's collection, optionally bound to a
    // device, and gives it one record from raw(). The collection is built with Ownership::OwnsAll,
    // and nothing here deletes the set.
    TNXDataSet* addSet(IDataDevice* device = nullptr)
    {
        auto* set = new TNXDataSet(QStringLiteral("NX0042"), QStringLiteral("A"), QString(), QString(),
            QStringLiteral("NX0042"), 0, nullptr, nullptr, device);
        sets.add(set);
        set->addRecord(raw());
        return set;
    }

    // Changes the raw data behind the processed copy: re-processing shows it.
    static void markRaw(TNXDataSet* set) { static_cast<TNXRecord*>(set->getRawRecord(0))->values[0] = 42; }
    // True only when processed record 0 carries the 42 that markRaw wrote into the raw record.
    // That happens only once the processed copy has been rebuilt from the raw data after markRaw.
    static bool reprocessed(TNXDataSet* set)
    {
        return static_cast<const TNXRecord*>(set->getProcessedRecord(0))->values[0] == 42;
    }

    test::ScriptedDialogs dialogs;
    // guard is declared after dialogs, so it is built after them and destroyed before them; it
    // takes the dialogs object by reference.
    test::DialogsGuard guard{dialogs};
    TDataCollection sets{TDataCollection::Ownership::OwnsAll};
};

TEST_F(ProcFrameTest, ParameterTexts)
{
    TNereonProcFrame frame;
    // Building a frame makes it the global processingFrame, which the trimmed-set test hands to
    // the fake device.
    EXPECT_EQ(processingFrame, &frame);
    EXPECT_TRUE(frame.isDefault());
    // There are nine parameters, at indices 0 to 8. Index 9 lies past the end and gives an empty
    // name, just as an unknown name gives an empty value.
    EXPECT_EQ(frame.getParameterCount(), 9);
    EXPECT_EQ(frame.getParameterName(8), QStringLiteral("Nereon_AcquisitionLimit"));
    EXPECT_EQ(frame.getParameterName(9), QString());
    EXPECT_EQ(frame.getParameterValue(5), QStringLiteral("2.5"));
    // The name lookup ignores case: the lower-case text finds Nereon_ZeroSaturated, whose default
    // is "1".
    EXPECT_EQ(frame.getParameter(QStringLiteral("nereon_zerosaturated")), QStringLiteral("1"));
    EXPECT_EQ(frame.getParameter(QStringLiteral("unknown")), QString());

    frame.setParameter(QStringLiteral("Nereon_ZeroSaturated"), QStringLiteral("true"));
    EXPECT_FALSE(frame.CheckBox_ZeroSaturated->isChecked()) << "only \"1\" means true";
    EXPECT_FALSE(frame.isDefault());

    // Level 7 has no button. The group then reports button 0 as checked, not the default level 4.
    frame.setParameter(QStringLiteral("nereon_processinglevel"), QStringLiteral("7"));
    EXPECT_EQ(frame.levelButtons->checkedId(), 0);

    // An unknown filter text selects the boxcar and enables its width box, while "5" clears all
    // three filter buttons.
    frame.setParameter(QStringLiteral("Nereon_FilterType"), QStringLiteral("x"));
    EXPECT_TRUE(frame.RadioButton_FiltBoxcar->isChecked());
    EXPECT_TRUE(frame.Edit_FiltSize->isEnabled());
    frame.setParameter(QStringLiteral("Nereon_FilterType"), QStringLiteral("5"));
    EXPECT_FALSE(frame.RadioButton_FiltNone->isChecked());
    EXPECT_FALSE(frame.RadioButton_FiltBoxcar->isChecked());
    EXPECT_FALSE(frame.RadioButton_FiltGauss->isChecked());

    frame.setParameterValue(3, QStringLiteral("352,5"));
    EXPECT_EQ(frame.LabeledEdit_FirstWave->text(), QStringLiteral("352.5")) << "\",\" read, \".\" written";
    // Text that does not parse leaves the value in force: 850 for parameter 4 and 1000 for the
    // acquisition limit.
    frame.setParameterValue(4, QStringLiteral("abc"));
    EXPECT_EQ(frame.getParameterValue(4), QStringLiteral("850"));
    frame.setParameterValue(8, QStringLiteral("abc"));
    EXPECT_EQ(frame.LabeledEdit_AcquisitionLimit->text(), QStringLiteral("1000"));
    // An index past the last parameter is ignored; the test only expects it not to crash.
    frame.setParameterValue(99, QStringLiteral("1"));

    // Parameter 2 is the subsampling switch: "1" enables the increment box and "0" disables it
    // again.
    frame.setParameterValue(2, QStringLiteral("1"));
    EXPECT_TRUE(frame.LabeledEdit_WaveInc->isEnabled());
    frame.setParameterValue(2, QStringLiteral("0"));
    EXPECT_FALSE(frame.LabeledEdit_WaveInc->isEnabled());
}

// OK on an untouched frame still returns true. With nothing changed, the marked set keeps its old
// processed copy and the desktop is not flagged as modified.
TEST_F(ProcFrameTest, OkWithoutChangeReprocessesNothing)
{
    TNereonProcFrame frame;
    TNXDataSet* set = addSet();
    markRaw(set);
    EXPECT_TRUE(frame.applyToLoadedData(dialogResultOk));
    EXPECT_FALSE(reprocessed(set));
    EXPECT_FALSE(desktopModified);
}

TEST_F(ProcFrameTest, TextChangeCountsAsChangeButStoresTheSameValue)
{
    TNereonProcFrame frame;
    TNXDataSet* set = addSet();
    markRaw(set);
    // "350.0" names the same value as the default 350, yet any edit of the text counts as a
    // change. OK re-processes the set and flags the desktop, and afterwards both the stored value
    // and the box read "350".
    frame.LabeledEdit_FirstWave->setText(QStringLiteral("350.0"));
    EXPECT_TRUE(frame.applyToLoadedData(dialogResultOk));
    EXPECT_TRUE(reprocessed(set));
    EXPECT_TRUE(desktopModified);
    EXPECT_EQ(frame.getParameterValue(3), QStringLiteral("350"));
    EXPECT_EQ(frame.LabeledEdit_FirstWave->text(), QStringLiteral("350"));
}

// What a wavelength or width box shows after OK and in a frame opened anew:
// the fewest digits that read back as the float kept, "." whatever the
// locale. Nothing is checked with subsampling and filtering off, so every
// box takes every value.
TEST_F(ProcFrameTest, BoxesShowTheShortestTextOfTheValueKept)
{
    // One typed text, and the text the box must show after OK and after reopening.
    struct Case {
        const char* typed;
        const char* shown;
    };
    // In these cases, 123456789 has no exact float; the nearest is 123456792. 16777217 rounds to
    // 16777216 because floats hold 24 significant bits. "850.299987792969" reads as the same float
    // as 850.3 and so shows as "850.3".
    const Case cases[] = {{"850.3", "850.3"}, {"0.1", "0.1"}, {"0.01526", "0.01526"}, {"1e-5", "0.00001"},
        {"0.0000123", "0.0000123"}, {"0.000017", "0.000017"}, {"100000", "100000"}, {"0.0001", "0.0001"},
        {"1e-7", "1e-07"}, {"352,5", "352.5"}, {"1000", "1000"}, {"123456789", "123456792"},
        {"3.4e38", "3.4e+38"}, {"850.299987792969", "850.3"}, {"16777217", "16777216"}, {"-2.5", "-2.5"}};
    // The default locale is kept here and restored at the end. German uses a comma as its decimal
    // separator, so the switch shows that the boxes write "." regardless of locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Maps each of the frame's four boxes to the parameter index it edits.
    const auto boxes = [](TNereonProcFrame& frame) {
        return std::array<std::pair<int, QLineEdit*>, 4>{
            {{ParamFirst, frame.LabeledEdit_FirstWave}, {ParamLast, frame.LabeledEdit_LastWave},
                {ParamIncrement, frame.LabeledEdit_WaveInc}, {ParamFilterWidth, frame.Edit_FiltSize}}};
    };
    for (const Case& c : cases) {
        for (size_t box = 0; box < 4; ++box) {
            SCOPED_TRACE(std::string(c.typed) + " in box " + std::to_string(box));
            desktopModified = false;
            {
                // This frame is destroyed at the end of the block, so the reopened one below shows
                // only what OK stored in the global options.
                TNereonProcFrame frame;
                boxes(frame)[box].second->setText(QLatin1String(c.typed));
                ASSERT_TRUE(frame.applyToLoadedData(dialogResultOk));
                EXPECT_EQ(boxes(frame)[box].second->text(), QLatin1String(c.shown));
            }
            TNereonProcFrame reopened;
            const auto [parameter, edit] = boxes(reopened)[box];
            EXPECT_EQ(edit->text(), QLatin1String(c.shown));
            float stored = 0;
            // The stored text and the shown text must both parse, and both must give the same
            // float.
            ASSERT_TRUE(TNereonProcOptions::parseFloat(reopened.getParameterValue(parameter), stored));
            float shown = 0;
            ASSERT_TRUE(TNereonProcOptions::parseFloat(edit->text(), shown));
            EXPECT_EQ(shown, stored) << "the box reads back as the value kept";
            desktopModified = false;
            EXPECT_TRUE(reopened.applyToLoadedData(dialogResultOk));
            EXPECT_FALSE(desktopModified) << "an untouched box is no change";
        }
        SetUp();
    }
    QLocale::setDefault(before);
}

// The line that tells of a stored value replaced at start-up names the
// value as its box then shows it.
TEST_F(ProcFrameTest, ReplacementLineAndBoxAgree)
{
    TNereonProcFrame frame;
    // Turning subsampling on puts the increment in use. From 350 to 850 at 0.01 the grid would
    // hold about 50000 points, more than the 32767 the field cases accept, so the stored 0.01 gets
    // replaced.
    frame.setParameterValue(ParamSubsample, QStringLiteral("1"));
    frame.setParameterValue(ParamIncrement, QStringLiteral("0.01"));
    // Returns one line per replaced value. The box must show the replacement in the same text that
    // the line names.
    const QStringList replaced = frame.repairStoredParameters();
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced[0], QStringLiteral("Nereon_WavelengthInc: 0.01 was replaced by 0.01526"));
    EXPECT_EQ(frame.LabeledEdit_WaveInc->text(), QStringLiteral("0.01526"));
}

TEST_F(ProcFrameTest, TrimmedSetRefusesTheOkAndCancelRestores)
{
    TNereonProcFrame frame;
    // A memory-only fake device tied to the frame. After a second record the set reports itself as
    // rolling, and the test expects such a set to refuse re-processing.
    test::FakeDataDevice device = test::memoryOnlyDevice(1, processingFrame);
    TNXDataSet* trimmed = addSet(&device);
    trimmed->addRecord(raw());
    ASSERT_TRUE(trimmed->isRolling());

    // Picks level 2 while 4 is in force, a change that would require re-processing the rolling
    // set.
    frame.levelButtons->button(2)->setChecked(true);
    // The refusal shows one message naming the set. It keeps the old options and leaves the
    // controls as edited, so the user can correct them.
    EXPECT_FALSE(frame.applyToLoadedData(dialogResultOk));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
        QStringLiteral("Can not apply the changes to loaded data.\r\n") + trimmed->getName()
            + QStringLiteral(" can not be recalibrated."));
    EXPECT_EQ(frame.getParameterValue(0), QStringLiteral("4")) << "the old values stay in force";
    EXPECT_EQ(frame.levelButtons->checkedId(), 2) << "the controls keep the edit";

    // Cancel returns true and puts the controls back to the options in force, level 4.
    EXPECT_TRUE(frame.applyToLoadedData(dialogResultCancel));
    EXPECT_EQ(frame.levelButtons->checkedId(), 4);

    // Without "Apply changes" the OK goes through and nothing is re-processed.
    frame.levelButtons->button(2)->setChecked(true);
    // With "Apply changes" off, nothing loaded is re-processed. The rolling set therefore no
    // longer blocks the OK, and level 2 is stored.
    frame.CheckBox_Apply->setChecked(false);
    EXPECT_TRUE(frame.applyToLoadedData(dialogResultOk));
    EXPECT_EQ(frame.getParameterValue(0), QStringLiteral("2"));
}

// What OK refuses, with the field the message names; each case starts from
// the defaults with subsampling on and the boxcar filter chosen.
struct FieldCase {
    // The label shown by SCOPED_TRACE. The next five fields are the texts typed into the first
    // wavelength, last wavelength, increment, filter width and acquisition limit boxes.
    const char* what;
    const char* first;
    const char* last;
    const char* increment;
    const char* width;
    const char* limit;
    const char* refusedField; // empty: accepted
    const char* messageStart;
};

// For grid sizes: 1 to 32767 at 1 gives 32767 points and passes, while 1 to 32768 gives one more
// and is refused. 350 to 850 at 0.001 gives about 500000 points and is refused. A last wavelength
// of 0 and increments of 0 or below are accepted.
const FieldCase fieldCases[] = {
    {"the defaults", "350", "850", "2.5", "2.5", "0", "", ""},
    {"first above last", "850", "350", "2.5", "2.5", "0", "LabeledEdit_LastWave", "Last wavelength must be"},
    {"first equal to last", "500", "500", "2.5", "2.5", "0", "LabeledEdit_LastWave", "Last wavelength"},
    {"last 0 runs to each record's end", "850", "0", "2.5", "2.5", "0", "", ""},
    {"an increment of 0 keeps each point", "350", "850", "0", "2.5", "0", "", ""},
    {"a negative increment keeps each point", "350", "850", "-1", "2.5", "0", "", ""},
    {"a grid above 32767 points", "350", "850", "0.001", "2.5", "0", "LabeledEdit_WaveInc",
        "Wavelength increment too small"},
    {"a grid of 32767 points", "1", "32767", "1", "2.5", "0", "", ""},
    {"a grid of 32768 points", "1", "32768", "1", "2.5", "0", "LabeledEdit_WaveInc", "Wavelength increment"},
    {"a first wavelength that is no number", "x", "850", "2.5", "2.5", "0", "LabeledEdit_FirstWave",
        "First wavelength must be"},
    {"an infinite last wavelength", "350", "inf", "2.5", "2.5", "0", "LabeledEdit_LastWave",
        "Last wavelength"},
    {"an increment that is no number", "350", "850", "nan", "2.5", "0", "LabeledEdit_WaveInc",
        "Wavelength increment"},
    {"a width of 1e38", "350", "850", "2.5", "1e38", "0", "Edit_FiltSize", "Filter bandwidth (nm) must be"},
    {"a negative width", "350", "850", "2.5", "-1", "0", "Edit_FiltSize", "Filter bandwidth (nm)"},
    {"a width of 1000", "350", "850", "2.5", "1000", "0", "", ""},
    {"a limit of -7", "350", "850", "2.5", "2.5", "-7", "LabeledEdit_AcquisitionLimit",
        "Max # Live Samples must be"},
    {"a limit that is no number", "350", "850", "2.5", "2.5", "abc", "LabeledEdit_AcquisitionLimit",
        "Max # Live Samples"},
    {"a limit of 500", "350", "850", "2.5", "2.5", "500", "", ""},
};

TEST_F(ProcFrameTest, OkRefusesNumbersProcessingCannotUseAndNamesTheField)
{
    for (const FieldCase& c : fieldCases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the defaults, since an accepted case stores its values in the
        // global options.
        SetUp();
        // This case's messages go to a fresh recorder, so each case sees only its own message.
        test::ScriptedDialogs caseDialogs;
        test::DialogsGuard caseGuard{caseDialogs};
        // The frame sits on the second page of a shown tab widget, so the test can check that a
        // refusal brings its page forward. The tab widget takes ownership of both pages.
        QTabWidget host;
        host.addTab(new QWidget, QStringLiteral("General"));
        auto* frame = new TNereonProcFrame;
        host.addTab(frame, QStringLiteral("Nereon"));
        host.show();
        // With subsampling on and the boxcar filter chosen, the wavelength, increment and width
        // boxes are in use, so each of them gets checked.
        frame->CheckBox_Subsample->setChecked(true);
        frame->RadioButton_FiltBoxcar->setChecked(true);
        frame->LabeledEdit_FirstWave->setText(QLatin1String(c.first));
        frame->LabeledEdit_LastWave->setText(QLatin1String(c.last));
        frame->LabeledEdit_WaveInc->setText(QLatin1String(c.increment));
        frame->Edit_FiltSize->setText(QLatin1String(c.width));
        frame->LabeledEdit_AcquisitionLimit->setText(QLatin1String(c.limit));
        // An empty refusedField marks a case that OK must accept.
        const bool refused = *c.refusedField != 0;
        EXPECT_EQ(frame->applyToLoadedData(dialogResultOk), !refused);
        if (!refused) {
            EXPECT_TRUE(caseDialogs.messages().empty());
            EXPECT_TRUE(nereonProcessingOptions().current().subsample);
            continue;
        }
        ASSERT_EQ(caseDialogs.messages().size(), 1u);
        EXPECT_TRUE(caseDialogs.messages()[0].text.startsWith(QLatin1String(c.messageStart)))
            << caseDialogs.messages()[0].text.toStdString();
        // After a refusal, the global options are still the defaults.
        EXPECT_TRUE(nereonProcessingOptions().isDefault()) << "nothing taken";
        EXPECT_EQ(host.currentWidget(), frame) << "the frame's page comes to the front";
        // The edit gets the focus (it takes it when the window is active).
        EXPECT_EQ(
            host.focusWidget() ? host.focusWidget()->objectName() : QString(), QLatin1String(c.refusedField));
        EXPECT_EQ(frame->LabeledEdit_LastWave->text(), QLatin1String(c.last)) << "the edits keep the typing";
    }
}

TEST_F(ProcFrameTest, OnlyTheControlsInUseAreChecked)
{
    // A fresh frame starts with subsampling and filtering off. So 850 above 350 and a width of
    // 1e38, both refused in the field cases, pass here without any message.
    TNereonProcFrame frame;
    // Wavelengths without subsampling and a width without a filter are kept
    // but not used: they never block an OK.
    frame.LabeledEdit_FirstWave->setText(QStringLiteral("850"));
    frame.LabeledEdit_LastWave->setText(QStringLiteral("350"));
    frame.Edit_FiltSize->setText(QStringLiteral("1e38"));
    EXPECT_TRUE(frame.applyToLoadedData(dialogResultOk));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ProcFrameTest, LevelCaptionsQuoteTheirDigit)
{
    TNereonProcFrame frame;
    // Button ids equal the level digit, and each caption begins with that digit in double quotes.
    EXPECT_EQ(frame.levelButtons->button(0)->text(), QStringLiteral("\"0\" - Raw Values Out"));
    EXPECT_EQ(frame.levelButtons->button(4)->text(), QStringLiteral("\"4\" - Full Engineering Units"));
    EXPECT_EQ(frame.levelButtons->button(5)->text(), QStringLiteral("\"5\" - Remove Immersion"));
}

TEST_F(ProcFrameTest, Screenshot)
{
    TNereonProcFrame frame;
    // Parameter 2 turns subsampling on, which enables the increment box. Parameter 6 is also set
    // to 1 before the frame is sized and shown.
    frame.setParameterValue(2, QStringLiteral("1"));
    frame.setParameterValue(6, QStringLiteral("1"));
    frame.adjustSize();
    frame.show();
    // grab() renders the shown frame. save returns false when the PNG cannot be written, which
    // fails the test.
    EXPECT_TRUE(frame.grab().save(PictureFolder().filePath(QStringLiteral("nereon-processing-options.png"))));
}

} // namespace
