/*
 * Builds the explorer window and keeps its settings. One four-column item model (name, size, type,
 * modified) is shown either by a list view for the three icon styles or by a tree view for the
 * details style. Both views share one row selection model and sit in a stacked widget that
 * setViewStyle switches. The constructor builds the views, then the actions, then reads the
 * settings, and only then applies the view style and placement, since each step works on what the
 * one before made. Each action's handler runs while a TWindowWait for this window is held. Closing
 * saves the style, the partition and the text editor, and registerExplorerWindow makes this form
 * the kind of explorer the device layer creates.
 */
#include "devices/ui/LumExplorer.h"

#include "base/Global.h"
#include "base/ui/WindowWait.h"
#include "devices/DeviceProcessing.h"
#include "frame/ui/AboutBox.h"
#include "frame/ui/WinMenuItem.h"
#include "platform/RegDef.h"
#include "platform/RowSelectionModel.h"
#include "platform/ui/WidgetPlacement.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>

namespace lumora {

namespace {

// One section name serves the settings read and written here and the saved window placement, so
// both are stored together.
const QString settingsSection = QStringLiteral("DeviceExplorer");

} // namespace

// ---- the window

TLumExplorerForm::TLumExplorerForm(TDevice* device) : QMainWindow(nullptr), device_(device)
{
    setWindowTitle(QStringLiteral("Explorer"));
    resize(560, 360);
    // With no device both filters are empty strings.
    dataFileFilter_ = device ? device->dataFileFilter : QString();
    commandFileFilter_ = device ? device->commandFileFilter : QString();
    // The download folder is a subfolder of the data directory, and the trailing separator keeps
    // the two names from running together. mkpath makes it, with any missing parents, before a
    // drag or an open needs it.
    downloadFolder_ = addTrailingBackslash(getDataDir()) + QStringLiteral("Download/");
    QDir().mkpath(downloadFolder_);
    // The order matters: Select All and the view-style actions use details_ and the stack, and
    // readSettings must set viewStyle_ before setViewStyle applies it.
    buildViews();
    buildActions();
    readSettings();
    setViewStyle(viewStyle_);
    restoreFormPlacement(this, settingsSection, false, true);

    // What the instrument cannot do is not offered.
    const bool folders = device && device->explorerCapabilities[explorerNewFolderFlag]
        && device->deviceType != QLatin1String("Nereon");
    // Partition management needs both folder support and scripts. A null device hides all three
    // actions.
    const bool scripts = device && device->scriptsSupported;
    Explorer_NewFolder->setVisible(folders);
    Explorer_ManagePartitions->setVisible(folders && scripts);
    Explorer_NewScript->setVisible(scripts);
}

// The model, labels and menus have this window as their Qt parent, and the views are owned through
// the stacked widget, so nothing is deleted by hand.
TLumExplorerForm::~TLumExplorerForm() = default;

void TLumExplorerForm::buildViews()
{
    // The model starts with no rows. The listing fills the rows, and the columns are fixed at
    // four.
    model_ = new QStandardItemModel(0, 4, this);
    model_->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"), QStringLiteral("Modified")});
    // The size header is right-aligned, as numbers are.
    model_->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The icon views show the name column only: a click there selects the
    // file's whole row, as the actions read it.
    selection_ = new RowSelectionModel(model_, this);

    // Explorer_NewFolderExecute checks the typed name against the children of this tree's current
    // item, or of its first top-level item.
    TreeView1 = new QTreeWidget(this); // the folder tree: kept, never shown
    TreeView1->setHeaderHidden(true);
    TreeView1->hide();

    // No parent is given here: adding the view to the stacked widget below takes ownership of it.
    details_ = new QTreeView;
    details_->setModel(model_);
    details_->setSelectionModel(selection_);
    details_->setRootIsDecorated(false);
    details_->setUniformRowHeights(true);
    details_->setAllColumnsShowFocus(true);
    details_->header()->setSectionsClickable(true);
    details_->header()->setSortIndicatorShown(true);
    // A header click passes the clicked column's index to ListView1ColumnClick.
    connect(details_->header(), &QHeaderView::sectionClicked, this, &TLumExplorerForm::ListView1ColumnClick);

    icons_ = new QListView;
    icons_->setModel(model_);
    icons_->setSelectionModel(selection_);
    icons_->setModelColumn(0);
    icons_->setResizeMode(QListView::Adjust);

    // The icons view goes in at index 0 and the details view at index 1. setViewStyle switches by
    // widget, not by index.
    stack_ = new QStackedWidget(this);
    stack_->addWidget(icons_);
    stack_->addWidget(details_);
    setCentralWidget(stack_);

    // Both views get the same setup, so changing the style does not change how selection, drops or
    // menus behave.
    for (QAbstractItemView* view :
        {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // With no edit triggers, a name becomes editable only through Explorer_RenameExecute,
        // which calls edit() itself.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        // The filter on each viewport handles drag start, the drop-target highlight and drops.
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, [this] {
            const TWindowWait wait(this);
            ListView1DblClick();
        });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
            // The items are shown or hidden for the current selection before the menu opens. exec
            // blocks until the menu closes.
            PopupMenu1Popup();
            PopupMenu1->exec(view->viewport()->mapToGlobal(at));
        });
        // An editor closed without a new name (Escape) leaves the name as
        // it was; one that took a new name has changed the item first.
        connect(view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
            // The item is made read-only again with the model's signals blocked, so the
            // itemChanged handler below does not take this as a rename.
            if (QStandardItem* item = editingRow_ >= 0 ? model_->item(editingRow_, 0) : nullptr) {
                const QSignalBlocker block(model_);
                item->setEditable(false);
            }
            // A value of -1 means no name is being edited.
            editingRow_ = -1;
            setEditing(false);
        });
    }
    // The name the editor gave (with Enter, or as the editor lost the focus
    // to a click elsewhere). The rename waits for the instrument: it is
    // started from the event loop, once the editor has closed, since a
    // listing that arrives meanwhile replaces the rows the editor was on.
    connect(model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        // Painting a drop target also changes items and so fires this signal. For example, with
        // editingRow_ 2 and entry "A.TXT", an item text still "A.TXT", or any change in another
        // row or column, is ignored.
        if (item->column() != 0 || item->row() != editingRow_ || editingRow_ < 0
            || editingRow_ >= static_cast<int>(entries_.size())
            || item->text() == entries_[static_cast<std::size_t>(editingRow_)].name)
            return; // not a new name (the row painted as a drop target, say)
        // editingRow_ is cleared before queueing, so a second change to the same item is not
        // queued again. The row and the new text are captured by value.
        const int row = editingRow_;
        editingRow_ = -1;
        QTimer::singleShot(0, this, [this, row, name = item->text()] {
            const TWindowWait wait(this);
            ListView1Edited(row, name);
        });
    });

    // These are the four status-bar panels, with fixed widths in pixels. The array has exactly
    // four slots, matching the loop.
    const int widths[4] = {100, 100, 150, 150};
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setFixedWidth(widths[i]);
        statusBar()->addWidget(panels_[i]);
    }
}

