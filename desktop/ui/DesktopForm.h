// The application's main window, "Lumora Desktop": a tool bar, the main menu
// and the icon view with one row per instrument or graph. Its start-up makes
// the objects the whole program shares (window list, data sets, ports, icon
// collection) and loads the desktop configuration file; closing it saves the
// file, disconnects the devices and ends the program.
#pragma once

#include "desktop/DesktopConfig.h"
#include "frame/IconListModel.h"
#include "frame/ui/IconPictures.h"

#include <QHash>
#include <QListView>
#include <QMainWindow>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;
class QAction;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QToolBar;
class QTreeView;

namespace lumora {

class IGraph;

class TDataCollection;
class TDataSet;
class TDevice;
class TIconCollection;
class TPortArray;
class TPreferencesWindow;
class TWindowsMenuItem;

// The icon views: rows can be dragged about (the view draws the dragged
// pictures), and a resting mouse shows the row's caption and sub-items.
class TLumIconView : public QListView {
    Q_OBJECT
public:
    explicit TLumIconView(QWidget* parent = nullptr);
    static QString tipText(const IIconRow& row);

protected:
    bool viewportEvent(QEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPoint pressedAt_; // contents position of the last press: where a drag of icons starts
};

class TLumDesktopForm : public QMainWindow {
    Q_OBJECT
public:
    enum ViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };
    static constexpr int columnCount = 8;
    static inline const QString registrySection = TDesktopConfig::settingsSection;

    explicit TLumDesktopForm(QWidget* parent = nullptr);
    ~TLumDesktopForm() override;

    // Start-up: runs once, when the window is first shown. False when the
    // user chose to quit instead of naming a configuration file.
    bool startUp();
    // Shut-down: runs once (later calls return at once).
    void shutDown();
    bool isStarted() const { return started_; }

    TDesktopConfig* config() const { return config_.get(); }
    TIconListModel& visibleModel() { return visibleModel_; }
    TIconListModel& hiddenModel() { return hiddenModel_; }
    TIconImageLists& pictures() { return pictures_; }
    QMenuBar* mainMenu() const { return menuBar(); }

    // ---- views
    void setViewStyle(int style);
    int viewStyle() const { return viewStyle_; }
    // The view the user sees now: the icons (large, small or list) or the report.
    QAbstractItemView* currentView() const;
    void setSortColumn(int column);
    int sortColumn() const { return sortColumn_; }
    void sortViews();
    // Case-insensitive text of the column (0 the caption, k the sub-item
    // k - 1); a column without text compares as empty text.
    static bool rowLess(const IIconRow& a, const IIconRow& b, int column);
    void updateIconStates();
    // Every window of a device whose connection or busy state changed since
    // the last tick enables its actions anew.
    void followDeviceStates();
    void restoreConnections();
    // The devices' command menus, one per device, before "&Window".
    void addMenusToDesktop();
    QList<QMenu*> deviceMenus() const;

    // ---- actions (DesktopActions.cpp)
    void LumIconViewSelectItem(); // enables the actions
    void ensureSelection();
    void LumIconPopupMenuPopup();
    bool connectDevice(TDevice* device, bool withDialog);
    QAction* action(const QString& objectName) const;

    QAction* Desktop_NewDevice = nullptr;
    QAction* Desktop_NewGraph = nullptr;
    QAction* Desktop_NewCalc = nullptr;
    QAction* Desktop_NewDiskMemory = nullptr;
    QAction* Desktop_OpenFile = nullptr;
    QAction* Desktop_Connect = nullptr;
    QAction* Desktop_Reconnect = nullptr;
    QAction* Desktop_Disconnect = nullptr;
    QAction* Desktop_AcquireOnce = nullptr;
    QAction* Desktop_AcquireContinuous = nullptr;
    QAction* Desktop_LogOnce = nullptr;
    QAction* Desktop_LogContinuous = nullptr;
    QAction* Desktop_StopCollect = nullptr;
    QAction* Desktop_LumExplorer = nullptr;
    QAction* Desktop_Setup = nullptr;
    QAction* Desktop_CalFiles = nullptr;
    QAction* Desktop_CalCompare = nullptr;
    QAction* Desktop_NewConfguration = nullptr;
    QAction* Desktop_OpenConfiguration = nullptr;
    QAction* Desktop_SaveConfiguration = nullptr;
    QAction* Desktop_SaveConfigurationAs = nullptr;
    QAction* ExitLumora = nullptr;
    QAction* Desktop_SelectAllDevices = nullptr;
    QAction* Desktop_SelectAllGraphs = nullptr;
    QAction* Desktop_DeleteLumIcon = nullptr;
    QAction* Desktop_Preferences = nullptr;
    QAction* Desktop_ViewToolbar = nullptr;
    QAction* Desktop_ShowData = nullptr;
    QAction* Desktop_ShowLumIconWindow = nullptr;
    QAction* Desktop_LargeIcons = nullptr;
    QAction* Desktop_SmallIcons = nullptr;
    QAction* Desktop_List = nullptr;
    QAction* Desktop_Details = nullptr;
    QAction* Desktop_SortByItemName = nullptr;
    QAction* Desktop_SortByPortName = nullptr;
    QAction* Desktop_SortByConnection = nullptr;
    QAction* Desktop_Debug = nullptr;
    QAction* Desktop_HelpAbout = nullptr;
    QAction* Desktop_HelpContents = nullptr;

