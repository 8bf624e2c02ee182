#include "base/TimeFormats.h"

namespace lumora {

namespace {

bool isKnownTag(int16_t tag)
{
    switch (tag) {
    case timeFormatMatlab:
    case timeFormatSpss:
    case timeFormatMicrosoft:
    case timeFormatIgor:
    case timeFormatSas:
    case timeFormatC:
    case timeFormatString:
    case timeFormatUnconverted:
        return true;
    default:
        return false;
    }
}

} // namespace

double TTimeFormat::epochOffsetDays(int16_t tag)
{
    switch (tag) {
    case timeFormatMatlab:
        return 693960;
    case timeFormatSpss:
        return 115859;
    case timeFormatIgor:
        return -1462;
    case timeFormatSas:
        return -21916;
    case timeFormatC:
        return -25569;
    default:
        return 0;
    }
}

double TTimeFormat::unitsPerDay(int16_t tag)
{
    switch (tag) {
    case timeFormatSpss:
    case timeFormatIgor:
    case timeFormatSas:
    case timeFormatC:
        return 86400;
    default:
        return 1;
    }
}

double TTimeFormat::dateTimeFromNumber(double value, int16_t tag)
{
    return value / unitsPerDay(tag) - epochOffsetDays(tag);
}

void TTimeFormat::setTimeFormat(int16_t tag)
{
    tag_ = isKnownTag(tag) ? tag : int16_t(timeFormatMicrosoft);
    dayOffset_ = epochOffsetDays(tag_);
    unitsPerDay_ = unitsPerDay(tag_);
}

TTimeFormat& timeFormat()
{
    static TTimeFormat state;
    return state;
}

} // namespace lumora
