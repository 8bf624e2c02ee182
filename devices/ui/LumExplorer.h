// The instrument file explorer: the instrument's disk as a list of its files,
// in the manner of a desktop file manager. From it the user gets files into a
// PC folder, sends PC files to the instrument, deletes and renames files,
// opens data files in a graph and command files in the script editor, runs
// scripts, and drags files out to other programs or drops PC files in. Every
// operation is one of the device's file commands; the device's listing parser
// fills the list. A device has at most one explorer, which it owns.
#pragma once

#include "devices/DeviceWindows.h"
#include "devices/ExplorerListing.h"

#include <QMainWindow>
#include <QMimeData>

#include <functional>
#include <vector>

class QAbstractItemView;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;
class QTreeWidget;
class QItemSelectionModel;

namespace lumora {

class TDevice;
class TWindowsMenuItem;

class TLumExplorerForm : public QMainWindow, public IExplorerWindow {
    Q_OBJECT
public:
    explicit TLumExplorerForm(TDevice* device);
    ~TLumExplorerForm() override;

    // ---- what the device calls
    void setCaption(const QString& caption) override { setWindowTitle(caption); }
    void beginListing(const QString& folder) override;
    void addEntry(const QString& name, const QString& size, const QString& modified) override;
    void endListing(const QString& summary) override;
    void entryRefused(const QString& name) override;
    void showWindow() override;
    void closeWindow() override { close(); }

    // ---- operations (the actions' handlers)
    void Explorer_RefreshExecute();
    bool receiveSelected(const QString& folder, bool ask);
    void Explorer_GetFileExecute();
    void Explorer_OpenFileExecute();
    void Explorer_OpenScriptExecute();
    void Explorer_RunScriptExecute();
    void Explorer_SendFileExecute();
    void Explorer_DeleteExecute();
    void Explorer_RenameExecute();
    void Explorer_NewFolderExecute();
    void Explorer_ManagePartitionsExecute();
    void Explorer_NewScriptExecute();
    void ListView1ColumnClick(int column);
    void ListView1DblClick();
    // The end of editing a name in place (ListView1Edited).
    void ListView1Edited(int row, const QString& newName);
    // PC files dropped on the list (own drags are ignored by the caller).
    void dropFiles(const QStringList& paths);
    // A drop on the list: PC files are sent; the window's own drag sends nothing.
    void dropData(const QMimeData* data, bool ownDrag);
    // The data of a drag out: the selected entries as files of the download
    // folder, received from the instrument only when the drop asks for them.
    QMimeData* makeDragData();
    void PopupMenu1Popup(); // shows the items that fit the selection

    // ---- state, for the desktop's tests and views
    const std::vector<TExplorerEntry>& entries() const { return entries_; }
    QStringList selectedNames() const;
    void selectNames(const QStringList& names);
    void setViewStyle(int style);
    int viewStyle() const { return viewStyle_; }
    // The list's view the user sees now: the icons (large, small or list) or the details.
    QAbstractItemView* listView() const;
    int sortColumn() const { return sortColumn_; }
    int sortDirection() const { return sortDirection_; }
    int maxPartition() const { return maxPartition_; }
    QString statusText(int panel) const;
    const QString& downloadFolder() const { return downloadFolder_; }
    // The folder entry highlighted under a drag; -1 for none.
    int dropTargetRow() const { return dropTargetRow_; }

    QAction* Explorer_NewFolder;
    QAction* Explorer_NewScript;
    QAction* Explorer_ManagePartitions;
    QAction* Explorer_SendFile;
    QAction* Explorer_GetFile;
    QAction* Explorer_Delete;
    QAction* Explorer_Rename;
    QAction* Explorer_OpenFile;
    QAction* Explorer_OpenScript;
    QAction* Explorer_RunScript;
    QAction* Explorer_Refresh;
    QMenu* PopupMenu1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActions();
    void buildViews();
    void rebuildModel();
    void readSettings();
    void writeSettings() const;
    bool isDataFile(const QString& name) const;
    bool isCommandFile(const QString& name) const;
    std::vector<int> selectedRows() const;
    const TExplorerEntry* entryNamed(const QString& name) const;
    bool isListed83(const QString& name83) const;
    void setEditing(bool editing);
    void startDrag();
    int folderRowAt(const QAbstractItemView* view, const QPoint& at) const;
    void setDropTarget(int row);

    TDevice* device_; // not owned: the device owns the explorer
    QString dataFileFilter_;
    QString commandFileFilter_;
    QString downloadFolder_;
    QString textEditor_;
    QString lastFolder_;
    bool editingCaption_ = false;
    int editingRow_ = -1;
    int maxPartition_ = 0;
    int viewStyle_ = 3;
    int sortColumn_ = 0;
    int sortDirection_ = 1;
    QStringList selectedBefore_;
    QStringList refused_;
    QPoint mouseDownPoint_;
    bool dragging_ = false;
    int dropTargetRow_ = -1;
    std::vector<TExplorerEntry> entries_;

    QStandardItemModel* model_;
    QItemSelectionModel* selection_;
    QTreeWidget* TreeView1;
    QTreeView* details_;
    QListView* icons_;
    QStackedWidget* stack_;
    QLabel* panels_[4];
    QMenu* helpMenu_ = nullptr;
    TWindowsMenuItem* windowMenuItem_ = nullptr;
};

// Drag data whose file list is made when a drop asks for it.
class TExplorerDragData : public QMimeData {
    Q_OBJECT
public:
    using Fetch = std::function<bool()>;
    TExplorerDragData(const QList<QUrl>& urls, Fetch fetch);
    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QList<QUrl> urls_;
    Fetch fetch_;
    mutable bool fetched_ = false;
    mutable bool ok_ = false;
};

// Makes the device layer's explorers windows of this kind (the desktop calls
// it once at start-up).
void registerExplorerWindow();

} // namespace lumora
