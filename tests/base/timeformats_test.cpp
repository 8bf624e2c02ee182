/*
 * Tests the time-format state and the locale date-time text that dialogs show and read. Each
 * convention tag sets a day offset and a number of units per day. The expected numbers fit number
 * = (date-time + dayOffset) × unitsPerDay, with date-times in days as encodeDateTime gives them.
 * Numbers made from a date-time read back to it, and the process-wide default time string keeps
 * what is set. The locale half checks the exact text per locale, trimming, refusal of trailing
 * text and empty input, and the century given to two-digit years.
 */
#include "base/TimeFormats.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// One tag to set, the tag expected in force afterwards, and the offset and scale it should bring.
struct TagCase {
    int16_t tag;
    int16_t inForce;
    double offset;
    double scale;
};

class TimeFormatTagTest : public ::testing::TestWithParam<TagCase> { };

TEST_P(TimeFormatTagTest, AppliesOffsetAndScale)
{
    const TagCase& c = GetParam();
    TTimeFormat state;
    state.setTimeFormat(c.tag);
    EXPECT_EQ(state.tag(), c.inForce);
    EXPECT_EQ(state.dayOffset(), c.offset);
    EXPECT_EQ(state.unitsPerDayInForce(), c.scale);
}

// Tags 1234 and -3 are not accepted, so the state falls back to 1899 with offset 0 and scale 1; -1
// and -2 are kept as given, with the same neutral offset and scale.
INSTANTIATE_TEST_SUITE_P(Tags, TimeFormatTagTest,
    ::testing::Values(TagCase{0, 0, 693960, 1}, TagCase{1582, 1582, 115859, 86400}, TagCase{1899, 1899, 0, 1},
        TagCase{1904, 1904, -1462, 86400}, TagCase{1960, 1960, -21916, 86400},
        TagCase{1970, 1970, -25569, 86400}, TagCase{-1, -1, 0, 1}, TagCase{-2, -2, 0, 1},
        TagCase{1234, 1899, 0, 1}, TagCase{-3, 1899, 0, 1}));

TEST(TimeFormat, StartsAsMicrosoft)
{
    // A fresh state is already in the 1899 convention, so with offset 0 and scale 1 a number
    // equals the encoded date-time unchanged.
    const TTimeFormat state;
    EXPECT_EQ(state.tag(), 1899);
    EXPECT_EQ(state.dayOffset(), 0);
    EXPECT_EQ(state.unitsPerDayInForce(), 1);
    EXPECT_TRUE(state.defaultTimeString().isEmpty());
}

TEST(TimeFormat, WritesAndReadsBack)
{
    TTimeFormat state;
    state.setTimeFormat(timeFormatC);
    // Worked: encodeDateTime(1970-01-01) is 25569, since the 1970 offset is -25569 and its
    // negation equals that date below; noon adds 0.5, and (25569.5 − 25569) × 86400 gives 43200
    // seconds.
    const double noon1970 = encodeDateTime(QDate(1970, 1, 1), QTime(12, 0));
    EXPECT_DOUBLE_EQ(state.numberFromDateTime(noon1970), 43200);
    EXPECT_DOUBLE_EQ(TTimeFormat::dateTimeFromNumber(43200, timeFormatC), noon1970);

    state.setTimeFormat(timeFormatMatlab);
    // With offset 693960 and scale 1, the date-time 0 becomes 693960 itself.
    EXPECT_DOUBLE_EQ(state.numberFromDateTime(0), 693960);

    // Every numeric convention returns the date-time it was given.
    const double t = encodeDateTime(QDate(2005, 1, 5), QTime(13, 4, 9));
    // The round trip is checked to within 1e-9 of a day, allowing for rounding when a tag scales
    // to seconds.
    for (int16_t tag : {0, 1582, 1899, 1904, 1960, 1970}) {
        state.setTimeFormat(tag);
        EXPECT_NEAR(TTimeFormat::dateTimeFromNumber(state.numberFromDateTime(t), tag), t, 1e-9) << tag;
    }
    // Day offsets agree with the calendar: the epoch of each convention.
    EXPECT_DOUBLE_EQ(-TTimeFormat::epochOffsetDays(1970), encodeDateTime(QDate(1970, 1, 1)));
    EXPECT_DOUBLE_EQ(-TTimeFormat::epochOffsetDays(1960), encodeDateTime(QDate(1960, 1, 1)));
    EXPECT_DOUBLE_EQ(-TTimeFormat::epochOffsetDays(1904), encodeDateTime(QDate(1904, 1, 1)));
    // The 1582 convention counts from 14 October 1582, not from the start of a year.
    EXPECT_DOUBLE_EQ(-TTimeFormat::epochOffsetDays(1582), encodeDateTime(QDate(1582, 10, 14)));
}

TEST(TimeFormat, ProcessStateKeepsTheDefaultTimeString)
{
    // timeFormat() is process-wide state, so the string is cleared at the end to leave later tests
    // the empty default that StartsAsMicrosoft expects.
    timeFormat().setDefaultTimeString(QStringLiteral("hh:nn:ss"));
    EXPECT_EQ(timeFormat().defaultTimeString(), QStringLiteral("hh:nn:ss"));
    timeFormat().setDefaultTimeString(QString());
}

} // namespace
} // namespace lumora

