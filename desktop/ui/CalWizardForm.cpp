#include "desktop/ui/CalWizardForm.h"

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

TCalWizardForm* CalWizardForm = nullptr;

namespace {

const QString kDataFilter = QStringLiteral(
    "Data Files (*.dat,*.dtt)|*.dat;*.dtt|Downloaded Files (*.asc,*.bin)|*.asc;*.bin|All|*.*");
const QString kConfigFilter = QStringLiteral(
    "Standard Source Configuration (*.ini,*.inx,*.sls,*.ssc)|*.ini;*.inx;*.sls;*.ssc|All|*.*");
const QString kGraphBusy = QStringLiteral("The graph must be closed before going back.");

const char* const kPageCaptions[TCalWizardForm::pageCount] = {
    "File Selection",
    "Instrument and Calibration Standard Ready?",
    "Select Parameters",
    "Ready to Collect",
    "Data Collection",
    "Inspect Data",
    "Data Comparison",
};

void error(const QString& text)
{
    showMessage(text, QStringLiteral("Calibration Wizard "), MessageIcon::Error);
}

int recordCount(const TDevice* device)
{
    const TDataCollection* sets = device->getDataSets();
    return sets ? sets->recordCount() : 0;
}

// Devices a collection may use: an open port and no live data yet.
std::vector<TDevice*> freeConnectedDevices()
{
    std::vector<TDevice*> list;
    if (!iconCollection)
        return list;
    for (TLumIcon* icon = iconCollection->getFirst(iconDevice, false); icon;
         icon = iconCollection->getNext(icon, iconDevice, false))
        if (auto* device = dynamic_cast<TDevice*>(icon);
            device && device->isConnected() && recordCount(device) == 0)
            list.push_back(device);
    return list;
}

// The processing a spectrum gets on its way into the wizard: raw counts
// through a 10 nm Gaussian filter, every record kept. The user's options come
// back when this goes, whatever happened meanwhile.
class TWizardProcessing {
public:
    TWizardProcessing()
    {
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            saved_[size_t(i)] = options().getParameterValue(i);
        set(QStringLiteral("Nereon_ProcessingLevel"), QStringLiteral("0"));
        set(QStringLiteral("Nereon_ZeroSaturated"), QStringLiteral("0"));
        set(QStringLiteral("Nereon_Subsample"), QStringLiteral("0"));
        set(QStringLiteral("Nereon_FilterType"), QStringLiteral("2"));
        set(QStringLiteral("Nereon_FilterWidth"), QStringLiteral("10"));
        set(QStringLiteral("Nereon_AcquisitionLimit"), QStringLiteral("0"));
    }
    ~TWizardProcessing()
    {
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            if (processingFrame)
                processingFrame->setParameterValue(i, saved_[size_t(i)]);
            else
                options().setParameterValue(i, saved_[size_t(i)]);
    }
    TWizardProcessing(const TWizardProcessing&) = delete;
    TWizardProcessing& operator=(const TWizardProcessing&) = delete;

private:
    static TNereonProcOptions& options() { return nereonProcessingOptions(); }
    static void set(const QString& key, const QString& value)
    {
        if (processingFrame)
            processingFrame->setParameter(key, value);
        else
            options().setParameterValue(options().indexOfParameter(key), value);
    }
    std::array<QString, TNereonProcOptions::parameterCount> saved_;
};

// The acquisition fields the wizard composes its command from; the device's
// own values come back afterwards.
class TAcquisitionFields {
public:
    explicit TAcquisitionFields(TNereonSettings& s) : s_(s), saved_(copyOf(s)) { }
    ~TAcquisitionFields() { apply(s_, saved_); }
    TAcquisitionFields(const TAcquisitionFields&) = delete;
    TAcquisitionFields& operator=(const TAcquisitionFields&) = delete;

