#include "devices/UndoRing.h"

#include <algorithm>

namespace lumora {

TUndo::TUndo(int capacity)
    : items_(static_cast<std::size_t>(std::max(1, capacity))), capacity_(std::max(1, capacity))
{ }

void TUndo::push(int position, const QString& oldText, const QString& newText, bool extend)
{
    TUndoItem& newest = items_[static_cast<std::size_t>(current_)];
    // Only a counted step grows: the first change of a document always opens
    // one, so it can be undone.
    if (extend && undoCount_ > 0 && position == newest.position + newest.newText.size()) {
        newest.oldText += oldText;
        newest.newText += newText;
    } else {
        current_ = (current_ + 1) % capacity_;
        items_[static_cast<std::size_t>(current_)] = TUndoItem{position, oldText, newText};
        undoCount_ = std::min(undoCount_ + 1, capacity_);
    }
    redoCount_ = 0;
}

std::optional<TUndoItem> TUndo::undo()
{
    if (undoCount_ < 1)
        return std::nullopt;
    const TUndoItem step = items_[static_cast<std::size_t>(current_)];
    --undoCount_;
    ++redoCount_;
    current_ = (current_ - 1 + capacity_) % capacity_;
    return step;
}

std::optional<TUndoItem> TUndo::redo()
{
    if (redoCount_ < 1)
        return std::nullopt;
    current_ = (current_ + 1) % capacity_;
    ++undoCount_;
    --redoCount_;
    return items_[static_cast<std::size_t>(current_)];
}

void TUndo::clear()
{
    std::fill(items_.begin(), items_.end(), TUndoItem{});
    current_ = 0;
    undoCount_ = 0;
    redoCount_ = 0;
}

} // namespace lumora
