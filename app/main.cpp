// Lumora: desktop application for Nereon underwater spectral radiometers.
#include "platform/Locale.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora"));
    lumora::useLocaleFreeNumbers();
    return app.exec();
}