    QToolBar* ToolBar1 = nullptr;
    TLumIconView* LumIconView = nullptr;
    QTreeView* DetailsView = nullptr;
    TLumIconView* HiddenView = nullptr;
    QPlainTextEdit* MemoDebug = nullptr;
    QMenu* LumIconPopupMenu = nullptr;
    QTimer Timer_LumDesktop;

    void Desktop_NewDeviceExecute();
    void Desktop_NewGraphExecute();
    void Desktop_NewDiskMemoryExecute();
    void Desktop_OpenFileExecute();
    void Desktop_ConnectExecute();
    void Desktop_ReconnectExecute();
    void Desktop_DisconnectExecute();
    void runBaseCommand(int id); // the acquire and log actions
    void Desktop_StopCollectExecute();
    void Desktop_LumExplorerExecute();
    void Desktop_SetupExecute();
    void Desktop_CalCompareExecute(); // the comparison wizard, modal
    void Desktop_SelectAllDevicesExecute();
    void Desktop_SelectAllGraphsExecute();
    void Desktop_DeleteLumIconExecute();
    void Desktop_PreferencesExecute();
    void Desktop_ShowDataExecute();
    void showDataOf(TLumIcon* graph); // the data window on the graph's first set
    void Desktop_ShowLumIconWindowExecute();
    void Desktop_DebugExecute();
    void Desktop_HelpAboutExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override; // the debug memo's keys and clicks

private:
    void buildViews();
    void fitColumns();
    void createActions();
    void buildMenus();
    void captionEdited(IIconRow* row, const QString& oldCaption);
    void showDesktopFile(const QString& file); // in the title
    void readRegistry();
    void writeRegistry() const;
    bool chooseConfigurationFile();
    // What the user is asked when an instrument is still at work: what the
    // road does to that work, what it does when some of it must run to its
    // end (a firmware upgrade), and the question.
    struct LettingGoQuestion {
        QString stopsIt;
        QString waitsForIt;
        QString ask;
    };
    // The one road by which the desktop lets all its instruments go (the
    // program's Exit, another desktop file). An instrument still at work is
    // asked about first (No keeps everything as it is); then whatever the
    // instruments wait for is ended, but for work that must run to its end,
    // and `work` runs once every wait has unwound, so that nothing a wait
    // returns to has gone. `work` runs at most once at a time; false when it
    // was not queued.
    bool whenInstrumentsMayGo(const LettingGoQuestion& question, std::function<void()> work);
    // Before everything goes: every set with unsaved records that a graph
    // shows is asked about, while all still stands. False when one is kept
    // (its save was cancelled or failed): nothing is to go then.
    // `declined` receives the sets the user let go, for a road that then
    // does not happen after all (TDataCollection::keepDeclined).
    bool askToLetShownDataGo(QList<TDataSet*>* declined = nullptr);
    // Before that question, on a road that stopped the instruments' runs:
    // what an instrument sent before its Stop reached it comes in first, so
    // that the question covers every record. Serves events until every
    // instrument has answered its Stop (or let it time out), a few seconds
    // at most.
    void waitForStoppedRuns();
    void openAnotherConfiguration();
    // The rest of the Exit, once no wait is open: the data asked about, then
    // the shut-down and the close.
    void finishClosing();
    // Closes every script editor, each asking about its unsaved text; false
    // when one stays open (its question cancelled, or its save failed).
    bool closeScriptEditors();
    // Once the desktop's close is accepted: every other window goes with it.
    void hideOtherWindows();
    void appendDebugLine(const QString& line);
    void deleteDeviceMenus();
    void connectTerminalHooks();
    void connectGraphHooks();
    void disconnectHooks(); // those two set; they reach into this form
    void selectAllOfKind(uint8_t kind);
    void openDataFilesInto(IGraph* graph, TDevice* dialogDevice, bool overlay);
    // With "Automatically save configuration changes" the file is written
    // as soon as a change marks the desktop modified, so a killed program
    // loses none of it.
    void autoSave();

    TIconListModel visibleModel_;
    TIconListModel hiddenModel_;
    TIconImageLists pictures_;
    std::unique_ptr<TPortArray> ports_;
    std::unique_ptr<TIconCollection> icons_;
    std::unique_ptr<TDataCollection> dataSets_;
    std::unique_ptr<TDesktopConfig> config_;
    QStackedWidget* viewStack_ = nullptr;
    TWindowsMenuItem* windowMenu_ = nullptr;
    QAction* windowMenuAction_ = nullptr;
    std::vector<QMenu*> deviceMenus_;
    QTimer autoSaveTimer_; // single shot: the changes of one handler give one write
    bool autoSaving_ = false;
    int viewStyle_ = vsIcon;
    int sortColumn_ = 0;
    bool started_ = false;
    bool startUpRan_ = false;
    bool shutDownRan_ = false;
    // A road queued by whenInstrumentsMayGo has not run yet: cleared as it
    // starts, however it then ends.
    bool lettingGoQueued_ = false;
    // That road is the Exit.
    bool exitQueued_ = false;
    // An Exit asked for while another road was queued: taken once that road
    // has run (cleared then, whatever it did).
    bool closeAfterQueuedRoad_ = false;
    bool checkingCaption_ = false;
    QHash<const TDevice*, int> deviceStates_; // as of the last tick
};

extern TLumDesktopForm* LumDesktopForm; // the main window, made first by the entry point

} // namespace lumora
