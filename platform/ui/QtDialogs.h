// The desktop's dialogs: message boxes, file choosers, the folder picker and
// the text question as Qt windows, owned by the active window.
#pragma once

#include "platform/Dialogs.h"

namespace lumora {

class QtDialogs final : public IDialogs {
public:
    int message(const QString& text, const QString& caption, int buttons, MessageIcon icon) override;
    int question(
        const QString& text, const QString& caption, int buttons, MessageIcon icon, int onEscape) override;
    void beep() override;
    QStringList openFiles(FileDialogRequest& request) override;
    QString saveFile(FileDialogRequest& request) override;
    QString chooseFolder(const QString& caption, const QString& initialDir) override;
    bool askText(const QString& caption, const QString& prompt, QString& value) override;
    bool setUpPrinter(const QString& caption, QPrinter& printer) override;
};

} // namespace lumora
