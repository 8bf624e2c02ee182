// A scriptable stand-in for the instrument at the far end of the serial link:
// a Nereon controller running PicoDOS with its TOM8 monitor. It owns the master
// side of a pseudo-terminal and answers, on its own thread, whatever the code
// under test writes to the slave side (portPath()).
//
// What it speaks:
// - wake-up: each 0x03 is answered with the wake reply ("Ready" by default);
// - PicoDOS at the "Nereon>" prompt: "ID", "Dir", "Type <name>, 0" (the file's
//   bytes follow the echo), "Capture <name>" (lines up to 0x1A, each answered
//   with "Capture>"), "Ren <old> <new>", "Del <name>", "Baud <rate>" (answers,
//   then listens at the new rate), "tom8" (to the monitor);
//   typed characters are echoed, a CR as CR LF, as a terminal would;
// - the TOM8 monitor: "tom8" (its banner mentions "help"), "Lo ;B3" (S-records
//   at 57600 baud until "%" at the monitor's rate), "G" (the flash-key menu,
//   answered with "E" or "P"), "Y" (write the loaded firmware), "G 0" (reset).
//
// The instrument listens at one baud rate (setBaud); bytes that arrive while
// the pseudo-terminal is set to another rate are recorded but not understood,
// as line noise would be. Every byte received is recorded with the rate the
// terminal was set to when it arrived (segments()).
//
// A test can make it fall silent, answer late, garble its replies, ignore
// wake-ups, or vanish altogether (the master side closes).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumora::test {

class InstrumentSimulator {
public:
    // Bytes received in one run at one terminal speed.
    struct Segment {
        int baud = 0;
        QByteArray bytes;
    };

    InstrumentSimulator();
    ~InstrumentSimulator();
    InstrumentSimulator(const InstrumentSimulator&) = delete;
    InstrumentSimulator& operator=(const InstrumentSimulator&) = delete;

    bool isOpen() const;      // the pseudo-terminal was created
    QString portPath() const; // the slave device the code under test opens

    // --- The instrument's identity and behaviour ---
    void setBaud(int baud); // the rate it understands (9600 at first)
    void setIdentity(const QByteArray& model, const QByteArray& serial); // "NX8", "NX0042"
    void setWakeReply(const QByteArray& reply); // text sent (between CR LFs) for each 0x03
    void ignoreWakeUps(int count);              // the next `count` wake-ups get no answer
    void setSilent(bool silent);                // answers nothing at all
    void setReplyDelay(int milliseconds);       // pause before every reply
    void garbleReplies(int count);              // the next `count` replies are mangled
    void setPromptDelay(int milliseconds);      // pause before a prompt that ends a transfer
    void loseByteOfNextFile(int index); // the next file sent lacks its byte at index, as after line noise
    void setFreeBytes(qint64 bytes);    // the "bytes free" of a listing
    // Sends a file's bytes at this pace (0: as fast as the terminal takes
    // them); a Ctrl-C received meanwhile stops the file, as on the instrument.
    void setLineRate(int bytesPerSecond);
    // Everything it sends goes at the pace of a serial line at this rate (ten
    // bits a byte), as the instrument's own output does: a YMODEM block is
    // still on its way when a cancel comes, and whatever the instrument reads
    // meanwhile waits until the block is out. 0: as fast as the terminal
    // takes them.
    void setPace(int baud);
    // Line noise: a stray byte among what the instrument sends, after about
    // every `everyBytes` bytes (between half and one and a half times that,
    // the stray bytes a "?" now and then). 0: a clean line.
    void setNoise(int everyBytes);
    void setFlashKeyImage(const QByteArray& image); // a load equal to this is the flash-key program
    // Answers a PicoDOS command line (without its CR) that the simulator does
    // not know itself; returning false falls back to the built-in behaviour.
    using CommandHook = std::function<bool(const QByteArray& line, QByteArray& reply)>;
    void setCommandHook(CommandHook hook);
    CommandHook commandHook() const; // the one installed, so another can chain to it
    // Sees every byte at the instrument's rate before the instrument does;
    // returning true keeps it from the instrument (a protocol in progress).
    using ByteHook = std::function<bool(char byte)>;
    void setByteHook(ByteHook hook);
    // Sees every command line as it arrived (without its CR, control bytes and
    // all), before it is answered: a log of what the instrument was told.
    using LineObserver = std::function<void(const QByteArray& line)>;
    void setLineObserver(LineObserver observer);

    // Only on the instrument's own thread (from a hook): the bytes already
    // received that it has not read yet, in their order. They arrived before
    // whatever it sends next; it still reads them afterwards.
    QByteArray inputAhead();

