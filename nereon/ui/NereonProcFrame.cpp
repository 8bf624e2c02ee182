#include "nereon/ui/NereonProcFrame.h"

#include "platform/Dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace lumora {

namespace {

using enum TNereonProcOptions::Parameter;

const char* const levelCaptions[] = {"Raw Values Out", "Bad Pixel Adjustments", "Dark Subtraction",
    "Linearity and Time Adjusted", "Full Engineering Units", "Remove Immersion"};

template <typename Widget>
Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

TNereonProcFrame::TNereonProcFrame(QWidget* parent, TNereonProcOptions* options)
    : QFrame(parent), options(options ? *options : nereonProcessingOptions())
{
    setObjectName(QStringLiteral("NereonProcFrame"));
    buildControls();
    showStoredValues();
    processingFrame = this;
}

TNereonProcFrame::~TNereonProcFrame()
{
    if (processingFrame == this)
        processingFrame = nullptr;
}

void TNereonProcFrame::buildControls()
{
    auto* layout = new QVBoxLayout(this);

    Label3 = named(
        new QLabel(QStringLiteral("Processing applied by Lumora to all Nereon data"), this), "Label3");
    QFont bold = Label3->font();
    bold.setBold(true);
    Label3->setFont(bold);
    layout->addWidget(Label3);

    GroupBox_LUProcessing
        = named(new QGroupBox(QStringLiteral("Calibration Level"), this), "GroupBox_LUProcessing");
    auto* levelLayout = new QVBoxLayout(GroupBox_LUProcessing);
    Label_LUProcessing
        = named(new QLabel(QStringLiteral(
                    "Note: Calibration levels lower than levels in input data will have no effect.  ")),
            "Label_LUProcessing");
    Label_LUProcessing->setWordWrap(true);
    levelLayout->addWidget(Label_LUProcessing);
    RadioGroup_LUProcessing = named(new QGroupBox, "RadioGroup_LUProcessing");
    auto* radioLayout = new QVBoxLayout(RadioGroup_LUProcessing);
    levelButtons = new QButtonGroup(this);
    for (int level = 0; level <= 5; ++level) {
        auto* button = new QRadioButton(
            QStringLiteral("\"%1\" - %2").arg(level).arg(QLatin1String(levelCaptions[level])));
        button->setObjectName(QStringLiteral("RadioGroup_LUProcessing_%1").arg(level));
        levelButtons->addButton(button, level);
        radioLayout->addWidget(button);
    }
    levelLayout->addWidget(RadioGroup_LUProcessing);
    CheckBox_ZeroSaturated
        = named(new QCheckBox(QStringLiteral("Set Over Exposed Data to Zero")), "CheckBox_ZeroSaturated");
    levelLayout->addWidget(CheckBox_ZeroSaturated);
    Label1 = named(new QLabel(QStringLiteral("(Input data must be level 0 or 1)")), "Label1");
    levelLayout->addWidget(Label1);

    auto* right = new QVBoxLayout;
    GroupBox_Range = named(new QGroupBox(QStringLiteral("Lumora data subsampling"), this), "GroupBox_Range");
    auto* rangeLayout = new QFormLayout(GroupBox_Range);
    CheckBox_Subsample = named(new QCheckBox(QStringLiteral("Subsample input data")), "CheckBox_Subsample");
    rangeLayout->addRow(CheckBox_Subsample);
    LabeledEdit_FirstWave = named(new QLineEdit, "LabeledEdit_FirstWave");
    LabeledEdit_LastWave = named(new QLineEdit, "LabeledEdit_LastWave");
    LabeledEdit_WaveInc = named(new QLineEdit, "LabeledEdit_WaveInc");
    rangeLayout->addRow(QStringLiteral("First wavelength:"), LabeledEdit_FirstWave);
    rangeLayout->addRow(QStringLiteral("Last wavelength:"), LabeledEdit_LastWave);
    rangeLayout->addRow(QStringLiteral("Wavelength increment:"), LabeledEdit_WaveInc);
    right->addWidget(GroupBox_Range);

    GroupBox_FilterSpec
        = named(new QGroupBox(QStringLiteral("Lumora data Filtering "), this), "GroupBox_FilterSpec");
    auto* filterLayout = new QVBoxLayout(GroupBox_FilterSpec);
    RadioButton_FiltNone = named(new QRadioButton(QStringLiteral("No Filtering")), "RadioButton_FiltNone");
    RadioButton_FiltBoxcar
        = named(new QRadioButton(QStringLiteral("Boxcar filter")), "RadioButton_FiltBoxcar");
    RadioButton_FiltGauss
        = named(new QRadioButton(QStringLiteral("Gaussian Filter")), "RadioButton_FiltGauss");
    filterLayout->addWidget(RadioButton_FiltNone);
    filterLayout->addWidget(RadioButton_FiltBoxcar);
    filterLayout->addWidget(RadioButton_FiltGauss);
    auto* sizeRow = new QHBoxLayout;
    Label_FiltSize = named(new QLabel(QStringLiteral("Filter bandwidth (nm):")), "Label_FiltSize");
    Edit_FiltSize = named(new QLineEdit, "Edit_FiltSize");
    Label_FiltSize->setBuddy(Edit_FiltSize);
    sizeRow->addWidget(Label_FiltSize);
    sizeRow->addWidget(Edit_FiltSize);
    filterLayout->addLayout(sizeRow);
    right->addWidget(GroupBox_FilterSpec);

    GroupBox1 = named(new QGroupBox(QStringLiteral("Acquisition Limit (0 = No limit)"), this), "GroupBox1");
    auto* limitLayout = new QFormLayout(GroupBox1);
    LabeledEdit_AcquisitionLimit = named(new QLineEdit, "LabeledEdit_AcquisitionLimit");
    limitLayout->addRow(QStringLiteral("Max # Live Samples:"), LabeledEdit_AcquisitionLimit);
    right->addWidget(GroupBox1);
    right->addStretch();

    auto* columns = new QHBoxLayout;
    columns->addWidget(GroupBox_LUProcessing);
    columns->addLayout(right);
    layout->addLayout(columns);

    CheckBox_Apply
        = named(new QCheckBox(QStringLiteral("Apply changes to current loaded data")), "CheckBox_Apply");
    CheckBox_Apply->setChecked(true);
    layout->addWidget(CheckBox_Apply);

    connect(CheckBox_Subsample, &QCheckBox::toggled, this, &TNereonProcFrame::CheckBox_SubsampleClick);
    for (QRadioButton* button : {RadioButton_FiltNone, RadioButton_FiltBoxcar, RadioButton_FiltGauss})
        connect(button, &QRadioButton::toggled, this, &TNereonProcFrame::RadioButton_FiltClick);
}

void TNereonProcFrame::CheckBox_SubsampleClick()
{
    const bool on = CheckBox_Subsample->isChecked();
    LabeledEdit_FirstWave->setEnabled(on);
    LabeledEdit_LastWave->setEnabled(on);
    LabeledEdit_WaveInc->setEnabled(on);
}

void TNereonProcFrame::RadioButton_FiltClick()
{
    Edit_FiltSize->setEnabled(!RadioButton_FiltNone->isChecked());
}

void TNereonProcFrame::showParameter(int index)
{
    const TNereonProcSettings& current = options.current();
    switch (index) {
    case ParamLevel:
        if (QAbstractButton* button = levelButtons->button(current.level))
            button->setChecked(true);
        break;
    case ParamZeroSaturated:
        CheckBox_ZeroSaturated->setChecked(current.zeroSaturated);
        break;
    case ParamSubsample:
        CheckBox_Subsample->setChecked(current.subsample);
        break;
    case ParamFirst:
        LabeledEdit_FirstWave->setText(options.shownValue(index));
        break;
    case ParamLast:
        LabeledEdit_LastWave->setText(options.shownValue(index));
        break;
    case ParamIncrement:
        LabeledEdit_WaveInc->setText(options.shownValue(index));
        break;
    case ParamFilterType: {
        // A type without a button leaves none of them checked.
        QRadioButton* buttons[] = {RadioButton_FiltNone, RadioButton_FiltBoxcar, RadioButton_FiltGauss};
        for (QRadioButton* button : buttons)
            button->setAutoExclusive(false);
        for (int type = 0; type < 3; ++type)
            buttons[type]->setChecked(current.filterType == type);
        for (QRadioButton* button : buttons)
            button->setAutoExclusive(true);
        break;
    }
    case ParamFilterWidth:
        Edit_FiltSize->setText(options.shownValue(index));
        break;
    case ParamLimit:
        LabeledEdit_AcquisitionLimit->setText(QString::number(current.acquisitionLimit));
        break;
    default:
        break;
    }
}

void TNereonProcFrame::showStoredValues()
{
    for (int index = 0; index < TNereonProcOptions::parameterCount; ++index)
        showParameter(index);
    CheckBox_SubsampleClick();
    RadioButton_FiltClick();
}

TNereonProcControls TNereonProcFrame::readControls() const
{
    TNereonProcControls controls;
    controls.level = levelButtons->checkedId();
    controls.zeroSaturated = CheckBox_ZeroSaturated->isChecked();
    controls.subsample = CheckBox_Subsample->isChecked();
    controls.firstWavelength = LabeledEdit_FirstWave->text();
    controls.lastWavelength = LabeledEdit_LastWave->text();
    controls.wavelengthInc = LabeledEdit_WaveInc->text();
    controls.checkedFilter = RadioButton_FiltNone->isChecked() ? 0
        : RadioButton_FiltBoxcar->isChecked()                  ? 1
        : RadioButton_FiltGauss->isChecked()                   ? 2
                                                               : -1;
    controls.filterWidth = Edit_FiltSize->text();
    controls.acquisitionLimit = LabeledEdit_AcquisitionLimit->text();
    controls.apply = CheckBox_Apply->isChecked();
    return controls;
}

bool TNereonProcFrame::checkControls()
{
    const TNereonProcRefusal refusal = TNereonProcOptions::checkControls(readControls());
    if (!refusal.refused())
        return true;
    showMessage(refusal.message, QStringLiteral("Lumora"), MessageIcon::Warning);
    showRefusedControl(refusal.parameter);
    return false;
}

void TNereonProcFrame::showRefusedControl(int parameter)
{
    QLineEdit* edit = nullptr;
    switch (parameter) {
    case ParamFirst:
        edit = LabeledEdit_FirstWave;
        break;
    case ParamLast:
        edit = LabeledEdit_LastWave;
        break;
    case ParamIncrement:
        edit = LabeledEdit_WaveInc;
        break;
    case ParamFilterWidth:
        edit = Edit_FiltSize;
        break;
    case ParamLimit:
        edit = LabeledEdit_AcquisitionLimit;
        break;
    default:
        return;
    }
    // The host may show the frame on a page that is not in front.
    for (QWidget* page = this; page && page->parentWidget(); page = page->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget()))
            if (tabs->indexOf(page) >= 0)
                tabs->setCurrentWidget(page);
    edit->setFocus();
    edit->selectAll();
}

