// An instrument on the desktop: an icon bound to a port, with its command
// table, the commands it sends and waits for, the connection and
// identification of the instrument, its file transfers and the replay of
// recorded data files through the same road as live data. Each instrument
// family derives from it (through the controller layer) and supplies its
// command texts, reply patterns and parser.
#pragma once

#include "base/Global.h"
#include "base/Progress.h"
#include "data/DataClasses.h"
#include "devices/DeviceGuard.h"
#include "devices/IDInfo.h"
#include "frame/IconClasses.h"
#include "link/CommandClasses.h"
#include "link/PortClasses.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace lumora {

class IExplorerWindow;
class ITerminalWindow;
class IniFile;
class ReplacingFile;
class TPort;
class TPortArray;

// The list of all ports (made by the desktop at start-up).
extern TPortArray* portArray;

// Ids of the device base's commands (and the reply ids that are no commands).
enum DeviceCommandId : int {
    idAcquireOnce = 1001,
    idAcquireContinuously = 1002,
    idSetupAcquisition = 1003,
    idLogOnce = 1004,
    idLogContinuously = 1005,
    idSetupLogging = 1006,
    idStopCollection = 1007,
    idSetDateTime = 1008,
    idSetBaudRate = 1011,
    idLoadCalibrationFromPc = 1012,
    idLoadCalibrationFromInstrument = 1013,
    idUpgradeFirmware = 1014,
    idLongBreakReset = 1015,
    idGetDirectory = 1016,
    idDirFileName = 1017,
    idDirEntriesEnd = 1018,
    idDirFileSize = 1019,
    idDirFileTime = 1020,
    idDirFileDone = 1021,
    idGetFile = 1022,
    idMoreFile = 1023,
    idCancelGetFile = 1024,
    idGetFileDone = 1025,
    idSendFile = 1026,
    idSendFileData = 1027,
    idSendFileDone = 1028,
    idRenameFile = 1029,
    idDeleteFile = 1030,
    idReadDatFile = 1035,
    idReadTransposedFile = 1036,
    idReadDatChannels = 1037,
    idReadDatData = 1038,
    idReadRawFile = 1039,
};

// What `sendCommand` returns for a command it did not wait for (no wait asked,
// no reply patterns, or no command at all).
inline constexpr int resultNotAwaited = -1;

