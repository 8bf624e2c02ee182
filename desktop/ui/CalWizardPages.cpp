// The comparison wizard's pages and their controls.
#include "desktop/ui/CalWizardForm.h"

#include "desktop/ui/CalWizardSupport.h"

#include "base/Global.h"
#include "data/DataClasses.h"
#include "data/DataDialogs.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/ConnectForm.h"
#include "graphs/GraphClasses.h"
#include "link/PortClasses.h"
#include "nereon/Calibration.h"
#include "nereon/Nereon.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/RegDef.h"
#include "platform/TextFormat.h"
#include "platform/ui/WidgetPlacement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace lumora {

using namespace calwizard;

// Stacks a bold caption, the page stack and the button row vertically. pages_ must follow the Page
// enum order, because page(), showPage and currentPage all index by it.
void TCalWizardForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    Label_PageCaption = new QLabel(this);
    Label_PageCaption->setObjectName(QStringLiteral("Label_PageCaption"));
    QFont heading = Label_PageCaption->font();
    heading.setBold(true);
    // The caption is 1.2 times the dialog's normal font size.
    heading.setPointSizeF(heading.pointSizeF() * 1.2);
    Label_PageCaption->setFont(heading);
    layout->addWidget(Label_PageCaption);

    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // Each build function creates its page unparented; addWidget below hands it to the stack.
    pages_ = {buildSelectPage(), buildSetupPage(), buildParamsPage(), buildReadyPage(), buildCollectPage(),
        buildSeeDataPage(), buildComparePage()};
    const char* names[pageCount] = {"TabSheetSelect", "TabSheetSetup", "TabSheetParams", "TabSheetReady",
        "TabSheetCollect", "TabSheetSeeData", "TabSheetCompare"};
    for (int i = 0; i < pageCount; ++i) {
        pages_[size_t(i)]->setObjectName(QString::fromLatin1(names[i]));
        // "Tag" holds the page's number.
        pages_[size_t(i)]->setProperty("Tag", i);
        PageControl->addWidget(pages_[size_t(i)]);
    }
    layout->addWidget(PageControl, 1);

    auto* buttons = new QHBoxLayout;
    CalWizHelpButton = new QPushButton(QStringLiteral("Help"), this);
    // The Help button is created but never shown.
    CalWizHelpButton->setVisible(false);
    CalWizCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CalWizCancelButton->setObjectName(QStringLiteral("CalWizCancelButton"));
    CalWizBackButton = new QPushButton(QStringLiteral("<--- Back"), this);
    CalWizBackButton->setObjectName(QStringLiteral("CalWizBackButton"));
    CalWizNextButton = new QPushButton(QStringLiteral("Next -->"), this);
    CalWizNextButton->setObjectName(QStringLiteral("CalWizNextButton"));
    // Enter means Next wherever Next can act and nothing elsewhere: Back and
    // Cancel never take it over when focus passes to them (as it does when
    // Next is disabled under it).
    CalWizNextButton->setDefault(true);
    // Without this, focus moving to one of these buttons would make Enter press it.
    for (QPushButton* button : {CalWizHelpButton, CalWizCancelButton, CalWizBackButton})
        button->setAutoDefault(false);
    buttons->addWidget(CalWizHelpButton);
    buttons->addStretch(1);
    buttons->addWidget(CalWizCancelButton);
    buttons->addWidget(CalWizBackButton);
    buttons->addWidget(CalWizNextButton);
    layout->addLayout(buttons);
    connect(CalWizCancelButton, &QPushButton::clicked, this, [this] { CalWizCancelButtonClick(); });
    connect(CalWizBackButton, &QPushButton::clicked, this, [this] { CalWizBackButtonClick(); });
    connect(CalWizNextButton, &QPushButton::clicked, this, [this] { CalWizNextButtonClick(); });
    // Initial size; FormShow later restores any stored placement.
    resize(600, 520);
}

