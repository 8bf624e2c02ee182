// The Nereon radiometer: the device the desktop creates for the family. It
// brings a freshly opened instrument up, keeps its command table, composes and
// performs its commands, follows its reply stream (text lines and binary
// frames) into records and hands each record to its channel's data set; it
// also replays recorded data files through the same road and loads its
// calibration from the PC or from the instrument.
#pragma once

#include "devices/Tattletale8.h"
#include "link/Xymodem.h"
#include "nereon/Calibration.h"

#include <QElapsedTimer>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace lumora {

class StagedCalibration;

class TNereonCal;
class TNereonIDInfo;
class TNereonSettings;
class TDataCollection;
struct TNXRecord;

// Command and reply ids of the family (the range is 11000 to 11131).
enum NereonId : int {
    nxFirstId = 11000,
    nxInitCommand = 11005,
    nxDataLine3 = 11006,
    nxDataLine4 = 11007,
    nxStartSample = 11008,
    nxGetHeader2 = 11009,
    nxChannelLine = 11010,
    nxGetHeader3 = 11012,
    nxWavelengthList = 11013,
    nxNumericHeader = 11014,
    // "Sending:" that no command of the program's awaited: a send typed at
    // the instrument's prompt (the listener's pattern).
    nxSendingUnasked = 11015,
    nxSampleHeader = 11016,
    nxChannelHeader = 11017,
    nxGetText = 11018,
    nxGetDatText = 11019,
    nxGetTransposed = 11020,
    nxGetBinary = 11021,
    nxBlock16 = 11022,
    nxBlockFloat = 11023,
    nxPrompt = 11024,
    nxAutoParams = 11025,
    nxChangingBaud = 11034,
    nxBaudAnnounced = 11035,
    nxBaudQuiet = 11036,
    nxHitReturn = 11037,
    nxFiltParams = 11042,
    nxID = 11049,
    nxIntParams = 11056,
    nxIntParamsAcquire = 11062,
    nxLogparams = 11065,
    nxLogparamsAcquire = 11072,
    nxSaveParams = 11075,
    nxShowCal = 11077,
    nxCalSource = 11078,
    nxVer = 11082,
    nxSleep = 11093,
    nxTimes = 11095,
    nxTimes2 = 11096,
    nxAcquire = 11097,
    nxAborted = 11098,
    nxLog = 11105,
    nxShutter = 11110,
    nxXS = 11120,
    nxXR = 11121,
    nxYS = 11122,
    nxYR = 11123,
    nxLastId = 11131,
};

// The script commands of the instrument's menu.
enum NereonScriptId : int {
    nxNewScript = 1031,
    nxOpenScript = 1032,
    nxRunScript = 1033,
    nxStopScript = 1034,
};

// The windows and prompts a Nereon opens, seen from the core; the desktop
// installs them. Without them the device goes on as if each was cancelled.
struct TNereonWindows {
    // The setup dialog for one parameter set (not modal).
    std::function<void(class TNereon* device, TNereonSettings* settings, bool logging)> showSetup;
    // The date/time dialog: shown modally after its "Date" query was sent.
    std::function<void(class TNereon* device, const QString& format)> prepareDateTime;
    std::function<void()> runDateTime;
    std::function<void(const QString& text)> setDeviceDate;
    std::function<void(const QString& text)> setDeviceTime;
    // The baud-rate dialog: false unless OK; gives the rate and the "Force new baud rate" choice.
    std::function<bool(class TNereon* device, int& rate, bool& force)> chooseBaud;
    // Stores the association of a downloaded calibration file (default: the
    // settings store's); false when the file does not load and is not stored.
    std::function<bool(const QString& type, const QString& serial, const QString& path)> setCalAssociation;
    // Script editor actions: nxNewScript or nxOpenScript.
    std::function<void(class TNereon* device, int action)> scriptEditor;
};
TNereonWindows& nereonWindows();

class TNereon : public TTattletale8, public ICalibrationSource, public ITransferLink {
public:
    TNereon();
    ~TNereon() override;

