// The program's forms as the entry point makes them.
#include "support/InstrumentSimulator.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include "app/ApplicationForms.h"
#include "base/Global.h"
#include "data/DataDialogs.h"
#include "data/ui/DataDialogForms.h"
#include "desktop/ui/DesktopForm.h"
#include "platform/ComPortTable.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace lumora;
using namespace lumora::test;

namespace {

// Runs `show` and reports whether it opened a file dialog holding a child of
// type Frame (the dialog is closed as soon as it is seen).
template <class Frame>
bool showsFileDialogWith(const std::function<void()>& show)
{
    bool withFrame = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            withFrame = dialog->findChild<Frame*>() != nullptr;
            dialog->reject();
        }
    });
    poll.start();
    show();
    return withFrame;
}

TEST(ApplicationForms, DataFileDialogsShowTheirOptionFrames)
{
    ScriptedDialogs scripted; // answers at once, so a plain file request would show nothing
    DialogsGuard guard{scripted};
    TApplicationForms forms;
    EXPECT_TRUE(showsFileDialogWith<TDataSaveFrame>([] { dataSaveDialog().execute(); }))
        << "the save dialog offers its outputs, delimiter and columns";
    EXPECT_TRUE(showsFileDialogWith<TDataOpenFrame>([] { dataOpenDialog().execute(); }));
}

struct ProgramState : ::testing::Test {
    void SetUp() override { applicationClosing = false; }
    void TearDown() override
    {
        ComPortTable::setDevicePath(9, QString());
        applicationClosing = false;
        desktopModified = false;
    }
};

// Forms taken down while the desktop is still open (the program's loop ended
// without its window closing): the desktop is saved first, with the
// instrument's processing options, while the forms they come from exist.
TEST_F(ProgramState, FormsTakenDownWithTheDesktopOpenSaveItWhileEveryFormIsThere)
{
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    InstrumentSimulator sim;
    ComPortTable::setDevicePath(9, sim.portPath());
    TempFolder folder;
    const QString desk = folder.filePath(QStringLiteral("Desk.lum"));
    ASSERT_TRUE(writeFile(desk,
        "[Lumora]\r\nsaveConfig=1\r\n"
        "[NX0042]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=9600\r\n"));
    TRegDef reg;
    ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true));
    reg.writeString(QStringLiteral("INIFile"), desk);
    {
        TApplicationForms forms;
        forms.desktop().show();
        ASSERT_TRUE(waitUntil([&] { return forms.desktop().isStarted(); }, 10000));
        desktopModified = true;
    }
    EXPECT_EQ(IniFile(desk).readString(QStringLiteral("NX0042"), QStringLiteral("Nereon_ProcessingLevel")),
        QStringLiteral("4"));
}

} // namespace