QWidget* TCalWizardForm::buildSelectPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Builds one label, stretching edit and "..." button row. The edit and button are returned
    // through the reference arguments so the caller's members are set.
    const auto fileRow = [](QWidget* parent, const QString& label, QLineEdit*& edit, QPushButton*& button) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, parent));
        edit = new QLineEdit(parent);
        row->addWidget(edit, 1);
        button = new QPushButton(QStringLiteral("..."), parent);
        // Wide enough for four dots plus 16 pixels of padding.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
        row->addWidget(button);
        return row;
    };

    GroupBox_Reference = new QGroupBox(QStringLiteral("Reference Data Source"), page);
    auto* reference = new QVBoxLayout(GroupBox_Reference);
    RadioButton_UseBaseline
        = new QRadioButton(QStringLiteral("Use Exisiting Baseline Data"), GroupBox_Reference);
    RadioButton_CollectBaseline = new QRadioButton(
        QStringLiteral("Collect Baseline Data (No Comparison Performed)"), GroupBox_Reference);
    // UseBaseline is the default reference source.
    RadioButton_UseBaseline->setChecked(true);
    reference->addWidget(RadioButton_UseBaseline);
    reference->addWidget(RadioButton_CollectBaseline);
    reference->addLayout(fileRow(GroupBox_Reference, QStringLiteral("Data File:"), LabeledEdit_BaselineData,
        Button_Pick_Baseline_Data));
    layout->addWidget(GroupBox_Reference);

    GroupBox_Compare = new QGroupBox(QStringLiteral("Compare Data Source"), page);
    auto* compare = new QVBoxLayout(GroupBox_Compare);
    RadioButton_CollectCompare
        = new QRadioButton(QStringLiteral("Collect Data From Instrument for Comparison"), GroupBox_Compare);
    RadioButton_LoadCompare
        = new QRadioButton(QStringLiteral("Load Existing Data File for Comparison"), GroupBox_Compare);
    // Live collection is the default; FormShow switches to Load when no free device exists.
    RadioButton_CollectCompare->setChecked(true);
    Label_CompareNote = new QLabel(
        QStringLiteral("(This requires a connected device with no live data loaded!)"), GroupBox_Compare);
    compare->addWidget(RadioButton_CollectCompare);
    compare->addWidget(Label_CompareNote);
    compare->addWidget(RadioButton_LoadCompare);
    compare->addLayout(fileRow(
        GroupBox_Compare, QStringLiteral("Data File:"), LabeledEdit_CompareData, Button_Pick_Compare_Data));
    layout->addWidget(GroupBox_Compare);

    GroupBox_CalConfig = new QGroupBox(QStringLiteral("Calibration Configuration File"), page);
    auto* config = new QVBoxLayout(GroupBox_CalConfig);
    config->addLayout(
        fileRow(GroupBox_CalConfig, QStringLiteral("File:"), LabeledEdit_CalConfig, Button_CalConfig));
    layout->addWidget(GroupBox_CalConfig);
    // The check box has no text. It is shown only while Collect Baseline is disabled, standing in
    // for the baseline choice.
    CheckBox_Use_Baseline = new QCheckBox(page);
    CheckBox_Use_Baseline->setChecked(true);
    layout->addWidget(CheckBox_Use_Baseline);
    layout->addStretch(1);

    // Object names are set here because fileRow created these controls without them.
    LabeledEdit_BaselineData->setObjectName(QStringLiteral("LabeledEdit_BaselineData"));
    LabeledEdit_CompareData->setObjectName(QStringLiteral("LabeledEdit_CompareData"));
    LabeledEdit_CalConfig->setObjectName(QStringLiteral("LabeledEdit_CalConfig"));
    CheckBox_Use_Baseline->setObjectName(QStringLiteral("CheckBox_Use_Baseline"));

    // The two pairs are exclusive within their own group boxes; every click recomputes the
    // dependent states.
    for (QRadioButton* r : {RadioButton_UseBaseline, RadioButton_CollectBaseline, RadioButton_CollectCompare,
             RadioButton_LoadCompare})
        connect(r, &QRadioButton::clicked, this, [this] { UpdateDependencies(); });
    // A loaded comparison always needs a baseline: the box cannot be cleared.
    connect(CheckBox_Use_Baseline, &QCheckBox::clicked, this, [this] {
        CheckBox_Use_Baseline->setChecked(true);
        UpdateDependencies();
    });
    connect(
        Button_Pick_Baseline_Data, &QPushButton::clicked, this, [this] { Button_Pick_Baseline_DataClick(); });
    connect(
        Button_Pick_Compare_Data, &QPushButton::clicked, this, [this] { Button_Pick_Compare_DataClick(); });
    connect(Button_CalConfig, &QPushButton::clicked, this, [this] { Button_CalConfigClick(); });
    return page;
}

