#include "app/ApplicationForms.h"

#include "app/InstrumentWindows.h"
#include "base/Progress.h"
#include "base/ui/ProgressForm.h"
#include "data/DataDialogs.h"
#include "data/ui/DataDialogForms.h"
#include "data/ui/DataWindow.h"
#include "desktop/ui/CalWizardForm.h"
#include "desktop/ui/ConfirmExistingForm.h"
#include "desktop/ui/DesktopForm.h"
#include "desktop/ui/PreferencesWindow.h"
#include "devices/CommandParameters.h"
#include "devices/ui/CommandWindow.h"
#include "devices/ui/ConnectForm.h"
#include "frame/ui/AboutBox.h"
#include "nereon/ui/ChangeCalForm.h"
#include "nereon/ui/NereonSetup.h"
#include "platform/ui/TitleBarKeeper.h"

namespace lumora {

TApplicationForms::TApplicationForms()
{
    titleBarKeeper_ = std::make_unique<TTitleBarKeeper>();
    desktop_ = std::make_unique<TLumDesktopForm>();
    LumDesktopForm = desktop_.get();
    aboutBox_ = std::make_unique<TAboutBox>(desktop_.get());
    AboutBox = aboutBox_.get();
    connectForm_ = std::make_unique<TForm_Connect>(desktop_.get());
    Form_Connect = connectForm_.get();
    changeCal_ = std::make_unique<TFrmChangeCal>(desktop_.get());
    FrmChangeCal = changeCal_.get();
    calWizard_ = std::make_unique<TCalWizardForm>(desktop_.get());
    CalWizardForm = calWizard_.get();
    progressForm_ = std::make_unique<TProgressForm>(desktop_.get());
    ProgressForm = progressForm_.get();
    setProgressWindow(progressForm_.get());
    dataForm_ = std::make_unique<TDataForm>();
    DataForm = dataForm_.get();
    nereonSetup_ = std::make_unique<TNXSetupForm>(desktop_.get());
    NXSetupForm = nereonSetup_.get();
    installNereonSetupForm(nereonSetup_.get());
    preferencesWindow_ = std::make_unique<TPreferencesWindow>(desktop_.get());
    PreferencesWindow = preferencesWindow_.get();
    // The parameters of the menus' direct commands and of the script
    // editor's Insert Command are typed here.
    commandForm_ = std::make_unique<TCommandForm>(desktop_.get());
    CommandForm = commandForm_.get();
    setCommandForm(commandForm_.get());
    confirmExisting_ = std::make_unique<TConfirmExistingForm>(desktop_.get());
    ConfirmExistingForm = confirmExisting_.get();
    // The data file dialogs with their option frames (outputs, delimiter,
    // columns); without them a save could only ever write the defaults.
    installDataDialogForms(desktop_.get());
    // The instrument families, their windows and dialogs, before the desktop
    // file is read (it makes the devices).
    connectInstrumentWindows(desktop_.get());
}

TApplicationForms::~TApplicationForms()
{
    // The desktop saves its file and lets its devices go while every form
    // they reach (the processing frame among them) is still there.
    desktop_->shutDown();
    TDataSaveDialog::setPresenter({});
    TDataOpenDialog::setPresenter({});
    ConfirmExistingForm = nullptr;
    setCommandForm(nullptr);
    CommandForm = nullptr;
    PreferencesWindow = nullptr;
    NXSetupForm = nullptr;
    DataForm = nullptr;
    setProgressWindow(nullptr);
    ProgressForm = nullptr;
    CalWizardForm = nullptr;
    FrmChangeCal = nullptr;
    Form_Connect = nullptr;
    AboutBox = nullptr;
    disconnectInstrumentWindows();
    confirmExisting_.reset();
    commandForm_.reset();
    preferencesWindow_.reset();
    nereonSetup_.reset();
    dataForm_.reset();
    progressForm_.reset();
    calWizard_.reset();
    changeCal_.reset();
    connectForm_.reset();
    aboutBox_.reset();
    desktop_.reset();
    LumDesktopForm = nullptr;
}

} // namespace lumora
