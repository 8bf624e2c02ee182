// The "Change Calibration Associations" dialog: lists, adds, changes and
// deletes the associations of calibration files with instruments. The
// settings store changes only on OK; picking a file for a row stores that
// association (and recalibrates) at once.
#pragma once

#include "nereon/ChangeCalForm.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace lumora {

class TFrmChangeCal : public QDialog {
    Q_OBJECT
public:
    explicit TFrmChangeCal(QWidget* parent = nullptr, TCalAssociations* store = nullptr);

    // The one-line input boxes; tests replace them.
    void setAskText(TCalAssociationList::AskText ask) { askText = std::move(ask); }
    const TCalAssociationList& associations() const { return list; }

    void fillGrid();

    QTableWidget* StringGrid;
    QLabel* Panel2;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;
    QPushButton* BtnDelete;
    QPushButton* BtnAdd;

public slots:
    void FormShow();
    void StringGridDblClick();
    void BtnAddClick();
    void BtnDeleteClick();
    void BtnOKClick();
    void BtnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitFileColumn();

    TCalAssociationList list;
    TCalAssociationList::AskText askText;
};

// The one dialog, made at start-up; null before.
extern TFrmChangeCal* FrmChangeCal;

} // namespace lumora
