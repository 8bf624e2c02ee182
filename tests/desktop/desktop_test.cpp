/*
 * Tests the main desktop window TLumDesktopForm end to end. start() builds the form and runs
 * startUp, which reads the desktop file named in the settings the fixture writes. After that the
 * tests expect the shared port array, window list and icon collection to exist, and hooks to be
 * installed for terminals, devices and graph windows. Tests act through the form's actions, views
 * and events, then check models, menus, ports on the simulator, the saved file and the settings.
 * TearDown destroys the form before resetting the shared state, and one test confirms every hook
 * goes with the form.
 */
#include "DesktopTestSupport.h"
#include "support/WaitUntil.h"

#include "base/BusyCursor.h"
#include "base/Global.h"
#include "data/ui/DataWindow.h"
#include "desktop/DesktopConfig.h"
#include "desktop/Preferences.h"
#include "desktop/ui/DesktopForm.h"
#include "devices/ui/TerminalForm.h"
#include "frame/ui/WinMenuItem.h"
#include "graphs/GraphClasses.h"
#include "graphs/ui/GraphForm.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"
#include "support/ScriptedDialogs.h"
#include "tests/graphs/GraphTestData.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

class DesktopFormTest : public ::testing::Test {
protected:
    static constexpr int comNumber = 9;

    // Clears globals an earlier test may have changed and fixes the screen size. It then writes
    // the settings so startUp loads the temporary file, with ViewStyle 0 and an out-of-range
    // SortColumn.
    void SetUp() override
    {
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        applicationClosing = false;
        desktopModified = false;
        preferences() = TPreferences{};
        setScreenSizeOverride(QSize(1000, 800));
        fileName = dir.filePath("Config/Desk.lum");
        TRegDef reg;
        ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true));
        reg.writeString("INIFile", fileName);
        reg.writeInteger("ViewStyle", 0);
        reg.writeInteger("SortColumn", 5); // above 2: read back as 0
    }

    // The form goes first, so the hooks it installed are gone before the rest of the shared state
    // is reset.
    void TearDown() override
    {
        form.reset();
        resetDesktopState(comNumber);
    }

    void writeDesktop(const QByteArray& text)
    {
        QDir().mkpath(dir.filePath("Config"));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Uses EXPECT rather than ASSERT: a gtest ASSERT needs a void function, and this helper
    // returns the form.
    TLumDesktopForm& start()
    {
        form = std::make_unique<TLumDesktopForm>();
        EXPECT_TRUE(form->startUp());
        return *form;
    }

    // Captions in the visible model's row order, which is the order sorting produces.
    QStringList captions() const
    {
        QStringList list;
        for (int i = 0; i < form->visibleModel().count(); ++i)
            list << form->visibleModel().rowAt(i)->caption();
        return list;
    }

    // Returns null when no icon has that name or the icon is not a device.
    TDevice* device(const QString& name) const
    {
        return dynamic_cast<TDevice*>(iconCollection->findByName(name));
    }

    QTemporaryDir dir;
    QString fileName;
    InstrumentSimulator sim;
    FactoriesGuard factories;
    ScriptedDialogs scripted;
    DialogsGuard dialogsGuard{scripted};
    std::unique_ptr<TLumDesktopForm> form;
};

// alpha's "No Port" removes it at start-up while its section stays; Zeta sits on the simulated
// Com9.
const QByteArray twoDevicesAndAGraph
    = "[Lumora]\r\nsaveConfig=1\r\n"
      "[Zeta]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=9600\r\n"
      "[alpha]\r\nType=1\r\nDeviceType=Nereon\r\nPort=No Port\r\n"
      "[Graph 1]\r\nType=2\r\n";

