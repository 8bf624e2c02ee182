// The comparison wizard's spectra: loading data files and collecting live.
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
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace lumora {

using namespace calwizard;

// ---- loading

bool TCalWizardForm::privateCopy(const QString& fileName, QString& copy)
{
    if (!copies_)
        copies_ = std::make_unique<QTemporaryDir>();
    // One folder per copy keeps the file's own name and extension, which
    // decide how it is read, even when both spectra come from one file.
    const QString folder = copies_->path() + QLatin1Char('/') + QString::number(originals_.size());
    copy = folder + QLatin1Char('/') + QFileInfo(fileName).fileName();
    // Any failure is reported with the user's path, not the copy's, and leaves originals_
    // unchanged.
    if (!copies_->isValid() || !QDir().mkpath(folder) || !QFile::copy(fileName, copy)) {
        error(QStringLiteral("Unable to Load data file: ") + fileName);
        return false;
    }
    // The map from copy path to user path is what lets sourceOf show the user's file for a set
    // read from a copy.
    originals_.insert(copy, fileName);
    return true;
}

QString TCalWizardForm::sourceOf(const TDataSet* set) const
{
    // A set whose source is not a recorded copy keeps its own source as the answer.
    return originals_.value(set->getSource(), set->getSource());
}

// Reads the private copy through a reader device into the wizard's graph, then finds the resulting
// set by the copy's path. It returns null, after a message, on any failure.
TDataSet* TCalWizardForm::loadDataFile(const QString& fileName)
{
    QString copy;
    if (!privateCopy(fileName, copy))
        return nullptr;
    TLumIcon* graph = nullptr;
    try {
        TWizardProcessing processing;
        // Without a connect form there is no reader, graph stays null, and the check below reports
        // the load as failed.
        std::unique_ptr<TDevice> reader(
            Form_Connect ? Form_Connect->createDevice(QStringLiteral("Nereon")) : nullptr);
        if (reader) {
            reader->dataFileReader = true;
            // The ports' raw logging comes back however the reading ends.
            const TPortLoggingPause pause;
            // No graph of the user's has the copy's name: this one is new.
            if (!wizardGraph_ && iconCollection)
                wizardGraph_ = iconCollection->findOrCreateGraph(copy);
            graph = wizardGraph_.get();
            reader->loadDataFile(copy, dynamic_cast<IGraph*>(graph), true);
            // The reader is destroyed here, while logging is still paused and the wizard's
            // processing is still in force.
            reader.reset();
        }
    } catch (const std::exception& e) {
        error(QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
    // Each copy has its own path, so looking the set up by that path finds this load's set rather
    // than an earlier one.
    TDataSet* set = dataCollection ? dataCollection->findBySource(copy, 0) : nullptr;
    if (!set || !graph || set->getCount() == 0) {
        error(QStringLiteral("Unable to Load data file: ") + fileName);
        return nullptr;
    }
    // With serial "X1" and channel "Ch1", the graph is named "X1 Ch1".
    graph->setName(set->getSerial() + QLatin1Char(' ') + set->getChannelName());
    return set;
}

// Builds the inputs for extractSpectrum: one span per non-null processed record, and the
// wavelength axis of the first such record only. Its message is shown when extraction fails.
bool TCalWizardForm::spectrumOf(TDataSet* set, TSpectrum& spectrum)
{
    std::vector<std::span<const float>> records;
    std::span<const float> axis;
    for (int i = 0; i < set->getCount(); ++i) {
        auto* r = static_cast<const TNXRecord*>(set->getProcessedRecord(i));
        if (!r)
            continue;
        // Null values give an empty span, so the record is still counted but offers no points.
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
    // The which word names the file in the message, e.g. "Error: Baseline data file does not
    // exist".
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        error(QStringLiteral("Error: ") + which + QStringLiteral(" data file does not exist"));
        return false;
    }
    // set is assigned even when the load fails, so the caller's stored set becomes null. It also
    // stays assigned if the spectrum cannot be extracted.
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
    // The time is reset first, so a file without an IntTime field yields 0 rather than the
    // previous file's value.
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
    // The comparison is checked against baseline_, so the baseline must already be loaded.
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
        // Each button leaves the group before it is deleted; the group's ids are indices into
        // channels_, so both lists are cleared together.
        channelButtons->removeButton(item);
        delete item;
    }
    channelItems_.clear();
    channels_.clear();
}

bool TCalWizardForm::checkInstrument()
{
    clearChannels();
    // Channels are filtered against the baseline only when a baseline is in use and has actually
    // been loaded.
    const bool againstBaseline = isBaselineInUse() && baselineSet_;
    for (TDevice* device : freeConnectedDevices()) {
        auto* source = dynamic_cast<ICalibrationSource*>(device);
        if (!source)
            continue;
        const QString serial = device->getSerial();
        // The calibration is looked up by serial, or by device type when the device reports no
        // serial.
        TCalibration* cal
            = calibrations().getCalibration(*source, serial.isEmpty() ? device->getDeviceType() : serial);
        if (!cal)
            continue;
        for (int32_t i = 0; i < cal->getChannelCount(); ++i) {
            const QString name = cal->getChannelName(i);
            // A channel is offered only when its name, its index and the device serial all match
            // the baseline file. The serial comparison ignores case.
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
            // The button id is the channel's index in channels_, which collectData reads back
            // through checkedId.
            channelButtons->addButton(item, int(channels_.size()));
            channelLayout_->addWidget(item);
            channelItems_.push_back(item);
            channels_.push_back(std::move(channel));
        }
    }
    // This message shows whenever no channel qualified, including when no free device has a
    // calibration.
    if (channels_.empty()) {
        error(
            QStringLiteral("Error: Cannot proceed because the serial number of the connected instrument does "
                           "not match the serial number in the baseline file."));
        return false;
    }
    // The first channel is checked so that checkedId has a valid index when collection starts.
    channelItems_.front()->setChecked(true);
    return true;
}

void TCalWizardForm::status(const QString& text)
{
    Memo_Status->appendPlainText(text);
}

bool TCalWizardForm::acquire(TDevice* device, const TAcquisition& acquisition)
{
    // The cast relies on the caller: collectData has already checked that the device is a TNereon.
    auto* nereon = static_cast<TNereon*>(device);
    // alive tells whether the device was destroyed during the blocking send; after that, nothing
    // on nereon may be touched.
    TIconGuard<TDevice> alive(device);
    // sampleCounter stays 0 until the device's own callback reports a sample, which is how tick
    // tells the two sample kinds apart.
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
        // One channel letter is sent, 'a' plus the channel index.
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
            // Example: before is 5 and the device now holds 7 records with no header callback, so
            // arrived is 2 and the status reads "Collecting Sample #2".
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
    // Sent on a port that had closed, nothing would ever end the acquisition.
    nereon->endCollectionOnClosedPort();
    nereon->sampleCallback = nullptr;
    // When cancelled, no command is sent and the function still returns true; callers test
    // cancelled_ themselves.
    if (result <= 0 && !cancelled_) {
        collectionFailed(QStringLiteral("Error: Data not loaded."));
        return false;
    }
    status(QStringLiteral("Data Collection Done"));
    return true;
}

void TCalWizardForm::collectionFailed(const QString& text)
{
    // The error is suppressed when the collecting device lost lines after linesLostBefore_ was
    // recorded. With no collecting device, it is always shown.
    const TDevice* device = collectingDevice_.get();
    if (!device || device->linesLost() == linesLostBefore_)
        error(text);
}

bool TCalWizardForm::collectData()
{
    cancelled_ = false;
    const int selected = channelButtons->checkedId();
    // checkedId is -1 when no button is checked.
    if (selected < 0 || size_t(selected) >= channels_.size() || !channels_[size_t(selected)]->device)
        return false;
    const TDeviceChannel& channel = *channels_[size_t(selected)];
    TDevice* device = channel.device.get();
    TIconGuard<TDevice> alive(device);
    status(QStringLiteral("Preparing for Data Collection"));
    // These are set before any path that can reach collectionFailed, which compares against them.
    collectingDevice_ = device;
    linesLostBefore_ = device->linesLost();
    collecting_ = true;
    UpdateDependencies();
    // Done clears the collecting state and refreshes the controls on every return path below.
    struct Done {
        TCalWizardForm* form;
        ~Done()
        {
            form->collecting_ = false;
            form->collectingDevice_ = nullptr;
            form->UpdateDependencies();
        }
    } done{this};
    // Any collection already running on the device is stopped before the wizard's commands are
    // sent.
    device->executeCommand(device->baseCommand(idStopCollection));
    auto* nereon = dynamic_cast<TNereon*>(device);
    if (!nereon) {
        error(QStringLiteral("Error: Device is not a Nereon"));
        return false;
    }
    const bool manual = RadioButton_ManualTime->isChecked();
    if (manual) {
        bool ok = false;
        // Text that is not an integer falls back to a time of 20.
        int time = Edit_ManualTime->text().trimmed().toInt(&ok);
        if (!ok)
            time = 20;
        // The channel index sets how many commas come before the time: channel 2 with time 20
        // gives "times,,,20\r".
        const QByteArray text = "times," + QByteArray(channel.channel, ',') + QByteArray::number(time) + "\r";
        if (nereon->sendCommand(nereon->cmdTimes, text.constData(), int(text.size()), true) <= 0) {
            collectionFailed(QStringLiteral("Error: Could not set manual integration time."));
            return false;
        }
    }
    {
        TWizardProcessing processing;
        // The count is 1 unless averaging is checked and holds a whole number of at least 1.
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
        // The dark spectrum waits for the user to switch off the light and confirm, through two
        // messages.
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
    // The collected data is taken from the device's first graph and that graph's first set.
    TLumIcon* graph = device->graphs && device->graphs->count() > 0
        ? dynamic_cast<TLumIcon*>(device->graphs->at(0))
        : nullptr;
    // deviceGraph_ is updated even when no graph is found, so it is null after that failure.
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
    // While the wizard graph still exists, the live set is attached to it, and the device graph's
    // data is dropped and its window closed.
    if (TLumIcon* wizard = wizardGraph_.get(); wizard && iconCollection && iconCollection->contains(wizard)) {
        set->addGraph(dynamic_cast<IGraph*>(wizard));
        graph->deleteData(false);
        if (graph->getItemForm())
            graph->getItemForm()->closeWindow();
    }
    // Cancelling is checked only after the data has been moved, so a cancelled run still leaves
    // the set in the wizard graph.
    if (cancelled_)
        return false;
    // The live spectrum replaces any comparison loaded from a file.
    if (!spectrumOf(set, comparison_))
        return false;
    Button_ShowGraphClick();
    return true;
}

} // namespace lumora
