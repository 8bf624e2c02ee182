// Drag and drop in the explorer: entries dragged out as files of the download
// folder, fetched only when a drop outside asks for them; PC files dropped in
// are sent to the instrument.
#include "devices/ui/LumExplorer.h"

#include "devices/FileFilter.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>

namespace lumora {

// ---- drag data

TExplorerDragData::TExplorerDragData(const QList<QUrl>& urls, Fetch fetch)
    : urls_(urls), fetch_(std::move(fetch))
{ }

// Only a URI list is offered, so a receiver sees file URLs and nothing else.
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
    // fetched_ and ok_ are mutable so this const override can remember its one fetch. A receiver
    // that asks several times starts one download, and a failed fetch stays failed.
    if (!fetched_) {
        // The drop is happening outside the explorer: the files must exist now.
        fetched_ = true;
        // A null fetch counts as a failure, and so does one that returns false.
        ok_ = fetch_ && fetch_();
    }
    if (!ok_)
        return {};
    // A QVariantList of QUrl values is a form QMimeData::urls() accepts back from retrieveData.
    QVariantList list;
    for (const QUrl& url : urls_)
        list << url;
    return list;
}

// ---- drag and drop

QMimeData* TLumExplorerForm::makeDragData()
{
    // The URLs are worked out before any file exists. Names with an empty receive target are left
    // out.
    QList<QUrl> urls;
    const QStringList names = selectedNames();
    for (const QString& name : names) {
        const QString target = receiveTarget(downloadFolder_, name);
        if (!target.isEmpty())
            urls << QUrl::fromLocalFile(target);
    }
    // The QPointer lets the fetch notice that this window is gone by the time a drop asks for
    // data, and then report failure.
    QPointer<TLumExplorerForm> self(this);
    return new TExplorerDragData(urls, [self, names] {
        if (!self)
            return false;
        // The dragged names are selected again, because receiveSelected works on the current
        // selection, which may have changed since the drag began.
        self->selectNames(names);
        QDir().mkpath(self->downloadFolder_);
        // With ask false, no overwrite question is shown.
        return self->receiveSelected(self->downloadFolder_, false);
    });
}

void TLumExplorerForm::dropData(const QMimeData* data, bool ownDrag)
{
    // The window's own drag ends here: nothing is fetched or sent.
    if (ownDrag || !data)
        return;
    // URLs that are not local files are dropped from the list.
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    dropFiles(paths);
}

void TLumExplorerForm::startDrag()
{
    // dragging_ prevents a second drag while exec runs its own event loop.
    if (dragging_ || selectedNames().isEmpty())
        return;
    dragging_ = true;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    // exec blocks until the drop ends, and the drag data's fetch may run inside it.
    drag->exec(Qt::MoveAction);
    dragging_ = false;
}

int TLumExplorerForm::folderRowAt(const QAbstractItemView* view, const QPoint& at) const
{
    const QModelIndex index = view->indexAt(at);
    const int row = index.isValid() ? index.row() : -1;
    // Only folder entries can be drop targets. Empty space or a row beyond entries_ gives -1.
    return row >= 0 && row < static_cast<int>(entries_.size()) && entries_[static_cast<size_t>(row)].folder
        ? row
        : -1;
}

// The folder under a drag is painted as the selection is, whichever view shows it.
void TLumExplorerForm::setDropTarget(int row)
{
    // An unchanged row is not repainted, which also spares the model's itemChanged signals that
    // setData fires.
    if (row == dropTargetRow_)
        return;
    const auto paint = [this](int r, bool on) {
        if (r < 0 || r >= model_->rowCount())
            return;
        for (int c = 0; c < model_->columnCount(); ++c)
            if (QStandardItem* item = model_->item(r, c)) {
                item->setData(
                    on ? QVariant(palette().brush(QPalette::Highlight)) : QVariant(), Qt::BackgroundRole);
                item->setData(on ? QVariant(palette().brush(QPalette::HighlightedText)) : QVariant(),
                    Qt::ForegroundRole);
            }
    };
    // The old row is cleared before the new one is painted. A row of -1 paints nothing.
    paint(dropTargetRow_, false);
    dropTargetRow_ = row;
    paint(row, true);
}

bool TLumExplorerForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only the two viewports are handled here; any other watched object goes to the base filter.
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
        // A drag starts after a move of 10 pixels on either axis, with the left or right button
        // held and something selected. From (0,0), a move to (6,11) starts one, but a move to
        // (9,9) does not.
        if ((mouse->buttons() & (Qt::LeftButton | Qt::RightButton)) && !dragging_
            && (std::abs(moved.x()) >= 10 || std::abs(moved.y()) >= 10) && !selectedNames().isEmpty()) {
            startDrag();
            // The move is consumed, so the view does not get it as well.
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Only URI-list data is accepted, and the folder under the pointer is highlighted.
        if (drag->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
            drag->acceptProposedAction();
            const auto* view = watched == details_->viewport() ? static_cast<QAbstractItemView*>(details_)
                                                               : static_cast<QAbstractItemView*>(icons_);
            setDropTarget(folderRowAt(view, drag->position().toPoint()));
            return true;
        }
        setDropTarget(-1);
        break;
    }
    case QEvent::DragLeave:
        setDropTarget(-1);
        break;
    case QEvent::Drop: {
        setDropTarget(-1);
        auto* drop = static_cast<QDropEvent*>(event);
        // A drop counts as the window's own when its drag is in progress or the source is either
        // view. IgnoreAction then tells the source nothing was moved.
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

} // namespace lumora