    // ---- the device base's operations
    void loadSettings(IniFile& file, bool dataFileDevice) override;
    void saveSettings(IniFile& file) override;
    void handleData(const uint8_t* bytes, int length, int code) override;
    QByteArray promptText() const override { return QByteArrayLiteral("Nereon>"); }
    void executeCommand(TCommand* command) override;
    int getFirstCommandId() const override { return nxFirstId; }
    int getLastCommandId() const override { return nxLastId; }
    void initialize(bool loadCalibrationFromInstrument, bool identified) override;
    void loadCalibration() override { }
    int getAcquisitionLimit() override;
    void disconnect() override;
    bool receiveFile(const QString& localPath, int size, bool overwrite) override;
    bool isTransferring() const override;
    // A collection is stopped as Stop stops it before the waits end.
    void endWaits() override;
    void cancelTransfer() override;
    void lineLost() override;
    void stopRunningScript() override;
    bool prepareFirmwareUpgrade(const QString& firmwareFile) override;
    QByteArray buildCommand(
        TCommand* command, const QString& text1, const QString& text2, int* number, int* length) override;

    // The model as the data files name it ("Nereon-5" for "NX5"), so that a
    // capture and the data of one instrument read alike.
    QString captureDeviceType() const override { return deviceTypeName(model); }

    // ---- ICalibrationSource
    QString getDeviceType() const override { return deviceType; }
    std::unique_ptr<TCalibration> loadCalibration(const QString& fileName, const QString& serial) override;

    // ---- ITransferLink (the YMODEM receiver's bytes)
    void sendCommand(TCommand* command, const uint8_t* bytes, int length) override;
    using TTattletale8::sendCommand;
    bool endTransferAtUsersCancel() override;

    void createCommands();
    void createDataCollections(TNereonCal* calibration, TDataCollection* list);
    // Downloads the instrument's calibration file into the calibration folder
    // and associates it; false when it did not (a file that does not load
    // leaves the earlier file and association as they were).
    bool loadCalibrationFromInstrument(bool askName);
    void changeBaud(int baud);
    // After a collection command's wait: one whose port has closed can no
    // longer end by the instrument's answer, so the device stops waiting for it.
    void endCollectionOnClosedPort();
    // Hands the working record to its channel's data set.
    void storeRecord(bool forceCalibration, bool keepTemplate);
    static QString deviceTypeName(const QString& code);

    // A name from the instrument reduced to a plain 8.3 base name: no
    // folders, drive, "..", or control bytes; empty when nothing is left.
    static QString plainBaseName(const QString& name);
    // A serial fit to name a data source or a file: printable, without
    // separators, ":" or "..".
    static QString safeSerial(const QString& serial);
    // A text spliced into a reply pattern, its "%" doubled.
    static QByteArray patternText(const QString& text);

    // ---- fields (names as the family knows them)
    bool explorerListing = true;
    int32_t calFileSize = 0;
    QString calFileName;
    TNXRecord* workingRecord = nullptr;
    std::vector<TNXRecord*> transposedRecords;
    int32_t transposedCount = 0;
    int32_t channelCount = 5;
    std::unique_ptr<TXYModem> xyModem;
    bool askForDirectory = true;
    int32_t valuesRemaining = 0;
    uint16_t runningCrc = 0;
    uint16_t lastCrc = 0;
    double lastTime = 0;
    char lastChannel = 0;
    bool crcMode = false;
    bool crcOk = false;
    bool wavelengthList = false;
    QString entryName;
    QString entryTime;
    int32_t pendingBaud = 0;
    bool autoLoadCalibration = true;
    std::function<void(int32_t)> sampleCallback;
    int32_t sampleCounter = 0;
    QString configuration;
    int32_t timingConstant = 0;
    QString specAType;
    std::unique_ptr<TNereonSettings> loggingSettings;
    std::unique_ptr<TNereonSettings> acquisitionSettings;
    float firmwareVersion = 0;
    double nextAcquisition = 0;
    bool stopRequested = false;
    // Collections under way: a continuous run, or a single sample or log
    // whose reply is awaited. Counted for as long as the command runs, however
    // it ends.
    int collectionsRunning = 0;
    int32_t channelTimes[25] = {};
    TNereonIDInfo* nereonIdInfo = nullptr; // the device base owns it

