// Lumora: desktop application for Nereon underwater spectral radiometers.
#include "app/InstrumentWindows.h"
#include "base/Progress.h"
#include "base/ui/ProgressForm.h"
#include "data/ui/DataWindow.h"
#include "desktop/ui/CalWizardForm.h"
#include "desktop/ui/ConfirmExistingForm.h"
#include "desktop/ui/DesktopForm.h"
#include "desktop/ui/LumoraApplication.h"
#include "desktop/ui/PreferencesWindow.h"
#include "devices/ui/ConnectForm.h"
#include "frame/ui/AboutBox.h"
#include "nereon/ui/ChangeCalForm.h"
#include "nereon/ui/NereonSetup.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/ui/QtDialogs.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    lumora::TLumoraApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora"));
    lumora::useLocaleFreeNumbers();

    lumora::QtDialogs dialogs;
    lumora::setDialogs(&dialogs);

    // The forms, in the order the program has always made them; the desktop
    // first, so it is the main window and closing it ends the program.
    auto desktop = std::make_unique<lumora::TLumDesktopForm>();
    lumora::LumDesktopForm = desktop.get();
    auto aboutBox = std::make_unique<lumora::TAboutBox>(desktop.get());
    lumora::AboutBox = aboutBox.get();
    auto connectForm = std::make_unique<lumora::TForm_Connect>(desktop.get());
    lumora::Form_Connect = connectForm.get();
    auto changeCal = std::make_unique<lumora::TFrmChangeCal>(desktop.get());
    lumora::FrmChangeCal = changeCal.get();
    auto calWizard = std::make_unique<lumora::TCalWizardForm>(desktop.get());
    lumora::CalWizardForm = calWizard.get();
    auto progressForm = std::make_unique<lumora::TProgressForm>(desktop.get());
    lumora::ProgressForm = progressForm.get();
    lumora::setProgressWindow(progressForm.get());
    auto dataForm = std::make_unique<lumora::TDataForm>();
    lumora::DataForm = dataForm.get();
    auto nereonSetup = std::make_unique<lumora::TNXSetupForm>(desktop.get());
    lumora::NXSetupForm = nereonSetup.get();
    lumora::installNereonSetupForm(nereonSetup.get());
    auto preferencesWindow = std::make_unique<lumora::TPreferencesWindow>(desktop.get());
    lumora::PreferencesWindow = preferencesWindow.get();
    auto confirmExisting = std::make_unique<lumora::TConfirmExistingForm>(desktop.get());
    lumora::ConfirmExistingForm = confirmExisting.get();
    // The instrument families, their windows and dialogs, before the desktop
    // file is read (it makes the devices).
    lumora::connectInstrumentWindows(desktop.get());

    desktop->show();
    const int exitCode = app.exec();

    lumora::ConfirmExistingForm = nullptr;
    lumora::PreferencesWindow = nullptr;
    lumora::NXSetupForm = nullptr;
    lumora::DataForm = nullptr;
    lumora::setProgressWindow(nullptr);
    lumora::ProgressForm = nullptr;
    lumora::CalWizardForm = nullptr;
    lumora::FrmChangeCal = nullptr;
    lumora::Form_Connect = nullptr;
    lumora::AboutBox = nullptr;
    confirmExisting.reset();
    preferencesWindow.reset();
    nereonSetup.reset();
    dataForm.reset();
    progressForm.reset();
    calWizard.reset();
    changeCal.reset();
    connectForm.reset();
    aboutBox.reset();
    desktop.reset();
    lumora::setDialogs(nullptr);
    return exitCode;
}
