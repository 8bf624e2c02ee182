// The time format in force for data files: which numeric convention (or
// formatted text) time values are written in, with the day offset and scale
// that turn a date-time (days since 30 December 1899) into that convention.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumora {

// Time-format tags.
enum TimeFormatTag : int16_t {
    timeFormatMatlab = 0,       // fractional days, 1 = January 1, 0000
    timeFormatSpss = 1582,      // seconds since October 14, 1582
    timeFormatMicrosoft = 1899, // fractional days since December 30, 1899
    timeFormatIgor = 1904,      // seconds since January 1, 1904
    timeFormatSas = 1960,       // seconds since January 1, 1960
    timeFormatC = 1970,         // seconds since January 1, 1970 (time_t)
    timeFormatString = -1,      // text through the default time string
    timeFormatUnconverted = -2, // the plain number in the field's own format
};

class TTimeFormat {
public:
    // The day offset of a tag; 0 for a tag not in the table.
    static double epochOffsetDays(int16_t tag);
    // 86400 for the tags that count seconds, else 1.
    static double unitsPerDay(int16_t tag);
    // A number written under `tag` turned back into a date-time.
    static double dateTimeFromNumber(double value, int16_t tag);

    // Makes `tag` the one in force with its offset and scale; a tag that is
    // not in the table becomes 1899.
    void setTimeFormat(int16_t tag);
    void setDefaultTimeString(const QString& text) { defaultTimeString_ = text; }

    int16_t tag() const { return tag_; }
    double dayOffset() const { return dayOffset_; }
    double unitsPerDayInForce() const { return unitsPerDay_; }
    const QString& defaultTimeString() const { return defaultTimeString_; }

    // A date-time as written under the format in force: (t + offset) × scale.
    double numberFromDateTime(double dateTime) const { return (dateTime + dayOffset_) * unitsPerDay_; }

private:
    int16_t tag_ = timeFormatMicrosoft;
    double dayOffset_ = 0;
    double unitsPerDay_ = 1;
    QString defaultTimeString_;
};

// The help on date-time format codes, one code a line, code and meaning
// separated by a tab; shown wherever a date-time format is typed.
const QString& dateTimeFormatCodes();

// Dates and times as the user reads and types them in dialogs: the locale's
// short date, a blank and its long time, without the name of the clock's zone
// (the values carry none). A two-digit year 00 to 49 is read as 20xx, 50 to
// 99 as 19xx; a four-digit year typed in its place is read as it stands.
QString systemDateTimeFormat(const QLocale& locale = QLocale::system());
QString systemDateTimeText(const QDateTime& value, const QLocale& locale = QLocale::system());
std::optional<QDateTime> parseSystemDateTime(const QString& text, const QLocale& locale = QLocale::system());

// The process's one time-format state (the preferences window edits it).
TTimeFormat& timeFormat();

} // namespace lumora