QWidget* TCalWizardForm::buildSetupPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // The stored lines run on into one paragraph; the empty line breaks it.
    Label_SetupText = wrapped(QStringLiteral("This will initiate a calibration check using a "
                                             "Tervane stable light source (SLS).  \n\n"
                                             "Click Next if the Nereon and SLS are set "
                                             "up and ready for this test"),
        page);
    layout->addWidget(Label_SetupText);
    layout->addStretch(1);
    return page;
}

QWidget* TCalWizardForm::buildParamsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    GroupBox_ChannelSettings = new QGroupBox(QStringLiteral("Channel Settings"), page);
    auto* grid = new QGridLayout(GroupBox_ChannelSettings);
    // Makes Auto and Manual exclusive explicitly.
    auto* timeGroup = new QButtonGroup(GroupBox_ChannelSettings);
    RadioButton_AutoTime
        = new QRadioButton(QStringLiteral("Auto Integration Time"), GroupBox_ChannelSettings);
    RadioButton_ManualTime
        = new QRadioButton(QStringLiteral("Manual Integration time:"), GroupBox_ChannelSettings);
    timeGroup->addButton(RadioButton_AutoTime);
    timeGroup->addButton(RadioButton_ManualTime);
    RadioButton_AutoTime->setChecked(true);
    // Defaults are 100 ms and 1 sample.
    Edit_ManualTime = new QLineEdit(QStringLiteral("100"), GroupBox_ChannelSettings);
    CheckBox_Average = new QCheckBox(QStringLiteral("Average Multiple Spectra: "), GroupBox_ChannelSettings);
    Edit_Average = new QLineEdit(QStringLiteral("1"), GroupBox_ChannelSettings);
    CheckBox_Dark = new QCheckBox(QStringLiteral("Collect Separate Dark Spectra"), GroupBox_ChannelSettings);
    CheckBox_Dark->setChecked(true);
    // Width fits seven digits plus 12 pixels.
    for (QLineEdit* e : {Edit_ManualTime, Edit_Average})
        e->setMaximumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    grid->addWidget(RadioButton_AutoTime, 0, 0, 1, 3);
    grid->addWidget(RadioButton_ManualTime, 1, 0);
    grid->addWidget(Edit_ManualTime, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("ms"), GroupBox_ChannelSettings), 1, 2);
    grid->addWidget(CheckBox_Average, 2, 0);
    grid->addWidget(Edit_Average, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("samples"), GroupBox_ChannelSettings), 2, 2);
    grid->addWidget(CheckBox_Dark, 3, 0, 1, 3);
    // The empty stretching fourth column keeps the controls at the left.
    grid->setColumnStretch(3, 1);
    layout->addWidget(GroupBox_ChannelSettings);

    RadioGroup_Channel = new QGroupBox(QStringLiteral("Select Channel to Collect"), page);
    RadioGroup_Channel->setObjectName(QStringLiteral("RadioGroup_Channel"));
    // The channel layout and button group start empty here.
    channelLayout_ = new QVBoxLayout(RadioGroup_Channel);
    channelButtons = new QButtonGroup(RadioGroup_Channel);
    layout->addWidget(RadioGroup_Channel);
    layout->addStretch(1);

    // These clicks enable or disable the manual-time and average edits through UpdateDependencies.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             RadioButton_AutoTime, RadioButton_ManualTime, CheckBox_Average, CheckBox_Dark})
        connect(b, &QAbstractButton::clicked, this, [this] { UpdateDependencies(); });
    return page;
}

