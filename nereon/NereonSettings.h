// One Nereon parameter set (logging or acquisition). The acquisition set is a
// child of the logging set and shares twelve value cells with it, because the
// instrument keeps those values once for both modes: a change made through
// either set is seen through the other. Plain fields belong to each set.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace lumora {

class TNereonSettings {
public:
    enum AutoParam { SatValue, MinPeak, MaxSatPixels, MinPeakPixels, MaxAttempts, PreFilter, autoParamCount };
    enum IntParam { MinTime, MaxTime, WarmupTime, AutoPowerDown, intParamCount };

    // Without a parent the set owns the cells; with one it shares the parent's,
    // and the parent must outlive that use.
    explicit TNereonSettings(TNereonSettings* parent = nullptr);
    ~TNereonSettings();
    TNereonSettings(const TNereonSettings&) = delete;
    TNereonSettings& operator=(const TNereonSettings&) = delete;

    int32_t exposureMode = 0; // 0, 1, 2: sent as "saf"[mode]
    int32_t filtParamsFirstPix = 0;
    int32_t filtParamsLastPix = 0;
    int32_t filtParamsPixInc = 0;
    int32_t filtParamsFiltType = 0;
    int32_t filtParamsFiltSize = 0;
    QString intParamsChannels;
    int32_t logParamsSampleInterval = 0;
    int32_t logParamsSampleCount = 0;
    bool logParamsSampleDuration = false;
    int32_t logParamsProcessing = 0;
    int32_t logParamsOutFmt = 0;
    int32_t logParamsOutDest = 0;
    QString rootName;
    bool averageSamples = false;
    TNereonSettings* parent;

    int32_t* autoParams[autoParamCount] = {};
    int32_t* intParams[intParamCount] = {};
    bool* powerConnect = nullptr;
    bool* sleepDisconnect = nullptr;

private:
    struct Cells {
        int32_t autoParams[autoParamCount] = {};
        int32_t intParams[intParamCount] = {};
        bool powerConnect = false;
        bool sleepDisconnect = false;
    };
    std::unique_ptr<Cells> ownCells_;
};

} // namespace lumora
