/*
 * Lays items out in rows. arrange walks them in insertion order and starts a new row when an item
 * would pass the right edge; it either places each item at its size hint or only measures.
 * setGeometry places, and heightForWidth measures, which lets a parent ask how tall the rows get
 * at a given width. The layout owns the items it holds and deletes them when it is destroyed.
 */
#include "platform/ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace lumora {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing)
{ }

FlowLayout::~FlowLayout()
{
    for (QLayoutItem* item : items_)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.push_back(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // The item leaves the list, and ownership passes back to the caller.
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The largest single item, since at narrow widths a row may hold just one item.
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row: the width at which nothing wraps.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        // Empty items, such as hidden widgets, take neither space nor a gap.
        if (item->isEmpty())
            continue;
        width += (width > 0 ? gap_ : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // An item that starts a row is never wrapped, so one wider than the area overflows on a
        // row of its own. right() + 1 is the first x past the area.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + gap_;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + gap_;
        rowHeight = std::max(rowHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    // Height from rect's top with both margins: margins of 4 and two rows of 20 with gap 2 give 4
    // + 20 + 2 + 20 + 4 = 50.
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace lumora
