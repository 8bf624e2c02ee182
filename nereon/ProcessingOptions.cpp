/*
 * Checks, stores and applies the Nereon processing options that the options frame edits as texts.
 * An OK runs `checkControls` on the control texts, snapshots the settings into `backup`, stores
 * each text through `setParameterValue`, and then may re-process every loaded Nereon data set,
 * restoring `backup` if any set cannot be re-processed. `repairStored` feeds the stored values
 * back through `checkControls` and replaces whichever one is refused. `parseFloat` reads every
 * wavelength and width text, so any text it refuses is refused or replaced in the same way.
 */
#include "nereon/ProcessingOptions.h"

#include "base/Global.h"
#include "data/DataClasses.h"
#include "nereon/EditNumbers.h"
#include "nereon/NereonDataSet.h"
#include "nereon/NereonProcessing.h"
#include "platform/Dialogs.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lumora {

// The order must match the `Parameter` enum, since indices from that enum select these keys for
// names and lookups.
const std::array<QString, TNereonProcOptions::parameterCount> TNereonProcOptions::parameterKeys = {
    QStringLiteral("Nereon_ProcessingLevel"),
    QStringLiteral("Nereon_ZeroSaturated"),
    QStringLiteral("Nereon_Subsample"),
    QStringLiteral("Nereon_FirstWavelength"),
    QStringLiteral("Nereon_LastWavelength"),
    QStringLiteral("Nereon_WavelengthInc"),
    QStringLiteral("Nereon_FilterType"),
    QStringLiteral("Nereon_FilterWidth"),
    QStringLiteral("Nereon_AcquisitionLimit"),
};

namespace {

using enum TNereonProcOptions::Parameter;

// A text that `parseFloat` refuses, including "inf" or "nan", gives the fallback, so no non-finite
// number is ever stored; "abc" for the first wavelength stores 350.
float parseFloatOr(const QString& text, float fallback)
{
    float value = 0;
    return TNereonProcOptions::parseFloat(text, value) ? value : fallback;
}

// Filters wider than this smooth a whole spectrum into one value and take
// minutes per record.
constexpr float maxFilterWidth = 1000.0f;

// The smallest increment whose grid from first to last fits. Fewer points
// come with every larger increment, so a search over the positive floats in
// their order finds it. Last must be above first.
float smallestFittingIncrement(float first, float last)
{
    // For positive floats the order of the bit patterns is the order of the values, so a binary
    // search over the integers is a binary search over the floats.
    const auto fits = [first, last](uint32_t bits) {
        return subsampleGrid(first, last, std::bit_cast<float>(bits), first, last).fits();
    };
    // The search keeps two bounds: `refused` never fits (or is +0) and `accepted` always fits.
    uint32_t refused = 0; // 0 itself is no increment
    uint32_t accepted = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
    // When even the largest float gives too many points, that float is reported as the answer.
    if (!fits(accepted))
        return std::numeric_limits<float>::max();
    // Each step halves the gap between the two bounds, so at most 31 steps run. When the bounds
    // are adjacent, `accepted` is the smallest float that fits.
    while (accepted - refused > 1) {
        const uint32_t middle = refused + (accepted - refused) / 2;
        (fits(middle) ? accepted : refused) = middle;
    }
    return std::bit_cast<float>(accepted);
}

// The smallest increment, to four significant digits, whose grid from first
// to last fits: a stored step too fine for its grid becomes this.
QString smallestIncrementText(float first, float last)
{
    // This is the step that spreads the span over exactly `maxSubsamplePoints` points. For
    // example, with exact = 0.123456, log10 gives -0.91 and its floor is -1, so unit = 1e-4 and
    // step = ceil(1234.56) × 1e-4 = 0.1235, which is four significant digits rounded up.
    const double exact = (double(last) - first) / (maxSubsamplePoints - 1);
    const double unit = std::pow(10.0, std::floor(std::log10(exact)) - 3);
    double step = std::ceil(exact / unit) * unit;
    // Each candidate is tested as the text reads back through `parseFloat`, because rounding to
    // float can still leave a grid too long. The loop moves up one unit per try, and after 100
    // failed tries the last candidate is returned anyway.
    for (int tries = 0; tries < 100; ++tries, step += unit) {
        const QString text = QString::number(step, 'g', 6);
        float typed = 0;
        if (TNereonProcOptions::parseFloat(text, typed) && typed > 0.0f
            && subsampleGrid(first, last, typed, first, last).fits())
            return text;
    }
    return QString::number(step, 'g', 6);
}

} // namespace

