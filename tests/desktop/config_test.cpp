/*
 * Checks how TDesktopConfig loads and saves desktop files, using real files in a temporary folder.
 * Each test writes a file by hand, loads it into an icon collection, then saves and reads the
 * result back through IniFile. The fixture sets up the shared state the config reads in SetUp and
 * undoes it in TearDown: a simulated instrument on Com9, a port array, a fixed screen size and a
 * fake processing frame. ScriptedDialogs gives queued answers to message boxes and file dialogs
 * and records each message shown, so tests check both the path taken and the exact wording. The
 * last test checks TPreferences::accept on its own, without the fixture.
 */
#include "DesktopTestSupport.h"

#include "base/Global.h"
#include "base/TimeFormats.h"
#include "data/DataDialogs.h"
#include "desktop/DesktopConfig.h"
#include "desktop/Preferences.h"
#include "frame/IconListModel.h"
#include "frame/ui/IconPictures.h"
#include "nereon/ProcessingOptions.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"
#include "support/FileSizeLimit.h"
#include "support/OtherUser.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>

using namespace lumora;
using namespace lumora::test;

namespace {

// Two named parameters; "at defaults" and "refuses OK" as a test sets them.
class FakeProcessingFrame : public IDeviceProcessingFrame {
public:
    // The count matches the two names getParameterName hands out.
    int getParameterCount() override { return 2; }
    QString getParameterName(int index) override
    {
        // Index 0 names the processing level; every other index, even one out of range, names the
        // filter.
        return index == 0 ? "Nereon_ProcessingLevel" : "Nereon_Filter";
    }
    // std::map::operator[] inserts an empty value for an unknown key, so reading a key the map
    // lacks also adds it.
    QString getParameter(const QString& key) override { return values[key]; }
    QString getParameterValue(int index) override { return values[getParameterName(index)]; }
    void setParameter(const QString& key, const QString& value) override { values[key] = value; }
    void setParameterValue(int index, const QString& value) override
    {
        values[getParameterName(index)] = value;
    }
    // Keeps each dialog result it is given, so a test can check the last one, and returns accepts
    // so a test can make OK fail.
    bool applyToLoadedData(int result) override
    {
        results.push_back(result);
        return accepts;
    }
    // The config tests set this before saving to decide whether the processing keys are written or
    // dropped.
    bool isDefault() override { return atDefaults; }
    bool getApply() override { return true; }

    // Starting values; the hand-written file replaces the filter's "0" with "2" during loading.
    std::map<QString, QString> values{{"Nereon_ProcessingLevel", "4"}, {"Nereon_Filter", "0"}};
    std::vector<int> results;
    bool atDefaults = true;
    bool accepts = true;
};

class DesktopConfigTest : public ::testing::Test {
protected:
    // The same slot is mapped to the simulator in SetUp, named "Com9" in the test files, and
    // cleared in TearDown.
    static constexpr int comNumber = 9;

    // Maps Com9 to the simulator's port and creates the global port array (portArray holds a raw
    // pointer to the one ports owns). It fixes the screen at 1000×800 so fractional window
    // positions become pixels, and resets the time format so each test starts at
    // timeFormatMicrosoft with no default string.
    void SetUp() override
    {
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        ports = std::make_unique<TPortArray>(8);
        portArray = ports.get();
        setScreenSizeOverride(QSize(1000, 800));
        icons.setPictures(&pictures);
        preferences.processingFrame = &frame;
        // The file sits in a Config subfolder that exists only once writeDesktop creates it.
        config.setFileName(dir.filePath("Config/Desk.lum"));
        timeFormat().setTimeFormat(timeFormatMicrosoft);
        timeFormat().setDefaultTimeString(QString());
    }

    // The global pointer is nulled before the array it points to is freed, so it never dangles.
    // desktopModified is global and is cleared so the next test starts unmodified.
    void TearDown() override
    {
        icons.deleteAll();
        portArray = nullptr;
        ports.reset();
        ComPortTable::setDevicePath(comNumber, QString());
        setScreenSizeOverride(QSize());
        desktopModified = false;
    }

