// Dates and times as the instrument writes and reads them: its clock replies
// ("March 14, 2026" or "03/14/26", "13:45:30"), the clock-setting text
// ("mm/dd/yy hh:mm:ss") and the dates of its directory listing ("26-03-14 13:45").
// A two-digit year 00 to 49 is 20xx, 50 to 99 is 19xx.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

namespace lumora {

int pivotYear(int year); // two-digit years into their century; others unchanged

// Month names written out ("January ") become "01/", ", " becomes "/", then
// month/day/year.
std::optional<QDate> parseInstrumentDate(const QString& text);
std::optional<QTime> parseInstrumentTime(const QString& text); // h:m:s

// Formats with the tags mm (month, or minutes right after an hour), dd, yy,
// yyyy, hh, nn and ss; other characters stand as written.
QString formatInstrumentDateTime(const QDateTime& value, const QString& format);

// A listing's modified text, year-month-day hour:minute as the instrument
// writes it, in seconds from 1 January 1 (64 bits); none when unreadable.
std::optional<qint64> listingSeconds(const QString& modified);

} // namespace lumora
