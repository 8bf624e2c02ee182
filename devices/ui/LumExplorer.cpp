#include "devices/ui/LumExplorer.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "devices/DeviceProcessing.h"
#include "devices/FileFilter.h"
#include "devices/ui/ConnectForm.h"
#include "devices/ui/ScriptEdit.h"
#include "frame/ui/AboutBox.h"
#include "frame/ui/WinMenuItem.h"
#include "platform/Dialogs.h"
#include "platform/RegDef.h"
#include "platform/ui/WidgetPlacement.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>

namespace lumora {

namespace {

const QString settingsSection = QStringLiteral("DeviceExplorer");
constexpr int scriptSizeLimit = 32768;
constexpr int folderRole = Qt::UserRole + 1;

QIcon entryIcon(const TExplorerEntry& entry)
{
    static QFileIconProvider provider;
    if (entry.folder)
        return provider.icon(QFileIconProvider::Folder);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension);
    const QIcon themed = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    return themed.isNull() ? provider.icon(QFileIconProvider::File) : themed;
}

// The desktop's name of the file's type, when it knows the extension.
QString typeText(const QString& name, bool folder)
{
    if (!folder) {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        if (mime.isValid() && !mime.isDefault() && !mime.comment().isEmpty())
            return mime.comment();
    }
    return fallbackTypeText(name, folder);
}

} // namespace

// ---- drag data

TExplorerDragData::TExplorerDragData(const QList<QUrl>& urls, Fetch fetch)
    : urls_(urls), fetch_(std::move(fetch))
{ }

QStringList TExplorerDragData::formats() const
{
    return {QStringLiteral("text/uri-list")};
}

bool TExplorerDragData::hasFormat(const QString& mimeType) const
{
    return mimeType == QLatin1String("text/uri-list");
}

QVariant TExplorerDragData::retrieveData(const QString& mimeType, QMetaType) const
{
    if (mimeType != QLatin1String("text/uri-list"))
        return {};
    if (!fetched_) {
        // The drop is happening outside the explorer: the files must exist now.
        fetched_ = true;
        ok_ = fetch_ && fetch_();
    }
    if (!ok_)
        return {};
    QVariantList list;
    for (const QUrl& url : urls_)
        list << url;
    return list;
}

// ---- the window

TLumExplorerForm::TLumExplorerForm(TDevice* device) : QMainWindow(nullptr), device_(device)
{
    setWindowTitle(QStringLiteral("Explorer"));
    resize(560, 360);
    dataFileFilter_ = device ? device->dataFileFilter : QString();
    commandFileFilter_ = device ? device->commandFileFilter : QString();
    downloadFolder_ = addTrailingBackslash(getDataDir()) + QStringLiteral("Download/");
    QDir().mkpath(downloadFolder_);
    buildViews();
    buildActions();
    readSettings();
    setViewStyle(viewStyle_);
    restoreFormPlacement(this, settingsSection, false, true);

    // What the instrument cannot do is not offered.
    const bool folders = device && device->explorerCapabilities[explorerNewFolderFlag]
        && device->deviceType != QLatin1String("Nereon");
    const bool scripts = device && device->scriptsSupported;
    Explorer_NewFolder->setVisible(folders);
    Explorer_ManagePartitions->setVisible(folders && scripts);
    Explorer_NewScript->setVisible(scripts);
}

TLumExplorerForm::~TLumExplorerForm() = default;