    // Writes the bytes as given, so tests control line endings and section order exactly.
    // ASSERT_TRUE in a void helper returns only from the helper, not from the test.
    void writeDesktop(const QByteArray& text)
    {
        QDir().mkpath(dir.filePath("Config"));
        QFile file(config.fileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Texts of every message shown so far, in the order shown.
    QStringList messages() const
    {
        QStringList texts;
        for (const ShownMessage& m : scripted.messages())
            texts << m.text;
        return texts;
    }

    QTemporaryDir dir;
    InstrumentSimulator sim;
    std::unique_ptr<TPortArray> ports;
    FactoriesGuard factories;
    ScriptedDialogs scripted;
    // Declared after scripted, so it is built from an existing object and destroyed before it.
    DialogsGuard dialogsGuard{scripted};
    TIconListModel visible;
    TIconListModel hidden;
    TIconImageLists pictures;
    // Both models are declared before the collection that takes their addresses, so they outlive
    // it.
    TIconCollection icons{&visible, &hidden};
    FakeProcessingFrame frame;
    TPreferences preferences;
    TDataSaveDialog saveDialog;
    // Declared last, so it is built after, and destroyed before, the icons, preferences and save
    // dialog it is given.
    TDesktopConfig config{icons, preferences, saveDialog};
};

// Covers CRLF endings, an unknown key (KeptForLater), a comma decimal ("0,25") beside a point
// decimal ("0.5"), a device of another type (Mystery), a device whose port has no entry (Com12), a
// graph and a notes section.
const QByteArray handWritten = "[Lumora]\r\n"
                               "defaultTimeFormat=1970\r\n"
                               "restoreConnect=1\r\n"
                               "Nereon_Filter=2\r\n"
                               "KeptForLater=yes\r\n"
                               "[Spectro]\r\n"
                               "Type=1\r\n"
                               "DeviceType=Nereon\r\n"
                               "Port=Com9\r\n"
                               "PortBaud=19200\r\n"
                               "Left=0,25\r\n"
                               "Top=0.5\r\n"
                               "[Mystery]\r\n"
                               "Type=1\r\n"
                               "DeviceType=Hyperion\r\n"
                               "Port=Com9\r\n"
                               "[Lost]\r\n"
                               "Type=1\r\n"
                               "DeviceType=Nereon\r\n"
                               "Port=Com12\r\n"
                               "[Graph 1]\r\n"
                               "Type=2\r\n"
                               "[Notes]\r\n"
                               "Type=0\r\n"
                               "Text=by hand\r\n";

// Mystery and Lost each produce a message and stay out of the icons, leaving only Spectro and
// Graph 1. Saving still writes all six sections back in their file order, and keeps the unknown
// key.
TEST_F(DesktopConfigTest, HandWrittenFileLoadsWithClearMessagesAndSavesEverySection)
{
    writeDesktop(handWritten);
    ASSERT_TRUE(config.loadConfiguration());

    EXPECT_EQ(messages(), QStringList({"Unable to initialize device Mystery", "Can not find port for Lost"}));
    ASSERT_EQ(icons.count(), 2);
    auto* spectro = dynamic_cast<TDevice*>(icons.findByName("Spectro"));
    ASSERT_NE(spectro, nullptr);
    EXPECT_EQ(spectro->getBaud(), 19200);
    // Worked: Left 0,25 of 1000 pixels gives 250, and Top 0.5 of 800 pixels gives 400.
    ASSERT_NE(spectro->getItemForm(), nullptr);
    // The comma-decimal fraction of a 1000-pixel screen.
    EXPECT_EQ(spectro->getItemForm()->placement().placementGeometry().topLeft(), QPoint(250, 400));
    ASSERT_NE(icons.findByName("Graph 1"), nullptr);
    EXPECT_EQ(icons.findByName("Graph 1")->getIconType(), iconGraph);
    // The defaultTimeFormat value from the file takes effect at load, and the same number is
    // written back on save.
    EXPECT_EQ(timeFormat().tag(), timeFormatC); // in force before the preferences window opens
    EXPECT_TRUE(preferences.restoreConnect);
    EXPECT_EQ(frame.values["Nereon_Filter"], "2");

    // With the frame away from its defaults, the processing keys are written, so Nereon_Filter
    // keeps its "2".
    frame.atDefaults = false;
    ASSERT_TRUE(config.saveConfiguration(true));
    const IniFile saved(config.fileName());
    EXPECT_EQ(saved.sections(), QStringList({"Lumora", "Spectro", "Mystery", "Lost", "Graph 1", "Notes"}));
    EXPECT_EQ(saved.readString("Lumora", "Warning"), TDesktopConfig::warningText);
    EXPECT_EQ(saved.readString("Lumora", "KeptForLater"), "yes");
    EXPECT_EQ(saved.readString("Lumora", "Nereon_Filter"), "2");
    EXPECT_EQ(saved.readInteger("Lumora", "defaultTimeFormat", 0), 1970);
    EXPECT_EQ(saved.readString("Spectro", "Left"), "0.25"); // written with a point
    EXPECT_EQ(saved.readString("Mystery", "DeviceType"), "Hyperion");
    EXPECT_EQ(saved.readString("Lost", "Port"), "Com12");
    EXPECT_EQ(saved.readString("Notes", "Text"), "by hand");
    // A forced save clears the modified flag.
    EXPECT_FALSE(desktopModified);

    // A graph section lives as long as its graph.
    icons.deleteIcon(icons.findByName("Graph 1"));
    ASSERT_TRUE(config.saveConfiguration(true));
    EXPECT_FALSE(IniFile(config.fileName()).sectionExists("Graph 1"));
    EXPECT_TRUE(IniFile(config.fileName()).sectionExists("Mystery"));
}

// This is the reverse of the previous test: with the frame at its defaults, both processing keys
// disappear from [Lumora], and saveConfig is written true even though the file never set it.
TEST_F(DesktopConfigTest, ProcessingKeysAreDroppedAtTheirDefaults)
{
    writeDesktop("[Lumora]\r\nNereon_Filter=2\r\nNereon_ProcessingLevel=3\r\n");
    ASSERT_TRUE(config.loadConfiguration());
    // Only [Lumora] is present, so no icons are created.
    EXPECT_EQ(icons.count(), 0);
    frame.atDefaults = true;
    ASSERT_TRUE(config.saveConfiguration(true));
    const IniFile saved(config.fileName());
    EXPECT_FALSE(saved.valueExists("Lumora", "Nereon_Filter"));
    EXPECT_FALSE(saved.valueExists("Lumora", "Nereon_ProcessingLevel"));
    EXPECT_TRUE(saved.readBool("Lumora", "saveConfig", false));
}

// [Lumora] comes after the device section, yet both the device's keys and the application keys are
// read.
TEST_F(DesktopConfigTest, DevicesBeforeTheApplicationSectionStillReadTheirKeys)
{
    writeDesktop("[Spectro]\r\nType=257\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=38400\r\n"
                 "[Lumora]\r\ndefaultTimeFormat=1234\r\n");
    ASSERT_TRUE(config.loadConfiguration());
    auto* spectro = dynamic_cast<TDevice*>(icons.findByName("Spectro")); // only the low byte of 257 counts
    ASSERT_NE(spectro, nullptr);
    EXPECT_EQ(spectro->getBaud(), 38400);
    EXPECT_EQ(timeFormat().tag(), timeFormatMicrosoft); // an unknown tag falls back
}

// An unforced save with nothing modified asks no question and writes only the window sections: no
// [Lumora], but the device's placement keys such as Left.
TEST_F(DesktopConfigTest, SavingWithoutChangesWritesOnlyTheWindows)
{
    writeDesktop("[Spectro]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\n");
    ASSERT_TRUE(config.loadConfiguration());
    ASSERT_FALSE(desktopModified);
    ASSERT_TRUE(config.saveConfiguration(false));
    EXPECT_TRUE(scripted.messages().empty()); // nothing asked
    const IniFile saved(config.fileName());
    EXPECT_FALSE(saved.sectionExists("Lumora"));
    EXPECT_TRUE(saved.valueExists("Spectro", "Left"));
}

// Each round marks the desktop modified and answers the save question. No leaves the file without
// a Warning key and the flag still set; Yes writes the file and clears the flag. No goes first,
// because after Yes the file already holds Warning.
TEST_F(DesktopConfigTest, ChangesAreSavedOnlyWhenTheUserAgrees)
{
    writeDesktop("[Lumora]\r\n");
    ASSERT_TRUE(config.loadConfiguration());
    for (int answer : {ButtonNo, ButtonYes}) {
        desktopModified = true;
        scripted.answer(answer);
        ASSERT_TRUE(config.saveConfiguration(false));
        EXPECT_EQ(scripted.messages().back().text, "Save Configuration to " + config.fileName() + "?");
        EXPECT_EQ(IniFile(config.fileName()).valueExists("Lumora", "Warning"), answer == ButtonYes);
        EXPECT_EQ(desktopModified, answer != ButtonYes);
    }
}

// A desktop file the user made read-only stays as it is, and automatic saving,
// which tries at every change, says so once; a change of the file's rights or
// a save the user asks for brings the message again. Decided from the file's
// rights, so it holds for root as well.
TEST_F(DesktopConfigTest, AReadOnlyDesktopFileIsKeptAndAutomaticSavingSaysSoOnce)
{
    // Runs twice: on the file itself, and with config.fileName() as a relative symlink to
    // Real/Desk.lum. Rights are always set on the real file, and the final checks confirm that a
    // save leaves the link in place.
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "the file itself");
        const QString file = dir.filePath(throughLink ? "Real/Desk.lum" : "Config/Desk.lum");
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Removes the previous pass's file or link so that the link can be created again.
        QFile::remove(config.fileName());
        ASSERT_TRUE(!throughLink || QFile::link("../Real/Desk.lum", config.fileName()));
        writeDesktop("[Lumora]\r\n");
        ASSERT_TRUE(config.loadConfiguration());
        const auto setRights
            = [&file](mode_t mode) { return ::chmod(QFile::encodeName(file).constData(), mode) == 0; };
        // 0444 makes the file read-only for owner, group and others.
        ASSERT_TRUE(setRights(0444));
        const QString told = "Unable to save the desktop configuration to " + config.fileName()
            + "\n\nPermission denied\nThe file is read-only.";
        // Counts are taken relative to this point, because the second pass inherits the first
        // pass's messages.
        const qsizetype toldBefore = messages().count(told);
        const qsizetype shownBefore = messages().size();
        const auto toldCount = [&] { return messages().count(told) - toldBefore; };

        // Three automatic saves, each after a change, must together show exactly one message and
        // no other.
        for (int change = 0; change < 3; ++change) {
            desktopModified = true;
            EXPECT_FALSE(config.autoSaveConfiguration());
        }
        EXPECT_EQ(toldCount(), 1);
        EXPECT_EQ(messages().size() - shownBefore, 1) << messages().join('|').toStdString();
        // "[Lumora]\r\n" is 10 bytes, so the size shows the contents are unchanged.
        EXPECT_EQ(QFile(file).size(), 10) << "the file keeps what it held";
        EXPECT_TRUE(desktopModified);

        ASSERT_TRUE(setRights(0440)); // still read-only, but the user did something to it
        // Two automatic saves after the rights change give one more message, bringing the total to
        // 2.
        EXPECT_FALSE(config.autoSaveConfiguration());
        EXPECT_FALSE(config.autoSaveConfiguration());
        EXPECT_EQ(toldCount(), 2);
        EXPECT_FALSE(config.saveConfiguration(true));
        EXPECT_EQ(toldCount(), 3) << "a save the user asks for always answers";

        // With 0640 the owner may write, so the automatic save succeeds and clears the flag.
        ASSERT_TRUE(setRights(0640));
        EXPECT_TRUE(config.autoSaveConfiguration());
        EXPECT_FALSE(desktopModified);
        EXPECT_TRUE(IniFile(file).valueExists("Lumora", "Warning"));
        EXPECT_EQ(QFileInfo(config.fileName()).isSymLink(), throughLink);
        // The mask checks that owner write and group read are set and group write is not. This is
        // 0640 as the test set it, so the save keeps the file's own rights.
        EXPECT_EQ(QFile(file).permissions() & (QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup),
            QFile::WriteOwner | QFile::ReadGroup);

        // A new refusal after a success is told again.
        ASSERT_TRUE(setRights(0444));
        desktopModified = true;
        EXPECT_FALSE(config.autoSaveConfiguration());
        EXPECT_EQ(toldCount(), 4);
        // Restores write access so the next pass can recreate and rewrite the file.
        ASSERT_TRUE(setRights(0644));
    }
}

// The program started with sudo saves the user's desktop file: it stays the
// user's, so the user's own saves go on. Another user's desktop file that this
// one may not write is refused for that reason, not as read-only.
TEST_F(DesktopConfigTest, ASaveAsRootLeavesTheDesktopFileItsOwners)
{
    // Switching users is needed below; without it the test skips and reports the reason.
    if (!cannotSwitchUser().isEmpty())
        GTEST_SKIP() << cannotSwitchUser().toStdString();
    writeDesktop("[Lumora]\r\n");
    ASSERT_TRUE(config.loadConfiguration());
    const QString folder = dir.filePath("Config");
    // Opens the temporary folder to 0755 so the other user can reach Config inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // The folder and the file are handed to kSaverUser, and a forced save by this process must
    // keep that owner and the 644 mode.
    ASSERT_TRUE(giveTo(folder, kSaverUser, kSaverGroup, 0755));
    ASSERT_TRUE(giveTo(config.fileName(), kSaverUser, kSaverGroup, 0644));
    ASSERT_TRUE(config.saveConfiguration(true));
    EXPECT_EQ(ownerOf(config.fileName()), "61001:61001 644");
    EXPECT_TRUE(IniFile(config.fileName()).valueExists("Lumora", "Warning"));

    // Runs a forced save as kSaverUser inside folder and reports "saved" or "refused", followed by
    // the text of any message shown during that run.
    const auto saveAsTheUser = [&] {
        return runAsOtherUser(kSaverUser, kSaverGroup, {}, folder, [&] {
            const size_t shown = scripted.messages().size();
            QByteArray seen = config.saveConfiguration(true) ? "saved" : "refused";
            if (scripted.messages().size() > shown)
                seen += ": " + scripted.messages().back().text.toUtf8();
            return seen;
        });
    };
    OtherUserRun run = saveAsTheUser();
    // The switch can still fail when it runs; the test then skips rather than fails.
    if (!run.ran)
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_EQ(run.seen.toStdString(), "saved");

    // The file now belongs to the colleague with 0644, so kSaverUser may not write it. The message
    // must name both users and give permission, not read-only, as the reason, and the owner must
    // stay unchanged.
    ASSERT_TRUE(giveTo(config.fileName(), kColleagueUser, kColleagueGroup, 0644));
    run = saveAsTheUser();
    EXPECT_EQ(run.seen.toStdString(),
        "refused: Unable to save the desktop configuration to " + config.fileName().toStdString()
            + "\n\nPermission denied\nThe file belongs to another user ("
            + userName(kColleagueUser).toStdString() + ") and may not be written by this one ("
            + userName(kSaverUser).toStdString() + ").");
    EXPECT_EQ(ownerOf(config.fileName()), "61005:61006 644");
}

// Neither a/b/c nor the file exists; loading creates the folders and an empty file, and yields no
// icons.
TEST_F(DesktopConfigTest, MissingFileIsCreatedWithItsFolders)
{
    config.setFileName(dir.filePath("a/b/c/New.lum"));
    ASSERT_TRUE(config.loadConfiguration());
    EXPECT_TRUE(QFile::exists(config.fileName()));
    EXPECT_EQ(icons.count(), 0);
}

// Answers are queued in the order the dialogs appear. In round one: OK to the message, a cancelled
// open dialog, then Cancel to a new file, so loading fails. In round two a file is picked in the
// open dialog; it need not exist, and loading succeeds under that name.
TEST_F(DesktopConfigTest, FileThatCannotBeCreatedAsksForAnotherAndMayGiveUp)
{
    config.setFileName("NoFolder.lum");
    scripted.answer(ButtonOk);
    scripted.answerOpen({});       // the open dialog is cancelled
    scripted.answer(ButtonCancel); // and no new file is wanted
    EXPECT_FALSE(config.loadConfiguration());
    ASSERT_GE(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages().front().text,
        "Desktop Settings File, NoFolder.lum does not exist, and can not be created.");

    scripted.answer(ButtonOk);
    scripted.answerOpen({dir.filePath("Config/Other.lum")});
    EXPECT_TRUE(config.loadConfiguration());
    EXPECT_EQ(config.fileName(), dir.filePath("Config/Other.lum"));
}

// Save As onto an existing file with overwrite answered No returns false, keeps the old name and
// leaves the other file untouched. A name without an extension then gets .lum added and is
// written.
TEST_F(DesktopConfigTest, SaveAsRefusedLeavesNameAndFileAlone)
{
    writeDesktop("[Lumora]\r\n");
    ASSERT_TRUE(config.loadConfiguration());
    const QString original = config.fileName();
    const QString other = dir.filePath("Config/Other.lum");
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Keep]\r\nType=0\r\n");
    file.close();

