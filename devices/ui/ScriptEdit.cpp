/*
 * A script editor window for one device. It edits a script in a TRichSyntaxEdit, saves it to a PC
 * file or sends it to the instrument, and runs or stops it there. The form builds its actions,
 * menus, tool bar and a popup that offers the keyword definition under the caret. It also builds
 * an Insert Command menu from the device's command table. device_'s gone-callback disables what
 * needs the instrument and keeps the text. modified_ follows the editor's textEdited signal and is
 * cleared by saves, opens and checkSave. TScriptEditForms tracks the open forms through the global
 * that openScriptEditor creates.
 */
#include "devices/ui/ScriptEdit.h"

#include "base/Global.h"
#include "base/ui/WindowWait.h"
#include "data/DataDialogs.h"
#include "devices/CommandParameters.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/RichSyntaxEdit.h"
#include "frame/ui/AboutBox.h"
#include "frame/ui/WinMenuItem.h"
#include "link/PortClasses.h"
#include "link/ui/CommandMenu.h"
#include "platform/Dialogs.h"
#include "platform/ReplacingFile.h"
#include "platform/ui/WidgetPlacement.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolBar>

namespace lumora {

// Null until openScriptEditor first runs.
TScriptEditForms* scriptEditForms = nullptr;

namespace {

// This name, like the constructor's "Untitled.txt", is not absolute, so saving a script with
// either name goes through Save As.
const QString untitledScript = QStringLiteral("Untitled.cmd");
const QString placementSection = QStringLiteral("ScriptEditor");

// The printer the set-up and print actions share.
QPrinter& scriptPrinter()
{
    // A single printer is shared, so settings chosen in Print Setup carry over to Print, in every
    // editor window.
    static QPrinter printer;
    return printer;
}

} // namespace

bool isValidInstrumentScriptName(const QString& name)
{
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('/') || c == QLatin1Char('\\')
            || c == QLatin1Char(':'))
            return false;
    return true;
}

TScriptEditForm::TScriptEditForm(QWidget* owner, TDevice* device)
    : QMainWindow(owner, Qt::Window), device_(device)
{
    // The window is deleted once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Script Editor"));
    resize(519, 339);
    restoreFormPlacement(this, placementSection, false, true);
    fileName_ = QStringLiteral("Untitled.txt");

    editor_ = new TRichSyntaxEdit(this);
    setCentralWidget(editor_);
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Every change to the text marks the script modified and refreshes whether Undo and Redo are
    // enabled.
    connect(editor_, &TRichSyntaxEdit::textEdited, this, [this] {
        modified_ = true;
        updateUndoActions();
    });
    buildActions();

    if (device) {
        const QString keywords
            = addTrailingBackslash(getAppDir()) + QString(device->keywordFile).replace('\\', '/');
        // The keyword path is the app folder plus the device's keyword path with backslashes
        // turned to slashes. A device with no keyword file gets no warning; an unreadable one gets
        // a warning and uncoloured text.
        if (!device->keywordFile.isEmpty() && !editor_->LoadKeyWordFile(keywords))
            showMessage(QStringLiteral("Can not read the keyword file ") + keywords
                    + QStringLiteral(".\rScripts are shown without colours."),
                QStringLiteral("Script Editor"), MessageIcon::Warning);
    }
    device_.setOnGone([this] { deviceGone(); });
    // Must run after buildActions, because it places its menu among the menu bar's existing
    // actions.
    buildInsertMenu();
    updateUndoActions();
    show();
}

TScriptEditForm::~TScriptEditForm() = default;

