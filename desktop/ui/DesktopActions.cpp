// The desktop's actions: the table of what the user can do from the main
// window, the menus and tool bar that show them, when each is enabled, and
// what each does to the selected instruments and graphs.
#include "desktop/ui/DesktopForm.h"

#include "base/BusyCursor.h"
#include "base/Global.h"
#include "base/ui/WindowWait.h"
#include "data/DataClasses.h"
#include "data/ui/DataWindow.h"
#include "desktop/ui/CalWizardForm.h"
#include "desktop/ui/PreferencesWindow.h"
#include "devices/ConnectSequence.h"
#include "devices/DeviceGuard.h"
#include "devices/DeviceProcessing.h"
#include "devices/DeviceWindows.h"
#include "devices/ui/ConnectForm.h"
#include "frame/IconClasses.h"
#include "frame/ui/AboutBox.h"
#include "graphs/ui/GraphForm.h"
#include "nereon/ui/ChangeCalForm.h"
#include "platform/Dialogs.h"
#include "platform/RegDef.h"

#include <QApplication>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>

#include <list>
#include <vector>

namespace lumora {

namespace {

// The counts the enabling rules are made of.
struct Counts {
    // Totals over every device on the desktop, selected or not: busy counts isBusy and open counts
    // isConnected.
    int devices = 0, busy = 0, open = 0;
    // The same counts over selected devices only. selectedOpen plus selectedClosed, and
    // selectedBusy plus selectedIdle, each add up to selectedDevices.
    int selectedDevices = 0, selectedOpen = 0, selectedClosed = 0, selectedBusy = 0, selectedIdle = 0;
    int selectedInUse = 0; // busy, or its own code waits: not to be deleted
    // Graph icons are counted apart from devices and never add to the device counts.
    int graphs = 0, selectedGraphs = 0;
    // Non-null only when the desktop has exactly one device, whether or not it is selected.
    TDevice* onlyDevice = nullptr;
};

// Walks every icon once, selected or not. Graph icons are counted by type; any other icon counts
// only if it casts to TDevice, so icons of other kinds add to nothing. A null collection gives
// all-zero counts.
Counts countIcons(const TIconCollection* icons)
{
    Counts c;
    if (!icons)
        return c;
    for (TLumIcon* icon = icons->getFirst(iconAny, false); icon;
         icon = icons->getNext(icon, iconAny, false)) {
        const bool selected = icon->isSelected();
        if (icon->getIconType() == iconGraph) {
            ++c.graphs;
            // The bool adds 0 or 1.
            c.selectedGraphs += selected;
            continue;
        }
        auto* device = dynamic_cast<TDevice*>(icon);
        if (!device)
            continue;
        ++c.devices;
        // Overwritten by each device found and kept only when that device was the only one.
        c.onlyDevice = device;
        const bool open = device->isConnected();
        const bool busy = device->isBusy();
        c.busy += busy;
        c.open += open;
        if (selected) {
            ++c.selectedDevices;
            c.selectedOpen += open;
            c.selectedClosed += !open;
            c.selectedBusy += busy;
            c.selectedIdle += !busy;
            c.selectedInUse += device->isInUse();
        }
    }
    // With two devices, for example, onlyDevice would still hold the second one, so it is cleared
    // here.
    if (c.devices != 1)
        c.onlyDevice = nullptr;
    return c;
}

// The instrument's own windows run code that waits (its explorer reading one
// of its files into a graph): deleting it would delete them under that code.
bool windowsWait(TDevice* device)
{
    // Either window may be missing. The terminal's form is cast with qobject_cast and the explorer
    // with dynamic_cast, so a form that is not a widget is passed as null.
    IItemForm* terminal = device->getItemForm();
    return TWindowWait::isWaiting(terminal ? qobject_cast<QWidget*>(terminal->getForm()) : nullptr)
        || TWindowWait::isWaiting(dynamic_cast<QWidget*>(device->explorerForm.get()));
}

// Only the selected device icons, in the collection's order; the list is empty when there is no
// iconCollection.
std::vector<TDevice*> selectedDevices()
{
    std::vector<TDevice*> list;
    if (!iconCollection)
        return list;
    for (TLumIcon* icon = iconCollection->getFirst(iconDevice, true); icon;
         icon = iconCollection->getNext(icon, iconDevice, true))
        if (auto* device = dynamic_cast<TDevice*>(icon))
            list.push_back(device);
    return list;
}

// The selected devices, each held in use while an action runs over them: the
// action's waits serve events, and none may delete a device that the action
// has still to reach.
class HeldSelection {
public:
    // Takes the list of devices first and then holds each one in use for as long as this object
    // lives.
    HeldSelection() : devices_(selectedDevices())
    {
        for (TDevice* device : devices_)
            held_.emplace_back(device);
    }
    // Iterates the list taken at construction, so devices selected or deselected while the action
    // runs are not seen.
    std::vector<TDevice*>::const_iterator begin() const { return devices_.begin(); }
    std::vector<TDevice*>::const_iterator end() const { return devices_.end(); }

private:
    std::vector<TDevice*> devices_;
    // A std::list never moves its elements as it grows, so each InUse stays where it was built.
    std::list<TDevice::InUse> held_;
};

} // namespace

void TLumDesktopForm::createActions()
{
    // One row per action: the member to fill, its object name, its caption with an '&' mnemonic,
    // its hint, and its slot when it has one.
    struct Spec {
        QAction** action;
        const char* name;
        const char* caption;
        const char* hint;
        void (TLumDesktopForm::*run)();
    };
    // Rows with a null slot get their handler from the on() calls below, or none at all.
    const Spec specs[] = {
        {&Desktop_NewDevice, "Desktop_NewDevice", "&New Device", "Add new device",
            &TLumDesktopForm::Desktop_NewDeviceExecute},
        {&Desktop_NewGraph, "Desktop_NewGraph", "New Graph", "Add new graph",
            &TLumDesktopForm::Desktop_NewGraphExecute},
        {&Desktop_NewCalc, "Desktop_NewCalc", "New Calculation Unit", "Add new calculation unit", nullptr},
        {&Desktop_NewDiskMemory, "Desktop_NewDiskMemory", "New Live Data File", "New Live Data File",
            &TLumDesktopForm::Desktop_NewDiskMemoryExecute},
        {&Desktop_OpenFile, "Desktop_OpenFile", "Open File...", "Open file on PC",
            &TLumDesktopForm::Desktop_OpenFileExecute},
        {&Desktop_Connect, "Desktop_Connect", "Connect", "Connect to device",
            &TLumDesktopForm::Desktop_ConnectExecute},
        {&Desktop_Reconnect, "Desktop_Reconnect", "Reconnect", "Reconnect to device",
            &TLumDesktopForm::Desktop_ReconnectExecute},
        {&Desktop_Disconnect, "Desktop_Disconnect", "Disconnect", "Disconnect form device",
            &TLumDesktopForm::Desktop_DisconnectExecute},
        {&Desktop_AcquireOnce, "Desktop_AcquireOnce", "Acquire One Sample",
            "Acquire one sample from selected devices", nullptr},
        {&Desktop_AcquireContinuous, "Desktop_AcquireContinuous", "Acquire Continuous Samples",
            "Acquire continuous samples from selected devices", nullptr},
        {&Desktop_LogOnce, "Desktop_LogOnce", "Log One Sample", "Log one sample to selected devices' memoies",
            nullptr},
        {&Desktop_LogContinuous, "Desktop_LogContinuous", "Log Continuous Samples",
            "Log continuous samples from selected devices", nullptr},
        {&Desktop_StopCollect, "Desktop_StopCollect", "Stop Sampling",
            "Stop sampling on all conneced && selected devices",
            &TLumDesktopForm::Desktop_StopCollectExecute},
        {&Desktop_LumExplorer, "Desktop_LumExplorer", "Device &Explorer", "Open device explorer window",
            &TLumDesktopForm::Desktop_LumExplorerExecute},
        {&Desktop_Setup, "Desktop_Setup", "Set Up Selected Items...", "Set Up Selected Items",
            &TLumDesktopForm::Desktop_SetupExecute},
        {&Desktop_CalFiles, "Desktop_CalFiles", "Calibration Files...",
            "Maintain calibration file associations", nullptr},
        {&Desktop_CalCompare, "Desktop_CalCompare", "Compare Calibrations...", "Calibration Comparison",
            &TLumDesktopForm::Desktop_CalCompareExecute},
        {&Desktop_NewConfguration, "Desktop_NewConfguration", "&New Confguration",
            "New desktop configuration", nullptr},
        {&Desktop_OpenConfiguration, "Desktop_OpenConfiguration", "&Open Configuration",
            "Open desktop configuration file", nullptr},
        {&Desktop_SaveConfiguration, "Desktop_SaveConfiguration", "&Save Configuration",
            "Save Lumora desktop configuration", nullptr},
        {&Desktop_SaveConfigurationAs, "Desktop_SaveConfigurationAs", "Save Configuration &As",
            "Save desktop configuration as", nullptr},
        {&ExitLumora, "ExitLumora", "E&xit Lumora", "Exit Lumora", nullptr},
        {&Desktop_SelectAllDevices, "Desktop_SelectAllDevices", "Select All &Devices", "",
            &TLumDesktopForm::Desktop_SelectAllDevicesExecute},
        {&Desktop_SelectAllGraphs, "Desktop_SelectAllGraphs", "Select All &Graphs", "",
            &TLumDesktopForm::Desktop_SelectAllGraphsExecute},
        {&Desktop_DeleteLumIcon, "Desktop_DeleteLumIcon", "&Delete Selected Item(s)",
            "Delte selected item(s)", &TLumDesktopForm::Desktop_DeleteLumIconExecute},
        {&Desktop_Preferences, "Desktop_Preferences", "Lumora &Preferences...", "Show Lumora preferences",
            &TLumDesktopForm::Desktop_PreferencesExecute},
        {&Desktop_ViewToolbar, "Desktop_ViewToolbar", "View &Toolbar", "View toolbar", nullptr},
        {&Desktop_ShowData, "Desktop_ShowData", "Show &Data", "Show table of all loaded data",
            &TLumDesktopForm::Desktop_ShowDataExecute},
        {&Desktop_ShowLumIconWindow, "Desktop_ShowLumIconWindow", "Show Item &Window", "Show item window(s)",
            &TLumDesktopForm::Desktop_ShowLumIconWindowExecute},
        {&Desktop_LargeIcons, "Desktop_LargeIcons", "Lar&ge Icons", "View large device icons", nullptr},
        {&Desktop_SmallIcons, "Desktop_SmallIcons", "S&mall Icons", "View small device icons", nullptr},
        {&Desktop_List, "Desktop_List", "&List", "View list of minimized device icons", nullptr},
        {&Desktop_Details, "Desktop_Details", "&Details", "View devices in report format", nullptr},
        {&Desktop_SortByItemName, "Desktop_SortByItemName", "by Item Name", "", nullptr},
        {&Desktop_SortByPortName, "Desktop_SortByPortName", "by Port Name", "", nullptr},
        {&Desktop_SortByConnection, "Desktop_SortByConnection", "by Connection", "", nullptr},
        {&Desktop_Debug, "Desktop_Debug", "Debug Information", "", &TLumDesktopForm::Desktop_DebugExecute},
        {&Desktop_HelpAbout, "Desktop_HelpAbout", "&About Lumora", "Show About Lumora screen.",
            &TLumDesktopForm::Desktop_HelpAboutExecute},
        {&Desktop_HelpContents, "Desktop_HelpContents", "Help &Contents", "Show help contents", nullptr},
    };
    for (const Spec& spec : specs) {
        // Parented to the form, so action() can find it by object name.
        auto* a = new QAction(QString::fromUtf8(spec.caption), this);
        a->setObjectName(QString::fromLatin1(spec.name));
        // With no hint, the tooltip is the caption without '&'; for example "Select All &Devices"
        // becomes "Select All Devices".
        a->setToolTip(QString::fromUtf8(spec.hint).isEmpty() ? a->text().remove(QLatin1Char('&'))
                                                             : QString::fromUtf8(spec.hint));
        a->setStatusTip(QString::fromUtf8(spec.hint));
        if (spec.run)
            connect(a, &QAction::triggered, this, spec.run);
        *spec.action = a;
    }
    // The form is the connection's context, so the connection ends when the form is destroyed.
    const auto on = [this](QAction* a, auto function) { connect(a, &QAction::triggered, this, function); };
    on(Desktop_AcquireOnce, [this] { runBaseCommand(idAcquireOnce); });
    on(Desktop_AcquireContinuous, [this] { runBaseCommand(idAcquireContinuously); });
    on(Desktop_LogOnce, [this] { runBaseCommand(idLogOnce); });
    on(Desktop_LogContinuous, [this] { runBaseCommand(idLogContinuously); });
    // Does nothing while FrmChangeCal is null.
    on(Desktop_CalFiles, [] {
        if (FrmChangeCal)
            FrmChangeCal->exec();
    });
    on(Desktop_NewConfguration, [this] {
        if (config_)
            config_->newConfigurationDialog();
    });
    on(Desktop_OpenConfiguration, [this] { openAnotherConfiguration(); });
    on(Desktop_SaveConfiguration, [this] {
        if (config_)
            config_->saveConfiguration(true);
    });
    on(Desktop_SaveConfigurationAs, [this] {
        if (config_)
            config_->saveConfigurationAs();
    });
    on(ExitLumora, [this] { close(); });
    // Checked at the start to match a visible toolbar. ToolBar1 is created in buildMenus and is
    // only read when the action fires.
    Desktop_ViewToolbar->setCheckable(true);
    Desktop_ViewToolbar->setChecked(true);
    on(Desktop_ViewToolbar, [this](bool checked) { ToolBar1->setVisible(checked); });
    on(Desktop_LargeIcons, [this] { setViewStyle(vsIcon); });
    on(Desktop_SmallIcons, [this] { setViewStyle(vsSmallIcon); });
    on(Desktop_List, [this] { setViewStyle(vsList); });
    on(Desktop_Details, [this] { setViewStyle(vsReport); });
    // Sets the column, then sorts the views again. The captions pair columns 0, 5 and 6 with item
    // name, port name and connection.
    const auto sortBy = [this](int column) {
        setSortColumn(column);
        sortViews();
    };
    on(Desktop_SortByItemName, [sortBy] { sortBy(0); });
    on(Desktop_SortByPortName, [sortBy] { sortBy(5); });
    on(Desktop_SortByConnection, [sortBy] { sortBy(6); });
    Desktop_SelectAllDevices->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    Desktop_SelectAllGraphs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    Desktop_Debug->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    // An application shortcut, so Ctrl+Alt+D works from any of the program's windows and not only
    // this form.
    Desktop_Debug->setShortcutContext(Qt::ApplicationShortcut);
    addAction(Desktop_Debug); // a hidden menu item still answers its shortcut
    // Hidden, but still created and placed in menus, so code that uses these members finds them.
    Desktop_NewCalc->setVisible(false);
    Desktop_HelpContents->setVisible(false);
}

void TLumDesktopForm::buildMenus()
{
    // Menus, tool bar and popup share the same QAction objects, so enabling an action in
    // LumIconViewSelectItem changes every place it shows.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QMenu* newMenu = file->addMenu(QStringLiteral("New"));
    newMenu->addActions({Desktop_NewDevice, Desktop_NewGraph, Desktop_NewCalc, Desktop_NewDiskMemory});
    file->addAction(Desktop_OpenFile);
    file->addSeparator();
    file->addActions({Desktop_Connect, Desktop_Reconnect, Desktop_Disconnect});
    file->addSeparator();
    file->addActions({Desktop_AcquireOnce, Desktop_AcquireContinuous, Desktop_LogOnce, Desktop_LogContinuous,
        Desktop_StopCollect, Desktop_LumExplorer, Desktop_Setup});
    file->addSeparator();
    file->addActions({Desktop_CalFiles, Desktop_CalCompare});
    QMenu* configuration = file->addMenu(QStringLiteral("Desktop Configuration"));
    configuration->addActions({Desktop_NewConfguration, Desktop_OpenConfiguration, Desktop_SaveConfiguration,
        Desktop_SaveConfigurationAs});
    file->addAction(ExitLumora);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // An Undo entry that stays hidden.
    QAction* undo = edit->addAction(QStringLiteral("&Undo"));
    undo->setVisible(false);
    edit->addActions({Desktop_SelectAllDevices, Desktop_SelectAllGraphs, Desktop_DeleteLumIcon});
    edit->addSeparator();
    edit->addAction(Desktop_Preferences);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addActions({Desktop_ViewToolbar, Desktop_ShowData});
    view->addSeparator();
    view->addAction(Desktop_ShowLumIconWindow);
    view->addSeparator();
    view->addActions({Desktop_LargeIcons, Desktop_SmallIcons});
    view->addSeparator();
    QMenu* arrange = view->addMenu(QStringLiteral("Arrange &Icons"));
    arrange->addActions({Desktop_SortByItemName, Desktop_SortByPortName, Desktop_SortByConnection});
    // The submenu is hidden, but its actions and their handlers still exist.
    arrange->menuAction()->setVisible(false);
    view->addSeparator();
    QAction* debugItem = view->addAction(Desktop_Debug->text());
    debugItem->setVisible(false);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addActions({Desktop_HelpContents, Desktop_HelpAbout});

    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Icons only at 22x22; the captions show as tooltips.
    ToolBar1->setIconSize(QSize(22, 22));
    // Style pixmaps are set on the actions, so the same icon shows wherever the action appears.
    const struct {
        QAction* action;
        QStyle::StandardPixmap picture;
    } pictures[] = {
        {Desktop_OpenFile, QStyle::SP_DirOpenIcon},
        {Desktop_Connect, QStyle::SP_DriveNetIcon},
        {Desktop_Reconnect, QStyle::SP_BrowserReload},
        {Desktop_Disconnect, QStyle::SP_BrowserStop},
        {Desktop_AcquireOnce, QStyle::SP_MediaPlay},
        {Desktop_AcquireContinuous, QStyle::SP_MediaSeekForward},
        {Desktop_StopCollect, QStyle::SP_MediaStop},
        {Desktop_LumExplorer, QStyle::SP_DirHomeIcon},
        {Desktop_Setup, QStyle::SP_ComputerIcon},
        {Desktop_CalFiles, QStyle::SP_FileDialogContentsView},
        {Desktop_LargeIcons, QStyle::SP_FileDialogListView},
        {Desktop_SmallIcons, QStyle::SP_FileDialogDetailedView},
        {Desktop_ShowData, QStyle::SP_FileDialogInfoView},
    };
    for (const auto& p : pictures)
        p.action->setIcon(style()->standardIcon(p.picture));
    ToolBar1->setMovable(false);
    ToolBar1->addAction(Desktop_OpenFile);
    ToolBar1->addSeparator();
    ToolBar1->addActions({Desktop_Connect, Desktop_Reconnect, Desktop_Disconnect});
    ToolBar1->addSeparator();
    ToolBar1->addActions({Desktop_AcquireOnce, Desktop_AcquireContinuous, Desktop_StopCollect,
        Desktop_LumExplorer, Desktop_Setup});
    ToolBar1->addSeparator();
    ToolBar1->addAction(Desktop_CalFiles);
    ToolBar1->addSeparator();
    ToolBar1->addActions({Desktop_LargeIcons, Desktop_SmallIcons, Desktop_ShowData});

    // The icons' context menu. LumIconPopupMenuPopup adds the selected devices' submenus to it
    // each time it opens.
    LumIconPopupMenu = new QMenu(this);
    LumIconPopupMenu->setObjectName(QStringLiteral("LumIconPopupMenu"));
    LumIconPopupMenu->addAction(Desktop_NewDiskMemory);
    LumIconPopupMenu->addSeparator();
    LumIconPopupMenu->addActions({Desktop_Connect, Desktop_Reconnect, Desktop_Disconnect});
    LumIconPopupMenu->addSeparator();
    LumIconPopupMenu->addActions({Desktop_AcquireOnce, Desktop_AcquireContinuous, Desktop_StopCollect,
        Desktop_LumExplorer, Desktop_Setup});
    LumIconPopupMenu->addSeparator();
    LumIconPopupMenu->addActions({Desktop_ShowLumIconWindow, Desktop_DeleteLumIcon});
}

QAction* TLumDesktopForm::action(const QString& objectName) const
{
    // Null when no action has that object name.
    return findChild<QAction*>(objectName);
}

// Works out every action's enabled state again from a fresh count. Example: a single device that
// is closed, idle and unselected enables Connect, Reconnect and the acquire group, and disables
// Disconnect and Stop Sampling, because selectedOpen is 0 and onlyOpen is false.
void TLumDesktopForm::LumIconViewSelectItem()
{
    const Counts c = countIcons(icons_.get());
    const bool one = c.devices == 1;
    const bool onlyOpen = c.onlyDevice && c.onlyDevice->isConnected();
    Desktop_NewDiskMemory->setEnabled(c.selectedOpen >= 1 && c.selectedIdle >= 1);
    Desktop_DeleteLumIcon->setEnabled(c.selectedDevices + c.selectedGraphs >= 1 && c.selectedInUse == 0);
    // With at most one device and none busy, Connect works even with nothing selected, because
    // ensureSelection then creates or selects the device.
    Desktop_Connect->setEnabled((c.devices < 2 && c.busy == 0) || c.selectedIdle >= 1);
    Desktop_Reconnect->setEnabled(
        (one && !onlyOpen && c.busy == 0) || (c.selectedClosed >= 1 && c.selectedIdle >= 1));
    Desktop_Disconnect->setEnabled(
        (one && onlyOpen && c.busy == 0) || (c.selectedOpen >= 1 && c.selectedIdle >= 1));
    // one lets a lone idle device be used without being selected.
    const bool instrument = (one && c.busy == 0) || c.selectedIdle >= 1;
    for (QAction* a : {Desktop_AcquireOnce, Desktop_AcquireContinuous, Desktop_LogOnce, Desktop_LogContinuous,
             Desktop_LumExplorer})
        a->setEnabled(instrument);
    // A lone device enables Stop Sampling while it is connected, selected or not.
    Desktop_StopCollect->setEnabled(one ? (onlyOpen || c.selectedOpen >= 1) : c.selectedOpen >= 1);
    // Set Up needs a selected graph, or a connected device somewhere together with a selected idle
    // device.
    Desktop_Setup->setEnabled(c.selectedGraphs >= 1 || (c.open >= 1 && c.selectedIdle >= 1));
    Desktop_SelectAllDevices->setEnabled(c.devices >= 1);
    Desktop_SelectAllGraphs->setEnabled(c.graphs >= 1);
    Desktop_ShowLumIconWindow->setEnabled(one || c.selectedDevices >= 1 || c.selectedGraphs >= 1);
}

void TLumDesktopForm::ensureSelection()
{
    // No devices starts the New Device dialog; exactly one gets selected; with two or more the
    // selection is left as it is.
    const Counts c = countIcons(icons_.get());
    if (c.devices == 0)
        Desktop_NewDeviceExecute();
    else if (c.onlyDevice)
        c.onlyDevice->setSelected(true);
}

void TLumDesktopForm::LumIconPopupMenuPopup()
{
    // New Graph is enabled when a selected device has data, or when nothing is selected and the
    // loaded data is not empty.
    bool haveData = false;
    const std::vector<TDevice*> selected = selectedDevices();
    for (TDevice* device : selected)
        haveData = haveData || (device->getDataSets() && device->getDataSets()->count() > 0);
    // A selected graph counts too, so selecting only graphs whose data sit nowhere else disables
    // New Graph.
    const bool anySelected = !selected.empty() || (icons_ && icons_->getFirst(iconAny, true));
    Desktop_NewGraph->setEnabled(haveData || (!anySelected && dataCollection && dataCollection->count() > 0));

    // The device menus are the popup's only submenus. Taken from the popup
    // itself, never from a list kept aside: a menu made anew has deleted the
    // old one, and its action has left the popup with it.
    for (QAction* a : LumIconPopupMenu->actions())
        if (a->menu())
            LumIconPopupMenu->removeAction(a);
    // Above the separator over "Show Item Window".
    const QList<QAction*> fixed = LumIconPopupMenu->actions();
    // One before Show Item Window is the separator above it. If the action were missing, the index
    // would be -2 and value() would return null, which makes insertMenu append.
    QAction* before = fixed.value(fixed.indexOf(Desktop_ShowLumIconWindow) - 1);
    // Submenus are matched to selected devices by title against the device name.
    for (QMenu* menu : deviceMenus_)
        for (TDevice* device : selected)
            if (menu->title() == device->getName())
                LumIconPopupMenu->insertMenu(before, menu);
}

// With the dialog, the result is the device's connected state once the dialog closes. Without it,
// the stored settings are used, and a failure asks whether to connect anyway, retry through the
// dialog, or cancel.
bool TLumDesktopForm::connectDevice(TDevice* device, bool withDialog)
{
    if (withDialog) {
        if (!Form_Connect || !Form_Connect->setDevice(device, device->getItemForm()))
            return false;
        // The dialog connects the device itself (or leaves it to connect later).
        Form_Connect->exec();
        LumIconViewSelectItem();
        return device->isConnected();
    }
    // The stored port and baud rate, through the same sequence as the
    // dialog's Connect: a reconnected instrument is identified and brought up
    // as a freshly connected one.
    TDeviceGuard guard(device);
    ConnectOutcome outcome = ConnectOutcome::DeviceGone;
    {
        // The busy cursor covers only the connect, so it is gone before the question box opens.
        TBusyCursor busy;
        outcome = connectAndIdentify(device, false);
    }
    // A lost line, or a Disconnect under way or started meanwhile, is not
    // asked about: the user has been told, or disconnected it themselves.
    if (guard && (outcome == ConnectOutcome::NotConnected || outcome == ConnectOutcome::NotIdentified)) {
        const int answer = askQuestion(QStringLiteral("Failure to Connect to ") + device->getDeviceType()
                + QStringLiteral(".  Connect Anyway?"),
            QStringLiteral("Confirm"), ButtonYes | ButtonCancel | ButtonRetry);
        // Yes connects anyway; Retry and Cancel both disconnect first, and only Retry goes on to
        // the dialog.
        if (guard && answer == ButtonYes) {
            connectAnyway(device);
        } else if (guard) {
            device->disconnect();
            // The retry uses the dialog path, which makes no further recursive call.
            if (guard && answer == ButtonRetry)
                return connectDevice(device, true);
        }
    }
    LumIconViewSelectItem();
    return guard && guard->isConnected();
}

// Returns early when there is no connect form, the form refuses a new device, or the dialog is not
// accepted.
void TLumDesktopForm::Desktop_NewDeviceExecute()
{
    // The dialog makes the device of the chosen type and connects it.
    if (!Form_Connect || !Form_Connect->setDevice(nullptr, nullptr)
        || Form_Connect->exec() != QDialog::Accepted)
        return;
    // An accepted dialog that made no device changes nothing else.
    if (!Form_Connect->getDevice())
        return;
    // Marks the desktop as changed, then rebuilds the device menus, sorts the views and updates
    // the actions.
    desktopModified = true;
    addMenusToDesktop();
    sortViews();
    LumIconViewSelectItem();
}

void TLumDesktopForm::Desktop_NewGraphExecute()
{
    // Graphs come from the graph layer's factory; without it there are none.
    TLumIcon* graph
        = icons_ ? icons_->createIcon(QStringLiteral("New Graph"), iconGraph, QString()) : nullptr;
    // Null when there is no icon collection or the factory made no graph.
    if (!graph)
        return;
    // Each selected device that has data sets adds them to the new graph.
    for (TDevice* device : selectedDevices())
        if (device->getDataSets())
            if (auto* asGraph = dynamic_cast<IGraph*>(graph))
                device->getDataSets()->addToGraph(asGraph);
    // The graph's window is shown with its actions updated, when it has one.
    if (IItemForm* window = graph->getItemWindow()) {
        window->updateActions();
        window->placement().setPlacementVisible(true);
    }
    LumIconViewSelectItem();
}

// Devices without a port or a terminal form, or whose form lacks the action, are skipped.
void TLumDesktopForm::Desktop_NewDiskMemoryExecute()
{
    // The terminal window's own action does the work.
    for (TDevice* device : selectedDevices())
        if (device->hasPort() && device->getItemForm())
            if (QObject* form = device->getItemForm()->getForm())
                if (auto* a = form->findChild<QAction*>(QStringLiteral("Terminal_NewDiskMemory")))
                    a->trigger();
}

void TLumDesktopForm::Desktop_OpenFileExecute()
{
    const std::vector<TDevice*> selected = selectedDevices();
    // The first selected device, or null when none is selected.
    openDataFilesInto(nullptr, selected.empty() ? nullptr : selected.front(), false);
}

void TLumDesktopForm::Desktop_CalCompareExecute()
{
    if (CalWizardForm)
        CalWizardForm->exec();
}

void TLumDesktopForm::Desktop_ConnectExecute()
{
    // Runs before HeldSelection lists the selection, so a lone device it selects is included.
    ensureSelection();
    // The temporary lives for the whole loop, so every device stays held until the last has been
    // handled.
    for (TDevice* device : HeldSelection())
        if (device->hasPort())
            connectDevice(device, true);
}

void TLumDesktopForm::Desktop_ReconnectExecute()
{
    ensureSelection();
    // A device whose Disconnect is under way counts as not connected: its
    // Reconnect tells the user why it cannot connect now.
    for (TDevice* device : HeldSelection())
        if (device->hasPort() && !device->isConnected())
            connectDevice(device, false);
}

void TLumDesktopForm::Desktop_DisconnectExecute()
{
    ensureSelection();
    // Every selected device is told to disconnect, with or without a port.
    for (TDevice* device : HeldSelection())
        device->disconnect();
    LumIconViewSelectItem();
}

// Connects a closed device without the dialog and runs the command only if it is connected
// afterwards; baseCommand may give null.
void TLumDesktopForm::runBaseCommand(int id)
{
    ensureSelection();
    for (TDevice* device : HeldSelection()) {
        if (!device->hasPort())
            continue;
        if (!device->isConnected())
            connectDevice(device, false);
        if (device->isConnected())
            if (TCommand* command = device->baseCommand(id))
                device->runMenuCommand(command);
    }
}

// Only connected devices get the stop command.
void TLumDesktopForm::Desktop_StopCollectExecute()
{
    ensureSelection();
    for (TDevice* device : HeldSelection())
        if (device->isConnected())
            if (TCommand* command = device->baseCommand(idStopCollection))
                device->runMenuCommand(command);
}

// Unlike runBaseCommand, the directory command is sent after the connect attempt whatever its
// result.
void TLumDesktopForm::Desktop_LumExplorerExecute()
{
    ensureSelection();
    for (TDevice* device : HeldSelection()) {
        if (!device->hasPort())
            continue;
        if (!device->isConnected())
            connectDevice(device, false);
        if (TCommand* command = device->baseCommand(idGetDirectory))
            device->buildAndSendCommand(command, QString(), QString(), 0, false);
    }
}

// ensureSelection runs only when nothing at all is selected; Setup then runs on every selected
// icon, graphs included.
void TLumDesktopForm::Desktop_SetupExecute()
{
    if (!icons_)
        return;
    if (!icons_->getFirst(iconAny, true))
        ensureSelection();
    for (TLumIcon* icon = icons_->getFirst(iconAny, true); icon; icon = icons_->getNext(icon, iconAny, true))
        icon->Setup();
}

// Selects every icon of the kind, selected or not, after clearing the view's selection.
void TLumDesktopForm::selectAllOfKind(uint8_t kind)
{
    if (!icons_)
        return;
    visibleModel_.selectionModel()->clearSelection();
    for (TLumIcon* icon = icons_->getFirst(kind, false); icon; icon = icons_->getNext(icon, kind, false))
        icon->setSelected(true);
}

void TLumDesktopForm::Desktop_SelectAllDevicesExecute()
{
    selectAllOfKind(iconDevice);
}

void TLumDesktopForm::Desktop_SelectAllGraphsExecute()
{
    selectAllOfKind(iconGraph);
}

// Does nothing without a configuration. Passes whenInstrumentsMayGo three message parts and the
// code that opens the file.
void TLumDesktopForm::openAnotherConfiguration()
{
    if (!config_)
        return;
    whenInstrumentsMayGo({QStringLiteral("Opening another desktop file stops it."),
                             QStringLiteral("The other desktop file opens once it has ended; whatever else "
                                            "runs stops now."),
                             QStringLiteral("Open it anyway?")},
        [this] {
            // The data are asked about once a file is chosen; declines given for a
            // desktop that then stays (the file did not load) hold no more.
            QList<TDataSet*> declined;
            // Waits for stopped runs before asking about the data on show, and gathers the sets
            // the user declines to let go.
            const auto mayLetGo = [this, &declined] {
                waitForStoppedRuns();
                return askToLetShownDataGo(&declined);
            };
            if (!config_->openConfiguration(mayLetGo)) {
                if (dataCollection)
                    dataCollection->keepDeclined(declined);
                return;
            }
            // After a load, the device menus are rebuilt, the views sorted and the actions
            // updated.
            addMenusToDesktop();
            sortViews();
            LumIconViewSelectItem();
        });
}

// The order is: collect the selected devices, refuse if any is in use or its windows wait, refuse
// if any graph may not go, ask about data, and only then delete. Any refusal keeps the whole
// selection.
void TLumDesktopForm::Desktop_DeleteLumIconExecute()
{
    if (!icons_)
        return;
    // A device's data sets die with it: their unsaved records are asked about
    // first, while keeping the device still keeps them. One the user does not
    // let go (its save was cancelled or failed) keeps the whole selection.
    QList<TDevice*> devices;
    for (TLumIcon* icon = icons_->getFirst(iconDevice, true); icon;
         icon = icons_->getNext(icon, iconDevice, true))
        if (auto* device = dynamic_cast<TDevice*>(icon))
            devices.append(device);
    // An instrument at work stays: what it waits for returns to it.
    for (TDevice* device : devices)
        if (device->isInUse() || windowsWait(device)) {
            // The message names only the first busy instrument found.
            showMessage(QStringLiteral("The instrument ") + device->getName()
                    + QStringLiteral(" is still busy. Stop it, or let it finish, before deleting it."),
                QStringLiteral("Lumora"), MessageIcon::Information);
            return;
        }
    // So does a graph whose window's own code waits (a file read into it).
    for (TLumIcon* icon = icons_->getFirst(iconGraph, true); icon;
         icon = icons_->getNext(icon, iconGraph, true))
        if (!TGraphForm::mayDelete(icon))
            return;
    if (!TDevice::askToLetDataGo(devices))
        return;
    // Deletes every selected icon, graphs and devices alike.
    icons_->deleteSelected();
    addMenusToDesktop();
    LumIconViewSelectItem();
}

void TLumDesktopForm::Desktop_PreferencesExecute()
{
    if (PreferencesWindow)
        PreferencesWindow->exec();
}

void TLumDesktopForm::Desktop_ShowDataExecute()
{
    if (!DataForm)
        return;
    // Raised as well as shown, so a window that is already open comes to the front.
    DataForm->show();
    DataForm->raise();
    // Null here; showDataOf passes a graph's data sets instead.
    DataForm->fillDataSetCombo(nullptr);
}

void TLumDesktopForm::showDataOf(TLumIcon* graph)
{
    if (!DataForm)
        return;
    // Reuses the plain Show Data step first, then refills the combo below.
    Desktop_ShowDataExecute();
    // A graph's table shows that graph's data, not the set shown before.
    if (TDataCollection* sets = graph ? graph->getDataSets() : nullptr; sets && sets->count() > 0)
        DataForm->fillDataSetCombo(sets);
}

void TLumDesktopForm::Desktop_ShowLumIconWindowExecute()
{
    if (!icons_)
        return;
    const Counts c = countIcons(icons_.get());
    // A lone device is selected when nothing is, so the action works without a selection.
    if (c.onlyDevice && !icons_->getFirst(iconAny, true))
        c.onlyDevice->setSelected(true);
    for (TLumIcon* icon = icons_->getFirst(iconAny, true); icon;
         icon = icons_->getNext(icon, iconAny, true)) {
        IItemForm* window = icon->getItemWindow();
        if (!window)
            continue;
        // Each selected icon's window is shown, restored from minimised, raised, and has its
        // actions updated.
        window->placement().setPlacementVisible(true);
        if (auto* widget = qobject_cast<QWidget*>(window->getForm())) {
            widget->showNormal();
            widget->raise();
        }
        window->updateActions();
    }
}

void TLumDesktopForm::Desktop_DebugExecute()
{
    // The debug memo and the hidden view are shown or hidden together, and debugEnabled follows
    // their state.
    const bool show = !MemoDebug->isVisible();
    MemoDebug->setVisible(show);
    HiddenView->setVisible(show);
    debugEnabled = show;
}

void TLumDesktopForm::Desktop_HelpAboutExecute()
{
    if (AboutBox)
        AboutBox->exec();
}

} // namespace lumora
