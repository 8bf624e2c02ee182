#include "desktop/ui/DesktopForm.h"

#include "base/BusyCursor.h"
#include "base/Global.h"
#include "data/DataClasses.h"
#include "data/DataDialogs.h"
#include "desktop/Preferences.h"
#include "desktop/ui/ConfirmExistingForm.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/ConnectForm.h"
#include "devices/ui/TerminalForm.h"
#include "frame/IconClasses.h"
#include "frame/ui/WinMenuItem.h"
#include "graphs/GraphClasses.h"
#include "graphs/ui/GraphForm.h"
#include "link/PortClasses.h"
#include "link/ui/CommandMenu.h"
#include "platform/Dialogs.h"
#include "platform/RegDef.h"
#include "platform/ui/WidgetPlacement.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

namespace lumora {

TLumDesktopForm* LumDesktopForm = nullptr;

namespace {

const QStringList columnCaptions = {QStringLiteral("LumIcon"), QStringLiteral("Power"), QStringLiteral("Seq"),
    QStringLiteral("Data"), QStringLiteral("Seq"), QStringLiteral("Port"), QStringLiteral("Connection"),
    QStringLiteral("Host Channel")};

QString columnText(const IIconRow& row, int column)
{
    if (column == 0)
        return row.caption();
    const int sub = column - 1;
    return sub < IIconRow::subItemCount ? row.subItem(sub) : QString();
}

} // namespace

// ---- the icon views -----------------------------------------------------------

TLumIconView::TLumIconView(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setDragEnabled(true);
    setMovement(QListView::Free); // rows are moved about; the drag shows their pictures
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    setUniformItemSizes(false);
}

QString TLumIconView::tipText(const IIconRow& row)
{
    QString text = row.caption();
    for (int i = 0; i < IIconRow::subItemCount; ++i)
        text += QLatin1Char('\n') + row.subItem(i);
    return text;
}

bool TLumIconView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        auto* model = dynamic_cast<TIconListModel*>(this->model());
        const IIconRow* row = model ? model->rowOf(indexAt(help->pos())) : nullptr;
        if (row)
            QToolTip::showText(help->globalPos(), tipText(*row), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

bool TLumIconView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // A click on the one selected icon renames it. A click on one of several
    // selected icons selects it alone, and a click with Ctrl or Shift held
    // changes the selection, as on any other icon: a rename started there
    // would leave the selection as it was.
    if (trigger == SelectedClicked && event && event->type() == QEvent::MouseButtonRelease) {
        const bool modified
            = static_cast<QMouseEvent*>(event)->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        const QModelIndexList selected = selectionModel()->selectedRows();
        if (modified || selected.size() != 1 || selected.first().row() != index.row())
            return false;
    }
    return QListView::edit(index, trigger, event);
}

void TLumIconView::mousePressEvent(QMouseEvent* event)
{
    pressedAt_ = event->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
    QListView::mousePressEvent(event);
}

void TLumIconView::dropEvent(QDropEvent* event)
{
    // The view's own icons dropped on it move by the mouse's way. The list
    // view's own move takes every selected index, and a row is selected in
    // all its columns: those the view does not show have no place, and the
    // icons went astray.
    const auto* icons = dynamic_cast<const TIconListModel*>(model());
    if (!icons || !icons->isDragFromHere(event->mimeData()) || viewMode() != IconMode
        || movement() == Static) {
        QListView::dropEvent(event);
        return;
    }
    const QPoint offset
        = event->position().toPoint() + QPoint(horizontalOffset(), verticalOffset()) - pressedAt_;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (index.column() == modelColumn())
            setPositionForIndex(rectForIndex(index).topLeft() + offset, index);
    event->setDropAction(Qt::CopyAction); // the rows stay in the model
    event->accept();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

// ---- the window ---------------------------------------------------------------

TLumDesktopForm::TLumDesktopForm(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Lumora Desktop"));
    setObjectName(QStringLiteral("LumDesktopForm"));
    resize(760, 480);
    buildViews();
    createActions();
    buildMenus();
    Timer_LumDesktop.setInterval(200);
    connect(&Timer_LumDesktop, &QTimer::timeout, this, [this] {
        updateIconStates();
        // The devices change state inside their own waits and transfers,
        // with nobody to tell their windows.
        followDeviceStates();
        // Terminals and the connect dialog change the devices' states too; the
        // tick keeps the actions in step without their calling up to the desktop.
        LumIconViewSelectItem();
    });
    autoSaveTimer_.setSingleShot(true);
    connect(&autoSaveTimer_, &QTimer::timeout, this, &TLumDesktopForm::autoSave);
    setBusyCursorHook([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

TLumDesktopForm::~TLumDesktopForm()
{
    desktopModified.setListener({});
    shutDown();
    disconnectHooks();
    setBusyCursorHook({});
    setDebugSink({});
    deviceMenus_.clear();
    icons_.reset();
    iconCollection = nullptr;
    if (portArray == ports_.get())
        portArray = nullptr;
    ports_.reset();
    if (dataCollection == dataSets_.get())
        dataCollection = nullptr;
    dataSets_.reset();
    delete windowsList;
    windowsList = nullptr;
    if (LumDesktopForm == this)
        LumDesktopForm = nullptr;
}

void TLumDesktopForm::buildViews()
{
    visibleModel_.setColumnCaptions(columnCaptions);
    hiddenModel_.setColumnCaptions(columnCaptions);
    auto decoration = [this](int index) -> QVariant {
        return index >= 0 && index < pictures_.count() ? QVariant(pictures_.icon(index)) : QVariant();
    };
    visibleModel_.setDecorationSource(decoration);
    hiddenModel_.setDecorationSource(decoration);
    connect(&visibleModel_, &TIconListModel::captionEdited, this, &TLumDesktopForm::captionEdited);
    connect(&hiddenModel_, &TIconListModel::captionEdited, this, &TLumDesktopForm::captionEdited);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    viewStack_ = new QStackedWidget(central);
    LumIconView = new TLumIconView(viewStack_);
    LumIconView->setObjectName(QStringLiteral("LumIconView"));
    LumIconView->setModel(&visibleModel_);
    LumIconView->setSelectionModel(visibleModel_.selectionModel());
    DetailsView = new QTreeView(viewStack_);
    DetailsView->setObjectName(QStringLiteral("DetailsView"));
    DetailsView->setRootIsDecorated(false);
    DetailsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DetailsView->setContextMenuPolicy(Qt::CustomContextMenu);
    DetailsView->setModel(&visibleModel_);
    DetailsView->setSelectionModel(visibleModel_.selectionModel());
    DetailsView->header()->setSectionsClickable(true);
    viewStack_->addWidget(LumIconView);
    viewStack_->addWidget(DetailsView);
    layout->addWidget(viewStack_, 1);

    MemoDebug = new QPlainTextEdit(central);
    MemoDebug->setObjectName(QStringLiteral("MemoDebug"));
    MemoDebug->setReadOnly(true);
    MemoDebug->setMaximumBlockCount(5000);
    MemoDebug->hide();
    MemoDebug->installEventFilter(this);
    MemoDebug->viewport()->installEventFilter(this);
    layout->addWidget(MemoDebug);
    HiddenView = new TLumIconView(central);
    HiddenView->setObjectName(QStringLiteral("HiddenView"));
    HiddenView->setModel(&hiddenModel_);
    HiddenView->setSelectionModel(hiddenModel_.selectionModel());
    HiddenView->setMaximumHeight(120);
    HiddenView->hide();
    layout->addWidget(HiddenView);
    setCentralWidget(central);

    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(LumIconView),
             static_cast<QAbstractItemView*>(DetailsView), static_cast<QAbstractItemView*>(HiddenView)}) {
        connect(
            view, &QAbstractItemView::doubleClicked, this, [this] { Desktop_ShowLumIconWindowExecute(); });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            LumIconPopupMenuPopup();
            LumIconPopupMenu->exec(view->viewport()->mapToGlobal(pos));
        });
    }
    connect(DetailsView->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        setSortColumn(column);
        sortViews();
    });
    for (QItemSelectionModel* selection : {visibleModel_.selectionModel(), hiddenModel_.selectionModel()})
        connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { LumIconViewSelectItem(); });
    setViewStyle(vsIcon);
}