void TScriptEditForm::buildActions()
{
    // Every action may wait (a send, a dialog): the window stays until it has returned.
    const auto make = [this](const QString& caption, const QString& hint, auto slot) {
        QAction* action = new QAction(caption, this);
        action->setStatusTip(hint);
        // An empty hint makes the tool tip the caption without '&', so "&About" shows "About".
        action->setToolTip(hint.isEmpty() ? QString(caption).remove('&') : hint);
        connect(action, &QAction::triggered, this, [this, slot] {
            // The wait lives only for the duration of slot().
            const TWindowWait wait(this);
            slot();
        });
        return action;
    };
    QAction* fileNew
        = make(QStringLiteral("&New"), QStringLiteral("Create File"), [this] { Script_FileNewExecute(); });
    QAction* fileOpen
        = make(QStringLiteral("&Open"), QStringLiteral("Open File"), [this] { Script_FileOpenExecute(); });
    QAction* fileSave
        = make(QStringLiteral("&Save"), QStringLiteral("Save File"), [this] { Script_FileSaveExecute(); });
    QAction* fileSaveAs = make(
        QStringLiteral("Save &As"), QStringLiteral("Save File As"), [this] { Script_FileSaveAsExecute(); });
    Script_SaveToDevice = make(QStringLiteral("Save to &Device"), QString(), [this] { saveToDevice(); });
    QAction* printSetup = make(QStringLiteral("Print Set&up..."), QStringLiteral("Print Setup"), [this] {
        QPageSetupDialog dialog(&scriptPrinter(), this);
        dialog.exec();
    });
    QAction* print = make(QStringLiteral("Print Script"), QStringLiteral("Print Script"), [this] {
        QPrintDialog dialog(&scriptPrinter(), this);
        if (dialog.exec() == QDialog::Accepted) {
            scriptPrinter().setDocName(QStringLiteral("Contents of the Rich Syntax Edit Box"));
            editor_->print(&scriptPrinter());
        }
    });
    QAction* exit = make(QStringLiteral("E&xit"), QStringLiteral("Exit Application"), [this] { close(); });
    // These actions have no shortcut of their own; the editor's keyPressEvent handles Ctrl+Z and
    // Ctrl+Y.
    Script_EditUndo = make(QStringLiteral("Undo"), QString(), [this] { editor_->undoStep(); });
    Script_EditRedo = make(QStringLiteral("Redo"), QString(), [this] { editor_->redoStep(); });
    QAction* cut = make(QStringLiteral("Cu&t"), QStringLiteral("Cut"), [this] { editor_->cut(); });
    cut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    QAction* copy = make(QStringLiteral("&Copy"), QStringLiteral("Copy"), [this] { editor_->copy(); });
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction* paste = make(QStringLiteral("&Paste"), QStringLiteral("Paste"), [this] { editor_->paste(); });
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    for (QAction* a : {cut, copy, paste})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Script_SaveRun = make(QStringLiteral("Save and Run Script"), QStringLiteral("Save and Run Script"),
        [this] { Script_SaveRunExecute(); });
    Script_Stop = make(
        QStringLiteral("Stop Script"), QStringLiteral("Stop script"), [this] { Script_StopExecute(); });
    // Short tool bar captions, so the bar fits the window.
    Script_SaveRun->setIconText(QStringLiteral("Run"));
    Script_Stop->setIconText(QStringLiteral("Stop"));
    QAction* about = make(QStringLiteral("&About"), QString(), [] {
        // Does nothing while AboutBox is null.
        if (AboutBox)
            AboutBox->exec();
    });

    menuBar_ = menuBar();
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    file->addActions({fileNew, fileOpen, fileSave, fileSaveAs, Script_SaveToDevice});
    file->addSeparator();
    file->addActions({printSetup, print});
    file->addSeparator();
    file->addAction(exit);
    QMenu* edit = menuBar_->addMenu(QStringLiteral("&Edit"));
    edit->addActions({Script_EditUndo, Script_EditRedo, cut, copy, paste});
    QMenu* script = menuBar_->addMenu(QStringLiteral("Script"));
    script->addActions({Script_SaveRun, Script_Stop});
    helpMenu_ = menuBar_->addMenu(QStringLiteral("&Help"));
    helpMenu_->addAction(about);

    QToolBar* toolBar = addToolBar(QStringLiteral("ToolBar1"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolBar->setMovable(false);
    toolBar->addActions({exit, fileNew, fileOpen, fileSave});
    toolBar->addSeparator();
    toolBar->addActions({Script_SaveRun, Script_Stop});
    toolBar->addSeparator();
    toolBar->addActions({cut, copy, paste});
    toolBar->addSeparator();

    popup_ = new QMenu(this);
    // A single popup entry whose caption is the keyword definition. Choosing it replaces the word
    // at the caret with that definition, which is one undo step.
    Dummy1 = popup_->addAction(QString());
    connect(Dummy1, &QAction::triggered, this, [this] {
        const QString definition = editor_->GetCurrentKeywordDef();
        if (definition.isEmpty())
            return;
        editor_->SelectCurrentWord();
        editor_->SetText(definition);
    });
    connect(editor_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const TWindowWait wait(this); // the popup runs a loop of its own
        preparePopup();
        // The popup opens only when there is a definition to offer.
        if (Dummy1->isVisible())
            popup_->exec(editor_->mapToGlobal(at));
    });
}

void TScriptEditForm::preparePopup()
{
    const QString definition = editor_->GetCurrentKeywordDef();
    QString caption = definition;
    // '&' is doubled so it shows literally rather than marking a shortcut letter: "A&B" is
    // displayed as "A&B".
    Dummy1->setText(caption.replace(QLatin1Char('&'), QLatin1String("&&")));
    Dummy1->setVisible(!definition.isEmpty());
}

void TScriptEditForm::buildInsertMenu()
{
    TDevice* device = device_.get();
    // Without a device or a command table, no Insert Command menu is built.
    if (!device || !device->commandTable)
        return;
    auto* menu = new TCommandMenu(*device->commandTable, true, this, [this](TCommand* command) {
        const TWindowWait wait(this); // the parameter form is modal
        TDevice* d = device_.get();
        if (!d)
            return;
        // A command with parameters goes through the command form, and its text is inserted only
        // when the form returns Ok.
        if (command->hasFlag(cmdParameters)) {
            ICommandForm* form = commandForm();
            if (form && form->execute(command, d, QStringLiteral("Insert")) == ICommandForm::Ok)
                setText(form->getCommandText());
            return;
        }
        // Any other command inserts its raw bytes as Latin-1, with line breaks made "\n" as in
        // LoadFile.
        QString text = QString::fromLatin1(command->bytes());
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        setText(text);
    });
    menu->setTitle(QStringLiteral("Insert Command"));
    for (QAction* action : menu->actions())
        action->setEnabled(true);
    const QList<QAction*> top = menuBar_->actions();
    // Placed before the third menu-bar action, so it comes after File and Edit. With fewer than
    // three actions it is appended at the end.
    menuBar_->insertMenu(top.size() > 2 ? top[2] : nullptr, menu);
    insertMenu_ = menu;
}

void TScriptEditForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The Window menu is added on the first show while windowsList exists, and is placed before
    // Help.
    if (!windowMenuItem_ && windowsList) {
        windowMenuItem_ = new TWindowsMenuItem(this, menuBar_);
        windowMenuItem_->setTitle(QStringLiteral("&Window"));
        menuBar_->insertMenu(helpMenu_->menuAction(), windowMenuItem_);
    }
    // Window menus are rebuilt on every show and hide so their lists follow which windows are
    // visible.
    if (windowsList)
        windowsList->rebuildWindowMenus();
}

