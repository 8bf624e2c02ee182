// "Un-Saved Temporary Files Found": after a crash, one row per file left in
// the temporary folder, each to be deleted or saved elsewhere.
#pragma once

#include "desktop/TempRecovery.h"

#include <QDialog>

#include <memory>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace lumora {

class TConfirmExistingForm : public QDialog {
    Q_OBJECT
public:
    enum Choice { choiceDelete = 0, choiceSave = 1, choiceAppend = 2 };

    explicit TConfirmExistingForm(QWidget* parent = nullptr);

    // Lists the temporary folder (the data folder's "Temp/", or the one a
    // test sets); true when it holds at least one file to offer.
    bool buildList();
    void setFolder(const QString& folder) { folder_ = folder; }
    QString folder() const;

    int rowCount() const { return static_cast<int>(rows_.size()); }
    const TTempFileInfo& rowFile(int row) const { return rows_[static_cast<size_t>(row)].file; }
    void setChoice(int row, Choice choice);

    // Works through the rows; closes with OK only when every row went well.
    void Button_OKClick();
    void Button_AllClick(Choice choice);

    QPushButton* Button_OK = nullptr;
    QPushButton* Button_DeleteAll = nullptr;
    QPushButton* Button_MoveAll = nullptr;

private:
    struct Row {
        TTempFileInfo file;
        QButtonGroup* choice = nullptr;
        std::vector<QWidget*> widgets;
    };
    void clearRows();
    // False to stop the run (the user cancelled); `failed` when a file could
    // not be deleted or moved.
    bool handleRow(const Row& row, bool& failed);

    QString folder_;
    std::unique_ptr<TTempFolderClaim> claim_; // the temporary folder held as this program's
    QScrollArea* scroll_ = nullptr;
    QWidget* rowsWidget_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<Row> rows_;
};

extern TConfirmExistingForm* ConfirmExistingForm; // made at start-up with the other forms

} // namespace lumora