class TDevice : public TLumIcon,
                public IDataHandler,
                public ICommandHandler,
                public ICommandMenuOwner,
                public IPortDevice,
                public IDataDevice {
public:
    TDevice();
    ~TDevice() override;

    // ---- icon operations
    void Setup() override;
    IItemForm* getItemWindow() override;
    bool deleteData(bool askToSave) override;
    void assign(TLumIcon* other) override;
    // The flag marks a device made only to read data files (it also keeps
    // the icon's picture).
    void loadSettings(IniFile& file, bool dataFileDevice) override;
    void saveSettings(IniFile& file) override;
    bool applyWindowSettings() override;
    void updateStatus() override;
    bool setName(const QString& name) override;
    TPortStatus getPortStatus() const override;

    // ---- the family's part
    void handleData(const uint8_t* bytes, int length, int code) override;
    void executeCommand(TCommand* command) override;
    int getFirstCommandId() const override { return idAcquireOnce; }
    int getLastCommandId() const override { return idReadRawFile; }
    void initialize(bool loadCalibration, bool identified) override = 0;
    virtual void loadCalibration() = 0;
    int getAcquisitionLimit() override { return acquisitionLimit; }
    // The device's family composes the bytes of its commands.
    QByteArray buildCommand(
        TCommand* command, const QString& text1, const QString& text2, int* number, int* length) override = 0;
    int runMenuCommand(TCommand* command) override;
    virtual int sendCommand(TCommand* command, const char* bytes, int length, bool wait);
    // Closes an open serial port, offering to keep what was collected. While
    // one is under way (its waits serve events), another does nothing; inside
    // work that must run to its end it is refused, the user told.
    virtual void disconnect();
    // A Disconnect is under way, from the family's first byte to the port's
    // close: the port is still open, but the device counts as not connected
    // and nothing may connect it or send it commands meanwhile.
    bool isDisconnecting() const { return disconnectHold_ != nullptr; }
    // Tells the user that something asked for during a Disconnect (a
    // Connect, a command, a byte typed, a file opened) is refused until it
    // has ended: once for each Disconnect, however many roads are refused.
    void tellStillDisconnecting();
    // The device whose Disconnect is under way, if any. Whatever runs while
    // one is runs from an event served in its waits.
    static TDevice* disconnectingDevice();
    virtual bool receiveFile(const QString& localPath, int size, bool overwrite);
    // A transfer of this device is running, whichever road started it: a
    // download, an upload, a script typed into the instrument, a raw stream,
    // or one of the family's own (a receive the instrument started).
    virtual bool isTransferring() const;
    // Ends this device's running transfer now by its protocol's own cancel;
    // nothing more of it is written to the line afterwards. Its part file
    // goes (an earlier file under the name stays), and the transfer's wait
    // unwinds by itself: safe from an event served inside that wait, and it
    // deletes nothing the wait returns to. Tells the user nothing.
    virtual void cancelTransfer();
    // The progress of this device's running transfer, with its outcome
    // (running, finished, cancelled) its own: the transfer polls it, never
    // the shared window, which may show another instrument's transfer. The
    // window's Cancel reaches it only while the window shows it.
    IProgress& transferProgress() { return transferProgress_; }
    const IProgress& transferProgress() const { return transferProgress_; }
    // What the instrument does now that must run to its end (a firmware
    // upgrade writing the flash memory, which a cut would leave open to
    // writes), told as a sentence; empty when nothing is. Neither a Stop nor
    // the roads that let the instrument go cut it: they wait for its end.
    virtual QString workThatMustEnd() const { return {}; }
    // Asked where anything that would reach an instrument starts (a command,
    // a transfer, a Connect): true while some instrument's work must run to
    // its end (workThatMustEnd), which all else would run inside; the user
    // has been told.
    static bool refusedWhileWorkMustEnd();
    // A command that stops what the instrument does (Stop, or the family's
    // Stop Script): during a transfer it ends the transfer instead.
    bool isStopCommand(const TCommand* command) const;
    // The message for an upload whose instrument stopped answering part-way.
    static QString uploadStoppedText(const QString& path);

    // ---- menus
    const TCommandMenuItem* getCommandMenu() const;
    std::unique_ptr<TCommandMenuItem> buildCommandMenu(bool filtered) const;

    // ---- port binding
    int getBaud() const;
    void setBaud(int baud);
    QString getPortSettings() const;
    void setPortSettings(const QString& settings);
    void setPort(TPort* newPort);
    TPort* getPort() const { return port; }
    // The port is an open serial port and no Disconnect is closing it.
    bool isConnected() const override;
    bool isBusy() const override { return busy; }
    // Held while the instrument's own code runs with events served inside it
    // (a command waiting for its reply, a transfer, a collection, a Connect,
    // a setup, a desktop action over several instruments): whatever an event
    // does then must leave the instrument standing until that code has
    // returned. Harmless when the device goes all the same.
    class InUse {
    public:
        explicit InUse(TDevice* device);
        ~InUse();
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;

    private:
        TDeviceGuard device_;
    };
    // Busy, a transfer running, or its code runs further down the stack: it is
    // not to be deleted now.
    bool isInUse() const { return busy || inUse_ > 0 || isTransferring() || scriptRunning_; }
    static bool anyInUse();
    // A script the program told the instrument to run may still be running.
    bool scriptRunning() const { return scriptRunning_; }
    // Stops such a script as Stop Script does, before the instrument is let
    // go: whatever is sent next would otherwise be typed into the script.
    // The family that runs scripts does it; a device without them has none.
    virtual void stopRunningScript() { }
    // The same for every instrument, while events are still served.
    static void stopEveryRunningScript();

    // Ends whatever the instrument's code waits for, so that the wait unwinds
    // before the instrument goes: a transfer is cancelled by its protocol, a
    // collection stopped as Stop stops it, a command's wait ends as one left
    // unanswered. From then on nothing more is sent and every wait ends at
    // once, until `resumeWaits`: the road that asked for the end calls it
    // once the waits have unwound, whether or not the device then goes.
    virtual void endWaits();
    void resumeWaits() { waitsEnding_ = false; }
    bool waitsEnding() const { return waitsEnding_; }
    // The same for every instrument (the program's Exit, another desktop
    // file), but for work that must run to its end, which is left to end.
    static void endEveryWait();
    // What every instrument does now that must run to its end, one sentence
    // a line; empty when none does.
    static QString everyWorkThatMustEnd();
    static void resumeEveryWait();
    // A Stop Collection sent on the open line and not answered yet: what the
    // instrument sent before the Stop reached it may still be on its way. It
    // ends with the answer, or once the line has been silent for the Stop's
    // time-out.
    bool stopUnanswered() const;
    // A transfer's cancel went out and the instrument's answer to it has not
    // come yet (see `awaitAnswerToCancel`): the next command waits.
    bool awaitsAnswerToCancel() const { return cancelAnswer_.has_value(); }
    // The prompt with which the instrument ends each of its answers; empty
    // when the family knows none.
    virtual QByteArray promptText() const { return {}; }
    // A listing went out and the instrument has not ended it yet (see
    // `listing_`): the next command waits.
    bool listingUnderWay() const { return listing_.has_value(); }
    // A fresh start of the line (the port just opened, the instrument
    // identified) has nothing of an earlier listing left.
    void endListing() { listing_.reset(); }
    // Lets that answer come before bytes that no command carries go (a
    // Disconnect's Sleep, which the instrument still sending the rest of a
    // block would lose): returns once it has come or its wait is over for
    // another reason, or once every wait ends or the program closes; at once
    // when none is awaited. Serves events meanwhile, holding the device.
    void letAnswerToCancelCome();
    // The same for every instrument, before the program lets them go.
    static void letEveryAnswerToCancelCome();
    // What the user types or pastes in the terminal window, for the
    // instrument as it is. Refused while the instrument still answers a
    // cancel, where it would only start a command line inside the rest of a
    // block (the user told, once for each such wait), and during a
    // Disconnect (the port tells). True when it went out.
    bool writeTyped(const char* bytes, int length);

    // ---- acquisition, graphs
    void setAcquisitionMode(int8_t mode);
    void addGraph(IGraph* graph);
    // The device forgets the graph: its sets leave it even when their unsaved
    // records stay (they keep them, see TDataSet::removeGraph).
    void removeGraph(IGraph* graph);
    // Before the user deletes devices, whose sets die with them: each set
    // with unsaved records that a graph shows asks now, through the last
    // graph that shows it, while keeping the devices still keeps them. False
    // when one is to stay (its save was cancelled or failed): then none of
    // the devices is to go, and the sets declined meanwhile, of whichever
    // device, are unsaved again and asked about the next time. A device or
    // set that went during a question has nothing left to ask about.
    static bool askToLetDataGo(const QList<TDevice*>& devices);
    // A graph that goes leaves the list of every device, the readers of data
    // files it was filled from included (the graph does not know those).
    static void forgetGraph(IGraph* graph);

    // ---- commands and waiting
    int buildAndSendCommand(
        TCommand* command, const QString& text1, const QString& text2, int number, bool wait);
    // Waits for the command's reply or time-out: its id, or 0. Only this
    // command's report counts, never an earlier wait's.
    int waitForReply(TCommand* command);
    void commandFinished(int id) override; // reader thread, under the port's lock

    // ---- connection
    bool connect(bool force);
    bool identify();

    // ---- files
    bool sendFile(const QString& localPath);
    bool sendScript(const QStringList& lines, const QString& instrumentName);
    // With `failure`, a file that cannot be opened or read is told there (the
    // reason) for the caller's own message instead of a box of its own.
    bool sendRawFile(
        const QString& localPath, const QString& caption, bool showCancel, QString* failure = nullptr);
    bool renameFile(const QString& oldName, const QString& newName);
    bool deleteFile(const QString& name);
    void showExplorer(const QString& startFolder);
    void addDirectoryEntry(const QString& name, const QString& size, const QString& modified);
    void directoryDone(const QString& summary);
    static QStringList openDataFilesDialog(TDevice* device, bool overlay);
    IGraph* openDataFiles(QStringList list, IGraph* graph);
    IGraph* loadDataFile(const QString& path, IGraph* graph, bool overlay);

    // ---- what data sets ask of their device
    int getAcquisitionMode() const override { return acquisitionMode; }
    bool isDataFileReader() const override { return dataFileReader; }
    IDeviceProcessingFrame* getProcessingFrame() const override { return processingFrame; }
    QString getSerial() const override { return serial; }
    QString getDeviceType() const override { return deviceType; }
    bool hasPort() const override { return port != nullptr; }
    bool rawCaptureNeedsSaving() const override;
    QString getRawCaptureFileName() const override;
    bool saveRawCaptureAs(const QString& fileName) override;
    void startRawCapture(const QString& fileName) override;

    // What a new raw capture file records about the instrument.
    QString captureDeviceType() const override;
    QString captureSerial() const override;
    TCommand* listener() const override { return initCommand.get(); }
    IDataHandler* dataHandler() override { return &handoverEntry_; }
    // The port closed because the instrument went away: the device is idle
    // and disconnected, and the user is told once (by the operation that
    // was running, when it reports a closing port itself).
    void lineLost() override;
    // A write refused by the port during a Disconnect.
    void writeRefused() override;
    // Every byte for the instrument asks here: refused while its work that
    // must run to its end runs and the write comes from an event served in
    // that work's waits (keys typed into the terminal, an answer of its own
    // to what the instrument sent). The user is told once for each such work.
    bool refusesWrite() override;
    // Lines lost under this device so far: a road that must know whether its
    // own run lost the line compares the count before and after it.
    int linesLost() const { return linesLost_; }
    // Disconnects begun on this device so far, counted as lines lost are: a
    // Connect whose waits served a Disconnect must not undo it.
    int disconnectsBegun() const { return disconnectsBegun_; }

    // Finds or makes the desktop's graph for a replayed file, given its full
    // path (the desktop installs it): once the file has given records, an
    // overlay hands that graph on to the next file.
    static inline std::function<IGraph*(const QString& path)> graphFinder;
    // The data files offered when no device names its own.
    static inline const QString defaultDataFileFilter
        = QStringLiteral("Nereon Files (*.asc,*.bin,*.raw,*.dat,*.dtt)|*.asc;*.bin;*.raw;*.dat;*.dtt");

    // The base command with this id; none when the id has none.
    TCommand* baseCommand(int id) const;

    // ---- state (names as the families know them)
    std::atomic<int> awaitedId{0};
    std::atomic<bool> replySucceeded{false};
    bool dataFileReader = false;
    std::unique_ptr<TGraphCollection> graphs;
    int transferFile = -1;
    int transferRemaining = 0;
    std::unique_ptr<IExplorerWindow> explorerForm;
    ITerminalWindow* terminalForm = nullptr;
    IDeviceProcessingFrame* processingFrame = nullptr;
    char lastLineEnd = 0;
    int16_t timeFormat = 0;
    std::unique_ptr<TIDInfo> idInfo;
    int8_t acquisitionMode = 0;
    int acquisitionLimit = 1000;
    bool busy = false;
    // Set once the family's Run Script command has gone out on the line. The
    // instrument says nothing when a script ends by itself, so the mark holds
    // until something shows the instrument is at its prompt again, or the
    // script is no longer ours to know about:
    // - the Stop Script's answer, or the script's abort reply;
    // - any command the instrument answers with its final reply;
    // - the end of an Acquire or Log run;
    // - the port closing, or the line lost;
    // - a reconnect (the family's initialize);
    // - the device going (the mark goes with it).
    bool scriptRunning_ = false;
    bool connected = false;
    bool portMissing = false; // the last loadSettings found no port of the stored name
    TPort* port = nullptr;
    QString deviceType;
    QString model;
    QString serial;
    QString keywordFile; // as stored: relative to the program folder, "\" or "/"
    QString helpFile;    // the same
    QString keywordFilePath() const { return makeAbsolutePath(keywordFile); }
    QString helpFilePath() const { return makeAbsolutePath(helpFile); }
    QString dataFileFilter;
    QString commandFileFilter;
    bool scriptsSupported = false;
    bool explorerCapabilities[10] = {};
    std::unique_ptr<TCommandCollection> commandTable;
    std::unique_ptr<TCommand> initCommand;

    // The base commands the transfers and replays use by name.
    TCommand* cmdGetDirectory = nullptr;
    TCommand* cmdDirFileName = nullptr;
    TCommand* cmdDirFileSize = nullptr;
    TCommand* cmdDirFileTime = nullptr;
    TCommand* cmdDirFileDone = nullptr;
    TCommand* cmdGetFile = nullptr;
    TCommand* cmdMoreFile = nullptr;
    TCommand* cmdCancelGetFile = nullptr;
    TCommand* cmdGetFileDone = nullptr;
    TCommand* cmdSendFile = nullptr;
    TCommand* cmdSendFileData = nullptr;
    TCommand* cmdSendFileDone = nullptr;
    TCommand* cmdRenameFile = nullptr;
    TCommand* cmdDeleteFile = nullptr;
    TCommand* cmdReadDatFile = nullptr;
    TCommand* cmdReadDatChannels = nullptr;
    TCommand* cmdReadRawFile = nullptr;
    // Slots 1031 to 1034 that the family fills (not owned).
    TCommand* scriptCommands[4] = {};

    // Held by an operation that tells the user itself when its port closes
    // (a transfer, a continuous acquisition, the setup dialog's commands): a
    // lost line adds no message.
    class ReportsPortClosing {
    public:
        explicit ReportsPortClosing(TDevice& device) : device_(device) { ++device_.portClosingReporters_; }
        ~ReportsPortClosing() { --device_.portClosingReporters_; }
        ReportsPortClosing(const ReportsPortClosing&) = delete;
        ReportsPortClosing& operator=(const ReportsPortClosing&) = delete;

    private:
        TDevice& device_;
    };

protected:
    // Held by a Disconnect from its start to its end: the device counts as
    // disconnecting and its port refuses to open. What lets go: the end of the
    // Disconnect, however it ends (an exception included; a line lost in its
    // pause only closes the port sooner); or, when an event served in its
    // waits deletes the device, the destructor, which finishes it there.
    class DisconnectSpan {
    public:
        explicit DisconnectSpan(TDevice& device);
        ~DisconnectSpan();
        DisconnectSpan(const DisconnectSpan&) = delete;
        DisconnectSpan& operator=(const DisconnectSpan&) = delete;
        // False once the device was deleted meanwhile: its destructor has
        // ended the Disconnect, and nothing of the device may be touched.
        bool deviceLasts() const { return static_cast<bool>(device_); }
        // The Disconnect's own bytes (its sleep command): the one write the
        // port lets through while the Disconnect holds it.
        bool write(const char* bytes, int count) const;

    private:
        TDeviceGuard device_;
    };
    // The device base's part of a Disconnect, run inside a span: empties the
    // queue, saves or asks about what was collected, stops the raw capture
    // and closes the port. Does nothing when the port is not open or when it
    // is already running further up the stack.
    void closeConnection();
    // Asked where a Disconnect begins, before its first byte: true (the user
    // told) when it would run inside some instrument's work that must run to
    // its end. Its Sleep would go out inside that work, its pause and its
    // questions would hold it still, and on the instrument doing that work
    // it would cut it.
    bool disconnectRefusedInsideWorkThatMustEnd() const;
    // For a destructor: a device deleted during its own Disconnect finishes
    // that Disconnect here, since the one under way never touches it again.
    void endDisconnectUnderWay();

    // The command's bytes have just gone out whole on the open line, before
    // any wait for its reply: the family learns what the instrument was
    // really told (a write to a closed or failing line never reaches here).
    virtual void commandWritten(TCommand* /*command*/, QByteArrayView /*bytes*/) { }
    // A line of the program's own in the terminal window (and the debug log):
    // what the user must know about the stream, such as a record lost.
    void noteInTerminal(const QString& line);
    // Inside a hand-over from the reader thread: a wait there could never end.
    bool inHandover() const { return handoverDepth_ > 0; }
    // Asks the port's gate before anything is queued, written or waited on:
    // true while a Disconnect holds the port (the user is told).
    bool refusedByDisconnect();
    // The same for a file transfer, which then never starts: the user has
    // been told why, the transfer returns false, and the caller adds no
    // message of its own (the progress window, which may be showing another
    // device's transfer, is not touched). Refused too while some
    // instrument's work must run to its end (refusedWhileWorkMustEnd).
    bool transferRefusedByDisconnect();
    // Held by the family around work that must run to its end (see
    // workThatMustEnd), from its first step to its last, however it ends
    // (an exception included): it marks how deeply that work's own code is
    // nested in waits. Whatever runs deeper runs from an event served in one
    // of its waits, and reaches no instrument (`refusedInsideWorkThatMustEnd`,
    // `refusesWrite`): the work's own steps alone go out.
    class MustEndSpan {
    public:
        explicit MustEndSpan(TDevice& device);
        ~MustEndSpan();
        MustEndSpan(const MustEndSpan&) = delete;
        MustEndSpan& operator=(const MustEndSpan&) = delete;

    private:
        TDeviceGuard device_;
    };
    // The device whose work that must run to its end the code running now
    // runs inside; none when it runs inside no such work.
    static const TDevice* workThatMustEndAround();
    // Whether a transfer started on `transferPort` can still go on: the
    // device is still attached to it and it is open.
    bool isTransferPortOpen(const TPort* transferPort) const;
    // The message for a transfer that a closing port ended.
    static QString transferPortClosedText(const QString& portName, const QString& path);
    // Transfers ended by cancelTransfer so far: a transfer's wait compares the
    // count before and after it to learn that the user (or the program) ended it.
    int transfersCancelled() const { return transfersCancelled_; }
    // A family's own transfer was ended by its cancelTransfer.
    void noteTransferCancelled() { ++transfersCancelled_; }
    // Forgets every command still pending on the port, keeping the family's
    // listener.
    void dropPendingCommands();
    // The family's protocol cancel of a transfer has just gone out on the open
    // line. The instrument still sends the rest of what was on its way (a
    // block in flight), then answers the cancel with its prompt. Until it has
    // (the prompt seen and the line quiet), or the line has stayed silent, or
    // a few seconds have passed, what arrives is shown in the terminal but is
    // no reply of anything, and the next command waits at the one place every
    // command is sent from: nothing of the cancelled transfer ends a command
    // or prefixes one. What ends every wait (`endWaits`) ends a command's wait
    // for it, and the command does not go; the port closing or changing and
    // `endAnswerToCancel` end the wait for the answer itself.
    void awaitAnswerToCancel(const QByteArray& prompt);
    // Stops waiting for that answer: a fresh start of the line (the port just
    // opened, the instrument identified) has nothing of the old transfer left.
    void endAnswerToCancel() { finishAnswerToCancel(true); }
    // Takes every graph off the list and out of the sets this device feeds,
    // then drops the list. A family calls it first in its destructor, while
    // its own parts still answer the sets.
    void detachGraphs();

private:
    // The port is an open serial port, a Disconnect closing it or not.
    bool hasOpenComPort() const;
    // What the port hands its bytes to: it counts the hand-over before the
    // family's handler runs, so a wait anywhere inside one is refused.
    class HandoverEntry : public IDataHandler {
    public:
        explicit HandoverEntry(TDevice& device) : device_(device) { }
        void handleData(const uint8_t* bytes, int length, int code) override;

    private:
        TDevice& device_;
    };

    void makeBaseCommands();
    void armWait(TCommand* command);
    int awaitReply(TCommand* command, bool armed);
    int transmit(TCommand* command, const char* bytes, int length, bool wait, bool armed);
    bool takesCommands() const;
    // The code running now runs inside this device's work that must run to
    // its end: from an event served in one of its waits.
    bool insideOwnWorkThatMustEnd() const;
    // The gate of every command for a serial line while some instrument's
    // work must run to its end and the code running now runs inside it:
    // refused (the user told, unless in a hand-over) for that instrument,
    // and for any other unless it only goes on or ends what already runs
    // there (a hand-over's answer, the end of its transfer, a Stop).
    bool refusedInsideWorkThatMustEnd(const TCommand* command);
    // A running transfer ended by a Stop or by the roads that end every wait.
    void endTransfer();
    void handleDownloadBlock(const uint8_t* bytes, int length);
    // Whether the answer to a cancel has come (or its wait is over for
    // another reason); once it is, the wait ends here.
    bool answerToCancelOver();
    void finishAnswerToCancel(bool listen);
    void noteAnswerToCancel(const uint8_t* bytes, int length);
    // Holds the next command until the answer to a cancel has come. False
    // when the command is not to go: what ends every wait (Exit, another
    // desktop file, the device deleted) ended this one, or a Disconnect began
    // meanwhile (the user told).
    bool mayGoAfterCancel();
    // Whether the listing under way has ended (or its wait is over for
    // another reason); once it has, it is forgotten here.
    bool listingOver();
    void noteListing(const uint8_t* bytes, int length, int code);
    // Holds the next command until the listing under way has ended; the
    // listing's own steps and what a hand-over sends go at once. False as
    // for `mayGoAfterCancel`.
    bool mayGoAfterListing(const TCommand* command);
    // Holds the command asked, serving events, until `lineFree` says the line
    // is the command's; false when what ends every wait came first or a
    // Disconnect began meanwhile (the user told).
    bool holdUntil(const std::function<bool()>& lineFree);
    void expectDownloadEnd();
    void handleDownloadEnd(const uint8_t* bytes, int length, int code);
    void handleUploadPrompt(int promptLength);
    int readUploadLine(char* line);
    void finishUpload();
    void stopDownload();
    void stopUpload();
    void stopScript();
    void refreshAllIcons();
    static QStringList widenWildcards(const QStringList& paths);
    // Whether a replay of `path` left any record in a data set.
    static bool holdsRecordsFrom(const QString& path);
    static void tellNoRecords(const QString& path);
    void showInTerminal(const uint8_t* bytes, int length, int code);
    bool runProgressModally();
    bool waitEndedUnreported(TCommand* command, TPort* waitPort) const;
    void releaseDisconnectingPort();

    std::vector<std::unique_ptr<TCommand>> baseCommands_;
    int handoverDepth_ = 0;
    int portClosingReporters_ = 0; // operations under way that report a closing port
    int linesLost_ = 0;
    int disconnectsBegun_ = 0;
    int inUse_ = 0; // InUse held
    // Set by endWaits, cleared by resumeWaits (see there).
    bool waitsEnding_ = false;
    bool breakRunning_ = false; // a Long Break Reset holds the line, for as long as its wait runs
    std::unique_ptr<TPort::Hold> disconnectHold_; // the Disconnect under way holds its port
    // The user has heard during this Disconnect that it refuses what they
    // asked for. Cleared where the hold goes, which every end of a Disconnect
    // passes: its normal end, an exception (the span's destructor), a line
    // lost in its waits (which only closes the port sooner), the device
    // deleted meanwhile (its destructor ends the Disconnect).
    bool toldDisconnecting_ = false;
    // Set by a MustEndSpan to the wait depth of the work's own code, and
    // cleared where the span goes, however the work ends.
    std::optional<int> mustEndDepth_;
    // The user has heard during that work that a byte typed was refused;
    // cleared with the depth, and set afresh by the next span.
    bool toldMustEnd_ = false;
    bool endingTransfer_ = false; // endTransfer runs
    bool closingConnection_ = false;
    HandoverEntry handoverEntry_{*this};
    TCommand* armedCommand_ = nullptr; // armed before sending; its wait has not begun
    // The download's end: its last block waits here until the prompt that
    // must follow it at once has come.
    bool downloadEnding_ = false;
    bool transferComplete_ = false;
    QByteArray heldBlock_;
    QByteArray endLineBreak_; // plain bytes after the last block: at most the prompt's CR LF
    QString transferPath_;
    QString transferFault_;      // shown once the transfer's window has closed
    int transferWriteError_ = 0; // errno of the download write that failed, shown likewise
    int transferReadError_ = 0;  // errno of the upload read that failed, shown likewise
    // The transfer whose wait runs now. Set by receiveFile, sendFile,
    // sendScript and sendRawFile for their wait and put back by them however
    // it ends; cancelTransfer and a transfer's own end (complete, failed, its
    // port gone) clear it first.
    enum class Transfer { None, Download, Upload, Script, Raw };
    Transfer transferKind_ = Transfer::None;
    std::optional<ReplacingFile>* runningDownload_ = nullptr; // the part of the running download
    int transfersCancelled_ = 0;
    // Started anew by each transfer; a cancel, a finish or a fault ends it.
    TransferProgress transferProgress_;
    int transferLines_ = 0; // lines of the running upload or script that went out whole
    // The wait for the instrument's answer to a cancel (awaitAnswerToCancel).
    // Set by that, and cleared where the wait ends: the answer come, the line
    // silent or the time up (checked on every hand-over, by the next command
    // and by its timer), the port closed or changed, the line lost, the port
    // opened again (the family's initialize) and the device going (Exit,
    // another desktop file, the device deleted).
    struct CancelAnswer {
        QByteArray prompt;
        QByteArray tail; // the last bytes, where a prompt cut between pieces is found
        bool promptSeen = false;
        const TPort* port = nullptr;
        QElapsedTimer since;     // the cancel went out
        QElapsedTimer quiet;     // the last byte came
        bool toldTyping = false; // the user heard that what they type is refused meanwhile
    };
    std::optional<CancelAnswer> cancelAnswer_;
    // A listing (Get Directory) is a chain of replies, each step queued as
    // the one before is handed over, and the instrument ends it with its
    // prompt after the free-space line. That prompt is no step's reply: a
    // command written before it comes would take it for the end of its own
    // reply (an Acquire ended before its frames). Set when a Get Directory
    // has gone out whole; cleared once the prompt has come after the
    // listing's last line, a step timed out, the line stayed silent for the
    // listing's time-out, the port closed, changed or opened again
    // (`endListing`), or the line was lost.
    struct ListingUnderWay {
        const TPort* port = nullptr;
        bool linesEnded = false; // the free-space line came: the prompt is next
        QByteArray tail;         // where a prompt cut between pieces is found
        QElapsedTimer quiet;     // the last byte came
    };
    std::optional<ListingUnderWay> listing_;
    std::unique_ptr<QTimer> cancelAnswerTimer_;
};

// A message box without an icon.
void plainMessage(const QString& text);

// Valid as a file name on this computer: no separators, "..", ":" or control
// bytes. Names that come from the instrument are checked before use.
bool isSafeInstrumentFileName(const QString& name);

} // namespace lumora
