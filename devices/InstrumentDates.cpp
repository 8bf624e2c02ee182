#include "devices/InstrumentDates.h"

#include <QRegularExpression>
#include <QStringList>

namespace lumora {

namespace {

const char* const monthNames[] = {"January ", "February ", "March ", "April ", "May ", "June ", "July ",
    "August ", "September ", "October ", "November ", "December "};

// Whole numbers separated by `separator`, each of digits only.
std::optional<QList<int>> numbers(const QString& text, QChar separator, int count)
{
    const QStringList parts = text.trimmed().split(separator);
    if (parts.size() != count)
        return std::nullopt;
    QList<int> values;
    for (const QString& part : parts) {
        const QString digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 4)
            return std::nullopt;
        for (QChar c : digits)
            if (!c.isDigit() || c.unicode() > 0x7F)
                return std::nullopt;
        values << digits.toInt();
    }
    return values;
}

} // namespace

int pivotYear(int year)
{
    if (year < 0 || year > 99)
        return year;
    return year < 50 ? 2000 + year : 1900 + year;
}

std::optional<QDate> parseInstrumentDate(const QString& text)
{
    QString numeric = text;
    for (int m = 0; m < 12; ++m)
        numeric.replace(QLatin1String(monthNames[m]), QString::asprintf("%02d/", m + 1));
    numeric.replace(QLatin1String(", "), QLatin1String("/"));
    const auto parts = numbers(numeric, QLatin1Char('/'), 3);
    if (!parts)
        return std::nullopt;
    const QDate date(pivotYear((*parts)[2]), (*parts)[0], (*parts)[1]);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> parseInstrumentTime(const QString& text)
{
    const auto parts = numbers(text, QLatin1Char(':'), 3);
    if (!parts)
        return std::nullopt;
    const QTime time((*parts)[0], (*parts)[1], (*parts)[2]);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString formatInstrumentDateTime(const QDateTime& value, const QString& format)
{
    const QDate date = value.date();
    const QTime time = value.time();
    QString out;
    bool afterHour = false;
    for (int i = 0; i < format.size();) {
        const QString rest = format.mid(i).toLower();
        if (rest.startsWith(QLatin1String("yyyy"))) {
            out += QString::asprintf("%04d", date.year());
            i += 4;
        } else if (rest.startsWith(QLatin1String("yy"))) {
            out += QString::asprintf("%02d", date.year() % 100);
            i += 2;
        } else if (rest.startsWith(QLatin1String("mm"))) {
            out += QString::asprintf("%02d", afterHour ? time.minute() : date.month());
            afterHour = false;
            i += 2;
        } else if (rest.startsWith(QLatin1String("dd"))) {
            out += QString::asprintf("%02d", date.day());
            i += 2;
        } else if (rest.startsWith(QLatin1String("hh"))) {
            out += QString::asprintf("%02d", time.hour());
            afterHour = true;
            i += 2;
        } else if (rest.startsWith(QLatin1String("nn"))) {
            out += QString::asprintf("%02d", time.minute());
            i += 2;
        } else if (rest.startsWith(QLatin1String("ss"))) {
            out += QString::asprintf("%02d", time.second());
            i += 2;
        } else {
            out += format[i++];
        }
    }
    return out;
}

std::optional<qint64> listingSeconds(const QString& modified)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{2})-(\\d{2})-(\\d{2})\\s+(\\d{1,2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch match = form.match(modified);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(
        pivotYear(match.captured(1).toInt()), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return (date.toJulianDay() - QDate(1, 1, 1).toJulianDay()) * qint64(86400)
        + time.msecsSinceStartOfDay() / 1000;
}

} // namespace lumora