TEST_F(DesktopFormTest, StartsWithTheSharedObjectsAndTheDesktopSorted)
{
    writeDesktop(twoDevicesAndAGraph);
    TLumDesktopForm& desktop = start();
    ASSERT_NE(portArray, nullptr);
    EXPECT_NE(portArray->findPort("Com9"), nullptr);
    ASSERT_NE(windowsList, nullptr);
    EXPECT_EQ(desktop.sortColumn(), 0);
    // "alpha" has no port and was removed (its section is kept); the rest sorted by name.
    EXPECT_EQ(captions(), QStringList({"Graph 1", "Zeta"}));
    // The devices' command menus stand before "&Window", which stands before "Help".
    const QList<QAction*> top = desktop.menuBar()->actions();
    QStringList titles;
    for (QAction* a : top)
        titles << a->text();
    EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&View", "Zeta", "&Window", "&Help"}));
}

// Once the form is destroyed, every terminal hook, the device graph finder and the graph window
// action must be empty.
TEST_F(DesktopFormTest, TheHooksItInstallsGoWithIt)
{
    writeDesktop(twoDevicesAndAGraph);
    start();
    EXPECT_TRUE(terminalHooks().addMenusToDesktop);
    EXPECT_TRUE(TDevice::graphFinder);
    EXPECT_TRUE(TGraphForm::desktopAction);
    form.reset();
    const TTerminalHooks& hooks = terminalHooks();
    for (bool set : {bool(hooks.addMenusToDesktop), bool(hooks.updateDesktopActions), bool(hooks.newGraph),
             bool(hooks.showData), bool(hooks.preferences), bool(hooks.calibrationFiles), bool(hooks.about)})
        EXPECT_FALSE(set) << "a terminal would call into the form that has gone";
    EXPECT_FALSE(TDevice::graphFinder);
    EXPECT_FALSE(TGraphForm::desktopAction);
}

// A graph's "Show Data Table" shows that graph's own data set, whatever the
// data window showed before.
TEST_F(DesktopFormTest, AGraphsDataTableShowsItsOwnSet)
{
    writeDesktop(twoDevicesAndAGraph);
    start();
    ASSERT_NE(dataCollection, nullptr);
    // Constructing the window is expected to make it the global DataForm.
    TDataForm dataWindow; // the program makes it at start-up
    ASSERT_EQ(DataForm, &dataWindow);
    FakeDataDevice device = memoryDevice();
    SpectrumSet first{"castA", "Lu", "uW", &device, 0};
    SpectrumSet empty{"castB", "Ed", "uW", &device, 1};
    SpectrumSet second{"castC", "Es", "uW", &device, 2};
    // Only first and second get records; empty has none.
    for (SpectrumSet* set : {&first, &second})
        set->addFakeRecord(0, 8);
    for (SpectrumSet* set : {&first, &empty, &second})
        dataCollection->add(set);
    {
        TGraph graph;
        auto* window = new TGraphForm(nullptr, QStringLiteral("Graph"));
        graph.setItemForm(window);
        empty.addGraph(&graph); // a set without records has no row to show
        second.addGraph(&graph);
        // The desktop's own action shows the first set. The graph's action skips empty, which has
        // no row, and shows second.
        form->Desktop_ShowDataExecute();
        EXPECT_EQ(DataForm->CB_DataGrid->currentText(), first.getName());
        TGraphForm::desktopAction(QStringLiteral("Graph_ShowData"), window);
        EXPECT_EQ(DataForm->CB_DataGrid->currentText(), second.getName());
        EXPECT_TRUE(DataForm->isVisible());
        // The graph is a local, so the sets drop it before the closing brace ends its life.
        for (SpectrumSet* set : {&empty, &second})
            set->removeGraph(&graph);
    }
    // The sets are locals too; they leave the global collection, and the combo is refilled with no
    // set, before the test ends.
    for (SpectrumSet* set : {&first, &empty, &second})
        dataCollection->remove(set);
    DataForm->fillDataSetCombo(nullptr);
}

