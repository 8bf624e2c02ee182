#include "frame/IconListModel.h"

#include <QMimeData>

#include <algorithm>
#include <array>

namespace lumora {

class TIconListModel::Row : public IIconRow {
public:
    Row(TIconListModel& model, const QString& caption) : model_(model), caption_(caption) { }

    QString caption() const override { return caption_; }
    void setCaption(const QString& caption) override
    {
        if (caption == caption_)
            return;
        caption_ = caption;
        model_.rowChanged(this, 0, 0, {Qt::DisplayRole, Qt::EditRole});
    }
    QString subItem(int index) const override
    {
        return index >= 0 && index < subItemCount ? subItems_[index] : QString();
    }
    void setSubItem(int index, const QString& text) override
    {
        if (index < 0 || index >= subItemCount || subItems_[index] == text)
            return;
        subItems_[index] = text;
        model_.rowChanged(this, index + 1, index + 1, {Qt::DisplayRole});
    }
    int imageIndex() const override { return imageIndex_; }
    void setImageIndex(int index) override
    {
        if (index == imageIndex_)
            return;
        imageIndex_ = index;
        model_.rowChanged(this, 0, 0, {Qt::DecorationRole, ImageIndexRole});
    }
    int stateIndex() const override { return stateIndex_; }
    void setStateIndex(int index) override { stateIndex_ = index; }
    bool isSelected() const override { return model_.selection_.isRowSelected(index(), QModelIndex()); }
    void setSelected(bool selected) override
    {
        const auto command = (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect)
            | QItemSelectionModel::Rows;
        model_.selection_.select(model_.indexOf(this), command);
    }
    int index() const override { return model_.positionOf(this); }
    TLumIcon* icon() const override { return icon_; }
    void setIcon(TLumIcon* icon) override { icon_ = icon; }

private:
    TIconListModel& model_;
    QString caption_;
    std::array<QString, subItemCount> subItems_;
    int imageIndex_ = -1;
    int stateIndex_ = 0;
    TLumIcon* icon_ = nullptr;
};

TIconListModel::TIconListModel(QObject* parent)
    : QAbstractTableModel(parent), selection_(this), columnCaptions_(IIconRow::subItemCount + 1)
{ }

TIconListModel::~TIconListModel() = default;

void TIconListModel::setColumnCaptions(const QStringList& captions)
{
    beginResetModel();
    columnCaptions_ = captions.isEmpty() ? QStringList{QString()} : captions;
    endResetModel();
}

void TIconListModel::setDecorationSource(DecorationSource source)
{
    decoration_ = std::move(source);
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(count() - 1, 0), {Qt::DecorationRole});
}

IIconRow* TIconListModel::addRow(const QString& caption)
{
    const int position = count();
    beginInsertRows({}, position, position);
    rows_.push_back(std::make_unique<Row>(*this, caption));
    endInsertRows();
    return rows_.back().get();
}

void TIconListModel::deleteRow(IIconRow* row)
{
    const int position = positionOf(row);
    if (position < 0)
        return;
    beginRemoveRows({}, position, position);
    rows_.erase(rows_.begin() + position);
    endRemoveRows();
}

bool TIconListModel::holdsRow(const IIconRow* row) const
{
    return positionOf(row) >= 0;
}

IIconRow* TIconListModel::rowAt(int index) const
{
    return index >= 0 && index < count() ? rows_[index].get() : nullptr;
}

int TIconListModel::positionOf(const IIconRow* row) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

void TIconListModel::sortRows(const RowLess& less)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<const Row*> rowsBefore;
    for (const QModelIndex& index : before)
        rowsBefore.push_back(rows_[static_cast<size_t>(index.row())].get());
    std::stable_sort(rows_.begin(), rows_.end(),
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
    return parent.isValid() ? 0 : static_cast<int>(columnCaptions_.size());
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
        if (column == 0 && decoration_ && row->imageIndex() >= 0)
            return decoration_(row->imageIndex());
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
        || section >= columnCaptions_.size())
        return {};
    return columnCaptions_[section];
}

namespace {

const QString rowsMimeType = QStringLiteral("application/x-lumora-icon-rows");

} // namespace

QStringList TIconListModel::mimeTypes() const
{
    return {rowsMimeType};
}

QMimeData* TIconListModel::mimeData(const QModelIndexList& indexes) const
{
    (void)indexes; // the view moves its selected rows
    auto* data = new QMimeData;
    data->setData(rowsMimeType, QByteArray::number(reinterpret_cast<quintptr>(this)));
    return data;
}

bool TIconListModel::isDragFromHere(const QMimeData* data) const
{
    return data && data->data(rowsMimeType) == QByteArray::number(reinterpret_cast<quintptr>(this));
}

} // namespace lumora