void TScriptEditForm::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (windowsList)
        windowsList->rebuildWindowMenus();
}

void TScriptEditForm::updateUndoActions()
{
    Script_EditUndo->setEnabled(editor_->undoRing().canUndo());
    Script_EditRedo->setEnabled(editor_->undoRing().canRedo());
}

void TScriptEditForm::deviceGone()
{
    // The text stays; only what needs the instrument goes.
    Script_SaveToDevice->setEnabled(false);
    Script_SaveRun->setEnabled(false);
    Script_Stop->setEnabled(false);
    if (insertMenu_) {
        insertMenu_->menuAction()->setVisible(false);
        // The menu is hidden at once but deleted later, once the current event handling has
        // finished.
        insertMenu_->deleteLater();
    }
}

void TScriptEditForm::setFileName(const QString& name)
{
    fileName_ = name;
    setWindowTitle(QStringLiteral("Script Editor - ") + name);
}

bool TScriptEditForm::checkSave(const QString& newName)
{
    // The user is asked only when the text is non-empty and modified. Cancel, or Yes followed by a
    // failed save, returns false and changes nothing. Otherwise the editor is cleared and renamed
    // to newName, and the script is no longer modified.
    if (!editor_->toPlainText().isEmpty() && modified_) {
        const int answer
            = dialogs().message(QStringLiteral("Save Changes to File \"") + fileName_ + QStringLiteral("\"?"),
                QStringLiteral("Confirm"), ButtonsYesNoCancel, MessageIcon::Question);
        if (answer == ButtonCancel)
            return false;
        if (answer == ButtonYes && !Script_FileSaveExecute())
            return false; // nothing is lost: the text stays until it is saved
    }
    editor_->Clear();
    setFileName(newName);
    show();
    modified_ = false;
    updateUndoActions();
    return true;
}