QString TNereonProcFrame::getParameterName(int index)
{
    return options.getParameterName(index);
}

QString TNereonProcFrame::getParameter(const QString& key)
{
    return options.getParameterValue(options.indexOfParameter(key));
}

QString TNereonProcFrame::getParameterValue(int index)
{
    return options.getParameterValue(index);
}

void TNereonProcFrame::setParameter(const QString& key, const QString& value)
{
    setParameterValue(options.indexOfParameter(key), value);
}

void TNereonProcFrame::setParameterValue(int index, const QString& value)
{
    options.setParameterValue(index, value);
    showParameter(index);
    CheckBox_SubsampleClick();
    RadioButton_FiltClick();
}

void TNereonProcFrame::setLevel(int level)
{
    options.setLevel(level);
    showParameter(ParamLevel);
}

void TNereonProcFrame::setFilterType(int filterType)
{
    options.setFilterType(filterType);
    showParameter(ParamFilterType);
    RadioButton_FiltClick();
}

bool TNereonProcFrame::applyToLoadedData(int result)
{
    if (result == dialogResultOk) {
        if (!options.applyOk(readControls())) {
            showRefusedControl(options.lastRefusal().parameter); // the controls keep the typing
            return false;
        }
        showStoredValues();
        return true;
    }
    if (result == dialogResultCancel)
        showStoredValues();
    return true;
}

bool TNereonProcFrame::isDefault()
{
    return options.isDefault();
}

QStringList TNereonProcFrame::repairStoredParameters()
{
    const QStringList replaced = options.repairStored();
    if (!replaced.isEmpty())
        showStoredValues();
    return replaced;
}

bool TNereonProcFrame::getApply()
{
    const bool apply = CheckBox_Apply->isChecked();
    options.setApplied(apply);
    return apply;
}

} // namespace lumora
