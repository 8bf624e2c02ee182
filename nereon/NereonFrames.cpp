// The Nereon's sample output: binary frames (with or without CRC, with the
// prompted handshake) and ASCII samples, assembled into the working record
// and handed to the channel's data set.
#include "nereon/Nereon.h"

#include "base/Global.h"
#include "base/TimeFormats.h"
#include "data/DataClasses.h"
#include "link/Crc16.h"
#include "link/PortClasses.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "nereon/ProcessingOptions.h"
#include "platform/TextFormat.h"

#include <QDateTime>

#include <cstring>

namespace lumora {

namespace {

constexpr int channelHeaderSize = 116;
constexpr int sampleFrameSize = 44;
// A frame whose channel header lost its marker comes as plain bytes: at least
// the rest of its header before its "?".
constexpr int cutFrameBytes = channelHeaderSize - 2;
// How long the line stays silent after a "?" that is the instrument's prompt
// (it waits there for the answer); well above the reader's idle pause, and
// at 9600 baud a hundred bytes' time.
constexpr int promptQuietMs = 300;
// The instrument prompts as soon as a frame's last byte is out: a prompted
// frame followed by silence this long lost its "?" on the line (the hidden
// commands' time-out).
constexpr int promptLostMs = 1000;

// Reply patterns of the header command: the text header's thirteen numbers,
// and a binary sample header.
const char numericHeaderPattern[] = "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,";
const char sampleHeaderPattern[] = "\x0F\xF0%b*";

// Lines are composed only while debugging: frames come thousands a second.
template <class MakeLine>
void debug(MakeLine makeLine)
{
    if (debugEnabled)
        debugLog(makeLine());
}

// A fixed-width text field: up to its width, ending at the first zero byte.
QString fixedText(const uint8_t* bytes, int width)
{
    int n = 0;
    while (n < width && bytes[n] != 0)
        ++n;
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), n);
}

QString hex4(uint16_t value)
{
    return QString::asprintf("%04X", value);
}

double toNumber(const QString& text, bool* ok = nullptr)
{
    bool good = false;
    const double v = text.trimmed().toDouble(&good);
    if (ok)
        *ok = good;
    return good ? v : 0.0;
}

// Sizes both arrays, zero-filled; with `keepWavelengths` an array of the
// same size is left as it is.
void sizeArrays(TNXRecord* record, int count, bool keepWavelengths = false)
{
    const bool keep = keepWavelengths && record->wavelengths && record->pointCount == count;
    allocRecordArrays(record, keep ? -1 : count, count);
    record->pointCount = uint16_t(count);
}

} // namespace

QString TNereon::deviceTypeName(const QString& code)
{
    if (code.isEmpty())
        return {};
    if (code.size() >= 5)
        return code;
    const QString c = code.toUpper();
    QString name;
    switch (c[0].toLatin1()) {
    case 'N':
        name = QStringLiteral("Nereon-");
        break;
    case 'P':
        name = QStringLiteral("Pelagon-");
        break;
    case 'K':
        name = QStringLiteral("KORVAN-");
        break;
    default:
        break;
    }
    if (c.size() == 4 && c[2] == QLatin1Char('D'))
        name += QStringLiteral("DE");
    else if (c.size() == 4 && c[2] == QLatin1Char('E'))
        name += QStringLiteral("E");
    return name + c.back();
}

double TNereon::timeFromNumber(double value) const
{
    return TTimeFormat::dateTimeFromNumber(value, timeFormat);
}

double TNereon::timeFromText(const QString& text) const
{
    double t = 0;
    if (parseDateTime(text.trimmed(), t))
        return t;
    return 25569.0; // 1970-01-01
}

void TNereon::restoreHeader3Patterns()
{
    editPatterns(nxCmdGetHeader3, [](TCommand* c) {
        c->addMatch(
            QByteArray("Time,temp,volts,depth,process,N,scale,Do,Dt,IntTime,firstPix,pixInc,numPix,%*%~"),
            nxWavelengthList, true);
        c->addMatch(QByteArray(numericHeaderPattern), nxNumericHeader, true);
        c->addMatch(QByteArray(sampleHeaderPattern), nxSampleHeader, true);
    });
}