void TLumDesktopForm::setViewStyle(int style)
{
    viewStyle_ = style >= vsIcon && style <= vsReport ? style : vsIcon;
    switch (viewStyle_) {
    case vsIcon:
    case vsSmallIcon: {
        const int size = viewStyle_ == vsIcon ? largePictureSize : smallPictureSize;
        LumIconView->setViewMode(QListView::IconMode);
        LumIconView->setIconSize(QSize(size, size));
        LumIconView->setGridSize(QSize(size + 72, size + 40));
        LumIconView->setMovement(QListView::Free);
        break;
    }
    case vsList:
        LumIconView->setViewMode(QListView::ListMode);
        LumIconView->setIconSize(QSize(smallPictureSize, smallPictureSize));
        LumIconView->setGridSize(QSize());
        LumIconView->setMovement(QListView::Static);
        break;
    default:
        break;
    }
    DetailsView->setIconSize(QSize(smallPictureSize, smallPictureSize));
    viewStack_->setCurrentWidget(viewStyle_ == vsReport ? static_cast<QWidget*>(DetailsView) : LumIconView);
    if (viewStyle_ == vsReport)
        fitColumns();
    update();
}

QAbstractItemView* TLumDesktopForm::currentView() const
{
    return viewStyle_ == vsReport ? static_cast<QAbstractItemView*>(DetailsView) : LumIconView;
}

