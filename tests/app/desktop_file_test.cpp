// The desktop file through the program's own forms.
//
// "Automatically save configuration changes": the file is written as changes
// are made, so a program killed afterwards (the file is read here while it
// still runs) has lost none of them; "Prompt to save configuration changes"
// leaves the file alone until the user is asked.
//
// Processing options stored by an earlier build are checked as the file is
// loaded: each value the options' OK refuses is replaced, and the user is told
// once which and by what.
#include "RoadFixture.h"

#include "desktop/ui/PreferencesWindow.h"
#include "nereon/ui/NereonProcFrame.h"
#include "platform/IniFile.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString smallCal = QStringLiteral(LUMORA_SOURCE_DIR "/tests/nereon/data/small.cal");

// The section of the desktop file that holds a Nereon, as the file is on disk now.
QString nereonSection(const QString& file)
{
    const IniFile ini(file);
    for (const QString& section : ini.sections())
        if (ini.readString(section, QStringLiteral("DeviceType")) == QLatin1String("Nereon"))
            return section;
    return {};
}

QString storedLevel(const QString& file)
{
    return IniFile(file).readString(QStringLiteral("Lumora"), QStringLiteral("Nereon_ProcessingLevel"));
}

struct AutoSaveCase {
    const char* name;
    bool automatic;
};

class AutoSave : public RoadFixture, public ::testing::WithParamInterface<AutoSaveCase> { };

TEST_P(AutoSave, ChangesReachTheFileAsTheyAreMadeOnlyWhenChosen)
{
    const bool automatic = GetParam().automatic;
    ASSERT_TRUE(
        writeFile(desktopFile, automatic ? "[Lumora]\r\nsaveConfig=1\r\n" : "[Lumora]\r\nsaveConfig=0\r\n"));
    startProgram();
    scripted.answerOpen({smallCal}); // the calibration the program asks for at the first connect

    // A device added in the session.
    connectThroughTheDialog();
    ASSERT_NE(instrument(), nullptr);
    const auto deviceStored = [this] { return !nereonSection(desktopFile).isEmpty(); };
    if (automatic) {
        EXPECT_TRUE(waitUntil(deviceStored, 5000)) << "the new device is in the file";
    }

    // Its processing options changed in the preferences.
    when([] { return PreferencesWindow && PreferencesWindow->isVisible(); },
        [] {
            TNereonProcFrame& frame = *PreferencesWindow->processingFrame();
            frame.levelButtons->button(0)->click();
            PreferencesWindow->Button_OKClick();
        });
    desktop().Desktop_Preferences->trigger();
    const auto levelStored = [this] { return storedLevel(desktopFile) == QLatin1String("0"); };
    if (automatic) {
        EXPECT_TRUE(waitUntil(levelStored, 5000)) << "the changed level is in the file";
        EXPECT_EQ(IniFile(desktopFile)
                      .readString(nereonSection(desktopFile), QStringLiteral("Nereon_ProcessingLevel")),
            QStringLiteral("0"));
        EXPECT_TRUE(scripted.shown(QStringLiteral("Save Configuration to")).isEmpty()) << "nothing was asked";
    } else {
        waitUntil([] { return false; }, 1000); // time enough for a write that must not come
        EXPECT_FALSE(deviceStored());
        EXPECT_FALSE(levelStored());
        EXPECT_TRUE(desktopModified);
    }
}

INSTANTIATE_TEST_SUITE_P(Preference, AutoSave,
    ::testing::Values(AutoSaveCase{"Automatically", true}, AutoSaveCase{"Prompt", false}),
    [](const ::testing::TestParamInfo<AutoSaveCase>& info) { return std::string(info.param.name); });

// The port is reopened at the new rate while events are served: a save that
// runs meanwhile must not be taken for the one that stores the new rate.
TEST_F(RoadFixture, ANewBaudRateReachesTheFileWhileTheProgramRuns)
{
    startProgram();
    scripted.answerOpen({smallCal});
    connectThroughTheDialog();
    TNereon* device = instrument();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(waitUntil([this] { return !nereonSection(desktopFile).isEmpty(); }, 5000));
    const auto storedBaud = [this] {
        return IniFile(desktopFile).readInteger(nereonSection(desktopFile), QStringLiteral("PortBaud"), 0);
    };
    for (int round = 0; round < 20; ++round) {
        for (int baud : {19200, 38400, 9600}) {
            device->changeBaud(baud);
            ASSERT_EQ(device->getBaud(), baud);
            ASSERT_TRUE(waitUntil([&] { return storedBaud() == baud && !desktopModified; }, 5000))
                << "round " << round << ": the file holds " << storedBaud() << ", not " << baud;
        }
    }
}

TEST_F(RoadFixture, StoredProcessingOptionsThatOkRefusesAreReplacedAtLoad)
{
    ASSERT_TRUE(writeFile(desktopFile,
        "[Lumora]\r\nsaveConfig=1\r\nNereon_Subsample=1\r\nNereon_FirstWavelength=350\r\n"
        "Nereon_LastWavelength=850\r\nNereon_WavelengthInc=0.01\r\nNereon_AcquisitionLimit=-1\r\n"));
    startProgram();
    const QStringList told = scripted.shown(QStringLiteral("Processing options stored in"));
    ASSERT_EQ(told.size(), 1) << qPrintable(told.join(QLatin1Char('|')));
    EXPECT_TRUE(told.front().contains(QStringLiteral("Nereon_WavelengthInc: 0.01 was replaced by 0.01526")))
        << qPrintable(told.front());
    EXPECT_TRUE(told.front().contains(QStringLiteral("Nereon_AcquisitionLimit: -1 was replaced by 0")))
        << qPrintable(told.front());

    // What is in force now passes the options' OK: the preferences take OK.
    const TNereonProcSettings& s = nereonProcessingOptions().current();
    EXPECT_TRUE(s.subsample);
    EXPECT_EQ(s.acquisitionLimit, 0);
    bool accepted = false;
    when([] { return PreferencesWindow && PreferencesWindow->isVisible(); },
        [&accepted] {
            PreferencesWindow->Button_OKClick();
            accepted = !PreferencesWindow->isVisible();
            if (!accepted)
                PreferencesWindow->reject();
        });
    desktop().Desktop_Preferences->trigger();
    EXPECT_TRUE(accepted);
    for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
        nereonProcessingOptions().setParameterValue(i, TNereonProcOptions().getParameterValue(i));
}

} // namespace
