// Replay of processed data files (.DAT with columns, .DTT transposed) through
// a file port into records, as if they came from the instrument.
#include "nereon/Nereon.h"

#include "base/Global.h"
#include "base/TimeFormats.h"
#include "nereon/NereonData.h"
#include "platform/TextFormat.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace lumora {

namespace {

double number(const QString& text, bool* ok = nullptr)
{
    bool good = false;
    const double v = text.trimmed().toDouble(&good);
    if (ok)
        *ok = good;
    return good ? v : 0.0;
}

QStringList lines(const QByteArray& text)
{
    return QString::fromLatin1(text).split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
}

// A section name line: "[Name]" with no "=" (header values always have one).
bool isSectionLine(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')) && !t.contains(QLatin1Char('='));
}

QString chopLineEnd(const QByteArray& text)
{
    QByteArray t = text;
    if (!t.isEmpty())
        t.chop(1);
    while (!t.isEmpty() && (t.back() == '\r' || t.back() == '\n'))
        t.chop(1);
    return QString::fromLatin1(t);
}

} // namespace

void TNereon::freeTransposedRecords()
{
    for (TNXRecord* r : transposedRecords)
        freeRecord(r, true, true, true);
    transposedRecords.clear();
    transposedCount = 0;
}

void TNereon::replayHeader(const QByteArray& text)
{
    // The header arrives line by line; it ends with a section name line.
    headerText_ += text;
    const QStringList list = lines(headerText_);
    if (list.isEmpty() || !isSectionLine(list.back()) || list.back().trimmed() == QLatin1String("[Header]")) {
        queue(nxCmdHeaderMore_.get());
        return;
    }
    headerText_.clear();
    TNXRecord* r = workingRecord;
    bool hasColumns = false;
    bool hasTransposed = false;
    for (const QString& line : list) {
        const QString t = line.trimmed();
        if (t == QLatin1String("[ColumnHeadings]"))
            hasColumns = true;
        if (t == QLatin1String("[Transposed Data]"))
            hasTransposed = true;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("Device Type"))
            setRecordText(r->deviceType, value);
        else if (key == QLatin1String("Serial"))
            setRecordText(r->serial, value);
        else if (key == QLatin1String("Channel")) {
            // Only a channel letter names a channel (an empty value is ignored).
            const QString v = value.trimmed().toUpper();
            if (!v.isEmpty() && v.back() >= QLatin1Char('A') && v.back() <= QLatin1Char('Z'))
                r->channel = v.back().toLatin1();
        } else if (key == QLatin1String("Filter Type"))
            setRecordText(r->filterType, value);
        else if (key == QLatin1String("Filter Width"))
            r->filterWidth = float(number(value));
        else if (key == QLatin1String("Filter Width Units"))
            setRecordText(r->filterWidthUnits, value);
        else if (key == QLatin1String("Calibration File"))
            setRecordText(r->calibrationFile, value);
        else if (key == QLatin1String("Channel Name"))
            setRecordText(r->channelName, value);
        else if (key == QLatin1String("Units"))
            setRecordText(r->units, value);
        else if (key == QLatin1String("Depth Offset"))
            r->depthOffset = float(number(value));
        else if (key == QLatin1String("Depth Coefficient"))
            r->depthCoefficient = float(number(value));
        else if (key == QLatin1String("Time Format")) {
            bool ok = false;
            const int tag = value.trimmed().toInt(&ok);
            timeFormat = int16_t(ok ? tag : timeFormatMicrosoft);
        } else if (key == QLatin1String("Process")) {
            bool ok = false;
            const int p = value.trimmed().toInt(&ok);
            r->process = int16_t(ok ? p : 4);
        } else if (key == QLatin1String("Wavelengths")) {
            const int n = value.trimmed().toInt();
            r->pointCount = uint16_t(std::clamp(n, 0, 65535));
        }
    }
    r->wave0 = r->wave1 = r->wave2 = 0;
    const int n = r->pointCount;
    allocRecordArrays(r, n, n);
    if (hasColumns) {
        valuesRemaining = n;
        queue(cmdReadDatChannels);
    } else if (hasTransposed) {
        valuesRemaining = n + 8;
        queue(nxCmdGetTransposed);
    }
}

void TNereon::replayColumnHeadings(const QByteArray& text)
{
    if (debugEnabled)
        debugLog(QStringLiteral("got cnReadDatChannels, result = Horizontal header"));
    const QStringList items = chopLineEnd(text + "\r").split(QLatin1Char(','));
    TNXRecord* r = workingRecord;
    const int n = r->pointCount;
    if (items.size() > n + 7 && n > 0) {
        for (int i = 0; 8 + i < items.size() && i < n; ++i) {
            bool ok = false;
            const double w = number(items[8 + i], &ok);
            r->wavelengths[i] = ok ? float(w) : float(i);
        }
        r->firstPix = uint16_t(std::clamp(int(r->wavelengths[0] * 10), 0, 65535));
        r->pixInc = 0;
        wavelengthList = true;
        valuesRemaining = n;
    } else if (debugEnabled) {
        debugLog(QStringLiteral("cnReadDatChannels failed"));
    }
}

