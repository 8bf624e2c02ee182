// More of the simulated instrument, through the simulator's command hook: its
// clock ("Date" answers "mm/dd/yy hh:mm:ss", "Date mm/dd/yy hh:mm:ss" sets it)
// and its script runner (a line naming a stored .CMD file runs the file line
// by line, echoing each line as it runs). "YS <name>" sends a stored file by
// YMODEM (1K blocks with CRC), as the instrument's own sender does; a CAN pair
// from the receiver stops it.
#pragma once

#include "InstrumentSimulator.h"

#include <QDateTime>
#include <QStringList>

#include <mutex>

namespace lumora::test {

class SimulatorTools {
public:
    explicit SimulatorTools(InstrumentSimulator& sim); // installs the hook
    ~SimulatorTools();

    void setClock(const QDateTime& now); // the instrument's time now
    QDateTime clock() const;
    QStringList linesRun() const;      // script lines, in the order run
    QStringList clockSettings() const; // texts of the "Date ..." commands

    int ymodemBlocksSent() const; // data blocks, repeats included
    bool ymodemCancelled() const;

private:
    enum class Send { Idle, Header, HeaderAck, DataStart, DataAck, EotAck, EndStart, EndAck };
    bool ymodemByte(char byte);
    QByteArray block(int number, const QByteArray& data) const;
    void finishSending(bool cancelled);

    bool handle(const QByteArray& line, QByteArray& reply);

    InstrumentSimulator& sim_;
    mutable std::mutex mutex_;
    qint64 offsetMs_ = 0; // instrument clock minus the PC's
    QStringList linesRun_;
    QStringList clockSettings_;
    // The YMODEM sender (the simulator's thread only, counters under mutex_).
    Send send_ = Send::Idle;
    QString sendName_;
    QByteArray sendData_;
    int sendBlock_ = 0;
    int blocksSent_ = 0;
    bool cancelled_ = false;
    int canCount_ = 0;
};

} // namespace lumora::test