void TLumExplorerForm::buildViews()
{
    model_ = new QStandardItemModel(0, 4, this);
    model_->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"), QStringLiteral("Modified")});
    model_->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    selection_ = new QItemSelectionModel(model_, this);

    TreeView1 = new QTreeWidget(this); // the folder tree: kept, never shown
    TreeView1->setHeaderHidden(true);
    TreeView1->hide();

    details_ = new QTreeView;
    details_->setModel(model_);
    details_->setSelectionModel(selection_);
    details_->setRootIsDecorated(false);
    details_->setUniformRowHeights(true);
    details_->setAllColumnsShowFocus(true);
    details_->header()->setSectionsClickable(true);
    details_->header()->setSortIndicatorShown(true);
    connect(details_->header(), &QHeaderView::sectionClicked, this, &TLumExplorerForm::ListView1ColumnClick);

    icons_ = new QListView;
    icons_->setModel(model_);
    icons_->setSelectionModel(selection_);
    icons_->setModelColumn(0);
    icons_->setResizeMode(QListView::Adjust);

    stack_ = new QStackedWidget(this);
    stack_->addWidget(icons_);
    stack_->addWidget(details_);
    setCentralWidget(stack_);

    for (QAbstractItemView* view :
        {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, [this] { ListView1DblClick(); });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
            PopupMenu1Popup();
            PopupMenu1->exec(view->viewport()->mapToGlobal(at));
        });
        connect(
            view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { setEditing(false); });
    }
    connect(model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (editingCaption_ && item->column() == 0 && item->row() == editingRow_)
            ListView1Edited(item->row(), item->text());
    });

    const int widths[4] = {100, 100, 150, 150};
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setFixedWidth(widths[i]);
        statusBar()->addWidget(panels_[i]);
    }
}