void TLumExplorerForm::buildActions()
{
    // Every action may wait (a transfer, a file read into a graph): the
    // instrument, and with it this window, stays until it has returned.
    const auto make = [this](const QString& caption, const QString& hint, auto slot) {
        auto* action = new QAction(caption, this);
        action->setStatusTip(hint);
        // Without a hint, the tooltip is the caption with its & mnemonic marks removed, so
        // "&Toolbar" becomes "Toolbar". The copy is needed because remove changes the string in
        // place.
        action->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
        connect(action, &QAction::triggered, this, [this, slot] {
            const TWindowWait wait(this);
            slot();
        });
        return action;
    };
    Explorer_NewFolder = make(
        QStringLiteral("New &Folder"), QStringLiteral("New folder"), [this] { Explorer_NewFolderExecute(); });
    Explorer_NewScript = make(
        QStringLiteral("New &Script"), QStringLiteral("New script"), [this] { Explorer_NewScriptExecute(); });
    Explorer_ManagePartitions = make(QStringLiteral("Manage &Partitions"),
        QStringLiteral("Manage partitions"), [this] { Explorer_ManagePartitionsExecute(); });
    Explorer_SendFile = make(QStringLiteral("&Send File to Instrument"),
        QStringLiteral("Send file to device"), [this] { Explorer_SendFileExecute(); });
    Explorer_GetFile = make(QStringLiteral("&Get File(s) from Instrument"),
        QStringLiteral("Get file from device"), [this] { Explorer_GetFileExecute(); });
    Explorer_Delete = make(
        QStringLiteral("&Delete"), QStringLiteral("Delete file"), [this] { Explorer_DeleteExecute(); });
    // setEditing removes this shortcut while a name is edited and puts it back afterwards.
    Explorer_Delete->setShortcut(QKeySequence::Delete);
    Explorer_Rename
        = make(QStringLiteral("Rename"), QStringLiteral("Rename file"), [this] { Explorer_RenameExecute(); });
    QAction* close
        = make(QStringLiteral("&Close"), QStringLiteral("Close device explorer"), [this] { this->close(); });
    QAction* selectAll = make(
        QStringLiteral("Select &All"), QStringLiteral("Select all"), [this] { details_->selectAll(); });
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // The toggle actions' own slots do nothing: their effect comes from the toggled connections
    // made below.
    QAction* viewToolbar = make(QStringLiteral("&Toolbar"), QString(), [] {});
    QAction* viewStatusBar = make(QStringLiteral("Status &Bar"), QString(), [] {});
    // The index in this array is the style number setViewStyle takes: 0 large icons, 1 small
    // icons, 2 list, 3 details.
    QAction* views[4] = {
        make(QStringLiteral("Lar&ge Icons"), QString(), [this] { setViewStyle(0); }),
        make(QStringLiteral("S&mall Icons"), QString(), [this] { setViewStyle(1); }),
        make(QStringLiteral("&List"), QString(), [this] { setViewStyle(2); }),
        make(QStringLiteral("&Details"), QString(), [this] { setViewStyle(3); }),
    };
    Explorer_Refresh = make(QStringLiteral("Refresh"), QStringLiteral("Refresh directory contents"),
        [this] { Explorer_RefreshExecute(); });
    Explorer_Refresh->setShortcut(QKeySequence(Qt::Key_F5));
    Explorer_OpenFile = make(QStringLiteral("Open in New Graph"), QStringLiteral("Open file in new graph"),
        [this] { Explorer_OpenFileExecute(); });
    Explorer_OpenScript = make(QStringLiteral("Open File in Script Editor"), QStringLiteral("Open script"),
        [this] { Explorer_OpenScriptExecute(); });
    Explorer_RunScript = make(
        QStringLiteral("&Run Script"), QStringLiteral("Run script"), [this] { Explorer_RunScriptExecute(); });
    QAction* about = make(QStringLiteral("About Lumora"), QStringLiteral("Show About Lumora window"), [] {
        if (AboutBox)
            AboutBox->exec();
    });
    for (QAction* action : {Explorer_Delete, selectAll, Explorer_Refresh})
        action->setShortcutContext(Qt::WindowShortcut);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // Explorer_Delete appears in the File menu, the Edit menu, the toolbar and the popup menu: one
    // action, so its shortcut and visibility stay the same everywhere.
    file->addActions({Explorer_NewFolder, Explorer_NewScript, Explorer_ManagePartitions, Explorer_SendFile,
        Explorer_GetFile, Explorer_Delete, Explorer_Rename});
    file->addSeparator();
    file->addAction(close);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(Explorer_Delete);
    edit->addSeparator();
    edit->addAction(selectAll);
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addActions({viewToolbar, viewStatusBar});
    view->addSeparator();
    view->addActions({views[0], views[1], views[2], views[3], Explorer_Refresh});
    helpMenu_ = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu_->addAction(about);

    QToolBar* toolBar = addToolBar(QStringLiteral("ToolBar1"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolBar->addActions({close, Explorer_NewFolder, Explorer_NewScript});
    toolBar->addSeparator();
    toolBar->addAction(Explorer_Delete);
    toolBar->addSeparator();
    toolBar->addActions({views[0], views[1], views[2], views[3]});

    // Both toggles start checked, matching the visible toolbar and status bar. Since they are
    // checked before the connections below, no toggled signal fires at start.
    for (QAction* toggle : {viewToolbar, viewStatusBar}) {
        toggle->setCheckable(true);
        toggle->setChecked(true);
    }
    connect(viewToolbar, &QAction::toggled, toolBar, &QWidget::setVisible);
    connect(viewStatusBar, &QAction::toggled, statusBar(), &QWidget::setVisible);

    PopupMenu1 = new QMenu(this);
    // The popup has its own action for the same handler because its wording differs. The
    // connection below makes it follow Explorer_OpenScript's visibility, which PopupMenu1Popup
    // sets.
    QAction* popupOpenScript = make(QStringLiteral("Open Script in Script Editor"),
        QStringLiteral("Open script"), [this] { Explorer_OpenScriptExecute(); });
    PopupMenu1->addActions({Explorer_OpenFile, Explorer_GetFile, Explorer_SendFile, Explorer_RunScript,
        popupOpenScript, Explorer_Delete, Explorer_Rename, Explorer_Refresh});
    connect(Explorer_OpenScript, &QAction::changed, popupOpenScript,
        [this, popupOpenScript] { popupOpenScript->setVisible(Explorer_OpenScript->isVisible()); });
}

void TLumExplorerForm::readSettings()
{
    TRegDef reg;
    // If the settings cannot be opened, the member defaults stay: details view, partition 0 and no
    // text editor.
    if (!openSettingsForReading(reg, settingsSection))
        return;
    // Values from elsewhere may be anything: out of range means the default.
    const int style = reg.readIntegerDef(QStringLiteral("ViewStyle"), 3);
    // A stored 7 or -1 gives 3, the details view.
    viewStyle_ = style >= 0 && style <= 3 ? style : 3;
    const int partition = reg.readIntegerDef(QStringLiteral("MaxPartition"), 0);
    // The range 0 to 23 matches the drive letters C to Z used by Explorer_ManagePartitionsExecute
    // ('C' + 23 is 'Z').
    maxPartition_ = partition >= 0 && partition <= 23 ? partition : 0;
    textEditor_ = reg.readStringDef(QStringLiteral("TextEditor"), QString());
}

void TLumExplorerForm::writeSettings() const
{
    TRegDef reg;
    // If the key cannot be opened, nothing is saved.
    if (!reg.openKey(settingsKeyPath(programVersion, settingsSection), true))
        return;
    reg.writeInteger(QStringLiteral("ViewStyle"), viewStyle_);
    reg.writeInteger(QStringLiteral("MaxPartition"), maxPartition_);
    reg.writeString(QStringLiteral("TextEditor"), textEditor_);
}

void TLumExplorerForm::setViewStyle(int style)
{
    // An out-of-range style is pulled to the nearest end: 5 gives 3 and -2 gives 0.
    viewStyle_ = std::clamp(style, 0, 3);
    if (viewStyle_ == 3) {
        stack_->setCurrentWidget(details_);
        for (int c = 0; c < 4; ++c)
            details_->resizeColumnToContents(c);
        // Each column is fitted to its contents, then widened by 12 pixels with a floor of 80. A
        // 50-pixel column becomes 80, and a 100-pixel one becomes 112.
        for (int c = 0; c < 4; ++c)
            details_->setColumnWidth(c, std::max(details_->columnWidth(c) + 12, 80));
        return;
    }
    stack_->setCurrentWidget(icons_);
    if (viewStyle_ == 0) {
        icons_->setViewMode(QListView::IconMode);
        icons_->setIconSize(QSize(32, 32));
        // A 96 by 64 grid cell leaves room for a wrapped name under each 32-pixel icon.
        icons_->setGridSize(QSize(96, 64));
        icons_->setWordWrap(true);
    } else {
        icons_->setViewMode(QListView::ListMode);
        icons_->setIconSize(QSize(16, 16));
        // An empty size clears the grid left by the large-icon style.
        icons_->setGridSize(QSize());
        // Small icons flow left to right in rows, and List flows top to bottom in columns. Both
        // wrap.
        icons_->setFlow(viewStyle_ == 1 ? QListView::LeftToRight : QListView::TopToBottom);
        icons_->setWrapping(true);
    }
}

QAbstractItemView* TLumExplorerForm::listView() const
{
    // This matches the choice setViewStyle makes for the stack.
    return viewStyle_ == 3 ? static_cast<QAbstractItemView*>(details_) : icons_;
}

// ---- showing and closing

void TLumExplorerForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The Window menu is made on the first show only, and only when a window list exists. It goes
    // just before Help.
    if (!windowMenuItem_ && windowsList) {
        windowMenuItem_ = new TWindowsMenuItem(this, menuBar());
        windowMenuItem_->setTitle(QStringLiteral("&Window"));
        menuBar()->insertMenu(helpMenu_->menuAction(), windowMenuItem_);
    }
    // Showing and hiding both rebuild the window menus.
    if (windowsList)
        windowsList->rebuildWindowMenus();
}

void TLumExplorerForm::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (windowsList)
        windowsList->rebuildWindowMenus();
}

void TLumExplorerForm::closeEvent(QCloseEvent* event)
{
    // Settings and placement are saved on every close, including one the device asks for through
    // closeWindow.
    writeSettings();
    saveFormPlacement(this, settingsSection);
    event->accept(); // hidden; the device deletes it
}

void registerExplorerWindow()
{
    // Each call makes a new form, and the unique_ptr hands its ownership to the caller in the
    // device layer.
    setExplorerFactory([](TDevice* device) { return std::make_unique<TLumExplorerForm>(device); });
}

} // namespace lumora
