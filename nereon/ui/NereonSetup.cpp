#include "nereon/ui/NereonSetup.h"

#include "base/Global.h"
#include "base/ui/WindowWait.h"
#include "nereon/Calibration.h"
#include "nereon/Nereon.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"
#include "nereon/ui/NereonProcFrame.h"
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

TNXSetupForm* NXSetupForm = nullptr;

void installNereonSetupForm(TNXSetupForm* form)
{
    NXSetupForm = form;
    if (!form) {
        nereonWindows().showSetup = nullptr;
        return;
    }
    nereonWindows().showSetup = [](TNereon* device, TNereonSettings* settings, bool logging) {
        if (NXSetupForm)
            NXSetupForm->showFor(device, settings, logging);
    };
}

TNXSetupForm::~TNXSetupForm()
{
    returnProcessingFrame();
    if (NXSetupForm == this)
        installNereonSetupForm(nullptr);
}

// ---- showing

void TNXSetupForm::showFor(TNereon* newDevice, TNereonSettings* newSettings, bool forLogging)
{
    device = newDevice;
    settings = newSettings;
    logging = forLogging;
    show();
}

void TNXSetupForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TNXSetupForm::hideEvent(QHideEvent* event)
{
    returnProcessingFrame();
    QDialog::hideEvent(event);
}

void TNXSetupForm::FormShow()
{
    if (!isModal()) {
        // The device's command handler must return at once: run modally from
        // the message loop instead.
        QMetaObject::invokeMethod(this, &TNXSetupForm::onShowModal, Qt::QueuedConnection);
        return;
    }
    if (!device || !settings)
        return;
    PageControl_NXSetup->setCurrentWidget(TabSheet_DataCollection);
    const QString name = device->serial.isEmpty() ? device->deviceType : device->serial;
    setWindowTitle(
        name + (logging ? QStringLiteral(" Logging Setup") : QStringLiteral(" Acquisition Setup")));
    CheckBox_SaveParams->setVisible(true);

    QStringList channelNames;
    if (TCalibration* cal = calibrations().getCalibration(*device, name))
        for (int i = 0; i < cal->getChannelCount() && i < device->channelCount; ++i)
            channelNames << cal->getChannelName(i);

    CheckBox_SaveToFlash->setVisible(!logging);
    CheckBox_SaveToSerial->setVisible(logging);
    MaskEdit_RootName->setMaxLength(TNXSetupModel::rootNameLength(logging));
    borrowProcessingFrame();
    PageControl_NXSetup->setTabVisible(PageControl_NXSetup->indexOf(TabSheet_LumoraProcessing),
        !logging && dynamic_cast<QWidget*>(processingFrame));

    makeFixedTimeEdits(
        channelNames, TNXSetupModel::fixedTimeCount(int(channelNames.size()), device->channelCount));
    showFields(
        TNXSetupModel::show(*settings, logging, channelNames, device->channelTimes, device->channelCount));
}

void TNXSetupForm::onShowModal()
{
    if (isModal() || !isVisible())
        return;
    hide();
    exec();
}

void TNXSetupForm::makeFixedTimeEdits(const QStringList& channelNames, int count)
{
    auto* holder = new QWidget;
    auto* form = new QFormLayout(holder);
    form->setLabelAlignment(Qt::AlignLeft);
    fixedTimeEdits.clear();
    for (int i = 0; i < count; ++i) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("Edit_FixedTime_%1").arg(i));
        edit->setFixedWidth(65);
        form->addRow(channelNames[i] + QStringLiteral(" Integration time (ms):"), edit);
        fixedTimeEdits.push_back(edit);
    }
    fixedTimesArea_->setWidget(holder); // deletes the previous edits
}

void TNXSetupForm::borrowProcessingFrame()
{
    auto* frame = dynamic_cast<QWidget*>(processingFrame);
    if (!frame || logging)
        return;
    if (frame->parentWidget() != TabSheet_LumoraProcessing) {
        frameOwner_ = frame->parentWidget();
        frame->setParent(TabSheet_LumoraProcessing);
        TabSheet_LumoraProcessing->layout()->addWidget(frame);
    }
    borrowedFrame_ = frame;
    frame->show();
}

