// The explorer's list: entries from the device's listing, their names,
// types and icons, the folder tree behind them, selection and sorting.
#include "devices/ui/LumExplorer.h"

#include "devices/DeviceProcessing.h"
#include "devices/FileFilter.h"
#include "platform/Dialogs.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeDatabase>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>

namespace lumora {

namespace {

constexpr int folderRole = Qt::UserRole + 1;

// Role under which rebuildModel stores, on each row's name cell, whether that entry is a folder.
QIcon entryIcon(const TExplorerEntry& entry)
{
    // Built on the first call and reused by every later call.
    static QFileIconProvider provider;
    if (entry.folder)
        return provider.icon(QFileIconProvider::Folder);
    // The MIME type is matched by extension only, so no file content is read. A theme icon for the
    // type is tried first, then one for its generic name, and the plain file icon is used when the
    // theme has neither.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension);
    const QIcon themed = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    return themed.isNull() ? provider.icon(QFileIconProvider::File) : themed;
}

// The desktop's name of the file's type, when it knows the extension.
QString typeText(const QString& name, bool folder)
{
    // Folders skip the lookup. An unknown extension gives the default MIME type, which falls back
    // like an empty comment does.
    if (!folder) {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        if (mime.isValid() && !mime.isDefault() && !mime.comment().isEmpty())
            return mime.comment();
    }
    return fallbackTypeText(name, folder);
}

} // namespace

// ---- listing

void TLumExplorerForm::beginListing(const QString& folder)
{
    // Reuses the top-level node whose text is the folder, so listing the same folder again adds no
    // second node. The search stops at the first match.
    QTreeWidgetItem* root = nullptr;
    for (int i = 0; i < TreeView1->topLevelItemCount() && !root; ++i)
        if (TreeView1->topLevelItem(i)->text(0) == folder)
            root = TreeView1->topLevelItem(i);
    if (!root)
        root = new QTreeWidgetItem(TreeView1, {folder});
    root->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Drive));
    // Selected names are saved before entries_ is cleared, because row numbers change with the new
    // listing. endListing restores the selection by name.
    selectedBefore_ = selectedNames();
    entries_.clear();
    refused_.clear();
    // addEntry only appends to entries_, so the view stays empty until endListing rebuilds it.
    rebuildModel();
}

void TLumExplorerForm::addEntry(const QString& name, const QString& size, const QString& modified)
{
    const QString fileName = instrumentFileName(name);
    // A name that fails the check is recorded as refused and gets no row and no tree node.
    if (!isSafeInstrumentFileName(fileName)) {
        entryRefused(fileName);
        return;
    }
    TExplorerEntry entry;
    entry.name = fileName;
    // Surrounding spaces are ignored, so "  <DIR> " still marks a folder. Its size column then
    // shows "<DIR>" rather than a number.
    entry.folder = size.trimmed() == QLatin1String("<DIR>");
    entry.size = entry.folder ? QStringLiteral("<DIR>") : sizeWithCommas(size);
    // The instrument's own files are named by their extension: the desktop's
    // names for those extensions mean other things.
    entry.type = isDataFile(fileName) || isCommandFile(fileName) ? fallbackTypeText(fileName, entry.folder)
                                                                 : typeText(fileName, entry.folder);
    entry.modified = modified;
    entries_.push_back(entry);
    if (entry.folder) {
        // Folder nodes go under the first top-level node, and none are added while the tree is
        // empty.
        if (QTreeWidgetItem* root = TreeView1->topLevelItem(0)) {
            // The check for an existing child keeps a repeated listing from adding a second node
            // for the same folder.
            bool present = false;
            for (int i = 0; i < root->childCount(); ++i)
                present = present || root->child(i)->text(0) == fileName;
            if (!present) {
                auto* node = new QTreeWidgetItem(root, {fileName});
                node->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Folder));
                // Shows an expand arrow even though the node has no children yet.
                node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            }
        }
    }
}

void TLumExplorerForm::entryRefused(const QString& name)
{
    // Collected during the listing; endListing reports them all in one message and then clears the
    // list.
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
    // The order of these steps matters: sort, then rebuild the rows, then reselect by name on the
    // new rows.
    sortEntries(entries_, sortColumn_, sortDirection_);
    rebuildModel();
    selectNames(selectedBefore_);
    const auto dirCount
        = std::count_if(entries_.begin(), entries_.end(), [](const TExplorerEntry& e) { return e.folder; });
    // For example, 7 entries of which 2 are folders give "5 files" and "2 dir(s)". With no folders
    // the second panel is blank.
    const auto fileCount = static_cast<qsizetype>(entries_.size()) - dirCount;
    panels_[0]->setText(QString::number(fileCount) + QStringLiteral(" files"));
    panels_[1]->setText(dirCount > 0 ? QString::number(dirCount) + QStringLiteral(" dir(s)") : QString());
    panels_[2]->setText(summary);
    if (viewStyle_ == 3)
        setViewStyle(3);
    if (!refused_.isEmpty()) {
        // The refused names are joined one per line with "\r". The list is cleared afterwards so
        // the next listing starts empty.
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
    // A listing that replaces the rows ends an edit of a name on them.
    if (editingRow_ >= 0) {
        // The edited row would no longer exist after the rows are replaced, so any edit is ended
        // first.
        editingRow_ = -1;
        setEditing(false);
    }
    model_->removeRows(0, model_->rowCount());
    // Row numbers from before the rebuild point at rows that are gone.
    dropTargetRow_ = -1;
    for (const TExplorerEntry& entry : entries_) {
        auto* name = new QStandardItem(entryIcon(entry), entry.name);
        name->setData(entry.folder, folderRole);
        name->setEditable(false);
        auto* size = new QStandardItem(entry.size);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The four columns are name, size, type and modified. Every cell is read-only.
        QList<QStandardItem*> row{
            name, size, new QStandardItem(entry.type), new QStandardItem(entry.modified)};
        for (QStandardItem* item : row)
            item->setEditable(false);
        model_->appendRow(row);
    }
    // A positive sortDirection_ shows as ascending, zero or negative as descending.
    details_->header()->setSortIndicator(
        sortColumn_, sortDirection_ > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QString TLumExplorerForm::statusText(int panel) const
{
    // Only panels 0 to 3 are valid; any other number gives an empty string.
    return panel >= 0 && panel < 4 ? panels_[panel]->text() : QString();
}

std::vector<int> TLumExplorerForm::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selection_->selectedRows(0))
        rows.push_back(index.row());
    // Selected rows arrive in selection order, so they are sorted ascending here.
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
    // Model row i is entries_[i], because rebuildModel appends rows in entries_ order. When
    // several entries share a name, all of them are selected.
    for (int row = 0; row < static_cast<int>(entries_.size()); ++row)
        if (names.contains(entries_[static_cast<std::size_t>(row)].name))
            selection_->select(
                model_->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

const TExplorerEntry* TLumExplorerForm::entryNamed(const QString& name) const
{
    // Returns the first exact match. The pointer points into entries_, so it stays valid only
    // until entries_ next changes.
    for (const TExplorerEntry& entry : entries_)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

bool TLumExplorerForm::isListed83(const QString& name83) const
{
    // The match ignores case, so "run1.cmd" matches "RUN1.CMD".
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
    // Clicking the same column again flips the direction: 1 becomes -1 and back again. A new
    // column always starts ascending.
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

} // namespace lumora
