/*
 * Loads a Nereon calibration file into per-channel tables and answers queries on them. For each
 * channel slot, lettered from A, it checks for four sections (" WAVE", the bare letter, " NLTABLE"
 * and " TIME"); ChannelLoader then reads them through LineScanner, which parses like the file's
 * scanf formats but without a locale. Out-of-range 16-bit values, tables that are too long and
 * pixel lines beyond pixel 32767 go to LoadReport, which logs each one against its file line and
 * ends the load with one warning box. A load that yields no channel leaves the earlier channels
 * and file as they were; otherwise the new set replaces them in one swap.
 */
#include "nereon/NereonCal.h"

#include "base/Global.h"
#include "nereon/CalFileReader.h"
#include "platform/Dialogs.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstring>

namespace lumora {

const QString unitsCounts = QStringLiteral("counts");
const QString unitsCountsPerMsec = QStringLiteral("counts/msec");

namespace {

// Names, units and serials taken from the file are cut to this many characters by cut().
constexpr int maxTextLength = 31;

// Reads numbers from one line the way the file's scanf formats do: blanks
// before a number are skipped, a literal separator must follow exactly, and
// reading stops at the first thing that does not fit. Locale-free.
class LineScanner {
public:
    // The line must be zero-terminated; `end` marks that zero, and no read goes past it.
    explicit LineScanner(const char* line) : pos(line), end(line + std::strlen(line)) { }

    // On failure the output keeps its earlier value and the position does not move, so a field's
    // default survives a bad or missing number.
    bool readFloat(float& out) { return readNumber(out); }
    bool readInt(int32_t& out) { return readNumber(out); }

    enum class Field { Missing, Read, OutOfRange };

    // A whole number for a 16-bit field. One outside the field's range is
    // passed over (the field keeps what it holds) so that it cannot wrap.
    Field readInt16(int16_t& out)
    {
        skipBlanks();
        const char* begin = skipPlus();
        int64_t value = 0;
        // The number is read into 64 bits so that a 16-bit overflow is detected rather than
        // wrapped: "40000" reads as 40000 and is refused, and `out` keeps its old value.
        const auto result = std::from_chars(begin, end, value);
        // No digits at all means Missing, and the position stays where the blanks ended.
        if (result.ptr == begin)
            return Field::Missing;
        // The position moves past a refused number too, so a "," after it can still be matched and
        // the next field read.
        pos = result.ptr;
        if (result.ec != std::errc() || value < INT16_MIN || value > INT16_MAX) {
            lastRefused = QString::fromLatin1(begin, result.ptr - begin);
            return Field::OutOfRange;
        }
        out = static_cast<int16_t>(value);
        return Field::Read;
    }

    // The text of the last number refused by readInt16.
    const QString& refused() const { return lastRefused; }

    bool expect(char c)
    {
        // The literal must come at once, with no blanks before it, as a literal in a scanf format
        // does.
        if (pos == end || *pos != c)
            return false;
        ++pos;
        return true;
    }

    // "%s": the first word.
    QString readWord()
    {
        // An empty or all-blank line gives an empty word.
        skipBlanks();
        const char* begin = pos;
        while (pos != end && !isBlank(*pos))
            ++pos;
        return QString::fromLatin1(begin, pos - begin);
    }

private:
    static bool isBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }
    void skipBlanks()
    {
        while (pos != end && isBlank(*pos))
            ++pos;
    }
    const char* skipPlus()
    {
        // from_chars rejects a leading '+', so it is stepped over here; "+-" is left in place so
        // that the read fails instead of taking a negative number ("+5" reads 5, "+-5" reads
        // nothing).
        if (pos != end && *pos == '+' && pos + 1 != end && *(pos + 1) != '-')
            return pos + 1;
        return pos;
    }

    template <typename Number>
    bool readNumber(Number& out)
    {
        skipBlanks();
        const char* begin = skipPlus();
        Number value = 0;
        const auto result = std::from_chars(begin, end, value);
        // Neither `out` nor the position changes on failure.
        if (result.ec != std::errc() || result.ptr == begin)
            return false;
        pos = result.ptr;
        out = value;
        return true;
    }

