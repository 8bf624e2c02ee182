// The one door through which the core asks the user something: message boxes,
// questions and file or folder choices. The desktop installs a Qt implementation;
// tests install a scripted one, so nothing ever blocks on a modal window there.
#pragma once

#include <QString>
#include <QStringList>

class QPrinter; // only the window layer's dialogs touch it

namespace lumora {

enum class MessageIcon { None, Information, Warning, Error, Question };

// Buttons offered, and the answer given (the same values).
enum MessageButton : int {
    ButtonOk = 0x01,
    ButtonCancel = 0x02,
    ButtonYes = 0x04,
    ButtonNo = 0x08,
    ButtonAbort = 0x10,
    ButtonRetry = 0x20,
    ButtonIgnore = 0x40,
    ButtonNoToAll = 0x80,
    ButtonYesToAll = 0x100,
};
inline constexpr int ButtonsOk = ButtonOk;
inline constexpr int ButtonsOkCancel = ButtonOk | ButtonCancel;
inline constexpr int ButtonsYesNo = ButtonYes | ButtonNo;
inline constexpr int ButtonsYesNoCancel = ButtonYes | ButtonNo | ButtonCancel;

struct FileDialogRequest {
    QString caption;
    QString initialDir;
    QString fileName;      // proposed name
    QStringList filters;   // "Data files (*.DAT *.DTT)", ...
    int filterIndex = 0;   // in/out: chosen filter, 0 = the first
    bool multiple = false; // open dialog: several files
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // Shows a message; returns the button pressed (one of `buttons`).
    virtual int message(const QString& text, const QString& caption, int buttons, MessageIcon icon) = 0;
    // A message whose Escape key (or closing the box) answers `onEscape`, one
    // of `buttons`; plain `message` leaves that to the box.
    virtual int question(
        const QString& text, const QString& caption, int buttons, MessageIcon icon, int onEscape)
    {
        (void)onEscape;
        return message(text, caption, buttons, icon);
    }
    // Empty list when cancelled.
    virtual QStringList openFiles(FileDialogRequest& request) = 0;
    // Empty text when cancelled.
    virtual QString saveFile(FileDialogRequest& request) = 0;
    virtual QString chooseFolder(const QString& caption, const QString& initialDir) = 0;
    // A one-line text question with `value` proposed; true and the answer in
    // `value` on OK.
    virtual bool askText(const QString& caption, const QString& prompt, QString& value) = 0;
    // The print dialog over `printer` (printer, pages, or printing to a PDF
    // file); false when cancelled, and then nothing is printed.
    virtual bool setUpPrinter(const QString& caption, QPrinter& printer) = 0;
    // The system's bell: a long job that ran without the user's eyes on it is done.
    virtual void beep() { }
};

IDialogs& dialogs(); // the installed implementation (never null)
// Installs `impl` and returns the one installed before (null: the default).
// Null restores the default, which never blocks: it answers Cancel, No or Ok
// (the first of them offered), chooses no file or folder, answers no text
// question, prints nothing, and prints the
// message to stderr.
IDialogs* setDialogs(IDialogs* impl);
// The answer given when nobody answers: Cancel, No, Abort or Ok, the first of
// them that `buttons` offers.
int cautiousAnswer(int buttons);
// The answer Escape gives: `onEscape` when `buttons` offers it, else the
// box's own choice (Cancel, No, Abort or Ok, as `cautiousAnswer`).
int escapeAnswer(int buttons, int onEscape);

// Shorthands used all over the system.
inline void showMessage(const QString& text, const QString& caption = QStringLiteral("Lumora"),
    MessageIcon icon = MessageIcon::Information)
{
    dialogs().message(text, caption, ButtonsOk, icon);
}
inline int askQuestion(const QString& text, const QString& caption, int buttons = ButtonsYesNo)
{
    return dialogs().message(text, caption, buttons, MessageIcon::Question);
}
// A question whose No lets unsaved data go. Escape keeps them: it is Cancel
// where the question offers it (the caller stops), else Yes (they are saved).
inline int askBeforeDiscarding(
    const QString& text, const QString& caption, int buttons, MessageIcon icon = MessageIcon::Question)
{
    return dialogs().question(
        text, caption, buttons, icon, (buttons & ButtonCancel) ? ButtonCancel : ButtonYes);
}

} // namespace lumora