    scripted.answerSave(other);
    scripted.answer(ButtonNo);
    EXPECT_FALSE(config.saveConfigurationAs());
    EXPECT_EQ(config.fileName(), original);
    EXPECT_FALSE(IniFile(other).sectionExists("Lumora"));

    scripted.answerSave(dir.filePath("Config/Third")); // the extension is added
    EXPECT_TRUE(config.saveConfigurationAs());
    EXPECT_EQ(config.fileName(), dir.filePath("Config/Third.lum"));
    EXPECT_TRUE(IniFile(config.fileName()).valueExists("Lumora", "Warning"));
}

TEST_F(DesktopConfigTest, ANewFileOverAnExistingOneReplacesItOnlyWhenWritten)
{
    writeDesktop("[Lumora]\r\n");
    ASSERT_TRUE(config.loadConfiguration());
    const QString original = config.fileName();
    const QString other = dir.filePath("Config/Other.lum");
    const QByteArray earlier = "[Keep]\r\nType=0\r\n";
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(earlier);
    file.close();

    // Overwrite answered Yes, and the disk is full: the earlier file stays.
    scripted.answerSave(other);
    scripted.answer(ButtonYes);
    {
        // Caps file size at the earlier file's 16 bytes. The braces end the limit before the
        // checks that follow.
        const FileSizeLimit fullDisk(earlier.size());
        ASSERT_TRUE(fullDisk.isActive());
        EXPECT_FALSE(config.newConfigurationDialog());
    }
    // A failed write leaves both the desktop's file name and the earlier 16 bytes as they were.
    EXPECT_EQ(config.fileName(), original);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
    file.close();

    // With room, the new desktop replaces the file whole.
    scripted.answerSave(other);
    scripted.answer(ButtonYes);
    EXPECT_TRUE(config.newConfigurationDialog());
    EXPECT_EQ(config.fileName(), other);
    EXPECT_FALSE(IniFile(other).sectionExists("Keep"));
    EXPECT_TRUE(IniFile(other).valueExists("Lumora", "Warning"));
}

