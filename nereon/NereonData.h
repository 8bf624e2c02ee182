// One Nereon spectrum: the instrument's header values, the sample header and
// the two float arrays (wavelengths and values), with the plain functions that
// make, copy, size and free records.
//
// The data set reads these members generically through its field descriptors,
// which take their offsets from this struct (offsetof), so the layout may
// differ between 32-bit and 64-bit builds.
#pragma once

#include <QString>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace lumora {

struct TNXRecord {
    QString* deviceType = nullptr;         // "Device Type"
    QString* serial = nullptr;             // "Serial"
    char channel = 0;                      // "Channel": 'A' + channel number
    QString* filterType = nullptr;         // "Filter Type": "None", "Boxcar", "Gaussian"
    float filterWidth = 0;                 // "Filter Width"
    QString* filterWidthUnits = nullptr;   // "Filter Width Units": "Pixels", "nm", "None"
    QString* calibrationFile = nullptr;    // "Calibration File"
    QString* channelName = nullptr;        // "Channel Name"
    QString* units = nullptr;              // "Units"
    float wave0 = 0, wave1 = 0, wave2 = 0; // pixel-to-wavelength polynomial
    float depthOffset = 0;
    float depthCoefficient = 0;
    double time = 0;       // days since 30 December 1899
    float temperature = 0; // C
    float voltage = 0;     // V
    float depth = 0;       // m
    int16_t process = -1;  // processing level of the values; -1 unknown
    uint16_t averaged = 0; // "#Averaged"
    float scale = 0;
    float Do = 0; // dark values
    float Dt = 0;
    uint32_t intTime = 0; // ms
    uint16_t firstPix = 0;
    int16_t pixInc = 0;           // below 1: the wavelengths come as a list
    uint16_t pointCount = 0;      // elements of both arrays
    float* wavelengths = nullptr; // may be shared with neighbouring records
    float* values = nullptr;      // owned by the record
};

// The instrument's big-endian fields, read in place (frames come thousands a second).
inline uint16_t bigEndian16(const unsigned char* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}
inline uint32_t bigEndian32(const unsigned char* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8)
        | uint32_t(bytes[3]);
}
inline float bigEndianFloat(const unsigned char* bytes)
{
    return std::bit_cast<float>(bigEndian32(bytes));
}

// Size of the instrument's binary sample header, temperature to point count.
inline constexpr int sampleHeaderSize = 38;

// A record with null arrays; with texts, each text cell gets its own empty text.
TNXRecord* newRecord(bool withTexts);
// Frees the chosen parts, then the record.
void freeRecord(TNXRecord* record, bool texts, bool wavelengths, bool values);
// Per array: a count >= 0 frees the old array, a count > 0 allocates a new
// zero-filled one; a negative count leaves that array alone.
void allocRecordArrays(TNXRecord* record, int wavelengthCount, int valueCount);
// Copies every number member. Deep texts assign into the destination's own
// text objects (made when missing), else the cells point to the source's.
// With arrays and copyContents, point-count floats go into the destination's
// existing arrays; with arrays only, the destination points to the source's.
void copyRecord(
    TNXRecord* destination, const TNXRecord* source, bool deepTexts, bool withArrays, bool copyContents);
// Fills temperature to point count from the instrument's big-endian sample
// header (`sampleHeaderSize` bytes), field by field.
void readSampleHeader(TNXRecord* record, const unsigned char* bytes);

// Reads a text cell; an empty text for a null cell.
inline QString recordText(const QString* cell)
{
    return cell ? *cell : QString();
}
// Writes a text cell, making its text object when missing.
void setRecordText(QString*& cell, const QString& text);

} // namespace lumora
