#include "platform/DateTime.h"
#include "platform/TextFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumora {
namespace {

// ---------------------------------------------------------------- date-time

struct DateTimeCase {
    const char* format;
    const char* expected;
};

// 5 January 2005, 13:04:09.007 (a Wednesday).
double sample()
{
    return encodeDateTime(QDate(2005, 1, 5), QTime(13, 4, 9, 7));
}

class FormatDateTimeTest : public ::testing::TestWithParam<DateTimeCase> { };

TEST_P(FormatDateTimeTest, Codes)
{
    EXPECT_EQ(formatDateTime(QString::fromUtf8(GetParam().format), sample()),
        QString::fromUtf8(GetParam().expected))
        << GetParam().format;
}

INSTANTIATE_TEST_SUITE_P(Table, FormatDateTimeTest,
    ::testing::Values(DateTimeCase{"yyyy-mm-dd", "2005-01-05"}, DateTimeCase{"yy/m/d", "05/1/5"},
        DateTimeCase{"mm/dd/yy hh:mm:ss", "01/05/05 13:04:09"}, // mm after hh: minutes
        DateTimeCase{"h:m:s", "13:4:9"}, DateTimeCase{"hh:nn:ss.zzz", "13:04:09.007"},
        DateTimeCase{"n:s.z", "4:9.7"}, DateTimeCase{"hh mm mm", "13 04 01"},
        DateTimeCase{"h:nn am/pm", "1:04 pm"}, DateTimeCase{"hh:nn AM/PM", "01:04 PM"},
        DateTimeCase{"h a/p", "1 p"}, DateTimeCase{"h ampm", "1 PM"},
        DateTimeCase{"ddd dddd", "Wed Wednesday"}, DateTimeCase{"mmm mmmm", "Jan January"},
        DateTimeCase{"ddddd", "2005-01-05"}, DateTimeCase{"dddddd", "Wednesday, January 5, 2005"},
        DateTimeCase{"t|tt", "13:04|13:04:09"}, DateTimeCase{"c", "2005-01-05 13:04:09"},
        DateTimeCase{"", "2005-01-05 13:04:09"}, DateTimeCase{"\"day\" d 'at' h", "day 5 at 13"},
        DateTimeCase{"'mm'mm", "mm01"}, DateTimeCase{"YYYY-MM-DD HH:NN", "2005-01-05 13:04"},
        DateTimeCase{"q#%", "q#%"}));

TEST(FormatDateTime, EdgesOfTheDay)
{
    EXPECT_EQ(
        formatDateTime(QStringLiteral("c"), encodeDateTime(QDate(2005, 1, 5))), QStringLiteral("2005-01-05"));
    EXPECT_EQ(formatDateTime(QStringLiteral("h am/pm"), encodeDateTime(QDate(2005, 1, 5), QTime(0, 30))),
        QStringLiteral("12 am"));
    EXPECT_EQ(formatDateTime(QStringLiteral("h am/pm"), encodeDateTime(QDate(2005, 1, 5), QTime(12, 0))),
        QStringLiteral("12 pm"));
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), 0.0), QStringLiteral("1899-12-30 00:00"));
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), -1.25), QStringLiteral("1899-12-29 06:00"));
    EXPECT_EQ(formatDateTime(QStringLiteral("c"), std::numeric_limits<double>::quiet_NaN()), QString());
}

TEST(DateTime, MillisecondRoundTrip)
{
    const QDateTime value(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
    const double days = dateTimeFromQt(value);
    EXPECT_EQ(qtFromDateTime(days), value);
    EXPECT_DOUBLE_EQ(encodeDateTime(QDate(1970, 1, 1), QTime(12, 0)), 25569.5);
    QDate date;
    QTime time;
    ASSERT_TRUE(decodeDateTime(25569.5, date, time));
    EXPECT_EQ(date, QDate(1970, 1, 1));
    EXPECT_EQ(time, QTime(12, 0));
    ASSERT_TRUE(decodeDateTime(1.0 - 1e-10, date, time)); // rounds into the next day
    EXPECT_EQ(date, QDate(1899, 12, 31));
    EXPECT_EQ(time, QTime(0, 0));
    EXPECT_FALSE(decodeDateTime(std::numeric_limits<double>::infinity(), date, time));
}

TEST(ParseDateTime, ReadsTheDefaultTexts)
{
    double value = 0;
    ASSERT_TRUE(parseDateTime(QStringLiteral("2005-01-05 13:04:09"), value));
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), value),
        QStringLiteral("2005-01-05 13:04:09.000"));
    ASSERT_TRUE(parseDateTime(QStringLiteral("2005-01-05"), value));
    EXPECT_DOUBLE_EQ(value, encodeDateTime(QDate(2005, 1, 5)));
    ASSERT_TRUE(parseDateTime(QStringLiteral("06:00"), value));
    EXPECT_DOUBLE_EQ(value, 0.25);
    ASSERT_TRUE(parseDateTime(QStringLiteral("2005-01-05 13:04:09.5"), value));
    EXPECT_EQ(formatDateTime(QStringLiteral("zzz"), value), QStringLiteral("500"));
    for (const char* bad : {"", "  ", "2005-13-01", "25:00", "yesterday", "2005-01-05 x"})
        EXPECT_FALSE(parseDateTime(QString::fromUtf8(bad), value)) << bad;
}

