/*
 * Implements the record helpers: making a record with or without its seven text objects, freeing
 * just the parts the caller owns, resizing the two float arrays, copying with a choice of sharing
 * or duplicating texts and arrays, and decoding the instrument's big-endian sample header. Text
 * cells and arrays are raw pointers that several records may share, so every helper takes flags
 * and leaves ownership decisions to the caller.
 */
#include "nereon/NereonData.h"

#include <cstring>

namespace lumora {

namespace {

// The seven text cells, for the functions that treat them alike.
template <typename Record, typename Visit>
void forEachText(Record* record, Visit visit)
{
    // Each cell is passed as QString*& so a visitor can allocate, delete or null the pointer
    // itself, not just the text.
    visit(record->deviceType);
    visit(record->serial);
    visit(record->filterType);
    visit(record->filterWidthUnits);
    visit(record->calibrationFile);
    visit(record->channelName);
    visit(record->units);
}

} // namespace

void setRecordText(QString*& cell, const QString& text)
{
    // An existing text object is assigned in place, so every record pointing at the same object
    // sees the new text.
    if (cell)
        *cell = text;
    else
        cell = new QString(text);
}

TNXRecord* newRecord(bool withTexts)
{
    auto* record = new TNXRecord;
    // Without texts every cell stays null, which recordText reads as an empty text.
    if (withTexts)
        forEachText(record, [](QString*& cell) { cell = new QString; });
    return record;
}

void freeRecord(TNXRecord* record, bool texts, bool wavelengths, bool values)
{
    if (!record)
        return;
    if (texts)
        forEachText(record, [](QString*& cell) {
            // Nulling after delete matters only while the record is alive; it is deleted below in
            // any case.
            delete cell;
            cell = nullptr;
        });
    // Wavelengths have their own flag because that array may be shared with neighbouring records,
    // and deleting it here would leave them pointing at freed memory.
    if (wavelengths)
        delete[] record->wavelengths;
    if (values)
        delete[] record->values;
    delete record;
}

void allocRecordArrays(TNXRecord* record, int wavelengthCount, int valueCount)
{
    auto realloc = [](float*& array, int count) {
        // A negative count leaves that array untouched, so one array can be resized alone, e.g.
        // (-1, 256) touches only values.
        if (count < 0)
            return;
        delete[] array;
        // A count of 0 frees and leaves null; a count of 3 gives three 0.0f. pointCount is not
        // changed here, so callers keep it in step.
        array = count > 0 ? new float[static_cast<size_t>(count)]() : nullptr;
    };
    realloc(record->wavelengths, wavelengthCount);
    realloc(record->values, valueCount);
}

void copyRecord(
    TNXRecord* destination, const TNXRecord* source, bool deepTexts, bool withArrays, bool copyContents)
{
    // The copy starts as a member-by-member copy of the source, so anything not overridden below,
    // including text and array pointers, ends up shared with the source.
    TNXRecord copy = *source;
    // The copy takes the destination's own text objects, then setRecordText fills them from the
    // source, allocating only where the destination's cell was null.
    if (deepTexts) {
        copy.deviceType = destination->deviceType;
        copy.serial = destination->serial;
        copy.filterType = destination->filterType;
        copy.filterWidthUnits = destination->filterWidthUnits;
        copy.calibrationFile = destination->calibrationFile;
        copy.channelName = destination->channelName;
        copy.units = destination->units;
        setRecordText(copy.deviceType, recordText(source->deviceType));
        setRecordText(copy.serial, recordText(source->serial));
        setRecordText(copy.filterType, recordText(source->filterType));
        setRecordText(copy.filterWidthUnits, recordText(source->filterWidthUnits));
        setRecordText(copy.calibrationFile, recordText(source->calibrationFile));
        setRecordText(copy.channelName, recordText(source->channelName));
        setRecordText(copy.units, recordText(source->units));
    }
    if (!withArrays) {
        // The destination keeps its own arrays, but it still takes the source's pointCount when
        // the copy is stored.
        copy.wavelengths = destination->wavelengths;
        copy.values = destination->values;
    } else if (copyContents) {
        copy.wavelengths = destination->wavelengths;
        copy.values = destination->values;
        // For example, 256 points give 1024 bytes per array. Each of the destination's arrays must
        // already hold at least the source's point count of floats, and an array is skipped when
        // either side is null.
        const size_t bytes = size_t(source->pointCount) * sizeof(float);
        if (copy.wavelengths && source->wavelengths)
            std::memcpy(copy.wavelengths, source->wavelengths, bytes);
        if (copy.values && source->values)
            std::memcpy(copy.values, source->values, bytes);
    }
    *destination = copy;
}

void readSampleHeader(TNXRecord* record, const unsigned char* bytes)
{
    // Offsets step by field width, and the last field, at 36, ends at byte 38, which is
    // sampleHeaderSize. Time, channel, the texts and the arrays are left untouched.
    record->temperature = bigEndianFloat(bytes + 0);
    record->voltage = bigEndianFloat(bytes + 4);
    record->depth = bigEndianFloat(bytes + 8);
    // The 16-bit word is reinterpreted as signed, so 0xFFFF reads as -1, the unknown processing
    // level.
    record->process = static_cast<int16_t>(bigEndian16(bytes + 12));
    record->averaged = bigEndian16(bytes + 14);
    record->scale = bigEndianFloat(bytes + 16);
    record->Do = bigEndianFloat(bytes + 20);
    record->Dt = bigEndianFloat(bytes + 24);
    record->intTime = bigEndian32(bytes + 28);
    record->firstPix = bigEndian16(bytes + 32);
    // pixInc is signed like process, so 0xFFFF gives -1, one of the values below 1 that mean a
    // wavelength list.
    record->pixInc = static_cast<int16_t>(bigEndian16(bytes + 34));
    record->pointCount = bigEndian16(bytes + 36);
}

} // namespace lumora
