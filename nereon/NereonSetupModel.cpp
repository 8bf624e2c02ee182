/*
 * Converts between a Nereon parameter set, plus an array of per-channel fixed times, and the
 * editable fields of a setup dialog. show turns stored values into field texts and flags, and the
 * problem checks say whether edited fields can be accepted. ok then checks the same things again,
 * writes back only the groups that changed, and returns the instrument commands to send and
 * whether desktop-only settings changed. instrumentValues takes a snapshot of a set, and takeBack
 * restores one command's group from it. The remaining functions give command names and message
 * texts.
 */
#include "nereon/NereonSetupModel.h"

#include "nereon/EditNumbers.h"
#include "nereon/NereonSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>

namespace lumora {

namespace {

// The full pixel range. show reports FullRange only when all three stored values match it exactly,
// and ok stores these values whenever FullRange is chosen.
constexpr int fullFirst = 1;
constexpr int fullLast = 2047;
constexpr int fullInc = 1;

// A value from an edit times a factor, truncated toward zero and kept within
// what the instrument's 32-bit fields hold.
int32_t scaled(double value, double factor)
{
    // Truncation works toward zero: scaled(12.34, 10) gives 123 and scaled(0.55, -10) gives -5. An
    // infinite or NaN product falls into the branch below; NaN gives the maximum, because NaN < 0
    // is false.
    const double v = std::trunc(value * factor);
    if (!std::isfinite(v))
        return v < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    // The clamp comes before the cast because converting an out-of-range double to int32_t is
    // undefined behaviour.
    return int32_t(std::clamp(
        v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

// Wavelengths travel in tenths of a nm, as pixel numbers do, in 16 bits.
constexpr double maxWavelength = 3276.7;
// The upper limit that filterSizeProblem applies to a bandwidth given in nm.
constexpr double maxNmBandwidth = 1000.0;

// "3" passes, while "2.5" and text that gives NaN or infinity fail. value is set even when the
// result is false.
bool wholeNumber(const QString& text, double& value)
{
    value = editDouble(text, std::numeric_limits<double>::quiet_NaN());
    return std::isfinite(value) && value == std::trunc(value);
}

// The plain fields FiltParams and LogParams carry, in the order they go out.
template <typename Settings>
auto filtParamsFields(Settings& s)
{
    // The template yields const pointers for a const set (instrumentValues) and writable ones in
    // takeBack. Both sides index the same arrays, so this order must match the order of
    // v.filtParams and v.logParams.
    return std::array{&s.filtParamsFirstPix, &s.filtParamsLastPix, &s.filtParamsPixInc, &s.filtParamsFiltType,
        &s.filtParamsFiltSize};
}
template <typename Settings>
auto logParamsFields(Settings& s)
{
    return std::array{&s.logParamsSampleInterval, &s.logParamsSampleCount, &s.logParamsProcessing,
        &s.logParamsOutFmt, &s.logParamsOutDest};
}

} // namespace

// channelTimes is read for the first fixedTimeCount(channelNames.size(), channelCount) entries.
TNXSetupFields TNXSetupModel::show(const TNereonSettings& s, bool logging, const QStringList& channelNames,
    const int32_t* channelTimes, int channelCount)
{
    TNXSetupFields f;
    for (int i = 0; i < channelNames.size(); ++i) {
        f.channelNames << channelNames[i];
        // Checked channels are stored as a string of channel numbers, as ok builds it, so "13"
        // checks the first and third channels.
        f.channelChecked.push_back(s.intParamsChannels.contains(QString::number(i + 1)));
    }

    // Stored intervals 0 and 1 both show as quick sampling.
    f.sampleQuick = s.logParamsSampleInterval < 2;
    f.sampleInterval = QString::number(s.logParamsSampleInterval);
    f.sampleCount = QString::number(s.logParamsSampleCount);
    f.averageSamples = s.averageSamples;

    // These lines decode ok's encoding, dest = (serial ? 2 : -1) + flash. dest 3 gives flash and
    // serial with flashFiles 0, dest 4 gives flash and serial with flashFiles 1, and dest 2 gives
    // serial only with flashFiles -1.
    const int dest = s.logParamsOutDest;
    f.saveToFlash = dest != 2;
    f.saveToSerial = dest >= 2;
    f.flashFiles = dest % 3 == 0 ? 0 : dest % 3 == 1 ? 1 : -1;
    f.rootName = s.rootName.left(rootNameLength(logging));

    // Stored formats start at -2, so format -2 is item 0. ok subtracts the 2 again.
    f.dataFormatItem = s.logParamsOutFmt + 2;
    f.processing = s.logParamsProcessing;

    // A negative increment marks a wavelength range stored in tenths of a nm. For example, first
    // 4005 shows as "400.5", and increment -5 shows as "0.5".
    if (s.filtParamsPixInc < 0) {
        f.range = TNXSetupFields::WaveRange;
        f.firstPix = decimalText(s.filtParamsFirstPix * 0.1);
        f.lastPix = decimalText(s.filtParamsLastPix * 0.1);
        f.pixInc = decimalText(s.filtParamsPixInc * -0.1);
    } else {
        f.range = s.filtParamsFirstPix == fullFirst && s.filtParamsLastPix == fullLast
                && s.filtParamsPixInc == fullInc
            ? TNXSetupFields::FullRange
            : TNXSetupFields::PixelRange;
        f.firstPix = QString::number(s.filtParamsFirstPix);
        f.lastPix = QString::number(s.filtParamsLastPix);
        f.pixInc = QString::number(s.filtParamsPixInc);
    }

    f.filterType = s.filtParamsFiltType;
    // A negative size is a bandwidth in tenths of a nm (-25 shows "2.5"); a positive size is in
    // pixels. Zero counts as nm.
    f.filterSize = s.filtParamsFiltSize < 0 ? decimalText(s.filtParamsFiltSize * -0.1)
                                            : QString::number(s.filtParamsFiltSize);
    f.filterPixels = s.filtParamsFiltSize > 0;

    // noNXProcessing holds exactly when the fields already match what forcePlain would set.
    const bool plainFormat
        = logging ? (f.dataFormatItem == 1 || f.dataFormatItem == 2) : f.dataFormatItem == 0;
    f.noNXProcessing
        = f.processing == 0 && plainFormat && f.range == TNXSetupFields::FullRange && f.filterType == 0;

    f.exposureMode = s.exposureMode;
    const int fixed = fixedTimeCount(int(channelNames.size()), channelCount);
    for (int i = 0; i < fixed; ++i)
        f.fixedTimes.push_back(QString::number(channelTimes[i]));

    f.minInt = QString::number(*s.intParams[TNereonSettings::MinTime]);
    f.maxInt = QString::number(*s.intParams[TNereonSettings::MaxTime]);
    f.satValue = QString::number(*s.autoParams[TNereonSettings::SatValue]);
    f.minPeak = QString::number(*s.autoParams[TNereonSettings::MinPeak]);
    f.maxSat = QString::number(*s.autoParams[TNereonSettings::MaxSatPixels]);
    f.minPixOver = QString::number(*s.autoParams[TNereonSettings::MinPeakPixels]);
    f.maxAttempts = QString::number(*s.autoParams[TNereonSettings::MaxAttempts]);
    f.prefilter = QString::number(*s.autoParams[TNereonSettings::PreFilter]);
    // The instrument reports its idle time before power-down here; any
    // non-zero value means it powers down on its own.
    f.autoPower = *s.intParams[TNereonSettings::AutoPowerDown] != 0;
    f.warmup = QString::number(*s.intParams[TNereonSettings::WarmupTime]);
    f.powerConnect = *s.powerConnect;
    f.sleepDisconnect = *s.sleepDisconnect;
    return f;
}

// Sets the fields so that show's noNXProcessing test would pass. A logging format already at item
// 1 or 2 is kept; any other format becomes item 2.
void TNXSetupModel::forcePlain(TNXSetupFields& f, bool logging)
{
    f.processing = 0;
    if (!logging)
        f.dataFormatItem = 0;
    else if (f.dataFormatItem != 1 && f.dataFormatItem != 2)
        f.dataFormatItem = 2;
    f.range = TNXSetupFields::FullRange;
    f.filterType = 0;
}

// Changes only the field texts. ok later compares them with the set and sends AutoParams or
// IntParams if they differ.
void TNXSetupModel::autoDefaults(TNXSetupFields& f)
{
    f.minInt = QStringLiteral("21");
    f.maxInt = QStringLiteral("20000");
    f.minPeak = QStringLiteral("20000");
    f.minPixOver = QStringLiteral("1");
    f.satValue = QStringLiteral("25000");
    f.maxSat = QStringLiteral("0");
    f.maxAttempts = QStringLiteral("10");
    f.prefilter = QStringLiteral("3");
}

// Returns an empty string when the name is acceptable, otherwise a message for the user.
QString TNXSetupModel::rootNameProblem(const QString& name, bool logging)
{
    const int limit = rootNameLength(logging);
    if (name.size() > limit)
        return QStringLiteral("The root name may be at most %1 characters long.").arg(limit);
    // The name travels inside a comma-separated command line.
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // Only printable Latin-1 characters pass, and neither comma nor any blank is allowed.
        if (u == ',' || c.isSpace() || u < 0x20 || (u >= 0x7F && u <= 0x9F) || u > 0xFF)
            return QStringLiteral("The root name may not contain commas, blanks or control characters.");
    }
    return {};
}

// Returns an empty string when the range is acceptable. For example, a pixel range of "10", "10",
// "1" is refused because the first pixel is not below the last.
QString TNXSetupModel::rangeProblem(const TNXSetupFields& f)
{
    if (f.range == TNXSetupFields::FullRange)
        return {};
    if (f.range == TNXSetupFields::PixelRange) {
        double first = 0, last = 0, inc = 0;
        const bool whole
            = wholeNumber(f.firstPix, first) && wholeNumber(f.lastPix, last) && wholeNumber(f.pixInc, inc);
        if (!whole || first < fullFirst || last > fullLast || first >= last || inc < 1 || inc > fullLast)
            return QStringLiteral(
                "Pixel Range: the first and last pixel must be whole numbers from %1 to %2, "
                "the first below the last, and the increment a whole number from 1 to %2.")
                .arg(fullFirst)
                .arg(fullLast);
        return {};
    }
    const double first = editDouble(f.firstPix, std::numeric_limits<double>::quiet_NaN());
    const double last = editDouble(f.lastPix, std::numeric_limits<double>::quiet_NaN());
    const double inc = editDouble(f.pixInc, std::numeric_limits<double>::quiet_NaN());
    // The checks are written so that a NaN fails every comparison and is refused. Limits are
    // applied in nm, before ok scales by ten.
    const bool inRange = first >= 0.1 && last <= maxWavelength && first < last;
    if (!inRange || !(inc >= 0.1 && inc <= maxWavelength))
        return QStringLiteral("Wavelength Range: the first and last wavelength must be from 0.1 to %1 nm, "
                              "the first below the last, and the increment from 0.1 to %1 nm.")
            .arg(decimalText(maxWavelength));
    return {};
}

// Reads through the shared cells, so a child set's snapshot holds the parent's integration and
// auto-exposure values. channelTimes must hold at least std::size(v.channelTimes) entries.
TNXInstrumentValues TNXSetupModel::instrumentValues(const TNereonSettings& s, const int32_t* channelTimes)
{
    TNXInstrumentValues v;
    for (int i = 0; i < TNereonSettings::autoParamCount; ++i)
        v.autoParams[i] = *s.autoParams[i];
    for (int i = 0; i < TNereonSettings::intParamCount; ++i)
        v.intParams[i] = *s.intParams[i];
    v.intParamsChannels = s.intParamsChannels;
    for (std::size_t i = 0; i < std::size(v.filtParams); ++i)
        v.filtParams[i] = *filtParamsFields(s)[i];
    for (std::size_t i = 0; i < std::size(v.logParams); ++i)
        v.logParams[i] = *logParamsFields(s)[i];
    std::copy(channelTimes, channelTimes + std::size(v.channelTimes), v.channelTimes);
    return v;
}

// Restores only the group that command sends. Writes to the shared cells reach both sets.
void TNXSetupModel::takeBack(
    TNXSetupCommand command, const TNXInstrumentValues& v, TNereonSettings& s, int32_t* channelTimes)
{
    switch (command) {
    case TNXSetupCommand::IntParams:
        s.intParamsChannels = v.intParamsChannels; // the logging set's channels go with it
        [[fallthrough]];
    // IntParamsAcquire restores the integers but leaves the channel string alone.
    case TNXSetupCommand::IntParamsAcquire:
        for (int i = 0; i < TNereonSettings::intParamCount; ++i)
            *s.intParams[i] = v.intParams[i];
        break;
    case TNXSetupCommand::AutoParams:
        for (int i = 0; i < TNereonSettings::autoParamCount; ++i)
            *s.autoParams[i] = v.autoParams[i];
        break;
    case TNXSetupCommand::FiltParams:
        for (std::size_t i = 0; i < std::size(v.filtParams); ++i)
            *filtParamsFields(s)[i] = v.filtParams[i];
        break;
    case TNXSetupCommand::Logparams:
        for (std::size_t i = 0; i < std::size(v.logParams); ++i)
            *logParamsFields(s)[i] = v.logParams[i];
        break;
    case TNXSetupCommand::Times:
        // Writes every entry of v.channelTimes, not only the fixed ones.
        std::copy(std::begin(v.channelTimes), std::end(v.channelTimes), channelTimes);
        break;
    }
}

// Both integration commands go out under the same word. They differ only in whether the channel
// string goes with them.
QString TNXSetupModel::commandWord(TNXSetupCommand command)
{
    switch (command) {
    case TNXSetupCommand::IntParams:
    case TNXSetupCommand::IntParamsAcquire:
        return QStringLiteral("IntParams");
    case TNXSetupCommand::AutoParams:
        return QStringLiteral("AutoParams");
    case TNXSetupCommand::FiltParams:
        return QStringLiteral("FiltParams");
    case TNXSetupCommand::Logparams:
        return QStringLiteral("LogParams");
    case TNXSetupCommand::Times:
        return QStringLiteral("Times");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

// Each text has two parts joined by a carriage return: what failed, then what to do about it.
QString TNXSetupModel::notAnsweredText(const QString& deviceName, const QString& command)
{
    return QStringLiteral("Error: ") + deviceName + QStringLiteral(" did not answer ") + command
        + QStringLiteral(": it may not hold the changes.\rSet it up again to see what it holds.");
}

QString TNXSetupModel::notReadText(const QString& deviceName, const QString& query)
{
    return QStringLiteral("Error: ") + deviceName + QStringLiteral(" did not answer ") + query
        + QStringLiteral(": its settings could not be read.\rCheck the instrument and its line, then set it "
                         "up again.");
}

QString TNXSetupModel::notSentText(const QString& portName, const QString& deviceName)
{
    return QStringLiteral("Error: The port ") + portName
        + QStringLiteral(" is closed: the changes were not sent to ") + deviceName
        + QStringLiteral(".\rReconnect, then make them again.");
}

// Returns an empty string when the size is acceptable. Pixel sizes must be whole numbers from 1 to
// 2047, and nm sizes from 0.1 to 1000; a NaN fails both tests.
QString TNXSetupModel::filterSizeProblem(const TNXSetupFields& f)
{
    if (f.filterType == 0)
        return {}; // the bandwidth is not used
    if (f.filterPixels) {
        double size = 0;
        if (!wholeNumber(f.filterSize, size) || size < 1 || size > fullLast)
            return QStringLiteral("Bandwidth in pixels must be a whole number from 1 to %1.").arg(fullLast);
        return {};
    }
    const double size = editDouble(f.filterSize, std::numeric_limits<double>::quiet_NaN());
    if (!(size >= 0.1 && size <= maxNmBandwidth))
        return QStringLiteral("Bandwidth in nm must be from 0.1 to %1 nm.").arg(decimalText(maxNmBandwidth));
    return {};
}

// Checks in this order: channels, root name, range, filter size. The first problem found is
// returned as a refusal before s, f or channelTimes change. After that, each group is compared
// with the set and written only if it differs, and commands queue in group order.
TNXSetupOutcome TNXSetupModel::ok(
    TNXSetupFields& f, TNereonSettings& s, bool logging, int32_t* channelTimes, int channelCount)
{
    TNXSetupOutcome out;

    QString channels;
    // For example, checked boxes [true, false, true] give "13", the form show reads back.
    for (std::size_t i = 0; i < f.channelChecked.size(); ++i)
        if (f.channelChecked[i])
            channels += QString::number(i + 1);
    if (channels.isEmpty()) {
        out.refusal = TNXSetupOutcome::NoChannel;
        return out;
    }
    if (!rootNameProblem(f.rootName, logging).isEmpty()) {
        out.refusal = TNXSetupOutcome::BadRootName;
        return out;
    }
    if (!rangeProblem(f).isEmpty()) {
        out.refusal = TNXSetupOutcome::BadRange;
        return out;
    }
    if (!filterSizeProblem(f).isEmpty()) {
        out.refusal = TNXSetupOutcome::BadFilterSize;
        return out;
    }

    // Integration parameters.
    int32_t& minTime = *s.intParams[TNereonSettings::MinTime];
    int32_t& maxTime = *s.intParams[TNereonSettings::MaxTime];
    int32_t& warmup = *s.intParams[TNereonSettings::WarmupTime];
    int32_t& autoPower = *s.intParams[TNereonSettings::AutoPowerDown];
    const int32_t newMin = editInt(f.minInt, minTime);
    const int32_t newMax = editInt(f.maxInt, maxTime);
    const int32_t newWarmup = editInt(f.warmup, warmup);
    // Keep the instrument's own idle time while power-down stays on.
    const int32_t newAutoPower = f.autoPower ? (autoPower != 0 ? autoPower : 1) : 0;
    if (newMin != minTime || newMax != maxTime || newWarmup != warmup || newAutoPower != autoPower
        || channels != s.intParamsChannels) {
        minTime = newMin;
        maxTime = newMax;
        warmup = newWarmup;
        autoPower = newAutoPower;
        // These cells are shared, so an acquisition edit also changes the logging set. A changed
        // channel list in acquisition is flagged for the desktop; in logging it goes out with
        // IntParams.
        if (channels != s.intParamsChannels && !logging)
            out.desktopModified = true;
        s.intParamsChannels = channels;
        out.commands.push_back(logging ? TNXSetupCommand::IntParams : TNXSetupCommand::IntParamsAcquire);
    }

    // Auto-exposure.
    const QString* autoTexts[TNereonSettings::autoParamCount]
        = {&f.satValue, &f.minPeak, &f.maxSat, &f.minPixOver, &f.maxAttempts, &f.prefilter};
    bool autoChanged = false;
    // All six values are read first and committed together, so AutoParams always carries a
    // complete, current group.
    int32_t autoValues[TNereonSettings::autoParamCount];
    for (int i = 0; i < TNereonSettings::autoParamCount; ++i) {
        autoValues[i] = editInt(*autoTexts[i], *s.autoParams[i]);
        autoChanged = autoChanged || autoValues[i] != *s.autoParams[i];
    }
    if (autoChanged) {
        for (int i = 0; i < TNereonSettings::autoParamCount; ++i)
            *s.autoParams[i] = autoValues[i];
        out.commands.push_back(TNXSetupCommand::AutoParams);
    }

    // Range and filter.
    const int32_t filterType = f.filterType == 0 ? 0 : f.filterType == 1 ? 1 : 2;
    int32_t first = fullFirst, last = fullLast, inc = fullInc;
    if (f.range != TNXSetupFields::FullRange) {
        const bool wave = f.range == TNXSetupFields::WaveRange;
        // Wavelengths are stored in tenths of a nm, with the increment negated to mark the range:
        // "0.5" becomes -5, while pixel texts are kept as they are.
        first = scaled(editDouble(f.firstPix, fullFirst), wave ? 10 : 1);
        last = scaled(editDouble(f.lastPix, fullLast), wave ? 10 : 1);
        inc = scaled(editDouble(f.pixInc, fullInc), wave ? -10 : 1);
    }
    // Computed and compared even when filterType is 0. For example, "2.5" nm becomes -25, and "7"
    // pixels becomes 7.
    const int32_t size = scaled(editDouble(f.filterSize, 1), f.filterPixels ? 1 : -10);
    if (first != s.filtParamsFirstPix || last != s.filtParamsLastPix || inc != s.filtParamsPixInc
        || filterType != s.filtParamsFiltType || size != s.filtParamsFiltSize) {
        s.filtParamsFirstPix = first;
        s.filtParamsLastPix = last;
        s.filtParamsPixInc = inc;
        s.filtParamsFiltType = filterType;
        s.filtParamsFiltSize = size;
        // In acquisition, filter settings are not sent to the instrument; they only mark the
        // desktop as modified.
        if (logging)
            out.commands.push_back(TNXSetupCommand::FiltParams);
        else
            out.desktopModified = true;
    }

    // Sampling, format and destination.
    if (f.sampleQuick) {
        bool isInt = false;
        const int interval = f.sampleInterval.trimmed().toInt(&isInt);
        if (isInt && interval != 0 && interval != 1)
            f.sampleInterval = QStringLiteral("0");
    }
    // Logging always writes flash, so there the file choice alone decides
    // (the flash box is not shown); neither choice keeps flash off.
    const int32_t flash = logging ? (f.flashFiles == 0 ? 1
                                  : f.flashFiles == 1  ? 2
                                                       : 0)
                                  : (f.saveToFlash ? (f.flashFiles == 0 ? 1 : 2) : 0);
    // For example, serial with flash files 1 gives 2 + 2 = 4, and neither serial nor flash gives
    // -1.
    const int32_t dest = (f.saveToSerial ? 2 : -1) + flash;
    const int32_t interval = editInt(f.sampleInterval, s.logParamsSampleInterval);
    const int32_t count = editInt(f.sampleCount, s.logParamsSampleCount);
    const int32_t format = f.dataFormatItem - 2;
    if (interval != s.logParamsSampleInterval || count != s.logParamsSampleCount
        || format != s.logParamsOutFmt || dest != s.logParamsOutDest
        || f.processing != s.logParamsProcessing) {
        s.logParamsSampleInterval = interval;
        s.logParamsSampleCount = count;
        // This test must run before the stores below overwrite the old values. In acquisition
        // mode, a change to interval or count alone does not mark the desktop.
        if (!logging
            && (format != s.logParamsOutFmt || dest != s.logParamsOutDest
                || f.processing != s.logParamsProcessing))
            out.desktopModified = true;
        s.logParamsOutFmt = format;
        s.logParamsOutDest = dest;
        s.logParamsProcessing = f.processing;
        if (logging)
            out.commands.push_back(TNXSetupCommand::Logparams);
    }

    // Fixed integration times: only the edits the dialog made.
    bool timesChanged = false;
    // Only the entries show produced are compared, so times the dialog never showed stay as they
    // are.
    for (int i = 0; i < fixedTimeCount(int(f.fixedTimes.size()), channelCount); ++i) {
        const int32_t value = editInt(f.fixedTimes[std::size_t(i)], channelTimes[i]);
        if (value != channelTimes[i]) {
            channelTimes[i] = value;
            timesChanged = true;
        }
    }
    if (timesChanged)
        out.commands.push_back(TNXSetupCommand::Times);

    // Exposure mode folds to 0, 1 or 2 and, like averaging, is kept only on the desktop.
    const int32_t mode = f.exposureMode == 0 ? 0 : f.exposureMode == 1 ? 1 : 2;
    if (f.averageSamples != s.averageSamples || mode != s.exposureMode) {
        s.averageSamples = f.averageSamples;
        s.exposureMode = mode;
        out.desktopModified = true;
    }
    if (f.rootName != s.rootName) {
        s.rootName = f.rootName;
        out.desktopModified = true;
    }
    // Both flags live in shared cells, so a change here is also seen through the other set.
    if (f.powerConnect != *s.powerConnect || f.sleepDisconnect != *s.sleepDisconnect) {
        *s.powerConnect = f.powerConnect;
        *s.sleepDisconnect = f.sleepDisconnect;
        out.desktopModified = true;
    }
    return out;
}

} // namespace lumora