// ---------------------------------------------------------------- numbers

struct FloatCase {
    const char* format;
    double value;
    const char* expected;
};

class FormatFloatTest : public ::testing::TestWithParam<FloatCase> { };

TEST_P(FormatFloatTest, Pictures)
{
    const FloatCase& c = GetParam();
    EXPECT_EQ(formatFloat(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.expected))
        << c.format << " " << c.value;
}

const double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Table, FormatFloatTest,
    ::testing::Values(
        // halves away from zero, on the decimal value
        FloatCase{"0.0", 0.15, "0.2"}, FloatCase{"0.0", 0.25, "0.3"}, FloatCase{"0.0", -0.25, "-0.3"},
        FloatCase{"0.00", 2.675, "2.68"}, FloatCase{"0.00", 1.005, "1.01"}, FloatCase{"0", 2.5, "3"},
        FloatCase{"0", -2.5, "-3"}, FloatCase{"0.0", double(0.15f), "0.2"}, FloatCase{"0.000", 1.0, "1.000"},
        FloatCase{"0.0", 0.0, "0.0"}, FloatCase{"0.0", -0.04, "0.0"}, FloatCase{"0.0", 9.96, "10.0"},
        FloatCase{"0.0", 12.34, "12.3"}, FloatCase{"0.0", -7.0, "-7.0"}, FloatCase{"0.0", 0.05, "0.1"},
        FloatCase{"0.0", 0.95, "1.0"}, FloatCase{"0.0", 0.009, "0.0"},
        // optional digits and thousands
        FloatCase{"#", 0.0, ""}, FloatCase{"#.##", 0.5, ".5"}, FloatCase{"#.##", 1234.0, "1234"},
        FloatCase{"0.###", 1.25, "1.25"}, FloatCase{"#,##0.###", 1234567.8915, "1,234,567.892"},
        FloatCase{"#,###0.###", 1234.5, "1,234.5"}, FloatCase{"#,##0.###", 0.5, "0.5"},
        FloatCase{"#,##0", 999.5, "1,000"}, FloatCase{"#,##0", -1234.0, "-1,234"},
        FloatCase{"00.0", 5.0, "05.0"}, FloatCase{"000-000", 123456.0, "123-456"},
        FloatCase{".00", 12.5, "12.50"},
        // literals and sections
        FloatCase{"0.0\"%\"", 12.34, "12.3%"}, FloatCase{"0.0 %", 12.34, "12.3 %"},
        FloatCase{"'x'0", 3.0, "x3"}, FloatCase{"0.0;(0.0)", -1.25, "(1.3)"},
        FloatCase{"0.0;(0.0);zero", 0.0, "zero"}, FloatCase{"0.0;;zero", 0.01, "zero"},
        FloatCase{"0.0;;zero", -2.0, "-2.0"},
        // scientific
        FloatCase{"0.00E+00", 12345.0, "1.23E+04"}, FloatCase{"0.00E+00", 0.00012345, "1.23E-04"},
        FloatCase{"0.0e-0", 99999.0, "1.0e5"}, FloatCase{"0.0E+00", 0.0, "0.0E+00"},
        FloatCase{"0E+E+00", 1234.0, "1E+3E+03"}, // each marker takes only its own zeros
        // large and small values, non-finite
        FloatCase{"0", 1e20, "100000000000000000000"}, FloatCase{"0.000000", 1e-7, "0.000000"},
        FloatCase{"0.0", inf, "INF"}, FloatCase{"0.0", -inf, "-INF"},
        FloatCase{"0.0", std::numeric_limits<double>::quiet_NaN(), "NAN"},
        // no picture: general form
        FloatCase{"", 1.5, "1.5"}, FloatCase{"", 0.1, "0.1"}, FloatCase{"", 1e20, "1E20"}));

// ---------------------------------------------------------------- comma text

TEST(SplitCommaText, Table)
{
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"a,b,c", {"a", "b", "c"}},
        {"a b  c", {"a", "b", "c"}},
        {" a , b ", {"a", "b"}},
        {"1,2,", {"1", "2", ""}},
        {"a,,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"\"x y\",z", {"x y", "z"}},
        {"\"say \"\"hi\"\"\",1", {"say \"hi\"", "1"}},
        {"\"open", {"open"}},
        {"a\tb\r", {"a", "b"}},
        {"", {}},
        {"   ", {}},
        {"\xC2\xB5W,2", {"\xC2\xB5W", "2"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(splitCommaText(text), expected) << qPrintable(text);
}

TEST(SplitCommaText, NumericHeaderHasTheEmptyItemAfterTheLastComma)
{
    const QStringList items = splitCommaText(QStringLiteral("38353.5,21.5,12.1,3.0,1,4,1,0,0,64,0,1,256,"));
    EXPECT_EQ(items.size(), 14);
    EXPECT_EQ(items.last(), QString());
}

} // namespace
} // namespace lumora