    // Commands the device sends or re-queues itself (owned by the table).
    TCommand* nxCmdStartSample = nullptr;
    TCommand* nxCmdGetHeader2 = nullptr;
    TCommand* nxCmdGetHeader3 = nullptr;
    TCommand* nxCmdGetText = nullptr;
    TCommand* nxCmdGetTransposed = nullptr;
    TCommand* nxCmdGetDatText = nullptr;
    TCommand* nxCmdGetBinary = nullptr;
    TCommand* cmdAutoParams = nullptr;
    TCommand* cmdFiltParams = nullptr;
    TCommand* cmdID = nullptr;
    TCommand* cmdIntParams = nullptr;
    TCommand* cmdIntParamsAcquire = nullptr;
    TCommand* cmdLogparams = nullptr;
    TCommand* cmdLogparamsAcquire = nullptr;
    TCommand* cmdSaveParams = nullptr;
    TCommand* cmdVer = nullptr;
    TCommand* cmdAcquire = nullptr;
    TCommand* cmdLog = nullptr;
    TCommand* cmdShutter = nullptr;
    TCommand* cmdSleep = nullptr;
    TCommand* cmdTimes = nullptr;
    TCommand* cmdXS = nullptr;
    TCommand* cmdXR = nullptr;
    TCommand* cmdYS = nullptr;
    TCommand* cmdYR = nullptr;

    // Counts what the parser refused (for the tests and the debug log).
    int badFrames = 0;
    int shortValueLines = 0;

    // Removes the command's patterns and lets `add` give it new ones, under
    // the port's lock (the command may be queued).
    void editPatterns(TCommand* command, const std::function<void(TCommand*)>& add);

private:
    void transmitRaw(TCommand* command, const uint8_t* bytes, int length);
    // How a download of the calibration ended: associated; refused after the
    // user was told why (it does not load, could not be put in place, or no
    // file of its own was free for it); cancelled while it ran (which the
    // user was told of); or failed on the way (not found, broken).
    enum class CalibrationDownload { Associated, Refused, Cancelled, Failed };
    CalibrationDownload downloadCalibration(bool askName);
    // Receives the instrument's calibration file beside `path` and puts it
    // there, and associates it, only when it loads.
    CalibrationDownload placeCalibration(const QString& path);
    // The file on the PC that a calibration downloaded into `folder` goes to.
    QString calibrationTarget(const QString& folder) const;
    // Whether this instrument's association names a calibration file that is there.
    bool hasAssociatedCalibration() const;
    // Runs `action` once no hand-over of this device is under way (not from a
    // question asked inside one), unless the device is gone.
    void afterHandover(std::function<void()> action, int delayMs = 0);
    static constexpr int handoverRecheckMs = 50;
    // Gives a receive the instrument started a wait of its own (see there).
    void watchReceiveStartedHere();
    void watchReceive(int cancelledBefore);
    void tellIfRefused(const uint8_t* bytes, int length, int code);
    // Reply parser pieces.
    bool handleSettingsReply(const QByteArray& text, int code);
    bool handleOtherReply(const QByteArray& text, int code);
    bool handleDirectoryReply(const QByteArray& text, int code);
    bool handleTransferReply(const QByteArray& text, int code);
    // The one answer to the instrument's offer of a file, whoever asked for it.
    void answerOffer(bool xmodem, const QByteArray& text);
    // The send the line the instrument echoed before its offer asked for:
    // XS or YS, or none when the echo is of neither.
    QByteArray offerEchoedSend() const;
    bool handleDataPiece(const uint8_t* bytes, int length, int code, bool& pass);
    void queue(TCommand* command);

    // Data frames.
    void channelHeaderFrame(const uint8_t* bytes, int length);
    void sampleHeaderFrame(const uint8_t* bytes, int length, bool withChannelHeader);
    void valueBlock(const uint8_t* bytes, int length, bool floats);
    void promptAnswer();
    void answerPrompt(bool accepted);
    void answerWhenQuiet();
    bool frameAwaitsAnswer() const;
    // No frame awaits an answer any more: what was seen of it goes, its CRC
    // with it.
    void forgetFrame();
    void endPromptedRun();
    void reportDroppedFrame();
    void dataLineStart(const QByteArray& text, int code);
    void channelLine(const QByteArray& text);
    void wavelengthListLine(const QByteArray& text);
    void numericHeaderLine(const QByteArray& text);
    void valuesLine(const QByteArray& text);
    void restoreHeader3Patterns();
    double timeFromNumber(double value) const;
    double timeFromText(const QString& text) const;

    // Replay.
    void replayHeader(const QByteArray& text);
    void replayColumnHeadings(const QByteArray& text);
    void replayDataLine(const char* line, int length);
    void replayTransposedRow(const QByteArray& text);
    void parseTextRecord(const QStringList& row);
    void freeTransposedRecords();

