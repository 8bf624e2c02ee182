// The explorer's operations on the instrument's files: fetch, open in a graph
// or the script editor, run, send, drop, delete, rename, and the folder and
// partition questions.
#include "devices/ui/LumExplorer.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "devices/DeviceProcessing.h"
#include "devices/FileFilter.h"
#include "devices/ui/ConnectForm.h"
#include "devices/ui/ScriptEdit.h"
#include "link/FilePrimitives.h"
#include "platform/Dialogs.h"
#include "platform/ReplacingFile.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>

namespace lumora {

namespace {

constexpr int scriptSizeLimit = 32768;

// A receive that returned false and has not told the user why: neither the
// user's Cancel nor a refusal by the device's Disconnect under way or by work
// that must run to its end (which told why at once and left the progress
// window, maybe another device's, alone).
bool receiveFailureUntold(const TDevice& device)
{
    return !device.isDisconnecting() && TDevice::everyWorkThatMustEnd().isEmpty()
        && device.transferProgress().result() != IProgress::Cancelled;
}

} // namespace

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
            // Only a file the receive could replace is asked about: any other
            // is refused at the opening, in a box that names it and the
            // reason, whatever the answer would have been.
            if (!entry || entry->folder || target.isEmpty() || yesToAll || !asksBeforeReplacing(target)) {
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
            if (receiveFailureUntold(*device_))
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
        } else if (receiveFailureUntold(*device_)) {
            // A cancelled download has said why (or the user ended it).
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
            if (target.isEmpty() || receiveFailureUntold(*device_))
                showMessage(QStringLiteral("Error Recieving ") + target, windowTitle(), MessageIcon::Error);
            continue;
        }
        openScriptEditor(device_)->loadFromText(target);
    }
}

void TLumExplorerForm::Explorer_RunScriptExecute()
{
    // The one command file of the selection runs, whatever else is selected
    // with it: a data file is never sent to the instrument as a script.
    QStringList scripts;
    for (const QString& name : selectedNames())
        if (isCommandFile(name))
            scripts << name;
    if (!device_ || scripts.size() != 1 || !device_->commandTable)
        return;
    if (TCommand* run = device_->commandTable->findCommand(QStringLiteral("Run Script...")))
        device_->buildAndSendCommand(run, scripts.first(), QString(), 0, false);
}

void TLumExplorerForm::Explorer_SendFileExecute()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Send File to Instrument");
    const QStringList chosen = dialogs().openFiles(request);
    if (chosen.isEmpty() || !device_)
        return;
    // No question about a file that could not be sent anyway. The upload
    // looks again: the file may go while the question is open.
    if (!checkRegularFileRead(chosen.first()))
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
        // What cannot be sent (a folder among them: folders are not sent) is
        // told, as by the menu, and the others still go. A file is looked at
        // again after a question: it may go while that is open.
        if (!checkRegularFileRead(path))
            continue;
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
            if (!checkRegularFileRead(path))
                continue;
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
    // While a name is edited, Delete belongs to the edit box.
    Explorer_Delete->setShortcut(editing ? QKeySequence() : QKeySequence(QKeySequence::Delete));
}

void TLumExplorerForm::Explorer_RenameExecute()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    QStandardItem* item = model_->item(rows.front(), 0);
    {
        // Making the name editable is a change of the item too: it is not
        // the end of an edit that has not begun.
        const QSignalBlocker block(model_);
        item->setEditable(true);
    }
    editingRow_ = rows.front();
    setEditing(true);
    QAbstractItemView* view = viewStyle_ == 3 ? static_cast<QAbstractItemView*>(details_) : icons_;
    view->edit(item->index());
}

void TLumExplorerForm::ListView1Edited(int row, const QString& newName)
{
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    const QString oldName = entries_[static_cast<std::size_t>(row)].name;
    const QString name = newName.trimmed();
    editingRow_ = -1;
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
    Explorer_OpenFile->setVisible(data > 0);
    Explorer_OpenScript->setVisible(commands > 0);
    Explorer_RunScript->setVisible(commands == 1);
}

} // namespace lumora