TEST_F(DesktopFormTest, SortsByAnyColumnAsTextAndColumnsWithoutTextDoNotFail)
{
    writeDesktop("[B]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=9600\r\n"
                 "[A]\r\nType=2\r\n");
    TLumDesktopForm& desktop = start();
    device("B")->setBaud(9600);
    device("B")->updateStatus();
    struct Case {
        int column;
        QStringList order;
    };
    // Column N reads sub-item N-1: column 3 is the sub-item 2 set on the rows below.
    const Case cases[] = {
        {0, {"A", "B"}}, {3, {"A", "B"}}, // the graph has no baud text: empty sorts first
        {6, {"A", "B"}},                  // no sub-item behind column 6: stable, no failure
    };
    for (const Case& c : cases) {
        desktop.setSortColumn(c.column);
        desktop.sortViews();
        EXPECT_EQ(captions(), c.order) << c.column;
    }
    // Text order: 19200 before 9600.
    {
        TIconListModel model;
        IIconRow* slow = model.addRow("x");
        IIconRow* fast = model.addRow("y");
        slow->setSubItem(2, "9600");
        fast->setSubItem(2, "19200");
        // Worked: column 3 compares "19200" with "9600" as text, '1' comes before '9', so the
        // faster rate sorts first.
        EXPECT_TRUE(TLumDesktopForm::rowLess(*fast, *slow, 3));
        // Column 7 reads sub-item 6, which does not exist; a row is still not less than itself.
        EXPECT_FALSE(TLumDesktopForm::rowLess(*slow, *slow, 7));
    }
}

// Names are compared without case, so "ONE" clashes with "One". setData still returns true, the
// message is shown and the captions stay. A fresh name is accepted and becomes the stored name.
TEST_F(DesktopFormTest, RenamingToAnotherRowsNameInOtherCaseIsRefused)
{
    writeDesktop("[One]\r\nType=2\r\n[Two]\r\nType=2\r\n");
    TLumDesktopForm& desktop = start();
    TIconListModel& model = desktop.visibleModel();
    const QModelIndex two = model.indexOf(iconCollection->findByName("Two")->getListItem());
    EXPECT_TRUE(model.setData(two, "ONE", Qt::EditRole));
    ASSERT_FALSE(scripted.messages().empty());
    EXPECT_EQ(scripted.messages().back().text, "Name \"ONE\" already exists.");
    EXPECT_EQ(captions(), QStringList({"One", "Two"}));

    EXPECT_TRUE(model.setData(two, "Three", Qt::EditRole));
    EXPECT_NE(iconCollection->findByName("Three"), nullptr);
    EXPECT_EQ(iconCollection->findByName("Three")->storedName(), "Three");
}

// Closing saves the modified desktop once, closes Com9, empties the collection, leaves no
// temporary file and records the file in the settings. A second shutDown writes nothing more.
TEST_F(DesktopFormTest, ClosingSavesTheDesktopOnceAndDisconnectsTheDevices)
{
    writeDesktop(twoDevicesAndAGraph);
    TLumDesktopForm& desktop = start();
    TDevice* zeta = device("Zeta");
    ASSERT_NE(zeta, nullptr);
    ASSERT_TRUE(desktop.connectDevice(zeta, false));
    TPort* com9 = portArray->findPort("Com9");
    ASSERT_TRUE(com9->isOpen());
    desktopModified = true;

    desktop.close();
    EXPECT_TRUE(applicationClosing);
    EXPECT_FALSE(com9->isOpen());
    EXPECT_EQ(iconCollection->count(), 0);
    const IniFile saved(fileName);
    EXPECT_EQ(saved.sections(), QStringList({"Lumora", "Zeta", "alpha", "Graph 1"}));
    EXPECT_EQ(saved.readString("Lumora", "Warning"), TDesktopConfig::warningText);
    EXPECT_FALSE(
        QDir(dir.filePath("Config")).entryList(QDir::Files | QDir::Hidden).join(",").contains(".tmp"));
    TRegDef reg;
    ASSERT_TRUE(openSettingsForReading(reg, TLumDesktopForm::registrySection));
    EXPECT_EQ(reg.readStringDef("INIFile", {}), fileName);

    desktop.shutDown(); // a second close does nothing more
    EXPECT_EQ(IniFile(fileName).sections().size(), 4);
}

