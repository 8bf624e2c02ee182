// The Qt forms of the data open and save dialogs: the system's file dialog
// with an option frame below its own controls. `installDataDialogForms`
// makes the shared dialogs (data/DataDialogs.h) show these forms.
#pragma once

#include "data/DataDialogs.h"

#include <QWidget>

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace lumora {

// The save dialog's options: outputs, transposed delimiter and column limit.
class TDataSaveFrame : public QWidget {
    Q_OBJECT
public:
    explicit TDataSaveFrame(QWidget* parent = nullptr);

    // What showing the dialog does: ticks the controls from the stored choices.
    void loadChoices(TDataSaveDialog& dialog);
    // What closing it does (also when cancelled): stores the controls' choices.
    void storeChoices(TDataSaveDialog& dialog) const;

    QCheckBox* cb_Raw = nullptr;
    QCheckBox* cb_Normal = nullptr;
    QCheckBox* cb_Transpose = nullptr;
    QLabel* Label_TransposeDelimiter = nullptr;
    QRadioButton* rb_Comma = nullptr;
    QRadioButton* rb_Space = nullptr;
    QRadioButton* rb_Tab = nullptr;
    QLabel* LabeledEdit_ColumnsLabel = nullptr;
    QLineEdit* LabeledEdit_Columns = nullptr;

public slots:
    // At least one output stays ticked; the delimiter controls follow cb_Transpose.
    void cb_Click(QCheckBox* sender);

private:
    void enableDelimiterControls(bool enable);
};

// The open dialog's options for the replay.
class TDataOpenFrame : public QWidget {
    Q_OBJECT
public:
    explicit TDataOpenFrame(QWidget* parent = nullptr);
    void loadChoices(const TDataOpenDialog& dialog);
    void storeChoices(TDataOpenDialog& dialog) const;

    QCheckBox* cb_WildCard = nullptr;
    QCheckBox* cb_Overlay = nullptr;
};

// The file dialogs with their frames added; the caller runs exec().
QFileDialog* makeDataSaveForm(TDataSaveDialog& dialog, TDataSaveFrame*& frame, QWidget* parent = nullptr);
QFileDialog* makeDataOpenForm(TDataOpenDialog& dialog, TDataOpenFrame*& frame, QWidget* parent = nullptr);

// Shows the shared dialogs with these forms from now on.
void installDataDialogForms(QWidget* parent = nullptr);

} // namespace lumora
