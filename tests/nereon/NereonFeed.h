// Feeds pieces of instrument output or of a replayed file straight into a
// Nereon's parser, as the reader thread would hand them over, on a device
// without a port: for the fuzz targets and the mutation driver.
#pragma once

#include "data/DataClasses.h"
#include "nereon/Nereon.h"
#include "nereon/NereonData.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lumora::test {

class NereonFeed {
public:
    // The codes a piece of instrument output can arrive with.
    static constexpr int frameCodes[]
        = {nxChannelHeader, nxSampleHeader, nxBlock16, nxBlockFloat, nxPrompt, nxDataLine3, nxChannelLine,
            nxWavelengthList, nxNumericHeader, nxGetText, -nxGetBinary, -nxGetHeader3};
    // The codes a piece of a replayed data file can arrive with.
    static constexpr int replayCodes[] = {
        idReadDatFile, idReadTransposedFile, idReadDatChannels, idReadDatData, nxGetDatText, nxGetTransposed};

    NereonFeed()
    {
        dataCollection = sets.get();
        device = std::make_unique<TNereon>();
        device->autoLoadCalibration = false;
        device->setAcquisitionMode(acqMemoryOnly);
        device->initialize(false, false);
    }
    ~NereonFeed()
    {
        device.reset();
        dataCollection = nullptr;
    }
    NereonFeed(const NereonFeed&) = delete;
    NereonFeed& operator=(const NereonFeed&) = delete;

    void piece(const uint8_t* bytes, int length, int code) { device->handleData(bytes, length, code); }

    // Input as a sequence of pieces: a code selector byte, a length byte (in
    // units of 8 bytes, 0 = the rest), then the piece.
    template <size_t N>
    void pieces(const uint8_t* data, size_t size, const int (&codes)[N])
    {
        size_t i = 0;
        while (i + 2 <= size) {
            const int code = codes[data[i] % N];
            const size_t wanted = size_t(data[i + 1]) * 8;
            i += 2;
            const size_t length = wanted == 0 || wanted > size - i ? size - i : wanted;
            piece(data + i, int(length), code);
            i += length;
        }
        if (device->workingRecord == nullptr)
            __builtin_trap();
    }

    // Every stored record is whole: arrays present for its point count.
    bool recordsAreWhole() const
    {
        for (TDataSet* set : *dataCollection)
            for (int i = 0; i < set->getCount(); ++i) {
                auto* r = static_cast<const TNXRecord*>(set->getRawRecord(i));
                if (!r || (r->pointCount > 0 && (!r->values || !r->wavelengths)) || r->channel < 'A'
                    || r->channel > 'Z')
                    return false;
            }
        return true;
    }

    int storedCount() const { return dataCollection->recordCount(); }

    std::unique_ptr<TDataCollection> sets
        = std::make_unique<TDataCollection>(TDataCollection::Ownership::OwnsAll);
    std::unique_ptr<TNereon> device;
};

// A Qt application for the fuzz targets, made once.
inline void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "nereon_fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

} // namespace lumora::test
