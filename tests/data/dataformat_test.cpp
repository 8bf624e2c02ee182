// Field descriptors: cell placement, lookup, and value formatting that must
// print exactly what printf prints.
#include "data/DataFormatClasses.h"

#include "data/DataTestFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace lumora {
namespace {

TEST(DataFormat, PlacesCellsWithNaturalAlignment)
{
    // The running offset is passed by reference, and each stored field is placed after the one
    // before it.
    TDataFormatCollection formats;
    int offset = 0;
    TDataFormat* a = formats.addFormat("A", "", varSingle, "%g", dfColumn, nullptr, offset);
    TDataFormat* computed
        = formats.addFormat("Version", "", varEmpty, "", dfHeader | dfProgramVersion, nullptr, offset);
    TDataFormat* b = formats.addFormat("B", "", varLongWord, "", dfColumn, nullptr, offset);
    EXPECT_EQ(a->offset, 0);
    EXPECT_EQ(computed->offset, 4);
    EXPECT_EQ(computed->size, 0);
    // A is a 4-byte float at 0, so B starts at 4 and the running offset ends at 8.
    EXPECT_EQ(b->offset, 4); // the computed field between them takes no room

    TDataFormat* letter = formats.addFormat("Channel", "", varShortInt, "", dfHeader, nullptr, offset);
    TDataFormat* text = formats.addFormat("Serial", "", varText, "", dfHeader, nullptr, offset);
    EXPECT_EQ(letter->offset, 8);
    // The 2-byte Channel ends at 10. With 8-byte pointers, 10 rounds up to 16.
    EXPECT_EQ(text->offset, 16); // a pointer-sized text cell, aligned
    EXPECT_EQ(text->size, static_cast<int>(sizeof(void*)));

    // A type code the collection does not know gets a size of 1 byte.
    TDataFormat* unknown = formats.addFormat("Odd", "", 77, "", dfColumn, nullptr, offset);
    EXPECT_EQ(unknown->size, 1);
    TDataFormat* array
        = formats.addFormat("Values", "", varSingle, "%g", dfColumn | dfValueArray, nullptr, offset);
    EXPECT_EQ(array->size, static_cast<int>(sizeof(float*)));
    EXPECT_EQ(array->offset % static_cast<int>(sizeof(float*)), 0);
    // A field counts as stored only if it takes room in the record; a value array does, since it
    // is held as a pointer.
    EXPECT_FALSE(computed->isStored());
    EXPECT_TRUE(array->isStored());
}

TEST(DataFormat, TestLayoutMatchesTheRecordStructure)
{
    test::FakeDevice device;
    test::TestDataSet set(QStringLiteral("/x/run.DAT"), QStringLiteral("A"), nullptr);
    // The offsets the test set computes must match the compiler's offsetof for TestRecord, and the
    // record size must match sizeof. Otherwise values would be read from the wrong bytes.
    EXPECT_EQ(set.serialField->offset, static_cast<int>(offsetof(test::TestRecord, serial)));
    EXPECT_EQ(set.timeField->offset, static_cast<int>(offsetof(test::TestRecord, time)));
    EXPECT_EQ(set.intTimeField->offset, static_cast<int>(offsetof(test::TestRecord, intTime)));
    EXPECT_EQ(set.noteField->offset, static_cast<int>(offsetof(test::TestRecord, note)));
    EXPECT_EQ(set.valueField->offset, static_cast<int>(offsetof(test::TestRecord, values)));
    EXPECT_EQ(set.getRecordSize(), static_cast<int>(sizeof(test::TestRecord)));
}

TEST(DataFormat, FindsByNameIgnoringCaseFirstWins)
{
    TDataFormatCollection formats;
    int offset = 0;
    TDataFormat* first = formats.addFormat("Process", "", varWord, "", dfHeader, nullptr, offset);
    formats.addFormat("PROCESS", "", varWord, "", dfHeader, nullptr, offset);
    // Lookup ignores case, and the first field added wins over a later one whose name differs only
    // in case.
    EXPECT_EQ(formats.findFormat("process"), first);
    EXPECT_EQ(formats.findFormat("nothing"), nullptr);
    // Indexes below 0 or past the last field give nullptr instead of failing.
    EXPECT_EQ(formats.at(-1), nullptr);
    EXPECT_EQ(formats.at(2), nullptr);
    // names() keeps the order fields were added and the case they were given.
    EXPECT_EQ(formats.names(), QStringList({"Process", "PROCESS"}));
}

TEST(DataFormat, FixedOffsetsFollowTheRecord)
{
    TDataFormatCollection formats;
    int offset = 0;
    // The extra argument fixes the offset at 24. The 8-byte double then moves the running offset
    // to 32.
    TDataFormat* late = formats.addFormat("Late", "", varDouble, "%g", dfColumn, nullptr, offset, 24);
    EXPECT_EQ(late->offset, 24);
    EXPECT_EQ(offset, 32);
}

std::string printfText(const char* format, double value)
{
    // The buffer is large enough for "%f" of the largest double: 309 integer digits plus ".000000"
    // is 316 characters.
    char buffer[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof buffer, format, value);
#pragma GCC diagnostic pop
    return buffer;
}

// Every format the descriptors use, and a few more, against printf itself:
// halves, values at the edge of rounding up a digit, tiny and huge values,
// negative zero, infinities and NaN.
TEST(PrintFormat, PrintsExactlyWhatPrintfPrints)
{
    // Besides plain conversions, the list covers width, the -, + and # flags, literal text, %%,
    // and the uppercase F, E and G forms.
    const char* formats[] = {"%.1f", "%.2f", "%g", "%lg", "%.5g", "%lf", "%f", "%.0f", "%.3e", "%E", "%G",
        "%.0g", "%.10g", "%.17g", "x=%.2f%%", "%8.3f", "%-8.2f|", "%+.1f", "%#g", "%.1F"};
    const double values[] = {0.0, -0.0, 0.05, 0.15, 0.25, 0.35, 1.005, 2.675, 2.5, 3.5, -2.5, 0.125, 9.95,
        9.995, 99.995, 999999.5, 1e-5, 1.23456e-5, 123456.789, 1234567.0, 1e15, 1e16, 1e22,
        1.7976931348623157e308, 4.9e-324, 0.000123456, 65535.0, -1.0, 45000.5, 693960.25,
        static_cast<double>(12.345f), static_cast<double>(0.1f), static_cast<double>(450.55f),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    for (const char* format : formats) {
        const TPrintFormat print(format);
        for (const double value : values)
            EXPECT_EQ(print.format(value), printfText(format, value)) << format << " of " << value;
    }
}

TEST(PrintFormat, RandomValuesMatchPrintf)
{
    // Floats (as the records hold them) and doubles over a wide range of
    // magnitudes, plus values sitting exactly on decimal ties.
    uint64_t state = 0x12345678;
    const char* formats[]
        = {"%.1f", "%.2f", "%g", "%.5g", "%lf", "%.0f", "%.3f", "%.9g", "%G", "%.1g", "%.3e", "%lg"};
    std::vector<TPrintFormat> prints;
    for (const char* format : formats)
        prints.emplace_back(format);
    for (int i = 0; i < 60000; ++i) {
        // One step of a 64-bit linear congruential generator; unsigned overflow wraps modulo 2^64.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Bits from 33 upward, taken mod 60 and shifted down by 30, give exponents from -30 to 29.
        const int exponent = static_cast<int>((state >> 33) % 60) - 30;
        // The top 24 bits divided by 2^24 fall in [0, 1); subtracting 0.5 gives [-0.5, 0.5).
        const double mantissa = static_cast<double>(state >> 40) / (1 << 24) - 0.5;
        double value = mantissa * std::pow(10.0, exponent);
        if (i % 3 == 0)
            value = static_cast<double>(static_cast<float>(value));
        if (i % 7 == 0)
            value = std::round(value * 1000.0) / 1000.0 + 0.0005; // near ties of "%.3f"
        // The top 14 bits divided by 8 give multiples of 0.125 up to 2047.875. These are exactly
        // representable, so short precisions hit true ties. When i is divisible by several of 3, 7
        // and 11, the later replacement wins.
        if (i % 11 == 0)
            value = static_cast<double>(static_cast<int>(state >> 50)) / 8.0; // exact binary ties
        for (size_t f = 0; f < prints.size(); ++f)
            ASSERT_EQ(prints[f].format(value), printfText(formats[f], value))
                << formats[f] << " of " << value;
    }
}

TEST(PrintFormat, EmptyFormatPrintsNothing)
{
    // Both an empty format and a null one produce empty text.
    EXPECT_EQ(TPrintFormat("").format(1.5), "");
    EXPECT_EQ(TPrintFormat(nullptr).format(1.5), "");
}

} // namespace
} // namespace lumora
