// The processing options that decide what the PC does to every Nereon
// spectrum: calibration level, zeroing of saturated values, subsampling,
// filter and the acquisition limit of live data sets.
//
// `IDeviceProcessingFrame` is how a host dialog (preferences, Nereon setup)
// talks to a device family's options frame: nine named parameters as texts
// and one operation taking the host's OK or Cancel. `TNereonProcOptions` is
// the frame's model without widgets: the current block that processing reads,
// the backup that undoes a refused OK, and the rules for texts and OK.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace lumora {

class IDeviceProcessingFrame {
public:
    virtual ~IDeviceProcessingFrame() = default;
    virtual int getParameterCount() = 0;
    virtual QString getParameterName(int index) = 0;
    virtual QString getParameter(const QString& key) = 0; // empty for an unknown key
    virtual QString getParameterValue(int index) = 0;     // empty outside 0..count-1
    virtual void setParameter(const QString& key, const QString& value) = 0;
    virtual void setParameterValue(int index, const QString& value) = 0;
    // Host dialog result: 1 OK, 2 Cancel. False when the host must stay open.
    virtual bool applyToLoadedData(int result) = 0;
    virtual bool isDefault() = 0;
    virtual bool getApply() = 0;
    // Replaces stored values that OK would refuse (a desktop file of an
    // earlier build may hold them); one line per value replaced, naming it,
    // what it was and what it became.
    virtual QStringList repairStoredParameters() { return {}; }
};

inline constexpr int dialogResultOk = 1;
inline constexpr int dialogResultCancel = 2;

struct TNereonProcSettings {
    int32_t level = 4;
    bool zeroSaturated = true;
    bool subsample = false;
    float firstWavelength = 350;
    float lastWavelength = 850;
    float wavelengthInc = 2.5f;
    int32_t filterType = 0; // 0 none, 1 boxcar, 2 Gaussian
    float filterWidth = 2.5f;
    int32_t acquisitionLimit = 0; // records kept live; 0 = no limit

    bool operator==(const TNereonProcSettings&) const = default;
};

// What the frame's controls hold when OK is pressed.
struct TNereonProcControls {
    int level = 4; // selected radio item
    bool zeroSaturated = true;
    bool subsample = false;
    QString firstWavelength; // edit texts
    QString lastWavelength;
    QString wavelengthInc;
    int checkedFilter = 0; // type of the checked filter button, -1 when none
    QString filterWidth;
    QString acquisitionLimit;
    bool apply = true; // "Apply changes to current loaded data"
};

// Why OK cannot take the controls: the parameter whose control is wrong and
// a message naming it and what it may hold. No parameter when all are usable.
struct TNereonProcRefusal {
    int parameter = -1;
    QString message;
    bool refused() const { return parameter >= 0; }
};

class TNereonProcOptions {
public:
    // The parameters in the order of `parameterKeys`.
    enum Parameter {
        ParamLevel,
        ParamZeroSaturated,
        ParamSubsample,
        ParamFirst,
        ParamLast,
        ParamIncrement,
        ParamFilterType,
        ParamFilterWidth,
        ParamLimit
    };
    static constexpr int parameterCount = ParamLimit + 1;
    static const std::array<QString, parameterCount> parameterKeys;

    TNereonProcOptions() = default;

    const TNereonProcSettings& current() const { return settings; }
    int indexOfParameter(const QString& key) const; // -1 when unknown; case ignored
    QString getParameterName(int index) const;
    QString getParameterValue(int index) const;
    // A value as its box shows it and messages name it: a wavelength or
    // width in the fewest digits that read back as the value kept.
    QString shownValue(int index) const;
    void setParameterValue(int index, const QString& value);
    bool isDefault() const { return settings == TNereonProcSettings{}; }

    void setLevel(int32_t level);           // outside 0..5 becomes 0
    void setFilterType(int32_t filterType); // stored as given
    void setApplied(bool value) { applied = value; }

    // The host's OK with the controls' contents: takes them in, re-processes
    // the loaded Nereon data sets when asked and needed, and marks the
    // desktop modified when something changed. False when a data set cannot
    // be re-processed (the old values are back in force).
    // Refuses numbers processing cannot work with (see checkControls): the
    // message is shown and nothing is taken.
    bool applyOk(const TNereonProcControls& controls);

    // What OK refuses: numbers that are not finite, a first wavelength not
    // below a given last one, a grid of more points than a record can hold,
    // a filter width outside 0 to 1000 nm, a negative limit. Only the
    // controls in use are checked (the wavelengths with subsampling, the
    // width with a filter), so a value the user cannot edit never blocks OK.
    static TNereonProcRefusal checkControls(const TNereonProcControls& controls);
    // Makes the current values pass checkControls, each refused one replaced
    // by the nearest usable value: a step too fine for its grid by the
    // smallest of four significant digits that fits, a last wavelength not
    // above the first by 0 (the end of each record), a filter width by the
    // nearer end of its range, a negative limit by 0 (no limit). One line
    // per replacement, naming each value as its box shows it.
    QStringList repairStored();
    const TNereonProcRefusal& lastRefusal() const { return refusal; }

    // Reads "." or "," decimals; false when the text is no number.
    static bool parseFloat(const QString& text, float& value);

private:
    bool controlsDiffer(const TNereonProcControls& controls) const;

    TNereonProcSettings settings;
    TNereonProcSettings backup;
    bool applied = true;
    TNereonProcRefusal refusal;
};

// The one set of options in force, read by the Nereon data sets.
TNereonProcOptions& nereonProcessingOptions();

// The one options frame (made by the preferences window), which hosts and
// devices hand around; null before it exists.
extern IDeviceProcessingFrame* processingFrame;

} // namespace lumora
