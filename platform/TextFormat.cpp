/*
 * Turns date-times and numbers into text with format strings, reads dates back, and splits comma
 * text. Date formats go through DateTimeWriter, which walks the format in runs of one repeated
 * character and appends to a single output string. It expands "c", "t", "ddddd" and "dddddd" by
 * calling itself on the fixed formats from the header. Number formats are cut into positive,
 * negative and zero sections. Each section becomes a Picture that counts its placeholders, rounds
 * the value as a Decimal to what it shows, then writes the digits back into the section's own
 * text.
 */
#include "platform/TextFormat.h"

#include "platform/DateTime.h"

#include <QRegularExpression>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lumora {

// ---------------------------------------------------------------- date-time

namespace {

// Indexed by QDate::dayOfWeek() - 1, since Qt numbers Monday 1 and Sunday 7.
const char* const shortDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const longDayNames[]
    = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// Indexed by QDate::month() - 1.
const char* const shortMonthNames[]
    = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const longMonthNames[] = {"January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December"};

// Matches `word` at `at` in any case, so the am/pm markers may be written in upper or lower case.
bool startsWithNoCase(const QString& text, qsizetype at, const char* word)
{
    return QStringView(text).mid(at).startsWith(QLatin1String(word), Qt::CaseInsensitive);
}

// out_ is never cleared, so a second write would return the first text followed by the second;
// formatDateTime builds a fresh writer for each call.
class DateTimeWriter {
public:
    DateTimeWriter(const QDate& date, const QTime& time) : date_(date), time_(time) { }

    QString write(const QString& format)
    {
        append(format.isEmpty() ? QStringLiteral("c") : format, 0);
        return out_;
    }

private:
    void number(int value, int digits)
    {
        // Pads with zeros to `digits` places and never cuts: with 1 no padding is added, so month
        // 3 is "3" under "m" and "03" under "mm".
        out_ += QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
    }

