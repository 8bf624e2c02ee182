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
//
// Open Configuration writes nothing into the file chosen before that file has
// loaded, and the desktop's name (in the title) stays its own file's until
// then, whichever step of the road is cancelled; New Configuration and Save
// Configuration As name a file only once it holds the desktop.
#include "RoadFixture.h"

#include "data/ui/DataDialogForms.h"
#include "desktop/ui/PreferencesWindow.h"
#include "nereon/ui/NereonProcFrame.h"
#include "platform/IniFile.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QRadioButton>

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

// ---- another desktop file --------------------------------------------------------

// Where the road to the other desktop file ends: the step at which it is
// cancelled, or the other file loaded.
enum class OpenEnd {
    FileDialogCancelled,    // and the new file it offers declined
    BusyKept,               // "still busy" answered No
    SaveCancelled,          // Yes to the data, the save dialog cancelled
    SaveFailed,             // Yes to the data, a save onto files made read-only
    FileDoesNotLoad,        // No to the data; what was chosen is a folder
    Loaded,                 // Yes to the data, a save over earlier files
    LoadedTellingOfADevice, // Yes, a save into new files; the other file names a device the program does not
                            // know
};

struct OpenRow {
    const char* name;
    OpenEnd end;
};

class AnotherDesktop : public RoadFixture, public ::testing::WithParamInterface<OpenRow> {
protected:
    void SetUp() override
    {
        // Every row starts from the delimiter the user has not chosen yet (the
        // dialog keeps its choices for the life of the process).
        dataSaveDialog().setDelimiter(',');
        desktopModified = false;
        RoadFixture::SetUp();
    }

    void TearDown() override
    {
        // The records still unsaved when the program closes are let go.
        TDataSaveDialog::setPresenter({});
        forgetUnusedAnswers();
        RoadFixture::TearDown();
    }

    // A file of this row's own: the rows share the data folder.
    QString otherFile() const
    {
        return QDir(getDataDir())
            .filePath(QStringLiteral("Config/Other%1.lum").arg(QString::fromLatin1(GetParam().name)));
    }

    // The user in the data save dialog: a look at the transposed file's
    // options, Tabs chosen there, transposed data not wanted after all (the
    // choice is kept, and marks the desktop changed); then `save` names the
    // file to save into, or the dialog is cancelled without it.
    void inTheSaveDialog(const QString& save)
    {
        when([] { return saveDialog() != nullptr; },
            [save] {
                QFileDialog* dialog = saveDialog();
                auto* frame = dialog->findChild<TDataSaveFrame*>();
                ASSERT_NE(frame, nullptr);
                frame->cb_Transpose->click();
                frame->rb_Tab->click();
                frame->cb_Transpose->click();
                if (save.isEmpty()) {
                    dialog->reject();
                    return;
                }
                dialog->selectFile(save);
                auto* buttons = dialog->findChild<QDialogButtonBox*>();
                ASSERT_NE(buttons, nullptr);
                for (QAbstractButton* button : buttons->buttons())
                    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                        button->click();
            });
    }

    static QFileDialog* saveDialog()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->objectName() == TDataSaveDialog::componentName)
                return qobject_cast<QFileDialog*>(window);
        return nullptr;
    }

    static QString titleNaming(const QString& file)
    {
        return QStringLiteral("Lumora Desktop - ") + QDir::toNativeSeparators(file);
    }
};

