// Building the Nereon setup dialog: its pages and their controls.
#include "nereon/ui/NereonSetup.h"

#include "base/Global.h"
#include "nereon/Calibration.h"
#include "nereon/Nereon.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"
#include "platform/Dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace lumora {

namespace {

// Gives a control the object name it is known by, so the form's controls can be found by name;
// returning the same pointer lets creation, naming and assignment to a member happen in one
// expression, and the template keeps the caller's exact widget type so no cast is needed.
template <typename Widget>
Widget* named(Widget* widget, const char* name)
{
    // QLatin1String is enough here because every name passed in this file is a plain ASCII
    // literal.
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// An empty line edit with a fixed width, 80 pixels unless a width is given, named as named() does;
// no validator is set here, so it accepts any text unless the caller adds one, as the warm-up edit
// does.
QLineEdit* numberEdit(const char* name, int width = 80)
{
    auto* edit = named(new QLineEdit, name);
    edit->setFixedWidth(width);
    return edit;
}

// A tab's heading, in bold.
QLabel* heading(const QString& text)
{
    // The label's own font is copied and only bolded, so its family and size still follow the
    // application's defaults.
    auto* label = new QLabel(text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Word wrap lets a long note break across lines instead of widening the dialog.
QLabel* wrapped(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// Captions for processing levels 0 to 4; the index is the level, and the loop in
// buildNereonProcessingTab reads exactly these five entries.
const char* const nxLevelCaptions[] = {"Raw Values Out", "Bad Pixel Adjustments", "Dark Subtraction",
    "Linearity and Time Adjusted", "Full Engineering Units"};
// Captions in button-id order 0 to 3; the loop that reads them stops after four.
const char* const formatCaptions[] = {"Prompted-CRC (Recommended)", "Binary-CRC", "Binary", "ASCII"};

} // namespace

// Builds every page and control once; the channel list and the fixed-time edits get no entries
// here. Controls made without a parent are adopted by the widget whose layout they join, so
// destroying the dialog frees them all.
TNXSetupForm::TNXSetupForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NXSetupForm"));
    setWindowTitle(QStringLiteral("Nereon Setup"));
    auto* layout = new QVBoxLayout(this);
    PageControl_NXSetup = named(new QTabWidget, "PageControl_NXSetup");
    layout->addWidget(PageControl_NXSetup);

    TabSheet_DataCollection = named(new QWidget, "TabSheet_DataCollection");
    TabSheet_LumoraProcessing = named(new QWidget, "TabSheet_LumoraProcessing");
    TabSheet_NereonProcessing = named(new QWidget, "TabSheet_NereonProcessing");
    TabSheet_Exposure = named(new QWidget, "TabSheet_Exposure");
    TabSheet_PowerSave = named(new QWidget, "TabSheet_PowerSave");
    // The order of these calls is the tab order the user sees: Collection, Lumora Processing,
    // Nereon Processing, Exposure, Power Saving.
    PageControl_NXSetup->addTab(TabSheet_DataCollection, QStringLiteral("Collection"));
    PageControl_NXSetup->addTab(TabSheet_LumoraProcessing, QStringLiteral("Lumora Processing"));
    PageControl_NXSetup->addTab(TabSheet_NereonProcessing, QStringLiteral("Nereon Processing"));
    PageControl_NXSetup->addTab(TabSheet_Exposure, QStringLiteral("Exposure"));
    PageControl_NXSetup->addTab(TabSheet_PowerSave, QStringLiteral("Power Saving"));
    // The Lumora Processing page gets no controls of its own here, only an empty vertical layout
    // to hold what is placed on it later.
    new QVBoxLayout(TabSheet_LumoraProcessing);

    buildCollectionTab();
    buildNereonProcessingTab();
    buildExposureTab();
    buildPowerTab();

    // The bottom row puts the save-to-flash check box at the left, then a stretch that pushes OK
    // and Cancel to the right.
    auto* buttons = new QHBoxLayout;
    CheckBox_SaveParams = named(
        new QCheckBox(QStringLiteral("Save logging settings to Nereon flash memory")), "CheckBox_SaveParams");
    Button_OK = named(new QPushButton(QStringLiteral("OK")), "Button_OK");
    Button_Cancel = named(new QPushButton(QStringLiteral("Cancel")), "Button_Cancel");
    // As the default button, OK is triggered by Enter from anywhere in the dialog.
    Button_OK->setDefault(true);
    buttons->addWidget(CheckBox_SaveParams);
    buttons->addStretch();
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    layout->addLayout(buttons);

    // Neither button is tied to accept() or reject() here, so whether the dialog closes is left to
    // the two slots.
    connect(Button_OK, &QPushButton::clicked, this, &TNXSetupForm::Button_OKClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &TNXSetupForm::Button_CancelClick);
}

void TNXSetupForm::buildCollectionTab()
{
    // The channel list goes on the left; the right column holds sampling options above data
    // destination and gets stretch factor 1, so it takes any extra width.
    auto* layout = new QVBoxLayout(TabSheet_DataCollection);
    Label_DataCollection
        = named(heading(QStringLiteral("Data collection parameters")), "Label_DataCollection");
    layout->addWidget(Label_DataCollection);

    auto* columns = new QHBoxLayout;
    auto* channelsBox = new QGroupBox(QStringLiteral("Nereon Channels to Sample"));
    auto* channelsLayout = new QVBoxLayout(channelsBox);
    // Created empty; nothing in this file adds its items.
    CheckListBox_Channels = named(new QListWidget, "CheckListBox_Channels");
    CheckListBox_Channels->setMinimumWidth(160);
    channelsLayout->addWidget(CheckListBox_Channels);
    columns->addWidget(channelsBox);

    auto* right = new QVBoxLayout;
    auto* sampling = new QGroupBox(QStringLiteral("Continuous Sampling Options"));
    auto* samplingLayout = new QGridLayout(sampling);
    // Both radios share the sampling group box as parent, so Qt's auto-exclusivity makes them
    // exclusive of each other without a button group.
    RadioButton_SampleQuick
        = named(new QRadioButton(QStringLiteral("Sample without pausing")), "RadioButton_SampleQuick");
    RadioButton_SamplePeriod
        = named(new QRadioButton(QStringLiteral("Specify Sampling Period")), "RadioButton_SamplePeriod");
    Edit_SampleInterval = numberEdit("Edit_SampleInterval");
    Edit_SampleCount = numberEdit("Edit_SampleCount");
    CheckBox_AverageSamples
        = named(new QCheckBox(QStringLiteral("Average the Samples")), "CheckBox_AverageSamples");
    samplingLayout->addWidget(RadioButton_SampleQuick, 0, 0);
    samplingLayout->addWidget(RadioButton_SamplePeriod, 0, 1);
    samplingLayout->addWidget(new QLabel(QStringLiteral("Minimum sample period (sec):")), 1, 0);
    samplingLayout->addWidget(Edit_SampleInterval, 1, 1);
    samplingLayout->addWidget(new QLabel(QStringLiteral("# of Samples in each period:")), 2, 0);
    samplingLayout->addWidget(Edit_SampleCount, 2, 1);
    // Spans both columns of row 3, so the check box sits at full width under the two
    // label-and-edit rows.
    samplingLayout->addWidget(CheckBox_AverageSamples, 3, 0, 1, 2);
    right->addWidget(sampling);

    auto* destination = new QGroupBox(QStringLiteral("Data Destination"));
    auto* destLayout = new QVBoxLayout(destination);
    // These are check boxes, not radios, so serial and flash can both be chosen, or neither.
    CheckBox_SaveToSerial
        = named(new QCheckBox(QStringLiteral("Send copy to Serial port (Lumora)")), "CheckBox_SaveToSerial");
    CheckBox_SaveToFlash
        = named(new QCheckBox(QStringLiteral("Save copy to Nereon Flash")), "CheckBox_SaveToFlash");
    destLayout->addWidget(CheckBox_SaveToSerial);
    destLayout->addWidget(CheckBox_SaveToFlash);
    auto* nameRow = new QGridLayout;
    Label_RootName = named(new QLabel(QStringLiteral("Root Name for flash data files")), "Label_RootName");
    Label_RootNameMax
        = named(new QLabel(QStringLiteral("(Max 7 chars; empty = date YYMMDD):")), "Label_RootNameMax");
    MaskEdit_RootName = named(new QLineEdit, "MaskEdit_RootName");
    // The validator below admits printable ASCII except space and comma, plus code points A1 to
    // FF, any number of them; an empty name is accepted, which the caption reads as the date.
    MaskEdit_RootName->setMinimumWidth(120);
    // The name travels inside a comma-separated command line.
    MaskEdit_RootName->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\x21-\\x2B\\x2D-\\x7E\\xA1-\\xFF]*")), MaskEdit_RootName));
    // Row 0 holds the caption alone; row 1 pairs the length note with the edit in column 1.
    nameRow->addWidget(Label_RootName, 0, 0);
    nameRow->addWidget(Label_RootNameMax, 1, 0);
    nameRow->addWidget(MaskEdit_RootName, 1, 1);
    destLayout->addLayout(nameRow);
    Label_RootNameNote = named(
        wrapped(QStringLiteral("Root names will be appended by X.BIN or X.ASC, where X is the channel.")),
        "Label_RootNameNote");
    destLayout->addWidget(Label_RootNameNote);
    // The two file-layout radios are exclusive because they share this group box as parent.
    GroupBox_FlashFiles = named(new QGroupBox(QStringLiteral("Nereon Flash Files")), "GroupBox_FlashFiles");
    auto* flashLayout = new QHBoxLayout(GroupBox_FlashFiles);
    RadioButton_OnePerChannel
        = named(new QRadioButton(QStringLiteral("One File per Channel")), "RadioButton_OnePerChannel");
    RadioButton_CombinedFile
        = named(new QRadioButton(QStringLiteral("Combined File")), "RadioButton_CombinedFile");
    flashLayout->addWidget(RadioButton_OnePerChannel);
    flashLayout->addWidget(RadioButton_CombinedFile);
    destLayout->addWidget(GroupBox_FlashFiles);
    right->addWidget(destination);
    right->addStretch();
    columns->addLayout(right, 1);
    layout->addLayout(columns);

    // toggled fires on setChecked from code as well as on clicks, so filling the controls also
    // runs CheckBox_SaveToClick, once for each box whose state changes.
    connect(CheckBox_SaveToSerial, &QCheckBox::toggled, this, &TNXSetupForm::CheckBox_SaveToClick);
    connect(CheckBox_SaveToFlash, &QCheckBox::toggled, this, &TNXSetupForm::CheckBox_SaveToClick);
    // textChanged, unlike textEdited, also fires when setText fills the edit, and on every
    // keystroke, so Edit_SampleCountChange sees partial input such as an empty text.
    connect(Edit_SampleCount, &QLineEdit::textChanged, this, &TNXSetupForm::Edit_SampleCountChange);
    // A switch between the two radios emits toggled on both of them, so RadioButton_SampleClick
    // runs twice per change and should act on the buttons' current state rather than on which one
    // sent the signal.
    connect(RadioButton_SampleQuick, &QRadioButton::toggled, this, &TNXSetupForm::RadioButton_SampleClick);
    connect(RadioButton_SamplePeriod, &QRadioButton::toggled, this, &TNXSetupForm::RadioButton_SampleClick);
}

void TNXSetupForm::buildNereonProcessingTab()
{
    // Four group boxes sit in a 2x2 grid, calibration level and data format on top and range and
    // filter below, with the no-processing check box under the grid.
    auto* layout = new QVBoxLayout(TabSheet_NereonProcessing);
    layout->addWidget(heading(QStringLiteral("Processing performed by the Nereon")));

    auto* grid = new QGridLayout;
    RadioGroup_NXProcessing
        = named(new QGroupBox(QStringLiteral("Nereon Calibration")), "RadioGroup_NXProcessing");
    auto* levelLayout = new QVBoxLayout(RadioGroup_NXProcessing);
    // The group, parented to the dialog, gives each radio an id equal to its level, so checkedId()
    // returns the level directly and -1 while none is checked.
    processingButtons = new QButtonGroup(this);
    for (int level = 0; level <= 4; ++level) {
        // For level 2 the caption reads "2" - Dark Subtraction, with the number in quotes.
        auto* button = new QRadioButton(
            QStringLiteral("\"%1\" - %2").arg(level).arg(QLatin1String(nxLevelCaptions[level])));
        button->setObjectName(QStringLiteral("RadioGroup_NXProcessing_%1").arg(level));
        processingButtons->addButton(button, level);
        levelLayout->addWidget(button);
    }
    grid->addWidget(RadioGroup_NXProcessing, 0, 0);

    RadioGroup_DataFormat
        = named(new QGroupBox(QStringLiteral("Nereon-Generated Data Format")), "RadioGroup_DataFormat");
    auto* formatLayout = new QVBoxLayout(RadioGroup_DataFormat);
    // Ids 0 to 3 follow the caption order, so checkedId() 0 means Prompted-CRC and 3 means ASCII.
    formatButtons = new QButtonGroup(this);
    for (int item = 0; item < 4; ++item) {
        auto* button = new QRadioButton(QLatin1String(formatCaptions[item]));
        button->setObjectName(QStringLiteral("RadioGroup_DataFormat_%1").arg(item));
        formatButtons->addButton(button, item);
        formatLayout->addWidget(button);
    }
    grid->addWidget(RadioGroup_DataFormat, 0, 1);

    // The same three edits take either wavelengths or pixels, depending on which range radio is
    // chosen; the three radios share this box and so exclude each other.
    auto* range = new QGroupBox(QStringLiteral("Range of data generated by the Nereon"));
    auto* rangeLayout = new QFormLayout(range);
    RadioButton_FullRange = named(new QRadioButton(QStringLiteral("Full Range")), "RadioButton_FullRange");
    RadioButton_WaveRange
        = named(new QRadioButton(QStringLiteral("Wavelength Range")), "RadioButton_WaveRange");
    RadioButton_PixelRange = named(new QRadioButton(QStringLiteral("Pixel Range")), "RadioButton_PixelRange");
    auto* rangeButtons = new QHBoxLayout;
    rangeButtons->addWidget(RadioButton_FullRange);
    rangeButtons->addWidget(RadioButton_WaveRange);
    rangeButtons->addWidget(RadioButton_PixelRange);
    rangeLayout->addRow(rangeButtons);
    LabeledEdit_FirstPix = numberEdit("LabeledEdit_FirstPix");
    LabeledEdit_LastPix = numberEdit("LabeledEdit_LastPix");
    LabeledEdit_PixInc = numberEdit("LabeledEdit_PixInc");
    rangeLayout->addRow(QStringLiteral("First wavelength/pixel:"), LabeledEdit_FirstPix);
    rangeLayout->addRow(QStringLiteral("Last wavelength/pixel:"), LabeledEdit_LastPix);
    rangeLayout->addRow(QStringLiteral("Wavelength/pixel increment:"), LabeledEdit_PixInc);
    grid->addWidget(range, 1, 0);

    auto* filter = new QGroupBox(QStringLiteral("Filter Specifications"));
    auto* filterLayout = new QGridLayout(filter);
    // Two separate button groups are needed because all five filter radios share one group box as
    // parent: without them Qt's auto-exclusivity would let only one of type and unit be checked at
    // a time. Buttons added without ids get automatic negative ids.
    auto* filterType = new QButtonGroup(this);
    RadioButton_FiltNone = named(new QRadioButton(QStringLiteral("No Filtering")), "RadioButton_FiltNone");
    RadioButton_FiltBoxcar
        = named(new QRadioButton(QStringLiteral("Boxcar filter")), "RadioButton_FiltBoxcar");
    RadioButton_FiltGauss
        = named(new QRadioButton(QStringLiteral("Gaussian Filter")), "RadioButton_FiltGauss");
    auto* unit = new QButtonGroup(this);
    RadioButton_FiltWavelength
        = named(new QRadioButton(QStringLiteral("Bandwidth in nm")), "RadioButton_FiltWavelength");
    RadioButton_FiltPixels
        = named(new QRadioButton(QStringLiteral("Bandwidth in pixels")), "RadioButton_FiltPixels");
    Edit_FiltSize = numberEdit("Edit_FiltSize");
    // Column 0 lists the filter types in rows 0 to 2; column 1 has the bandwidth edit in row 0 and
    // the two units below it.
    int row = 0;
    for (QRadioButton* b : {RadioButton_FiltNone, RadioButton_FiltBoxcar, RadioButton_FiltGauss}) {
        filterType->addButton(b);
        filterLayout->addWidget(b, row++, 0);
    }
    unit->addButton(RadioButton_FiltWavelength);
    unit->addButton(RadioButton_FiltPixels);
    auto* size = new QHBoxLayout;
    size->addWidget(new QLabel(QStringLiteral("Bandwidth:")));
    size->addWidget(Edit_FiltSize);
    size->addStretch();
    filterLayout->addLayout(size, 0, 1);
    filterLayout->addWidget(RadioButton_FiltWavelength, 1, 1);
    filterLayout->addWidget(RadioButton_FiltPixels, 2, 1);
    grid->addWidget(filter, 1, 1);
    layout->addLayout(grid);

    CheckBox_NoNXProcessing
        = named(new QCheckBox(QStringLiteral("No on-board Nereon processing")), "CheckBox_NoNXProcessing");
    layout->addWidget(CheckBox_NoNXProcessing);
    layout->addStretch();

    // Only the filter-type radios and the range radios are wired here; the two unit radios have no
    // handler.
    for (QRadioButton* b : {RadioButton_FiltNone, RadioButton_FiltBoxcar, RadioButton_FiltGauss})
        connect(b, &QRadioButton::toggled, this, &TNXSetupForm::RadioButton_FiltClick);
    for (QRadioButton* b : {RadioButton_FullRange, RadioButton_WaveRange, RadioButton_PixelRange})
        connect(b, &QRadioButton::toggled, this, &TNXSetupForm::RadioButton_RangeClick);
    // Like the other toggled connections, this also fires when the box is set from code.
    connect(CheckBox_NoNXProcessing, &QCheckBox::toggled, this, &TNXSetupForm::CheckBox_NoNXProcessingClick);
}

void TNXSetupForm::buildExposureTab()
{
    auto* layout = new QVBoxLayout(TabSheet_Exposure);
    layout->addWidget(heading(QStringLiteral("Exposure mode")));
    // The three mode radios share the tab page as parent and so exclude each other through Qt's
    // auto-exclusivity; each one's toggled signal goes to RadioButton_ExposureClick.
    RadioButton_SmartInt = named(new QRadioButton(QStringLiteral(
                                     "Auto Speed: Saves all samples after 1st sample is optimized, adjusting "
                                     "exposure times ")),
        "RadioButton_SmartInt");
    RadioButton_AutoInt = named(
        new QRadioButton(QStringLiteral("Auto All: Optimizes every measuremnt. Does not save under or over "
                                        "exposed spectra")),
        "RadioButton_AutoInt");
    RadioButton_FixedInt = named(new QRadioButton(QStringLiteral(
                                     "Fixed: Uses specified exposures or repeats previous exposure times")),
        "RadioButton_FixedInt");
    for (QRadioButton* b : {RadioButton_SmartInt, RadioButton_AutoInt, RadioButton_FixedInt}) {
        layout->addWidget(b);
        connect(b, &QRadioButton::toggled, this, &TNXSetupForm::RadioButton_ExposureClick);
    }

    GroupBox_AutoExposure
        = named(new QGroupBox(QStringLiteral("Auto Exposure Settings")), "GroupBox_AutoExposure");
    auto* autoLayout = new QGridLayout(GroupBox_AutoExposure);
    Edit_MinInt = numberEdit("Edit_MinInt");
    Edit_MaxInt = numberEdit("Edit_MaxInt");
    Edit_MinPeak = numberEdit("Edit_MinPeak");
    Edit_MinPixOver = numberEdit("Edit_MinPixOver");
    Edit_Prefilter = numberEdit("Edit_Prefilter");
    Edit_MaxAttempts = numberEdit("Edit_MaxAttempts");
    Edit_MaxSat = numberEdit("Edit_MaxSat");
    Edit_SatValue = numberEdit("Edit_SatValue");
    // The eight settings form two columns of four label-and-edit pairs; each array pairs a caption
    // with its edit so that one loop places them.
    const std::pair<const char*, QLineEdit*> left[] = {{"Minimum time (msec):", Edit_MinInt},
        {"Maximum Time (msec):", Edit_MaxInt}, {"Minimum Threshold (Counts):", Edit_MinPeak},
        {"Minimum #Pixels Over Minimum:", Edit_MinPixOver}};
    const std::pair<const char*, QLineEdit*> right[] = {{"#Pixels to PreFilter:", Edit_Prefilter},
        {"Maximum #Attempts:", Edit_MaxAttempts}, {"Maximum #Pixels Over Satuation:", Edit_MaxSat},
        {"Saturation Threshold (Counts):", Edit_SatValue}};
    // Grid columns: labels in 0 and 3, edits in 1 and 4, column 2 a gap of at least 24 pixels, and
    // column 5 a stretch that keeps the pairs packed to the left.
    for (int i = 0; i < 4; ++i) {
        autoLayout->addWidget(new QLabel(QLatin1String(left[i].first)), i, 0);
        autoLayout->addWidget(left[i].second, i, 1);
        autoLayout->addWidget(new QLabel(QLatin1String(right[i].first)), i, 3);
        autoLayout->addWidget(right[i].second, i, 4);
    }
    autoLayout->setColumnMinimumWidth(2, 24);
    autoLayout->setColumnStretch(5, 1);
    Button_AutoDefaults = named(new QPushButton(QStringLiteral("Defaults")), "Button_AutoDefaults");
    // The Defaults button sits in row 4 under the right column of edits; row 5 stretches so all
    // rows stay at the top.
    autoLayout->addWidget(Button_AutoDefaults, 4, 4);
    autoLayout->setRowStretch(5, 1);
    // Both exposure groups get stretch 1; the manual group starts hidden, so the auto group is the
    // one shown at first.
    layout->addWidget(GroupBox_AutoExposure, 1);

    // Takes the place of the auto-exposure group when "Fixed" is chosen.
    GroupBox_ManualExposure
        = named(new QGroupBox(QStringLiteral("Fixed Exposure Time Settings")), "GroupBox_ManualExposure");
    auto* manualLayout = new QVBoxLayout(GroupBox_ManualExposure);
    // The scroll area holds the per-channel fixed-time edits, which are made at show time; being
    // resizable, its content widget follows the area's size, and scroll bars appear only when the
    // edits do not fit.
    fixedTimesArea_ = new QScrollArea;
    fixedTimesArea_->setWidgetResizable(true);
    fixedTimesArea_->setFrameShape(QFrame::NoFrame);
    manualLayout->addWidget(fixedTimesArea_);
    layout->addWidget(GroupBox_ManualExposure, 1);
    GroupBox_ManualExposure->hide();

    connect(Button_AutoDefaults, &QPushButton::clicked, this, &TNXSetupForm::Button_AutoDefaultsClick);
}

void TNXSetupForm::buildPowerTab()
{
    auto* layout = new QVBoxLayout(TabSheet_PowerSave);
    layout->addWidget(heading(QStringLiteral("Options to regulate Nereon power usage")));
    // The two power radios share the tab page as parent and so exclude each other.
    RadioButton_NoAutoPower = named(
        new QRadioButton(QStringLiteral("Power Spectrometrs continuously")), "RadioButton_NoAutoPower");
    RadioButton_AutoPower = named(
        new QRadioButton(QStringLiteral("Shut down spectrometrs if the are idle")), "RadioButton_AutoPower");
    layout->addWidget(RadioButton_NoAutoPower);
    layout->addWidget(RadioButton_AutoPower);
    auto* warm = new QHBoxLayout;
    warm->addWidget(
        new QLabel(QStringLiteral("Spectrometer warm-up time after sleep or  power on (seconds):")));
    // A 40-pixel, two-character edit whose validator admits up to two digits or spaces, so "5", "
    // 5" and "45" pass while "100" or "-1" cannot be typed; an empty text is accepted as well.
    MaskEdit_SpecWarm = numberEdit("MaskEdit_SpecWarm", 40);
    MaskEdit_SpecWarm->setMaxLength(2);
    MaskEdit_SpecWarm->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9 ]{0,2}")), MaskEdit_SpecWarm));
    warm->addWidget(MaskEdit_SpecWarm);
    warm->addStretch();
    layout->addLayout(warm);
    layout->addWidget(
        new QLabel(QStringLiteral("(Idle time to power-down is 2 seconds longer than warm-up time)")));
    layout->addSpacing(12);
    // These two options are independent check boxes, not tied to the power radios above.
    CheckBox_PowerConnect
        = named(new QCheckBox(
                    QStringLiteral("Lumora enables spectrometer power immediately when Nereon is connected")),
            "CheckBox_PowerConnect");
    CheckBox_SleepDisconnect
        = named(new QCheckBox(QStringLiteral("Lumora puts Nereon to sleep before closing connection")),
            "CheckBox_SleepDisconnect");
    layout->addWidget(CheckBox_PowerConnect);
    layout->addWidget(CheckBox_SleepDisconnect);
    layout->addStretch();
}

} // namespace lumora
