#include "base/Global.h"
#include "platform/RegDef.h"
#include "platform/ui/TitleBarKeeper.h"
#include "platform/ui/WidgetPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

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

namespace {

// How a window's place is kept: in its registry section, or in the desktop
// file as an item window's screen fractions.
enum class Kept { Registry, DesktopFile };

// One kind of window the program keeps, as it comes back at a start.
struct KeptWindow {
    const char* kind;
    Kept kept;
    const char* section;
    bool shownBeforePlaced;     // shown, then placed (an item window the load places twice)
    bool insideWhereFrameAsked; // a window manager that, framing it late, puts the window's inside where its
                                // frame was asked
};

// What a start does with the window's kept place: restore it, show the
// window, let the window manager frame it, and, at the end, save it.
QPoint roundTrip(const KeptWindow& row, const QPoint& from, int& stored)
{
    static double left = 0, top = 0;
    const QSize screen(1366, 768);
    QMainWindow window;
    TWidgetPlacement placement(&window);
    if (row.shownBeforePlaced)
        window.show(); // and placed before the window manager has framed it
    if (row.kept == Kept::Registry) {
        restoreFormPlacement(&window, row.section, false, true);
    } else {
        QRect geometry(
            fromScreenFraction(left, screen.width()), fromScreenFraction(top, screen.height()), 600, 450);
        if (stored == 0)
            geometry.moveTopLeft(from);
        placement.setPlacementGeometry(geometry);
    }
    const QPoint asked
        = row.kept == Kept::Registry || stored > 0 ? placement.placementGeometry().topLeft() : from;
    window.show();
    // Before the program hears of the frame.
    if (row.insideWhereFrameAsked && window.windowHandle())
        window.windowHandle()->setGeometry(QRect(asked, window.size()));
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    const QPoint frame = window.frameGeometry().topLeft();
    if (row.kept == Kept::Registry) {
        saveFormPlacement(&window, row.section);
    } else {
        const QRect kept = placement.placementGeometry();
        left = toScreenFraction(kept.x(), screen.width());
        top = toScreenFraction(kept.y(), screen.height());
    }
    ++stored;
    return frame;
}

} // namespace

// Every window the program keeps comes back where it was left, start after
// start, its title bar on the screen: whether it is placed before it is
// shown or once shown, and whether the window manager frames it as asked or
// puts its inside where its frame was asked.
TEST_F(WidgetPlacement, EveryKeptWindowComesBackWhereItWasLeftStartAfterStart)
{
    const KeptWindow rows[] = {
        {"desktop", Kept::Registry, "LumDesktop", false, false},
        {"desktop, framed late", Kept::Registry, "LumDesktop", false, true},
        {"explorer", Kept::Registry, "DeviceExplorer", false, false},
        {"explorer, framed late", Kept::Registry, "DeviceExplorer", false, true},
        {"script editor, framed late", Kept::Registry, "ScriptEditor", false, true},
        {"terminal", Kept::DesktopFile, "", false, false},
        {"terminal, framed late", Kept::DesktopFile, "", false, true},
        {"terminal placed once shown, framed late", Kept::DesktopFile, "", true, true},
        {"graph window, framed late", Kept::DesktopFile, "", false, true},
    };
    for (const KeptWindow& row : rows) {
        for (const QPoint start : {QPoint(0, 0), QPoint(100, 300)}) {
            SCOPED_TRACE(std::string(row.kind) + " from " + std::to_string(start.x()) + ","
                + std::to_string(start.y()));
            if (row.kept == Kept::Registry) {
                // The place the user left it at the last start.
                QMainWindow left;
                left.setGeometry(QRect(start, QSize(600, 450)));
                TWidgetPlacement placement(&left);
                placement.setPlacementGeometry(QRect(start, QSize(600, 450)));
                left.show();
                for (int i = 0; i < 3; ++i)
                    QApplication::processEvents();
                saveFormPlacement(&left, row.section);
            }
            int stored = 0;
            for (int start_ = 0; start_ < 4; ++start_)
                EXPECT_EQ(roundTrip(row, start, stored), start) << "start " << start_;
        }
    }
}

// Once the window is on the screen its place is its own again: where the
// user then moves it is where it stays and what is saved, and a window
// maximised before it came on the screen stays maximised.
TEST_F(WidgetPlacement, AWindowOnTheScreenIsNoLongerHeldToItsPlace)
{
    QMainWindow window;
    TWidgetPlacement placement(&window);
    placement.setPlacementGeometry(QRect(100, 300, 600, 450));
    window.show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    window.windowHandle()->setFramePosition(QPoint(400, 200)); // the user drags it
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(400, 200));
    EXPECT_EQ(placement.placementGeometry().topLeft(), QPoint(400, 200));

    QMainWindow maximised;
    TWidgetPlacement maximisedPlacement(&maximised);
    maximisedPlacement.setPlacementGeometry(QRect(100, 300, 600, 450));
    maximisedPlacement.setPlacementState(2);
    maximised.show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(maximised.windowState() & Qt::WindowMaximized);
}

// A window that comes up with its title bar above the screen (a tall dialog
// centred on an owner near the top, a place restored from another screen) is
// moved down to it as it becomes the active window.
TEST_F(WidgetPlacement, EveryWindowComesUpWithItsTitleBarOnTheScreen)
{
    const TTitleBarKeeper keeper;
    const auto comeUp = [](QWidget& window) {
        window.show();
        window.activateWindow();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    QMainWindow owner;
    owner.setGeometry(200, 200, 300, 200);
    comeUp(owner);
    QDialog dialog(&owner);
    dialog.resize(300, 200);
    const QRect usable = dialog.screen()->availableGeometry();

    dialog.move(usable.left() + 100, usable.top() - 60);
    comeUp(dialog);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(usable.left() + 100, usable.top()));

    dialog.hide();
    owner.activateWindow();
    QApplication::processEvents();
    dialog.move(usable.left() - 40, usable.top() + 70);
    comeUp(dialog);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(usable.left(), usable.top() + 70));

    QMainWindow restored; // a kept place from a screen that is no longer there
    TWidgetPlacement placement(&restored);
    placement.setPlacementGeometry(QRect(usable.left() + 20, usable.top() - 300, 400, 300));
    comeUp(restored);
    EXPECT_EQ(restored.frameGeometry().topLeft(), QPoint(usable.left() + 20, usable.top()));
}