// The settings name the desktop file as soon as it becomes the desktop's, so
// a program killed before a clean exit still starts with it.
TEST_F(DesktopConfigTest, TheDesktopFileIsRecordedInTheSettingsAtOnce)
{
    // Each make makes file the desktop's file by one route. INIFile is pointed elsewhere before
    // each case, so a match proves that route wrote the setting itself.
    struct Case {
        const char* title;
        const char* file;
        std::function<bool()> make; // makes `file` the desktop's file
    };
    const auto path = [this](const char* name) { return dir.filePath(QString("Config/") + name); };
    const Case cases[] = {
        {"created", "New.lum",
            [&] {
                scripted.answerSave(path("New.lum"));
                return config.newConfigurationDialog();
            }},
        {"opened", "Opened.lum",
            [&] {
                scripted.answerOpen({path("Opened.lum")});
                // The dialog only picks the file; loading it is what makes it the desktop's, and
                // both must succeed.
                return config.openConfigurationDialog() && config.loadConfiguration();
            }},
        {"saved under a new name", "SavedAs.lum",
            [&] {
                scripted.answerSave(path("SavedAs.lum"));
                return config.saveConfigurationAs();
            }},
    };
    writeDesktop("[Lumora]\r\n");
    ASSERT_TRUE(config.loadConfiguration());
    for (const Case& c : cases) {
        regWriteString(TDesktopConfig::settingsSection, "INIFile", "/elsewhere/Default.lum");
        ASSERT_TRUE(c.make()) << c.title;
        EXPECT_EQ(config.fileName(), path(c.file)) << c.title;
        EXPECT_EQ(regReadString(TDesktopConfig::settingsSection, "INIFile", {}), path(c.file)) << c.title;
    }

    // A file that cannot be written is not recorded, and the desktop keeps its own.
    const QString before = config.fileName();
    // Sets INIFile to the current name, so an unchanged value shows that the failed Save As
    // recorded nothing.
    regWriteString(TDesktopConfig::settingsSection, "INIFile", before);
    scripted.answerSave(dir.filePath("missing/folder/Lost.lum"));
    EXPECT_FALSE(config.saveConfigurationAs());
    EXPECT_EQ(config.fileName(), before);
    EXPECT_EQ(regReadString(TDesktopConfig::settingsSection, "INIFile", {}), before);
}