bool TNereon::handleDataPiece(const uint8_t* bytes, int length, int code, bool& pass)
{
    pass = false;
    if (bytes && length > 0) {
        bytesSeen_ += quint64(length);
        // A prompt's piece may carry the plain bytes held before it.
        const int plain = code == 0 ? length : code == nxPrompt ? length - 1 : 0;
        plainSinceAnswer_ += plain;
        // A frame cut short in its channel header comes plain, its marker
        // (or what is left of it) first.
        if (promptedStream_ && plain > 0 && std::memchr(bytes, 0xC0, size_t(plain)))
            frameBegun_ = true;
    }
    // Frames and data lines are read in place: they come thousands a second.
    switch (code) {
    case nxSampleHeader:
        sampleHeaderFrame(bytes, length, false);
        return true;
    case nxChannelHeader:
        channelHeaderFrame(bytes, length);
        return true;
    case nxBlock16:
    case nxBlockFloat:
        valueBlock(bytes, length, code == nxBlockFloat);
        return true;
    case nxGetDatText:
        replayDataLine(reinterpret_cast<const char*>(bytes), bytes ? std::max(length, 0) : 0);
        return true;
    default:
        break;
    }
    const auto text = [bytes, length] {
        return QByteArray(reinterpret_cast<const char*>(bytes), bytes && length > 0 ? length : 0);
    };
    switch (code) {
    case nxDataLine3:
    case nxDataLine4:
        dataLineStart(text(), code);
        return true;
    case nxChannelLine:
        channelLine(text());
        return true;
    case nxWavelengthList:
        wavelengthListLine(text());
        return true;
    case nxNumericHeader:
        numericHeaderLine(text());
        return true;
    case nxGetText:
        valuesLine(text());
        return true;
    case nxPrompt:
        pass = !crcMode;
        promptAnswer();
        return true;
    case -nxGetHeader3:
        pass = true;
        restoreHeader3Patterns();
        return true;
    case -nxGetBinary:
        valuesRemaining = 0;
        crcOk = false; // the frame never ended: it is not acknowledged
        // Its count took the "?" and waits for bytes that never come: the
        // instrument has been silent at its prompt since. Refused, it is
        // sent again.
        if (frameBegun_ && !stopSent_)
            answerPrompt(false);
        return true;
    case -nxGetText:
    case -nxGetDatText:
    case -nxGetTransposed:
        return true;
    case idReadDatFile:
        pass = true;
        replayHeader(text());
        return true;
    case idReadTransposedFile:
        pass = true;
        valuesRemaining = workingRecord->pointCount + 8;
        queue(nxCmdGetTransposed);
        return true;
    case idReadDatChannels:
        replayColumnHeadings(text());
        return true;
    case idReadDatData:
        pass = true;
        queue(nxCmdGetDatText);
        return true;
    case nxGetTransposed:
        replayTransposedRow(text());
        return true;
    default:
        pass = true;
        return false;
    }
}