void TLumDesktopForm::fitColumns()
{
    // Columns that size to their contents, and those that also make room for their caption.
    QHeaderView* header = DetailsView->header();
    header->setMinimumSectionSize(40);
    for (int column : {0, 1, 3, 5, 6, 7}) {
        DetailsView->resizeColumnToContents(column);
        if (column >= 6)
            header->resizeSection(column,
                std::max(header->sectionSize(column),
                    header->fontMetrics().horizontalAdvance(columnCaptions[column]) + 24));
    }
    header->resizeSection(0, header->sectionSize(0) + 8);
}

void TLumDesktopForm::setSortColumn(int column)
{
    sortColumn_ = column >= 0 && column < columnCount ? column : 0;
}

bool TLumDesktopForm::rowLess(const IIconRow& a, const IIconRow& b, int column)
{
    return columnText(a, column).compare(columnText(b, column), Qt::CaseInsensitive) < 0;
}

void TLumDesktopForm::sortViews()
{
    const int column = sortColumn_;
    const auto less = [column](const IIconRow& a, const IIconRow& b) { return rowLess(a, b, column); };
    visibleModel_.sortRows(less);
    hiddenModel_.sortRows(less);
    // Free movement keeps positions of its own; a sort lays the rows out anew.
    if (LumIconView->viewMode() == QListView::IconMode)
        LumIconView->doItemsLayout();
    if (viewStyle_ == vsReport)
        fitColumns();
}

void TLumDesktopForm::updateIconStates()
{
    if (!icons_)
        return;
    for (TLumIcon* icon = icons_->getFirst(iconDevice, false); icon;
         icon = icons_->getNext(icon, iconDevice, false)) {
        auto* device = dynamic_cast<TDevice*>(icon);
        IIconRow* row = icon->getListItem();
        if (!device || !row || row->imageIndex() < 0)
            continue;
        int state = 0;
        if (device->isConnected()) {
            state = 1;
            // Read and cleared in one step: an arrival in between is never lost.
            // A script the instrument runs shows as busy too.
            if (device->getPort()->takeActivity() || device->scriptRunning())
                state = 2;
        }
        const int index = state + row->imageIndex() - row->imageIndex() % 3;
        if (index != row->imageIndex())
            row->setImageIndex(index);
    }
}

