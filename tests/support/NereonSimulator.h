// The Nereon's own protocol on top of the instrument simulator: parameter
// queries and settings, Acquire / Log / Start Log with their sample output in
// the four formats (prompted binary with CRC and the "?" / 'Y' 0x01 / 'X' 0x01
// handshake, binary with CRC, binary without CRC, ASCII), Stop by 0x03 (what
// follows it starts a command line, a late answer to a frame included), Sleep,
// ShowCal, a directory listing of one file, the YMODEM send of "YS" (CAN CAN
// cancels it, a Ctrl-C gives it up: "YMODEM batch failed"; data blocks of 128
// bytes (SOH) or 1024 bytes (STX), with line noise of their own) and
// scripts: a line naming a stored ".CMD" file runs its lines in turn, a
// prompted run's frames included, until the end or a Stop ("Script aborted.").
// Prompted output can go at the instrument's pace (byte by byte at its baud
// rate) and meet line noise: a stray byte ahead of a frame, a byte lost inside
// one, a bad CRC, a frame cut short.
//
// Sample values are a pure function of channel, sample and pixel
// (`countValue`), so tests can check stored records without the parser.
#pragma once

#include "InstrumentSimulator.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora::test {

class NereonSimulator {
public:
    // Output format codes of the instrument.
    enum Format : int { PromptedCrc = -2, BinaryCrc = -1, Binary = 0, Ascii = 1 };

    // What one sample's frames carry.
    struct Sample {
        QByteArray modelCode = "NX4"; // 3 or 4 characters
        QByteArray serial = "NX0042";
        int channel = 0; // 0 = A
        int sampleIndex = 0;
        int pixels = 16;
        int process = 0;              // above 1: float values
        int32_t seconds = 1700000000; // since 1970
        QByteArray channelName = "Ed";
        QByteArray units = "counts";
        int16_t filterWidth = 0;
        std::vector<float> values; // instead of countValue when not empty
        uint32_t intTime = 0;      // 0: 64 ms per channel number
    };

    explicit NereonSimulator(InstrumentSimulator& sim);
    ~NereonSimulator();

    void setPixels(int pixels);
    void setChannels(int channels);                // channels that answer, 1..9
    void setFrameSerial(const QByteArray& serial); // the serial written into frames
    // Every n-th frame goes out with a bad CRC (0: never); a prompted frame
    // is sent again when refused, an unprompted one is lost.
    void corruptEvery(int n);
    void truncateFrame(int n);                 // frame n (1-based) stops half-way, once
    void setCalSource(const QByteArray& text); // the "Cal Source:" reply's text
    void setGarbageBetweenFrames(bool on);
    // Every sample carries these values and integration time.
    void setFixedValues(const std::vector<float>& values, uint32_t intTime);
    // The next acquisitions' values, one set each (then the fixed values go on).
    void queueValues(const std::vector<float>& values);
    // A pause before each prompted frame (the line's pace for a frame).
    void setFrameInterval(int milliseconds);
    // A pause between a prompted frame and its "?" (the time a frame takes
    // on a slow line): a Stop sent meanwhile meets a frame still arriving.
    void setPromptPause(int milliseconds);
    // Prompted frames, their prompts and the run's end go out byte by byte at
    // this line rate (bits per second, ten bits a byte), as on the
    // instrument's line; 0: at once.
    void setPace(int baud);
    // Line noise on prompted output, by transmission (1-based, a frame sent
    // again counts anew), each once: `bytes` go out just ahead of
    // transmission n; transmission n lacks its byte at `index` (its "?" from
    // the frame's size on).
    void strayBeforeFrame(int n, const QByteArray& bytes);
    void loseByteOfFrame(int n, int index);
    // A pause before each YMODEM block of "YS" (a slow line's pace for a download).
    void setBlockInterval(int milliseconds);
    // The data blocks of "YS": 128 bytes (SOH) or 1024 bytes (STX); the header
    // and the batch's empty end always go in 128.
    void setYModemBlockSize(int bytes);
    // Line noise inside a "YS" download, on the first transmission of data
    // block n (1-based), each once: `bytes` go out just ahead of it (after
    // the answer to the block before); it lacks its byte at `index`, so the
    // receiver waits for a byte that never comes and the block goes again
    // after its NAK.
    void strayBeforeYModemBlock(int n, const QByteArray& bytes);
    void loseByteOfYModemBlock(int n, int index);
    int ymodemBlocksSent() const { return yBlocksSent_; }
    // Frame n (1-based) stops half-way and the instrument vanishes.
    void vanishAtFrame(int n);
    // Files the instrument lists and sends ("Dir", "YS"); names without case.
    void putFile(const QString& name, const QByteArray& contents);
    // A YMODEM send stalls after data block n (its ACK is left unanswered), as
    // when the line fails mid-file; 0: never.
    void stallYModemAfter(int block);
    bool yModemStalled() const { return yStalled_.load(); }
    // The header of "YS" goes again when no answer has come for
    // `milliseconds`, up to `times` times, as a YMODEM sender repeats it
    // after its time-out (a real one every 10 s); 0: never.
    void repeatYModemHeader(int milliseconds, int times);
    int yModemHeaderRepeats() const { return yHeaderRepeats_.load(); }

