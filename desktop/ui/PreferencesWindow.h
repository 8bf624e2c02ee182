// "Lumora Preferences": reconnect at start-up, save the desktop on closing,
// the time format of data files and the format text for times in graphs, and,
// on a page of its own, the instrument family's processing options (the one
// processing frame, which the Nereon setup dialog may borrow).
#pragma once

#include "desktop/Preferences.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace lumora {

class TNereonProcFrame;

class TPreferencesWindow : public QDialog {
    Q_OBJECT
public:
    explicit TPreferencesWindow(QWidget* parent = nullptr);
    ~TPreferencesWindow() override;

    // Applies the tag and checks its button (none for -2; an unknown tag
    // checks the Microsoft button, whose format is then in force).
    void setTimeFormat(int16_t tag);
    int16_t pendingTag() const { return pendingTag_; }
    TNereonProcFrame* processingFrame() const { return frame_; }
    QRadioButton* timeButton(int16_t tag) const;

    QTabWidget* PageControl_Preferences = nullptr;
    QWidget* TabSheet_General = nullptr;
    QGroupBox* RadioGroup_Connect = nullptr;
    QRadioButton* Connect_Restore = nullptr;
    QRadioButton* Connect_None = nullptr;
    QGroupBox* RadioGroup_Config = nullptr;
    QRadioButton* Config_Save = nullptr;
    QRadioButton* Config_Prompt = nullptr;
    QWidget* TabSheet1 = nullptr;
    QLabel* Label_TimeOutput = nullptr;
    QButtonGroup* timeButtons = nullptr;
    QLabel* Label_TimeDisplay = nullptr;
    QLineEdit* Edit_FormatString = nullptr;
    QLabel* Label_FormatStrings = nullptr;
    QPlainTextEdit* Memo_FormatStrings = nullptr;
    QWidget* nereonPage = nullptr;
    QPushButton* Button_OK = nullptr;
    QPushButton* Button_Cancel = nullptr;

    void Button_OKClick();
    void Button_CancelClick();
    void reject() override; // Cancel, Escape and the close box

protected:
    void showEvent(QShowEvent* event) override; // FormShow

private:
    void FormShow();
    void buildControls();

    TNereonProcFrame* frame_ = nullptr;
    int16_t pendingTag_ = 1899;
};

extern TPreferencesWindow* PreferencesWindow; // made at start-up with the other forms

} // namespace lumora