void TNereon::channelHeaderFrame(const uint8_t* b, int length)
{
    crcOk = false;
    if (length < channelHeaderSize) {
        ++badFrames;
        return;
    }
    if (nxCmdGetHeader3->patterns() && nxCmdGetHeader3->patterns()->count() > 1)
        editPatterns(nxCmdGetHeader3, nullptr);
    promptedStream_ = true;
    frameBegun_ = true;
    blockEnded_ = false;
    plainSinceAnswer_ = 0;
    runningCrc = crc16(b, channelHeaderSize, 0);
    debug([&]() -> QString { return QStringLiteral("Half crc = ") + hex4(runningCrc); });
    TNXRecord* r = workingRecord;
    const QString typeName = deviceTypeName(fixedText(b + 2, 4));
    setRecordText(r->deviceType, typeName);
    model = typeName;
    const QString frameSerial = fixedText(b + 6, 12);
    setRecordText(r->serial, frameSerial);
    serial = frameSerial;
    if (b[18] > 25) {
        ++badFrames; // no channel letter: nothing of this frame is armed or stored
        return;
    }
    r->channel = char('A' + b[18]);
    switch (b[19]) {
    case 0:
        setRecordText(r->filterType, QStringLiteral("None"));
        break;
    case 1:
        setRecordText(r->filterType, QStringLiteral("Boxcar"));
        break;
    case 2:
        setRecordText(r->filterType, QStringLiteral("Gaussian"));
        break;
    default:
        break;
    }
    const int16_t width = int16_t(bigEndian16(b + 20));
    if (width > 0) {
        r->filterWidth = width;
        setRecordText(r->filterWidthUnits, QStringLiteral("Pixels"));
    } else if (width < 0) {
        r->filterWidth = float(width) * -0.1f;
        setRecordText(r->filterWidthUnits, QStringLiteral("nm"));
    } else {
        r->filterWidth = 0;
        setRecordText(r->filterWidthUnits, QStringLiteral("None"));
    }
    setRecordText(r->calibrationFile, fixedText(b + 22, 12));
    setRecordText(r->channelName, fixedText(b + 34, 8));
    setRecordText(r->units, fixedText(b + 42, 12));
    r->wave0 = float(double(int32_t(bigEndian32(b + 54))) / 640.0);
    r->wave1 = float(double(int32_t(bigEndian32(b + 58))) / 655360.0);
    r->wave2 = float(double(int32_t(bigEndian32(b + 62))) / 640.0 / 1024.0 / 1024.0);
    r->depthOffset = bigEndianFloat(b + 66);
    r->depthCoefficient = bigEndianFloat(b + 70);
    timeFormat = timeFormatC;
    // The sample header follows at offset 74; shifted back by its 2-byte marker.
    sampleHeaderFrame(b + 72, sampleFrameSize, true);
}

void TNereon::sampleHeaderFrame(const uint8_t* b, int length, bool withChannelHeader)
{
    debug([&]() -> QString { return QStringLiteral("got Header3Cmd, result = Binary data header"); });
    crcMode = withChannelHeader;
    if (!withChannelHeader)
        crcOk = false;
    if (length < sampleFrameSize) {
        ++badFrames;
        return;
    }
    if (nxCmdGetHeader3->patterns() && nxCmdGetHeader3->patterns()->count() > 1)
        editPatterns(nxCmdGetHeader3, [withChannelHeader](TCommand* c) {
            if (!withChannelHeader)
                c->addMatch(QByteArray(sampleHeaderPattern), nxSampleHeader, true);
        });
    TNXRecord* r = workingRecord;
    r->time = timeFromNumber(double(int32_t(bigEndian32(b + 2))));
    readSampleHeader(r, b + 6);
    const int count = r->pointCount;
    sizeArrays(r, count);
    valuesRemaining = count;
    const int valueSize = r->process <= 1 ? 2 : 4;
    const long blockLength = long(count) * valueSize + (crcMode ? 2 : 0);
    if (blockLength > 65535 || blockLength == 0) {
        // No pattern can count such a block: the frame is refused whole.
        ++badFrames;
        valuesRemaining = 0;
        crcOk = false;
        return;
    }
    QByteArray pattern("%w");
    pattern.append(char(blockLength >> 8));
    pattern.append(char(blockLength & 0xFF));
    const int replyId = valueSize == 2 ? nxBlock16 : nxBlockFloat;
    editPatterns(nxCmdGetBinary, [&](TCommand* c) { c->addMatch(pattern, replyId, true); });
    queue(nxCmdGetBinary);
}

