// The Nereon setup dialog: how an instrument measures for acquisition (the PC
// asks for spectra) or for logging (the instrument samples on its own). It
// shows one parameter set, the instrument's fixed integration times, its
// auto-exposure and power parameters and, for acquisition, the processing
// options frame. OK stores what changed and sends the parameter commands of
// what changed; the rules live in TNXSetupModel.
#pragma once

#include "nereon/NereonSetupModel.h"

#include <QDialog>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QWidget;

namespace lumora {

class TNereon;
class TNereonSettings;

class TNXSetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TNXSetupForm(QWidget* parent = nullptr);
    ~TNXSetupForm() override;

    // Set by the device before it shows the form (none of them owned).
    TNereon* device = nullptr;
    TNereonSettings* settings = nullptr;
    bool logging = false;

    // What the device's setup command calls: sets the three fields and shows
    // the form without blocking; the form then runs itself modally.
    void showFor(TNereon* device, TNereonSettings* settings, bool logging);

    // The controls' contents, and filling them.
    TNXSetupFields readControls() const;
    void showFields(const TNXSetupFields& fields);

    // The controls, by their names.
    QTabWidget* PageControl_NXSetup;
    QWidget* TabSheet_DataCollection;
    QWidget* TabSheet_LumoraProcessing;
    QWidget* TabSheet_NereonProcessing;
    QWidget* TabSheet_Exposure;
    QWidget* TabSheet_PowerSave;

    QLabel* Label_DataCollection;
    QListWidget* CheckListBox_Channels;
    QRadioButton* RadioButton_SampleQuick;
    QRadioButton* RadioButton_SamplePeriod;
    QLineEdit* Edit_SampleInterval;
    QLineEdit* Edit_SampleCount;
    QCheckBox* CheckBox_AverageSamples;
    QCheckBox* CheckBox_SaveToSerial;
    QCheckBox* CheckBox_SaveToFlash;
    QLabel* Label_RootName;
    QLabel* Label_RootNameMax;
    QLabel* Label_RootNameNote;
    QLineEdit* MaskEdit_RootName;
    QGroupBox* GroupBox_FlashFiles;
    QRadioButton* RadioButton_OnePerChannel;
    QRadioButton* RadioButton_CombinedFile;

    QGroupBox* RadioGroup_NXProcessing;
    QButtonGroup* processingButtons;
    QGroupBox* RadioGroup_DataFormat;
    QButtonGroup* formatButtons;
    QRadioButton* RadioButton_FullRange;
    QRadioButton* RadioButton_WaveRange;
    QRadioButton* RadioButton_PixelRange;
    QLineEdit* LabeledEdit_FirstPix;
    QLineEdit* LabeledEdit_LastPix;
    QLineEdit* LabeledEdit_PixInc;
    QRadioButton* RadioButton_FiltNone;
    QRadioButton* RadioButton_FiltBoxcar;
    QRadioButton* RadioButton_FiltGauss;
    QLineEdit* Edit_FiltSize;
    QRadioButton* RadioButton_FiltWavelength;
    QRadioButton* RadioButton_FiltPixels;
    QCheckBox* CheckBox_NoNXProcessing;

    QRadioButton* RadioButton_SmartInt;
    QRadioButton* RadioButton_AutoInt;
    QRadioButton* RadioButton_FixedInt;
    QGroupBox* GroupBox_AutoExposure;
    QLineEdit* Edit_MinInt;
    QLineEdit* Edit_MaxInt;
    QLineEdit* Edit_MinPeak;
    QLineEdit* Edit_MinPixOver;
    QLineEdit* Edit_Prefilter;
    QLineEdit* Edit_MaxAttempts;
    QLineEdit* Edit_MaxSat;
    QLineEdit* Edit_SatValue;
    QPushButton* Button_AutoDefaults;
    QGroupBox* GroupBox_ManualExposure;
    std::vector<QLineEdit*> fixedTimeEdits; // made at show time, one per channel shown

    QRadioButton* RadioButton_NoAutoPower;
    QRadioButton* RadioButton_AutoPower;
    QLineEdit* MaskEdit_SpecWarm;
    QCheckBox* CheckBox_PowerConnect;
    QCheckBox* CheckBox_SleepDisconnect;

    QCheckBox* CheckBox_SaveParams;
    QPushButton* Button_OK;
    QPushButton* Button_Cancel;

public slots:
    void FormShow();
    void onShowModal();
    void Button_OKClick();
    void Button_CancelClick();
    void Button_AutoDefaultsClick();
    void CheckBox_SaveToClick();
    void Edit_SampleCountChange();
    void RadioButton_ExposureClick();
    void RadioButton_FiltClick();
    void RadioButton_RangeClick();
    void RadioButton_SampleClick();
    void CheckBox_NoNXProcessingClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildCollectionTab();
    void buildNereonProcessingTab();
    void buildExposureTab();
    void buildPowerTab();
    void makeFixedTimeEdits(const QStringList& channelNames, int count);
    void borrowProcessingFrame();
    void returnProcessingFrame();
    // How far one of OK's commands got.
    enum class Reach { Answered, PortClosed, NotAnswered };
    Reach sendSetupCommand(TNXSetupCommand command);
    // OK's commands, up to the first that does not reach the instrument; the
    // values of that one and of those after it go back to `before`, and the
    // user hears of it once.
    void sendSetupCommands(
        const std::vector<TNXSetupCommand>& commands, bool saveParams, const TNXInstrumentValues& before);
    // Nothing stored or sent: says why and shows the edit at fault.
    void refuse(QWidget* page, const QString& why, QLineEdit* edit);

    QScrollArea* fixedTimesArea_ = nullptr;
    QWidget* borrowedFrame_ = nullptr; // the processing frame while it is on our tab
    QWidget* frameOwner_ = nullptr;    // where it came from
};

// The one dialog, made at start-up; null before.
extern TNXSetupForm* NXSetupForm;

// Lets Nereon devices open `form` from their setup commands (null: none).
void installNereonSetupForm(TNXSetupForm* form);

} // namespace lumora