// Checks run in a fixed order (first, last, increment, width, limit) and only the first failure is
// returned, which is the value that `repairStored` mends.
TNereonProcRefusal TNereonProcOptions::checkControls(const TNereonProcControls& controls)
{
    const auto refuse = [](int parameter, const QString& message) {
        return TNereonProcRefusal{parameter, message};
    };
    if (controls.subsample) {
        float first = 0, last = 0, increment = 0;
        if (!parseFloat(controls.firstWavelength, first))
            return refuse(ParamFirst,
                QStringLiteral("First wavelength must be a number of nm (0 or less: from the start of "
                               "each record)."));
        if (!parseFloat(controls.lastWavelength, last))
            return refuse(ParamLast,
                QStringLiteral("Last wavelength must be a number of nm (0 or less: to the end of each "
                               "record)."));
        if (!parseFloat(controls.wavelengthInc, increment))
            return refuse(ParamIncrement,
                QStringLiteral("Wavelength increment must be a number of nm (0 or less: each point at "
                               "its own wavelength)."));
        // A last wavelength of 0 or less means the end of each record, so first ≥ last is refused
        // only when a last wavelength is given.
        if (last > 0.0f && first >= last)
            return refuse(ParamLast,
                QStringLiteral("Last wavelength must be above the first wavelength (%1 nm), or 0 for the "
                               "end of each record.")
                    .arg(decimalText(first)));
        // A grid whose ends come from each record is counted when processing
        // meets the record (it says so there when the grid does not fit).
        if (increment > 0.0f && !gridDependsOnRecord(first, last)
            && !subsampleGrid(first, last, increment, first, last).fits())
            return refuse(ParamIncrement,
                QStringLiteral("Wavelength increment too small: from %2 to %3 nm the subsampled spectrum "
                               "may hold at most %4 points; an increment of %1 nm or more is accepted "
                               "(0 or less: each point at its own wavelength).")
                    .arg(floatText(smallestFittingIncrement(first, last)), floatText(first), floatText(last))
                    .arg(maxSubsamplePoints));
    }
    // The width is checked whenever `checkedFilter` is anything but 0, which includes -1.
    if (controls.checkedFilter != 0) {
        float width = 0;
        if (!parseFloat(controls.filterWidth, width) || width < 0.0f || width > maxFilterWidth)
            return refuse(ParamFilterWidth,
                QStringLiteral("Filter bandwidth (nm) must be a number from 0 to %1.")
                    .arg(decimalText(maxFilterWidth)));
    }
    bool isInteger = false;
    // The text is parsed as a 64-bit integer, so a value above INT32_MAX is refused rather than
    // wrapped. Surrounding spaces are ignored, and an empty text is refused.
    const qlonglong limit = controls.acquisitionLimit.trimmed().toLongLong(&isInteger);
    if (!isInteger || limit < 0 || limit > INT32_MAX)
        return refuse(ParamLimit,
            QStringLiteral("Max # Live Samples must be a whole number from 0 to %1 (0 = no limit).")
                .arg(INT32_MAX));
    return {};
}

// These four float values use `floatText`, while `getParameterValue` uses `decimalText` for them.
// Edits are compared, and messages quote values, in this form.
QString TNereonProcOptions::shownValue(int index) const
{
    // Wavelengths and widths as typed, not with the float's binary tail.
    switch (index) {
    case ParamFirst:
        return floatText(settings.firstWavelength);
    case ParamLast:
        return floatText(settings.lastWavelength);
    case ParamIncrement:
        return floatText(settings.wavelengthInc);
    case ParamFilterWidth:
        return floatText(settings.filterWidth);
    default:
        return getParameterValue(index);
    }
}