    // Whether an am/pm marker follows before the next hour code.
    static bool twelveHourClock(const QString& format, qsizetype from)
    {
        bool quoted = false;
        QChar quote;
        // Only the first hour code after this run stops the scan: in "h am/pm h" the first hour
        // sees the marker and uses the 12-hour clock, while the second sees none after it and
        // stays 24-hour.
        for (qsizetype i = from; i < format.size(); ++i) {
            const QChar c = format[i];
            if (quoted) {
                quoted = c != quote;
                continue;
            }
            // A quote opens literal text until the same quote character closes it, so a quoted
            // "am" is no marker.
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quoted = true;
                quote = c;
            } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
                return false;
            } else if (startsWithNoCase(format, i, "am/pm") || startsWithNoCase(format, i, "a/p")
                || startsWithNoCase(format, i, "ampm")) {
                return true;
            }
        }
        return false;
    }

    // `level` stops "c" inside the short date format from recursing for ever.
    void append(const QString& format, int level)
    {
        // Level 0 is the caller's format. Fixed formats reached through c, t or ddddd run at level
        // 1, and any code in them that would nest again is dropped.
        if (level >= 2)
            return;
        QChar lastToken = QLatin1Char(' ');
        qsizetype i = 0;
        while (i < format.size()) {
            // Each pass takes a run of one repeated character, compared case-sensitively, so "Mm"
            // is two runs of one; the run length picks the form, e.g. "mmm" is a short month name.
            const QChar starter = format[i];
            QChar token = starter.toUpper();
            qsizetype count = 1;
            while (i + count < format.size() && format[i + count] == starter)
                ++count;
            // Only letters update lastToken, so the colon in "hh:mm" does not break the link
            // between hour and minutes, but any other letter in between does.
            if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
                if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                    token = QLatin1Char('N'); // "mm" after the hour means minutes
                lastToken = token;
            }
            switch (token.unicode()) {
            case 'Y':
                // One or two y's both give the year modulo 100 as two digits (2024 gives 24);
                // three or more give four.
                if (count <= 2)
                    number(date_.year() % 100, 2);
                else
                    number(date_.year(), 4);
                break;
            case 'M':
                if (count <= 2)
                    number(date_.month(), int(count));
                else if (count == 3)
                    out_ += QLatin1String(shortMonthNames[date_.month() - 1]);
                else
                    out_ += QLatin1String(longMonthNames[date_.month() - 1]);
                break;
            case 'D':
                // Five d's give the short date and six or more the long one, each formatted by a
                // nested call.
                if (count <= 2)
                    number(date_.day(), int(count));
                else if (count == 3)
                    out_ += QLatin1String(shortDayNames[date_.dayOfWeek() - 1]);
                else if (count == 4)
                    out_ += QLatin1String(longDayNames[date_.dayOfWeek() - 1]);
                else if (count == 5)
                    append(QLatin1String(shortDateFormat), level + 1);
                else
                    append(QLatin1String(longDateFormat), level + 1);
                break;
            case 'H': {
                int hour = time_.hour();
                // Looks ahead from the end of this run only. Hour 0 becomes 12 and hours 13 to 23
                // drop by 12, so 0:30 shows 12 and 15:00 shows 3.
                if (twelveHourClock(format, i + count)) {
                    if (hour == 0)
                        hour = 12;
                    else if (hour > 12)
                        hour -= 12;
                }
                number(hour, int(std::min<qsizetype>(count, 2)));
                break;
            }
            case 'N':
                number(time_.minute(), int(std::min<qsizetype>(count, 2)));
                break;
            case 'S':
                number(time_.second(), int(std::min<qsizetype>(count, 2)));
                break;
            case 'Z':
                // Milliseconds pad to at most three places: 7 ms is "7" under "z", "07" under "zz"
                // and "007" under "zzz".
                number(time_.msec(), int(std::min<qsizetype>(count, 3)));
                break;
            case 'T':
                // One t gives the short time; two or more give the long time, and the whole run is
                // used up.
                append(QLatin1String(count == 1 ? shortTimeFormat : longTimeFormat), level + 1);
                break;
            case 'C':
                append(QLatin1String(shortDateFormat), level + 1);
                // Only hours, minutes and seconds decide, so a time with milliseconds alone counts
                // as midnight and leaves out the time part.
                if (time_.hour() != 0 || time_.minute() != 0 || time_.second() != 0) {
                    out_ += QLatin1Char(' ');
                    append(QLatin1String(longTimeFormat), level + 1);
                }
                // Consumes one character, so "cc" writes the date-time twice.
                count = 1;
                break;
            case 'A':
                // The marker length replaces the run length, so "am/pm" is consumed whole; an "a"
                // that starts no marker is copied one character at a time.
                count = appendMarker(format, i);
                break;
            case '"':
            case '\'': {
                // Copies the text between the quotes; an unclosed quote runs to the end of the
                // format. count spans both quotes so the closing one is not read as a new literal.
                const qsizetype end = format.indexOf(starter, i + 1);
                const qsizetype stop = end < 0 ? format.size() : end;
                out_ += format.mid(i + 1, stop - i - 1);
                count = (end < 0 ? stop : stop + 1) - i;
                break;
            }
            default:
                // Any other run, including letters that are no code, is copied whole.
                out_ += QString(count, starter);
                break;
            }
            i += count;
        }
    }

    // "am/pm", "a/p" (case as written) or "ampm"; returns the characters used.
    qsizetype appendMarker(const QString& format, qsizetype at)
    {
        const bool pm = time_.hour() >= 12;
        if (startsWithNoCase(format, at, "am/pm")) {
            // Takes the second half after noon and keeps its case as written: "AM/pm" gives "AM"
            // before noon and "pm" after.
            out_ += format.mid(pm ? at + 3 : at, 2);
            return 5;
        }
        if (startsWithNoCase(format, at, "a/p")) {
            out_ += format.mid(pm ? at + 2 : at, 1);
            return 3;
        }
        if (startsWithNoCase(format, at, "ampm")) {
            out_ += pm ? QStringLiteral("PM") : QStringLiteral("AM");
            return 4;
        }
        // Not a marker: the lone character is copied and counts as one.
        out_ += format[at];
        return 1;
    }

    QDate date_;
    QTime time_;
    QString out_;
};

} // namespace

QString formatDateTime(const QString& format, double dateTime)
{
    QDate date;
    QTime time;
    // When decodeDateTime fails, no text is written at all.
    if (!decodeDateTime(dateTime, date, time))
        return {};
    return DateTimeWriter(date, time).write(format);
}

bool parseDateTime(const QString& text, double& dateTime)
{
    // Built once. Date and time are both optional in the pattern, so the check below rejects blank
    // text. Month and day take one or two digits, so "2024-1-5" is read.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(?:(\d{4})-(\d{1,2})-(\d{1,2}))?\s*(?:(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?)?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch() || (match.captured(1).isEmpty() && match.captured(4).isEmpty()))
        return false;
    // A time alone is placed on the day dateTimeEpoch() gives.
    QDate date = dateTimeEpoch();
    if (!match.captured(1).isEmpty()) {
        // QDate rejects dates the pattern lets through, such as 2023-02-30.
        date = QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        if (!date.isValid())
            return false;
    }
    QTime time(0, 0);
    if (!match.captured(4).isEmpty()) {
        // The fraction is read as thousandths: ".5" pads to "500", giving 500 ms, not 5. Missing
        // seconds convert from an empty capture to 0.
        const QString millis = match.captured(7).leftJustified(3, QLatin1Char('0'));
        time = QTime(
            match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), millis.toInt());
        // QTime rejects values such as hour 24 or minute 60.
        if (!time.isValid())
            return false;
    }
    dateTime = encodeDateTime(date, time);
    return true;
}

