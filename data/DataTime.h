// Date-time values as the data files and the grid show them. A date-time is
// a double counting days since 30 December 1899; the time-format state in
// force (tag, day offset, units per day, default time string) decides how
// the "Time"-like fields are written.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace lumora {

double toDateTimeNumber(const QDateTime& moment); // local time
double nowAsDateTimeNumber();
QDateTime fromDateTimeNumber(double value);

// The default date-time text ("short date and long time"), locale-free.
QString defaultDateTimeText(double value);
// The value formatted with the default time string in force; the default
// text when that string is empty.
QString displayDateTimeText(double value);

// The time-format state in force.
int16_t timeFormatTag();
double timeFormatDayOffset();
double timeFormatUnitsPerDay();

} // namespace lumora
