// A device's terminal: the serial data that no pending command claimed, as
// text and as hexadecimal codes, side by side or one at a time. Keys typed
// and text pasted go straight to the device's port, with no local echo. Its
// menus and tool bar reach the device's main actions. The window is the
// device icon's item window; closing it only hides it.
#pragma once

#include "devices/DeviceWindows.h"
#include "devices/TerminalText.h"
#include "frame/IconClasses.h"
#include "frame/ItemWindow.h"
#include "platform/ui/WidgetPlacement.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTimer;

namespace lumora {

class TCommandMenu;
class TWindowsMenuItem;

// What the terminal asks of the layers above it (desktop, graphs, Nereon);
// each is optional, and the action does nothing without it.
struct TTerminalHooks {
    std::function<void(TDevice* device)> addMenusToDesktop;
    std::function<void()> updateDesktopActions;
    std::function<void(TDevice* device)> newGraph;
    std::function<void(TDevice* device)> showData;
    std::function<void()> preferences;
    std::function<void()> calibrationFiles;
    std::function<void()> about;
};
TTerminalHooks& terminalHooks();

class TTerminalForm : public QMainWindow, public IItemForm, public ITerminalWindow {
    Q_OBJECT
public:
    TTerminalForm(QWidget* owner, const QString& caption);
    ~TTerminalForm() override;

    // ---- ITerminalWindow
    void addData(const uint8_t* bytes, int length) override;
    void setPort(TPort* port) override { port_ = port; }
    void setupViews(int hexWrapCount, const QString& wrapText) override;
    // Received text reaches the views at most every `flushIntervalMs`, so a
    // fast line costs a few repaints a second instead of one per hand-over.
    static constexpr int flushIntervalMs = 40;
    void flushViews();

    // 0 text only, above 0.9 hex only, else both with that share for hex.
    void updateLayout(float proportion);
    float viewProportion() const { return viewProportion_; }
    void setHexWrapCount(int count) { hex_.setWrapCount(count); }
    int hexWrapCount() const { return hex_.wrapCount(); }
    bool applyHexWrap(const QString& digits) { return hex_.applyWrap(digits); }
    QString hexWrapText() const { return hex_.wrapText(); }

    // Connects the device through the connect dialog (shown, or its Connect
    // run with the stored settings), or makes one when there is none.
    bool connect(bool showDialog);
    void Terminal_NewDiskMemoryExecute();

    // ---- IItemForm
    QObject* getForm() override { return this; }
    QObject* getMenuItems() override;
    void setIcon(TLumIcon* icon) override;
    TLumIcon* getIcon() const override { return icon_.get(); }
    void updateActions() override;
    void setStorageMode(int acquisitionMode) override;
    IPlacedWindow& placement() override { return placement_; }
    QString caption() const override { return windowTitle(); }
    void setCaption(const QString& caption) override { setWindowTitle(caption); }
    void closeWindow() override { close(); }

    TDevice* device() const { return device_.get(); }
    QPlainTextEdit* textView() const { return Memo_Text; }
    QPlainTextEdit* hexView() const { return Memo_Hex; }
    // The action of that caption (as the menus show it, "&" included).
    QAction* action(const QString& caption) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void addText(const uint8_t* bytes, int length);
    void addHex(const uint8_t* bytes, int length);
    void textKey(QKeyEvent* key);
    void hexKey(QKeyEvent* key);
    void send(uint8_t byte);
    // Reconnects a closed port first; true when the port is open afterwards.
    bool reconnected();
    void runNamed(const QString& name, int id, bool reconnect);
    void openDataFile();
    void changeHexWrap();
    void changeFont();
    void find(bool again);
    void viewGraphs();
    void paste();
    void editFocused(int what);
    void placeCommandMenu();
    QPlainTextEdit* focusedView() const;

    TIconGuard<TLumIcon> icon_;
    TIconGuard<TDevice> device_;
    TPort* port_ = nullptr;
    TWidgetPlacement placement_;
    TTerminalText text_;
    THexText hex_;
    char pendingHexDigit_ = 0;
    float viewProportion_ = 0;
    QString findText_;
    // Converted but not yet shown (see flushViews).
    int pendingErase_ = 0;
    QString pendingText_;
    QString pendingHex_;
    QTimer* flushTimer_;

    QWidget* ToolBar1; // its buttons flow onto as many rows as the width needs
    QSplitter* Splitter1;
    QPlainTextEdit* Memo_Hex;
    QPlainTextEdit* Memo_Text;
    QMenu* PopupMenu1;
    QMenu* helpMenu_ = nullptr;
    QPointer<TCommandMenu> commandMenu_;
    TWindowsMenuItem* windowMenuItem_ = nullptr;
    QActionGroup* viewGroup_ = nullptr;
    std::vector<QAction*> actions_;
};

// Makes terminals the devices' item windows; the application calls it once
// at start-up.
void registerTerminalWindows();

} // namespace lumora