// ---------------------------------------------------------------- numbers

namespace {

// A non-negative number as decimal digits: value = 0.digits × 10^pointPos.
struct Decimal {
    std::string digits; // no leading zeros; empty for zero
    int pointPos = 0;   // digits before the decimal point

    // Example: 1234.5 prints as "1.23450000000000e+03". digits is the mantissa without its point,
    // "123450000000000", trimmed to "12345", and pointPos is the exponent plus one, 4.
    static Decimal of(double magnitude)
    {
        Decimal d;
        if (magnitude == 0)
            return d;
        // 15 significant digits: the decimal value a double stands for.
        const std::string text = fmt::format("{:.14e}", magnitude);
        const auto e = text.find('e');
        d.digits = text.substr(0, 1) + text.substr(2, e - 2);
        d.pointPos = std::stoi(text.substr(e + 1)) + 1;
        d.trim();
        return d;
    }

    // Keeps `count` significant digits, rounding a half away from zero.
    void roundToDigits(int count)
    {
        // Already within count digits: nothing to round.
        if (count >= int(digits.size()))
            return;
        // A negative count means the first digit lies below the kept place, so the value becomes
        // zero: 0.0004 to two decimals has count -1.
        if (count < 0) {
            digits.clear();
            return;
        }
        // count 0 still rounds: 0.6 to no decimals keeps no digit, rounds up, and the carry below
        // makes "1" with pointPos 1.
        const bool up = digits[count] >= '5';
        digits.resize(count);
        if (up) {
            int i = count - 1;
            // Carries through nines. If every kept digit was a nine, a new leading 1 shifts the
            // point: 9.996 to two decimals gives "000", then "1000" with pointPos 2, trimmed to
            // "1", which is 10.
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(digits.begin(), '1');
                ++pointPos;
            }
        }
        trim();
    }

    // Turns places after the point into significant digits: 12.345 (pointPos 2) to one decimal
    // keeps 3 digits.
    void roundToDecimals(int decimals) { roundToDigits(pointPos + decimals); }

    void trim()
    {
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        // Zero always has pointPos 0, so zero has only one form.
        if (digits.empty())
            pointPos = 0;
    }

    bool isZero() const { return digits.empty(); }

    std::string integerDigits() const
    {
        // Pads with zeros where the point lies past the last digit: "12" with pointPos 4 gives
        // "1200".
        if (pointPos <= 0)
            return {};
        std::string text = digits.substr(0, std::min<std::size_t>(pointPos, digits.size()));
        text.append(std::max<int>(0, pointPos - int(digits.size())), '0');
        return text;
    }

    std::string fractionDigits() const
    {
        if (pointPos >= int(digits.size()))
            return {};
        if (pointPos >= 0)
            return digits.substr(pointPos);
        // A negative pointPos puts zeros between the point and the digits: "5" with pointPos -2
        // gives "005", that is 0.005.
        return std::string(-pointPos, '0') + digits;
    }
};

// What one section of a picture format asks for.
struct Picture {
    // The whole section, quotes included, which render walks again.
    QString text;
    int integerPlaceholders = 0;
    int minIntegerDigits = 0; // placeholders from the first "0" to the point
    int minDecimals = 0;
    int maxDecimals = 0;
    bool thousands = false;
    bool scientific = false;

    static bool isExponentAt(const QString& text, qsizetype i)
    {
        return (text[i] == QLatin1Char('E') || text[i] == QLatin1Char('e')) && i + 1 < text.size()
            && (text[i + 1] == QLatin1Char('+') || text[i + 1] == QLatin1Char('-'));
    }

