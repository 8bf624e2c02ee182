// Makes the simulated Nereon keep the parameters it is sent, as the
// instrument does: "AutoParams", "IntParams", "FiltParams" and "Times" with
// values store them, and every query of them (with or without values) is
// answered with what is stored. Chains onto the command hook already
// installed (the Nereon protocol), which answers everything else.
#pragma once

#include "InstrumentSimulator.h"

#include <QByteArray>

#include <mutex>
#include <vector>

namespace lumora::test {

class NereonParameterMemory {
public:
    // Starts from the values the Nereon simulator reports; `channels` is the
    // number of "Times" values it keeps and reports.
    NereonParameterMemory(InstrumentSimulator& sim, int channels);
    // Gives the instrument its earlier hook back once no call of this one runs.
    ~NereonParameterMemory();
    NereonParameterMemory(const NereonParameterMemory&) = delete;
    NereonParameterMemory& operator=(const NereonParameterMemory&) = delete;

    std::vector<int> autoParams() const;
    std::vector<int> intParams() const;
    QByteArray intChannels() const;
    std::vector<int> filtParams() const;
    std::vector<int> times() const;

private:
    bool handle(const QByteArray& line, QByteArray& reply);
    QByteArray replyTo(const QByteArray& word) const;

    InstrumentSimulator& sim_;
    InstrumentSimulator::CommandHook next_;
    mutable std::mutex mutex_;
    std::vector<int> auto_ = {60000, 20000, 3, 5, 7, 1};
    std::vector<int> int_ = {8, 4000, 2, 30};
    QByteArray channels_ = "1234";
    std::vector<int> filt_ = {3, 2040, 2, 1, 5};
    std::vector<int> times_;
};

} // namespace lumora::test