    // Commands.
    void continuousAcquisition();
    void commandWritten(TCommand* command, QByteArrayView bytes) override;
    void setupParameters(bool logging);
    int sendText(TCommand* command, const char* text, bool wait);
    TCommand* addDirect(const QString& menu, const QString& caption, const char* text, int id, int timeoutMs);

    std::vector<std::unique_ptr<TCommand>> ownCommands_;
    // The receive whose wait runs now (receiveFile's, or watchReceive's for
    // one the instrument started), and the private folder of the calibration
    // it downloads: set by those and placeCalibration for their span and put
    // back by them however they end.
    bool receiving_ = false;
    // The instrument has offered a file and waits for the receiver while the
    // user chooses where it goes: set and cleared within that one hand-over
    // (cleared early by a cancel, which answers the offer).
    bool receiveOffered_ = false;
    // The file a cancel of the receive cut (empty: none was open, as between
    // the files of a batch or before the first), for the watch's message: the
    // cancel may come within moments of the file's start, before the watch
    // has looked. Set by every cancel of a receive; cleared when a watch
    // begins and once it has told the user.
    QString cancelledFile_;
    // A receive asked for was cancelled before the instrument offered its
    // file: the sender heard the cancel, so its offer, if it still comes, has
    // had its answer. Runs from that cancel; ended by the next offer, by the
    // next receive the program asks for, by a lost line and by the port
    // opening; an offer later than the send command's time-out is no answer
    // to it.
    QElapsedTimer offerAnswered_;
    StagedCalibration* staging_ = nullptr;
    // The name the user knows the received file by (a calibration is received
    // into its private folder): set by placeCalibration for its span.
    QString shownPath_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool directoryEnded_ = false;
    // The last bytes handed over, where a refusal and the echo of the line it
    // refuses are looked for (see tellIfRefused); kept short.
    QByteArray recentText_;
    // The last command lines the program wrote itself, newest last: a refused
    // line that is one of them is told. Each goes once told or pushed out.
    std::deque<QByteArray> linesWritten_;
    bool valuesLineLogged_ = false;
    std::vector<std::pair<const char*, const char*>> fields_; // of the data line being read
    int transposedPoints_ = 0;                                // point count of the transposed block's records
    bool promptedStream_ = false;                             // the instrument answers every CRC frame's "?"
    QByteArray headerText_;                                   // a replayed header still being read
    // A frame refused for its CRC: said once known lost (no "?" follows to
    // have it sent again, as in the unprompted CRC format).
    QString droppedFrame_;
    // The prompted handshake: every "?" that ends a frame gets one answer and
    // nothing else on the line gets one. A frame began since the last answer
    // (its channel header came); its value block ended (the answer is due at
    // the very next "?"); plain bytes since the last answer (a frame whose
    // header was cut comes as such, and begins where they hold the marker's
    // 0xC0 then); every byte handed over (a "?" followed
    // by more was none of the instrument's prompts). All but the byte count
    // are cleared (forgetFrame) by each answer, a Stop that went out, the run's end or
    // abort reply, the next run built, a closed or lost port and `initialize`.
    bool frameBegun_ = false;
    // The run the program started asked for the prompted format: a frame
    // there is always followed by its "?" (a stream of unprompted frames may
    // pause between frames). Set once the Acquire or Log is on the line.
    bool promptedRun_ = false;
    bool blockEnded_ = false;
    int plainSinceAnswer_ = 0;
    quint64 bytesSeen_ = 0;
    // A frame answered 'X' that has not come again: told when the run ends
    // without it (the instrument sends a refused frame again at once).
    QString refusedFrame_;
    std::unique_ptr<TCommand> nxCmdHeaderMore_; // catches the rest of such a header
    char fieldBuffer_[80] = {};
    // The byte of Stop Collection or Stop Script went out on the open line:
    // the instrument has aborted, and an answer to a frame of the stopped run
    // still arriving would be read as the start of its next command line, so
    // none is given. Set only once the byte was written (a Stop on a closed or
    // dying line never sets it). Cleared by the abort reply, by the next run
    // the program builds (Acquire, Log, Run Script), when the Stop's attempts
    // end without the abort reply, when the line is lost, and when the port
    // opens or the instrument is identified again: any later "?" belongs to a
    // run the Stop never reached (typed, sent from a form, the instrument's
    // own script) and is answered.
    bool stopSent_ = false;
};

// Registers the device type "Nereon" with the icon collection's device factory.
void registerNereonDeviceType();

} // namespace lumora
