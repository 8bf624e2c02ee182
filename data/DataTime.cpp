#include "data/DataTime.h"

#include "base/TimeFormats.h"
#include "platform/DateTime.h"
#include "platform/TextFormat.h"

namespace lumora {

double toDateTimeNumber(const QDateTime& moment)
{
    return dateTimeFromQt(moment.toLocalTime());
}

double nowAsDateTimeNumber()
{
    return dateTimeNow();
}

QDateTime fromDateTimeNumber(double value)
{
    return qtFromDateTime(value, Qt::LocalTime);
}

QString defaultDateTimeText(double value)
{
    return formatDateTime(QString(), value);
}

QString displayDateTimeText(double value)
{
    return formatDateTime(timeFormat().defaultTimeString(), value);
}

int16_t timeFormatTag()
{
    return timeFormat().tag();
}

double timeFormatDayOffset()
{
    return timeFormat().dayOffset();
}

double timeFormatUnitsPerDay()
{
    return timeFormat().unitsPerDayInForce();
}

} // namespace lumora
