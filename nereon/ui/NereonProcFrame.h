// The processing options frame: the widgets for the Nereon processing options
// shown on the preferences window's "Nereon" tab and lent to the Nereon setup
// dialog. Edits take effect only at the host's OK.
#pragma once

#include "nereon/ProcessingOptions.h"

#include <QFrame>

#include <array>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace lumora {

class TNereonProcFrame : public QFrame, public IDeviceProcessingFrame {
    Q_OBJECT
public:
    // Works on `options` (the process-wide options by default) and becomes
    // the one `processingFrame` while it lives.
    explicit TNereonProcFrame(QWidget* parent = nullptr, TNereonProcOptions* options = nullptr);
    ~TNereonProcFrame() override;

    int getParameterCount() override { return TNereonProcOptions::parameterCount; }
    QString getParameterName(int index) override;
    QString getParameter(const QString& key) override;
    QString getParameterValue(int index) override;
    void setParameter(const QString& key, const QString& value) override;
    void setParameterValue(int index, const QString& value) override;
    bool applyToLoadedData(int result) override;
    bool isDefault() override;
    bool getApply() override;
    QStringList repairStoredParameters() override;

    // False, with the message shown and the edit at fault in front, when an
    // OK would refuse what the controls hold.
    bool checkControls();

    void setLevel(int level);
    void setFilterType(int filterType);
    int indexOfParameter(const QString& key) const { return options.indexOfParameter(key); }

    // The controls, by their names.
    QLabel* Label3;
    QGroupBox* GroupBox_LUProcessing;
    QLabel* Label_LUProcessing;
    QGroupBox* RadioGroup_LUProcessing;
    QButtonGroup* levelButtons;
    QCheckBox* CheckBox_ZeroSaturated;
    QLabel* Label1;
    QGroupBox* GroupBox_Range;
    QCheckBox* CheckBox_Subsample;
    QLineEdit* LabeledEdit_FirstWave;
    QLineEdit* LabeledEdit_LastWave;
    QLineEdit* LabeledEdit_WaveInc;
    QGroupBox* GroupBox_FilterSpec;
    QRadioButton* RadioButton_FiltNone;
    QRadioButton* RadioButton_FiltBoxcar;
    QRadioButton* RadioButton_FiltGauss;
    QLabel* Label_FiltSize;
    QLineEdit* Edit_FiltSize;
    QGroupBox* GroupBox1;
    QLineEdit* LabeledEdit_AcquisitionLimit;
    QCheckBox* CheckBox_Apply;

public slots:
    void CheckBox_SubsampleClick();
    void RadioButton_FiltClick();

private:
    void buildControls();
    void showStoredValues(); // every control from the current block
    void showParameter(int index);
    TNereonProcControls readControls() const;
    void showRefusedControl(int parameter); // brings the edit at fault to the front

    TNereonProcOptions& options;
};

} // namespace lumora