void TLumDesktopForm::followDeviceStates()
{
    QHash<const TDevice*, int> states;
    std::vector<TDevice*> changed;
    for (TLumIcon* icon = icons_ ? icons_->getFirst(iconDevice, false) : nullptr; icon;
         icon = icons_->getNext(icon, iconDevice, false)) {
        auto* device = dynamic_cast<TDevice*>(icon);
        if (!device)
            continue;
        const int state = (device->isConnected() ? 1 : 0) | (device->isBusy() ? 2 : 0);
        states.insert(device, state);
        if (deviceStates_.value(device, -1) != state)
            changed.push_back(device);
    }
    deviceStates_ = states;
    // Updated after the walk: a graph window that follows may move its row.
    for (TDevice* device : changed)
        device->updateStatus();
}

void TLumDesktopForm::captionEdited(IIconRow* row, const QString& oldCaption)
{
    (void)oldCaption;
    if (checkingCaption_ || !icons_)
        return;
    checkingCaption_ = true;
    TLumIcon* icon = row->icon();
    if (icon && icons_->isNameDuplicated(row->caption())) {
        showMessage(QStringLiteral("Name \"") + row->caption() + QStringLiteral("\" already exists."));
        icon->updateCaption();
    } else if (icon && !icon->isSelected()) {
        icon->takeEditedCaption();
    } else {
        icons_->refreshNames();
    }
    checkingCaption_ = false;
    addMenusToDesktop(); // the command menus carry the devices' names
    update();
}

// ---- menus of the devices -------------------------------------------------------

void TLumDesktopForm::deleteDeviceMenus()
{
    // Moved out first: each menu's going also takes it off the list.
    const std::vector<QMenu*> menus = std::move(deviceMenus_);
    deviceMenus_.clear();
    for (QMenu* menu : menus)
        delete menu;
}

void TLumDesktopForm::addMenusToDesktop()
{
    deleteDeviceMenus();
    if (!icons_)
        return;
    for (TLumIcon* icon = icons_->getFirst(iconDevice, false); icon;
         icon = icons_->getNext(icon, iconDevice, false)) {
        auto* device = dynamic_cast<TDevice*>(icon);
        if (!device || !device->commandTable || !device->commandTable->rootMenu())
            continue;
        auto* menu = new TCommandMenu(*device->commandTable, false, menuBar());
        menu->setTitle(device->getName());
        // The table deletes its menus when it goes; the list must not keep them.
        connect(menu, &QObject::destroyed, this, [this, menu] { std::erase(deviceMenus_, menu); });
        menuBar()->insertMenu(windowMenuAction_, menu);
        deviceMenus_.push_back(menu);
    }
}

QList<QMenu*> TLumDesktopForm::deviceMenus() const
{
    return QList<QMenu*>(deviceMenus_.begin(), deviceMenus_.end());
}

// ---- start-up and shut-down -------------------------------------------------------

void TLumDesktopForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!startUpRan_)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!startUp())
                    close();
            },
            Qt::QueuedConnection);
}

void TLumDesktopForm::showDesktopFile(const QString& file)
{
    // Which desktop file the icons belong to: Config/Default.lum is used,
    // created empty, without asking, so the title is where the user sees it.
    setWindowTitle(file.isEmpty() ? QStringLiteral("Lumora Desktop")
                                  : QStringLiteral("Lumora Desktop - ") + QDir::toNativeSeparators(file));
}

void TLumDesktopForm::readRegistry()
{
    findSettingsVersion();
    TRegDef reg;
    int style = vsIcon;
    int column = 0;
    QString file = TDesktopConfig::defaultFileName();
    if (openSettingsForReading(reg, registrySection)) {
        style = reg.readIntegerDef(QStringLiteral("ViewStyle"), vsIcon);
        column = reg.readIntegerDef(QStringLiteral("SortColumn"), 0);
        file = reg.readStringDef(QStringLiteral("INIFile"), file);
    }
    setViewStyle(style);
    setSortColumn(column > 2 ? 0 : column);
    config_->setFileName(file);
}

void TLumDesktopForm::writeRegistry() const
{
    TRegDef reg;
    if (!reg.openKey(settingsKeyPath(programVersion, registrySection), true))
        return;
    reg.writeString(QStringLiteral("INIFile"), config_->fileName());
    reg.writeInteger(QStringLiteral("ViewStyle"), viewStyle_);
    reg.writeInteger(QStringLiteral("SortColumn"), sortColumn_);
}

