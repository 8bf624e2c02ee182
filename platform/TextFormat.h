// Text conversions the rest of the system relies on, written once and free of
// the user's locale: date-time format texts, picture formats for numbers, and
// splitting a line "as comma text".
#pragma once

#include <QString>
#include <QStringList>

namespace lumora {

// The date and time texts used where a format asks for "the" short or long
// form, and for an empty format (short date, then the long time unless the
// time is midnight).
inline constexpr const char* shortDateFormat = "yyyy-mm-dd";
inline constexpr const char* longDateFormat = "dddd, mmmm d, yyyy";
inline constexpr const char* shortTimeFormat = "hh:nn";
inline constexpr const char* longTimeFormat = "hh:nn:ss";

// Formats a date-time (days since 30 December 1899) with a format text:
//   d dd ddd dddd ddddd dddddd   day, padded day, short/long day name, short/long date
//   m mm mmm mmmm                month, padded month, short/long month name
//                                ("m"/"mm" right after an hour code means minutes)
//   yy yyyy                      two- and four-digit year
//   h hh n nn s ss z zzz         hour, minute, second, millisecond (padded forms doubled)
//   t tt c                       short time, long time, short date + long time
//   am/pm a/p ampm               12-hour clock with its marker
//   "..." '...'                  literal text; "/" and ":" are written as they are
// An empty format means "c". A value that is not a date gives an empty text.
QString formatDateTime(const QString& format, double dateTime);

// Reads the texts `formatDateTime` writes for "c", "ddddd" and "t"/"tt":
// "yyyy-mm-dd", optionally followed by " hh:nn", ":ss" and ".zzz", or a time
// alone. False when the text is not such a date or time.
bool parseDateTime(const QString& text, double& dateTime);

// Formats a number with a picture format:
//   0   digit, always shown          #   digit, shown when significant
//   .   decimal point                ,   thousands separators in the integer part
//   E+0 E-0 e+0 e-0                  scientific notation, exponent digits as the zeros
//   "..." '...'                      literal text; other characters are copied
//   ;   separates the formats for positive, negative and zero values
// Rounds halves away from zero on the decimal value (2.675 with "0.00" is
// "2.68"), taken to 15 significant digits. An empty format gives the
// shortest general form. Infinities and NaN give "INF", "-INF" and "NAN".
QString formatFloat(const QString& format, double value);

// Splits a line "as comma text": commas and blanks (any character up to the
// blank) separate items, double quotes group an item ("" inside quotes is a
// quote), two commas enclose an empty item and a final comma adds one.
QStringList splitCommaText(const QString& text);

} // namespace lumora
