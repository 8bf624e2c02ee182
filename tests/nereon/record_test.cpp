// Nereon records: arrays, copies and the big-endian sample header.
#include "nereon/NereonData.h"

#include <gtest/gtest.h>

using namespace lumora;

namespace {

TEST(RecordTest, AllocRecordArraysPerArray)
{
    // newRecord(false) leaves serial null. Each count given to allocRecordArrays acts on its own
    // array: 4 and 4 allocate both, then -1 keeps the wavelength array at the same address and 0
    // leaves values null.
    TNXRecord* record = newRecord(false);
    EXPECT_EQ(record->serial, nullptr);
    allocRecordArrays(record, 4, 4);
    float* wavelengths = record->wavelengths;
    allocRecordArrays(record, -1, 0);
    EXPECT_EQ(record->wavelengths, wavelengths);
    EXPECT_EQ(record->values, nullptr);
    freeRecord(record, true, true, true);
}

TEST(RecordTest, CopiesWithOwnOrSharedTextsAndArrays)
{
    TNXRecord* source = newRecord(true);
    setRecordText(source->serial, QStringLiteral("NX1"));
    source->pointCount = 2;
    source->temperature = 4.5f;
    allocRecordArrays(source, 2, 2);
    source->values[0] = 7;
    source->values[1] = 8;

    // The deep copy's arrays are allocated first, sized for the two points copied. The all-true
    // copy gives it its own serial text and values array with equal contents.
    TNXRecord* deep = newRecord(true);
    allocRecordArrays(deep, 2, 2);
    copyRecord(deep, source, true, true, true);
    EXPECT_NE(deep->serial, source->serial);
    EXPECT_EQ(*deep->serial, QStringLiteral("NX1"));
    EXPECT_NE(deep->values, source->values);
    EXPECT_EQ(deep->values[1], 8.0f);
    EXPECT_EQ(deep->temperature, 4.5f);

    TNXRecord* shallow = newRecord(false);
    copyRecord(shallow, source, false, true, false);
    EXPECT_EQ(shallow->serial, source->serial);
    EXPECT_EQ(shallow->values, source->values);
    // The shallow copy shares serial and values with source. It is freed with all flags false, so
    // the shared parts are freed only once, with source.
    freeRecord(shallow, false, false, false);
    freeRecord(deep, true, true, true);
    freeRecord(source, true, true, true);
}

TEST(RecordTest, SampleHeaderIsReadBigEndianFieldByField)
{
    const unsigned char wire[sampleHeaderSize] = {
        0x41, 0xA4, 0x00, 0x00, // temperature 20.5
        0x41, 0x40, 0x00, 0x00, // voltage 12
        0x3F, 0xC0, 0x00, 0x00, // depth 1.5
        0xFF, 0xFF,             // process -1
        0x00, 0x03,             // averaged 3
        0x3F, 0x80, 0x00, 0x00, // scale 1
        0x42, 0xC8, 0x00, 0x00, // Do 100
        0x42, 0xCA, 0x00, 0x00, // Dt 101
        0x00, 0x01, 0x00, 0x00, // integration time 65536
        0x0D, 0xAC,             // first pixel 3500
        0xFF, 0xE7,             // pixel increment -25
        0x08, 0x00,             // point count 2048
    };
    // Fields follow in a fixed order, and each multi-byte field is read big-endian. The checks
    // cover floats, signed 16-bit fields that come back negative, and an unsigned 32-bit
    // integration time.
    TNXRecord record;
    readSampleHeader(&record, wire);
    EXPECT_EQ(record.temperature, 20.5f);
    EXPECT_EQ(record.voltage, 12.0f);
    EXPECT_EQ(record.depth, 1.5f);
    EXPECT_EQ(record.process, -1);
    EXPECT_EQ(record.averaged, 3);
    EXPECT_EQ(record.scale, 1.0f);
    EXPECT_EQ(record.Do, 100.0f);
    EXPECT_EQ(record.Dt, 101.0f);
    EXPECT_EQ(record.intTime, 65536u);
    EXPECT_EQ(record.firstPix, 3500);
    EXPECT_EQ(record.pixInc, -25);
    EXPECT_EQ(record.pointCount, 2048);
}

} // namespace