void TScriptEditForm::Script_FileNewExecute()
{
    checkSave(untitledScript);
}

void TScriptEditForm::Script_FileOpenExecute()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Open Script File");
    if (device_)
        request.filters = dataDialogFilters(device_->commandFileFilter);
    const QStringList chosen = dialogs().openFiles(request);
    if (chosen.isEmpty())
        return;
    // Asked only after a file has been chosen, so cancelling the file dialog never prompts.
    if (!editor_->toPlainText().isEmpty() && modified_) {
        const int answer = dialogs().message(QStringLiteral("Save Changes to Existing File?"),
            QStringLiteral("Confirm"), ButtonsYesNoCancel, MessageIcon::Question);
        if (answer == ButtonCancel || (answer == ButtonYes && !Script_FileSaveExecute()))
            return;
    }
    // When loading fails, LoadFile has not replaced the text, so the old text and its modified
    // state stay.
    if (loadFromFile(chosen.first()))
        modified_ = false;
}

bool TScriptEditForm::loadFromFile(const QString& path)
{
    if (!editor_->LoadFile(path)) {
        showMessage(
            QStringLiteral("Can not read ") + path, QStringLiteral("Script Editor"), MessageIcon::Error);
        return false;
    }
    setFileName(path);
    show();
    updateUndoActions();
    return true;
}

bool TScriptEditForm::loadFromText(const QString& path)
{
    if (!editor_->LoadFile(path))
        return false;
    // Only the file name is kept, not its folder, so a later Save goes through Save As.
    setFileName(QFileInfo(path).fileName());
    // The file is removed only after a successful load.
    QFile::remove(path);
    show();
    updateUndoActions();
    return true;
}

void TScriptEditForm::setText(const QString& text)
{
    editor_->SetText(text);
}

bool TScriptEditForm::writeText(const QString& path)
{
    // Latin-1 with "\r\n" line breaks, the reverse of LoadFile: "a\nb" is written as "a\r\nb".
    QByteArray bytes = editor_->toPlainText().toLatin1();
    bytes.replace("\n", "\r\n");
    // The script takes the file's name only once written whole: a full disk
    // leaves the earlier file as it was.
    FileFailure failure;
    if (!replaceFileContents(path, bytes, &failure)) {
        showMessage(
            saveTargetText(
                path, QStringLiteral("Can not write ") + path + QStringLiteral(": ") + failureText(failure)),
            QStringLiteral("Script Editor"), MessageIcon::Error);
        return false;
    }
    return true;
}

bool TScriptEditForm::Script_FileSaveExecute()
{
    // A new script, or a name without a folder (from the instrument), has no
    // place on the PC yet: the user chooses it.
    if (fileName_ == untitledScript || !QFileInfo(fileName_).isAbsolute())
        return Script_FileSaveAsExecute();
    if (!writeText(fileName_))
        return false;
    modified_ = false;
    return true;
}

bool TScriptEditForm::Script_FileSaveAsExecute()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Save Script As");
    request.fileName = fileName_;
    if (device_)
        request.filters = dataDialogFilters(device_->commandFileFilter);
    const QString chosen = dialogs().saveFile(request);
    // Cancelling the dialog gives an empty name, and the script stays modified.
    if (chosen.isEmpty() || !writeText(chosen))
        return false;
    setFileName(chosen);
    show();
    modified_ = false;
    return true;
}

