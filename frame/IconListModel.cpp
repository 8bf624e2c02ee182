#include "frame/IconListModel.h"

#include <algorithm>
#include <array>

namespace lumora {

class TIconListModel::Row : public IIconRow {
public:
    Row(TIconListModel& model, const QString& caption) : m_model(model), m_caption(caption) { }

    QString caption() const override { return m_caption; }
    void setCaption(const QString& caption) override
    {
        if (caption == m_caption)
            return;
        m_caption = caption;
        m_model.rowChanged(this, 0, 0, {Qt::DisplayRole, Qt::EditRole});
    }
    QString subItem(int index) const override
    {
        return index >= 0 && index < subItemCount ? m_subItems[index] : QString();
    }
    void setSubItem(int index, const QString& text) override
    {
        if (index < 0 || index >= subItemCount || m_subItems[index] == text)
            return;
        m_subItems[index] = text;
        m_model.rowChanged(this, index + 1, index + 1, {Qt::DisplayRole});
    }
    int imageIndex() const override { return m_imageIndex; }
    void setImageIndex(int index) override
    {
        if (index == m_imageIndex)
            return;
        m_imageIndex = index;
        m_model.rowChanged(this, 0, 0, {Qt::DecorationRole, ImageIndexRole});
    }
    int stateIndex() const override { return m_stateIndex; }
    void setStateIndex(int index) override { m_stateIndex = index; }
    bool isSelected() const override { return m_model.m_selection.isRowSelected(index(), QModelIndex()); }
    void setSelected(bool selected) override
    {
        const auto command = (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
            | QItemSelectionModel::Rows;
        m_model.m_selection.select(m_model.indexOf(this), command);
    }
    int index() const override { return m_model.positionOf(this); }
    TLumIcon* icon() const override { return m_icon; }
    void setIcon(TLumIcon* icon) override { m_icon = icon; }

private:
    TIconListModel& m_model;
    QString m_caption;
    std::array<QString, subItemCount> m_subItems;
    int m_imageIndex = -1;
    int m_stateIndex = 0;
    TLumIcon* m_icon = nullptr;
};

TIconListModel::TIconListModel(QObject* parent)
    : QAbstractTableModel(parent), m_selection(this), m_columnCaptions(IIconRow::subItemCount + 1)
{ }

TIconListModel::~TIconListModel() = default;

void TIconListModel::setColumnCaptions(const QStringList& captions)
{
    beginResetModel();
    m_columnCaptions = captions.isEmpty() ? QStringList{QString()} : captions;
    endResetModel();
}

void TIconListModel::setDecorationSource(DecorationSource source)
{
    m_decoration = std::move(source);
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(count() - 1, 0), {Qt::DecorationRole});
}

IIconRow* TIconListModel::addRow(const QString& caption)
{
    const int position = count();
    beginInsertRows({}, position, position);
    m_rows.push_back(std::make_unique<Row>(*this, caption));
    endInsertRows();
    return m_rows.back().get();
}

void TIconListModel::deleteRow(IIconRow* row)
{
    const int position = positionOf(row);
    if (position < 0)
        return;
    beginRemoveRows({}, position, position);
    m_rows.erase(m_rows.begin() + position);
    endRemoveRows();
}

bool TIconListModel::holdsRow(const IIconRow* row) const
{
    return positionOf(row) >= 0;
}

IIconRow* TIconListModel::rowAt(int index) const
{
    return index >= 0 && index < count() ? m_rows[index].get() : nullptr;
}

IIconRow* TIconListModel::findCaption(const QString& caption) const
{
    for (const auto& row : m_rows)
        if (row->caption().compare(caption, Qt::CaseInsensitive) == 0)
            return row.get();
    return nullptr;
}

int TIconListModel::countCaption(const QString& caption) const
{
    int matches = 0;
    for (const auto& row : m_rows)
        if (row->caption().compare(caption, Qt::CaseInsensitive) == 0)
            ++matches;
    return matches;
}

int TIconListModel::positionOf(const IIconRow* row) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

void TIconListModel::sortRows(const RowLess& less)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<const Row*> rowsBefore;
    for (const QModelIndex& index : before)
        rowsBefore.push_back(m_rows[static_cast<size_t>(index.row())].get());
    std::stable_sort(m_rows.begin(), m_rows.end(),
        [&less](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) { return less(*a, *b); });
    QModelIndexList after;
    for (int i = 0; i < before.size(); ++i)
        after << index(positionOf(rowsBefore[static_cast<size_t>(i)]), before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

IIconRow* TIconListModel::rowOf(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this ? rowAt(index.row()) : nullptr;
}

QModelIndex TIconListModel::indexOf(const IIconRow* row, int column) const
{
    const int position = positionOf(row);
    return position < 0 ? QModelIndex() : index(position, column);
}

void TIconListModel::rowChanged(const Row* row, int firstColumn, int lastColumn, const QList<int>& roles)
{
    const int position = positionOf(row);
    if (position >= 0)
        emit dataChanged(index(position, firstColumn), index(position, lastColumn), roles);
}

int TIconListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int TIconListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columnCaptions.size());
}

QVariant TIconListModel::data(const QModelIndex& index, int role) const
{
    const IIconRow* row = rowOf(index);
    if (!row)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return column == 0 ? row->caption() : row->subItem(column - 1);
    case Qt::DecorationRole:
        if (column == 0 && m_decoration && row->imageIndex() >= 0)
            return m_decoration(row->imageIndex());
        return {};
    case ImageIndexRole:
        return row->imageIndex();
    default:
        return {};
    }
}

bool TIconListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    IIconRow* row = rowOf(index);
    if (!row || index.column() != 0 || role != Qt::EditRole)
        return false;
    const QString oldCaption = row->caption();
    const QString newCaption = value.toString();
    if (newCaption == oldCaption)
        return true;
    row->setCaption(newCaption);
    emit captionEdited(row, oldCaption);
    return true;
}

Qt::ItemFlags TIconListModel::flags(const QModelIndex& index) const
{
    if (!rowOf(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant TIconListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= m_columnCaptions.size())
        return {};
    return m_columnCaptions[section];
}

} // namespace lumora