    // Frame builders (also used by tests and benchmarks).
    static float countValue(int channel, int sample, int pixel);
    static QByteArray channelHeaderFrame(const Sample& s); // 116 bytes
    static QByteArray sampleHeaderFrame(const Sample& s);  // 44 bytes
    static QByteArray valueBlock(const Sample& s, bool crc, uint16_t crcStart);
    static QByteArray binaryCrcFrame(const Sample& s); // header + values + CRC
    static QByteArray asciiSample(const Sample& s);    // data line to values
    static QByteArray binarySample(const Sample& s);   // data line, channel line, bare header, values

    // What it saw.
    int framesSent() const { return framesSent_; }
    int acks() const { return acks_; } // prompted frames delivered: answered 'Y' 0x01
    int naks() const { return naks_; }
    int sleeps() const { return sleeps_; }
    int stops() const { return stops_; }
    QByteArray lastAcquire() const;
    // What reached the instrument, cancels aside, after a YMODEM send it
    // was giving was cancelled and before its prompt answering the cancel
    // went out: bytes that the instrument, still sending the rest of its
    // block, could only take for the start of a command line. Empty when
    // everything waited for that prompt.
    QByteArray heardBeforeCancelPrompt() const;
    // Between runs: every frame of the last one answered, no script going
    // on, the instrument waiting at its prompt for a command.
    bool atPrompt() const;
    QByteArray lastTimes() const; // the last "Times" line as sent

private:
    bool handleLine(const QByteArray& line, QByteArray& reply);
    bool handleByte(char byte);
    QByteArray sampleOutput(int format, int count, const QByteArray& channels, int process);
    void sendNextPrompted();
    void sendPaced(const QByteArray& bytes); // at the line's pace, when one is set
    void runScript();                        // the script's next lines, up to one that starts prompted output
    QByteArray parameterReply(const QByteArray& word) const;
    void startYModem(const QString& name);
    // A repeated header goes only while the header still waits for its
    // answer: false when the answer came first.
    bool sendYBlock(int number, bool repeat = false);
    bool cancelsBatchEnd(char byte, std::unique_lock<std::mutex>& lock);
    void noteInputAheadOfPrompt(); // mutex_ held, on the instrument's thread
    void repeatHeaders();          // the repeater's thread

    InstrumentSimulator& sim_;
    mutable std::mutex mutex_;
    int pixels_ = 16;
    int channels_ = 4;
    QByteArray frameSerial_;
    int corruptEvery_ = 0;
    int truncate_ = 0;
    bool garbage_ = false;
    std::vector<float> fixedValues_;
    uint32_t fixedIntTime_ = 0;
    int vanishAt_ = 0;
    int frameIntervalMs_ = 0;
    int promptPauseMs_ = 0;
    int blockIntervalMs_ = 0;
    int paceBaud_ = 0;
    std::map<int, QByteArray> strays_; // by transmission
    std::map<int, int> lostBytes_;     // by transmission
    int acquisitions_ = 0;             // each one's samples start 1000 s after the last one's
    QByteArray calSource_ = "C:\\CAL\\NX0042.CAL";
    QByteArray lastAcquire_;
    QByteArray lastTimes_;
    std::deque<std::vector<float>> queuedValues_;
    std::map<QString, QByteArray> files_;
    // Logging parameters as the instrument keeps them.
    int interval_ = 10, count_ = 5, processing_ = 0, outFmt_ = -2, outDest_ = 2;
    // Prompted output in progress.
    std::deque<QByteArray> pending_;
    QByteArray current_;
    bool awaitingAnswer_ = false;
    char answerLetter_ = 0;
    int frameCounter_ = 0;
    // Script in progress: its lines still to run.
    std::deque<QByteArray> script_;
    bool scriptRunning_ = false;
    // YMODEM send in progress.
    enum class Y { Idle, WaitC, AfterHeader, Data, AfterEot, WaitFinalC, AfterNull } y_ = Y::Idle;
    QByteArray yName_;
    QByteArray yData_;
    int yBlock_ = 0;
    int yBlockSize_ = 128;
    std::map<int, QByteArray> yStrays_; // by data block
    std::map<int, int> yLostBytes_;     // by data block
    int yStallAfter_ = 0;
    std::atomic<bool> yStalled_{false};
    int yCancels_ = 0; // CANs in a row during a transfer
    std::atomic<int> yBlocksSent_{0};
    QByteArray aheadOfCancelPrompt_;
    int yHeaderRepeatMs_ = 0;
    int yHeaderRepeatsLeft_ = 0;
    std::chrono::steady_clock::time_point yHeaderSentAt_;
    std::atomic<int> yHeaderRepeats_{0};
    bool repeaterStopping_ = false;
    std::condition_variable repeaterWake_;
    std::thread repeater_;
    std::atomic<int> framesSent_{0}, acks_{0}, naks_{0}, sleeps_{0}, stops_{0};
};

} // namespace lumora::test
