// XMODEM (checksum, CRC, 1K) and YMODEM batch reception. The receiver is no
// protocol engine of its own: every step is a queued command whose reply
// patterns cut whole blocks out of the stream, so the port's queue and reader
// thread deliver blocks, ends and time-outs, and the receiver only reacts to
// them on the main thread.
#pragma once

#include "link/CommandClasses.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace lumora {

class IProgress;
class ReplacingFile;

// What the receiver needs from the device whose port carries the transfer.
class ITransferLink {
public:
    virtual ~ITransferLink() = default;
    // Queues `command` on the port when it has reply patterns (so that its
    // reply comes back to the receiver), then writes the given bytes when
    // length > 0, else the command's own bytes. No command: only writes.
    virtual void sendCommand(TCommand* command, const uint8_t* bytes, int length) = 0;
    // The user's Cancel, seen by the receiver at a block or a time-out. An
    // owner whose own wait stands behind the transfer ends it there, as it
    // ends it at any other cancel (by `TXYModem::cancel`), so that the wait
    // knows the transfer was cancelled whichever saw the Cancel first, and
    // tells the user once. False: the receiver ends it itself and says so.
    virtual bool endTransferAtUsersCancel() { return false; }
};

class TXYModem : public IDataHandler, public ICommandHandler {
public:
    enum CommandId : int {
        xyFirstId = 9000,
        xySelectFile = 9001,
        xySelectDir = 9002,
        xyCancel = 9003,
        xyXReceive = 9004,  // checksum blocks
        xyXReceiveC = 9005, // CRC blocks, 128 or 1024 bytes
        xyXEnd = 9006,      // reply id only: end of an XMODEM file
        xyYReceive = 9007,  // YMODEM header
        xyYAck = 9008,      // YMODEM data block
        xyYEnd = 9009,      // reply id only: end of a YMODEM file
        xyLastId = 9009,
    };
    static constexpr int maxRetries = 10;

    explicit TXYModem(ITransferLink* owner);
    ~TXYModem() override;
    TXYModem(const TXYModem&) = delete;
    TXYModem& operator=(const TXYModem&) = delete;

    // ICommandHandler: 9004, 9005 and 9007 start a transfer, 9003 cancels it.
    void executeCommand(TCommand* command) override;
    QByteArray buildCommand(TCommand* command, const QString& argument1, const QString& argument2,
        int* number, int* length) override;
    int getFirstCommandId() const override { return xyFirstId; }
    int getLastCommandId() const override { return xyLastId; }

    // IDataHandler: blocks, ends and time-outs of the receiver's commands.
    void handleData(const uint8_t* bytes, int length, int code) override;

    // The receiver's own commands (9001 ... 9008), for the owner to run.
    TCommand* command(int id) const;

    void setFileName(const QString& fileName) { fileName_ = fileName; }
    // The name the user knows the file by, where it is received somewhere
    // else first (a calibration into its private folder): the progress window
    // and every box of the receive name it instead of the file written. Empty:
    // the file written. The owner that sets it clears it at every end of its
    // receive, so a receive the instrument starts later names its own file.
    void setShownName(const QString& shownName) { shownName_ = shownName; }
    // The progress of the owner's transfer, which the receiver reports to and
    // whose outcome (finished, cancelled) it sets; none: the shared window.
    void setProgress(IProgress* progress) { progress_ = progress; }
    void setDirectory(const QString& directory) { directory_ = directory; }
    void setOverwrite(bool overwrite) { overwrite_ = overwrite; }
    void setSetFileDate(bool setFileDate) { setFileDate_ = setFileDate; }
    bool selectFile();
    bool selectDirectory();
    // The link is gone: the transfer ends here, its file closed as it stands,
    // without a word to the sender and without a message (the owner says why).
    void abandon();
    // The owner ends the running transfer now (a Stop, a Cancel, the device
    // going): the sender hears the cancel at once, the part received goes,
    // and nothing more is written for this transfer. No message: the owner
    // tells the user.
    void cancel();
    // Ends a batch whose last file came whole (its end not yet confirmed by
    // the sender's empty header): the sender hears the cancel, and the last
    // file's outcome stands.
    void endBatch();

    // Block checks; a good block advances `expectedBlock`.
    static bool checkBlockSum(const uint8_t* block, int length, uint8_t& expectedBlock);
    static bool checkBlockCrc(const uint8_t* block, int length, uint8_t& expectedBlock, int dataLength);