    struct Fields {
        int32_t exposureMode, firstPix, lastPix, pixInc, filtType, filtSize;
        QString channels;
        int32_t count, processing, outFmt, outDest;
        QString rootName;
        bool average;
    };
    static Fields copyOf(const TNereonSettings& s)
    {
        return {s.exposureMode, s.filtParamsFirstPix, s.filtParamsLastPix, s.filtParamsPixInc,
            s.filtParamsFiltType, s.filtParamsFiltSize, s.intParamsChannels, s.logParamsSampleCount,
            s.logParamsProcessing, s.logParamsOutFmt, s.logParamsOutDest, s.rootName, s.averageSamples};
    }
    static void apply(TNereonSettings& s, const Fields& f)
    {
        s.exposureMode = f.exposureMode;
        s.filtParamsFirstPix = f.firstPix;
        s.filtParamsLastPix = f.lastPix;
        s.filtParamsPixInc = f.pixInc;
        s.filtParamsFiltType = f.filtType;
        s.filtParamsFiltSize = f.filtSize;
        s.intParamsChannels = f.channels;
        s.logParamsSampleCount = f.count;
        s.logParamsProcessing = f.processing;
        s.logParamsOutFmt = f.outFmt;
        s.logParamsOutDest = f.outDest;
        s.rootName = f.rootName;
        s.averageSamples = f.average;
    }

private:
    TNereonSettings& s_;
    Fields saved_;
};

QString folderOf(const QString& fileName)
{
    return fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath();
}

QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Raw capture of every port pauses while a data file is read (its bytes are
// no live data), and goes on afterwards under the same names, still marked
// as needing to be saved where it did before: the pause loses no question
// about unsaved raw data.
class TPortLoggingPause {
public:
    TPortLoggingPause()
    {
        for (int i = 0; portArray && i < portArray->count(); ++i) {
            TPort* port = portArray->port(i);
            if (!port || !port->isCapturing())
                continue;
            paused_.push_back({i, port->captureName(), port->rawCaptureNeedsSaving()});
            port->stopRawCapture();
        }
    }
    ~TPortLoggingPause()
    {
        for (const Paused& p : paused_)
            if (TPort* port
                = portArray && p.index < portArray->count() ? portArray->port(p.index) : nullptr) {
                port->startRawCapture(p.name);
                if (p.needsSaving)
                    port->setCaptured();
            }
    }
    TPortLoggingPause(const TPortLoggingPause&) = delete;
    TPortLoggingPause& operator=(const TPortLoggingPause&) = delete;

private:
    struct Paused {
        int index;
        QString name;
        bool needsSaving;
    };
    std::vector<Paused> paused_;
};

} // namespace

// ---- construction

TCalWizardForm::TCalWizardForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CalWizardForm"));
    setWindowTitle(QStringLiteral("Calibration Wizard "));
    setModal(true);
    buildControls();
    OpenDialog.filters = dataDialogFilters(kDataFilter);
    OpenDialogCfg.filters = dataDialogFilters(kConfigFilter);
    OpenDialogCfg.caption = QStringLiteral("Open Standard Source Configuration File");
    SaveDialog.filters = dataDialogFilters(QStringLiteral("Text(*.txt)|*.txt|All|*.*"));
    SaveDialog.caption = QStringLiteral("Save Comparison");
    showPage(pgSelect);
}

TCalWizardForm::~TCalWizardForm()
{
    clearChannels();
    if (CalWizardForm == this)
        CalWizardForm = nullptr;
}

void TCalWizardForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    Label_PageCaption = new QLabel(this);
    Label_PageCaption->setObjectName(QStringLiteral("Label_PageCaption"));
    QFont heading = Label_PageCaption->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.2);
    Label_PageCaption->setFont(heading);
    layout->addWidget(Label_PageCaption);

    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    pages_ = {buildSelectPage(), buildSetupPage(), buildParamsPage(), buildReadyPage(), buildCollectPage(),
        buildSeeDataPage(), buildComparePage()};
    const char* names[pageCount] = {"TabSheetSelect", "TabSheetSetup", "TabSheetParams", "TabSheetReady",
        "TabSheetCollect", "TabSheetSeeData", "TabSheetCompare"};
    for (int i = 0; i < pageCount; ++i) {
        pages_[size_t(i)]->setObjectName(QString::fromLatin1(names[i]));
        pages_[size_t(i)]->setProperty("Tag", i);
        PageControl->addWidget(pages_[size_t(i)]);
    }
    layout->addWidget(PageControl, 1);

    auto* buttons = new QHBoxLayout;
    CalWizHelpButton = new QPushButton(QStringLiteral("Help"), this);
    CalWizHelpButton->setVisible(false);
    CalWizCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CalWizCancelButton->setObjectName(QStringLiteral("CalWizCancelButton"));
    CalWizBackButton = new QPushButton(QStringLiteral("<--- Back"), this);
    CalWizBackButton->setObjectName(QStringLiteral("CalWizBackButton"));
    CalWizNextButton = new QPushButton(QStringLiteral("Next -->"), this);
    CalWizNextButton->setObjectName(QStringLiteral("CalWizNextButton"));
    CalWizNextButton->setDefault(true);
    buttons->addWidget(CalWizHelpButton);
    buttons->addStretch(1);
    buttons->addWidget(CalWizCancelButton);
    buttons->addWidget(CalWizBackButton);
    buttons->addWidget(CalWizNextButton);
    layout->addLayout(buttons);
    connect(CalWizCancelButton, &QPushButton::clicked, this, [this] { CalWizCancelButtonClick(); });
    connect(CalWizBackButton, &QPushButton::clicked, this, [this] { CalWizBackButtonClick(); });
    connect(CalWizNextButton, &QPushButton::clicked, this, [this] { CalWizNextButtonClick(); });
    resize(600, 520);
}

