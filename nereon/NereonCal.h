// The calibration of one Nereon instrument: per channel (A to F) its identity,
// dark-pixel ranges, per-pixel correction table, wavelength polynomial,
// non-linearity table and integration-time polynomial, read from a sectioned
// calibration file, and the processing levels that apply them to records.
#pragma once

#include "nereon/Calibration.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

struct TNXRecord;

// Units of values below full engineering units.
extern const QString unitsCounts;        // "counts"
extern const QString unitsCountsPerMsec; // "counts/msec"

struct TNereonPixel {
    int32_t code = 1;          // bad-pixel repair code 1 to 10; 1 = good
    float darkCoefficient = 0; // weight of Dt - Do (level 2)
    float responsivity = 1.0f; // engineering-unit factor, scale applied
    float immersion = 1.0f;    // immersion factor (levels 4 and 5)
};

struct TLinearityTable {
    int16_t start = 0;
    int16_t step = 32760;
    int32_t limit = 0; // start + step * count - step / 2; beyond 16 bits for long tables
    int16_t count = 1;
    std::vector<float> values; // at least one element
};

struct TNereonChannel {
    QString id;                              // serial written in the file (at most 31 characters)
    QString name;                            // at most 31 characters
    QString units;                           // at most 31 characters
    int16_t darkFirst1 = 1, darkLast1 = 10;  // range of the dark value Do
    int16_t darkFirst2 = 21, darkLast2 = 30; // range of the dark value Dt
    float scale = 1.0f;
    int16_t firstPixel = 1;
    int16_t lastPixel = 0;
    float c0 = 0, c1 = 1.0f, c2 = 0;  // wavelength = c0 + c1 p + c2 p^2
    std::vector<TNereonPixel> pixels; // firstPixel..lastPixel
    std::array<float, 6> timeCoefficients{};
    TLinearityTable linearity;

    // The pixel table by column, for the processing loops: the loader fills
    // them from `pixels` with `fillColumns`. Processing falls back to
    // columns of its own when their size differs from the table's.
    std::vector<float> darkCoefficients;
    std::vector<float> responsivities;
    std::vector<float> immersions;
    std::vector<int32_t> badEntries; // entries whose code is not 1, ascending
    void fillColumns();

    // Entry of pixel p, null outside the table.
    const TNereonPixel* pixel(int32_t p) const
    {
        const int64_t index = int64_t(p) - firstPixel;
        return index >= 0 && index < int64_t(pixels.size()) ? &pixels[size_t(index)] : nullptr;
    }
};

class TNereonCal : public TCalibration {
public:
    static constexpr int channelSlots = 6;

    explicit TNereonCal(const QString& serial);
    ~TNereonCal() override;

    QString getChannelName(int32_t channel) const override;
    int32_t findChannel(const QString& name) const override;
    QString getUnits(int32_t channel) const override;
    // A file that cannot be read, or that defines no complete channel, fails
    // and leaves the previous channels in force.
    bool loadFromFile(const QString& fileName) override;
    // Whether loadFromFile would take the file, without loading it and
    // without a word to the user.
    static bool isLoadable(const QString& fileName);

    int16_t pixelFromWavelength(int16_t channel, float wavelength) const;
    void freeChannels();

    // Channel slot c when it is calibrated (below the channel count and
    // filled), else null.
    const TNereonChannel* calibratedChannel(int32_t c) const;
    const TNereonChannel* getChannel(int32_t c) const;

    // Processing levels: a new record raised to `level` (0 to 5), owned by
    // the caller. `record` itself is labelled and gets its dark values.
    static TNXRecord* calibrate(
        const TNereonCal* calibration, TNXRecord* record, int32_t level, bool zeroSaturated);
    static void computeDark(const TNereonCal* calibration, TNXRecord* record);

private:
    using Channels = std::array<std::unique_ptr<TNereonChannel>, channelSlots>;

    static void adjustBadPixels(const TNereonChannel& channel, TNXRecord* record);
    static void subtractDark(
        const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record, bool zeroSaturated);
    static void correctLinearityAndTime(const TNereonChannel& channel, TNXRecord* record);
    static void applyEngineeringUnits(
        const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record);
    static void removeImmersion(
        const TNereonCal& calibration, const TNereonChannel& channel, TNXRecord* record);

    // Pixel of point i; -1 when the point has none.
    int32_t pointPixel(int32_t channel, const TNXRecord& record, int32_t i) const;

    Channels channels;
};

} // namespace lumora