void TNereon::valueBlock(const uint8_t* b, int length, bool floats)
{
    TNXRecord* r = workingRecord;
    const int count = valuesRemaining;
    const int valueSize = floats ? 4 : 2;
    const int expected = count * valueSize + (crcMode ? 2 : 0);
    blockEnded_ = true;
    if (count <= 0 || length != expected || r->pointCount != count) {
        ++badFrames;
        crcOk = false;
        valuesRemaining = 0;
        return;
    }
    bool repetition = false;
    if (crcMode && promptedRun_) {
        // Answered as its "?" would have been, should that never come.
        afterHandover(
            [this, seen = bytesSeen_] {
                if (bytesSeen_ == seen && blockEnded_ && !stopSent_)
                    answerPrompt(crcMode && crcOk);
            },
            promptLostMs);
    }
    if (crcMode) {
        const uint16_t computed = crc16(b, length - 2, runningCrc);
        const uint16_t received = uint16_t(b[length - 2] << 8 | b[length - 1]);
        debug([&] {
            return QStringLiteral("crc = ") + hex4(computed) + QStringLiteral(", crcCompare = ")
                + hex4(received);
        });
        crcOk = computed == received;
        // A byte lost inside the frame made its count take the "?" that
        // follows it: answered once the line stays silent (it does only at
        // a prompt). A real "?" still to come is answered at once instead.
        if (!crcOk && b[length - 1] == '?')
            answerWhenQuiet();
        if (crcOk && computed == lastCrc && r->time == lastTime && r->channel == lastChannel) {
            repetition = true;
        } else if (crcOk) {
            lastCrc = computed;
            lastTime = r->time;
            lastChannel = r->channel;
        }
    } else {
        crcOk = true;
    }
    if (crcOk && !repetition) {
        for (int i = 0; i < count; ++i)
            r->values[i] = floats ? bigEndianFloat(b + 4 * i) : float(int16_t(bigEndian16(b + 2 * i)));
        if (!floats)
            debug([&] {
                return QStringLiteral("Got Data at ") + QString::number(QDateTime::currentMSecsSinceEpoch());
            });
        storeRecord(!crcMode || r->wave0 == 0, true);
        queue(nxCmdGetHeader3);
    } else if (!crcOk) {
        ++badFrames;
        droppedFrame_ = QStringLiteral("Frame of channel ") + QChar::fromLatin1(r->channel)
            + QStringLiteral(" at ") + formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), r->time)
            + QStringLiteral(" left out: bad CRC.");
    }
    valuesRemaining = 0;
}

void TNereon::reportDroppedFrame()
{
    noteInTerminal(droppedFrame_);
    droppedFrame_.clear();
}

void TNereon::promptAnswer()
{
    if (stopSent_) {
        debug([] { return QStringLiteral("Prompt after Stop left unanswered"); });
        crcMode = false;
        frameBegun_ = blockEnded_ = false;
        plainSinceAnswer_ = 0;
        return;
    }
    if (blockEnded_) {
        // The frame came as counted up to its prompt: its CRC decides.
        answerPrompt(crcMode && crcOk);
        return;
    }
    // A frame whose values never came as counted, or whose channel header was
    // cut (its bytes came plain): a 0x3F among its bytes is followed by more,
    // its prompt by the instrument's silence. A "?" with no frame before it
    // (line noise, the rest of a cancelled file) gets no answer.
    if (frameAwaitsAnswer())
        answerWhenQuiet();
}

bool TNereon::frameAwaitsAnswer() const
{
    return !stopSent_
        && (blockEnded_ || frameBegun_ || (promptedStream_ && plainSinceAnswer_ >= cutFrameBytes));
}

void TNereon::answerWhenQuiet()
{
    afterHandover(
        [this, seen = bytesSeen_] {
            if (bytesSeen_ == seen && frameAwaitsAnswer())
                answerPrompt(false);
        },
        promptQuietMs);
}

void TNereon::answerPrompt(bool accepted)
{
    if (port)
        port->write(accepted ? "Y\x01" : "X\x01", 2);
    if (accepted) {
        refusedFrame_.clear(); // the one refused before came again
    } else {
        // Refused with 'X': the instrument sends it again; told only if the
        // run ends before it came.
        refusedFrame_ = droppedFrame_.isEmpty() ? QStringLiteral("A frame that came cut short was left out.")
                                                : droppedFrame_;
        droppedFrame_.clear();
    }
    crcMode = false;
    frameBegun_ = blockEnded_ = false;
    plainSinceAnswer_ = 0;
}

