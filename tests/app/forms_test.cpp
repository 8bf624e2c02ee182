// The program's forms as the entry point makes them.
#include "support/InstrumentSimulator.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include "app/ApplicationForms.h"
#include "base/BusyCursor.h"
#include "base/Global.h"
#include "base/Progress.h"
#include "base/ui/ProgressForm.h"
#include "data/DataClasses.h"
#include "data/DataDialogs.h"
#include "data/ui/DataDialogForms.h"
#include "data/ui/DataWindow.h"
#include "desktop/Preferences.h"
#include "desktop/ui/CalWizardForm.h"
#include "desktop/ui/ConfirmExistingForm.h"
#include "desktop/ui/DesktopForm.h"
#include "desktop/ui/PreferencesWindow.h"
#include "devices/CommandParameters.h"
#include "devices/DeviceDialogs.h"
#include "devices/DeviceProcessing.h"
#include "devices/DeviceWindows.h"
#include "devices/ui/CommandWindow.h"
#include "devices/ui/ConnectForm.h"
#include "devices/ui/ScriptEdit.h"
#include "devices/ui/SetBaud.h"
#include "devices/ui/SetTime.h"
#include "devices/ui/TerminalForm.h"
#include "frame/IconClasses.h"
#include "frame/ui/AboutBox.h"
#include "graphs/ui/GraphForm.h"
#include "nereon/Nereon.h"
#include "nereon/ProcessingOptions.h"
#include "nereon/ui/ChangeCalForm.h"
#include "nereon/ui/NereonSetup.h"
#include "platform/ComPortTable.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

struct ProgramState : ::testing::Test {
    void SetUp() override { applicationClosing = false; }
    void TearDown() override
    {
        ComPortTable::setDevicePath(9, QString());
        applicationClosing = false;
        desktopModified = false;
    }
};

// The doors through which the windows reach each other and the core reaches
// the windows, as the entry point leaves them once the desktop has started:
// a window whose form or hook is missing silently does nothing.
TEST_F(ProgramState, EveryFormAndHookTheWindowsRelyOnIsInstalled)
{
    ScriptedDialogs scripted; // answers at once, so a plain file request would show nothing
    DialogsGuard guard{scripted};
    TempFolder folder;
    const QString desk = folder.filePath(QStringLiteral("Empty.lum"));
    ASSERT_TRUE(writeFile(desk, "[Lumora]\r\nsaveConfig=1\r\n"));
    TRegDef reg;
    ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true));
    reg.writeString(QStringLiteral("INIFile"), desk);
    {
        TApplicationForms forms;
        forms.desktop().show();
        ASSERT_TRUE(waitUntil([&] { return forms.desktop().isStarted(); }, 10000));

        const std::vector<std::pair<const char*, const QObject*>> made = {{"LumDesktopForm", LumDesktopForm},
            {"AboutBox", AboutBox}, {"Form_Connect", Form_Connect}, {"FrmChangeCal", FrmChangeCal},
            {"CalWizardForm", CalWizardForm}, {"ProgressForm", ProgressForm}, {"DataForm", DataForm},
            {"NXSetupForm", NXSetupForm}, {"PreferencesWindow", PreferencesWindow},
            {"CommandForm", CommandForm}, {"ConfirmExistingForm", ConfirmExistingForm},
            {"SetTimeForm", SetTimeForm}, {"SetBaudForm", SetBaudForm}};
        for (const auto& [name, form] : made)
            EXPECT_NE(form, nullptr) << name;

        // The dialogs the core opens through its own interfaces.
        EXPECT_EQ(commandForm(), static_cast<ICommandForm*>(CommandForm))
            << "the direct commands' parameter form";
        EXPECT_EQ(&progressWindow(), static_cast<IProgress*>(ProgressForm));
        EXPECT_EQ(dataWindow(), static_cast<IDataWindow*>(DataForm));
        EXPECT_EQ(setTimeForm(), static_cast<ISetTimeForm*>(SetTimeForm));
        EXPECT_EQ(setBaudForm(), static_cast<ISetBaudForm*>(SetBaudForm));
        EXPECT_NE(processingFrame, nullptr);
        EXPECT_EQ(preferences().processingFrame, processingFrame);
        EXPECT_NE(scriptEditForms, nullptr);
        const TNereonWindows& nereon = nereonWindows();
        EXPECT_TRUE(nereon.showSetup);
        EXPECT_TRUE(
            nereon.prepareDateTime && nereon.runDateTime && nereon.setDeviceDate && nereon.setDeviceTime);
        EXPECT_TRUE(nereon.chooseBaud);
        EXPECT_TRUE(nereon.scriptEditor);
        EXPECT_TRUE(showsFileDialogWith<TDataSaveFrame>([] { dataSaveDialog().execute(); }))
            << "the save dialog offers its outputs, delimiter and columns";
        EXPECT_TRUE(showsFileDialogWith<TDataOpenFrame>([] { dataOpenDialog().execute(); }));
        {
            TBusyCursor busy;
            EXPECT_TRUE(
                QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
                << "the hourglass shows";
        }

        // The desktop's own actions, reached from the item windows.
        const TTerminalHooks& hooks = terminalHooks();
        EXPECT_TRUE(hooks.addMenusToDesktop && hooks.updateDesktopActions && hooks.newGraph && hooks.showData
            && hooks.preferences && hooks.calibrationFiles && hooks.about);
        EXPECT_TRUE(TDevice::graphFinder);
        EXPECT_TRUE(TGraphForm::desktopAction);

        // The windows made by type: devices, their terminals and explorers, graphs.
        EXPECT_NE(TIconCollection::installedDeviceFactory(), nullptr);
        std::unique_ptr<TDevice> device(Form_Connect->createDevice(QStringLiteral("Nereon")));
        ASSERT_NE(device, nullptr);
        EXPECT_NE(device->getItemWindow(), nullptr) << "the terminal";
        EXPECT_NE(makeExplorerWindow(device.get()), nullptr);
        TLumIcon* graph = iconCollection->createIcon(QStringLiteral("Graph"), iconGraph, QString());
        ASSERT_NE(graph, nullptr);
        EXPECT_NE(graph->getItemWindow(), nullptr);
        iconCollection->deleteIcon(graph);
    }
    EXPECT_EQ(commandForm(), nullptr) << "taken down with the other forms";
    EXPECT_EQ(CommandForm, nullptr);
}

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