    const char* pos;
    const char* end;
    QString lastRefused;
};

QString cut(const QString& text)
{
    return text.left(maxTextLength);
}

// The first field of a line, up to the first comma or blank.
QString firstField(const char* line)
{
    char field[256] = {};
    // A line of 255 bytes or more is not handed to getCsvField with the 256-byte buffer.
    if (std::strlen(line) >= sizeof field - 1) {
        // Longer than any field we keep: take the leading field directly.
        const char* end = line;
        while (*end && *end != ',' && *end != ' ')
            ++end;
        return QString::fromLatin1(line, end - line);
    }
    // A non-zero return from getCsvField yields an empty field.
    if (getCsvField(line, 0, field))
        return QString();
    return QString::fromLatin1(field);
}

// A pixel line is "code, dark, responsivity, immersion". Reading stops at the first field that
// fails or lacks its comma, and later fields keep their values: "1, 0.5, x" sets code 1 and dark
// 0.5 and leaves the rest at zero.
void readPixel(const char* line, TNereonPixel& entry)
{
    LineScanner scan(line);
    if (!scan.readInt(entry.code) || !scan.expect(','))
        return;
    if (!scan.readFloat(entry.darkCoefficient) || !scan.expect(','))
        return;
    if (!scan.readFloat(entry.responsivity) || !scan.expect(','))
        return;
    scan.readFloat(entry.immersion);
}

// A line that does not start with a number leaves `value` untouched.
void readFloatLine(const char* line, float& value)
{
    LineScanner(line).readFloat(value);
}

// What a load refused or cut: each item goes to the debug log with its line,
// and the load ends with one message box naming the file.
class LoadReport {
public:
    // The reader is held by reference and must outlive the report; in loadFromFile both are locals
    // of the same call.
    LoadReport(const TCalFileReader& reader, const QString& fileName) : reader(reader), fileName(fileName) { }

    // Each refused value is counted for the box; the per-line detail is written only while debug
    // logging is on.
    void refused(const QString& section, int32_t position, const QString& value)
    {
        ++refusedCount;
        if (debugEnabled)
            debugLog(
                QStringLiteral("Calibration file %1, line %2 [%3]: %4 is out of range; the default is kept")
                    .arg(fileName)
                    .arg(reader.fileLineNumber(section, position))
                    .arg(section, value));
    }

    // A section is listed each time it is cut; the box joins those names.
    void cut(const QString& section, int32_t firstIgnored, int32_t lastIgnored)
    {
        cutSections << section;
        logIgnored(section, firstIgnored, lastIgnored,
            QStringLiteral("the table is longer than %1 entries").arg(INT16_MAX));
    }

    // Pixel lines whose pixel number (first pixel + position) lies past the
    // 16-bit pixel range: however short the table, they have no pixel to go to.
    void pixelsBeyondRange(const QString& section, int32_t firstIgnored, int32_t lastIgnored)
    {
        pixelSections << section;
        logIgnored(
            section, firstIgnored, lastIgnored, QStringLiteral("pixel numbers beyond %1").arg(INT16_MAX));
    }

    void logIgnored(const QString& section, int32_t firstIgnored, int32_t lastIgnored, const QString& why)
    {
        if (debugEnabled)
            debugLog(QStringLiteral("Calibration file %1, lines %2 to %3 [%4]: %5; these lines are ignored")
                         .arg(fileName)
                         .arg(reader.fileLineNumber(section, firstIgnored))
                         .arg(reader.fileLineNumber(section, lastIgnored))
                         .arg(section, why));
    }

    void show() const
    {
        if (refusedCount == 0 && cutSections.isEmpty() && pixelSections.isEmpty())
            return;
        QString text = QStringLiteral("Calibration file ") + fileName
            + QStringLiteral(" holds entries that do not fit:");
        if (refusedCount > 0)
            text += QStringLiteral("\r\n%1 value(s) out of range were ignored; the defaults are kept.")
                        .arg(refusedCount);
        if (!cutSections.isEmpty())
            text += QStringLiteral("\r\nTables longer than %1 entries were cut: ").arg(INT16_MAX)
                + cutSections.join(QStringLiteral(", ")) + QLatin1Char('.');
        if (!pixelSections.isEmpty())
            text += QStringLiteral("\r\nPixel lines numbered beyond pixel %1 were ignored: ").arg(INT16_MAX)
                + pixelSections.join(QStringLiteral(", ")) + QLatin1Char('.');
        dialogs().message(text, QStringLiteral("Lumora"), ButtonsOk, MessageIcon::Warning);
    }

private:
    const TCalFileReader& reader;
    QString fileName;
    int32_t refusedCount = 0;
    QStringList cutSections;
    QStringList pixelSections;
};

// Loads one channel from its four sections.
class ChannelLoader {
public:
    // The report is shared by every channel of one load, so the box sums up all of them.
    ChannelLoader(const TCalFileReader& reader, QChar letter, LoadReport& report)
        : reader(reader), letter(letter), report(report)
    { }