void TNXSetupForm::returnProcessingFrame()
{
    if (!borrowedFrame_)
        return;
    // Its owner puts it back in place when it next shows it.
    if (borrowedFrame_ == dynamic_cast<QWidget*>(processingFrame)
        && borrowedFrame_->parentWidget() == TabSheet_LumoraProcessing) {
        borrowedFrame_->hide();
        borrowedFrame_->setParent(frameOwner_);
    }
    borrowedFrame_ = nullptr;
    frameOwner_ = nullptr;
}

// ---- fields and controls

void TNXSetupForm::showFields(const TNXSetupFields& f)
{
    CheckListBox_Channels->clear();
    for (int i = 0; i < f.channelNames.size(); ++i) {
        auto* item = new QListWidgetItem(f.channelNames[i], CheckListBox_Channels);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(f.channelChecked[std::size_t(i)] ? Qt::Checked : Qt::Unchecked);
    }
    (f.sampleQuick ? RadioButton_SampleQuick : RadioButton_SamplePeriod)->setChecked(true);
    Edit_SampleInterval->setText(f.sampleInterval);
    Edit_SampleCount->setText(f.sampleCount);
    CheckBox_AverageSamples->setChecked(f.averageSamples);
    CheckBox_SaveToFlash->setChecked(f.saveToFlash);
    CheckBox_SaveToSerial->setChecked(f.saveToSerial);
    RadioButton_OnePerChannel->setAutoExclusive(false);
    RadioButton_CombinedFile->setAutoExclusive(false);
    RadioButton_OnePerChannel->setChecked(f.flashFiles == 0);
    RadioButton_CombinedFile->setChecked(f.flashFiles == 1);
    RadioButton_OnePerChannel->setAutoExclusive(true);
    RadioButton_CombinedFile->setAutoExclusive(true);
    MaskEdit_RootName->setText(f.rootName);
    CheckBox_SaveToClick();
    Edit_SampleCountChange();
    RadioButton_SampleClick();

    // A code the dialog has no item for stays unchecked, and so unchanged.
    for (auto [group, id] :
        {std::pair{formatButtons, f.dataFormatItem}, std::pair{processingButtons, f.processing}}) {
        group->setExclusive(false);
        for (QAbstractButton* b : group->buttons())
            b->setChecked(group->id(b) == id);
        group->setExclusive(true);
    }
    (f.range == TNXSetupFields::WaveRange          ? RadioButton_WaveRange
            : f.range == TNXSetupFields::FullRange ? RadioButton_FullRange
                                                   : RadioButton_PixelRange)
        ->setChecked(true);
    LabeledEdit_FirstPix->setText(f.firstPix);
    LabeledEdit_LastPix->setText(f.lastPix);
    LabeledEdit_PixInc->setText(f.pixInc);
    (f.filterType == 0          ? RadioButton_FiltNone
            : f.filterType == 1 ? RadioButton_FiltBoxcar
                                : RadioButton_FiltGauss)
        ->setChecked(true);
    Edit_FiltSize->setText(f.filterSize);
    (f.filterPixels ? RadioButton_FiltPixels : RadioButton_FiltWavelength)->setChecked(true);
    RadioButton_RangeClick();
    RadioButton_FiltClick();
    {
        const QSignalBlocker block(CheckBox_NoNXProcessing);
        CheckBox_NoNXProcessing->setChecked(f.noNXProcessing);
    }
    CheckBox_NoNXProcessingClick();

    (f.exposureMode == 0          ? RadioButton_SmartInt
            : f.exposureMode == 1 ? RadioButton_AutoInt
                                  : RadioButton_FixedInt)
        ->setChecked(true);
    for (std::size_t i = 0; i < fixedTimeEdits.size() && i < f.fixedTimes.size(); ++i)
        fixedTimeEdits[i]->setText(f.fixedTimes[i]);
    Edit_MinInt->setText(f.minInt);
    Edit_MaxInt->setText(f.maxInt);
    Edit_SatValue->setText(f.satValue);
    Edit_MinPeak->setText(f.minPeak);
    Edit_MaxSat->setText(f.maxSat);
    Edit_MinPixOver->setText(f.minPixOver);
    Edit_MaxAttempts->setText(f.maxAttempts);
    Edit_Prefilter->setText(f.prefilter);
    (f.autoPower ? RadioButton_AutoPower : RadioButton_NoAutoPower)->setChecked(true);
    MaskEdit_SpecWarm->setText(f.warmup);
    CheckBox_PowerConnect->setChecked(f.powerConnect);
    CheckBox_SleepDisconnect->setChecked(f.sleepDisconnect);
    RadioButton_ExposureClick();
}

