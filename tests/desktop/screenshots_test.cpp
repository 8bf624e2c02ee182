// Pictures of the desktop's windows for the documentation. Runs only with
// LUMORA_SCREENSHOT_DIR set (the folder the PNG files go to).
#include "DesktopTestSupport.h"

#include "base/Global.h"
#include "data/DataClasses.h"
#include "desktop/Preferences.h"
#include "desktop/ui/ConfirmExistingForm.h"
#include "desktop/ui/DesktopForm.h"
#include "desktop/ui/PreferencesWindow.h"
#include "platform/RegDef.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// Empty when the variable is unset, which makes the test skip.
QString shotsDir()
{
    const char* dir = std::getenv("LUMORA_SCREENSHOT_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QString();
}

// Processing pending events first lets layout and painting finish before the grab.
void save(QWidget& widget, const QString& name)
{
    QApplication::processEvents();
    ASSERT_TRUE(widget.grab().save(QDir(shotsDir()).filePath(name)));
}

// Creates the parent folders first; returns true only when every byte was written.
bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

TEST(Screenshots, DesktopPreferencesAndRecovery)
{
    if (shotsDir().isEmpty())
        GTEST_SKIP() << "set LUMORA_SCREENSHOT_DIR to take the pictures";
    InstrumentSimulator sim;
    // Maps port 9 to the simulator, so the config's Port=Com9 connects to it.
    ComPortTable::setDevicePath(9, sim.portPath());
    FactoriesGuard factories;
    ScriptedDialogs scripted;
    DialogsGuard guard(scripted);
    QTemporaryDir dir;
    const QString file = dir.filePath("Config/Cruise.lum");
    ASSERT_TRUE(writeText(file,
        "[Lumora]\r\n"
        "[Nereon NX0042]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=9600\r\n"
        "[Spectra]\r\nType=2\r\nImage=Icons/Graph32.bmp\r\n"));
    {
        TRegDef reg;
        // Points the desktop's INIFile setting at the configuration written above.
        ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true));
        reg.writeString("INIFile", file);
    }
    {
        TLumDesktopForm desktop;
        desktop.resize(760, 420);
        ASSERT_TRUE(desktop.startUp());
        desktop.show();
        // The name is the config's section name, "Nereon NX0042".
        auto* nereon = dynamic_cast<TDevice*>(iconCollection->findByName("Nereon NX0042"));
        ASSERT_NE(nereon, nullptr);
        ASSERT_TRUE(desktop.connectDevice(nereon, false));
        // The connect's own replies flash the icon once; the picture shows it at rest.
        desktop.updateIconStates();
        desktop.updateIconStates();
        nereon->setSelected(true);
        save(desktop, "desktop-window.png");
        desktop.setViewStyle(TLumDesktopForm::vsReport);
        save(desktop, "desktop-window-details.png");
        desktop.setViewStyle(TLumDesktopForm::vsIcon);
        desktop.close();
    }
    {
        TPreferencesWindow preferencesWindow;
        preferencesWindow.show();
        save(preferencesWindow, "preferences-general.png");
        // Indices 1 and 2 are the pages saved as the time-format and Nereon pictures.
        preferencesWindow.PageControl_Preferences->setCurrentIndex(1);
        save(preferencesWindow, "preferences-time-format.png");
        preferencesWindow.PageControl_Preferences->setCurrentIndex(2);
        save(preferencesWindow, "preferences-nereon.png");
        preferencesWindow.close();
    }
    {
        // Emptied before and after, so the picture shows only the three files written here.
        QDir(TDataSet::tempFolder()).removeRecursively();
        ASSERT_TRUE(writeText(
            TDataSet::tempFolder() + "NX0042A.DAT", "[Header]\rDevice Type=Nereon\rSerial=NX0042\r"));
        ASSERT_TRUE(writeText(
            TDataSet::tempFolder() + "NX0042B.DAT", "[Header]\rDeviceType=Nereon\rSerial=NX0042\r"));
        ASSERT_TRUE(
            writeText(TDataSet::tempFolder() + "Com9_0001.RAW", "[Header]\r\nDevice Type=Nereon\r\n"));
        TConfirmExistingForm recovery;
        ASSERT_TRUE(recovery.buildList());
        recovery.show();
        save(recovery, "recovery-form.png");
        recovery.close();
        QDir(TDataSet::tempFolder()).removeRecursively();
    }
    // Removes the port mapping and clears applicationClosing so later tests start from the same
    // global state.
    ComPortTable::setDevicePath(9, QString());
    applicationClosing = false;
}

} // namespace
