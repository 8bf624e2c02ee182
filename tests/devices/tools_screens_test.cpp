// Pictures of the maintenance windows as a user sees them, filled from the
// simulator: saved to LUMORA_SCREENSHOT_DIR when it is set (the docs folder),
// else to a scratch folder, and checked for a sensible size.
#include "ToolsDevice.h"
#include "support/WaitUntil.h"

#include "devices/ui/LumExplorer.h"
#include "devices/ui/RichSyntaxEdit.h"
#include "devices/ui/ScriptEdit.h"
#include "devices/ui/SetBaud.h"
#include "devices/ui/SetTime.h"
#include "support/PictureFolder.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// Adds two things to the simulator fixture: the application folder points at the source tree's
// resources, and a save helper stores each grabbed window in a PictureFolder.
class ScreensTest : public ToolsOnSimulator {
protected:
    void SetUp() override
    {
        // Set before the base SetUp and cleared only after the base TearDown, so the variable
        // spans the whole life of the simulated tools.
        qputenv("LUMORA_APP_DIR", QByteArray(LUMORA_SOURCE_DIR "/resources"));
        ToolsOnSimulator::SetUp();
    }
    void TearDown() override
    {
        ToolsOnSimulator::TearDown();
        qunsetenv("LUMORA_APP_DIR");
    }
    void save(QWidget& widget, const QString& name)
    {
        // grab renders the widget as shown. The width check against its minimum size hint catches
        // a window that was grabbed collapsed. Each failure message carries the picture's name.
        const QImage picture = widget.grab().toImage();
        EXPECT_GE(picture.width(), widget.minimumSizeHint().width()) << qPrintable(name);
        EXPECT_TRUE(picture.save(pictures.filePath(name))) << qPrintable(name);
    }

    PictureFolder pictures;
};

} // namespace

TEST_F(ScreensTest, Explorer)
{
    registerExplorerWindow();
    ASSERT_TRUE(device->connect(false));
    device->setName(QStringLiteral("Nereon 0042"));
    sim.putFile("CAST0001.DAT", QByteArray(123456, 'x'));
    sim.putFile("CAST0002.DAT", QByteArray(98765, 'x'));
    sim.putFile("DARK.RAW", QByteArray(4096, 'x'));
    sim.putFile("PROFILE.CMD", "acquire\r");
    sim.putFile("SETUP.INI", "intparams\r");
    sim.putFile("README.TXT", "notes\r");
    // Only these two files get explicit dates.
    sim.setFileDate("PROFILE.CMD", "25-11-03 09:12");
    sim.setFileDate("SETUP.INI", "24-06-30 17:45");
    // The listing goes through the normal command path. The form is used only after the
    // directory-done code has been seen, within 5 s, so it holds all six files.
    device->buildAndSendCommand(device->cmdGetDirectory, QString(), QString(), 0, false);
    ASSERT_TRUE(lumora::test::waitUntil([&] { return tools->sawCode(idDirFileDone); }, 5000ms));
    // The device keeps the explorer behind a base pointer; the cast and assert stop the test if it
    // is some other form.
    auto* form = dynamic_cast<TLumExplorerForm*>(device->explorerForm.get());
    ASSERT_NE(form, nullptr);
    form->resize(620, 330);
    // View style 3 gives the details picture and style 0 the large-icons one, going by the file
    // names; the form is left in style 3.
    form->setViewStyle(3);
    form->selectNames({"PROFILE.CMD"});
    save(*form, QStringLiteral("explorer-details.png"));
    form->setViewStyle(0);
    save(*form, QStringLiteral("explorer-large-icons.png"));
    form->setViewStyle(3);
}

TEST_F(ScreensTest, ScriptEditor)
{
    TScriptEditForm* form = openScriptEditor(device.get());
    form->Script_FileNewExecute();
    form->resize(560, 340);
    form->setText("; profile cast: dark, then light\n"
                  "REM keywords blue, comments green, quotes purple, variables red\n"
                  "intparams 10,5000,2,1,ABC\n"
                  "shutter 0,100\n"
                  "acquire AUTO,10,4,\"CAST\",1,0,0,ABC\n"
                  "echo ERRORLEVEL\n"
                  "pause 5\n"
                  "shutter 1,100\n"
                  "log FIXED,60 SEC,4,'PROF',1\n");
    save(*form, QStringLiteral("script-editor.png"));
    // The test deletes the editor form itself once its picture is saved.
    delete form;
}

TEST_F(ScreensTest, BaudAndClockDialogs)
{
    ASSERT_TRUE(device->connect(false));
    TSetBaudForm baud;
    baud.setDevice(device.get());
    baud.prepare();
    baud.show();
    save(baud, QStringLiteral("set-baud.png"));

    TSetTimeForm time;
    installSetTimeForm(&time);
    // The instrument's clock and the PC's fixed clock differ by 111 s (9:58:12 against 10:00:03),
    // so the picture always shows the same two times.
    simTools.setClock(QDateTime(QDate(2026, 12, 14), QTime(9, 58, 12)));
    TSetTimeForm::pcClock = [] { return QDateTime(QDate(2026, 12, 14), QTime(10, 0, 3)); };
    time.setDevice(device.get());
    // The Date query goes out before prepare, so the form can work with the reply from the clock
    // set above.
    device->sendCommand(device->baseCommand(idSetDateTime), "Date\r", 5, true);
    time.prepare();
    time.show();
    save(time, QStringLiteral("set-time.png"));
    // The form's timer is stopped and both global hooks are put back, so later tests see the real
    // clock and no installed form.
    time.Timer_Time->stop();
    installSetTimeForm(nullptr);
    TSetTimeForm::pcClock = [] { return QDateTime::currentDateTime(); };
}