TNXSetupFields TNXSetupForm::readControls() const
{
    TNXSetupFields f;
    for (int i = 0; i < CheckListBox_Channels->count(); ++i) {
        f.channelNames << CheckListBox_Channels->item(i)->text();
        f.channelChecked.push_back(CheckListBox_Channels->item(i)->checkState() == Qt::Checked);
    }
    f.sampleQuick = RadioButton_SampleQuick->isChecked();
    f.sampleInterval = Edit_SampleInterval->text();
    f.sampleCount = Edit_SampleCount->text();
    f.averageSamples = CheckBox_AverageSamples->isChecked();
    f.saveToSerial = CheckBox_SaveToSerial->isChecked();
    f.saveToFlash = CheckBox_SaveToFlash->isChecked();
    f.flashFiles = RadioButton_OnePerChannel->isChecked() ? 0
        : RadioButton_CombinedFile->isChecked()           ? 1
                                                          : -1;
    f.rootName = MaskEdit_RootName->text();
    f.processing = processingButtons->checkedId() >= 0 ? processingButtons->checkedId()
        : settings                                     ? settings->logParamsProcessing
                                                       : 0;
    f.dataFormatItem = formatButtons->checkedId() >= 0 ? formatButtons->checkedId()
        : settings                                     ? settings->logParamsOutFmt + 2
                                                       : 0;
    f.range = RadioButton_FullRange->isChecked() ? TNXSetupFields::FullRange
        : RadioButton_WaveRange->isChecked()     ? TNXSetupFields::WaveRange
                                                 : TNXSetupFields::PixelRange;
    f.firstPix = LabeledEdit_FirstPix->text();
    f.lastPix = LabeledEdit_LastPix->text();
    f.pixInc = LabeledEdit_PixInc->text();
    f.filterType = RadioButton_FiltNone->isChecked() ? 0 : RadioButton_FiltBoxcar->isChecked() ? 1 : 2;
    f.filterSize = Edit_FiltSize->text();
    f.filterPixels = RadioButton_FiltPixels->isChecked();
    f.noNXProcessing = CheckBox_NoNXProcessing->isChecked();
    f.exposureMode = RadioButton_SmartInt->isChecked() ? 0 : RadioButton_AutoInt->isChecked() ? 1 : 2;
    f.minInt = Edit_MinInt->text();
    f.maxInt = Edit_MaxInt->text();
    f.satValue = Edit_SatValue->text();
    f.minPeak = Edit_MinPeak->text();
    f.maxSat = Edit_MaxSat->text();
    f.minPixOver = Edit_MinPixOver->text();
    f.maxAttempts = Edit_MaxAttempts->text();
    f.prefilter = Edit_Prefilter->text();
    for (const QLineEdit* edit : fixedTimeEdits)
        f.fixedTimes.push_back(edit->text());
    f.autoPower = RadioButton_AutoPower->isChecked();
    f.warmup = MaskEdit_SpecWarm->text();
    f.powerConnect = CheckBox_PowerConnect->isChecked();
    f.sleepDisconnect = CheckBox_SleepDisconnect->isChecked();
    f.saveParams = CheckBox_SaveParams->isChecked();
    return f;
}

// ---- enabling

void TNXSetupForm::CheckBox_SaveToClick()
{
    // Logging always writes flash; acquisition only when asked to.
    const bool flash = !CheckBox_SaveToSerial->isHidden()
        || (!CheckBox_SaveToFlash->isHidden() && CheckBox_SaveToFlash->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{GroupBox_FlashFiles, RadioButton_OnePerChannel,
             RadioButton_CombinedFile, MaskEdit_RootName, Label_RootName, Label_RootNameMax,
             Label_RootNameNote})
        w->setEnabled(flash);
}