    explicit Picture(const QString& section) : text(section)
    {
        // Example: "#,##0.0#" gives four integer placeholders with the first zero at index 3, so
        // minIntegerDigits 1. It also gives minDecimals 1, maxDecimals 2 and sets thousands.
        bool afterPoint = false;
        int decimalIndex = 0;
        int firstZero = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                const qsizetype end = text.indexOf(c, i + 1);
                // Skips quoted text; the loop's increment steps past the closing quote.
                i = end < 0 ? text.size() : end;
            } else if (isExponentAt(text, i)) {
                scientific = true;
                // Skips the marker, its sign and its zeros. The decrement lets the loop's
                // increment land on the next character, so exponent zeros never count as
                // placeholders.
                i += 2;
                while (i < text.size() && text[i] == QLatin1Char('0'))
                    ++i;
                --i;
            } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
                if (afterPoint) {
                    ++decimalIndex;
                    maxDecimals = decimalIndex;
                    // minDecimals is the position of the last "0" after the point, so "0.#0" shows
                    // at least two decimals.
                    if (c == QLatin1Char('0'))
                        minDecimals = decimalIndex;
                } else {
                    if (c == QLatin1Char('0') && firstZero < 0)
                        firstZero = integerPlaceholders;
                    ++integerPlaceholders;
                }
            } else if (c == QLatin1Char('.')) {
                afterPoint = true;
            } else if (c == QLatin1Char(',') && !afterPoint) {
                thousands = true;
            }
        }
        if (firstZero >= 0)
            minIntegerDigits = integerPlaceholders - firstZero;
    }

    // A section without 0 or # shows no number; formatFloat then writes only its text.
    bool hasPlaceholders() const { return integerPlaceholders + maxDecimals > 0; }

    // Rounds the magnitude as this picture shows it.
    Decimal round(double magnitude, int* exponent) const
    {
        Decimal d = Decimal::of(magnitude);
        // exponent is written only for scientific pictures; formatFloat starts it at 0.
        if (!scientific) {
            d.roundToDecimals(maxDecimals);
            return d;
        }
        // Keeps minIntegerDigits digits before the point (at least one) plus maxDecimals after.
        // Example: 12345 with "0.00E+00" rounds to "123", the exponent is 5 - 1 = 4, and pointPos
        // becomes 1, giving 1.23 and E+04. Rounding comes first, so a carry such as 9.999 to 10
        // raises the exponent.
        const int leading = std::max(1, minIntegerDigits);
        d.roundToDigits(leading + maxDecimals);
        *exponent = d.isZero() ? 0 : d.pointPos - leading;
        if (!d.isZero())
            d.pointPos = leading;
        return d;
    }

    QString render(const Decimal& d, int exponent) const
    {
        std::string integer = d.integerDigits();
        // Only "0" placeholders pad the integer part; "#" places do not.
        if (int(integer.size()) < minIntegerDigits)
            integer.insert(0, minIntegerDigits - integer.size(), '0');
        std::string fraction = d.fractionDigits();
        if (int(fraction.size()) < minDecimals)
            fraction.append(minDecimals - fraction.size(), '0');

        QString out;
        const int length = int(integer.size());
        int integerIndex = 0; // placeholders seen before the point
        int fractionIndex = 0;
        bool afterPoint = false;
        bool integerWritten = false;
        // Puts a comma after a digit when the digits left are a multiple of three, so "1234567"
        // reads "1,234,567" wherever the commas stood in the picture.
        auto writeDigit = [&](int k) {
            out += QLatin1Char(integer[k]);
            const int rest = length - 1 - k;
            if (thousands && rest > 0 && rest % 3 == 0)
                out += QLatin1Char(',');
        };
        // Integer digits beyond the placeholder count go out together before the first
        // placeholder: "12345" under "#0" writes "123" here, then one digit per placeholder.
        auto writeLeadingDigits = [&] {
            for (int k = 0; k < length - integerPlaceholders; ++k)
                writeDigit(k);
            integerWritten = true;
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                const qsizetype end = text.indexOf(c, i + 1);
                const qsizetype stop = end < 0 ? text.size() : end;
                out += text.mid(i + 1, stop - i - 1);
                i = stop;
            } else if (isExponentAt(text, i)) {
                // The zeros after this marker give its digits; a picture may
                // hold several markers, so they are counted here, not in total.
                int digits = 0;
                while (i + 2 + digits < text.size() && text[i + 2 + digits] == QLatin1Char('0'))
                    ++digits;
                out += c;
                // A minus always shows for a negative exponent; a plus only when the picture wrote
                // E+ or e+.
                if (exponent < 0)
                    out += QLatin1Char('-');
                else if (text[i + 1] == QLatin1Char('+'))
                    out += QLatin1Char('+');
                out += QStringLiteral("%1").arg(std::abs(exponent), digits, 10, QLatin1Char('0'));
                // Leaves i on the last zero, or on the sign when there are none, so the loop's
                // increment moves past the marker.
                i += 1 + digits;
            } else if ((c == QLatin1Char('0') || c == QLatin1Char('#')) && !afterPoint) {
                if (!integerWritten)
                    writeLeadingDigits();
                // Placeholders align with the right end of the integer digits; with fewer digits
                // than placeholders, the leading ones get a negative k and write nothing.
                const int k = length - integerPlaceholders + integerIndex++;
                if (k >= 0 && k < length)
                    writeDigit(k);
            } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
                // Places past the rounded and padded fraction write nothing, which drops unused
                // "#" places.
                if (fractionIndex < int(fraction.size()))
                    out += QLatin1Char(fraction[fractionIndex]);
                ++fractionIndex;
            } else if (c == QLatin1Char('.') && !afterPoint) {
                // A picture such as ".00" with no integer placeholders still writes the integer
                // digits here.
                if (!integerWritten)
                    writeLeadingDigits();
                afterPoint = true;
                // No fraction digits means no point: 3 under "0.##" gives "3".
                if (!fraction.empty())
                    out += QLatin1Char('.');
            } else if (c == QLatin1Char(',')) {
                // thousands separators are placed with the digits
            } else {
                // Other characters, such as a currency sign or an E without a sign, are copied.
                out += c;
            }
        }
        return out;
    }
};