    // fillColumns runs last because it copies from the pixel entries that readChannelSection
    // builds.
    std::unique_ptr<TNereonChannel> load()
    {
        auto channel = std::make_unique<TNereonChannel>();
        readWave(*channel);
        readChannelSection(*channel);
        readLinearity(*channel);
        readTime(*channel);
        channel->fillColumns();
        return channel;
    }

private:
    QString section(const char* suffix) const { return QString(letter) + QLatin1String(suffix); }

    // A 16-bit field; false when the line holds no number there.
    bool readInt16(LineScanner& scan, int16_t& out, const QString& name, int32_t position) const
    {
        // OutOfRange still counts as read, so readPair goes on to the comma and the second field
        // after a refused first one.
        const LineScanner::Field field = scan.readInt16(out);
        if (field == LineScanner::Field::OutOfRange)
            report.refused(name, position, scan.refused());
        return field != LineScanner::Field::Missing;
    }

    // Reads an "a, b" line; the second number is read only after its comma is matched.
    void readPair(const QString& name, int32_t position, int16_t& first, int16_t& second) const
    {
        LineScanner scan(reader.readLine(name, position));
        if (readInt16(scan, first, name, position) && scan.expect(','))
            readInt16(scan, second, name, position);
    }

    void readWave(TNereonChannel& channel) const
    {
        const QString name = section(" WAVE");
        readFloatLine(reader.readLine(name, 0), channel.c0);
        readFloatLine(reader.readLine(name, 1), channel.c1);
        readFloatLine(reader.readLine(name, 2), channel.c2);
    }

    void readChannelSection(TNereonChannel& channel) const
    {
        const QString name = section("");
        channel.name = cut(firstField(reader.readLine(name, 0)));
        channel.units = cut(firstField(reader.readLine(name, 1)));
        readFloatLine(reader.readLine(name, 2), channel.scale);
        readPair(name, 3, channel.darkFirst1, channel.darkLast1);
        readPair(name, 4, channel.darkFirst2, channel.darkLast2);
        LineScanner firstLine(reader.readLine(name, 5));
        readInt16(firstLine, channel.firstPixel, name, 5);

        // Every line from position 6 to the last non-empty one is one pixel;
        // a section without pixel lines (or a bad range) has no entries.
        const int32_t pixelLines = reader.sectionLineCount(name) - 6;
        const int32_t first = channel.firstPixel;
        // Example: first pixel 10 with 106 counted lines gives 100 pixel lines and a last pixel of
        // 109.
        int32_t last = first + pixelLines - 1;
        if (pixelLines <= 0)
            last = first - 1;
        if (last > INT16_MAX) {
            // Pixel numbers are 16-bit: the lines past pixel 32767 are dropped.
            report.pixelsBeyondRange(name, 6 + (INT16_MAX - first + 1), 6 + pixelLines - 1);
            last = INT16_MAX;
        }
        // With no pixel lines, lastPixel is first - 1 and the pixel table stays empty.
        if (last < first) {
            channel.lastPixel = static_cast<int16_t>(first - 1);
            return;
        }
        // Entries start zeroed, so fields that a pixel line lacks read as 0.
        channel.pixels.assign(size_t(last - first + 1), TNereonPixel{});
        int32_t skipped = 0;
        // A blank line is stepped over by reading the next one instead, and each skip ends the
        // loop one pixel sooner. Lines "A", "", "B" for pixels 0 to 2: pixel 0 gets A, pixel 1
        // gets B, and the loop ends. Only one blank line is stepped over per pixel; a second blank
        // in a row leaves that entry zeroed.
        for (int32_t p = first; p + skipped <= last; ++p) {
            const int32_t position = p - first + 6 + skipped;
            const char* line = reader.readLine(name, position);
            if (!*line) {
                ++skipped;
                line = reader.readLine(name, position + 1);
            }
            TNereonPixel& entry = channel.pixels[size_t(p - first)];
            readPixel(line, entry);
            entry.responsivity *= channel.scale;
        }
        // The resize drops the trailing entries that skipped blank lines left unused; in the
        // example above, lastPixel becomes 1.
        last -= skipped;
        channel.pixels.resize(size_t(last - first + 1));
        channel.lastPixel = static_cast<int16_t>(last);
    }

