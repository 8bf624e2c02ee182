#include "base/TimeFormats.h"

#include <QRegularExpression>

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

// A two-digit year is first read in 19xx, and 1900 had no 29 February, so the
// leap day of 2000 is refused there. Reading it again with the century written
// out before the year's digits places it where the pivot would have; the
// year's position is not known, so each two-digit number is tried in turn and
// only the one in the year's place can give a valid date.
QDateTime leapDayOfThisCentury(const QString& typed, const QString& fourDigitFormat, const QLocale& locale)
{
    static const QRegularExpression twoDigits(QStringLiteral("(?<!\\d)\\d\\d(?!\\d)"));
    for (const QRegularExpressionMatch& match : twoDigits.globalMatch(typed)) {
        if (match.captured().toInt() >= 50)
            continue;
        QString candidate = typed;
        candidate.insert(match.capturedStart(), QStringLiteral("20"));
        const QDateTime value = locale.toDateTime(candidate, fourDigitFormat);
        if (value.isValid() && value.date().month() == 2 && value.date().day() == 29)
            return value;
    }
    return {};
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

QString systemDateTimeFormat(const QLocale& locale)
{
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(zone);
    return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time.trimmed();
}

QString systemDateTimeText(const QDateTime& value, const QLocale& locale)
{
    return locale.toString(value, systemDateTimeFormat(locale));
}

std::optional<QDateTime> parseSystemDateTime(const QString& text, const QLocale& locale)
{
    const QString format = systemDateTimeFormat(locale);
    const QString typed = text.simplified();
    QDateTime value = locale.toDateTime(typed, format);
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    if (format.contains(twoDigitYear)) {
        if (value.isValid()) {
            // Read as 19xx: the years up to 49 belong to this century.
            if (value.date().year() < 1950)
                value = value.addYears(100);
        } else {
            const QString fourDigitFormat = QString(format).replace(twoDigitYear, QStringLiteral("yyyy"));
            value = locale.toDateTime(typed, fourDigitFormat);
            if (!value.isValid())
                value = leapDayOfThisCentury(typed, fourDigitFormat, locale);
        }
    }
    if (!value.isValid())
        return std::nullopt;
    return value;
}

TTimeFormat& timeFormat()
{
    static TTimeFormat state;
    return state;
}

const QString& dateTimeFormatCodes()
{
    static const QString text = QStringLiteral("<empty>\tdefault date and time (as c)\n"
                                               "c\tdate (ddddd) then time (tt)\n"
                                               "d\tday without a leading zero (1-31)\n"
                                               "dd\tday with a leading zero (01-31)\n"
                                               "ddd\tday name, short (Sun-Sat)\n"
                                               "dddd\tday name, full (Sunday-Saturday)\n"
                                               "ddddd\tshort date\n"
                                               "dddddd\tlong date\n"
                                               "m\tmonth without a leading zero (1-12)\n"
                                               "mm\tmonth with a leading zero (01-12)\n"
                                               "mmm\tmonth name, short (Jan-Dec)\n"
                                               "mmmm\tmonth name, full (January-December)\n"
                                               "yy\tyear, two digits (00-99)\n"
                                               "yyyy\tyear, four digits (0000-9999)\n"
                                               "h\thour without a leading zero (0-23)\n"
                                               "hh\thour with a leading zero (00-23)\n"
                                               "n\tminute without a leading zero (0-59)\n"
                                               "nn\tminute with a leading zero (00-59)\n"
                                               "s\tsecond without a leading zero (0-59)\n"
                                               "ss\tsecond with a leading zero (00-59)\n"
                                               "z\tmillisecond without leading zeros (0-999)\n"
                                               "zzz\tmillisecond with leading zeros (000-999)\n"
                                               "t\tshort time\n"
                                               "tt\tlong time\n"
                                               "am/pm\t12-hour clock, am or pm after the time\n"
                                               "a/p\t12-hour clock, a or p after the time\n"
                                               "/\tdate separator\n"
                                               ":\ttime separator\n"
                                               "'xx'/\"xx\"\tquoted characters, shown as they are");
    return text;
}

} // namespace lumora
