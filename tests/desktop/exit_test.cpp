// What a clean exit leaves in the temporary folder: only what the user chose
// to keep, so that the next start offers nothing that was let go.
#include "DesktopTestSupport.h"

#include "base/Global.h"
#include "data/DataClasses.h"
#include "desktop/Preferences.h"
#include "desktop/ui/ConfirmExistingForm.h"
#include "desktop/ui/DesktopForm.h"
#include "platform/RegDef.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;

namespace {

class CleanExit : public ::testing::Test {
protected:
    static constexpr int comNumber = 9;

    void SetUp() override
    {
        QDir(TDataSet::tempFolder()).removeRecursively();
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        applicationClosing = false;
        desktopModified = false;
        preferences() = TPreferences{};
        setScreenSizeOverride(QSize(1000, 800));
        const QString fileName = dir.filePath("Config/Desk.lum");
        ASSERT_TRUE(writeFile(fileName,
            "[Lumora]\r\nsaveConfig=1\r\n"
            "[Zeta]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=9600\r\n"));
        regWriteString(TLumDesktopForm::registrySection, "INIFile", fileName);
    }

    void TearDown() override
    {
        form.reset();
        resetDesktopState(comNumber);
        QDir(TDataSet::tempFolder()).removeRecursively();
    }

    QStringList tempFiles() const { return QDir(TDataSet::tempFolder()).entryList(QDir::Files); }

    QTemporaryDir dir;
    InstrumentSimulator sim;
    FactoriesGuard factories;
    ScriptedDialogs scripted;
    DialogsGuard dialogsGuard{scripted};
    std::unique_ptr<TLumDesktopForm> form;
};

TEST_F(CleanExit, LeavesNothingTheUserLetGoAndTheNextStartOffersNothing)
{
    struct Case {
        const char* title;
        bool bytes; // the instrument's bytes were captured
    };
    const Case cases[]
        = {{"a run that only connected", false}, {"a run that identified and acquired nothing", true}};
    for (const Case& c : cases) {
        applicationClosing = false;
        form = std::make_unique<TLumDesktopForm>();
        ASSERT_TRUE(form->startUp()) << c.title;
        auto* zeta = dynamic_cast<TDevice*>(iconCollection->findByName("Zeta"));
        ASSERT_NE(zeta, nullptr);
        ASSERT_TRUE(form->connectDevice(zeta, false)) << c.title;
        zeta->startRawCapture(QStringLiteral("NX0042"));
        if (c.bytes) {
            ASSERT_TRUE(zeta->identify()) << c.title;
        }
        ASSERT_FALSE(tempFiles().isEmpty()) << c.title;

        form->close();
        // A capture in the temporary folder with nothing unsaved beside it is
        // no question: it goes.
        for (const ShownMessage& message : scripted.messages())
            EXPECT_FALSE(message.text.startsWith(QStringLiteral("Raw data has been captured"))) << c.title;
        EXPECT_TRUE(tempFiles().isEmpty()) << c.title << ": " << tempFiles().join(", ").toStdString();
        TConfirmExistingForm recovery;
        EXPECT_FALSE(recovery.buildList()) << c.title;
        form.reset();
    }
}

// Exit asks about a raw capture only for bytes that came after the user last
// saved it: a save under the name it already has covers what it holds.
TEST_F(CleanExit, AsksAboutARawCaptureOnlyForBytesAfterItsLastSave)
{
    struct Case {
        const char* title;
        bool savedLast; // the last thing done was a save under the capture's own name
    };
    const Case cases[] = {{"saved again after more bytes", true}, {"more bytes after the save", false}};
    for (const Case& c : cases) {
        applicationClosing = false;
        QTemporaryDir user;
        form = std::make_unique<TLumDesktopForm>();
        ASSERT_TRUE(form->startUp()) << c.title;
        auto* zeta = dynamic_cast<TDevice*>(iconCollection->findByName("Zeta"));
        ASSERT_NE(zeta, nullptr);
        ASSERT_TRUE(form->connectDevice(zeta, false)) << c.title;
        zeta->startRawCapture(QStringLiteral("NX0042"));
        ASSERT_TRUE(zeta->identify()) << c.title;
        // What a save with the raw capture does: the capture moves to the
        // user's name and goes on there.
        const QString saved = user.filePath(QStringLiteral("cast.raw"));
        ASSERT_TRUE(zeta->saveRawCaptureAs(saved)) << c.title;
        ASSERT_TRUE(zeta->identify()) << c.title;
        if (c.savedLast) {
            ASSERT_TRUE(zeta->saveRawCaptureAs(saved)) << c.title;
        }
        const std::size_t before = scripted.messages().size();

        form->close();
        int asked = 0;
        for (std::size_t i = before; i < scripted.messages().size(); ++i)
            asked
                += scripted.messages()[i].text.startsWith(QStringLiteral("Raw data has been captured for "));
        EXPECT_EQ(asked, c.savedLast ? 0 : 1) << c.title;
        EXPECT_TRUE(QFile::exists(saved)) << c.title; // the user's file stays whatever the answer
        form.reset();
    }
}

} // namespace