    void readLinearity(TNereonChannel& channel) const
    {
        const QString name = section(" NLTABLE");
        TLinearityTable& table = channel.linearity;
        readPair(name, 0, table.start, table.step);
        const int32_t valueLines = reader.sectionLineCount(name) - 1;
        if (valueLines > INT16_MAX)
            report.cut(name, 1 + INT16_MAX, valueLines);
        // At least one value is kept and at most 32767; lines beyond that are reported above and
        // not read.
        const int32_t count = std::clamp<int32_t>(valueLines, 1, INT16_MAX);
        table.values.assign(size_t(count), 0.0f);
        int32_t skipped = 0;
        // Blank lines are stepped over as in the pixel table.
        for (int32_t i = 0; i + skipped < count; ++i) {
            const int32_t position = i + skipped + 1;
            const char* line = reader.readLine(name, position);
            if (!*line) {
                ++skipped;
                line = reader.readLine(name, position + 1);
            }
            readFloatLine(line, table.values[size_t(i)]);
        }
        // A table without value lines still has its one value, 0.
        table.count = static_cast<int16_t>(std::max(count - skipped, 1));
        // In 32 bits, like the bin: a table reaching past 32767 counts must not
        // wrap its limit below its start.
        table.limit = int32_t(table.start) + int32_t(table.step) * table.count - int32_t(table.step) / 2;
    }

    void readTime(TNereonChannel& channel) const
    {
        const QString name = section(" TIME");
        const int32_t lineCount = reader.sectionLineCount(name);
        for (int32_t k = 0; k < lineCount && k < 6; ++k) {
            const char* line = reader.readLine(name, k);
            if (debugEnabled)
                debugLog(QStringLiteral("INT Time Line %1 = %2\n").arg(k).arg(QString::fromLatin1(line)));
            float value = 0;
            if (!LineScanner(line).readFloat(value))
                break;
            channel.timeCoefficients[size_t(k)] = value;
            if (debugEnabled)
                debugLog(QStringLiteral("intTimeCals.i[%1] = %2").arg(k).arg(double(value)));
        }
    }

    const TCalFileReader& reader;
    QChar letter;
    LoadReport& report;
};

} // namespace

// Splits the pixel entries into parallel arrays and lists the indexes (counted from firstPixel)
// whose code is not 1: codes 1, 0, 1 give badEntries {1}.
void TNereonChannel::fillColumns()
{
    const size_t n = pixels.size();
    darkCoefficients.resize(n);
    responsivities.resize(n);
    immersions.resize(n);
    badEntries.clear();
    for (size_t i = 0; i < n; ++i) {
        darkCoefficients[i] = pixels[i].darkCoefficient;
        responsivities[i] = pixels[i].responsivity;
        immersions[i] = pixels[i].immersion;
        if (pixels[i].code != 1)
            badEntries.push_back(int32_t(i));
    }
}

TNereonCal::TNereonCal(const QString& serial) : TCalibration(QStringLiteral("Nereon"), serial)
{ }

TNereonCal::~TNereonCal()
{
    freeChannels();
}

// calibrationFile is left as it is.
void TNereonCal::freeChannels()
{
    for (auto& channel : channels)
        channel.reset();
    channelCount = 0;
}

namespace {

// How many of the four sections of a channel the file holds; a channel loads
// only with all of them.
int presentSections(const TCalFileReader& reader, QChar letter)
{
    // Each present section adds one; 4 means the channel is complete.
    const QString base(letter);
    return int(reader.sectionExists(base + QStringLiteral(" WAVE"))) + int(reader.sectionExists(base))
        + int(reader.sectionExists(base + QStringLiteral(" NLTABLE")))
        + int(reader.sectionExists(base + QStringLiteral(" TIME")));
}

QChar channelLetter(int slot)
{
    // Slot 0 is 'A', slot 1 is 'B', and so on.
    return QChar(char16_t(u'A' + slot));
}

} // namespace

// Only section presence is checked: the file counts as loadable when any one channel has all four
// sections, whatever their contents.
bool TNereonCal::isLoadable(const QString& fileName)
{
    const TCalFileReader reader(fileName);
    if (!reader.isOpen())
        return false;
    for (int slot = 0; slot < channelSlots; ++slot)
        if (presentSections(reader, channelLetter(slot)) == 4)
            return true;
    return false;
}

