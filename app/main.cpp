// Lumora: desktop application for Nereon underwater spectral radiometers.
#include "base/Progress.h"
#include "frame/ui/AboutBox.h"
#include "base/ui/ProgressForm.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/ui/QtDialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora"));
    lumora::useLocaleFreeNumbers();

    lumora::QtDialogs dialogs;
    lumora::setDialogs(&dialogs);

    lumora::TProgressForm progressForm;
    lumora::ProgressForm = &progressForm;
    lumora::setProgressWindow(&progressForm);

    // Until the desktop window arrives, the about box is the window Lumora opens;
    // closing it ends the program.
    lumora::TAboutBox aboutBox;
    aboutBox.show();
    const int exitCode = app.exec();

    lumora::setProgressWindow(nullptr);
    lumora::ProgressForm = nullptr;
    lumora::setDialogs(nullptr);
    return exitCode;
}
