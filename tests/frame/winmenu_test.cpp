/*
 * Tests the window menu that each main window carries between its "File" and "Help" menus. The
 * fixture points the global windowsList at its own TWindowsList and fixes the screen size. The
 * menus of the forms that open() creates show up in list.items(). The tests then drive
 * rebuildWindowMenus, windowItemClick, cascadeClick, setMenuCaption and removeMenus on the list
 * and read the results back from the forms' menus and windows. Forms must be destroyed before the
 * list goes away, which the fixture's destructor ensures.
 */
#include "frame/ui/WinMenuItem.h"
#include "platform/RegDef.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

using namespace lumora;

namespace {

// A main window with a "File" and a "Help" menu and the window menu between them.
struct Form {
    explicit Form(const QString& caption)
    {
        window.setWindowTitle(caption);
        window.menuBar()->addMenu("&File");
        QAction* help = window.menuBar()->addMenu("&Help")->menuAction();
        // Inserted before the Help action, so the bar reads File, Window, Help.
        windowMenu = new TWindowsMenuItem(&window, window.menuBar());
        window.menuBar()->insertMenu(help, windowMenu);
        window.resize(300, 200);
    }
    QStringList entries() const
    {
        QStringList texts;
        // Separators become "-" so that whole menus compare as plain string lists.
        for (QAction* action : windowMenu->actions())
            texts << (action->isSeparator() ? QString("-") : action->text());
        return texts;
    }
    // Returns the first entry whose text matches exactly, or nullptr.
    QAction* entry(const QString& text) const
    {
        for (QAction* action : windowMenu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    QMainWindow window;
    TWindowsMenuItem* windowMenu = nullptr;
};

class WindowMenu : public ::testing::Test {
protected:
    WindowMenu()
    {
        // Set before any Form exists, so every menu that open() creates counts in this list's
        // items().
        windowsList = &list;
        // A fixed 1024×768 screen makes the cascade positions independent of the real display.
        setScreenSizeOverride(QSize(1024, 768));
    }
    ~WindowMenu() override
    {
        // Forms go first, while windowsList and list still exist; their menus leave the list as
        // they are destroyed.
        forms.clear();
        windowsList = nullptr;
        setScreenSizeOverride(QSize());
    }
    Form& open(const QString& caption)
    {
        forms.push_back(std::make_unique<Form>(caption));
        forms.back()->window.show();
        // Lets the show take effect before a test reads window state.
        QApplication::processEvents();
        return *forms.back();
    }
    TWindowsList list;
    std::vector<std::unique_ptr<Form>> forms;
};

QSet<QString> asSet(const QStringList& list)
{
    // Compares entries regardless of order, which the tests do not fix.
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

TEST_F(WindowMenu, ListsTheOtherVisibleWindows)
{
    Form& desktop = open("Lumora Desktop");
    Form& first = open("Nereon 1 Terminal");
    Form& second = open("Nereon 2 Terminal");
    Form& hidden = open("Hidden Explorer");
    hidden.window.hide();
    Form& disabled = open("Owner of a modal dialog");
    disabled.window.setEnabled(false);
    list.rebuildWindowMenus();

    // Each menu starts with "&Cascade" and a separator, then lists the other windows; the hidden
    // and disabled windows and the menu's own window are left out.
    EXPECT_EQ(desktop.entries().mid(0, 2), (QStringList{"&Cascade", "-"}));
    EXPECT_EQ(asSet(desktop.entries().mid(2)), (QSet<QString>{"Nereon 1 Terminal", "Nereon 2 Terminal"}));
    EXPECT_EQ(asSet(first.entries().mid(2)), (QSet<QString>{"Lumora Desktop", "Nereon 2 Terminal"}));
    EXPECT_EQ(asSet(second.entries().mid(2)), (QSet<QString>{"Lumora Desktop", "Nereon 1 Terminal"}));
    // The window menu stands before "Help".
    const QList<QAction*> bar = desktop.window.menuBar()->actions();
    // Position 1 lies between "&File" at 0 and "&Help" at 2.
    EXPECT_EQ(bar.at(1), desktop.windowMenu->menuAction());

    // Rebuilding replaces the entries instead of adding to them.
    list.rebuildWindowMenus();
    // Two fixed entries plus two windows; a rebuild that kept the old entries would give more.
    EXPECT_EQ(desktop.entries().size(), 4);
}

TEST_F(WindowMenu, ChoosingAWindowBringsItBack)
{
    Form& desktop = open("Lumora Desktop");
    Form& terminal = open("Nereon 1 Terminal");
    terminal.window.showMinimized();
    QApplication::processEvents();
    list.rebuildWindowMenus();

    QAction* entry = desktop.entry("Nereon 1 Terminal");
    ASSERT_NE(entry, nullptr);
    // The first trigger restores the minimized window; the second, on a normal window, shows it
    // and brings it to the front.
    entry->trigger();
    EXPECT_FALSE(terminal.window.windowState() & Qt::WindowMinimized);
    entry->trigger(); // normal now: shown and brought to the front
    EXPECT_TRUE(terminal.window.isVisible());
    list.windowItemClick("&nereon 1 TERMINAL"); // case and hot-key marks do not matter
    EXPECT_TRUE(terminal.window.isVisible());
}

TEST_F(WindowMenu, CascadeStepsDownTheScreen)
{
    Form& a = open("A");
    Form& b = open("B");
    Form& c = open("C");
    Form& hidden = open("Hidden");
    hidden.window.move(500, 500);
    hidden.window.hide();
    c.window.showMaximized();
    QApplication::processEvents();
    list.cascadeClick();
    QApplication::processEvents();

    // Three visible windows step by 32 pixels from the corner, the maximized one is restored first
    // and the hidden one keeps its place; sets are compared because the cascade order is not
    // checked.
    const QSet<QPoint> expected{{0, 0}, {32, 32}, {64, 64}};
    QSet<QPoint> placed{a.window.pos(), b.window.pos(), c.window.pos()};
    EXPECT_EQ(placed, expected);
    EXPECT_FALSE(c.window.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(hidden.window.pos(), QPoint(500, 500));
}

TEST_F(WindowMenu, DeviceMenusAreRenamedAndRemovedEverywhere)
{
    Form& desktop = open("Lumora Desktop");
    Form& terminal = open("Nereon 1 Terminal");
    for (Form* form : {&desktop, &terminal}) {
        QMenu* commands = new QMenu("Commands", &form->window);
        setMenuTag(commands->menuAction(), 4711);
        // Inserted before the window menu, so the device menu sits at position 1 in every form.
        form->window.menuBar()->insertMenu(form->window.menuBar()->actions().at(1), commands);
    }
    // A single call renames the tagged menu in every window in the list.
    list.setMenuCaption(4711, "Nereon 1");
    EXPECT_EQ(desktop.window.menuBar()->actions().at(1)->text(), "Nereon 1");
    EXPECT_EQ(terminal.window.menuBar()->actions().at(1)->text(), "Nereon 1");

    list.removeMenus(4711);
    for (Form* form : {&desktop, &terminal}) {
        QStringList texts;
        for (QAction* action : form->window.menuBar()->actions())
            texts << action->text();
        // Only the menus tagged 4711 are removed; the window menu's own title is "&Window".
        EXPECT_EQ(texts, (QStringList{"&File", "&Window", "&Help"}));
    }
}

TEST_F(WindowMenu, MenusLeaveTheListWithTheirWindows)
{
    open("Lumora Desktop");
    open("Nereon 1 Terminal");
    EXPECT_EQ(list.items().size(), 2u);
    // Destroying the last form also takes its menu out of the list, so the remaining menu lists no
    // other window.
    forms.pop_back();
    EXPECT_EQ(list.items().size(), 1u);
    list.rebuildWindowMenus();
    EXPECT_EQ(forms.front()->entries(), (QStringList{"&Cascade", "-"}));
}
