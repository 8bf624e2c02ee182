#include "base/Global.h"
#include "platform/RegDef.h"
#include "platform/ui/WidgetPlacement.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumora;

namespace {

class WidgetPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("LUMORA_SETTINGS_FILE", QFile::encodeName(dir_.filePath("settings.ini")).constData(), 1);
        setScreenSizeOverride(QSize(1366, 768));
    }
    void TearDown() override { setScreenSizeOverride(QSize()); }
    QTemporaryDir dir_;
};

} // namespace

TEST_F(WidgetPlacement, RealWindowsComeBackWithoutCreeping)
{
    const QRect start(29, 57, 601, 449);
    QMainWindow window;
    window.setGeometry(start);
    window.show();
    QApplication::processEvents();
    for (int cycle = 0; cycle < 10; ++cycle) {
        saveFormPlacement(&window, "ScriptEditor");
        QMainWindow next;
        restoreFormPlacement(&next, "ScriptEditor", true, true);
        QApplication::processEvents();
        EXPECT_EQ(next.geometry(), start) << "cycle " << cycle;
        EXPECT_TRUE(next.isVisible());
        window.setGeometry(next.geometry());
    }
}

TEST_F(WidgetPlacement, MaximisedWindowsKeepTheirNormalGeometry)
{
    QMainWindow window;
    window.setGeometry(100, 80, 500, 400);
    window.show();
    window.showMaximized();
    QApplication::processEvents();
    saveFormPlacement(&window, "DeviceExplorer");

    QMainWindow restored;
    restoreFormPlacement(&restored, "DeviceExplorer", true, true);
    QApplication::processEvents();
    EXPECT_TRUE(restored.isVisible());
    EXPECT_TRUE(restored.windowState() & Qt::WindowMaximized);
    restored.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(restored.geometry(), QRect(100, 80, 500, 400));
}

// A window's place is its frame's: a window put at the top of the screen (as
// an instrument's first window is) has its title bar on the screen, whether
// it is placed before it is shown or just after (as the desktop is), and
// gives back the place it was given.
TEST_F(WidgetPlacement, AWindowIsPlacedByItsFrame)
{
    for (const bool shownFirst : {false, true}) {
        SCOPED_TRACE(shownFirst ? "placed once shown" : "placed, then shown");
        QMainWindow window;
        if (shownFirst)
            window.show();
        TWidgetPlacement placement(&window);
        placement.setPlacementGeometry(QRect(0, 0, 500, 400));
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(0, 0)) << "the title bar is on the screen";
        EXPECT_EQ(window.size(), QSize(500, 400));
        EXPECT_EQ(placement.placementGeometry(), QRect(0, 0, 500, 400));
    }
}
