// The program's windows and dialogs, made as the program has always made them
// (the desktop first, so it is the main window and closing it ends the
// program) and taken down in the reverse order. The entry point makes one;
// whole-program tests make their own, on the offscreen platform.
#pragma once

#include <memory>

namespace lumora {

class TAboutBox;
class TCalWizardForm;
class TCommandForm;
class TConfirmExistingForm;
class TDataForm;
class TForm_Connect;
class TFrmChangeCal;
class TLumDesktopForm;
class TNXSetupForm;
class TPreferencesWindow;
class TProgressForm;
class TTitleBarKeeper;

class TApplicationForms {
public:
    TApplicationForms();
    ~TApplicationForms();
    TApplicationForms(const TApplicationForms&) = delete;
    TApplicationForms& operator=(const TApplicationForms&) = delete;

    TLumDesktopForm& desktop() const { return *desktop_; }

private:
    std::unique_ptr<TTitleBarKeeper> titleBarKeeper_;
    std::unique_ptr<TLumDesktopForm> desktop_;
    std::unique_ptr<TAboutBox> aboutBox_;
    std::unique_ptr<TForm_Connect> connectForm_;
    std::unique_ptr<TFrmChangeCal> changeCal_;
    std::unique_ptr<TCalWizardForm> calWizard_;
    std::unique_ptr<TProgressForm> progressForm_;
    std::unique_ptr<TDataForm> dataForm_;
    std::unique_ptr<TNXSetupForm> nereonSetup_;
    std::unique_ptr<TPreferencesWindow> preferencesWindow_;
    std::unique_ptr<TCommandForm> commandForm_;
    std::unique_ptr<TConfirmExistingForm> confirmExisting_;
};

} // namespace lumora