QWidget* TCalWizardForm::buildSelectPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const auto fileRow = [](QWidget* parent, const QString& label, QLineEdit*& edit, QPushButton*& button) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(label, parent));
        edit = new QLineEdit(parent);
        row->addWidget(edit, 1);
        button = new QPushButton(QStringLiteral("..."), parent);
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
    CheckBox_Use_Baseline = new QCheckBox(page);
    CheckBox_Use_Baseline->setChecked(true);
    layout->addWidget(CheckBox_Use_Baseline);
    layout->addStretch(1);

    LabeledEdit_BaselineData->setObjectName(QStringLiteral("LabeledEdit_BaselineData"));
    LabeledEdit_CompareData->setObjectName(QStringLiteral("LabeledEdit_CompareData"));
    LabeledEdit_CalConfig->setObjectName(QStringLiteral("LabeledEdit_CalConfig"));
    CheckBox_Use_Baseline->setObjectName(QStringLiteral("CheckBox_Use_Baseline"));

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
    auto* timeGroup = new QButtonGroup(GroupBox_ChannelSettings);
    RadioButton_AutoTime
        = new QRadioButton(QStringLiteral("Auto Integration Time"), GroupBox_ChannelSettings);
    RadioButton_ManualTime
        = new QRadioButton(QStringLiteral("Manual Integration time:"), GroupBox_ChannelSettings);
    timeGroup->addButton(RadioButton_AutoTime);
    timeGroup->addButton(RadioButton_ManualTime);
    RadioButton_AutoTime->setChecked(true);
    Edit_ManualTime = new QLineEdit(QStringLiteral("100"), GroupBox_ChannelSettings);
    CheckBox_Average = new QCheckBox(QStringLiteral("Average Multiple Spectra: "), GroupBox_ChannelSettings);
    Edit_Average = new QLineEdit(QStringLiteral("1"), GroupBox_ChannelSettings);
    CheckBox_Dark = new QCheckBox(QStringLiteral("Collect Separate Dark Spectra"), GroupBox_ChannelSettings);
    CheckBox_Dark->setChecked(true);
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
    grid->setColumnStretch(3, 1);
    layout->addWidget(GroupBox_ChannelSettings);

    RadioGroup_Channel = new QGroupBox(QStringLiteral("Select Channel to Collect"), page);
    RadioGroup_Channel->setObjectName(QStringLiteral("RadioGroup_Channel"));
    channelLayout_ = new QVBoxLayout(RadioGroup_Channel);
    channelButtons = new QButtonGroup(RadioGroup_Channel);
    layout->addWidget(RadioGroup_Channel);
    layout->addStretch(1);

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
    StringGrid_PeakMatch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid_PeakMatch->horizontalHeader()->setVisible(false);
    StringGrid_PeakMatch->verticalHeader()->setVisible(false);
    layout->addWidget(StringGrid_PeakMatch, 1);
    auto* row = new QHBoxLayout;
    Button_ShowGraph2 = new QPushButton(QStringLiteral("Bring Graph to Front"), page);
    Button_SaveData2 = new QPushButton(QStringLiteral("Save Graph Data"), page);
    Button_SaveCompare = new QPushButton(QStringLiteral("Save Comparison"), page);
    row->addWidget(Button_ShowGraph2);
    row->addWidget(Button_SaveData2);
    row->addStretch(1);
    row->addWidget(Button_SaveCompare);
    layout->addLayout(row);
    connect(Button_ShowGraph2, &QPushButton::clicked, this, [this] { Button_ShowGraphClick(); });
    connect(Button_SaveData2, &QPushButton::clicked, this, [this] { Button_SaveDataClick(); });
    connect(Button_SaveCompare, &QPushButton::clicked, this, [this] { Button_SaveCompareClick(); });
    return page;
}

// ---- pages and controls

QWidget* TCalWizardForm::page(int index) const
{
    return index >= 0 && index < pageCount ? pages_[size_t(index)] : nullptr;
}

QString TCalWizardForm::pageCaption(int index)
{
    return index >= 0 && index < pageCount ? QString::fromLatin1(kPageCaptions[index]) : QString();
}

int TCalWizardForm::currentPage() const
{
    return PageControl->currentIndex();
}

bool TCalWizardForm::isBaselineInUse() const
{
    // The check box shows exactly while "Collect Baseline" is disabled.
    return RadioButton_UseBaseline->isChecked() || !RadioButton_CollectBaseline->isEnabled();
}

bool TCalWizardForm::isLiveComparison() const
{
    return RadioButton_CollectCompare->isChecked();
}

void TCalWizardForm::showPage(int index)
{
    PageControl->setCurrentIndex(index);
    Label_PageCaption->setText(pageCaption(index));
    UpdateDependencies();
}

void TCalWizardForm::setEditColour(QLineEdit* edit, bool window)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, this->palette().color(window ? QPalette::Base : QPalette::Button));
    edit->setPalette(palette);
}

