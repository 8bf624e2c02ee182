// Date-times as the system stores and computes them: fractional days since
// 30 December 1899, 00:00. The whole part counts days (negative before that
// date) and the fraction, taken without its sign, is the time of day, so
// -1.25 is 29 December 1899, 06:00. Values carry no time zone: they hold the
// wall-clock fields of whatever clock produced them.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace lumora {

inline constexpr double millisecondsPerDay = 86400000.0;

// Day 0 of the count.
QDate dateTimeEpoch();

// The date-time of a date and time of day (millisecond resolution).
double encodeDateTime(const QDate& date, const QTime& time = QTime(0, 0));
// Splits a date-time into its date and time, rounded to the millisecond.
// False (and nothing changed) for values that are not finite or whose date
// lies outside the years 1 to 9999.
bool decodeDateTime(double dateTime, QDate& date, QTime& time);

// The wall-clock fields of `value`, in its own time spec.
double dateTimeFromQt(const QDateTime& value);
// The date-time as a QDateTime with the same wall-clock fields in `spec`;
// invalid when it cannot be decoded.
QDateTime qtFromDateTime(double dateTime, Qt::TimeSpec spec = Qt::LocalTime);

// The local date and time now.
double dateTimeNow();

} // namespace lumora