TEST_P(AnotherDesktop, NothingIsWrittenIntoTheFileChosenAndItNamesTheDesktopOnlyOnceLoaded)
{
    const OpenEnd end = GetParam().end;
    const bool loads = end == OpenEnd::Loaded || end == OpenEnd::LoadedTellingOfADevice;
    QByteArray otherBytes = "[Lumora]\r\nWarning=This is a Lumora Generated File... DO NOT EDIT!\r\n";
    if (end == OpenEnd::LoadedTellingOfADevice)
        otherBytes += "[Probe]\r\nType=1\r\nDeviceType=Probe\r\n";
    if (end == OpenEnd::FileDoesNotLoad)
        ASSERT_TRUE(QDir().mkpath(otherFile()));
    else
        ASSERT_TRUE(writeFile(otherFile(), otherBytes));

    // The instrument with a record of each channel, unsaved, in its graph.
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    ASSERT_EQ(recordsStored(), 2);
    ASSERT_TRUE(waitUntil([] { return !desktopModified; }, 5000));
    serveEvents(300);
    const QByteArray ownBytes = readFile(desktopFile);
    ASSERT_TRUE(ownBytes.contains("[NX0042]")) << ownBytes.toStdString();
    ASSERT_TRUE(ownBytes.contains("transposeDelimiter=44\r\n")) << ownBytes.toStdString();
    const QString ownTitle = titleNaming(desktopFile);
    ASSERT_EQ(desktop().windowTitle(), ownTitle);

    // The data save dialog is the program's own, as the user sees it.
    installDataDialogForms(&desktop());
    const QString unsaved = QStringLiteral("Unsaved data is being deleted from graph");
    switch (end) {
    case OpenEnd::FileDialogCancelled:
        break;
    case OpenEnd::BusyKept:
        scripted.answerWhen(QStringLiteral("An instrument is still busy"), ButtonNo);
        break;
    case OpenEnd::SaveCancelled:
        scripted.answerWhen(unsaved, ButtonYes);
        inTheSaveDialog({});
        break;
    case OpenEnd::SaveFailed:
        for (const char* name : {"Cast9A.DAT", "Cast9B.DAT"})
            ASSERT_TRUE(writeReadOnlyFile(dataFile(QString::fromLatin1(name)), "kept"));
        scripted.answerWhen(unsaved, ButtonYes);
        scripted.answerWhen(QStringLiteral("Files with the base name"), ButtonYes);
        inTheSaveDialog(dataFile(QStringLiteral("Cast9.DAT")));
        break;
    case OpenEnd::FileDoesNotLoad:
        scripted.answerWhen(unsaved, ButtonNo);
        break;
    case OpenEnd::Loaded:
        for (const char* name : {"Cast8A.DAT", "Cast8B.DAT"})
            ASSERT_TRUE(writeFile(dataFile(QString::fromLatin1(name)), "earlier"));
        scripted.answerWhen(unsaved, ButtonYes);
        scripted.answerWhen(QStringLiteral("Files with the base name"), ButtonYes);
        inTheSaveDialog(dataFile(QStringLiteral("Cast8.DAT")));
        break;
    case OpenEnd::LoadedTellingOfADevice:
        scripted.answerWhen(unsaved, ButtonYes);
        inTheSaveDialog(dataFile(QStringLiteral("Cast7.DAT")));
        break;
    }
    if (end != OpenEnd::FileDialogCancelled && end != OpenEnd::BusyKept)
        scripted.answerOpen({otherFile()}); // the one after a file that does not load is cancelled

    // Every box of the road serves events while the user reads it, as the
    // real box's loop does: an automatic save may come then.
    QStringList titles;
    scripted.whileOpen = [&](const QString& text) {
        titles << desktop().windowTitle() + QStringLiteral(" during: ") + text;
        serveEvents(300);
    };
    if (end == OpenEnd::BusyKept) {
        // Taken while the instrument acquires, from inside its run's wait;
        // the user stops the run afterwards.
        bool taken = false;
        when([&] { return device->busy && nereon.framesSent() > 0; },
            [&] {
                taken = true;
                desktop().Desktop_OpenConfiguration->trigger();
                desktop().Desktop_StopCollect->trigger();
            });
        desktop().Desktop_AcquireContinuous->trigger();
        ASSERT_TRUE(taken);
        ASSERT_TRUE(waitUntil([&] { return !device->busy; }, 5000));
    } else {
        desktop().Desktop_OpenConfiguration->trigger();
    }
    ASSERT_TRUE(waitUntil([] { return saveDialog() == nullptr; }, 5000));
    serveEvents(300); // what the road left for the event loop
    scripted.whileOpen = nullptr;
    // Loading leaves what it marked for the next save; a road that ended
    // leaves nothing unsaved.
    if (!loads) {
        ASSERT_TRUE(waitUntil([] { return !desktopModified; }, 5000));
    }

    for (const QString& title : std::as_const(titles))
        EXPECT_TRUE(title.startsWith(ownTitle + QStringLiteral(" during: "))) << title.toStdString();
    EXPECT_EQ(desktop().windowTitle(), loads ? titleNaming(otherFile()) : ownTitle);
    EXPECT_EQ(desktop().config()->fileName(), loads ? otherFile() : desktopFile);
    if (end == OpenEnd::FileDoesNotLoad) {
        EXPECT_TRUE(QFileInfo(otherFile()).isDir());
        EXPECT_TRUE(QDir(otherFile()).isEmpty());
    } else {
        EXPECT_EQ(readFile(otherFile()).toStdString(), otherBytes.toStdString());
    }
    // The desktop's own file: as it was, but for the delimiter the user chose
    // in the save dialog, which is stored there while that desktop is still
    // the user's (on every road through the save dialog, whether or not
    // another question gave the automatic save its turn before the load).
    QByteArray ownNow = ownBytes;
    if (end == OpenEnd::SaveCancelled || end == OpenEnd::SaveFailed || loads)
        ownNow.replace("transposeDelimiter=44\r\n", "transposeDelimiter=9\r\n");
    EXPECT_EQ(readFile(desktopFile).toStdString(), ownNow.toStdString());
    if (loads) {
        EXPECT_EQ(instrument(), nullptr) << "the other file has no instrument";
    } else {
        EXPECT_EQ(instrument(), device);
        EXPECT_TRUE(device->isConnected());
        if (end == OpenEnd::BusyKept)
            EXPECT_GT(recordsStored(), 2) << "the run went on until the user stopped it";
        else
            EXPECT_EQ(recordsStored(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, AnotherDesktop,
    ::testing::Values(OpenRow{"FileDialogCancelled", OpenEnd::FileDialogCancelled},
        OpenRow{"BusyKept", OpenEnd::BusyKept}, OpenRow{"SaveCancelled", OpenEnd::SaveCancelled},
        OpenRow{"SaveFailed", OpenEnd::SaveFailed}, OpenRow{"FileDoesNotLoad", OpenEnd::FileDoesNotLoad},
        OpenRow{"Loaded", OpenEnd::Loaded},
        OpenRow{"LoadedTellingOfADevice", OpenEnd::LoadedTellingOfADevice}),
    [](const ::testing::TestParamInfo<OpenRow>& info) { return std::string(info.param.name); });

// New Configuration and Save Configuration As into a file that cannot be
// written: the failure is told while the desktop still names its own file,
// and it keeps that file.
TEST_F(RoadFixture, ANewOrSavedAsFileThatCannotBeWrittenNeverNamesTheDesktop)
{
    startProgram();
    ASSERT_TRUE(waitUntil([] { return !desktopModified; }, 5000));
    const QByteArray ownBytes = readFile(desktopFile);
    const QString ownTitle = desktop().windowTitle();
    ASSERT_TRUE(ownTitle.endsWith(QDir::toNativeSeparators(desktopFile)));
    const QString lost = QDir(getDataDir()).filePath(QStringLiteral("missing/folder/Lost.lum"));
    for (QAction* action : {desktop().Desktop_NewConfguration, desktop().Desktop_SaveConfigurationAs}) {
        SCOPED_TRACE(action->objectName().toStdString());
        QStringList titles;
        scripted.whileOpen = [&](const QString&) { titles << desktop().windowTitle(); };
        scripted.answerSave(lost);
        const std::size_t before = scripted.messages().size();
        action->trigger();
        scripted.whileOpen = nullptr;
        const QStringList told = scripted.shownSince(before);
        ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(
            told.front().startsWith(QStringLiteral("Unable to save the desktop configuration to ") + lost))
            << told.front().toStdString();
        EXPECT_EQ(titles.join(QLatin1Char('|')).toStdString(), ownTitle.toStdString());
        EXPECT_EQ(desktop().windowTitle(), ownTitle);
        EXPECT_EQ(desktop().config()->fileName(), desktopFile);
        EXPECT_FALSE(QFileInfo::exists(lost));
        EXPECT_EQ(readFile(desktopFile), ownBytes);
    }
}

} // namespace