// The run ended (its end or abort reply, a Stop, a closed port, a new run or
// connection): no frame awaits an answer, and a refused one that never came
// again is told. A frame is sent again only within its run: the next run's
// first frame is no repetition, whatever it carries.
void TNereon::endPromptedRun()
{
    promptedStream_ = promptedRun_ = false;
    crcMode = false;
    lastCrc = 0;
    lastTime = 0;
    lastChannel = 0;
    frameBegun_ = blockEnded_ = false;
    plainSinceAnswer_ = 0;
    if (!refusedFrame_.isEmpty()) {
        noteInTerminal(refusedFrame_);
        refusedFrame_.clear();
    }
}

void TNereon::dataLineStart(const QByteArray& text, int code)
{
    const int codeLength = code == nxDataLine3 ? 3 : 4;
    const QString typeName = deviceTypeName(QString::fromLatin1(text.left(codeLength)));
    setRecordText(workingRecord->deviceType, typeName);
    model = typeName;
    QByteArray s = text.mid(codeLength + 1, 8);
    while (!s.isEmpty() && (s.back() == '\r' || s.back() == '\n'))
        s.chop(1);
    setRecordText(workingRecord->serial, QString::fromLatin1(s));
    serial = QString::fromLatin1(s);
    queue(nxCmdGetHeader2);
}

void TNereon::channelLine(const QByteArray& text)
{
    const char digit = text.size() > 8 ? text[8] : 0;
    if (digit < '1' || digit > '9') {
        ++badFrames;
        return;
    }
    TNXRecord* r = workingRecord;
    r->channel = char(digit + 16);
    QByteArray line = text;
    line.replace('\r', ' ').replace('\n', ' ');
    fieldBuffer_[0] = 0;
    getCsvField(line.constData(), 2, fieldBuffer_);
    setRecordText(r->channelName, QString::fromLatin1(fieldBuffer_));
    fieldBuffer_[0] = 0;
    getCsvField(line.constData(), 3, fieldBuffer_);
    setRecordText(r->units, QString::fromLatin1(fieldBuffer_));
    debug([&] {
        return QStringLiteral("Channel: ") + QChar(r->channel) + QStringLiteral(" (")
            + recordText(r->channelName) + QStringLiteral("), Units: ") + recordText(r->units);
    });
    wavelengthList = false;
    timeFormat = timeFormatC;
    setRecordText(r->filterType, QStringLiteral("N/A"));
    r->filterWidth = 0;
    setRecordText(r->filterWidthUnits, QStringLiteral("N/A"));
    r->wave0 = r->wave1 = r->wave2 = 0;
    r->depthOffset = r->depthCoefficient = 0;
    if (!nxCmdGetHeader3->hasReplyPatterns())
        restoreHeader3Patterns();
    queue(nxCmdGetHeader3);
}

void TNereon::wavelengthListLine(const QByteArray& text)
{
    debug([&]() -> QString { return QStringLiteral("got Header3Cmd, result = Wavelength list"); });
    QString line = QString::fromLatin1(text).trimmed();
    const QStringList items = splitCommaText(line);
    const int count = std::max<int>(0, int(items.size()) - 13);
    if (count > 65535) {
        ++badFrames;
        return;
    }
    TNXRecord* r = workingRecord;
    sizeArrays(r, count);
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        const double w = toNumber(items[13 + i], &ok);
        r->wavelengths[i] = ok ? float(w) : float(i);
    }
    wavelengthList = true;
    editPatterns(nxCmdGetHeader3,
        [](TCommand* c) { c->addMatch(QByteArray(numericHeaderPattern), nxNumericHeader, true); });
    queue(nxCmdGetHeader3);
}