// A busy device makes close ask first: No keeps the program running, Yes closes it. busy is set
// again before the Yes round.
TEST_F(DesktopFormTest, ClosingWhileADeviceIsBusyAsksFirst)
{
    writeDesktop(twoDevicesAndAGraph);
    TLumDesktopForm& desktop = start();
    device("Zeta")->busy = true;
    scripted.answer(ButtonNo);
    EXPECT_FALSE(desktop.close());
    EXPECT_FALSE(applicationClosing);
    scripted.answer(ButtonYes);
    device("Zeta")->busy = true;
    EXPECT_TRUE(desktop.close());
    EXPECT_TRUE(applicationClosing);
}

// Reconnecting is deferred: the port is still closed right after startUp, then it opens within 10
// s but no sooner than 500 ms, and the device ends up selected.
TEST_F(DesktopFormTest, RestoreConnectReconnectsAfterStartUp)
{
    writeDesktop("[Lumora]\r\nrestoreConnect=1\r\n"
                 "[Zeta]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=9600\r\n");
    QElapsedTimer clock;
    clock.start();
    start();
    TPort* com9 = portArray->findPort("Com9");
    EXPECT_FALSE(com9->isOpen()); // not during start-up itself
    ASSERT_TRUE(lumora::test::waitUntil([&] { return com9->isOpen() && device("Zeta")->connected; }, 10s));
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_TRUE(device("Zeta")->isSelected());
}

// With INIFile empty: the open dialog is cancelled, then Cancel refuses a new file. No to the
// default makes startUp fail; Yes uses the default file and creates it.
TEST_F(DesktopFormTest, EmptyFileNameLetsTheUserQuitOrTakeTheDefault)
{
    TRegDef reg;
    ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true));
    reg.writeString("INIFile", "");

    scripted.answerOpen({});
    scripted.answer(ButtonCancel); // no new file
    scripted.answer(ButtonNo);     // and not the default: quit
    form = std::make_unique<TLumDesktopForm>();
    EXPECT_FALSE(form->startUp());

    scripted.answerOpen({});
    scripted.answer(ButtonCancel);
    scripted.answer(ButtonYes); // the default file
    form = std::make_unique<TLumDesktopForm>();
    EXPECT_TRUE(form->startUp());
    EXPECT_EQ(form->config()->fileName(), TDesktopConfig::defaultFileName());
    EXPECT_TRUE(QFile::exists(TDesktopConfig::defaultFileName()));
}

// With INIFile deleted, the default file is created without any question, and the title is "Lumora
// Desktop - " followed by its path.
TEST_F(DesktopFormTest, TheTitleShowsTheDesktopFileInUse)
{
    // A first start with no file named: the default file, created empty,
    // without a question.
    TRegDef reg;
    ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true));
    reg.deleteValue("INIFile");
    QFile::remove(TDesktopConfig::defaultFileName());
    TLumDesktopForm& desktop = start();
    EXPECT_TRUE(scripted.messages().empty());
    EXPECT_TRUE(QFile::exists(TDesktopConfig::defaultFileName()));
    EXPECT_EQ(desktop.windowTitle(), "Lumora Desktop - " + TDesktopConfig::defaultFileName());

    // Saved under a new name, the title follows.
    const QString other = dir.filePath("Cruise.lum");
    scripted.answerSave(other);
    ASSERT_TRUE(desktop.config()->saveConfigurationAs());
    EXPECT_EQ(desktop.windowTitle(), "Lumora Desktop - " + other);
}

