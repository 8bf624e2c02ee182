// The data grid window "Lumora Data": the processed records of one data set,
// one column per record, picked from the sets that have records. It follows
// the data live (every set reports its changes) and copies its selection as
// tab-separated text.
#pragma once

#include "data/DataClasses.h"
#include "data/DataGridModel.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QMenu;
class QTableView;
class QAction;

namespace lumora {

class TDataForm : public QWidget, public IDataWindow {
    Q_OBJECT
public:
    explicit TDataForm(QWidget* parent = nullptr);
    ~TDataForm() override;

    // Fills the selector with every set of the global list that has records.
    // Null (or the global list) keeps the set shown before (else the first);
    // another list selects its first set.
    void fillDataSetCombo(const TDataCollection* list);
    TDataSet* shownDataSet() const { return model_->dataSet(); }
    void clearGrid();

    void dataSetChanged(TDataSet* dataSet) override;
    void dataSetDestroyed(TDataSet* dataSet) override;

    // The selection as text (see TDataGridModel::selectionText), and onto the clipboard.
    QString selectionText(bool withLabels) const;
    void copySelection(bool withLabels);

    QComboBox* CB_DataGrid = nullptr;
    QLabel* Label_DataGrid = nullptr;
    QTableView* DataGrid = nullptr;
    QMenu* PopupMenu_DataGrid = nullptr;
    QAction* Popup_SelectAll = nullptr;
    QAction* Popup_SelectAllRD = nullptr;
    QAction* Popup_Copy = nullptr;
    QAction* Popup_CopyLabels = nullptr;
    TDataGridModel* model() const { return model_; }

public slots:
    void CB_DataGridChange();
    void Popup_SelectAllClick();
    void Popup_SelectAllRDClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDataSet* selectedSet() const;
    // Columns as wide as their headers and values: a whole layout, or the
    // columns first..last that were appended.
    void fitAllColumns();
    void fitColumns(int first, int last);
    int neededWidth(int column) const;
    static constexpr int minimumColumnWidth = 88;
    void showSet(TDataSet* set);

    TDataGridModel* model_ = nullptr;
    bool shownBefore_ = false;
};

// The one data window of the program (made at start-up); null before.
extern TDataForm* DataForm;

} // namespace lumora
