/*
 * Lists the files left in a temporary folder, one row each, and on OK deletes or saves each file
 * as its radio buttons say. buildList first claims the folder through a TTempFolderClaim, then
 * adds a grid row per file from TTempRecovery::listFiles; rows_ keeps each file's info, button
 * group and widgets so clearRows can delete them before the next listing. Button_OKClick passes
 * the rows to handleRow, which may open a save dialog per file, then lists the folder again so
 * only what is left shows. The form closes with accept only when no row stopped or failed, and
 * Delete All and Save All set every row before taking the same path.
 */
#include "desktop/ui/ConfirmExistingForm.h"

#include "base/Global.h"
#include "data/DataClasses.h"
#include "platform/Dialogs.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumora {

TConfirmExistingForm* ConfirmExistingForm = nullptr;

namespace {

// Column order matches the widgets buildList adds to each row; columns 0 and 1 hold the radio
// buttons and are centred.
const QStringList headers = {QStringLiteral("Delete"), QStringLiteral("Save"), QStringLiteral("File Name"),
    QStringLiteral("Device Type"), QStringLiteral("Device Serial"), QStringLiteral("File Date")};

} // namespace

TConfirmExistingForm::TConfirmExistingForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Un-Saved Temporary Files Found"));
    setObjectName(QStringLiteral("ConfirmExistingForm"));
    resize(633, 345);
    auto* layout = new QVBoxLayout(this);
    scroll_ = new QScrollArea(this);
    // Lets the rows widget take the scroll area's width, so the stretch on column 2 has room to
    // act.
    scroll_->setWidgetResizable(true);
    // Created without a parent; setWidget below hands it to the scroll area.
    rowsWidget_ = new QWidget;
    grid_ = new QGridLayout(rowsWidget_);
    grid_->setHorizontalSpacing(14);
    for (int column = 0; column < headers.size(); ++column) {
        auto* label = new QLabel(QStringLiteral("<b>") + headers[column] + QStringLiteral("</b>"));
        // Row 0 holds the headers, so the file rows start at row 1.
        grid_->addWidget(label, 0, column, column < 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    }
    // The file name column takes the spare width.
    grid_->setColumnStretch(2, 1);
    scroll_->setWidget(rowsWidget_);
    layout->addWidget(scroll_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button_OK = new QPushButton(QStringLiteral("OK"));
    Button_DeleteAll = new QPushButton(QStringLiteral("Delete All"));
    Button_MoveAll = new QPushButton(QStringLiteral("Save All"));
    for (QPushButton* b : {Button_OK, Button_DeleteAll, Button_MoveAll})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(Button_OK, &QPushButton::clicked, this, &TConfirmExistingForm::Button_OKClick);
    // Both "all" buttons share Button_AllClick and differ only in the Choice they pass.
    connect(Button_DeleteAll, &QPushButton::clicked, this, [this] { Button_AllClick(choiceDelete); });
    connect(Button_MoveAll, &QPushButton::clicked, this, [this] { Button_AllClick(choiceSave); });
}

QString TConfirmExistingForm::folder() const
{
    // An empty folder_ means the data set's temporary folder, so setFolder with an empty string
    // restores the default.
    return folder_.isEmpty() ? TDataSet::tempFolder() : folder_;
}

void TConfirmExistingForm::clearRows()
{
    // Deleting a widget takes it out of the grid; the button groups are children of the form and
    // would otherwise pile up with each new listing.
    for (Row& row : rows_) {
        for (QWidget* w : row.widgets)
            delete w;
        delete row.choice;
    }
    rows_.clear();
}

bool TConfirmExistingForm::buildList()
{
    clearRows();
    // The claim is made again only when there is none or the folder changed, so repeated listings
    // of one folder keep the claim already held.
    if (!claim_ || claim_->folder() != folder())
        claim_ = std::make_unique<TTempFolderClaim>(folder());
    if (!claim_->hold())
        return false; // another Lumora is running: these are its live files
    const QList<TTempFileInfo> files = TTempRecovery::listFiles(folder());
    // Row 0 holds the headers.
    int line = 1;
    for (const TTempFileInfo& file : files) {
        Row row;
        row.file = file;
        row.choice = new QButtonGroup(this);
        auto* remove = new QRadioButton;
        auto* save = new QRadioButton;
        // Save is checked from the start, so a file is kept unless Delete is picked.
        save->setChecked(true);
        // The button ids are the Choice values, which is how handleRow reads the choice back
        // through checkedId.
        row.choice->addButton(remove, choiceDelete);
        row.choice->addButton(save, choiceSave);
        row.widgets
            = {remove, save, new QLabel(file.fileName), new QLabel(file.deviceType), new QLabel(file.serial),
                new QLabel(QLocale::c().toString(file.modified, QStringLiteral("yyyy-MM-dd hh:mm:ss")))};
        for (int column = 0; column < static_cast<int>(row.widgets.size()); ++column)
            grid_->addWidget(row.widgets[static_cast<size_t>(column)], line, column,
                column < 2 ? Qt::AlignHCenter : Qt::AlignLeft);
        rows_.push_back(std::move(row));
        ++line;
    }
    // Stretching the row after the last file keeps the rows at the top; with no files this is row
    // 1.
    grid_->setRowStretch(line, 1);
    // 0 is QDialog::Rejected, so an earlier accept does not stay as the result of a new listing.
    setResult(0);
    // False both when the folder could not be claimed and when it holds no files.
    return !rows_.empty();
}

void TConfirmExistingForm::setChoice(int row, Choice choice)
{
    // row must lie in 0..rowCount()-1. No button has the id choiceAppend, so that choice gets null
    // here and the row stays as it was.
    if (QAbstractButton* button = rows_[static_cast<size_t>(row)].choice->button(choice))
        button->setChecked(true);
}

void TConfirmExistingForm::Button_AllClick(Choice choice)
{
    for (int i = 0; i < rowCount(); ++i)
        setChoice(i, choice);
    Button_OKClick();
}

bool TConfirmExistingForm::handleRow(const Row& row, bool& failed)
{
    const QString source = row.file.path;
    // -1 when no button is checked, which falls through to the return at the next test and leaves
    // the file alone.
    const int choice = row.choice->checkedId();
    if (choice == choiceDelete) {
        // A failed delete still returns true, so the remaining rows are still handled.
        if (!QFile::remove(source)) {
            showMessage(
                QStringLiteral("Unable to delete ") + source, QStringLiteral("Lumora"), MessageIcon::Error);
            failed = true;
        }
        return true;
    }
    // Any id other than Delete or Save leaves the file where it is and counts as handled.
    if (choice != choiceSave)
        return true;
    FileDialogRequest request;
    request.caption = QStringLiteral("Save Temporary File");
    request.fileName = row.file.fileName;
    request.initialDir = addTrailingBackslash(getDataDir()) + QStringLiteral("Data/");
    const QString target = dialogs().saveFile(request);
    // An empty name means the save dialog was cancelled, which stops the whole run.
    if (target.isEmpty())
        return false;
    const QString sourceFolder = TTempRecovery::folderOf(source);
    // Both folders come from TTempRecovery::folderOf, so the comparison works on folders, not file
    // names.
    if (TTempRecovery::samePlace(TTempRecovery::folderOf(target), sourceFolder)) {
        showMessage(QStringLiteral("Must select a directory other than ") + sourceFolder);
        failed = true; // the file is still unsaved: the form stays
        return true;
    }
    // Both No and Cancel in the overwrite question stop the run, the same as cancelling the save
    // dialog.
    if (QFileInfo::exists(target)
        && dialogs().message(
               QStringLiteral("The File \"") + target + QStringLiteral("\" already exists. Overwrite?"),
               QStringLiteral("Lumora"), ButtonsYesNoCancel, MessageIcon::Information)
            != ButtonYes)
        return false;
    QString error;
    // On failure moveFile fills error, which the message below shows after the two paths.
    if (!TTempRecovery::moveFile(source, target, &error)) {
        showMessage(QStringLiteral("Unable to save ") + source + QStringLiteral(" as ") + target
                + QStringLiteral(":\n") + error,
            QStringLiteral("Lumora"), MessageIcon::Error);
        failed = true;
    }
    return true;
}

void TConfirmExistingForm::Button_OKClick()
{
    // stopped means the user cancelled a dialog; failed means a delete, move or folder check went
    // wrong.
    bool stopped = false;
    bool failed = false;
    for (const Row& row : rows_) {
        if (!handleRow(row, failed)) {
            stopped = true;
            break;
        }
    }
    // Always lists the folder again, so handled files drop out and the files that are left stay
    // offered.
    buildList();
    // Otherwise the form stays open on the files that are left.
    if (!stopped && !failed)
        accept();
}

} // namespace lumora