TEST_F(DesktopFormTest, ActionsFollowTheSelection)
{
    writeDesktop("[Zeta]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=9600\r\n"
                 "[Graph 1]\r\nType=2\r\n");
    TLumDesktopForm& desktop = start();
    // One closed device, nothing selected.
    EXPECT_TRUE(desktop.Desktop_Reconnect->isEnabled());
    EXPECT_FALSE(desktop.Desktop_Disconnect->isEnabled());
    EXPECT_FALSE(desktop.Desktop_DeleteLumIcon->isEnabled());
    EXPECT_TRUE(desktop.Desktop_ShowLumIconWindow->isEnabled());
    EXPECT_FALSE(desktop.Desktop_Setup->isEnabled());

    // Selecting all graphs enables Delete and Setup but leaves the device unselected.
    desktop.Desktop_SelectAllGraphsExecute();
    EXPECT_TRUE(desktop.Desktop_DeleteLumIcon->isEnabled());
    EXPECT_TRUE(desktop.Desktop_Setup->isEnabled());
    EXPECT_FALSE(device("Zeta")->isSelected());

    // Reconnect without a selection works on the only device.
    desktop.Desktop_ReconnectExecute();
    EXPECT_TRUE(device("Zeta")->isSelected());
    EXPECT_TRUE(portArray->findPort("Com9")->isOpen());
    EXPECT_TRUE(desktop.Desktop_Disconnect->isEnabled());
    device("Zeta")->busy = true;
    // Re-evaluates the actions for the selection: a busy device may not be deleted.
    desktop.LumIconViewSelectItem();
    EXPECT_FALSE(desktop.Desktop_DeleteLumIcon->isEnabled());
    device("Zeta")->busy = false;
    desktop.Desktop_DisconnectExecute();
    EXPECT_FALSE(portArray->findPort("Com9")->isOpen());

    // The popup shows each selected device's command menu once, before "Show Item Window".
    for (int i = 0; i < 2; ++i)
        desktop.LumIconPopupMenuPopup();
    int menus = 0;
    for (QAction* a : desktop.LumIconPopupMenu->actions())
        menus += a->text() == "Zeta";
    EXPECT_EQ(menus, 1);

    // Menus made anew (a rename, a new device) replace those the popup showed.
    const auto zetaMenus = [&desktop] {
        int count = 0;
        for (QAction* a : desktop.LumIconPopupMenu->actions())
            count += a->text() == "Zeta";
        return count;
    };
    // Rebuilding the device menus removes the ones the popup held; the next popup adds them back
    // once.
    desktop.addMenusToDesktop();
    EXPECT_EQ(zetaMenus(), 0);
    desktop.LumIconPopupMenuPopup();
    EXPECT_EQ(zetaMenus(), 1);
    const QList<QAction*> items = desktop.LumIconPopupMenu->actions();
    // Expected layout: the Zeta menu, then a separator, then Show Item Window, so its index must
    // be at least 2 for the two entries before it.
    const qsizetype show = items.indexOf(desktop.Desktop_ShowLumIconWindow);
    ASSERT_GE(show, 2);
    EXPECT_EQ(items[show - 2]->text(), "Zeta");
    EXPECT_TRUE(items[show - 1]->isSeparator());
}

