#include "data/ui/DataDialogForms.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumora {

// --- Save frame -------------------------------------------------------------------

TDataSaveFrame::TDataSaveFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TDataSaveFrame"));
    cb_Raw = new QCheckBox(QStringLiteral("Save Raw (.raw)"), this);
    cb_Normal = new QCheckBox(QStringLiteral("Save Normal Data (.dat)"), this);
    cb_Transpose = new QCheckBox(QStringLiteral("Save Transposed Data (spectra in columns) (.dtt)"), this);
    Label_TransposeDelimiter = new QLabel(QStringLiteral("Transposed Data Delimiter:"), this);
    rb_Comma = new QRadioButton(QStringLiteral("Commas"), this);
    rb_Space = new QRadioButton(QStringLiteral("Spaces"), this);
    rb_Tab = new QRadioButton(QStringLiteral("Tabs"), this);
    LabeledEdit_ColumnsLabel = new QLabel(QStringLiteral("Max # Transpsed Columns (0=no limit): "), this);
    LabeledEdit_Columns = new QLineEdit(this);
    LabeledEdit_Columns->setMaximumWidth(80);
    LabeledEdit_ColumnsLabel->setBuddy(LabeledEdit_Columns);

    auto* outputs = new QVBoxLayout;
    outputs->addWidget(cb_Raw);
    outputs->addWidget(cb_Normal);
    outputs->addWidget(cb_Transpose);
    auto* delimiters = new QHBoxLayout;
    delimiters->addWidget(Label_TransposeDelimiter);
    delimiters->addWidget(rb_Comma);
    delimiters->addWidget(rb_Space);
    delimiters->addWidget(rb_Tab);
    delimiters->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addWidget(LabeledEdit_ColumnsLabel);
    columns->addWidget(LabeledEdit_Columns);
    columns->addStretch(1);
    auto* transposed = new QVBoxLayout;
    transposed->addLayout(delimiters);
    transposed->addLayout(columns);
    transposed->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(outputs);
    layout->addSpacing(12);
    layout->addLayout(transposed, 1);
    // At least the designed size, and never less than the captions need (a
    // fixed minimum would let the file dialog cut them).
    setMinimumSize(QSize(512, 85).expandedTo(layout->minimumSize()));

    for (QCheckBox* box : {cb_Raw, cb_Normal, cb_Transpose})
        connect(box, &QCheckBox::clicked, this, [this, box] { cb_Click(box); });
}

void TDataSaveFrame::enableDelimiterControls(bool enable)
{
    for (QWidget* control : std::initializer_list<QWidget*>{Label_TransposeDelimiter, rb_Comma, rb_Space,
             rb_Tab, LabeledEdit_ColumnsLabel, LabeledEdit_Columns})
        control->setEnabled(enable);
}

void TDataSaveFrame::cb_Click(QCheckBox* sender)
{
    if (!cb_Raw->isChecked() && !cb_Normal->isChecked() && !cb_Transpose->isChecked() && sender
        && sender->isEnabled())
        sender->setChecked(true);
    if (sender == cb_Transpose)
        enableDelimiterControls(cb_Transpose->isChecked());
}

void TDataSaveFrame::loadChoices(TDataSaveDialog& dialog)
{
    cb_Normal->setChecked(dialog.normal());
    cb_Transpose->setChecked(dialog.transposed());
    cb_Raw->setChecked(dialog.raw());
    cb_Normal->setEnabled(dialog.normalEnabled());
    cb_Transpose->setEnabled(dialog.transposedEnabled());
    cb_Raw->setEnabled(dialog.rawEnabled());
    rb_Comma->setChecked(dialog.comma());
    rb_Space->setChecked(dialog.space());
    rb_Tab->setChecked(dialog.tab());
    LabeledEdit_Columns->setText(QString::number(dialog.maxColumns()));
    enableDelimiterControls(dialog.transposed());
    dialog.setDelimiter(dialog.comma() ? ',' : dialog.space() ? ' ' : '\t');
}

void TDataSaveFrame::storeChoices(TDataSaveDialog& dialog) const
{
    dialog.takeChoices(cb_Normal->isChecked(), cb_Transpose->isChecked(), cb_Raw->isChecked(),
        rb_Comma->isChecked(), rb_Space->isChecked(), rb_Tab->isChecked(), LabeledEdit_Columns->text());
}

