// More of the simulated instrument, through the simulator's command hook: its
// clock ("Date" answers "mm/dd/yy hh:mm:ss", "Date mm/dd/yy hh:mm:ss" sets it)
// and its script runner (a line naming a stored .CMD file runs the file line
// by line, echoing each line as it runs).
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

private:
    bool handle(const QByteArray& line, QByteArray& reply);

    InstrumentSimulator& sim_;
    mutable std::mutex mutex_;
    qint64 offsetMs_ = 0; // instrument clock minus the PC's
    QStringList linesRun_;
    QStringList clockSettings_;
};

} // namespace lumora::test
