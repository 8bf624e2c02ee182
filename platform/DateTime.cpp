#include "platform/DateTime.h"

#include <cmath>

namespace lumora {

QDate dateTimeEpoch()
{
    return QDate(1899, 12, 30);
}

double encodeDateTime(const QDate& date, const QTime& time)
{
    const double days = static_cast<double>(dateTimeEpoch().daysTo(date));
    const double fraction = (time.isValid() ? time.msecsSinceStartOfDay() : 0) / millisecondsPerDay;
    // Before the epoch the time still counts away from zero: -1.25 is 06:00 on day -1.
    return days < 0 ? days - fraction : days + fraction;
}

bool decodeDateTime(double dateTime, QDate& date, QTime& time)
{
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 3.0e6)
        return false;
    double days = std::trunc(dateTime);
    double milliseconds = std::round(std::fabs(dateTime - days) * millisecondsPerDay);
    if (milliseconds >= millisecondsPerDay) { // rounded up into the next day
        milliseconds -= millisecondsPerDay;
        days += dateTime < 0 ? -1 : 1;
    }
    const QDate decodedDate = dateTimeEpoch().addDays(static_cast<qint64>(days));
    if (!decodedDate.isValid() || decodedDate.year() < 1 || decodedDate.year() > 9999)
        return false;
    date = decodedDate;
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds));
    return true;
}

double dateTimeFromQt(const QDateTime& value)
{
    return encodeDateTime(value.date(), value.time());
}

QDateTime qtFromDateTime(double dateTime, Qt::TimeSpec spec)
{
    QDate date;
    QTime time;
    if (!decodeDateTime(dateTime, date, time))
        return {};
    return QDateTime(date, time, spec);
}

double dateTimeNow()
{
    return dateTimeFromQt(QDateTime::currentDateTime());
}

} // namespace lumora