void TNereon::replayDataLine(const char* p, int length)
{
    // Commas only: a formatted time holds a blank. Fields are read in place
    // (a data line holds thousands of them).
    const char* end = p + length;
    while (end > p && (end[-1] == '\r' || end[-1] == '\n'))
        --end;
    fields_.clear();
    for (const char* start = p;;) {
        const char* comma = static_cast<const char*>(std::memchr(start, ',', size_t(end - start)));
        fields_.push_back({start, comma ? comma : end});
        if (!comma)
            break;
        start = comma + 1;
    }
    TNXRecord* r = workingRecord;
    if (fields_.size() < 8) {
        ++shortValueLines;
        if (debugEnabled)
            debugLog(QStringLiteral("Data line with ") + QString::number(fields_.size())
                + QStringLiteral(" items skipped"));
        queue(nxCmdGetDatText);
        return;
    }
    const auto value = [this](size_t i) {
        if (i >= fields_.size())
            return 0.0; // missing items count as 0
        const char* b = fields_[i].first;
        const char* e = fields_[i].second;
        while (b < e && *b == ' ')
            ++b;
        if (b < e && *b == '+')
            ++b;
        double v = 0;
        const auto result = std::from_chars(b, e, v);
        return result.ec == std::errc() ? v : 0.0;
    };
    const QString timeText = QString::fromLatin1(fields_[0].first, int(fields_[0].second - fields_[0].first));
    // Every stored line carries its own time (a short line would repeat the last one's).
    r->time = timeFormat == timeFormatString ? timeFromText(timeText) : timeFromNumber(value(0));
    r->temperature = float(value(1));
    r->voltage = float(value(2));
    r->depth = float(value(3));
    r->averaged = uint16_t(value(4));
    r->Do = float(value(5));
    r->Dt = float(value(6));
    r->intTime = uint32_t(value(7));
    const int n = std::min<int>(valuesRemaining, r->pointCount);
    for (int i = 0; i < n; ++i)
        r->values[i] = float(value(size_t(8 + i)));
    storeRecord(!wavelengthList, true);
    queue(nxCmdGetDatText);
}

void TNereon::replayTransposedRow(const QByteArray& text)
{
    QString row = chopLineEnd(text);
    if (!row.contains(QLatin1Char(',')) && !row.contains(QLatin1Char('\n')))
        row.replace(QLatin1Char(' '), QLatin1Char(','));
    QStringList items = row.split(QLatin1Char(','));
    while (!items.isEmpty() && items.front().trimmed().isEmpty())
        items.removeFirst();
    while (!items.isEmpty() && items.back().trimmed().isEmpty())
        items.removeLast();
    parseTextRecord(items);
    if (valuesRemaining > 0)
        queue(nxCmdGetTransposed);
    else
        queue(cmdReadDatFile);
}

void TNereon::parseTextRecord(const QStringList& row)
{
    TNXRecord* w = workingRecord;
    // The block's records keep the size they were made with, whatever the
    // working record does meanwhile.
    const int n = valuesRemaining == w->pointCount + 8 ? w->pointCount : transposedPoints_;
    const int rowIndex = n + 8 - valuesRemaining;
    if (debugEnabled)
        debugLog(QString::number(rowIndex) + QLatin1Char(' ') + row.join(QLatin1Char(' ')));
    if (rowIndex == 0) {
        if (debugEnabled)
            debugLog(QStringLiteral("Creating newDataArray"));
        freeTransposedRecords();
        transposedCount = std::max<int>(0, int(row.size()) - 1);
        transposedPoints_ = n;
        if (debugEnabled)
            debugLog(QStringLiteral("newDataArraySize = ") + QString::number(transposedCount));
        for (int i = 0; i < transposedCount; ++i) {
            TNXRecord* r = newRecord(true);
            allocRecordArrays(r, n, n);
            copyRecord(r, w, true, false, false);
            r->pointCount = uint16_t(n);
            transposedRecords.push_back(r);
        }
    }
    if (rowIndex < 0 || rowIndex >= n + 8
        || (rowIndex > 0 && transposedRecords.empty() && transposedCount > 0)) {
        valuesRemaining = 0;
        return;
    }
    for (int c = 0; c <= transposedCount; ++c) {
        if (c == 0 && rowIndex < 8)
            continue;
        // Missing items of a short row count as 0.
        const QString item = c < row.size() ? row[c] : QString();
        const double v = number(item);
        if (c == 0) {
            for (TNXRecord* r : transposedRecords)
                r->wavelengths[rowIndex - 8] = float(v);
            continue;
        }
        TNXRecord* r = transposedRecords[size_t(c - 1)];
        switch (rowIndex) {
        case 0:
            r->time = timeFormat == timeFormatString ? timeFromText(item) : timeFromNumber(v);
            break;
        case 1:
            r->temperature = float(v);
            break;
        case 2:
            r->voltage = float(v);
            break;
        case 3:
            r->depth = float(v);
            break;
        case 4:
            r->averaged = uint16_t(v);
            break;
        case 5:
            r->Do = float(v);
            break;
        case 6:
            r->Dt = float(v);
            break;
        case 7:
            r->intTime = uint32_t(v);
            break;
        default:
            r->values[rowIndex - 8] = float(v);
            break;
        }
    }
    --valuesRemaining;
    if (valuesRemaining > 0)
        return;
    TNXRecord* previous = workingRecord;
    std::vector<TNXRecord*> records;
    records.swap(transposedRecords);
    transposedCount = 0;
    for (TNXRecord* r : records) {
        workingRecord = r;
        r->firstPix = uint16_t(std::clamp(n > 0 ? int(r->wavelengths[0] * 10) : 0, 0, 65535));
        r->pixInc = 0;
        storeRecord(false, false);
    }
    workingRecord = previous;
}

} // namespace lumora
