// The script editor: a window for the command scripts an instrument runs. It
// edits a script with the device family's colouring, loads and saves it on the
// PC, saves it into the instrument and runs it there, stops a running script,
// and inserts commands from the device's script command menu. Any number of
// windows may be open, each for one device, which it does not own: when the
// device goes, the window keeps its text and the device's actions are disabled.
#pragma once

#include "devices/DeviceGuard.h"

#include <QList>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>

class QAction;

namespace lumora {

class TDevice;
class TRichSyntaxEdit;
class TWindowsMenuItem;

class TScriptEditForm : public QMainWindow {
    Q_OBJECT
public:
    TScriptEditForm(QWidget* owner, TDevice* device);
    ~TScriptEditForm() override;

    // Offers to save a changed text, then empties the editor under the new
    // name. False when the user cancels or the save failed.
    bool checkSave(const QString& newName);
    bool loadFromFile(const QString& path);
    // A file just received from the instrument: named by its bare file name,
    // and the received copy deleted.
    bool loadFromText(const QString& path);
    void setText(const QString& text);
    // The instrument's name of the saved script, or empty.
    QString saveToDevice();

    void Script_FileNewExecute();
    void Script_FileOpenExecute();
    bool Script_FileSaveExecute();
    bool Script_FileSaveAsExecute();
    void Script_SaveRunExecute();
    void Script_StopExecute();

    TRichSyntaxEdit* editor() const { return editor_; }
    const QString& fileName() const { return fileName_; }
    bool isModified() const { return modified_; }
    TDevice* device() const { return device_.get(); }
    QAction* Script_SaveToDevice;
    QAction* Script_SaveRun;
    QAction* Script_Stop;
    QAction* Script_EditUndo;
    QAction* Script_EditRedo;
    QMenu* insertCommandMenu() const { return insertMenu_; }
    QMenu* keywordPopup() const { return popup_; }
    void preparePopup(); // PopupMenu1Popup: offers the keyword under the caret

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildActions();
    void buildInsertMenu();
    void setFileName(const QString& name);
    bool writeText(const QString& path);
    void deviceGone();
    void updateUndoActions();

    TDeviceGuard device_;
    TRichSyntaxEdit* editor_;
    QString fileName_;
    bool modified_ = false;
    QMenuBar* menuBar_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QPointer<QMenu> insertMenu_;
    QMenu* popup_ = nullptr;
    QAction* Dummy1 = nullptr;
    TWindowsMenuItem* windowMenuItem_ = nullptr;
};

// The open script editors. Each `open` makes a new window; closed windows are
// deleted and leave the list.
class TScriptEditForms {
public:
    explicit TScriptEditForms(QWidget* owner = nullptr) : owner_(owner) { }
    TScriptEditForm* open(TDevice* device);
    int count() const;
    TScriptEditForm* at(int index) const;

private:
    QWidget* owner_;
    QList<QPointer<TScriptEditForm>> forms_;
};

extern TScriptEditForms* scriptEditForms; // made by the desktop at start-up

// Opens a new script editor for the device (through `scriptEditForms`, made
// here when the desktop has not made it).
TScriptEditForm* openScriptEditor(TDevice* device);

// A name the instrument can store: not blank, no control bytes, no separators.
bool isValidInstrumentScriptName(const QString& name);

} // namespace lumora