bool TNereonCal::loadFromFile(const QString& fileName)
{
    const TCalFileReader reader(fileName);
    if (!reader.isOpen())
        return false;

    // The channels are built apart from the live ones, so a load that finds nothing leaves them
    // untouched.
    Channels loaded;
    LoadReport report(reader, fileName);
    int32_t loadedCount = 0;
    bool serialReported = false;
    for (int slot = 0; slot < channelSlots; ++slot) {
        const QChar letter = channelLetter(slot);
        const int present = presentSections(reader, letter);
        if (present == 0)
            continue;
        if (present < 4) {
            if (debugEnabled)
                debugLog(
                    QStringLiteral("ERROR: incomplete calibration data found; skipping channel ") + letter);
            continue;
        }
        // The serial is the first word of the ID section's first line; when it is empty the
        // instrument's serial is used, so no mismatch is reported.
        QString fileSerial = cut(LineScanner(reader.readLine(QStringLiteral("ID"), 0)).readWord());
        if (fileSerial.isEmpty())
            fileSerial = cut(serial);
        // The file keeps at most 31 characters of a serial.
        if (fileSerial.compare(cut(serial), Qt::CaseInsensitive) != 0 && !serialReported) {
            // The mismatch box is shown at most once per load, however many channels load.
            serialReported = true;
            dialogs().message(QStringLiteral("Serial Number in Calibration file ") + fileName
                    + QStringLiteral(" (") + fileSerial
                    + QStringLiteral(")\r does not match instrument serial number (") + serial
                    + QStringLiteral(")"),
                QStringLiteral("Lumora"), ButtonsOk, MessageIcon::Warning);
        }
        loaded[size_t(slot)] = ChannelLoader(reader, letter, report).load();
        // Each loaded channel carries the file's serial as its id.
        loaded[size_t(slot)]->id = fileSerial;
        ++loadedCount;
    }
    // The report's box is shown even when no channel loaded.
    report.show();
    if (loadedCount == 0)
        return false;

    channels.swap(loaded);
    channelCount = loadedCount;
    calibrationFile = fileName;
    return true;
}

// Any slot in range may be returned, including one that holds no channel (null).
const TNereonChannel* TNereonCal::getChannel(int32_t c) const
{
    return c >= 0 && c < channelSlots ? channels[size_t(c)].get() : nullptr;
}

// Also requires the index to be below channelCount.
const TNereonChannel* TNereonCal::calibratedChannel(int32_t c) const
{
    return c >= 0 && c < channelCount ? getChannel(c) : nullptr;
}

QString TNereonCal::getChannelName(int32_t channel) const
{
    const TNereonChannel* slot = getChannel(channel);
    return slot ? slot->name : QString();
}

QString TNereonCal::getUnits(int32_t channel) const
{
    const TNereonChannel* slot = getChannel(channel);
    return slot ? slot->units : QString();
}

// Matches names without regard to case and returns the first matching slot, or -1 when none
// matches.
int32_t TNereonCal::findChannel(const QString& name) const
{
    for (int slot = 0; slot < channelSlots; ++slot)
        if (channels[size_t(slot)] && channels[size_t(slot)]->name.compare(name, Qt::CaseInsensitive) == 0)
            return slot;
    return -1;
}

// Solves c0 + c1·p + c2·p² = wavelength for p, rounding by adding 0.5 and truncating. Example: c0
// 300, c1 2, c2 0.001 and 500 give radicand 4.8 and p 95.45, which rounds to pixel 95.
int16_t TNereonCal::pixelFromWavelength(int16_t channel, float wavelength) const
{
    const TNereonChannel* slot = calibratedChannel(channel);
    // With c2 at zero the equation is not quadratic, and -1 is returned.
    if (!slot || slot->c2 == 0.0f)
        return -1;
    const double d = (double(slot->c0) - wavelength) * slot->c2 * 4.0;
    const double radicand = double(slot->c1) * slot->c1 - d;
    if (radicand < 0)
        return -1; // no real root: no pixel at this wavelength
    const double p = std::trunc((std::sqrt(radicand) - slot->c1) / (2.0 * slot->c2) + 0.5);
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(p <= INT16_MAX))
        return -1;
    // A negative root clamps to pixel 0.
    return p < 0 ? int16_t(0) : static_cast<int16_t>(p);
}

} // namespace lumora
