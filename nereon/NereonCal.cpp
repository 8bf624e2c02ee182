#include "nereon/NereonCal.h"

#include "base/Global.h"
#include "nereon/CalFileReader.h"
#include "platform/Dialogs.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace lumora {

const QString unitsCounts = QStringLiteral("counts");
const QString unitsCountsPerMsec = QStringLiteral("counts/msec");

namespace {

constexpr int maxTextLength = 31;

// Reads numbers from one line the way the file's scanf formats do: blanks
// before a number are skipped, a literal separator must follow exactly, and
// reading stops at the first thing that does not fit. Locale-free.
class LineScanner {
public:
    explicit LineScanner(const char* line) : pos(line), end(line + std::strlen(line)) {}

    bool readFloat(float& out) { return readNumber(out); }
    bool readInt(int32_t& out) { return readNumber(out); }

    bool readInt16(int16_t& out)
    {
        int32_t value = 0;
        if (!readInt(value))
            return false;
        out = static_cast<int16_t>(value);
        return true;
    }

    bool expect(char c)
    {
        if (pos == end || *pos != c)
            return false;
        ++pos;
        return true;
    }

    // "%s": the first word.
    QString readWord()
    {
        skipBlanks();
        const char* begin = pos;
        while (pos != end && !isBlank(*pos))
            ++pos;
        return QString::fromLatin1(begin, pos - begin);
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
    void skipBlanks()
    {
        while (pos != end && isBlank(*pos))
            ++pos;
    }
    const char* skipPlus()
    {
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
        if (result.ec != std::errc() || result.ptr == begin)
            return false;
        pos = result.ptr;
        out = value;
        return true;
    }

    const char* pos;
    const char* end;
};

QString cut(const QString& text)
{
    return text.left(maxTextLength);
}

// The first field of a line, up to the first comma or blank.
QString firstField(const char* line)
{
    char field[256] = {};
    if (std::strlen(line) >= sizeof field - 1) {
        // Longer than any field we keep: take the leading field directly.
        const char* end = line;
        while (*end && *end != ',' && *end != ' ')
            ++end;
        return QString::fromLatin1(line, end - line);
    }
    if (getCsvField(line, 0, field))
        return QString();
    return QString::fromLatin1(field);
}

void readPair(const char* line, int16_t& first, int16_t& second)
{
    LineScanner scan(line);
    if (scan.readInt16(first) && scan.expect(','))
        scan.readInt16(second);
}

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

void readFloatLine(const char* line, float& value)
{
    LineScanner(line).readFloat(value);
}

// Loads one channel from its four sections.
class ChannelLoader {
public:
    ChannelLoader(const TCalFileReader& reader, QChar letter) : reader(reader), letter(letter) {}

    std::unique_ptr<TNereonChannel> load()
    {
        auto channel = std::make_unique<TNereonChannel>();
        readWave(*channel);
        readChannelSection(*channel);
        readLinearity(*channel);
        readTime(*channel);
        return channel;
    }

private:
    QString section(const char* suffix) const { return QString(letter) + QLatin1String(suffix); }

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
        readPair(reader.readLine(name, 3), channel.darkFirst1, channel.darkLast1);
        readPair(reader.readLine(name, 4), channel.darkFirst2, channel.darkLast2);
        LineScanner(reader.readLine(name, 5)).readInt16(channel.firstPixel);

        // Every line from position 6 to the last non-empty one is one pixel;
        // a section without pixel lines (or a bad range) has no entries.
        const int32_t pixelLines = reader.sectionLineCount(name) - 6;
        const int32_t first = channel.firstPixel;
        int32_t last = first + pixelLines - 1;
        if (pixelLines <= 0)
            last = first - 1;
        last = std::min<int32_t>(last, INT16_MAX);
        if (last < first) {
            channel.lastPixel = static_cast<int16_t>(first - 1);
            return;
        }
        channel.pixels.assign(size_t(last - first + 1), TNereonPixel{});
        int32_t skipped = 0;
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
        last -= skipped;
        channel.pixels.resize(size_t(last - first + 1));
        channel.lastPixel = static_cast<int16_t>(last);
    }