void TNXSetupForm::Edit_SampleCountChange()
{
    bool ok = false;
    const int count = Edit_SampleCount->text().trimmed().toInt(&ok);
    CheckBox_AverageSamples->setEnabled(ok && count > 1);
}

void TNXSetupForm::RadioButton_ExposureClick()
{
    const bool fixed = RadioButton_FixedInt->isChecked();
    GroupBox_AutoExposure->setVisible(!fixed);
    GroupBox_ManualExposure->setVisible(fixed);
}

void TNXSetupForm::RadioButton_FiltClick()
{
    const bool on = !RadioButton_FiltNone->isChecked();
    Edit_FiltSize->setEnabled(on);
    RadioButton_FiltWavelength->setEnabled(on);
    RadioButton_FiltPixels->setEnabled(on);
}

void TNXSetupForm::RadioButton_RangeClick()
{
    const bool on = !RadioButton_FullRange->isChecked();
    LabeledEdit_FirstPix->setEnabled(on);
    LabeledEdit_LastPix->setEnabled(on);
    LabeledEdit_PixInc->setEnabled(on);
}

void TNXSetupForm::RadioButton_SampleClick()
{
    Edit_SampleInterval->setEnabled(RadioButton_SamplePeriod->isChecked());
}

void TNXSetupForm::CheckBox_NoNXProcessingClick()
{
    const bool plain = CheckBox_NoNXProcessing->isChecked();
    if (plain) {
        TNXSetupFields f = readControls();
        TNXSetupModel::forcePlain(f, logging);
        processingButtons->button(f.processing)->setChecked(true);
        formatButtons->button(f.dataFormatItem)->setChecked(true);
        RadioButton_FullRange->setChecked(true);
        RadioButton_FiltNone->setChecked(true);
    }
    RadioGroup_NXProcessing->setEnabled(!plain);
    RadioGroup_DataFormat->setEnabled(!plain);
    for (QRadioButton* b : {RadioButton_FullRange, RadioButton_WaveRange, RadioButton_PixelRange,
             RadioButton_FiltNone, RadioButton_FiltBoxcar, RadioButton_FiltGauss})
        b->setEnabled(!plain);
}

// ---- buttons

void TNXSetupForm::Button_AutoDefaultsClick()
{
    TNXSetupFields f;
    TNXSetupModel::autoDefaults(f);
    Edit_MinInt->setText(f.minInt);
    Edit_MaxInt->setText(f.maxInt);
    Edit_MinPeak->setText(f.minPeak);
    Edit_MinPixOver->setText(f.minPixOver);
    Edit_SatValue->setText(f.satValue);
    Edit_MaxSat->setText(f.maxSat);
    Edit_MaxAttempts->setText(f.maxAttempts);
    Edit_Prefilter->setText(f.prefilter);
}

TNXSetupForm::Reach TNXSetupForm::sendSetupCommand(TNXSetupCommand command)
{
    TCommand* c = nullptr;
    switch (command) {
    case TNXSetupCommand::IntParams:
        c = device->cmdIntParams;
        break;
    case TNXSetupCommand::IntParamsAcquire:
        c = device->cmdIntParamsAcquire;
        break;
    case TNXSetupCommand::AutoParams:
        c = device->cmdAutoParams;
        break;
    case TNXSetupCommand::FiltParams:
        c = device->cmdFiltParams;
        break;
    case TNXSetupCommand::Logparams:
        c = device->cmdLogparams;
        break;
    case TNXSetupCommand::Times:
        c = device->cmdTimes;
        break;
    }
    if (!c)
        return Reach::Answered; // nothing this instrument takes
    if (!device->isConnected())
        return Reach::PortClosed;
    // The instrument answers with the values it now holds; without that
    // answer nobody knows whether it took them.
    if (device->buildAndSendCommand(c, QString(), QString(), 0, true) > 0)
        return Reach::Answered;
    return device->isConnected() ? Reach::NotAnswered : Reach::PortClosed;
}