void TLumExplorerForm::buildActions()
{
    const auto make = [this](const QString& caption, const QString& hint, auto slot) {
        auto* action = new QAction(caption, this);
        action->setStatusTip(hint);
        action->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
        connect(action, &QAction::triggered, this, slot);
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
    Explorer_Delete->setShortcut(QKeySequence::Delete);
    Explorer_Rename
        = make(QStringLiteral("Rename"), QStringLiteral("Rename file"), [this] { Explorer_RenameExecute(); });
    QAction* close
        = make(QStringLiteral("&Close"), QStringLiteral("Close device explorer"), [this] { this->close(); });
    QAction* selectAll = make(
        QStringLiteral("Select &All"), QStringLiteral("Select all"), [this] { details_->selectAll(); });
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QAction* viewToolbar = make(QStringLiteral("&Toolbar"), QString(), [] {});
    QAction* viewStatusBar = make(QStringLiteral("Status &Bar"), QString(), [] {});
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

    for (QAction* toggle : {viewToolbar, viewStatusBar}) {
        toggle->setCheckable(true);
        toggle->setChecked(true);
    }
    connect(viewToolbar, &QAction::toggled, toolBar, &QWidget::setVisible);
    connect(viewStatusBar, &QAction::toggled, statusBar(), &QWidget::setVisible);

    PopupMenu1 = new QMenu(this);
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
    if (!openSettingsForReading(reg, settingsSection))
        return;
    // Values from elsewhere may be anything: out of range means the default.
    const int style = reg.readIntegerDef(QStringLiteral("ViewStyle"), 3);
    viewStyle_ = style >= 0 && style <= 3 ? style : 3;
    const int partition = reg.readIntegerDef(QStringLiteral("MaxPartition"), 0);
    maxPartition_ = partition >= 0 && partition <= 23 ? partition : 0;
    textEditor_ = reg.readStringDef(QStringLiteral("TextEditor"), QString());
}

void TLumExplorerForm::writeSettings() const
{
    TRegDef reg;
    if (!reg.openKey(settingsKeyPath(programVersion, settingsSection), true))
        return;
    reg.writeInteger(QStringLiteral("ViewStyle"), viewStyle_);
    reg.writeInteger(QStringLiteral("MaxPartition"), maxPartition_);
    reg.writeString(QStringLiteral("TextEditor"), textEditor_);
}

void TLumExplorerForm::setViewStyle(int style)
{
    viewStyle_ = std::clamp(style, 0, 3);
    if (viewStyle_ == 3) {
        stack_->setCurrentWidget(details_);
        for (int c = 0; c < 4; ++c)
            details_->resizeColumnToContents(c);
        for (int c = 0; c < 4; ++c)
            details_->setColumnWidth(c, std::max(details_->columnWidth(c) + 12, 80));
        return;
    }
    stack_->setCurrentWidget(icons_);
    if (viewStyle_ == 0) {
        icons_->setViewMode(QListView::IconMode);
        icons_->setIconSize(QSize(32, 32));
        icons_->setGridSize(QSize(96, 64));
        icons_->setWordWrap(true);
    } else {
        icons_->setViewMode(QListView::ListMode);
        icons_->setIconSize(QSize(16, 16));
        icons_->setGridSize(QSize());
        icons_->setFlow(viewStyle_ == 1 ? QListView::LeftToRight : QListView::TopToBottom);
        icons_->setWrapping(true);
    }
}

// ---- listing

void TLumExplorerForm::beginListing(const QString& folder)
{
    QTreeWidgetItem* root = nullptr;
    for (int i = 0; i < TreeView1->topLevelItemCount() && !root; ++i)
        if (TreeView1->topLevelItem(i)->text(0) == folder)
            root = TreeView1->topLevelItem(i);
    if (!root)
        root = new QTreeWidgetItem(TreeView1, {folder});
    selectedBefore_ = selectedNames();
    entries_.clear();
    refused_.clear();
    rebuildModel();
}

void TLumExplorerForm::addEntry(const QString& name, const QString& size, const QString& modified)
{
    const QString fileName = instrumentFileName(name);
    if (!isSafeInstrumentFileName(fileName)) {
        entryRefused(fileName);
        return;
    }
    TExplorerEntry entry;
    entry.name = fileName;
    entry.folder = size.trimmed() == QLatin1String("<DIR>");
    entry.size = entry.folder ? QStringLiteral("<DIR>") : sizeWithCommas(size);
    // The instrument's own files are named by their extension: the desktop's
    // names for those extensions mean other things.
    entry.type = isDataFile(fileName) || isCommandFile(fileName) ? fallbackTypeText(fileName, entry.folder)
                                                                 : typeText(fileName, entry.folder);
    entry.modified = modified;
    entries_.push_back(entry);
    if (entry.folder) {
        if (QTreeWidgetItem* root = TreeView1->topLevelItem(0)) {
            bool present = false;
            for (int i = 0; i < root->childCount(); ++i)
                present = present || root->child(i)->text(0) == fileName;
            if (!present)
                new QTreeWidgetItem(root, {fileName});
        }
    }
}

void TLumExplorerForm::entryRefused(const QString& name)
{
    refused_ << name;
}

void TLumExplorerForm::endListing(const QString& summary)
{
    // Folder nodes mirror the latest listing.
    if (QTreeWidgetItem* root = TreeView1->topLevelItem(0))
        for (int i = root->childCount() - 1; i >= 0; --i) {
            const QString node = root->child(i)->text(0);
            const bool listed = std::any_of(entries_.begin(), entries_.end(),
                [&](const TExplorerEntry& e) { return e.folder && e.name == node; });
            if (!listed)
                delete root->takeChild(i);
        }
    sortEntries(entries_, sortColumn_, sortDirection_);
    rebuildModel();
    selectNames(selectedBefore_);
    const auto dirCount
        = std::count_if(entries_.begin(), entries_.end(), [](const TExplorerEntry& e) { return e.folder; });
    const auto fileCount = static_cast<qsizetype>(entries_.size()) - dirCount;
    panels_[0]->setText(QString::number(fileCount) + QStringLiteral(" files"));
    panels_[1]->setText(dirCount > 0 ? QString::number(dirCount) + QStringLiteral(" dir(s)") : QString());
    panels_[2]->setText(summary);
    if (viewStyle_ == 3)
        setViewStyle(3);
    if (!refused_.isEmpty()) {
        showMessage(QStringLiteral(
                        "These instrument file names can not be used on this computer and are not listed:\r")
                + refused_.join(QStringLiteral("\r")),
            windowTitle(), MessageIcon::Warning);
        refused_.clear();
    }
}

void TLumExplorerForm::showWindow()
{
    show();
    raise();
}

void TLumExplorerForm::rebuildModel()
{
    model_->removeRows(0, model_->rowCount());
    for (const TExplorerEntry& entry : entries_) {
        auto* name = new QStandardItem(entryIcon(entry), entry.name);
        name->setData(entry.folder, folderRole);
        name->setEditable(false);
        auto* size = new QStandardItem(entry.size);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QList<QStandardItem*> row{
            name, size, new QStandardItem(entry.type), new QStandardItem(entry.modified)};
        for (QStandardItem* item : row)
            item->setEditable(false);
        model_->appendRow(row);
    }
    details_->header()->setSortIndicator(
        sortColumn_, sortDirection_ > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QString TLumExplorerForm::statusText(int panel) const
{
    return panel >= 0 && panel < 4 ? panels_[panel]->text() : QString();
}

std::vector<int> TLumExplorerForm::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selection_->selectedRows(0))
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList TLumExplorerForm::selectedNames() const
{
    QStringList names;
    for (int row : selectedRows())
        if (row < static_cast<int>(entries_.size()))
            names << entries_[static_cast<std::size_t>(row)].name;
    return names;
}

void TLumExplorerForm::selectNames(const QStringList& names)
{
    selection_->clearSelection();
    for (int row = 0; row < static_cast<int>(entries_.size()); ++row)
        if (names.contains(entries_[static_cast<std::size_t>(row)].name))
            selection_->select(
                model_->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

const TExplorerEntry* TLumExplorerForm::entryNamed(const QString& name) const
{
    for (const TExplorerEntry& entry : entries_)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

bool TLumExplorerForm::isListed83(const QString& name83) const
{
    return std::any_of(entries_.begin(), entries_.end(),
        [&](const TExplorerEntry& e) { return e.name.compare(name83, Qt::CaseInsensitive) == 0; });
}

bool TLumExplorerForm::isDataFile(const QString& name) const
{
    return filterHasExtension(dataFileFilter_, name);
}
bool TLumExplorerForm::isCommandFile(const QString& name) const
{
    return filterHasExtension(commandFileFilter_, name);
}

void TLumExplorerForm::ListView1ColumnClick(int column)
{
    if (column == sortColumn_) {
        sortDirection_ = -sortDirection_;
    } else {
        sortColumn_ = column;
        sortDirection_ = 1;
    }
    const QStringList selected = selectedNames();
    sortEntries(entries_, sortColumn_, sortDirection_);
    rebuildModel();
    selectNames(selected);
}

// ---- operations

void TLumExplorerForm::Explorer_RefreshExecute()
{
    if (device_ && device_->cmdGetDirectory)
        device_->buildAndSendCommand(device_->cmdGetDirectory, QString(), QString(), 0, false);
}

bool TLumExplorerForm::receiveSelected(const QString& folder, bool ask)
{
    if (!device_)
        return false;
    QStringList names = selectedNames();
    if (ask) {
        QStringList keep;
        bool yesToAll = false;
        bool noToAll = false;
        for (int i = 0; i < names.size(); ++i) {
            const TExplorerEntry* entry = entryNamed(names[i]);
            const QString target = receiveTarget(folder, names[i]);
            if (!entry || entry->folder || target.isEmpty() || yesToAll || !QFileInfo::exists(target)) {
                keep << names[i];
                continue;
            }
            if (noToAll)
                continue;
            const int answer = dialogs().message(QStringLiteral("The file ") + target
                    + QStringLiteral(" already exists.\rOverwrite the File?"),
                QStringLiteral("Confirm"),
                ButtonYes | ButtonNo | ButtonCancel | ButtonNoToAll | ButtonYesToAll, MessageIcon::Question);
            if (answer == ButtonCancel) {
                keep.clear();
                break;
            }
            if (answer == ButtonYes || answer == ButtonYesToAll)
                keep << names[i];
            yesToAll = answer == ButtonYesToAll;
            noToAll = answer == ButtonNoToAll;
        }
        names = keep;
        selectNames(names);
    }
    for (const QString& name : names) {
        const TExplorerEntry* entry = entryNamed(name);
        const QString target = receiveTarget(folder, name);
        if (!entry)
            continue;
        if (target.isEmpty()) {
            showMessage(QStringLiteral("The instrument file name \"") + name
                    + QStringLiteral("\" can not be used on this computer; it is skipped."),
                windowTitle(), MessageIcon::Warning);
            continue;
        }
        if (entry->folder) {
            QDir().mkpath(target);
            continue;
        }
        const qint64 size = sizeValue(entry->size);
        if (!device_->receiveFile(target, static_cast<int>(size), true)) {
            if (progressWindow().result() != IProgress::Cancelled)
                showMessage(QStringLiteral("Error Recieving ") + target, windowTitle(), MessageIcon::Error);
            return false;
        }
    }
    return true;
}

void TLumExplorerForm::Explorer_GetFileExecute()
{
    const QString folder = dialogs().chooseFolder(QStringLiteral("Save to Directory..."), lastFolder_);
    if (folder.isEmpty())
        return;
    lastFolder_ = folder;
    receiveSelected(folder, true);
}

void TLumExplorerForm::Explorer_OpenFileExecute()
{
    if (!device_)
        return;
    IGraph* graph = nullptr;
    for (const QString& name : selectedNames()) {
        const TExplorerEntry* entry = entryNamed(name);
        const QString target = receiveTarget(downloadFolder_, name);
        if (!entry || entry->folder || !isDataFile(name) || target.isEmpty())
            continue;
        QDir().mkpath(downloadFolder_);
        if (device_->receiveFile(target, static_cast<int>(sizeValue(entry->size)), true)) {
            TDevice* reader = Form_Connect ? Form_Connect->createDevice(device_->deviceType) : nullptr;
            if (reader) {
                reader->dataFileReader = true;
                graph = reader->loadDataFile(target, graph, true);
                delete reader;
            }
        } else {
            showMessage(QStringLiteral("Error Recieving ") + target, windowTitle(), MessageIcon::Error);
        }
        QFile::remove(target);
    }
}

void TLumExplorerForm::Explorer_OpenScriptExecute()
{
    if (!device_)
        return;
    for (const QString& name : selectedNames()) {
        const TExplorerEntry* entry = entryNamed(name);
        if (!entry || entry->folder || !isCommandFile(name))
            continue;
        const qint64 size = sizeValue(entry->size);
        if (size > scriptSizeLimit) {
            showMessage(
                name + QStringLiteral(" too big for Script Editor"), windowTitle(), MessageIcon::Warning);
            continue;
        }
        const QString target = receiveTarget(downloadFolder_, name);
        if (target.isEmpty() || !device_->receiveFile(target, static_cast<int>(size), true)) {
            showMessage(QStringLiteral("Error Recieving ") + target, windowTitle(), MessageIcon::Error);
            continue;
        }
        openScriptEditor(device_)->loadFromText(target);
    }
}

void TLumExplorerForm::Explorer_RunScriptExecute()
{
    const QStringList names = selectedNames();
    if (!device_ || names.isEmpty() || !device_->commandTable)
        return;
    if (TCommand* run = device_->commandTable->findCommand(QStringLiteral("Run Script...")))
        device_->buildAndSendCommand(run, names.first(), QString(), 0, false);
}

void TLumExplorerForm::Explorer_SendFileExecute()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Send File to Instrument");
    const QStringList chosen = dialogs().openFiles(request);
    if (chosen.isEmpty() || !device_)
        return;
    const QString name83 = to83FileName(QFileInfo(chosen.first()).fileName());
    if (isListed83(name83)
        && askQuestion(
               QStringLiteral("Overwrite file ") + name83 + QStringLiteral("?"), QStringLiteral("Confirm"))
            != ButtonYes)
        return;
    device_->sendFile(chosen.first());
    Explorer_RefreshExecute();
}

void TLumExplorerForm::dropFiles(const QStringList& paths)
{
    if (!device_ || paths.isEmpty())
        return;
    bool yesToAll = false;
    for (const QString& path : paths) {
        if (!QFileInfo(path).isFile())
            continue; // folders are not sent
        const QString name83 = to83FileName(QFileInfo(path).fileName());
        if (!yesToAll && isListed83(name83)) {
            const int answer = dialogs().message(
                QStringLiteral("Overwrite file ") + name83 + QStringLiteral("?"), QStringLiteral("Confirm"),
                ButtonYes | ButtonNo | ButtonNoToAll | ButtonYesToAll, MessageIcon::Question);
            if (answer == ButtonNoToAll)
                break;
            if (answer == ButtonNo)
                continue;
            yesToAll = answer == ButtonYesToAll;
        }
        if (!device_->sendFile(path))
            break; // cancelled or failed: the rest would fail the same way
    }
    Explorer_RefreshExecute();
}

void TLumExplorerForm::Explorer_DeleteExecute()
{
    if (editingCaption_ || !device_)
        return;
    if (askQuestion(QStringLiteral("Delete Selected File(s)?"), QStringLiteral("Delete Files")) != ButtonYes)
        return;
    for (const QString& name : selectedNames()) {
        const TExplorerEntry* entry = entryNamed(name);
        if (entry && !entry->folder)
            device_->deleteFile(name);
    }
    Explorer_RefreshExecute();
}

void TLumExplorerForm::setEditing(bool editing)
{
    editingCaption_ = editing;
    if (!editing)
        editingRow_ = -1;
    // While a name is edited, Delete belongs to the edit box.
    Explorer_Delete->setShortcut(editing ? QKeySequence() : QKeySequence(QKeySequence::Delete));
}

void TLumExplorerForm::Explorer_RenameExecute()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    QStandardItem* item = model_->item(rows.front(), 0);
    editingRow_ = rows.front();
    setEditing(true);
    item->setEditable(true);
    QAbstractItemView* view = viewStyle_ == 3 ? static_cast<QAbstractItemView*>(details_) : icons_;
    view->edit(item->index());
}

void TLumExplorerForm::ListView1Edited(int row, const QString& newName)
{
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    const QString oldName = entries_[static_cast<std::size_t>(row)].name;
    const QString name = newName.trimmed();
    setEditing(false);
    const auto restore = [this, row, oldName] {
        QStandardItem* item = model_->item(row, 0);
        const QSignalBlocker block(model_);
        item->setText(oldName);
        item->setEditable(false);
    };
    if (name.isEmpty() || name == oldName || !isSafeInstrumentFileName(name) || !device_) {
        restore(); // nothing to do, or no name the instrument could take
        return;
    }
    if (!device_->renameFile(oldName, name))
        restore();
    Explorer_RefreshExecute();
}

void TLumExplorerForm::Explorer_NewFolderExecute()
{
    QString name = QStringLiteral("NewFolder");
    if (!dialogs().askText(QStringLiteral("New Folder"), QStringLiteral("New Folder Name"), name))
        return;
    QTreeWidgetItem* parent
        = TreeView1->currentItem() ? TreeView1->currentItem() : TreeView1->topLevelItem(0);
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == name) {
            showMessage(name + QStringLiteral("Already Exists"), windowTitle());
            return;
        }
    Explorer_RefreshExecute();
}

void TLumExplorerForm::Explorer_ManagePartitionsExecute()
{
    QString letter(QChar('C' + maxPartition_));
    if (!dialogs().askText(QStringLiteral("Manage Partitions"),
            QStringLiteral(
                "Please indicate the highest letter of any drive partitioned on the Device         "
                "(C to Z are valid)."),
            letter))
        return;
    letter = letter.toUpper();
    if (letter.isEmpty() || letter[0] < QLatin1Char('C') || letter[0] > QLatin1Char('Z'))
        return;
    const int partition = letter[0].unicode() - 'C';
    if (partition != maxPartition_) {
        maxPartition_ = partition;
        Explorer_RefreshExecute();
    }
}

void TLumExplorerForm::Explorer_NewScriptExecute()
{
    if (device_)
        openScriptEditor(device_)->Script_FileNewExecute();
}

void TLumExplorerForm::ListView1DblClick()
{
    const QStringList names = selectedNames();
    if (names.isEmpty())
        return;
    const TExplorerEntry* first = entryNamed(names.first());
    if (names.size() == 1 && first && first->folder)
        Explorer_RefreshExecute();
    else if (isDataFile(names.first()))
        Explorer_OpenFileExecute();
    else if (isCommandFile(names.first()))
        Explorer_OpenScriptExecute();
    else
        Explorer_GetFileExecute();
}

void TLumExplorerForm::PopupMenu1Popup()
{
    int data = 0;
    int commands = 0;
    for (const QString& name : selectedNames()) {
        data += isDataFile(name) ? 1 : 0;
        commands += isCommandFile(name) ? 1 : 0;
    }
    const int selected = static_cast<int>(selectedNames().size());
    Explorer_OpenFile->setVisible(data > 0);
    Explorer_OpenScript->setVisible(commands > 0);
    Explorer_RunScript->setVisible(selected == 1 && commands == 1);
}

// ---- drag and drop

QMimeData* TLumExplorerForm::makeDragData()
{
    QList<QUrl> urls;
    const QStringList names = selectedNames();
    for (const QString& name : names) {
        const QString target = receiveTarget(downloadFolder_, name);
        if (!target.isEmpty())
            urls << QUrl::fromLocalFile(target);
    }
    QPointer<TLumExplorerForm> self(this);
    return new TExplorerDragData(urls, [self, names] {
        if (!self)
            return false;
        self->selectNames(names);
        QDir().mkpath(self->downloadFolder_);
        return self->receiveSelected(self->downloadFolder_, false);
    });
}

void TLumExplorerForm::dropData(const QMimeData* data, bool ownDrag)
{
    // The window's own drag ends here: nothing is fetched or sent.
    if (ownDrag || !data)
        return;
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    dropFiles(paths);
}

void TLumExplorerForm::startDrag()
{
    if (dragging_ || selectedNames().isEmpty())
        return;
    dragging_ = true;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    drag->exec(Qt::MoveAction);
    dragging_ = false;
}

bool TLumExplorerForm::eventFilter(QObject* watched, QEvent* event)
{
    const bool ours = watched == details_->viewport() || watched == icons_->viewport();
    if (!ours)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        mouseDownPoint_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (editingCaption_)
            setEditing(false);
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint moved = mouse->position().toPoint() - mouseDownPoint_;
        if ((mouse->buttons() & (Qt::LeftButton | Qt::RightButton)) && !dragging_
            && (std::abs(moved.x()) >= 10 || std::abs(moved.y()) >= 10) && !selectedNames().isEmpty()) {
            startDrag();
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (drag->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const bool own = dragging_ || drop->source() == details_ || drop->source() == icons_;
        drop->setDropAction(own ? Qt::IgnoreAction : drop->proposedAction());
        drop->accept();
        dropData(drop->mimeData(), own);
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- showing and closing

void TLumExplorerForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!windowMenuItem_ && windowsList) {
        windowMenuItem_ = new TWindowsMenuItem(this, menuBar());
        windowMenuItem_->setTitle(QStringLiteral("&Window"));
        menuBar()->insertMenu(helpMenu_->menuAction(), windowMenuItem_);
    }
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
    writeSettings();
    saveFormPlacement(this, settingsSection);
    event->accept(); // hidden; the device deletes it
}

void registerExplorerWindow()
{
    setExplorerFactory([](TDevice* device) { return std::make_unique<TLumExplorerForm>(device); });
}

} // namespace lumora