    // The file name of a YMODEM header reduced to a name safe to create in the
    // target folder: its last path component; empty when refused (empty, ".",
    // "..", or control bytes in it).
    static QString safeFileName(const QByteArray& headerName);
    // The modification time a YMODEM header's seconds stand for.
    static QDateTime headerTimeStamp(int64_t seconds);

    const QString& fileName() const { return fileName_; }
    const QString& shownName() const { return shownName_; }
    const QString& directory() const { return directory_; }
    bool overwrite() const { return overwrite_; }
    bool setFileDate() const { return setFileDate_; }
    int retries() const { return retries_; }
    uint8_t expectedBlock() const { return expectedBlock_; }
    int64_t fileSize() const { return fileSize_; }
    int64_t fileTime() const { return fileTime_; }
    bool isFileOpen() const { return file_ != nullptr; }
    bool isActive() const { return active_; }

private:
    enum class Block { Good, Repeat, Bad };
    static Block classifySum(const uint8_t* block, int length, uint8_t expectedBlock);
    static Block classifyCrc(
        const uint8_t* block, int length, uint8_t expectedBlock, int dataLength, bool logFaults);

    void startXModem(TCommand* receiveCommand);
    void startYModem();
    void cancelTransfer();
    void endAtUsersCancel();
    void failTransfer(bool timedOut);
    void sendCancel();
    void send(TCommand* command, const uint8_t* bytes, int length);
    void failureStep(const uint8_t* reply, int replyLength, TCommand* command, bool timedOut);
    bool cancelledByUser();

    void receiveXBlock(const uint8_t* bytes, int length, TCommand* command);
    void receiveXEnd(const uint8_t* bytes, int length);
    bool confirmEnd(TCommand* command);
    void receiveYHeader(const uint8_t* bytes, int length);
    void receiveYBlock(const uint8_t* bytes, int length, bool answerOwed);
    void answerRepeat(bool answerOwed);
    void receiveYEnd();
    bool openTarget(const QString& question);
    void closeTarget();
    int commitTarget();
    void abortFile(int error);
    void refuseFile(int error);
    bool writeTarget(const uint8_t* bytes, size_t count);
    void readHeaderFields(const uint8_t* fields, int length);
    QString shownPath() const; // the file as the user's texts name it
    IProgress& progress() const;

    ITransferLink* owner_;
    IProgress* progress_ = nullptr;
    int retries_ = 0;
    uint8_t expectedBlock_ = 0;
    QString fileName_;
    QString shownName_;
    QString directory_;
    int64_t fileSize_ = 0; // bytes still expected by the header's length
    bool sizeKnown_ = false;
    int64_t fileTime_ = 0;
    FILE* file_ = nullptr;                  // writes into target_'s new file
    std::unique_ptr<ReplacingFile> target_; // takes the file's name only once whole
    QString keptCopy_; // a failed commit's copy of the file's earlier contents, for its message
    bool setFileDate_ = true;
    bool overwrite_ = false;
    bool active_ = false;             // a transfer is running: hand-overs are answered
    bool blockReceived_ = false;      // since the start: only then can a block be a repeat
    bool endAsked_ = false;           // the first EOT was answered with NAK
    bool headerAnsweredLast_ = false; // YMODEM: the block answered last is the header (ACK "C")
    // YMODEM: how a repeat of the block answered last is answered. After an
    // ACK the first repeat may have crossed it: it waits for what follows
    // (a repeat of it in the very next hand-over is owed the answer). After
    // a NAK the repeat is the one asked for.
    enum class Repeat : uint8_t { AnswerAtOnce, AnswerAfterNext, AnswerOwed };
    Repeat repeat_ = Repeat::AnswerAtOnce;
    TCommand* currentXCommand_ = nullptr; // the XMODEM command of the running transfer

    std::unique_ptr<TCommand> selectFileCommand_;
    std::unique_ptr<TCommand> selectDirCommand_;
    std::unique_ptr<TCommand> cancelCommand_;
    std::unique_ptr<TCommand> xReceiveCommand_;
    std::unique_ptr<TCommand> xReceiveCCommand_;
    std::unique_ptr<TCommand> yReceiveCommand_;
    std::unique_ptr<TCommand> yAckCommand_;
    std::unique_ptr<TCommand> yWaitCommand_; // waits for a YMODEM block, writing nothing
};

} // namespace lumora
