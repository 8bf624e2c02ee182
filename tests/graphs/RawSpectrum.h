// A raw level-0 spectrum of channel A of NX0042, as the instrument sends it,
// for graphs fed with data the calibration of tests/nereon/data/small.cal
// turns into engineering units.
#pragma once

#include "nereon/NereonData.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace lumora::test {

inline TNXRecord* rawSpectrumOfChannelA()
{
    TNXRecord* raw = newRecord(true);
    raw->channel = 'A';
    setRecordText(raw->channelName, QStringLiteral("Ed_A"));
    setRecordText(raw->serial, QStringLiteral("NX0042"));
    raw->firstPix = 1;
    raw->pixInc = 1;
    raw->process = 0;
    raw->intTime = 100;
    const std::vector<float> counts = {100, 104, 1100, 1180, 1300, 5000, 1500, 1600};
    raw->pointCount = uint16_t(counts.size());
    allocRecordArrays(raw, int(counts.size()), int(counts.size()));
    std::copy(counts.begin(), counts.end(), raw->values);
    return raw;
}

} // namespace lumora::test
