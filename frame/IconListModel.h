// One of the desktop's two icon lists as a Qt item model (the visible desktop
// and the hidden list), with its own selection model, which selects rows
// whole (a row counts as selected when all of it is). Column 0 is the icon's
// caption, columns 1 to 3 its sub-items; any further columns stay empty.
// Views (large icons, small icons, list, details) show it; the pictures come
// from a decoration source the desktop installs.
#pragma once

#include "frame/IconRow.h"
#include "platform/RowSelectionModel.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace lumora {

class TIconListModel : public QAbstractTableModel, public IIconView {
    Q_OBJECT
public:
    // Role that carries a row's picture index (also shown through Qt::DecorationRole).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    explicit TIconListModel(QObject* parent = nullptr);
    ~TIconListModel() override;

    QItemSelectionModel* selectionModel() { return &selection_; }

    void setColumnCaptions(const QStringList& captions); // at least one column stays
    // Maps a picture index to what views draw (a QIcon in the desktop).
    using DecorationSource = std::function<QVariant(int imageIndex)>;
    void setDecorationSource(DecorationSource source);

    // IIconView
    IIconRow* addRow(const QString& caption) override;
    void deleteRow(IIconRow* row) override;
    bool holdsRow(const IIconRow* row) const override;
    int count() const override { return static_cast<int>(rows_.size()); }
    IIconRow* rowAt(int index) const override;

    // Reorders the rows (stable); selection and open editors follow their rows.
    using RowLess = std::function<bool(const IIconRow& a, const IIconRow& b)>;
    void sortRows(const RowLess& less);

    IIconRow* rowOf(const QModelIndex& index) const;
    QModelIndex indexOf(const IIconRow* row, int column = 0) const;

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // A drag of rows carries this model's mark only: the rows are moved
    // about on the view they came from, never copied anywhere.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool isDragFromHere(const QMimeData* data) const;

signals:
    // The user edited a caption in place; the row already carries the new one.
    void captionEdited(lumora::IIconRow* row, const QString& oldCaption);

private:
    class Row;
    friend class Row;
    int positionOf(const IIconRow* row) const;
    void rowChanged(const Row* row, int firstColumn, int lastColumn, const QList<int>& roles = {});

    std::vector<std::unique_ptr<Row>> rows_;
    RowSelectionModel selection_; // the icon views show column 0: a click there selects the row
    QStringList columnCaptions_;
    DecorationSource decoration_;
};

} // namespace lumora