void TCalWizardForm::UpdateDependencies()
{
    setEditColour(LabeledEdit_CompareData, RadioButton_LoadCompare->isChecked());
    RadioButton_CollectBaseline->setEnabled(RadioButton_CollectCompare->isChecked());
    CheckBox_Use_Baseline->setVisible(!RadioButton_CollectBaseline->isEnabled());
    setEditColour(LabeledEdit_BaselineData, isBaselineInUse());
    setEditColour(LabeledEdit_CalConfig, isBaselineInUse());
    const bool timeFixed = !RadioButton_AutoTime->isEnabled();
    Edit_ManualTime->setEnabled(RadioButton_ManualTime->isChecked() && !timeFixed);
    Edit_Average->setEnabled(CheckBox_Average->isChecked());
    const int current = currentPage();
    CalWizBackButton->setEnabled(current != pgSelect);
    bool next = current != pgCollect && current != pgSeeData && current != pgCompare;
    if (current == pgReady)
        next = CheckBox_WarmedUp->isChecked() && CheckBox_Aligned->isChecked();
    CalWizNextButton->setEnabled(next && !collecting_);
    CalWizCancelButton->setText(
        current == pgSeeData || current == pgCompare ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    Button_SaveData2->setVisible(liveCompared_);
}

// ---- showing and hiding

void TCalWizardForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TCalWizardForm::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void TCalWizardForm::closeEvent(QCloseEvent* event)
{
    if (collecting_ || !clearData(true)) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TCalWizardForm::reject()
{
    if (collecting_ || !clearData(true))
        return;
    QDialog::reject();
}

void TCalWizardForm::FormShow()
{
    restoreFormPlacement(this, registrySection, false, true);
    for (int i = 0; i < pageCount; ++i)
        if (i != pgSelect)
            pages_[size_t(i)]->setVisible(false);
    CheckBox_WarmedUp->setChecked(false);
    CheckBox_Aligned->setChecked(false);
    liveCompared_ = false;
    const std::vector<TDevice*> devices = freeConnectedDevices();
    RadioButton_CollectCompare->setEnabled(!devices.empty());
    Label_CompareNote->setEnabled(!devices.empty());
    if (devices.empty())
        RadioButton_LoadCompare->setChecked(true);
    showPage(pgSelect);
    const QString current = QDir::currentPath();
    SaveDialog.initialDir = regReadString(registrySection, QStringLiteral("SaveDialogInitialDir"), current);
    OpenDialog.initialDir = regReadString(registrySection, QStringLiteral("OpenDialogInitialDir"), current);
    OpenDialogCfg.initialDir
        = regReadString(registrySection, QStringLiteral("OpenDialogCfgInitialDir"), current);
    sendToOpenNereons("Shutter Open\r");
}

void TCalWizardForm::FormHide()
{
    saveFormPlacement(this, registrySection);
    const struct {
        const FileDialogRequest& dialog;
        const char* key;
    } kept[] = {{SaveDialog, "SaveDialogInitialDir"}, {OpenDialog, "OpenDialogInitialDir"},
        {OpenDialogCfg, "OpenDialogCfgInitialDir"}};
    for (const auto& d : kept)
        if (const QString folder = folderOf(d.dialog.fileName); !folder.isEmpty())
            regWriteString(registrySection, QString::fromLatin1(d.key), folder);
    sendToOpenNereons("Shutter Close\r");
}

void TCalWizardForm::sendToOpenNereons(const char* text)
{
    if (!iconCollection)
        return;
    for (TLumIcon* icon = iconCollection->getFirst(iconDevice, false); icon;
         icon = iconCollection->getNext(icon, iconDevice, false)) {
        TIconGuard<TNereon> nereon(dynamic_cast<TNereon*>(icon));
        if (!nereon || !nereon->isConnected())
            continue;
        if (qstrcmp(text, "Shutter Open\r") == 0)
            delay(500);
        if (nereon && nereon->cmdShutter && nereon->isConnected())
            nereon->sendCommand(nereon->cmdShutter, text, int(qstrlen(text)), false);
    }
}

// ---- buttons

void TCalWizardForm::CalWizNextButtonClick()
{
    if (!CalWizNextButton->isEnabled())
        return;
    switch (currentPage()) {
    case pgSelect:
        if (isBaselineInUse() && (!readCalConfig() || !loadBaseline())) {
            clearData(false);
            return;
        }
        if (isLiveComparison()) {
            showPage(pgSetup);
            return;
        }
        // A loaded comparison always comes with a baseline (see UpdateDependencies).
        if (!baselineSet_ || !loadCompare()) {
            clearData(false);
            return;
        }
        if (baselineSet_->getChannelName() != compareSet_->getChannelName()
            || baselineSet_->getSerial() != compareSet_->getSerial()) {
            error(QStringLiteral("Error: Baseline and Comparison devices and channels must match."));
            clearData(false);
            return;
        }
        liveCompared_ = false;
        compareData();
        showPage(pgCompare);
        return;
    case pgSetup:
        if (isLiveComparison() && !checkInstrument()) {
            clearData(false);
            showPage(pgSelect);
            return;
        }
        if (baselineIntTime_ != 0) {
            RadioButton_ManualTime->setChecked(true);
            Edit_ManualTime->setText(QString::number(baselineIntTime_));
            RadioButton_AutoTime->setEnabled(false);
        } else {
            RadioButton_AutoTime->setEnabled(true);
        }
        showPage(pgParams);
        return;
    case pgParams:
        showPage(pgReady);
        return;
    case pgReady: {
        showPage(pgCollect);
        const bool collected = collectData();
        if (!collected) {
            // Nothing half-collected is compared, and nothing cleared is
            // compared against later: the wizard starts over.
            clearData(false);
            showPage(pgSelect);
            return;
        }
        if (!isBaselineInUse()) {
            showPage(pgSeeData);
            return;
        }
        QString message;
        if (!spectraMatch(baseline_, comparison_, message)) {
            error(message);
            clearData(false);
            showPage(pgSelect);
            return;
        }
        liveCompared_ = true;
        compareData();
        showPage(pgCompare);
        return;
    }
    case pgCollect:
        compareData();
        showPage(pgCompare);
        return;
    default:
        return;
    }
}

void TCalWizardForm::CalWizBackButtonClick()
{
    const int current = currentPage();
    if (current == pgReady) {
        showPage(pgParams);
    } else if (current != pgSelect && !collecting_) {
        if (clearData(true))
            showPage(pgSelect);
    }
    CheckBox_WarmedUp->setChecked(false);
    CheckBox_Aligned->setChecked(false);
    UpdateDependencies();
}

void TCalWizardForm::CalWizCancelButtonClick()
{
    if (currentPage() == pgCollect && collectingDevice_) {
        cancelled_ = true;
        TDevice* device = collectingDevice_.get();
        device->executeCommand(device->baseCommand(idStopCollection));
        return;
    }
    close();
}

bool TCalWizardForm::pickDataFile(const QString& title, QLineEdit* edit, QRadioButton* select)
{
    OpenDialog.caption = title;
    OpenDialog.multiple = false;
    OpenDialog.fileName = edit->text();
    const QStringList files = dialogs().openFiles(OpenDialog);
    if (files.isEmpty())
        return false;
    OpenDialog.fileName = files.front();
    OpenDialog.initialDir = folderOf(files.front());
    edit->setText(files.front());
    select->setChecked(true);
    UpdateDependencies();
    return true;
}

void TCalWizardForm::Button_Pick_Baseline_DataClick()
{
    pickDataFile(
        QStringLiteral("Open Baseline Data File"), LabeledEdit_BaselineData, RadioButton_UseBaseline);
}

void TCalWizardForm::Button_Pick_Compare_DataClick()
{
    pickDataFile(
        QStringLiteral("Open Comparison Data File"), LabeledEdit_CompareData, RadioButton_LoadCompare);
}

void TCalWizardForm::Button_CalConfigClick()
{
    OpenDialogCfg.multiple = false;
    OpenDialogCfg.fileName = LabeledEdit_CalConfig->text();
    const QStringList files = dialogs().openFiles(OpenDialogCfg);
    if (files.isEmpty())
        return;
    OpenDialogCfg.fileName = files.front();
    OpenDialogCfg.initialDir = folderOf(files.front());
    LabeledEdit_CalConfig->setText(files.front());
}

TLumIcon* TCalWizardForm::shownGraph() const
{
    if (TLumIcon* graph = deviceGraph_.get(); graph && iconCollection && iconCollection->contains(graph))
        return graph;
    TLumIcon* graph = wizardGraph_.get();
    return graph && iconCollection && iconCollection->contains(graph) ? graph : nullptr;
}

void TCalWizardForm::Button_ShowGraphClick()
{
    TLumIcon* graph = shownGraph();
    if (!graph)
        return;
    if (IItemForm* window = graph->getItemWindow())
        if (auto* widget = qobject_cast<QWidget*>(window->getForm())) {
            widget->show();
            widget->raise();
            widget->activateWindow();
        }
}

void TCalWizardForm::Button_SaveDataClick()
{
    if (TLumIcon* graph = shownGraph())
        if (TDataCollection* sets = graph->getDataSets(); sets && sets->hasUnsavedData())
            sets->save(false);
}

void TCalWizardForm::Button_SaveCompareClick()
{
    SaveDialog.fileName.clear();
    const QString name = dialogs().saveFile(SaveDialog);
    if (name.isEmpty())
        return;
    QString fileName = name;
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".txt");
    SaveDialog.fileName = fileName;
    if (QFileInfo::exists(fileName)
        && dialogs().message(
               QStringLiteral("The File \"") + fileName + QStringLiteral("\" already exists. Overwrite?"),
               QStringLiteral("Lumora"), ButtonsYesNoCancel, MessageIcon::Information)
            != ButtonYes)
        return;
    TComparisonCircumstances c;
    c.creationDate = formatDateTime(QStringLiteral("c"), dateTimeNow());
    c.version = versionString();
    if (baselineSet_) {
        c.baselineSource = baselineSet_->getSource();
        c.serial = baselineSet_->getSerial();
        c.channelIndex = baselineSet_->getChannelIndex();
        c.channelName = baselineSet_->getChannelName();
    }
    if (!liveCompared_ && compareSet_)
        c.comparisonSource = compareSet_->getSource();
    c.integrationTime = baselineIntTime_;
    std::vector<QStringList> rows;
    for (int r = 0; r < StringGrid_PeakMatch->rowCount(); ++r) {
        QStringList cells;
        for (int col = 0; col < StringGrid_PeakMatch->columnCount(); ++col) {
            const QTableWidgetItem* item = StringGrid_PeakMatch->item(r, col);
            cells << (item ? item->text() : QString());
        }
        rows.push_back(cells);
    }
    QString message;
    if (!writeComparisonReport(fileName, comparisonReport(c, rows), message))
        error(message);
}

// ---- clearing

bool TCalWizardForm::clearData(bool ask)
{
    for (TIconGuard<TLumIcon>* guard : {&deviceGraph_, &wizardGraph_}) {
        TLumIcon* graph = guard->get();
        if (!graph || !iconCollection || !iconCollection->contains(graph))
            continue;
        if (TDataCollection* sets = graph->getDataSets(); sets && sets->hasUnsavedData())
            showMessage(kGraphBusy, QStringLiteral("Calibration Wizard "), MessageIcon::Warning);
        if (!graph->deleteData(ask) && ask)
            return false;
        if (graph->getItemForm())
            graph->getItemForm()->closeWindow();
    }
    if (TLumIcon* graph = wizardGraph_.get(); graph && iconCollection && iconCollection->contains(graph))
        iconCollection->deleteIcon(graph);
    wizardGraph_ = nullptr;
    deviceGraph_ = nullptr;
    // A file set goes with the last graph that shows it; only what is left
    // of ours is deleted here.
    for (TDataSet* set : {baselineSet_, compareSet_ == baselineSet_ ? nullptr : compareSet_})
        if (set && dataCollection && dataCollection->contains(set) && !set->getDevice()) {
            dataCollection->remove(set);
            delete set;
        }
    baselineSet_ = nullptr;
    compareSet_ = nullptr;
    baseline_ = {};
    comparison_ = {};
    baselineIntTime_ = 0;
    liveCompared_ = false;
    config_.clear();
    StringGrid_PeakMatch->clear();
    StringGrid_PeakMatch->setRowCount(0);
    return true;
}

// ---- configuration and comparison

bool TCalWizardForm::readCalConfig()
{
    QString message;
    if (!readStandardSource(LabeledEdit_CalConfig->text(), config_, message)) {
        error(message);
        return false;
    }
    // A bound that is no number counts as missing (the range reaches to 0 or
    // 2048); say so, or the figures would silently cover another range.
    IniFile file(LabeledEdit_CalConfig->text());
    file.load();
    QStringList notNumbers;
    const QString absent = QStringLiteral("\x01");
    for (int i = 1; i <= config_.rangeCount; ++i) {
        const QString section = QStringLiteral("Range") + QString::number(i);
        for (const QString& key : {QStringLiteral("start"), QStringLiteral("stop")}) {
            const QString text = file.readString(section, key, absent);
            if (text != absent && std::isnan(file.readFloat(section, key, std::nan(""))))
                notNumbers << section + QLatin1Char(' ') + key + QStringLiteral("=") + text;
        }
    }
    if (!notNumbers.isEmpty())
        showMessage(QStringLiteral("Warning: These range bounds are not numbers; the range's end is used "
                                   "instead (start 0, stop 2048):\n")
                + notNumbers.join(QLatin1Char('\n')),
            QStringLiteral("Calibration Wizard "), MessageIcon::Warning);
    return true;
}

void TCalWizardForm::compareData()
{
    const std::vector<QStringList> rows = comparisonRows(config_, baseline_, comparison_);
    StringGrid_PeakMatch->clear();
    StringGrid_PeakMatch->setColumnCount(3);
    StringGrid_PeakMatch->setRowCount(int(rows.size()));
    const int widths[] = {230, 110, 110};
    for (int c = 0; c < 3; ++c)
        StringGrid_PeakMatch->setColumnWidth(c, widths[c]);
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3 && c < rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r][c]);
            // The top row and the first column are the grid's fixed cells.
            if (r == 0 || c == 0) {
                item->setBackground(palette().color(QPalette::Button));
                QFont font = item->font();
                font.setBold(r == 0);
                item->setFont(font);
            }
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            StringGrid_PeakMatch->setItem(int(r), c, item);
        }
}

