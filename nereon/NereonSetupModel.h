// What the Nereon setup dialog shows and what its OK does, without widgets:
// the controls' contents as plain fields, filled from one parameter set and
// the instrument's fixed integration times, and the OK that takes them back
// into the set and names the instrument commands that must follow. Only what
// changed is stored, and only the commands of changed values are named.
#pragma once

#include "nereon/NereonSettings.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumora {

// The contents of the dialog's controls.
struct TNXSetupFields {
    // Collection
    QStringList channelNames;         // one per calibration channel shown
    std::vector<bool> channelChecked; // parallel to channelNames
    bool sampleQuick = true;          // "Sample without pausing" (else "Specify Sampling Period")
    QString sampleInterval;
    QString sampleCount;
    bool averageSamples = false;
    bool saveToSerial = false; // visible for logging only
    bool saveToFlash = false;  // visible for acquisition only
    int flashFiles = 0;        // 0 one file per channel, 1 combined, -1 neither checked
    QString rootName;
    // Nereon processing
    int processing = 0;     // radio item 0..4
    int dataFormatItem = 0; // format + 2
    enum Range { FullRange, WaveRange, PixelRange };
    int range = FullRange;
    QString firstPix, lastPix, pixInc;
    int filterType = 0; // 0 none, 1 boxcar, 2 Gaussian
    QString filterSize;
    bool filterPixels = true; // "Bandwidth in pixels" (else "Bandwidth in nm")
    bool noNXProcessing = false;
    // Exposure
    int exposureMode = 0; // 0 Auto Speed, 1 Auto All, 2 Fixed
    QString minInt, maxInt;
    QString satValue, minPeak, maxSat, minPixOver, maxAttempts, prefilter;
    std::vector<QString> fixedTimes; // one per fixed-time edit, in channel order
    // Power saving
    bool autoPower = false;
    QString warmup;
    bool powerConnect = false;
    bool sleepDisconnect = true;
    bool saveParams = false;
};

// The commands an OK asks for, in the order they go out.
enum class TNXSetupCommand { IntParams, IntParamsAcquire, AutoParams, FiltParams, Logparams, Times };

// What the parameter commands carry of a set and of the fixed times, kept
// from before an OK stores the dialog's values into them.
struct TNXInstrumentValues {
    int32_t autoParams[TNereonSettings::autoParamCount] = {};
    int32_t intParams[TNereonSettings::intParamCount] = {};
    QString intParamsChannels;
    int32_t filtParams[5] = {}; // first, last, increment, type, size
    int32_t logParams[5] = {};  // interval, count, processing, format, destination
    int32_t channelTimes[25] = {};
};

struct TNXSetupOutcome {
    enum Refusal { None, NoChannel, BadRootName, BadRange, BadFilterSize };
    Refusal refusal = None; // when set, nothing was stored
    std::vector<TNXSetupCommand> commands;
    bool desktopModified = false;
};

class TNXSetupModel {
public:
    static constexpr int maxChannels = 25;
    static constexpr int loggingRootLength = 7;
    static constexpr int acquisitionRootLength = 32;

    // Fixed-time edits for `shown` channel names on an instrument of
    // `channelCount` channels: one per channel shown, at most 25.
    static int fixedTimeCount(int shown, int channelCount)
    {
        return std::min({shown, maxChannels, channelCount});
    }

    // The fields as the dialog shows them. `channelNames` are the
    // calibration's, cut to the instrument's channel count, with their
    // `fixedTimeCount` fixed times.
    static TNXSetupFields show(const TNereonSettings& settings, bool logging, const QStringList& channelNames,
        const int32_t* channelTimes, int channelCount);

    // "No on-board Nereon processing" checked: the plain choices it forces.
    static void forcePlain(TNXSetupFields& fields, bool logging);
    // The auto-exposure defaults ("Defaults" button).
    static void autoDefaults(TNXSetupFields& fields);

    // Empty when the root name is fit to go to the instrument, else why not.
    static QString rootNameProblem(const QString& name, bool logging);
    static int rootNameLength(bool logging) { return logging ? loggingRootLength : acquisitionRootLength; }

    // Empty when the instrument can take the range (and, with a filter, the
    // bandwidth), else why not. The instrument tells a wavelength range from
    // a pixel range by the sign of the increment, and nm from pixels by the
    // sign of the bandwidth, so a zero or negative entry would change what
    // it means rather than be refused there.
    static QString rangeProblem(const TNXSetupFields& fields);
    static QString filterSizeProblem(const TNXSetupFields& fields);

    // Takes the fields into the set and the fixed times and names the
    // commands to send. Edits `fields` as the dialog would (the quick
    // sampling interval becomes "0").
    static TNXSetupOutcome ok(TNXSetupFields& fields, TNereonSettings& settings, bool logging,
        int32_t* channelTimes, int channelCount);

    // What the program believes the instrument holds must never be a value
    // that did not reach it: OK keeps these before it stores, and a command
    // that went unanswered, or was never sent, gives its values back. What
    // no command carries (root name, exposure, averaging, the power boxes,
    // the acquisition set's own fields) is the program's and stays stored.
    static TNXInstrumentValues instrumentValues(const TNereonSettings& settings, const int32_t* channelTimes);
    static void takeBack(TNXSetupCommand command, const TNXInstrumentValues& before,
        TNereonSettings& settings, int32_t* channelTimes);

    // The instrument's own name of a command, as the messages give it.
    static QString commandWord(TNXSetupCommand command);

    // Said when OK's commands found the instrument's port closed.
    static QString notSentText(const QString& portName, const QString& deviceName);
    // Said when the instrument did not answer one of OK's commands: those
    // after it are not sent.
    static QString notAnsweredText(const QString& deviceName, const QString& command);
    // Said when the instrument did not answer a query of its settings: the
    // dialog is not shown over values it never sent.
    static QString notReadText(const QString& deviceName, const QString& query);
};

} // namespace lumora
