#include "platform/RowSelectionModel.h"

namespace lumora {

void RowSelectionModel::select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    select(QItemSelection(index, index), command);
}

void RowSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    // The current index's road (setCurrentIndex) comes through here too.
    QItemSelectionModel::select(selection, command | QItemSelectionModel::Rows);
}

} // namespace lumora