// ---- loading

TDataSet* TCalWizardForm::loadDataFile(const QString& fileName)
{
    TLumIcon* graph = nullptr;
    try {
        TWizardProcessing processing;
        std::unique_ptr<TDevice> reader(
            Form_Connect ? Form_Connect->createDevice(QStringLiteral("Nereon")) : nullptr);
        if (reader) {
            reader->dataFileReader = true;
            // The ports' raw logging comes back however the reading ends.
            const TPortLoggingPause pause;
            if (!wizardGraph_ && iconCollection)
                wizardGraph_ = iconCollection->findOrCreateGraph(fileName);
            graph = wizardGraph_.get();
            reader->loadDataFile(fileName, dynamic_cast<IGraph*>(graph), true);
            reader.reset();
        }
    } catch (const std::exception& e) {
        error(QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
    TDataSet* set = dataCollection ? dataCollection->findBySource(fileName, 0) : nullptr;
    if (!set || !graph || set->getCount() == 0) {
        error(QStringLiteral("Unable to Load data file: ") + fileName);
        return nullptr;
    }
    graph->setName(set->getSerial() + QLatin1Char(' ') + set->getChannelName());
    return set;
}

bool TCalWizardForm::spectrumOf(TDataSet* set, TSpectrum& spectrum)
{
    std::vector<std::span<const float>> records;
    std::span<const float> axis;
    for (int i = 0; i < set->getCount(); ++i) {
        auto* r = static_cast<const TNXRecord*>(set->getProcessedRecord(i));
        if (!r)
            continue;
        const size_t n = r->values ? r->pointCount : 0;
        records.emplace_back(r->values, n);
        if (records.size() == 1)
            axis = std::span<const float>(r->wavelengths, r->wavelengths ? r->pointCount : 0);
    }
    QString message;
    if (extractSpectrum(records, axis, spectrum, message))
        return true;
    error(message);
    return false;
}

bool TCalWizardForm::loadSpectrumFile(
    const QString& name, const QString& which, TDataSet*& set, TSpectrum& spectrum)
{
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        error(QStringLiteral("Error: ") + which + QStringLiteral(" data file does not exist"));
        return false;
    }
    set = loadDataFile(name);
    if (!set) {
        error(QStringLiteral("Error: ") + which + QStringLiteral(" data file not loaded."));
        return false;
    }
    return spectrumOf(set, spectrum);
}

bool TCalWizardForm::loadBaseline()
{
    if (!loadSpectrumFile(
            LabeledEdit_BaselineData->text(), QStringLiteral("Baseline"), baselineSet_, baseline_))
        return false;
    baselineIntTime_ = 0;
    if (TDataFormat* field = baselineSet_->getFormats()->findFormat(QStringLiteral("IntTime")))
        baselineIntTime_ = baselineSet_->getLongWord(0, field, 0);
    return true;
}

bool TCalWizardForm::loadCompare()
{
    if (!loadSpectrumFile(
            LabeledEdit_CompareData->text(), QStringLiteral("Compare"), compareSet_, comparison_))
        return false;
    QString message;
    if (!spectraMatch(baseline_, comparison_, message)) {
        error(message);
        return false;
    }
    return true;
}

// ---- live collection

void TCalWizardForm::clearChannels()
{
    for (QRadioButton* item : channelItems_) {
        channelButtons->removeButton(item);
        delete item;
    }
    channelItems_.clear();
    channels_.clear();
}

bool TCalWizardForm::checkInstrument()
{
    clearChannels();
    const bool againstBaseline = isBaselineInUse() && baselineSet_;
    for (TDevice* device : freeConnectedDevices()) {
        auto* source = dynamic_cast<ICalibrationSource*>(device);
        if (!source)
            continue;
        const QString serial = device->getSerial();
        TCalibration* cal
            = calibrations().getCalibration(*source, serial.isEmpty() ? device->getDeviceType() : serial);
        if (!cal)
            continue;
        for (int32_t i = 0; i < cal->getChannelCount(); ++i) {
            const QString name = cal->getChannelName(i);
            if (againstBaseline
                && (name != baselineSet_->getChannelName()
                    || serial.compare(baselineSet_->getSerial(), Qt::CaseInsensitive) != 0
                    || i != baselineSet_->getChannelIndex()))
                continue;
            auto channel = std::make_unique<TDeviceChannel>();
            channel->device = device;
            channel->calibration = cal;
            channel->channel = i;
            auto* item = new QRadioButton(
                device->getDeviceType() + QLatin1Char(' ') + serial + QLatin1Char(' ') + name,
                RadioGroup_Channel);
            channelButtons->addButton(item, int(channels_.size()));
            channelLayout_->addWidget(item);
            channelItems_.push_back(item);
            channels_.push_back(std::move(channel));
        }
    }
    if (channels_.empty()) {
        error(
            QStringLiteral("Error: Cannot proceed because the serial number of the connected instrument does "
                           "not match the serial number in the baseline file."));
        return false;
    }
    channelItems_.front()->setChecked(true);
    return true;
}

void TCalWizardForm::status(const QString& text)
{
    Memo_Status->appendPlainText(text);
}

bool TCalWizardForm::acquire(TDevice* device, const TAcquisition& acquisition)
{
    auto* nereon = static_cast<TNereon*>(device);
    TIconGuard<TDevice> alive(device);
    nereon->sampleCounter = 0;
    nereon->sampleCallback
        = [this](int32_t sample) { status(QStringLiteral("Collecting Sample #") + QString::number(sample)); };
    int result = 0;
    if (!cancelled_) {
        // The composer writes "Acquire %c %d,%d,%s,%d,%d,%d,%s,%d,%d,%d,%d,%d" from
        // these fields, and knows from them how the samples will come.
        TAcquisitionFields keep(*nereon->acquisitionSettings);
        TNereonSettings& a = *nereon->acquisitionSettings;
        a.exposureMode = acquisition.fixedExposure ? 2 : 1; // "f" or "a"
        a.logParamsSampleCount = acquisition.count;
        a.averageSamples = acquisition.average;
        a.rootName.clear();
        a.logParamsProcessing = 0;
        a.logParamsOutFmt = -2;
        a.logParamsOutDest = 2;
        a.intParamsChannels = QString(QChar(acquisition.channelLetter));
        a.filtParamsFirstPix = 1;
        a.filtParamsLastPix = 2047;
        a.filtParamsPixInc = 1;
        a.filtParamsFiltType = 0;
        a.filtParamsFiltSize = 1;
        // The device calls back at each sample's text header; samples that
        // come as prompted binary frames have none, so their records are
        // counted as they arrive.
        const int before = recordCount(device);
        int counted = 0;
        QTimer watch;
        watch.setInterval(50);
        const auto tick = [&] {
            const int arrived = alive ? recordCount(device) - before : 0;
            if (alive && nereon->sampleCounter == 0 && arrived > counted) {
                counted = arrived;
                status(QStringLiteral("Collecting Sample #") + QString::number(counted));
            }
        };
        connect(&watch, &QTimer::timeout, this, tick);
        watch.start();
        result = nereon->buildAndSendCommand(nereon->cmdAcquire, QString(), QString(), 0, true);
        watch.stop();
        tick(); // the last sample may end the wait before the clock ticks
    }
    if (!alive)
        return false;
    nereon->sampleCallback = nullptr;
    if (result <= 0 && !cancelled_) {
        error(QStringLiteral("Error: Data not loaded."));
        return false;
    }
    status(QStringLiteral("Data Collection Done"));
    return true;
}

bool TCalWizardForm::collectData()
{
    cancelled_ = false;
    const int selected = channelButtons->checkedId();
    if (selected < 0 || size_t(selected) >= channels_.size() || !channels_[size_t(selected)]->device)
        return false;
    const TDeviceChannel& channel = *channels_[size_t(selected)];
    TDevice* device = channel.device.get();
    TIconGuard<TDevice> alive(device);
    status(QStringLiteral("Preparing for Data Collection"));
    collectingDevice_ = device;
    collecting_ = true;
    UpdateDependencies();
    struct Done {
        TCalWizardForm* form;
        ~Done()
        {
            form->collecting_ = false;
            form->collectingDevice_ = nullptr;
            form->UpdateDependencies();
        }
    } done{this};
    device->executeCommand(device->baseCommand(idStopCollection));
    auto* nereon = dynamic_cast<TNereon*>(device);
    if (!nereon) {
        error(QStringLiteral("Error: Device is not a Nereon"));
        return false;
    }
    const bool manual = RadioButton_ManualTime->isChecked();
    if (manual) {
        bool ok = false;
        int time = Edit_ManualTime->text().trimmed().toInt(&ok);
        if (!ok)
            time = 20;
        const QByteArray text = "times," + QByteArray(channel.channel, ',') + QByteArray::number(time) + "\r";
        if (nereon->sendCommand(nereon->cmdTimes, text.constData(), int(text.size()), true) <= 0) {
            error(QStringLiteral("Error: Could not set manual integration time."));
            return false;
        }
    }
    {
        TWizardProcessing processing;
        int count = 1;
        if (CheckBox_Average->isChecked()) {
            bool ok = false;
            count = Edit_Average->text().trimmed().toInt(&ok);
            if (!ok || count < 1)
                count = 1;
        }
        TAcquisition acquisition{manual, count, CheckBox_Average->isChecked(), char('a' + channel.channel)};
        delay(500);
        if (!alive || !acquire(device, acquisition))
            return false;
        if (!cancelled_ && CheckBox_Dark->isChecked()) {
            showMessage(
                QStringLiteral("Please turn off the light source."), QStringLiteral("Calibration Wizard "));
            showMessage(
                QStringLiteral("Click OK to collect dark spectra."), QStringLiteral("Calibration Wizard "));
            status(QStringLiteral("Preparing for Data Collection"));
            delay(1500);
            // The dark spectrum repeats the light spectrum's exposure.
            acquisition.fixedExposure = true;
            if (!alive || !acquire(device, acquisition))
                return false;
        }
    }
    if (!alive)
        return false;
    TLumIcon* graph = device->graphs && device->graphs->count() > 0
        ? dynamic_cast<TLumIcon*>(device->graphs->at(0))
        : nullptr;
    deviceGraph_ = graph;
    if (!graph) {
        error(QStringLiteral("Error: Data not loaded."));
        return false;
    }
    TDataSet* set = graph->getDataSets() ? graph->getDataSets()->at(0) : nullptr;
    if (!set) {
        error(QStringLiteral("deviceDataSet == NULL"));
        return false;
    }
    if (TLumIcon* wizard = wizardGraph_.get(); wizard && iconCollection && iconCollection->contains(wizard)) {
        set->addGraph(dynamic_cast<IGraph*>(wizard));
        graph->deleteData(false);
        if (graph->getItemForm())
            graph->getItemForm()->closeWindow();
    }
    if (cancelled_)
        return false;
    if (!spectrumOf(set, comparison_))
        return false;
    Button_ShowGraphClick();
    return true;
}

} // namespace lumora
