#include "app/InstrumentWindows.h"

#include "devices/DeviceDialogs.h"
#include "devices/ui/LumExplorer.h"
#include "devices/ui/ScriptEdit.h"
#include "devices/ui/SetBaud.h"
#include "devices/ui/SetTime.h"
#include "devices/ui/TerminalForm.h"
#include "graphs/ui/GraphForm.h"
#include "nereon/Nereon.h"

#include <QWidget>

namespace lumora {

namespace {

void connectNereonDialogs()
{
    TNereonWindows& windows = nereonWindows();
    windows.prepareDateTime = [](TNereon* device, const QString& format) {
        if (ISetTimeForm* form = setTimeForm()) {
            form->setDevice(device);
            form->setFormat(format);
            form->clearDeviceTime();
        }
    };
    windows.runDateTime = [] {
        if (ISetTimeForm* form = setTimeForm())
            form->execute();
    };
    windows.setDeviceDate = [](const QString& text) {
        if (ISetTimeForm* form = setTimeForm())
            form->setDeviceDate(text);
    };
    windows.setDeviceTime = [](const QString& text) {
        if (ISetTimeForm* form = setTimeForm())
            form->setDeviceTime(text);
    };
    windows.chooseBaud = [](TNereon* device, int& rate, bool& force) {
        ISetBaudForm* form = setBaudForm();
        if (!form)
            return false;
        form->setDevice(device);
        if (!form->execute())
            return false;
        rate = form->getSelectedBaud();
        force = form->isForce();
        return true;
    };
    windows.scriptEditor = [](TNereon* device, int action) {
        TScriptEditForm* editor = openScriptEditor(device);
        if (!editor)
            return;
        if (action == nxOpenScript)
            editor->Script_FileOpenExecute();
        else
            editor->Script_FileNewExecute();
    };
}

} // namespace

void connectInstrumentWindows(QWidget* desktop)
{
    registerNereonDeviceType();
    registerTerminalWindows();
    registerExplorerWindow();
    registerGraphFactory();

    scriptEditForms = new TScriptEditForms(desktop);
    SetBaudForm = new TSetBaudForm(desktop);
    installSetBaudForm(SetBaudForm);
    SetTimeForm = new TSetTimeForm(desktop);
    installSetTimeForm(SetTimeForm);
    connectNereonDialogs();
}

void disconnectInstrumentWindows()
{
    installSetTimeForm(nullptr);
    installSetBaudForm(nullptr);
    SetTimeForm = nullptr; // both went with the desktop that owned them
    SetBaudForm = nullptr;
    delete scriptEditForms;
    scriptEditForms = nullptr;
}

} // namespace lumora
