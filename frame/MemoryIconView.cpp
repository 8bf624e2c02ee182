/*
 * Keeps icon rows in a vector of owning pointers, and each row keeps a pointer back to that vector
 * so it can find its own position. A row's index is therefore never stored; it is found by address
 * each time. Deleting a row destroys it, so any pointer to it held elsewhere must be dropped
 * first.
 */
#include "frame/MemoryIconView.h"

#include <algorithm>

namespace lumora {

TMemoryIconRow::TMemoryIconRow(
    const QString& caption, const std::vector<std::unique_ptr<TMemoryIconRow>>* list)
    : caption_(caption), list_(list)
{ }

QString TMemoryIconRow::subItem(int index) const
{
    // An index outside 0 to subItemCount - 1 reads as empty text, and setSubItem ignores it.
    return index >= 0 && index < subItemCount ? subItems_[index] : QString();
}

void TMemoryIconRow::setSubItem(int index, const QString& text)
{
    if (index >= 0 && index < subItemCount)
        subItems_[index] = text;
}

int TMemoryIconRow::index() const
{
    // Linear search by address; -1 once the row is no longer in the vector.
    for (size_t i = 0; i < list_->size(); ++i)
        if ((*list_)[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

IIconRow* TMemoryIconView::addRow(const QString& caption)
{
    rows_.push_back(std::make_unique<TMemoryIconRow>(caption, &rows_));
    return rows_.back().get();
}

void TMemoryIconView::deleteRow(IIconRow* row)
{
    // Matches by address only, so a row of another view matches nothing and nothing is erased;
    // erasing the unique_ptr destroys the matched row.
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; }),
        rows_.end());
}

bool TMemoryIconView::holdsRow(const IIconRow* row) const
{
    return std::any_of(rows_.begin(), rows_.end(), [row](const auto& r) { return r.get() == row; });
}

IIconRow* TMemoryIconView::rowAt(int index) const
{
    return index >= 0 && index < count() ? rows_[static_cast<size_t>(index)].get() : nullptr;
}

} // namespace lumora