    // --- Scripted output and failure ---
    void send(const QByteArray& bytes); // unsolicited output, written at once
    void vanish();                      // closes the master: the port is gone

    // --- The instrument's file system (an in-memory map, names as given) ---
    void putFile(const QString& name, const QByteArray& contents);
    bool hasFile(const QString& name) const;
    QByteArray file(const QString& name) const;
    QStringList fileNames() const;
    // The listing dates the file so ("yy-mm-dd hh:mm") rather than "26-12-14 10:15".
    void setFileDate(const QString& name, const QByteArray& date);
    // A listing line for a name column of 12 characters, as given (a name no file has).
    void addListingLine(const QByteArray& nameColumn, const QByteArray& size, const QByteArray& date);

    // --- What it saw ---
    std::vector<Segment> segments() const; // every byte received, grouped by speed
    QByteArray receivedAt(int baud) const; // all bytes received at that speed
    QByteArray received() const;           // all bytes received
    QStringList commandLines() const;      // PicoDOS and monitor lines understood
    int wakeUpsReceived() const;           // 0x03 bytes at the instrument's rate
    std::vector<int> wakeUpBauds() const;  // terminal speed of every 0x03 received
    void clearRecord();

    // Monitor state after an upgrade.
    bool flashUnlocked() const;
    QByteArray flashImage() const; // the firmware last written to flash
    int resets() const;            // "G 0" commands seen

    // Waits (up to `timeout`) until `condition` holds over the received bytes.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

private:
    enum class Mode { PicoDos, Capture, Monitor, Loading, FlashKeyMenu, FlashQuestion };

    void run();
    void handleByte(char byte, int terminalBaud);
    void handleReading(); // every byte of reading_, in turn
    void handlePicoDosLine(const QByteArray& line);
    void handleMonitorLine(const QByteArray& line);
    void finishLoad();
    void reply(QByteArray text);                     // delayed, maybe garbled, then written
    bool sendInterruptibly(const QByteArray& bytes); // false when a Ctrl-C stopped it
    void prompt();                                   // CR LF and "Nereon>"
    void writeOut(const QByteArray& bytes);          // to the master, at the pace set
    void writeNow(const char* bytes, qsizetype n);   // straight to the master (ioMutex_ held)
    QByteArray withNoise(const QByteArray& bytes);   // ioMutex_ held
    QByteArray directoryListing() const;
    int terminalBaud() const;
    void record(char byte, int baud);
    void awaitHookCalls(std::unique_lock<std::mutex>& lock); // lock held on mutex_
    void endHookCall();

    int master_ = -1;
    int wakePipe_[2] = {-1, -1};
    QString slavePath_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    bool vanishRequested_ = false; // guarded by mutex_

    mutable std::mutex mutex_;
    std::mutex ioMutex_; // serialises writes to the master and its closing
    mutable std::condition_variable changed_;
    // Behaviour (guarded by mutex_).
    int baud_ = 9600;
    QByteArray model_ = "NX8";
    QByteArray serial_ = "NX0042";
    QByteArray wakeReply_ = "Ready";
    int ignoreWakeUps_ = 0;
    bool silent_ = false;
    int replyDelayMs_ = 0;
    int lineRate_ = 0;
    std::atomic<int> paceBaud_{0}; // read by every write, whichever thread writes
    // Line noise (guarded by ioMutex_, as every write holds it).
    int noiseEvery_ = 0;
    qint64 untilNoise_ = 0;
    uint32_t noiseSeed_ = 12345;
    int promptDelayMs_ = 0;
    int lostByte_ = -1;
    int garble_ = 0;
    qint64 freeBytes_ = 1234567;
    QByteArray flashKeyImage_;
    CommandHook hook_;
    ByteHook byteHook_;
    LineObserver lineObserver_;
    int hookCalls_ = 0; // hooks and observers running on the simulator's thread
    std::map<QString, QByteArray> files_;
    std::map<QString, QByteArray> fileDates_; // by file key
    QList<QByteArray> extraListingLines_;
    // Record.
    std::vector<Segment> segments_;
    QStringList lines_;
    int wakeUps_ = 0;
    std::vector<int> wakeUpBauds_;
    // Instrument state (thread only, read under mutex_ by the accessors).
    Mode mode_ = Mode::PicoDos;
    QByteArray line_;
    QByteArray pendingInput_; // read while sending, handled afterwards
    QByteArray reading_;      // what the thread read last, handled byte by byte
    qsizetype readingAt_ = 0; // the next byte of it to handle
    QString captureName_;
    QByteArray captureData_;
    QByteArray loadData_;
    bool loadedFlashKey_ = false;
    bool flashUnlocked_ = false;
    QByteArray flashImage_;
    int resets_ = 0;
};

} // namespace lumora::test
