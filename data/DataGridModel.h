// The data grid as a table model: one column per processed record of one data
// set, one row per scalar field and per element of the axis array (labels in
// the vertical header, record numbers or times in the horizontal one). Cells
// are formatted only when a view asks for them, so a set of any size opens at
// once.
#pragma once

#include "data/DataClasses.h"

#include <QAbstractTableModel>
#include <QRect>
#include <QString>
#include <QVector>

namespace lumora {

class TDataGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataGridModel(QObject* parent = nullptr);

    // Shows the set (null: an empty grid).
    void setDataSet(TDataSet* set);
    TDataSet* dataSet() const { return set_; }

    // The set's records changed: appends the new columns when records were only
    // appended, and otherwise lays the grid out again (trimming, crop,
    // re-processing and display-only mode change records in place).
    void dataSetChanged();
    // Forgets the set without touching it (it is being destroyed).
    void forgetDataSet();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Cell texts as the grid shows them; the labels as row -1 and column -1,
    // the set's name at (-1, -1).
    QString cellText(int row, int column) const;
    // The cells of a rectangle (model rows and columns), tab-separated within
    // a row and CR LF between rows; with labels, the label column in front
    // and the record-number line first.
    QString selectionText(const QRect& cells, bool withLabels) const;

    int appendCount() const { return appends_; } // pure appends so far (tests)
    int resetCount() const { return resets_; }   // full layouts so far (tests)

private:
    struct Row {
        const TDataFormat* field;  // scalar field, or the axis field of an element row
        const TDataFormat* values; // value array shown in an element row; null otherwise
        int element;               // -1 for a scalar row
    };
    void layOut();
    bool isPureAppend() const;
    void remember();

    TDataSet* set_ = nullptr;
    QVector<Row> rows_;
    const TDataFormat* timeField_ = nullptr;
    int columns_ = 0;
    // What the shown columns were made from, to tell an append from a change.
    TRecord firstRecord_ = nullptr;
    TRecord lastRecord_ = nullptr;
    int firstPointCount_ = 0;
    int appends_ = 0;
    int resets_ = 0;
};

} // namespace lumora