// When the frame refuses, accept returns false and changes nothing: restoreConnect stays false,
// saveConfig stays true, the time format is unchanged and nothing is marked modified.
TEST(Preferences, OkAsksTheProcessingFrameFirst)
{
    FakeProcessingFrame frame;
    TPreferences preferences;
    preferences.processingFrame = &frame;
    timeFormat().setTimeFormat(timeFormatMicrosoft);
    timeFormat().setDefaultTimeString(QString());
    desktopModified = false;

    frame.accepts = false;
    EXPECT_FALSE(preferences.accept(true, false, timeFormatC, "hh:nn"));
    EXPECT_FALSE(preferences.restoreConnect);
    EXPECT_TRUE(preferences.saveConfig);
    EXPECT_EQ(timeFormat().tag(), timeFormatMicrosoft);
    EXPECT_FALSE(desktopModified);

    struct Case {
        bool restore;
        int16_t tag;
        const char* text;
        bool marks;
    };
    // Cases run in order on the state left by the one before. The first changes nothing; the
    // second changes only the tag; the third only the text; the fourth turns on restoreConnect;
    // the fifth repeats the fourth, so nothing changes and nothing is marked.
    const Case cases[] = {
        {false, timeFormatMicrosoft, "", false}, // nothing changed
        {false, timeFormatC, "", true},          // the time format alone
        {false, timeFormatC, "hh:nn", true},     // the format text alone
        {true, timeFormatC, "hh:nn", true},
        {true, timeFormatC, "hh:nn", false},
    };
    frame.accepts = true;
    for (const Case& c : cases) {
        desktopModified = false;
        EXPECT_TRUE(preferences.accept(c.restore, true, c.tag, c.text));
        EXPECT_EQ(desktopModified, c.marks) << c.tag << c.text;
    }
    EXPECT_EQ(timeFormat().tag(), timeFormatC);
    EXPECT_EQ(timeFormat().dayOffset(), -25569);
    EXPECT_EQ(frame.results.back(), dialogResultOk);
    // This test has no fixture TearDown, so it resets the globals it touched.
    desktopModified = false;
    timeFormat().setTimeFormat(timeFormatMicrosoft);
    timeFormat().setDefaultTimeString(QString());
}

} // namespace