TEST_F(DesktopFormTest, DebugShortcutShowsAndHidesTheMemoAndTheHiddenList)
{
    writeDesktop("[Lumora]\r\n");
    TLumDesktopForm& desktop = start();
    desktop.show();
    // No device yet: Connect starts a new one; the instrument actions wait.
    EXPECT_TRUE(desktop.Desktop_Connect->isEnabled());
    EXPECT_FALSE(desktop.Desktop_AcquireOnce->isEnabled());
    EXPECT_FALSE(desktop.Desktop_StopCollect->isEnabled());
    EXPECT_EQ(desktop.Desktop_Debug->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    desktop.Desktop_Debug->trigger();
    EXPECT_TRUE(desktop.MemoDebug->isVisible());
    EXPECT_TRUE(desktop.HiddenView->isVisible());
    EXPECT_TRUE(debugEnabled);
    debugLog("hello");
    ASSERT_TRUE(
        lumora::test::waitUntil([&] { return desktop.MemoDebug->toPlainText().contains("hello"); }, 2s));
    // A double click at (5,5) on the memo's viewport clears it.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(desktop.MemoDebug->viewport(), &click);
    EXPECT_TRUE(desktop.MemoDebug->toPlainText().isEmpty()); // a double click clears it
    desktop.Desktop_Debug->trigger();
    EXPECT_FALSE(desktop.MemoDebug->isVisible());
    EXPECT_FALSE(debugEnabled);
}

// Each icon uses three pictures from a base that is a multiple of 3: base for a closed port,
// base+1 for open with nothing new, base+2 for bytes arrived since the last update.
TEST_F(DesktopFormTest, PicturesShowAnOpenPortAndArrivingBytes)
{
    writeDesktop("[Zeta]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=9600\r\n");
    TLumDesktopForm& desktop = start();
    TDevice* zeta = device("Zeta");
    IIconRow* row = zeta->getListItem();
    const int first = row->imageIndex();
    ASSERT_EQ(first % 3, 0);
    desktop.updateIconStates();
    EXPECT_EQ(row->imageIndex(), first); // closed
    ASSERT_TRUE(desktop.connectDevice(zeta, false));
    // Bytes arrive (the connection's own are taken by the status timer, which
    // ticks during the identification's waits); no event runs meanwhile.
    sim.send("Ready\r\n");
    std::this_thread::sleep_for(200ms);
    desktop.updateIconStates();
    EXPECT_EQ(row->imageIndex(), first + 2);
    desktop.updateIconStates();
    // No bytes came since the previous update, so the picture drops back to base+1.
    EXPECT_EQ(row->imageIndex(), first + 1); // open, nothing new
    zeta->disconnect();
    desktop.updateIconStates();
    EXPECT_EQ(row->imageIndex(), first);
}

// An icon dragged about the large icons lands where the mouse let it go,
// and a row is selected in all its columns. (The drop is sent as the view's
// own drag sends it: the offscreen platform runs no drags.)
TEST_F(DesktopFormTest, ADraggedIconMovesByTheMousesWay)
{
    writeDesktop(twoDevicesAndAGraph);
    TLumDesktopForm& desktop = start();
    desktop.show();
    TLumIconView& view = *desktop.LumIconView;
    const QModelIndex zeta = desktop.visibleModel().indexOf(device("Zeta")->getListItem());
    const QModelIndex graph
        = desktop.visibleModel().indexOf(iconCollection->findByName("Graph 1")->getListItem());
    const QRect zetaBefore = view.visualRect(zeta);
    const QRect graphBefore = view.visualRect(graph);
    ASSERT_FALSE(zetaBefore.isEmpty());

    iconCollection->setAllSelected(false);
    device("Zeta")->setSelected(true);
    const QPoint from = zetaBefore.center();
    const QPoint offset(150, 90);
    QMouseEvent press(QEvent::MouseButtonPress, from, view.viewport()->mapToGlobal(from), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    // The mime data is built from the selection as the view would build it. The events only point
    // to it, so unique_ptr frees it.
    std::unique_ptr<QMimeData> data(
        desktop.visibleModel().mimeData(view.selectionModel()->selectedIndexes()));
    QDragEnterEvent enter(from, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(from + offset, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);

    EXPECT_EQ(view.visualRect(zeta), zetaBefore.translated(offset));
    EXPECT_EQ(view.visualRect(graph), graphBefore);
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << "the rows stay in the list";
    EXPECT_EQ(captions(), QStringList({"Graph 1", "Zeta"}));
}

// Two nested marks must call the hook only twice: true when the first starts and false when the
// last ends. The hook is cleared before the check.
TEST(BusyCursor, NestedMarksShowTheCursorOnce)
{
    std::vector<bool> calls;
    setBusyCursorHook([&calls](bool busy) { calls.push_back(busy); });
    {
        TBusyCursor outer;
        TBusyCursor inner;
        EXPECT_TRUE(TBusyCursor::isBusy());
    }
    setBusyCursorHook({});
    EXPECT_EQ(calls, std::vector<bool>({true, false}));
}

} // namespace