namespace lumora {
namespace {

// Dates and times as dialogs show and read them, in a few locales' own short
// date and long time; two-digit years fall in the century of the pivot.
struct SystemTextCase {
    // The locale name as QLocale takes it; it also names the test instance.
    const char* locale;
    const char* shown; // the text of 14 March 2026, 13:45:30
};

class SystemDateTimeText : public ::testing::TestWithParam<SystemTextCase> { };

TEST_P(SystemDateTimeText, ShowsTheLocalesFormsAndReadsThemBack)
{
    const QLocale locale(QString::fromLatin1(GetParam().locale));
    const QDateTime value(QDate(2026, 3, 14), QTime(13, 45, 30));
    const QString text = systemDateTimeText(value, locale);
    EXPECT_EQ(text, QString::fromUtf8(GetParam().shown));
    // The shown text reads back to the exact value, seconds included.
    EXPECT_EQ(parseSystemDateTime(text, locale), value);
    // Leading and trailing spaces are ignored.
    EXPECT_EQ(parseSystemDateTime(QStringLiteral("  ") + text + QStringLiteral(" "), locale), value);
    // One stray character after otherwise readable text makes the whole text refused.
    EXPECT_EQ(parseSystemDateTime(QStringLiteral("03/14/2026 13:45:30x"), locale), std::nullopt);
    EXPECT_EQ(parseSystemDateTime(QString(), locale), std::nullopt);
    // The last second of 1999 must also read back; in the two-digit-year locales, "99" has to land
    // in 1999 and not 2099.
    const QDateTime last(QDate(1999, 12, 31), QTime(23, 59, 59));
    EXPECT_EQ(parseSystemDateTime(systemDateTimeText(last, locale), locale), last);
}

INSTANTIATE_TEST_SUITE_P(Locales, SystemDateTimeText,
    ::testing::Values(SystemTextCase{"en_US", "3/14/26 1:45:30 PM"},
        SystemTextCase{"de_DE", "14.03.26 13:45:30"}, SystemTextCase{"en_GB", "14/03/2026 13:45:30"},
        SystemTextCase{"ja_JP", "2026/03/14 13時45分30秒"}, SystemTextCase{"C", "14 Mar 2026 13:45:30"}),
    [](const ::testing::TestParamInfo<SystemTextCase>& info) { return std::string(info.param.locale); });

TEST(SystemDateTimeText, AFourDigitYearWhereTwoAreShownIsReadAsTyped)
{
    const QLocale german(QStringLiteral("de_DE"));
    // A German date typed with four year digits is read as typed, and the two-digit "05" of the
    // same date falls in 2005.
    EXPECT_EQ(parseSystemDateTime(QStringLiteral("15.01.2005 13:45:30"), german),
        QDateTime(QDate(2005, 1, 15), QTime(13, 45, 30)));
    EXPECT_EQ(parseSystemDateTime(QStringLiteral("15.01.05 13:45:30"), german),
        QDateTime(QDate(2005, 1, 15), QTime(13, 45, 30)));
}

// Two-digit years fall in 1950 to 2049, the leap day of 2000 included, and
// every text the dialogs show for such a day reads back as shown.
struct TwoDigitYearCase {
    const char* locale;
    const char* typed;
    int year; // 0: refused
    int month;
    int day;
};

class TwoDigitYear : public ::testing::TestWithParam<TwoDigitYearCase> { };

TEST_P(TwoDigitYear, FallsInTheProgramsCentury)
{
    const TwoDigitYearCase& c = GetParam();
    const QLocale locale(QString::fromLatin1(c.locale));
    const auto value = parseSystemDateTime(QString::fromLatin1(c.typed), locale);
    // Refused cases stop here, as there is no date to compare.
    if (c.year == 0) {
        EXPECT_EQ(value, std::nullopt);
        return;
    }
    const QDateTime expected(QDate(c.year, c.month, c.day), QTime(13, 45, 30));
    EXPECT_EQ(value, expected);
    // Besides the typed text, the text the locale itself shows for the expected value must read
    // back to it.
    EXPECT_EQ(parseSystemDateTime(systemDateTimeText(expected, locale), locale), expected);
}

// 00, 04, 24, 48 and 96 are leap years in the window, so 29 February parses; 2001 and 1900 are
// not, and 30 February never exists, so those are refused. "49" gives 2049 and "50" gives 1950,
// the two ends of the window.
INSTANTIATE_TEST_SUITE_P(Years, TwoDigitYear,
    ::testing::Values(TwoDigitYearCase{"en_US", "2/29/00 1:45:30 PM", 2000, 2, 29},
        TwoDigitYearCase{"en_US", "2/29/04 1:45:30 PM", 2004, 2, 29},
        TwoDigitYearCase{"en_US", "2/29/48 1:45:30 PM", 2048, 2, 29},
        TwoDigitYearCase{"en_US", "2/29/96 1:45:30 PM", 1996, 2, 29},
        TwoDigitYearCase{"en_US", "12/31/49 1:45:30 PM", 2049, 12, 31},
        TwoDigitYearCase{"en_US", "1/1/50 1:45:30 PM", 1950, 1, 1},
        TwoDigitYearCase{"en_US", "2/29/2000 1:45:30 PM", 2000, 2, 29},
        TwoDigitYearCase{"en_US", "2/29/01 1:45:30 PM", 0, 0, 0},
        TwoDigitYearCase{"en_US", "2/29/1900 1:45:30 PM", 0, 0, 0},
        TwoDigitYearCase{"de_DE", "29.02.00 13:45:30", 2000, 2, 29},
        TwoDigitYearCase{"de_DE", "29.02.24 13:45:30", 2024, 2, 29},
        TwoDigitYearCase{"de_DE", "29.02.48 13:45:30", 2048, 2, 29},
        TwoDigitYearCase{"de_DE", "31.12.99 13:45:30", 1999, 12, 31},
        TwoDigitYearCase{"de_DE", "01.01.00 13:45:30", 2000, 1, 1},
        TwoDigitYearCase{"de_DE", "29.02.1900 13:45:30", 0, 0, 0},
        TwoDigitYearCase{"de_DE", "30.02.00 13:45:30", 0, 0, 0}));

} // namespace
} // namespace lumora
