/*
 * Defines the data set for one Nereon channel. At construction it picks the data type and value
 * units, registers field formats that address TNXRecord members by byte offset, and builds the
 * candidate plot lines from those formats. Raw records are calibrated and filtered according to
 * the current processing options. Header queries read the newest processed record and fall back to
 * the calibration when there is none. Point counts are read and written through the record's
 * 16-bit field.
 */
#include "nereon/NereonDataSet.h"

#include "base/Global.h"
#include "data/LineClasses.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"
#include "nereon/NereonProcessing.h"
#include "nereon/ProcessingOptions.h"

#include <cstddef>

namespace lumora {

namespace {

// Records reach the data set as untyped pointers. Every record it handles is assumed to be a
// TNXRecord.
const TNXRecord* asRecord(const void* record)
{
    return static_cast<const TNXRecord*>(record);
}

int offsetOf(size_t offset)
{
    // Formats take int offsets. A negative value tells addFormat that the field has no record
    // member.
    return static_cast<int>(offset);
}

} // namespace

// Decides only by the channel name's leading letters and is case-sensitive on the first one: "Lu"
// gives Radiance, "Es" gives Irradiance, "Eo" or "E0" gives Scalar Irradiance, "Gx" gives Scalar
// Irradiance, and "lu" gives Radiometric.
QString TNXDataSet::dataTypeOfChannel(const QString& channelName)
{
    // An empty name yields a null QChar, which matches no letter and falls through to Radiometric.
    const QChar first = channelName.isEmpty() ? QChar() : channelName[0];
    if (first == QLatin1Char('L'))
        return QStringLiteral("Radiance");
    if (first == QLatin1Char('E')) {
        const QChar second = channelName.size() > 1 ? channelName[1] : QChar();
        return second == QLatin1Char('0') || second == QLatin1Char('O') || second == QLatin1Char('o')
            ? QStringLiteral("Scalar Irradiance")
            : QStringLiteral("Irradiance");
    }
    if (first == QLatin1Char('G'))
        return QStringLiteral("Scalar Irradiance");
    return QStringLiteral("Radiometric");
}

TNXDataSet::TNXDataSet(const QString& sourceName, const QString& suffix, const QString& channelName,
    const QString& dataType, const QString& serial, int channelIndex, const TNXRecord* record,
    TCalibration* calibration, IDataDevice* device)
    : TDataSet(sourceName, suffix, channelName, dataType, serial, channelIndex, calibration, device)
    , nereonCal(dynamic_cast<TNereonCal*>(calibration))
{
    if (debugEnabled)
        debugLog(QStringLiteral("in TNXDataSet::TNXDataSet"));
    perChannel = true;

    // With no record, the empty name below makes the data type Radiometric.
    if (this->dataType.isEmpty())
        this->dataType = dataTypeOfChannel(record ? recordText(record->channelName) : QString());

    // The record's own units are only the starting point. The calibration's units replace them,
    // and a processing level up to 3 (including -1, unknown) forces counts or counts per msec.
    // This matches what getUnits reports later.
    QString valueUnits = record ? recordText(record->units) : QString();
    if (record) {
        if (calibration)
            valueUnits = calibration->getUnits(channelIndex);
        if (record->process < 3)
            valueUnits = unitsCounts;
        else if (record->process == 3)
            valueUnits = unitsCountsPerMsec;
    }
    // addLines looks up the formats made here, so this order is required.
    addFormats(valueUnits);
    addLines();
}

TDataFormat* TNXDataSet::addFormat(const QString& name, const QString& units, uint32_t flags,
    const char* printFormat, uint16_t type, int offset)
{
    // Without an offset, the overload that takes none is used, so the format reads no record
    // member.
    if (offset < 0)
        return formats->addFormat(name, units, type, printFormat, flags, this, recordSize);
    return formats->addFormat(name, units, type, printFormat, flags, this, recordSize, offset);
}

void TNXDataSet::addFormats(const QString& valueUnits)
{
    const QString none;
    // varEmpty entries carry a dfHeader flag but no offset; their content is tied to the data set
    // flags, not to a record member.
    addFormat(QStringLiteral("Lumora Version"), none, dfHeader | dfProgramVersion, "", varEmpty);
    addFormat(QStringLiteral("Device Type"), none, dfHeader, "", varText,
        offsetOf(offsetof(TNXRecord, deviceType)));
    addFormat(QStringLiteral("File Creation Date"), none, dfHeader | dfFileCreationDate, "", varEmpty);
    addFormat(QStringLiteral("Data Source"), none, dfHeader | dfDataSource, "", varEmpty);
    addFormat(QStringLiteral("Data Source Date"), none, dfHeader | dfDataSourceDate, "", varEmpty);
    addFormat(QStringLiteral("Serial"), none, dfHeader, "", varText, offsetOf(offsetof(TNXRecord, serial)));
    addFormat(
        QStringLiteral("Channel"), none, dfHeader, "", varShortInt, offsetOf(offsetof(TNXRecord, channel)));
    addFormat(QStringLiteral("Filter Type"), none, dfHeader, "", varText,
        offsetOf(offsetof(TNXRecord, filterType)));
    addFormat(QStringLiteral("Filter Width"), none, dfHeader, "%.1f", varSingle,
        offsetOf(offsetof(TNXRecord, filterWidth)));
    addFormat(QStringLiteral("Filter Width Units"), none, dfHeader, "", varText,
        offsetOf(offsetof(TNXRecord, filterWidthUnits)));
    addFormat(QStringLiteral("Calibration File"), none, dfHeader, "", varText,
        offsetOf(offsetof(TNXRecord, calibrationFile)));
    addFormat(QStringLiteral("Channel Name"), none, dfHeader, "", varText,
        offsetOf(offsetof(TNXRecord, channelName)));
    addFormat(QStringLiteral("Data Type"), none, dfHeader | dfDataType, "", varEmpty);
    addFormat(QStringLiteral("Units"), none, dfHeader, "", varText, offsetOf(offsetof(TNXRecord, units)));
    // Fields with flags 0 (the Wave terms, scale, firstPix, pixInc) are neither header nor column,
    // yet they still get an offset into the record.
    addFormat(QStringLiteral("Wave0"), none, 0, "%g", varSingle, offsetOf(offsetof(TNXRecord, wave0)));
    addFormat(QStringLiteral("Wave1"), none, 0, "%g", varSingle, offsetOf(offsetof(TNXRecord, wave1)));
    addFormat(QStringLiteral("Wave2"), none, 0, "%g", varSingle, offsetOf(offsetof(TNXRecord, wave2)));
    addFormat(QStringLiteral("Depth Offset"), none, dfHeader, "%g", varSingle,
        offsetOf(offsetof(TNXRecord, depthOffset)));
    addFormat(QStringLiteral("Depth Coefficient"), QStringLiteral("m"), dfHeader, "%g", varSingle,
        offsetOf(offsetof(TNXRecord, depthCoefficient)));
    addFormat(QStringLiteral("Time Format"), none, dfHeader | dfTimeFormat, "", varEmpty);
    addFormat(QStringLiteral("Time"), QStringLiteral("s"), dfColumn | dfDateTime, "%lg", varDouble,
        offsetOf(offsetof(TNXRecord, time)));
    addFormat(QStringLiteral("Temperature"), QStringLiteral("C"), dfColumn, "%.2f", varSingle,
        offsetOf(offsetof(TNXRecord, temperature)));
    addFormat(QStringLiteral("Voltage"), QStringLiteral("V"), dfColumn, "%.2f", varSingle,
        offsetOf(offsetof(TNXRecord, voltage)));
    addFormat(QStringLiteral("Depth"), QStringLiteral("m"), dfColumn, "%.2f", varSingle,
        offsetOf(offsetof(TNXRecord, depth)));
    addFormat(QStringLiteral("Process"), none, dfHeader, "", varWord, offsetOf(offsetof(TNXRecord, process)));
    addFormat(
        QStringLiteral("#Averaged"), none, dfColumn, "", varWord, offsetOf(offsetof(TNXRecord, averaged)));
    addFormat(QStringLiteral("scale"), none, 0, "%.5g", varSingle, offsetOf(offsetof(TNXRecord, scale)));
    addFormat(QStringLiteral("Do"), none, dfColumn, "%.1f", varSingle, offsetOf(offsetof(TNXRecord, Do)));
    addFormat(QStringLiteral("Dt"), none, dfColumn, "%.1f", varSingle, offsetOf(offsetof(TNXRecord, Dt)));
    addFormat(QStringLiteral("IntTime"), QStringLiteral("ms"), dfColumn, "", varLongWord,
        offsetOf(offsetof(TNXRecord, intTime)));
    addFormat(QStringLiteral("firstPix"), none, 0, "", varWord, offsetOf(offsetof(TNXRecord, firstPix)));
    addFormat(QStringLiteral("pixInc"), none, 0, "", varSmallint, offsetOf(offsetof(TNXRecord, pixInc)));
    // "Wavelengths" holds the point count, not the array; the array is the "Wavelength" column
    // below.
    addFormat(QStringLiteral("Wavelengths"), none, dfHeader, "", varWord,
        offsetOf(offsetof(TNXRecord, pointCount)));
    wavelengthFormat = addFormat(QStringLiteral("Wavelength"), QStringLiteral("nm"), dfColumn | dfAxisArray,
        "%.1f", varSingle, offsetOf(offsetof(TNXRecord, wavelengths)));
    // The value column is named after the member dataType, so its heading reads "Radiance",
    // "Irradiance" and so on.
    valueFormat = addFormat(dataType, valueUnits, dfColumn | dfValueArray, "%.5g", varSingle,
        offsetOf(offsetof(TNXRecord, values)));
    // recordSize must cover the whole struct even if the formats' offsets do not reach its end.
    recordSize = std::max<int>(recordSize, int(sizeof(TNXRecord)));
}

void TNXDataSet::addLines()
{
    // wavelengthFormat and valueFormat come from addFormats; the other three are found by the
    // names registered there.
    TDataFormat* wavelength = wavelengthFormat;
    TDataFormat* values = valueFormat;
    TDataFormat* time = formats->findFormat(QStringLiteral("Time"));
    TDataFormat* depth = formats->findFormat(QStringLiteral("Depth"));
    TDataFormat* temperature = formats->findFormat(QStringLiteral("Temperature"));
    const QString automatic;
    const QString valueLabels = QStringLiteral("0.######");
    struct Candidate {
        TDataFormat* x;
        int32_t xOptions;
        TDataFormat* y;
        int32_t yOptions;
        TDataFormat* slider;
        int32_t sliderOptions;
        TDataFormat* secondSlider;
        bool selected;
        // This is a reference to the local valueLabels or automatic, both of which outlive the
        // loop that builds the lines.
        const QString& yLabels;
        bool onSlider;
        bool swap;
        TSeriesKind seriesKind;
    };
    // Only the first candidate is selected: wavelength against values, with time as the slider and
    // depth as the second slider. swap is set exactly where depth is the x format.
    const Candidate candidates[] = {
        {wavelength, 192, values, 64, time, 16, depth, true, valueLabels, true, false, skLineOnly},
        {time, 208, values, 64, wavelength, 0, nullptr, false, valueLabels, true, false, skLineAndSymbols},
        {depth, 200, values, 64, wavelength, 0, nullptr, false, valueLabels, true, true, skLineAndSymbols},
        {time, 208, depth, 200, nullptr, 0, nullptr, false, automatic, false, false, skLineAndSymbols},
        {depth, 200, time, 208, nullptr, 0, nullptr, false, automatic, false, true, skLineAndSymbols},
        {temperature, 192, values, 64, wavelength, 0, nullptr, false, valueLabels, true, false,
            skLineAndSymbols},
        {time, 208, temperature, 192, nullptr, 0, nullptr, false, automatic, false, false, skLineAndSymbols},
        {temperature, 192, time, 208, nullptr, 0, nullptr, false, automatic, false, false, skLineAndSymbols},
        {depth, 200, temperature, 192, nullptr, 0, nullptr, false, automatic, false, true, skLineAndSymbols},
        {temperature, 192, depth, 200, nullptr, 0, nullptr, false, automatic, false, false, skLineAndSymbols},
    };
    for (const Candidate& c : candidates)
        lines->add(new TLine(this, c.selected, c.swap, c.onSlider, c.x, c.xOptions, c.y, c.yOptions, c.slider,
            c.sliderOptions, c.secondSlider, automatic, c.yLabels, c.seriesKind));
}

const TNXRecord* TNXDataSet::newestProcessed() const
{
    // This relies on processedRecords being non-empty whenever count is above zero.
    return count > 0 ? asRecord(processedRecords.last()) : nullptr;
}

QString TNXDataSet::getCalibrationFile()
{
    // A processed record's text wins over the calibration, and an empty text is returned as is,
    // without falling back.
    if (const TNXRecord* record = newestProcessed())
        return recordText(record->calibrationFile);
    return calibration ? calibration->getCalibrationFile() : QString();
}

QString TNXDataSet::getChannelName()
{
    if (const TNXRecord* record = newestProcessed())
        return recordText(record->channelName);
    return calibration ? calibration->getChannelName(channelIndex) : QString();
}

QString TNXDataSet::getUnits()
{
    if (const TNXRecord* record = newestProcessed()) {
        // Levels 4 and above report the record's own units. Level 3 gives counts per msec, and
        // anything lower, including -1, gives counts.
        if (record->process >= 4)
            return recordText(record->units);
        return record->process == 3 ? unitsCountsPerMsec : unitsCounts;
    }
    return calibration ? calibration->getUnits(channelIndex) : QString();
}

bool TNXDataSet::hasUniformRecords()
{
    // A rolling set is never reported as uniform.
    if (rolling)
        return false;
    // With fewer than two records, or with subsampling on, the set is treated as uniform without
    // comparing the records.
    if (count < 2 || nereonProcessingOptions().current().subsample)
        return true;
    const float* first = asRecord(rawRecords.first())->wavelengths;
    // Records are compared by array pointer, not by contents, so two equal wavelength lists in
    // separate arrays make the set non-uniform.
    for (const TRecord raw : rawRecords)
        if (asRecord(raw)->wavelengths != first)
            return false;
    return true;
}

TRecord TNXDataSet::processRecord(TRecord raw)
{
    const TNereonProcSettings& options = nereonProcessingOptions().current();
    // The level and zeroSaturated come from the options current at the time of the call, so
    // records processed under different options can differ.
    TNXRecord* processed = TNereonCal::calibrate(
        nereonCal, static_cast<TNXRecord*>(raw), options.level, options.zeroSaturated);
    // Subsampling resamples onto the options' first, last and increment wavelengths. Otherwise the
    // spectrum is only filtered, and only when a filter type above 0 is chosen, with a zero grid.
    if (options.subsample)
        filterSpectrum(processed, options.filterType, options.firstWavelength, options.lastWavelength,
            options.wavelengthInc, options.filterWidth);
    else if (options.filterType > 0)
        filterSpectrum(processed, options.filterType, 0, 0, 0, options.filterWidth);
    return processed;
}

int TNXDataSet::getPointCount(const void* record) const
{
    // The 16-bit count is read as signed, so a stored 40000 becomes -25536 and is reported as 0.
    const int16_t points = static_cast<int16_t>(asRecord(record)->pointCount);
    return points < 0 ? 0 : points;
}

void TNXDataSet::setPointCount(TRecord record, int count)
{
    // Negative counts become 0, and counts above 65535 wrap, e.g. 70000 is stored as 4464.
    static_cast<TNXRecord*>(record)->pointCount = static_cast<uint16_t>(count < 0 ? 0 : count);
}

} // namespace lumora