bool TLumDesktopForm::chooseConfigurationFile()
{
    // Without a name the user may take the default file or quit; the open
    // dialog alone would never let them out.
    while (config_->fileName().isEmpty()) {
        if (config_->openConfigurationDialog() && !config_->fileName().isEmpty())
            break;
        const int answer
            = askQuestion(QStringLiteral("No desktop configuration file was chosen.\n\nUse the default file ")
                    + TDesktopConfig::defaultFileName() + QStringLiteral("?\n(No quits Lumora.)"),
                QStringLiteral("Lumora"), ButtonsYesNo);
        if (answer != ButtonYes)
            return false;
        config_->setFileName(TDesktopConfig::defaultFileName());
    }
    return true;
}

bool TLumDesktopForm::startUp()
{
    if (startUpRan_)
        return started_;
    startUpRan_ = true;

    if (!windowsList)
        windowsList = new TWindowsList;
    dataSets_ = std::make_unique<TDataCollection>(TDataCollection::Ownership::OwnsAll);
    dataCollection = dataSets_.get();
    icons_ = std::make_unique<TIconCollection>(&visibleModel_, &hiddenModel_);
    icons_->setPictures(&pictures_);
    config_ = std::make_unique<TDesktopConfig>(*icons_, preferences(), dataSaveDialog());
    config_->deviceCreated = [](TLumIcon*) {};
    config_->fileNameChanged = [this](const QString& file) { showDesktopFile(file); };
    readRegistry();

    const QString dataDir = addTrailingBackslash(getDataDir());
    dataSaveDialog().loadInitialDir();
    if (dataSaveDialog().initialDir().isEmpty())
        dataSaveDialog().setInitialDir(dataDir + QStringLiteral("Data/"));
    QDir().mkpath(dataSaveDialog().initialDir());
    QDir().mkpath(dataDir + QStringLiteral("Temp/"));
    dataOpenDialog().loadInitialDir();
    if (dataOpenDialog().initialDir().isEmpty())
        dataOpenDialog().setInitialDir(dataDir + QStringLiteral("Data/"));

    restoreFormPlacement(this, registrySection, false, true);

    windowMenu_ = new TWindowsMenuItem(this, menuBar());
    windowMenuAction_ = menuBar()->insertMenu(menuBar()->actions().constLast(), windowMenu_);
    windowsList->rebuildWindowMenus();

    ports_ = std::make_unique<TPortArray>(8);
    portArray = ports_.get();
    iconCollection = icons_.get();
    setDebugSink([this](const QString& line) { appendDebugLine(line); });

    if (!chooseConfigurationFile())
        return false;
    if (!config_->loadConfiguration()) {
        config_->setFileName(QString());
        if (!chooseConfigurationFile() || !config_->loadConfiguration())
            return false;
    }
    connectTerminalHooks();
    connectGraphHooks();
    addMenusToDesktop();
    sortViews();
    LumIconViewSelectItem();
    raise();
    activateWindow();
    Timer_LumDesktop.start();
    started_ = true;
    // The write waits for the event loop: the handler that marked the change
    // finishes it first. The timer is reached through the loop, as a mark may
    // come from any thread.
    desktopModified.setListener([this] {
        QMetaObject::invokeMethod(
            this, [this] { autoSaveTimer_.start(0); }, Qt::QueuedConnection);
    });

    if (ConfirmExistingForm && ConfirmExistingForm->buildList())
        ConfirmExistingForm->exec();
    if (preferences().restoreConnect)
        QMetaObject::invokeMethod(this, &TLumDesktopForm::restoreConnections, Qt::QueuedConnection);
    return true;
}

// The terminal windows reach the desktop's own actions through these.
void TLumDesktopForm::connectTerminalHooks()
{
    TTerminalHooks& hooks = terminalHooks();
    hooks.addMenusToDesktop = [this](TDevice*) { addMenusToDesktop(); };
    hooks.updateDesktopActions = [this] { LumIconViewSelectItem(); };
    hooks.showData = [this](TDevice*) { Desktop_ShowDataExecute(); };
    hooks.preferences = [this] { Desktop_PreferencesExecute(); };
    hooks.calibrationFiles = [this] { Desktop_CalFiles->trigger(); };
    hooks.about = [this] { Desktop_HelpAboutExecute(); };
    hooks.newGraph = [this](TDevice* device) {
        device->setSelected(true);
        Desktop_NewGraphExecute();
    };
}