QStringList splitSections(const QString& format)
{
    // Splits at semicolons outside quotes and keeps the quotes for Picture to read. The result has
    // one more section than there are semicolons, so "0;;" gives "0" and two empty sections, which
    // formatFloat treats as absent.
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    sections.append(current);
    return sections;
}

QString generalFormat(double value)
{
    // General form with up to 15 significant digits and no trailing zeros. The plus in the
    // exponent is removed, so 1e20 gives "1E20".
    QString text = QString::fromStdString(fmt::format("{:.15G}", value));
    text.replace(QLatin1String("E+"), QLatin1String("E"));
    return text;
}

} // namespace

QString formatFloat(const QString& format, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (format.isEmpty())
        return generalFormat(value);

    const QStringList sections = splitSections(format);
    // Minus zero is not negative, so -0.0 formats like 0.
    const bool negative = std::signbit(value) && value != 0;
    const double magnitude = std::fabs(value);

    // The positive section always rounds first; its result decides the zero case whatever the
    // sign.
    const Picture positive(sections[0]);
    if (!positive.hasPlaceholders())
        return positive.render(Decimal(), 0);
    int exponent = 0;
    Decimal digits = positive.round(magnitude, &exponent);

    // A value that rounds to zero under the positive section uses the zero section even when
    // negative: -0.001 with "0.00;(0.00);nil" gives "nil".
    if (digits.isZero() && sections.size() >= 3 && !sections[2].isEmpty()) {
        const Picture zero(sections[2]);
        // An empty Decimal is rendered, so only the zero section's "0" places show digits.
        return zero.render(Decimal(), 0);
    }
    // The negative section rounds again with its own picture and adds no minus sign of its own.
    if (negative && sections.size() >= 2 && !sections[1].isEmpty()) {
        const Picture picture(sections[1]);
        Decimal d = picture.round(magnitude, &exponent);
        return picture.render(d, exponent);
    }
    const QString text = positive.render(digits, exponent);
    // A negative value that rounded to zero loses its sign: -0.001 with "0.00" gives "0.00".
    return negative && !digits.isZero() ? QLatin1Char('-') + text : text;
}

// ---------------------------------------------------------------- comma text

QStringList splitCommaText(const QString& text)
{
    QStringList items;
    // Text after the first NUL character is ignored.
    const qsizetype size = text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0));
    // Any character at or below the space, control characters included, counts as a blank.
    auto isBlank = [&](qsizetype i) { return i < size && text[i].unicode() <= ' '; };
    qsizetype i = 0;
    while (isBlank(i))
        ++i;
    while (i < size) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            // A doubled quote inside quotes adds one quote; an unclosed quote runs to the end of
            // the text.
            while (i < size) {
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < size && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // Unquoted items run to the next blank or comma.
            const qsizetype start = i;
            while (i < size && text[i].unicode() > ' ' && text[i] != QLatin1Char(','))
                ++i;
            item = text.mid(start, i - start);
        }
        // Text straight after a closing quote, as in "ab"cd, is not joined to the item; the next
        // pass reads it as an item of its own.
        items.append(item);
        while (isBlank(i))
            ++i;
        if (i < size && text[i] == QLatin1Char(',')) {
            // Only a comma that is the very last character adds the empty item; "a, " with a blank
            // after the comma gives just "a".
            if (i + 1 == size)
                items.append(QString()); // a final comma ends with an empty item
            // Blanks after a comma are skipped, so a second comma still meets an empty item: "a,
            // ,b" gives "a", "" and "b".
            do
                ++i;
            while (isBlank(i));
        }
    }
    return items;
}

} // namespace lumora
