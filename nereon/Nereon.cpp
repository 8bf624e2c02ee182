// The Nereon device: construction, bringing an opened instrument up, its
// calibration, its keys in the desktop file, baud changes and disconnecting.
#include "nereon/Nereon.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "data/DataClasses.h"
#include "link/CommPrimitives.h"
#include "link/FilePrimitives.h"
#include "link/PortClasses.h"
#include "link/ThreadComm.h"
#include "nereon/ChangeCalForm.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "nereon/NereonIDInfo.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"
#include "nereon/StagedCalibration.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/ReplacingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

namespace lumora {

namespace {

void debug(const QString& line)
{
    if (debugEnabled)
        debugLog(line);
}

class NereonFactory : public IDeviceFactory {
public:
    TLumIcon* createDevice(const QString& type, TIconCollection& collection) override
    {
        if (type.compare(QLatin1String("Nereon"), Qt::CaseInsensitive) != 0)
            return nullptr;
        auto* device = new TNereon;
        collection.addIcon(device);
        device->initialize(false, false);
        return device;
    }
};

} // namespace

TNereonWindows& nereonWindows()
{
    static TNereonWindows windows;
    return windows;
}

void registerNereonDeviceType()
{
    static NereonFactory factory;
    TIconCollection::setDeviceFactory(&factory);
}

TNereon::TNereon()
{
    deviceType = QStringLiteral("Nereon");
    setImagePath(getAppDir() + QStringLiteral("Devices/Nereon/Nereon2.bmp"));
    helpFile = QStringLiteral("Devices/Nereon/Nereon.txt");
    keywordFile = QStringLiteral("Devices/Nereon/Nereon.key");
    dataFileFilter
        = QStringLiteral("Nereon Files (*.asc,*.bin,*.raw,*.dat,*.dtt)|*.asc;*.bin;*.raw;*.dat;*.dtt");
    commandFileFilter = QStringLiteral("Nereon Command Files (*.cmd,*.ini,*.bat)|*.cmd;*.ini;*.bat");
    scriptsSupported = true;
    std::fill(std::begin(explorerCapabilities), std::end(explorerCapabilities), true);
    explorerCapabilities[2] = false; // no new folders on the instrument
    processingFrame = lumora::processingFrame;
    auto info = std::make_unique<TNereonIDInfo>(this);
    nereonIdInfo = info.get();
    idInfo = std::move(info);
    busy = false;
    initCommand = std::make_unique<TCommand>(QString(), QByteArray(), nxInitCommand, cmdSend, 1000);

    workingRecord = newRecord(true);
    xyModem = std::make_unique<TXYModem>(this);
    xyModem->setProgress(&transferProgress()); // a receive is this device's transfer
    xyModem->setSetFileDate(false);

    loggingSettings = std::make_unique<TNereonSettings>(nullptr);
    acquisitionSettings = std::make_unique<TNereonSettings>(loggingSettings.get());
    TNereonSettings& a = *acquisitionSettings;
    a.exposureMode = 0;
    a.filtParamsFirstPix = 1;
    a.filtParamsLastPix = 2047;
    a.filtParamsPixInc = 1;
    a.filtParamsFiltType = 0;
    a.filtParamsFiltSize = 1;
    a.intParamsChannels = QStringLiteral("123456789");
    a.logParamsSampleInterval = 0;
    a.logParamsSampleCount = 1;
    a.logParamsSampleDuration = false;
    a.logParamsProcessing = 0;
    a.logParamsOutFmt = -2;
    a.logParamsOutDest = 2;
    *loggingSettings->powerConnect = false;
    *loggingSettings->sleepDisconnect = true;
}

TNereon::~TNereon()
{
    *alive_ = false;
    detachGraphs();
    if (isDisconnecting())
        endDisconnectUnderWay();
    else
        TNereon::disconnect();
    // The queue must not outlive the commands of the family and its receiver,
    // which go before the device base's own clean-up.
    if (port)
        port->clearQueue();
    xyModem.reset();
    // The logging set owns the shared cells: the acquisition set goes with it.
    loggingSettings.reset();
    acquisitionSettings.reset();
    freeTransposedRecords();
    if (workingRecord)
        freeRecord(workingRecord, true, true, true);
    workingRecord = nullptr;
}

void TNereon::editPatterns(TCommand* command, const std::function<void(TCommand*)>& add)
{
    if (!command)
        return;
    // The reader thread matches queued commands under the port's lock.
    std::unique_lock<std::mutex> guard;
    if (port)
        guard = std::unique_lock<std::mutex>(port->lock());
    if (TMatchData* patterns = command->patterns())
        patterns->clear();
    if (add)
        add(command);
}

int TNereon::getAcquisitionLimit()
{
    return nereonProcessingOptions().current().acquisitionLimit;
}

QByteArray TNereon::patternText(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    bytes.replace("%", "%%");
    return bytes;
}

QString TNereon::plainBaseName(const QString& name)
{
    QString base = name.trimmed();
    const int cut = std::max({base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')),
        base.lastIndexOf(QLatin1Char(':'))});
    base = base.mid(cut + 1);
    QString clean;
    for (QChar c : base)
        if (c.unicode() > 0x20 && c.unicode() < 0x7F && c != QLatin1Char('*') && c != QLatin1Char('?')
            && c != QLatin1Char('"') && c != QLatin1Char('<') && c != QLatin1Char('>')
            && c != QLatin1Char('|') && c != QLatin1Char(','))
            clean += c;
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    if (clean.isEmpty())
        return {};
    const QString dos = to83FileName(clean);
    return dos.contains(QLatin1String("..")) || dos.startsWith(QLatin1Char('.')) ? QString() : dos;
}

QString TNereon::safeSerial(const QString& serial)
{
    QString clean;
    for (QChar c : serial)
        if (c.unicode() > 0x20 && c.unicode() < 0x7F && c != QLatin1Char('/') && c != QLatin1Char('\\')
            && c != QLatin1Char(':'))
            clean += c;
    while (clean.contains(QLatin1String("..")))
        clean.replace(QLatin1String(".."), QLatin1String("."));
    return clean;
}

void TNereon::initialize(bool loadFromInstrument, bool identified)
{
    const InUse inUse(this);
    debug(QStringLiteral("In TNereon::initialize"));
    scriptRunning_ = false; // the line is new: no script of ours is known to run

    // The port has just opened, or the instrument was identified again: no
    // run a Stop reached is still sending on this line, and a frame that a
    // closed port cut off gets no answer now (the instrument would take it
    // for the start of its next command line).
    stopSent_ = false;
    endPromptedRun();
    endAnswerToCancel();
    endListing();
    // Nothing said before the port opened is answered now.
    recentText_.clear();
    linesWritten_.clear();
    offerAnswered_.invalidate(); // no offer of a send from before the opening comes now
    model = nereonIdInfo->model;
    const QChar last = model.isEmpty() ? QChar() : model.back();
    channelCount = last.isDigit() ? last.digitValue() : 5;
    serial = nereonIdInfo->serial;
    if (!commandTable)
        createCommands();

    if (serial != QLatin1String("NX000000")) {
        editPatterns(initCommand.get(), [this](TCommand* c) {
            c->addMatch(patternText(model) + "," + patternText(serial) + "%~",
                model.size() >= 4 ? nxDataLine4 : nxDataLine3, true);
            c->addMatch(QByteArray("\x0C\xC0%!x%bp"), nxChannelHeader, true);
            c->addMatch(QByteArray("?"), nxPrompt, true);
            c->addMatch(QByteArray("Sending: %*%~"), nxSendingUnasked, true);
        });
        setName(serial);
        if (identified) {
            delay(500);
            sendText(cmdLogparams, "LogParams\r", true);
            if (*loggingSettings->powerConnect && port)
                port->write("Power on\r", 9);
        }
        bool cancelled = false;
        if (loadFromInstrument) {
            const CalibrationDownload download = downloadCalibration(false);
            cancelled = download == CalibrationDownload::Cancelled;
            // A download refused or cancelled was told already: one box is enough.
            if (download == CalibrationDownload::Failed && !waitsEnding())
                plainMessage(QStringLiteral("Unable to load calibration from Nereon"));
        }
        // Nor is the user who cancelled the download asked for a file now: the
        // instrument goes on with the calibration it had, if any (without
        // one, its first record to calibrate asks).
        if (autoLoadCalibration && (!cancelled || hasAssociatedCalibration())) {
            auto* cal = dynamic_cast<TNereonCal*>(calibrations().getCalibration(*this, serial));
            if (!cal)
                autoLoadCalibration = false;
            else if (getDataSets() && getDataSets()->count() == 0 && port && !port->isFilePort())
                createDataCollections(cal, getDataSets());
        }
        return;
    }
    debug(QStringLiteral("In TNereon::initialize, deviceSerial = ") + serial);
    editPatterns(initCommand.get(), [](TCommand* c) {
        c->addMatch(QByteArray("%!x%#,%!x%d%~"), nxDataLine3, true);
        c->addMatch(QByteArray("nx%!%#,nx%d%~"), nxDataLine4, true);
        c->addMatch(QByteArray("nx%#%!,nx%d%~"), nxDataLine4, true);
        c->addMatch(QByteArray("\x0C\xC0%!x%bp"), nxChannelHeader, true);
        c->addMatch(QByteArray("?"), nxPrompt, true);
        c->addMatch(QByteArray("Sending: %*%~"), nxSendingUnasked, true);
    });
}

void TNereon::createDataCollections(TNereonCal* calibration, TDataCollection* list)
{
    if (!calibration || !list)
        return;
    debug(QStringLiteral("creating DataCollections for ") + QString::number(calibration->getChannelCount())
        + QStringLiteral("channels"));
    const QString source = port && port->isFilePort() ? port->name() : safeSerial(serial);
    for (int i = 0; i < calibration->getChannelCount(); ++i) {
        const QString letter(QChar(char('A' + i)));
        auto* set = new TNXDataSet(
            source, letter, calibration->getChannelName(i), QString(), serial, i, nullptr, calibration, this);
        list->add(set);
        if (dataCollection)
            dataCollection->add(set);
        debug(QStringLiteral("Added dataCollection for Channel ") + letter);
    }
}

std::unique_ptr<TCalibration> TNereon::loadCalibration(const QString& fileName, const QString& calSerial)
{
    auto cal = std::make_unique<TNereonCal>(calSerial);
    if (!cal->loadFromFile(fileName))
        return nullptr;
    return cal;
}

bool TNereon::loadCalibrationFromInstrument(bool askName)
{
    return downloadCalibration(askName) == CalibrationDownload::Associated;
}

TNereon::CalibrationDownload TNereon::downloadCalibration(bool askName)
{
    calFileSize = 0;
    bool fromInstrument = false;
    if (calFileName.isEmpty()) {
        if (TCommand* showCal = commandTable->findCommand(QStringLiteral("ShowCal")))
            sendCommand(showCal, "ShowCal a\r", 10, true);
        fromInstrument = true;
    }
    if (askName) {
        QString name = calFileName;
        if (!dialogs().askText(QStringLiteral("Calibration File Name"),
                QStringLiteral("Name of file to load from Nereon to PC:"), name))
            return CalibrationDownload::Failed;
        if (name != calFileName)
            fromInstrument = false;
        calFileName = plainBaseName(name);
    }
    while (calFileSize == 0 && !applicationClosing) {
        if (waitsEnding())
            return CalibrationDownload::Failed; // no listing will come: the device is about to go
        if (!calFileName.isEmpty()) {
            explorerListing = false;
            directoryEnded_ = false;
            buildAndSendCommand(cmdGetDirectory, calFileName, QString(), 0, false);
            // The listing ends with its free-space line, or with the time-out of
            // any of its steps (then the file counts as not found).
            while (!directoryEnded_ && !applicationClosing && !waitsEnding() && port && port->isOpen())
                delay(20);
            explorerListing = true;
        }
        if (calFileSize != 0 || applicationClosing || waitsEnding())
            break;
        if (fromInstrument)
            showMessage(QStringLiteral("Calibration file indicated by Nereon: ") + calFileName
                + QStringLiteral(" can not be found"));
        QString name = calFileName;
        if (!dialogs().askText(calFileName + QStringLiteral(" can not be found"),
                QStringLiteral("Indicate alternate file to download:"), name))
            return CalibrationDownload::Failed;
        calFileName = plainBaseName(name);
        fromInstrument = false;
    }
    if (applicationClosing || waitsEnding() || calFileName.isEmpty())
        return CalibrationDownload::Failed;
    const QString folder = getDataDir() + deviceType + QStringLiteral("/Calibration/");
    QDir().mkpath(folder);
    const QString target = calibrationTarget(folder);
    if (target.isEmpty()) {
        showMessage(QStringLiteral("The calibration file ") + folder + calFileName
                + QStringLiteral(" is another instrument's calibration, and was kept.\rThe calibration of ")
                + deviceType + QStringLiteral(" #") + serial
                + QStringLiteral(" was not downloaded: no file of its own is free for it."),
            QStringLiteral("Lumora"), MessageIcon::Error);
        return CalibrationDownload::Refused;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    return placeCalibration(target);
}

// The instruments of a kind often name their calibration files alike. A
// file that another instrument's association names stays its calibration:
// this instrument's goes into a folder of its serial's name instead, under
// the name the instrument gives it (the name it is asked for by). Empty when
// that file too is another's.
QString TNereon::calibrationTarget(const QString& folder) const
{
    const TCalAssociations& store = defaultCalAssociations();
    const QString shared = folder + calFileName;
    if (!store.isNamedByAnother(deviceType, serial, shared))
        return shared;
    QString own = safeSerial(serial);
    while (own.startsWith(QLatin1Char('.')))
        own.remove(0, 1);
    const QString apart = folder + own + QLatin1Char('/') + calFileName;
    return own.isEmpty() || store.isNamedByAnother(deviceType, serial, apart) ? QString() : apart;
}

bool TNereon::hasAssociatedCalibration() const
{
    const QString file = calibrationAssociations().getCalFile(deviceType, serial);
    return !file.isEmpty() && QFileInfo::exists(file);
}

// Every download of a calibration ends here. The file is received beside
// `path` (which may be the file associated now, as an earlier download left
// it) and takes its place only when it loads: one that does not load leaves
// the file, the association and the loaded calibration as they were.
TNereon::CalibrationDownload TNereon::placeCalibration(const QString& path)
{
    StagedCalibration staged(path);
    const QScopedValueRollback staging(staging_, &staged);
    const QScopedValueRollback shown(shownPath_, path);
    // The receiver keeps where its last file went, as the start of the next
    // receive's folder picker: that is the calibration's own folder and file,
    // never the private folder, which is gone once this returns.
    const auto pointAtTheTarget = qScopeGuard([this, &path] {
        xyModem->setDirectory(QFileInfo(path).absolutePath());
        xyModem->setFileName(path);
    });
    if (!staged.isMade()) { // told here: the one box
        showSystemError(
            QStringLiteral("System Error: Could Not Open File"), staged.error(), saveTargetText(path));
        return CalibrationDownload::Refused;
    }
    const int cancelsBefore = transfersCancelled();
    if (!receiveFile(staged.receivePath(), calFileSize, true)) {
        // Only the program's closing leaves the receiver waiting: nothing may
        // be written into the staging folder once it is gone.
        if (xyModem->isActive())
            xyModem->abandon();
        return transfersCancelled() != cancelsBefore ? CalibrationDownload::Cancelled
                                                     : CalibrationDownload::Failed;
    }
    if (!staged.place(xyModem->fileName()))
        return CalibrationDownload::Refused;
    const bool associated = nereonWindows().setCalAssociation
        ? nereonWindows().setCalAssociation(deviceType, serial, path)
        : defaultCalAssociations().setCalAssociation(deviceType, serial, path);
    // A file that stops loading once in place was reported by the association.
    return associated ? CalibrationDownload::Associated : CalibrationDownload::Refused;
}

bool TNereon::receiveFile(const QString& localPath, int /*size*/, bool overwrite)
{
    const InUse inUse(this);
    if (transferRefusedByDisconnect())
        return false; // nothing would come: the wait below would never end
    IProgress& progress = transferProgress();
    progress.setResult(IProgress::Running);
    // A transfer holds the device: Disconnect and other commands wait for its end.
    const QScopedValueRollback holdBusy(busy, true);
    const QScopedValueRollback receiving(receiving_, true);
    const ReportsPortClosing reportsClosing(*this);
    TPort* transferPort = port;
    const QString portName = port ? port->name() : QString();
    const int cancelled = transfersCancelled();
    const auto cancelledHere = [&] { return transfersCancelled() != cancelled; };
    // A calibration is received into its private folder, which the user
    // never asked for: the window and every box name the file asked for.
    // Cleared however this receive ends (whole, failed, cancelled, its port
    // gone, the program closing), so no later receive is named so.
    const QString shownPath = shownPath_.isEmpty() ? localPath : shownPath_;
    xyModem->setShownName(shownPath_);
    const auto shownNameOver = qScopeGuard([this] { xyModem->setShownName(QString()); });
    xyModem->setDirectory(QFileInfo(localPath).absolutePath());
    xyModem->setOverwrite(overwrite);
    askForDirectory = false;
    offerAnswered_.invalidate(); // the offer that comes now answers this send
    buildAndSendCommand(cmdYS, QFileInfo(localPath).fileName(), QString(), 0, true);
    while (progress.result() == IProgress::Running && !cancelledHere() && !applicationClosing) {
        if (!isTransferPortOpen(transferPort)) {
            // Nothing will arrive on a closed port: the transfer ends now.
            xyModem->abandon();
            progress.cancel();
            showMessage(
                transferPortClosedText(portName, shownPath), QStringLiteral("Lumora"), MessageIcon::Error);
            break;
        }
        delay(100);
    }
    // The window's Cancel ends the transfer now, by the protocol's cancel,
    // rather than at the sender's next block.
    if (progress.result() == IProgress::Cancelled && xyModem->isActive() && !cancelledHere()
        && !applicationClosing)
        cancelTransfer();
    // A cancel of the receiver's own (too many failures) takes effect at its
    // next block or time-out, where the instrument is told and the part
    // received is removed: wait for it.
    while (progress.result() != IProgress::Finished && xyModem->isActive() && !applicationClosing) {
        if (!isTransferPortOpen(transferPort)) {
            xyModem->abandon();
            break;
        }
        delay(20);
    }
    // The file has come whole, or not at all. Only the end of the sender's
    // batch may still be under way: a cancel from here on cuts no file, and
    // the file received stays received (a calibration is kept).
    const bool whole = progress.result() == IProgress::Finished && !cancelledHere() && !applicationClosing;
    // A wait the program's closing ended leaves no progress running behind it.
    if (progress.result() == IProgress::Running)
        progress.cancel();
    receiving_ = false;
    askForDirectory = true;
    xyModem->setOverwrite(false);
    delay(500);
    if (whole)
        return true;
    if (cancelledHere() && !applicationClosing && !waitsEnding())
        showMessage(QStringLiteral("Download of ") + shownPath + QStringLiteral(" cancelled."));
    return false;
}

// A receive the instrument started without a wait of the program's own
// behind it (YS or XS from the command menu, or typed in the terminal): it
// gets one here, so that it is the device's transfer as every other one is.
// The device is in use and busy until the receiver has ended; a Stop, the
// progress window's Cancel and the roads that let the device go end it by
// the protocol's cancel; a port that closes ends it with one message.
void TNereon::watchReceive(int cancelled)
{
    const InUse inUse(this);
    if (receiving_)
        return; // a receive of the program's own watches itself
    // The file under way when the cancel came: a batch between its files cuts none.
    QString receiving;
    cancelledFile_.clear();
    {
        const QScopedValueRollback holdBusy(busy, true);
        const QScopedValueRollback watching(receiving_, true);
        const ReportsPortClosing reportsClosing(*this);
        updateStatus();
        TPort* transferPort = port;
        const QString portName = port ? port->name() : QString();
        IProgress& progress = transferProgress();
        while (xyModem->isActive() && transfersCancelled() == cancelled && !applicationClosing) {
            receiving = xyModem->isFileOpen() ? xyModem->fileName() : QString();
            if (!isTransferPortOpen(transferPort)) {
                xyModem->abandon();
                progress.cancel();
                showMessage(transferPortClosedText(portName,
                                receiving.isEmpty() ? QStringLiteral("the instrument's files") : receiving),
                    QStringLiteral("Lumora"), MessageIcon::Error);
                break;
            }
            if (progress.result() == IProgress::Cancelled && xyModem->isFileOpen()) {
                cancelTransfer();
                break;
            }
            delay(100);
        }
    }
    if (!cancelledFile_.isEmpty())
        receiving = std::exchange(cancelledFile_, QString());
    if (applicationClosing)
        return;
    updateStatus();
    if (transfersCancelled() != cancelled && !waitsEnding())
        showMessage(receiving.isEmpty()
                ? QStringLiteral("Download from the instrument cancelled.")
                : QStringLiteral("Download of ") + receiving + QStringLiteral(" cancelled."));
}

// The watch begins as soon as the hand-over that started the receive has
// returned, in the loop that served it (the wait of the menu's YS, when the
// receive began there): no moment passes in which the receive runs without
// it. A hand-over served inside another one (a question asked there) leaves
// the watch to begin once that has unwound.
void TNereon::watchReceiveStartedHere()
{
    if (receiving_ || !xyModem->isActive())
        return;
    const int cancelled = transfersCancelled();
    const auto watch = [this, cancelled] { watchReceive(cancelled); };
    const bool atOnce
        = TThreadComm::runAfterInnermostHandOver([this, alive = std::weak_ptr<bool>(alive_), watch] {
              const auto flag = alive.lock();
              if (!flag || !*flag)
                  return;
              if (inHandover() || TThreadComm::isAnyHandOverRunning())
                  afterHandover(watch);
              else
                  watch();
          });
    if (!atOnce)
        afterHandover(watch);
}

bool TNereon::isTransferring() const
{
    return receiving_ || receiveOffered_ || (xyModem && xyModem->isActive())
        || TTattletale8::isTransferring();
}

void TNereon::cancelTransfer()
{
    const bool receiverActive = xyModem && xyModem->isActive();
    if (!receiving_ && !receiveOffered_ && !receiverActive) {
        TTattletale8::cancelTransfer();
        return;
    }
    if (!receiveOffered_ && transferProgress().result() == IProgress::Finished && !xyModem->isFileOpen()) {
        // The file came whole: a transfer that ended is not cancelled. Only the
        // end of the sender's batch may still be under way, and that ends.
        if (receiverActive) {
            dropPendingCommands();
            xyModem->endBatch();
        }
        return;
    }
    // Whatever the instrument still sends of the file is caught by nothing.
    dropPendingCommands();
    cancelledFile_ = receiverActive && xyModem->isFileOpen() ? xyModem->fileName() : QString();
    if (receiverActive) {
        xyModem->cancel();
    } else if (receiveOffered_ || transferProgress().result() == IProgress::Running) {
        // Asked for, not started yet: the sender waiting for its start hears
        // the cancel too. One that ended has a sender that is done: a cancel
        // now would only be the start of its next command line.
        transmitRaw(xyModem->command(TXYModem::xyCancel), nullptr, 0);
        if (!receiveOffered_)
            offerAnswered_.start(); // its offer may be on its way still
        receiveOffered_ = false;    // the receive it offered is not to start
    }
    if (receiving_ && staging_)
        staging_->discard();
    noteTransferCancelled();
    transferProgress().cancel();
}

// Whichever sees the user's Cancel first, the receive's wait or the
// receiver at the next block, the transfer ends here and is counted as
// cancelled: the wait then tells the user once, naming the file, and a
// calibration download ends as cancelled rather than as failed. A receive
// without a wait of its own yet is ended and told by the receiver.
bool TNereon::endTransferAtUsersCancel()
{
    if (!receiving_)
        return false;
    cancelTransfer();
    return true;
}

void TNereon::sendCommand(TCommand* command, const uint8_t* bytes, int length)
{
    transmitRaw(command, bytes, length);
}

void TNereon::transmitRaw(TCommand* command, const uint8_t* bytes, int length)
{
    // A closed port neither writes nor reports: a command queued there would
    // only outlive the transfer that sent it. The protocol's cancel starts
    // nothing but ends a send: it goes out once the instrument is being let
    // go too, so that the instrument is back at its prompt before whatever
    // goes next; only a Disconnect's held line (its Sleep gone) refuses it.
    if (!port || !port->isOpen())
        return;
    const bool ending = command && xyModem && command == xyModem->command(TXYModem::xyCancel);
    if (ending ? port->refuseWriteWhileHeld() : refusedByDisconnect())
        return;
    if (command && command->hasReplyPatterns())
        port->addCommand(command);
    bool written = false;
    if (bytes && length > 0)
        written = port->write(bytes, length);
    else if (command && command->length() > 0)
        written = port->write(command->bytes().constData(), command->length());
    // Every cancel of a receive goes out here, whoever gave it: the instrument
    // ends the block it is sending, then answers with its prompt, and no
    // command goes before that.
    if (written && xyModem && command == xyModem->command(TXYModem::xyCancel))
        awaitAnswerToCancel(QByteArrayLiteral("Nereon>"));
}

void TNereon::changeBaud(int baud)
{
    if (baud <= 0 || !port)
        return;
    // The instrument has switched already, to whatever its "Baud" command
    // named (not only the rates the dialog offers): the PC must follow, or
    // the link is lost. Only a rate no line speaks is refused.
    if (!isStandardBaudRate(baud))
        return;
    // Reopening serves events, and with them an automatic save: the change is
    // marked once it is made, or that save would store the old rate and clear
    // the mark. A refused reopen made none: the port keeps its old rate, as
    // the message says, and the desktop stays as stored.
    TPort* p = port;
    const int before = p->baud();
    if (!p->reopenAt(baud)) {
        p->setBaud(before);
        showMessage(QStringLiteral("Error: The port ") + p->name() + QStringLiteral(" could not be set to ")
                + QString::number(baud) + QStringLiteral(" baud."),
            QStringLiteral("Lumora"), MessageIcon::Error);
        return;
    }
    if (baud != before)
        desktopModified = true;
    setPort(p);
    p->write("\x03", 1);
}

void TNereon::disconnect()
{
    if (!isConnected()
        || disconnectRefusedInsideWorkThatMustEnd()) // closed, a Disconnect under way, or refused
        return;
    if (*loggingSettings->sleepDisconnect) {
        // The Sleep must reach the instrument at its prompt: the rest of a
        // cancelled transfer would swallow it, and a script it runs would
        // take it as its own input. Both are waited for here, before the
        // Disconnect holds the line (the Stop Script is a command).
        const TDeviceGuard self(this);
        letAnswerToCancelCome();
        if (self && scriptRunning() && !waitsEnding())
            stopRunningScript();
        // Deleted or disconnected meanwhile. (When every wait ends, for a
        // road that may yet be cancelled, the Sleep goes at once.)
        if (!self || !isConnected())
            return;
    }
    // From the Sleep on, this is one Disconnect: a Connect served in the
    // pause is refused, since this Disconnect would close what it opened.
    const DisconnectSpan span(*this);
    if (*loggingSettings->sleepDisconnect) {
        connected = true;
        span.write("Sleep\r", 6);
        debug(QStringLiteral("Sleep sent on disconnect"));
        dialogs().beep(); // the user hears that the instrument was put to sleep
        delay(500);
        if (!span.deviceLasts())
            return;
    }
    closeConnection();
}

bool TNereon::prepareFirmwareUpgrade(const QString&)
{
    if (sendCommand(cmdVer, nullptr, 0, true) == 0) {
        // An instrument about to go was stopped on purpose: no message.
        if (!waitsEnding() && !applicationClosing)
            showMessage(QStringLiteral("Can not determine current version of firmware.  Upgrade failed."));
        return false;
    }
    specAType.clear();
    delay(500);
    sendCommand(cmdID, nullptr, 0, true);
    if (firmwareVersion >= 1.25f && firmwareVersion <= 1.304f && specAType == QLatin1String("Master"))
        sendCommand(cmdID, "Id,permission,,,,,-2\r", 21, true);
    return true;
}

void TNereon::saveSettings(IniFile& file)
{
    TTattletale8::saveSettings(file);
    const QString s = getName();
    const TNereonSettings& l = *loggingSettings;
    const TNereonSettings& a = *acquisitionSettings;
    file.writeInteger(s, QStringLiteral("log_exposureMode"), l.exposureMode);
    file.writeBool(s, QStringLiteral("log_averageSamples"), l.averageSamples);
    file.writeString(s, QStringLiteral("log_rootName"), l.rootName);
    file.writeInteger(s, QStringLiteral("acquire_exposureMode"), a.exposureMode);
    file.writeBool(s, QStringLiteral("acquire_averageSamples"), a.averageSamples);
    file.writeString(s, QStringLiteral("acquire_rootName"), a.rootName);
    file.writeInteger(s, QStringLiteral("acquire_filtParamsFirstPix"), a.filtParamsFirstPix);
    file.writeInteger(s, QStringLiteral("acquire_filtParamsLastPix"), a.filtParamsLastPix);
    file.writeInteger(s, QStringLiteral("acquire_filtParamsPixInc"), a.filtParamsPixInc);
    file.writeInteger(s, QStringLiteral("acquire_filtParamsFiltType"), a.filtParamsFiltType);
    file.writeInteger(s, QStringLiteral("acquire_filtParamsFiltSize"), a.filtParamsFiltSize);
    file.writeString(s, QStringLiteral("acquire_intParamsChannels"), a.intParamsChannels);
    file.writeInteger(s, QStringLiteral("acquire_logParamsSampleInterval"), a.logParamsSampleInterval);
    file.writeInteger(s, QStringLiteral("acquire_logParamsSampleCount"), a.logParamsSampleCount);
    file.writeBool(s, QStringLiteral("acquire_logParamsSampleDuration"), a.logParamsSampleDuration);
    file.writeInteger(s, QStringLiteral("acquire_logParamsProcessing"), a.logParamsProcessing);
    file.writeInteger(s, QStringLiteral("acquire_logParamsOutFmt"), a.logParamsOutFmt);
    file.writeInteger(s, QStringLiteral("acquire_logParamsOutDest"), a.logParamsOutDest);
    file.writeBool(s, QStringLiteral("lumoraPowerConnect"), *l.powerConnect);
    file.writeBool(s, QStringLiteral("lumoraSleepDisconnect"), *l.sleepDisconnect);
    if (IDeviceProcessingFrame* frame = processingFrame)
        for (int i = 0; i < frame->getParameterCount(); ++i)
            file.writeString(s, frame->getParameterName(i), frame->getParameterValue(i));
}

void TNereon::loadSettings(IniFile& file, bool dataFileDevice)
{
    TTattletale8::loadSettings(file, dataFileDevice);
    if (portMissing)
        return;
    const QString s = getName();
    TNereonSettings& l = *loggingSettings;
    TNereonSettings& a = *acquisitionSettings;
    // Out of range, the letter "saf"[mode] would not exist: keep the default.
    const auto exposure = [&](const QString& key, int current) {
        const int mode = file.readInteger(s, key, current);
        return mode >= 0 && mode <= 2 ? mode : current;
    };
    l.exposureMode = exposure(QStringLiteral("log_exposureMode"), l.exposureMode);
    l.averageSamples = file.readBool(s, QStringLiteral("log_averageSamples"), l.averageSamples);
    l.rootName = file.readString(s, QStringLiteral("log_rootName"), l.rootName);
    a.exposureMode = exposure(QStringLiteral("acquire_exposureMode"), a.exposureMode);
    a.averageSamples = file.readBool(s, QStringLiteral("acquire_averageSamples"), a.averageSamples);
    a.rootName = file.readString(s, QStringLiteral("acquire_rootName"), a.rootName);
    a.filtParamsFirstPix
        = file.readInteger(s, QStringLiteral("acquire_filtParamsFirstPix"), a.filtParamsFirstPix);
    a.filtParamsLastPix
        = file.readInteger(s, QStringLiteral("acquire_filtParamsLastPix"), a.filtParamsLastPix);
    a.filtParamsPixInc = file.readInteger(s, QStringLiteral("acquire_filtParamsPixInc"), a.filtParamsPixInc);
    a.filtParamsFiltType
        = file.readInteger(s, QStringLiteral("acquire_filtParamsFiltType"), a.filtParamsFiltType);
    a.filtParamsFiltSize
        = file.readInteger(s, QStringLiteral("acquire_filtParamsFiltSize"), a.filtParamsFiltSize);
    a.intParamsChannels
        = file.readString(s, QStringLiteral("acquire_intParamsChannels"), a.intParamsChannels);
    a.logParamsSampleInterval
        = file.readInteger(s, QStringLiteral("acquire_logParamsSampleInterval"), a.logParamsSampleInterval);
    a.logParamsSampleCount
        = file.readInteger(s, QStringLiteral("acquire_logParamsSampleCount"), a.logParamsSampleCount);
    a.logParamsSampleDuration
        = file.readBool(s, QStringLiteral("acquire_logParamsSampleDuration"), a.logParamsSampleDuration);
    a.logParamsProcessing
        = file.readInteger(s, QStringLiteral("acquire_logParamsProcessing"), a.logParamsProcessing);
    a.logParamsOutFmt = file.readInteger(s, QStringLiteral("acquire_logParamsOutFmt"), a.logParamsOutFmt);
    a.logParamsOutDest = file.readInteger(s, QStringLiteral("acquire_logParamsOutDest"), a.logParamsOutDest);
    *l.powerConnect = file.readBool(s, QStringLiteral("lumoraPowerConnect"), *l.powerConnect);
    *l.sleepDisconnect = file.readBool(s, QStringLiteral("lumoraSleepDisconnect"), *l.sleepDisconnect);
    if (IDeviceProcessingFrame* frame = processingFrame)
        for (int i = 0; i < frame->getParameterCount(); ++i)
            frame->setParameterValue(
                i, file.readString(s, frame->getParameterName(i), frame->getParameterValue(i)));
}

} // namespace lumora
