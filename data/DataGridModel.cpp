#include "data/DataGridModel.h"

namespace lumora {

TDataGridModel::TDataGridModel(QObject* parent) : QAbstractTableModel(parent)
{ }

void TDataGridModel::setDataSet(TDataSet* set)
{
    beginResetModel();
    set_ = set;
    layOut();
    endResetModel();
}

void TDataGridModel::forgetDataSet()
{
    setDataSet(nullptr);
}

void TDataGridModel::layOut()
{
    ++resets_;
    rows_.clear();
    timeField_ = nullptr;
    columns_ = 0;
    if (!set_) {
        remember();
        return;
    }
    // Element rows follow the axis field; the value array after it fills them.
    int axisRowsStart = -1;
    for (const TDataFormat* field : *set_->getFormats()) {
        if (field->isAxisArray()) {
            axisRowsStart = static_cast<int>(rows_.size());
            const int points = set_->getPointCountAt(0);
            for (int e = 0; e < points; ++e)
                rows_.append(Row{field, nullptr, e});
        } else if (field->isValueArray()) {
            if (axisRowsStart < 0)
                continue;
            for (int r = axisRowsStart; r < rows_.size(); ++r)
                rows_[r].values = field;
        } else {
            if (!timeField_ && field->has(dfDateTime) && field->type == varDouble)
                timeField_ = field;
            rows_.append(Row{field, nullptr, -1});
        }
    }
    columns_ = set_->getCount();
    remember();
}

void TDataGridModel::remember()
{
    firstRecord_ = set_ ? set_->getProcessedRecord(0) : nullptr;
    lastRecord_ = set_ ? set_->getProcessedRecord(columns_ - 1) : nullptr;
    firstPointCount_ = set_ ? set_->getPointCountAt(0) : 0;
}

bool TDataGridModel::isPureAppend() const
{
    return set_ && columns_ > 0 && set_->getCount() > columns_ && set_->getProcessedRecord(0) == firstRecord_
        && set_->getProcessedRecord(columns_ - 1) == lastRecord_
        && set_->getPointCountAt(0) == firstPointCount_;
}

void TDataGridModel::dataSetChanged()
{
    if (!set_)
        return;
    if (isPureAppend()) {
        ++appends_;
        beginInsertColumns(QModelIndex(), columns_, set_->getCount() - 1);
        columns_ = set_->getCount();
        remember();
        endInsertColumns();
        return;
    }
    beginResetModel();
    layOut();
    endResetModel();
}

int TDataGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QString TDataGridModel::cellText(int row, int column) const
{
    if (!set_)
        return QString();
    if (row < 0 && column < 0)
        return set_->getName();
    if (row < 0) {
        if (column >= columns_)
            return QString();
        return timeField_ ? set_->formatValue(column, timeField_, 0, false) : QString::number(column + 1);
    }
    if (row >= rows_.size())
        return QString();
    const Row& spec = rows_.at(row);
    if (column < 0)
        return spec.element < 0 ? spec.field->name : set_->formatValue(0, spec.field, spec.element, true);
    if (column >= columns_)
        return QString();
    if (spec.element < 0)
        return set_->formatValue(column, spec.field, 0, true);
    // A record with more elements than record 0 shows only as many as there are rows.
    return spec.values ? set_->formatValue(column, spec.values, spec.element, true) : QString();
}

QVariant TDataGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    return cellText(index.row(), index.column());
}

QVariant TDataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    return orientation == Qt::Horizontal ? cellText(-1, section) : cellText(section, -1);
}

QString TDataGridModel::selectionText(const QRect& cells, bool withLabels) const
{
    QString text;
    bool firstRow = true;
    auto appendRow = [&](int row) {
        if (!firstRow)
            text += QStringLiteral("\r\n");
        firstRow = false;
        bool first = true;
        auto cell = [&](int column) {
            if (!first)
                text += QLatin1Char('\t');
            first = false;
            text += cellText(row, column);
        };
        if (withLabels)
            cell(-1);
        for (int column = cells.left(); column <= cells.right(); ++column)
            cell(column);
    };
    if (withLabels)
        appendRow(-1);
    for (int row = cells.top(); row <= cells.bottom(); ++row)
        appendRow(row);
    return text;
}

} // namespace lumora