// The stored floats go through their texts, so the stored state is judged exactly as an OK would
// judge those texts.
QStringList TNereonProcOptions::repairStored()
{
    QStringList replaced;
    // Each round mends the first value refused; a value is refused for one
    // reason, so the rounds end.
    for (int round = 0; round < parameterCount; ++round) {
        TNereonProcControls stored;
        stored.subsample = settings.subsample;
        stored.firstWavelength = getParameterValue(ParamFirst);
        stored.lastWavelength = getParameterValue(ParamLast);
        stored.wavelengthInc = getParameterValue(ParamIncrement);
        // A type without a filter does not use the width.
        stored.checkedFilter = settings.filterType == 1 || settings.filterType == 2 ? settings.filterType : 0;
        stored.filterWidth = getParameterValue(ParamFilterWidth);
        stored.acquisitionLimit = getParameterValue(ParamLimit);
        const TNereonProcRefusal refusal = checkControls(stored);
        if (!refusal.refused())
            break;
        const int index = refusal.parameter;
        QString usable;
        switch (index) {
        case ParamLast:
            usable = QStringLiteral("0");
            break;
        case ParamIncrement:
            // The step is worked out from the stored floats, not from their texts.
            usable = smallestIncrementText(settings.firstWavelength, settings.lastWavelength);
            break;
        case ParamFilterWidth:
            // A negative width becomes 0, and any other refused width is above the range and
            // becomes 1000.
            usable = decimalText(settings.filterWidth < 0.0f ? 0.0f : maxFilterWidth);
            break;
        case ParamLimit:
            usable = QStringLiteral("0");
            break;
        default:
            // Takes the value from a default-constructed object, so first wavelength 350, level 4,
            // and so on.
            usable = TNereonProcOptions().getParameterValue(index);
            break;
        }
        // The old value is read before the store so that the report line can show both the old and
        // the new value.
        const QString was = shownValue(index);
        // A value stored here is read again by the next round, which may then refuse a later
        // parameter.
        setParameterValue(index, usable);
        replaced << getParameterName(index) + QStringLiteral(": ") + was + QStringLiteral(" was replaced by ")
                + shownValue(index);
    }
    return replaced;
}

