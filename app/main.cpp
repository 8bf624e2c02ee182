// Lumora: desktop application for Nereon underwater spectral radiometers.
#include "app/ApplicationForms.h"
#include "desktop/ui/DesktopForm.h"
#include "desktop/ui/LumoraApplication.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/ui/QtDialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    lumora::TLumoraApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora"));
    lumora::useLocaleFreeNumbers();

    lumora::QtDialogs dialogs;
    lumora::setDialogs(&dialogs);
    int exitCode = 0;
    {
        lumora::TApplicationForms forms;
        forms.desktop().show();
        exitCode = app.exec();
    }
    lumora::setDialogs(nullptr);
    return exitCode;
}