QWidget* TCalWizardForm::buildReadyPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Please Confirm:"), page));
    CheckBox_WarmedUp = new QCheckBox(QStringLiteral("Calibration Source is fully warmed up"), page);
    CheckBox_Aligned = new QCheckBox(
        QStringLiteral("Calibration source is properly aligned with sensor to be tested"), page);
    layout->addWidget(CheckBox_WarmedUp);
    layout->addWidget(CheckBox_Aligned);
    layout->addSpacing(12);
    layout->addWidget(
        wrapped(QStringLiteral("When you click the Next button, data will be collected"), page));
    layout->addStretch(1);
    // Next on the Ready page is enabled only after both boxes are ticked, so each click
    // recomputes.
    for (QCheckBox* b : {CheckBox_WarmedUp, CheckBox_Aligned})
        connect(b, &QCheckBox::clicked, this, [this] { UpdateDependencies(); });
    return page;
}

QWidget* TCalWizardForm::buildCollectPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(wrapped(QStringLiteral("Please wait and do not disturb the Nereon or SLS"), page));
    Memo_Status = new QPlainTextEdit(page);
    Memo_Status->setObjectName(QStringLiteral("Memo_Status"));
    // Read-only: it only shows status lines.
    Memo_Status->setReadOnly(true);
    layout->addWidget(Memo_Status, 1);
    return page;
}

QWidget* TCalWizardForm::buildSeeDataPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Data Collection is Complete"), page));
    auto* row = new QHBoxLayout;
    Button_SaveData = new QPushButton(QStringLiteral("Save Graph Data"), page);
    Button_ShowGraph = new QPushButton(QStringLiteral("Bring Graph to Front"), page);
    row->addWidget(Button_SaveData);
    row->addWidget(Button_ShowGraph);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    connect(Button_SaveData, &QPushButton::clicked, this, [this] { Button_SaveDataClick(); });
    connect(Button_ShowGraph, &QPushButton::clicked, this, [this] { Button_ShowGraphClick(); });
    return page;
}

QWidget* TCalWizardForm::buildComparePage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    StringGrid_PeakMatch = new QTableWidget(page);
    StringGrid_PeakMatch->setObjectName(QStringLiteral("StringGrid_PeakMatch"));
    // Read-only grid with no headers; compareData shades the first row and column to act as
    // headers.
    StringGrid_PeakMatch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid_PeakMatch->horizontalHeader()->setVisible(false);
    StringGrid_PeakMatch->verticalHeader()->setVisible(false);
    layout->addWidget(StringGrid_PeakMatch, 1);
    auto* row = new QHBoxLayout;
    Button_ShowGraph2 = new QPushButton(QStringLiteral("Bring Graph to Front"), page);
    // Shown by UpdateDependencies only after a live comparison.
    Button_SaveData2 = new QPushButton(QStringLiteral("Save Graph Data"), page);
    Button_SaveCompare = new QPushButton(QStringLiteral("Save Comparison"), page);
    row->addWidget(Button_ShowGraph2);
    row->addWidget(Button_SaveData2);
    row->addStretch(1);
    row->addWidget(Button_SaveCompare);
    layout->addLayout(row);
    // Both "Bring Graph to Front" buttons and both "Save Graph Data" buttons share one handler
    // each with the SeeData page.
    connect(Button_ShowGraph2, &QPushButton::clicked, this, [this] { Button_ShowGraphClick(); });
    connect(Button_SaveData2, &QPushButton::clicked, this, [this] { Button_SaveDataClick(); });
    connect(Button_SaveCompare, &QPushButton::clicked, this, [this] { Button_SaveCompareClick(); });
    return page;
}

} // namespace lumora
