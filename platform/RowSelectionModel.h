// A selection model that selects whole rows, whatever asks it: a click in a
// view that shows one column of a table (icons, a list) selects the item's
// row, and whoever reads the selection by rows sees it.
#pragma once

#include <QItemSelectionModel>

namespace lumora {

class RowSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    explicit RowSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr)
        : QItemSelectionModel(model, parent)
    { }

    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
};

} // namespace lumora