    void readLinearity(TNereonChannel& channel) const
    {
        const QString name = section(" NLTABLE");
        TLinearityTable& table = channel.linearity;
        readPair(reader.readLine(name, 0), table.start, table.step);
        const int32_t count = std::clamp<int32_t>(reader.sectionLineCount(name) - 1, 1, INT16_MAX);
        table.values.assign(size_t(count), 0.0f);
        int32_t skipped = 0;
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
        // The limit wraps in 16 bits; the bin lookup clamps to the table.
        table.limit = static_cast<int16_t>(table.start + table.step * table.count - table.step / 2);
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
};

} // namespace

TNereonCal::TNereonCal(const QString& serial) : TCalibration(QStringLiteral("Nereon"), serial) {}

TNereonCal::~TNereonCal()
{
    freeChannels();
}

void TNereonCal::freeChannels()
{
    for (auto& channel : channels)
        channel.reset();
    channelCount = 0;
}

bool TNereonCal::loadFromFile(const QString& fileName)
{
    const TCalFileReader reader(fileName);
    if (!reader.isOpen())
        return false;

    Channels loaded;
    int32_t loadedCount = 0;
    bool serialReported = false;
    for (int slot = 0; slot < channelSlots; ++slot) {
        const QChar letter(char16_t(u'A' + slot));
        const QString base(letter);
        const int present = int(reader.sectionExists(base + QStringLiteral(" WAVE"))) + int(reader.sectionExists(base))
                            + int(reader.sectionExists(base + QStringLiteral(" NLTABLE")))
                            + int(reader.sectionExists(base + QStringLiteral(" TIME")));
        if (present == 0)
            continue;
        if (present < 4) {
            if (debugEnabled)
                debugLog(QStringLiteral("ERROR: incomplete calibration data found; skipping channel ") + letter);
            continue;
        }
        QString fileSerial = cut(LineScanner(reader.readLine(QStringLiteral("ID"), 0)).readWord());
        if (fileSerial.isEmpty())
            fileSerial = cut(serial);
        // The file keeps at most 31 characters of a serial.
        if (fileSerial.compare(cut(serial), Qt::CaseInsensitive) != 0 && !serialReported) {
            serialReported = true;
            dialogs().message(QStringLiteral("Serial Number in Calibration file ") + fileName + QStringLiteral(" (")
                                  + fileSerial + QStringLiteral(")\r does not match instrument serial number (")
                                  + serial + QStringLiteral(")"),
                              QStringLiteral("Lumora"), ButtonsOk, MessageIcon::Warning);
        }
        loaded[size_t(slot)] = ChannelLoader(reader, letter).load();
        loaded[size_t(slot)]->id = fileSerial;
        ++loadedCount;
    }
    if (loadedCount == 0)
        return false;

    channels.swap(loaded);
    channelCount = loadedCount;
    calibrationFile = fileName;
    return true;
}

const TNereonChannel* TNereonCal::getChannel(int32_t c) const
{
    return c >= 0 && c < channelSlots ? channels[size_t(c)].get() : nullptr;
}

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

int32_t TNereonCal::findChannel(const QString& name) const
{
    for (int slot = 0; slot < channelSlots; ++slot)
        if (channels[size_t(slot)] && channels[size_t(slot)]->name.compare(name, Qt::CaseInsensitive) == 0)
            return slot;
    return -1;
}

int16_t TNereonCal::pixelFromWavelength(int16_t channel, float wavelength) const
{
    const TNereonChannel* slot = calibratedChannel(channel);
    if (!slot || slot->c2 == 0.0f)
        return -1;
    const double d = (double(slot->c0) - wavelength) * slot->c2 * 4.0;
    const double radicand = double(slot->c1) * slot->c1 - d;
    if (radicand < 0)
        return -1; // no real root: no pixel at this wavelength
    const double p = std::trunc((std::sqrt(radicand) - slot->c1) / (2.0 * slot->c2) + 0.5);
    if (!(p <= INT16_MAX))
        return -1;
    return p < 0 ? int16_t(0) : static_cast<int16_t>(p);
}

} // namespace lumora