// --- Open frame ---------------------------------------------------------------------

TDataOpenFrame::TDataOpenFrame(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TDataOpenFrame"));
    setMinimumSize(515, 44);
    cb_WildCard = new QCheckBox(QStringLiteral("WildCard match last non-extension chracter"), this);
    cb_Overlay = new QCheckBox(QStringLiteral("Overlay files into the same graph"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(cb_WildCard);
    layout->addWidget(cb_Overlay);
}

void TDataOpenFrame::loadChoices(const TDataOpenDialog& dialog)
{
    cb_WildCard->setChecked(dialog.wildCard());
    cb_Overlay->setChecked(dialog.overlay());
    cb_Overlay->setEnabled(dialog.overlayEnabled());
}

void TDataOpenFrame::storeChoices(TDataOpenDialog& dialog) const
{
    dialog.setWildCard(cb_WildCard->isChecked());
    dialog.setOverlay(cb_Overlay->isChecked());
}

// --- The file dialogs -------------------------------------------------------------------

namespace {

QFileDialog* makeFileDialog(
    const QString& title, const QString& filter, const QString& initialDir, QWidget* parent, QWidget* frame)
{
    auto* fileDialog = new QFileDialog(parent, title, initialDir);
    fileDialog->setOption(QFileDialog::DontUseNativeDialog, true); // the frame needs our own dialog
    fileDialog->setNameFilters(dataDialogFilters(filter));
    if (auto* grid = qobject_cast<QGridLayout*>(fileDialog->layout()))
        grid->addWidget(frame, grid->rowCount(), 0, 1, grid->columnCount());
    return fileDialog;
}

} // namespace

QFileDialog* makeDataSaveForm(TDataSaveDialog& dialog, TDataSaveFrame*& frame, QWidget* parent)
{
    frame = new TDataSaveFrame;
    QFileDialog* fileDialog
        = makeFileDialog(TDataSaveDialog::title, TDataSaveDialog::filter, dialog.initialDir(), parent, frame);
    fileDialog->setObjectName(TDataSaveDialog::componentName);
    fileDialog->setAcceptMode(QFileDialog::AcceptSave);
    fileDialog->setOption(QFileDialog::DontConfirmOverwrite, true); // the callers ask
    fileDialog->setLabelText(QFileDialog::Accept, QStringLiteral("&Save Data"));
    if (!dialog.fileName().isEmpty())
        fileDialog->selectFile(dialog.fileName());
    frame->loadChoices(dialog);
    return fileDialog;
}

QFileDialog* makeDataOpenForm(TDataOpenDialog& dialog, TDataOpenFrame*& frame, QWidget* parent)
{
    frame = new TDataOpenFrame;
    QFileDialog* fileDialog
        = makeFileDialog(TDataOpenDialog::title, dialog.filter(), dialog.initialDir(), parent, frame);
    fileDialog->setObjectName(TDataOpenDialog::componentName);
    fileDialog->setAcceptMode(QFileDialog::AcceptOpen);
    fileDialog->setFileMode(QFileDialog::ExistingFiles);
    fileDialog->setLabelText(QFileDialog::Accept, QStringLiteral("&Open Files"));
    frame->loadChoices(dialog);
    return fileDialog;
}

void installDataDialogForms(QWidget* parent)
{
    TDataSaveDialog::setPresenter([parent](TDataSaveDialog& dialog) {
        TDataSaveFrame* frame = nullptr;
        QFileDialog* form = makeDataSaveForm(dialog, frame, parent);
        const bool accepted = form->exec() == QDialog::Accepted && !form->selectedFiles().isEmpty();
        frame->storeChoices(dialog); // kept even when cancelled
        if (accepted)
            dialog.setFileName(form->selectedFiles().first());
        delete form;
        return accepted;
    });
    TDataOpenDialog::setPresenter([parent](TDataOpenDialog& dialog) {
        TDataOpenFrame* frame = nullptr;
        QFileDialog* form = makeDataOpenForm(dialog, frame, parent);
        const bool accepted = form->exec() == QDialog::Accepted && !form->selectedFiles().isEmpty();
        frame->storeChoices(dialog);
        if (accepted)
            dialog.setFileNames(form->selectedFiles());
        delete form;
        return accepted;
    });
}

} // namespace lumora