void TNereon::numericHeaderLine(const QByteArray& text)
{
    debug([&] {
        return QStringLiteral("got Header3Cmd, result = Text data header {") + QString::fromLatin1(text)
            + QStringLiteral("}");
    });
    const QStringList items = splitCommaText(QString::fromLatin1(text));
    if (items.size() != 14) {
        debug([&]() -> QString { return QStringLiteral("nxCmdGetHeader3 failed"); });
        return;
    }
    TNXRecord* r = workingRecord;
    r->time = timeFormat == timeFormatString ? timeFromText(items[0]) : timeFromNumber(toNumber(items[0]));
    r->temperature = float(toNumber(items[1]));
    r->voltage = float(toNumber(items[2]));
    r->depth = float(toNumber(items[3]));
    r->process = int16_t(items[4].trimmed().toInt());
    r->averaged = uint16_t(items[5].trimmed().toInt());
    r->scale = float(toNumber(items[6]));
    r->Do = float(toNumber(items[7]));
    r->Dt = float(toNumber(items[8]));
    r->intTime = uint32_t(items[9].trimmed().toLong());
    r->firstPix = uint16_t(items[10].trimmed().toInt());
    r->pixInc = int16_t(items[11].trimmed().toInt());
    const int count = items[12].trimmed().toInt();
    if (count < 0 || count > 65535) {
        ++badFrames;
        return;
    }
    editPatterns(nxCmdGetHeader3,
        [](TCommand* c) { c->addMatch(QByteArray(numericHeaderPattern), nxNumericHeader, true); });
    sizeArrays(r, count, wavelengthList);
    valuesRemaining = count;
    queue(nxCmdGetText);
}

void TNereon::valuesLine(const QByteArray& text)
{
    if (text.trimmed().isEmpty()) {
        // The rest of the header's line end: the values follow on the next line.
        queue(nxCmdGetText);
        return;
    }
    const QStringList items = splitCommaText(QString::fromLatin1(text.left(text.size() - 1)));
    TNXRecord* r = workingRecord;
    if (valuesRemaining > 0 && items.size() >= valuesRemaining && r->pointCount == valuesRemaining) {
        for (int i = 0; i < valuesRemaining; ++i)
            r->values[i] = float(toNumber(items[i]));
        storeRecord(!wavelengthList, true);
    } else {
        // A short line would store the previous sample's values as this one's.
        ++shortValueLines;
        if (!valuesLineLogged_) {
            valuesLineLogged_ = true;
            debugLog(QStringLiteral("Nereon ") + serial + QStringLiteral(": a values line with ")
                + QString::number(items.size()) + QStringLiteral(" items instead of ")
                + QString::number(valuesRemaining) + QStringLiteral(" was not stored"));
        }
    }
    valuesRemaining = 0;
    queue(nxCmdGetHeader3);
}

void TNereon::storeRecord(bool forceCalibration, bool keepTemplate)
{
    TNXRecord* r = workingRecord;
    if (r->channel < 'A' || r->channel > 'Z' || (r->pointCount > 0 && (!r->values || !r->wavelengths))) {
        // No channel (nothing named one yet) or no arrays: no set can take it.
        ++badFrames;
        if (!keepTemplate)
            freeRecord(r, true, true, true);
        return;
    }
    TCalibration* calibration = nullptr;
    const QString recordSerial = recordText(r->serial);
    const QString safe = safeSerial(recordSerial);
    if (autoLoadCalibration && (forceCalibration || nereonProcessingOptions().current().level > r->process)) {
        calibration = dynamic_cast<TNereonCal*>(calibrations().getCalibration(*this, recordSerial));
        if (!calibration)
            autoLoadCalibration = false;
    }
    const QString source = port && port->isFilePort() ? port->name() : safe;
    const int index = r->channel - 'A';
    TDataSet* set = dataCollection ? dataCollection->find(source, recordSerial, index) : nullptr;
    if (!set && getDataSets())
        set = getDataSets()->find(source, recordSerial, index);
    if (!set) {
        set = new TNXDataSet(source, QString(QChar(r->channel)), recordText(r->channelName), QString(),
            recordSerial, index, r, calibration, this);
        if (dataCollection)
            dataCollection->add(set);
        if (getDataSets())
            getDataSets()->add(set);
    }
    TNXRecord* next = r;
    if (keepTemplate) {
        next = newRecord(true);
        sizeArrays(next, r->pointCount);
        copyRecord(next, r, true, true, true);
    }
    set->addRecord(r);
    workingRecord = next;
    if (graphs && graphs->count() > 0) {
        for (IGraph* graph : *graphs)
            set->addGraph(graph);
    } else if (iconCollection) {
        if (auto* graph = dynamic_cast<IGraph*>(iconCollection->findOrCreateGraph(source)))
            set->addGraph(graph);
    }
}

} // namespace lumora