// Graph windows reach the desktop's actions, and replayed files their graph
// (one graph per file path), through these.
void TLumDesktopForm::connectGraphHooks()
{
    TDevice::graphFinder = [this](const QString& path) -> IGraph* {
        return icons_ ? dynamic_cast<IGraph*>(icons_->findOrCreateGraph(path)) : nullptr;
    };
    TGraphForm::desktopAction = [this](const QString& action, TGraphForm* window) {
        if (action == QLatin1String("Graph_AddData"))
            openDataFilesInto(window ? dynamic_cast<IGraph*>(window->graph()) : nullptr, nullptr, true);
        else if (action == QLatin1String("Graph_OpenData"))
            Desktop_OpenFileExecute();
        else if (action == QLatin1String("Graph_CalFiles"))
            Desktop_CalFiles->trigger();
        else if (action == QLatin1String("Graph_Preferences"))
            Desktop_PreferencesExecute();
        else if (action == QLatin1String("Graph_ShowData"))
            showDataOf(window ? window->graph() : nullptr);
        else if (action == QLatin1String("Graph_AboutLumora"))
            Desktop_HelpAboutExecute();
    };
}

void TLumDesktopForm::disconnectHooks()
{
    TTerminalHooks& hooks = terminalHooks();
    hooks.addMenusToDesktop = {};
    hooks.updateDesktopActions = {};
    hooks.showData = {};
    hooks.preferences = {};
    hooks.calibrationFiles = {};
    hooks.about = {};
    hooks.newGraph = {};
    TDevice::graphFinder = {};
    TGraphForm::desktopAction = {};
}

// Data files read by a temporary device of the type they name, into `graph`
// (none: each file finds or makes its own graph). The open dialog offers the
// file kinds of `dialogDevice`, or of every family without one.
void TLumDesktopForm::openDataFilesInto(IGraph* graph, TDevice* dialogDevice, bool overlay)
{
    const QStringList list = TDevice::openDataFilesDialog(dialogDevice, overlay);
    if (list.size() <= 2 || !Form_Connect)
        return;
    std::unique_ptr<TDevice> reader(Form_Connect->createDevice(list.first()));
    if (!reader)
        return;
    reader->dataFileReader = true;
    TBusyCursor busy;
    reader->openDataFiles(list, graph);
}

void TLumDesktopForm::autoSave()
{
    if (!started_ || applicationClosing || autoSaving_ || !preferences().saveConfig || !desktopModified)
        return;
    // Half gone, half made: the desktop being left is not written into its
    // file, nor is the one being loaded, whose file has it already.
    if (config_->isLoading())
        return;
    // Devices being deleted pump events while they let go: the file is
    // written once the desktop holds what it will hold.
    if (icons_->isDeleting()) {
        autoSaveTimer_.start(100);
        return;
    }
    // A failed write says so once and leaves the desktop marked modified;
    // the next change or the exit tries again.
    autoSaving_ = true;
    config_->autoSaveConfiguration();
    autoSaving_ = false;
}

void TLumDesktopForm::restoreConnections()
{
    delay(500);
    if (applicationClosing || !icons_)
        return;
    Desktop_SelectAllDevicesExecute();
    Desktop_ReconnectExecute();
}

bool TLumDesktopForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MemoDebug->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        MemoDebug->clear(); // MemoDebugDblClick
        return true;
    }
    if (watched == MemoDebug && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->text().compare(QStringLiteral("p"), Qt::CaseInsensitive) == 0) {
            if (portArray)
                portArray->logPendingCommands(); // MemoDebugKeyPress
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TLumDesktopForm::appendDebugLine(const QString& line)
{
    MemoDebug->appendPlainText(line);
}

} // namespace lumora
