// Test main: a QApplication on the offscreen platform (set by CTest, defaulted
// here for direct runs), locale-free numbers, and a private data folder.
#include "platform/Locale.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir dataDir;
    if (!std::getenv("LUMORA_DATA_DIR"))
        setenv("LUMORA_DATA_DIR", dataDir.path().toLocal8Bit().constData(), 1);
    // Settings too stay private: never the user's own settings file.
    if (!std::getenv("LUMORA_SETTINGS_FILE"))
        setenv("LUMORA_SETTINGS_FILE", (dataDir.path() + "/settings.ini").toLocal8Bit().constData(), 1);
    if (!std::getenv("LUMORA_MACHINE_SETTINGS_FILE"))
        setenv(
            "LUMORA_MACHINE_SETTINGS_FILE", (dataDir.path() + "/machine.ini").toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    lumora::useLocaleFreeNumbers();
    return RUN_ALL_TESTS();
}