void TNXSetupForm::sendSetupCommands(
    const std::vector<TNXSetupCommand>& commands, bool saveParams, const TNXInstrumentValues& before)
{
    // Commands to a closed port vanish without a word: the user is told here,
    // once, and a line lost on the way adds no message of its own.
    const QString portName = device->getPort() ? device->getPort()->name() : QString();
    Reach reach = Reach::Answered;
    std::size_t next = 0;
    {
        const TDevice::ReportsPortClosing reportsClosing(*device);
        // The instrument is given half a second after these before the next
        // line. Only before a next line: a line lost in a pause after the
        // last one would go untold.
        bool pause = false;
        for (; next < commands.size(); ++next) {
            if (pause)
                delay(500);
            reach = sendSetupCommand(commands[next]);
            if (reach != Reach::Answered)
                break;
            pause = commands[next] == TNXSetupCommand::IntParams
                || commands[next] == TNXSetupCommand::IntParamsAcquire
                || commands[next] == TNXSetupCommand::Times;
        }
        if (reach == Reach::Answered && saveParams && device->cmdSaveParams) {
            if (pause)
                delay(500);
            if (device->isConnected())
                device->sendCommand(device->cmdSaveParams, "SaveParams\r", 11, false);
            else
                reach = Reach::PortClosed;
        }
    }
    for (std::size_t i = next; i < commands.size(); ++i)
        TNXSetupModel::takeBack(commands[i], before, *settings, device->channelTimes);
    if (reach == Reach::PortClosed)
        showMessage(TNXSetupModel::notSentText(portName, device->getName()), QStringLiteral("Lumora"),
            MessageIcon::Error);
    else if (reach == Reach::NotAnswered)
        showMessage(
            TNXSetupModel::notAnsweredText(device->getName(), TNXSetupModel::commandWord(commands[next])),
            QStringLiteral("Lumora"), MessageIcon::Error);
}

void TNXSetupForm::refuse(QWidget* page, const QString& why, QLineEdit* edit)
{
    PageControl_NXSetup->setCurrentWidget(page);
    showMessage(why);
    edit->setFocus();
    edit->selectAll();
}

void TNXSetupForm::Button_OKClick()
{
    if (!device || !settings)
        return;
    // The instrument's answers are waited for: a Cancel or a close meanwhile
    // waits until they are in, rather than undo half of this OK.
    const TWindowWait wait(this);
    // The processing options are checked first: the instrument commands
    // below go out at once and cannot wait for the frame's OK at the end.
    // The logging setup does not show them, so it neither checks nor takes them.
    auto* frame = logging ? nullptr : dynamic_cast<TNereonProcFrame*>(processingFrame);
    if (frame && !frame->checkControls())
        return;
    TNXSetupFields f = readControls();
    const TNXInstrumentValues before = TNXSetupModel::instrumentValues(*settings, device->channelTimes);
    const TNXSetupOutcome outcome
        = TNXSetupModel::ok(f, *settings, logging, device->channelTimes, device->channelCount);
    switch (outcome.refusal) {
    case TNXSetupOutcome::None:
        break;
    case TNXSetupOutcome::NoChannel:
        PageControl_NXSetup->setCurrentWidget(TabSheet_DataCollection);
        showMessage(QStringLiteral("Must Select at least one channel for sampling."));
        return;
    case TNXSetupOutcome::BadRootName:
        refuse(
            TabSheet_DataCollection, TNXSetupModel::rootNameProblem(f.rootName, logging), MaskEdit_RootName);
        return;
    case TNXSetupOutcome::BadRange:
        refuse(TabSheet_NereonProcessing, TNXSetupModel::rangeProblem(f), LabeledEdit_FirstPix);
        return;
    case TNXSetupOutcome::BadFilterSize:
        refuse(TabSheet_NereonProcessing, TNXSetupModel::filterSizeProblem(f), Edit_FiltSize);
        return;
    }
    Edit_SampleInterval->setText(f.sampleInterval);
    if (outcome.desktopModified)
        desktopModified = true;
    sendSetupCommands(outcome.commands, f.saveParams, before);
    if (logging || !processingFrame || processingFrame->applyToLoadedData(dialogResultOk))
        accept();
}

void TNXSetupForm::Button_CancelClick()
{
    reject();
}

void TNXSetupForm::reject()
{
    if (TWindowWait::putOffClose(this, nullptr))
        return;
    // Escape and the close box cancel as the button does.
    if (processingFrame)
        processingFrame->applyToLoadedData(dialogResultCancel);
    QDialog::reject();
}

} // namespace lumora