QString TScriptEditForm::saveToDevice()
{
    TDevice* device = device_.get();
    if (!device || !device->getPort() || !device->getPort()->isOpen()) {
        plainMessage(QStringLiteral("Can not save to device.  Deviceis not connected."));
        return {};
    }
    // The suggested name is the current file name made 8.3. The loop repeats until the user gives
    // a valid name or cancels.
    QString name = to83FileName(QFileInfo(fileName_).fileName());
    for (;;) {
        if (!dialogs().askText(QStringLiteral("Save File to device"), QStringLiteral("FileName:"), name))
            return {};
        // Surrounding spaces are dropped before the name is checked and sent.
        name = name.trimmed();
        if (isValidInstrumentScriptName(name))
            break;
        showMessage(
            QStringLiteral("\"") + name + QStringLiteral("\" is no valid file name for the instrument."),
            QStringLiteral("Save File to device"), MessageIcon::Warning);
    }
    QStringList lines = editor_->toPlainText().split(QLatin1Char('\n'));
    // For example, "A\nB\n" splits into "A", "B" and "", and is sent as two lines. Empty text
    // stays one empty line, because the size must exceed 1.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast(); // the break that ends the last line starts no line of its own
    // device_ is checked again because the device can go away while the name dialog is open.
    if (!device_ || !device->sendScript(lines, name))
        return {};
    // After a successful send, the directory listing is requested again when the device has an
    // explorer form and a directory command.
    if (device_ && device->explorerForm && device->cmdGetDirectory)
        device->buildAndSendCommand(device->cmdGetDirectory, QString(), QString(), 0, false);
    // The sent name, or an empty string on any failure or cancel, which Script_SaveRunExecute uses
    // to decide whether to run.
    return name;
}

void TScriptEditForm::Script_SaveRunExecute()
{
    const QString name = saveToDevice();
    if (name.isEmpty() || !device_ || !device_->commandTable)
        return;
    // Runs the script under the name it was just sent as. Nothing is sent when the command table
    // has no "Run Script..." command.
    if (TCommand* run = device_->commandTable->findCommand(QStringLiteral("Run Script...")))
        device_->buildAndSendCommand(run, name, QString(), 0, false);
}

void TScriptEditForm::Script_StopExecute()
{
    if (!device_ || !device_->commandTable)
        return;
    // Does nothing when the command table has no "Stop Script" command.
    if (TCommand* stop = device_->commandTable->findCommand(QStringLiteral("Stop Script")))
        device_->runMenuCommand(stop);
}

void TScriptEditForm::closeEvent(QCloseEvent* event)
{
    // Closed while its own code waits (a script being sent), the window would
    // be deleted under that code: it closes once the code has returned.
    if (TWindowWait::putOffClose(this, event))
        return;
    // Cancel, or a failed save, keeps the window open. Otherwise the editor is cleared before the
    // window closes.
    if (!checkSave(untitledScript)) {
        event->ignore();
        return;
    }
    // The placement is saved only when the close goes ahead.
    saveFormPlacement(this, placementSection);
    event->accept();
}

TScriptEditForm* TScriptEditForms::open(TDevice* device)
{
    auto* form = new TScriptEditForm(owner_, device);
    // Entries that have become null are dropped before the new form is added.
    forms_.removeAll(nullptr);
    forms_.append(form);
    return form;
}

int TScriptEditForms::count() const
{
    int n = 0;
    // Null entries are skipped, so only live forms are counted.
    for (const auto& form : forms_)
        n += form ? 1 : 0;
    return n;
}

TScriptEditForm* TScriptEditForms::at(int index) const
{
    // The index counts live forms only. With A, null, B, at(1) gives B; an index past the end
    // gives null.
    for (const auto& form : forms_)
        if (form && index-- == 0)
            return form;
    return nullptr;
}

TScriptEditForm* openScriptEditor(TDevice* device)
{
    // Created on the first call and not deleted here.
    if (!scriptEditForms)
        scriptEditForms = new TScriptEditForms;
    return scriptEditForms->open(device);
}

} // namespace lumora