bool TNereonProcOptions::parseFloat(const QString& text, float& value)
{
    bool ok = false;
    // `editDecimal` handles the "," decimal; on failure `value` is left untouched.
    const float parsed = editDecimal(text).toFloat(&ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

int TNereonProcOptions::indexOfParameter(const QString& key) const
{
    // Linear search over nine keys; the first key that matches case-insensitively wins.
    for (int i = 0; i < parameterCount; ++i)
        if (parameterKeys[size_t(i)].compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TNereonProcOptions::getParameterName(int index) const
{
    return index >= 0 && index < parameterCount ? parameterKeys[size_t(index)] : QString();
}

QString TNereonProcOptions::getParameterValue(int index) const
{
    switch (index) {
    case ParamLevel:
        return QString::number(settings.level);
    case ParamZeroSaturated:
        return settings.zeroSaturated ? QStringLiteral("1") : QStringLiteral("0");
    case ParamSubsample:
        return settings.subsample ? QStringLiteral("1") : QStringLiteral("0");
    case ParamFirst:
        return decimalText(settings.firstWavelength);
    case ParamLast:
        return decimalText(settings.lastWavelength);
    case ParamIncrement:
        return decimalText(settings.wavelengthInc);
    case ParamFilterType:
        return QString::number(settings.filterType);
    case ParamFilterWidth:
        return decimalText(settings.filterWidth);
    case ParamLimit:
        return QString::number(settings.acquisitionLimit);
    default:
        return QString();
    }
}

void TNereonProcOptions::setParameterValue(int index, const QString& value)
{
    switch (index) {
    case ParamLevel:
        // `setLevel` turns any level outside 0..5 into 0.
        setLevel(editInt(value, 0));
        break;
    case ParamZeroSaturated:
        settings.zeroSaturated = value == QLatin1String("1");
        break;
    case ParamSubsample:
        settings.subsample = value == QLatin1String("1");
        break;
    case ParamFirst:
        settings.firstWavelength = parseFloatOr(value, 350);
        break;
    case ParamLast:
        settings.lastWavelength = parseFloatOr(value, 850);
        break;
    case ParamIncrement:
        settings.wavelengthInc = parseFloatOr(value, 2.5f);
        break;
    case ParamFilterType:
        setFilterType(editInt(value, 1));
        break;
    case ParamFilterWidth:
        settings.filterWidth = parseFloatOr(value, 0);
        break;
    case ParamLimit:
        // A text that is not an integer is handed to `editInt` with 1000 as its second argument.
        settings.acquisitionLimit = editInt(value, 1000);
        break;
    default:
        break;
    }
}

void TNereonProcOptions::setLevel(int32_t level)
{
    settings.level = level >= 0 && level <= 5 ? level : 0;
}

void TNereonProcOptions::setFilterType(int32_t filterType)
{
    settings.filterType = filterType;
}

// `checkedFilter` -1 (no button checked) never counts as a change of type.
bool TNereonProcOptions::controlsDiffer(const TNereonProcControls& controls) const
{
    // Edits are compared as texts, with what their boxes were given: "350.0"
    // differs from the stored "350".
    return controls.level != settings.level || controls.zeroSaturated != settings.zeroSaturated
        || controls.subsample != settings.subsample || controls.firstWavelength != shownValue(ParamFirst)
        || controls.lastWavelength != shownValue(ParamLast)
        || controls.wavelengthInc != shownValue(ParamIncrement)
        || (controls.checkedFilter >= 0 && controls.checkedFilter != settings.filterType)
        || controls.filterWidth != shownValue(ParamFilterWidth)
        || controls.acquisitionLimit != QString::number(settings.acquisitionLimit);
}

bool TNereonProcOptions::applyOk(const TNereonProcControls& controls)
{
    // The refusal is kept for `lastRefusal` even after the message is shown.
    refusal = checkControls(controls);
    if (refusal.refused()) {
        showMessage(refusal.message, QStringLiteral("Lumora"), MessageIcon::Warning);
        return false;
    }
    // The snapshot must be taken before any store, so that a data set that cannot be re-processed
    // can bring back the old values.
    backup = settings;
    // Must run before the stores, because afterwards the controls would be compared with
    // themselves.
    const bool changed = controlsDiffer(controls);

    setParameterValue(ParamLevel, QString::number(controls.level));
    setParameterValue(ParamZeroSaturated, controls.zeroSaturated ? QStringLiteral("1") : QStringLiteral("0"));
    setParameterValue(ParamSubsample, controls.subsample ? QStringLiteral("1") : QStringLiteral("0"));
    setParameterValue(ParamFirst, controls.firstWavelength);
    setParameterValue(ParamLast, controls.lastWavelength);
    setParameterValue(ParamIncrement, controls.wavelengthInc);
    // Types 0 and 1 are kept as they are, and any other value is stored as 2.
    setParameterValue(ParamFilterType,
        QString::number(controls.checkedFilter == 0 ? 0
                : controls.checkedFilter == 1       ? 1
                                                    : 2));
    setParameterValue(ParamFilterWidth, controls.filterWidth);
    setParameterValue(ParamLimit, controls.acquisitionLimit);

    // Data is re-processed only when "Apply" is checked and either something changed or `applied`
    // is false. With no data collection, nothing is re-processed.
    if (controls.apply && (changed || !applied) && dataCollection) {
        QList<TDataSet*> sets;
        for (TDataSet* set : *dataCollection)
            if (dynamic_cast<TNXDataSet*>(set))
                sets.append(set);
        // Every set is checked before any is re-processed, so either all of them take the new
        // values or none do.
        for (TDataSet* set : sets) {
            if (!set->hasUniformRecords()) {
                showMessage(QStringLiteral("Can not apply the changes to loaded data.\r\n") + set->getName()
                        + QStringLiteral(" can not be recalibrated."),
                    QStringLiteral("Lumora"), MessageIcon::Warning);
                // The settings are restored and `desktopModified` is left unchanged, so the host
                // stays open over the old values in force.
                settings = backup;
                return false;
            }
        }
        for (TDataSet* set : sets)
            set->reprocess();
    }
    // Set on any change, even when no data set was re-processed.
    if (changed)
        desktopModified = true;
    return true;
}

// Stays null until the preferences window assigns the frame.
IDeviceProcessingFrame* processingFrame = nullptr;

TNereonProcOptions& nereonProcessingOptions()
{
    // A function-local static, built with the default settings the first time it is called.
    static TNereonProcOptions options;
    return options;
}

} // namespace lumora
