// Processed data files: the normal layout (.DAT, one line per record, also the
// live file) and the transposed layout (.DTT, records in columns), the text of
// every value, and saving a set under a name.
//
// Files are 8-bit text and every line ends in a single CR. Whole files are
// written to a temporary file beside the target and renamed over it, so a
// failed write never destroys the file that was there.
#include "data/DataClasses.h"

#include "base/Global.h"
#include "data/DataTime.h"
#include "link/FilePrimitives.h"
#include "platform/Dialogs.h"
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace lumora {

namespace {

constexpr char lineEnd = '\r';
constexpr size_t flushSize = 1 << 20;

const QString openError = QStringLiteral("System Error: Could Not Open File");
const QString writeError = QStringLiteral("System Error: Could Not Write to File");

template <typename Integer>
void appendInteger(std::string& out, Integer value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// 8-bit text; a line break inside a value would split the line, so it
// becomes a blank.
void appendText(std::string& out, const QString& text, bool forOutput)
{
    const QByteArray bytes = text.toLatin1();
    const size_t start = out.size();
    out.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (forOutput)
        for (size_t i = start; i < out.size(); ++i)
            if (out[i] == '\r' || out[i] == '\n')
                out[i] = ' ';
}

// Collects text and hands it to a file in large pieces. Errors are sticky;
// the first one's errno is kept.
class FileSink {
public:
    explicit FileSink(int fd) : fd_(fd) { }
    std::string& text() { return buffer_; }
    void flushIfFull()
    {
        if (buffer_.size() >= flushSize)
            flush();
    }
    bool flush()
    {
        if (ok_ && !buffer_.empty() && !writeAll(fd_, buffer_.data(), buffer_.size())) {
            ok_ = false;
            error_ = errno;
        }
        buffer_.clear();
        return ok_;
    }
    bool ok() const { return ok_; }
    int error() const { return error_; }

private:
    int fd_;
    std::string buffer_;
    bool ok_ = true;
    int error_ = 0;
};

// Data files may name a folder that is not there yet.
const QString& withFolder(const QString& target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    return target;
}

// Copies or moves the live file to `target`; a failure is shown.
bool carryFileOver(const QString& source, const QString& target, bool move)
{
    FileFailure failure;
    withFolder(target);
    if (move ? moveFileOver(source, target, &failure) : copyFileOver(source, target, &failure))
        return true;
    const QString caption = failure.step == FileFailure::Open ? openError
        : failure.step == FileFailure::Read ? QStringLiteral("System Error: Could Not Read From File")
                                            : writeError;
    showSystemError(caption, failure.error, withKeptCopy(saveTargetText(target), failure.keptCopy));
    return false;
}

// Linux names differ by letter case; links and "." parts are seen through
// where both files exist.
bool samePath(const QString& a, const QString& b)
{
    const QFileInfo fa(a);
    const QFileInfo fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

} // namespace

// --- Value texts ---------------------------------------------------------------

void TDataSet::appendComputedText(std::string& out, const TDataFormat* field) const
{
    if (field->has(dfProgramVersion))
        appendText(out, versionString(), true);
    else if (field->has(dfFileCreationDate))
        appendText(out, defaultDateTimeText(nowAsDateTimeNumber()), true);
    else if (field->has(dfTimeFormat))
        appendInteger(out, static_cast<int>(timeFormatTag()));
    else if (field->has(dfDataSource))
        appendText(out, source, true);
    else if (field->has(dfDataSourceDate))
        appendText(out, defaultDateTimeText(sourceDate), true);
    else if (field->has(dfCalibrationDate))
        appendText(out, const_cast<TDataSet*>(this)->getCalibrationFileDate(), true);
    else if (field->has(dfDataType))
        appendText(out, dataType, true);
    else
        out += '0';
}

void TDataSet::appendValueText(
    std::string& out, int index, const TDataFormat* field, int element, bool forOutput) const
{
    switch (field->type) {
    case varDouble: {
        const double value = getDouble(index, field, element);
        const int16_t tag = timeFormatTag();
        if (!field->has(dfDateTime) || tag == -2) {
            field->print.append(out, value);
        } else if (!forOutput || tag == -1) {
            appendText(out, displayDateTimeText(value), forOutput);
        } else if (timeFormatUnitsPerDay() == 1.0) {
            static const TPrintFormat plainDays("%lf");
            plainDays.append(out, value + timeFormatDayOffset());
        } else {
            const double scaled = std::trunc((value + timeFormatDayOffset()) * timeFormatUnitsPerDay());
            appendInteger(out, std::isfinite(scaled) ? static_cast<int64_t>(scaled) : int64_t{0});
        }
        break;
    }
    case varSingle:
        field->print.append(out, static_cast<double>(getFloat(index, field, element)));
        break;
    case varInteger:
        appendInteger(out, getInt(index, field, element));
        break;
    case varLongWord:
        appendInteger(out, getLongWord(index, field, element));
        break;
    case varWord:
        appendInteger(out, getWord(index, field, element));
        break;
    case varSmallint:
        appendInteger(out, getSmallInt(index, field, element));
        break;
    case varShortInt:
        out += static_cast<char>(getShortInt(index, field, element));
        break;
    case varText:
        appendText(out, getText(index, field), forOutput);
        break;
    case varEmpty:
        appendComputedText(out, field);
        break;
    default:
        out += '0';
        break;
    }
}

QString TDataSet::formatValue(int index, const TDataFormat* field, int element, bool forOutput) const
{
    if (!field)
        return QString();
    if (field->isText() && !forOutput)
        return getText(index, field); // the grid and the chart take the text as it is
    if (field->type == varDouble && field->has(dfDateTime) && !forOutput && timeFormatTag() != -2)
        return displayDateTimeText(getDouble(index, field, element));
    std::string text;
    appendValueText(text, index, field, element, forOutput);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// --- Layouts ------------------------------------------------------------------------

std::string TDataSet::headerText(int index, bool headerOnly) const
{
    std::string out;
    if (index < 0 || index >= count)
        return out;
    out += "[Header]";
    out += lineEnd;
    for (const TDataFormat* field : *formats) {
        if (!field->has(dfHeader) || field->isArray())
            continue;
        appendText(out, field->name, true);
        out += '=';
        appendValueText(out, index, field, 0, true);
        out += lineEnd;
    }
    if (headerOnly)
        return out;
    out += "[ColumnHeadings]";
    out += lineEnd;
    bool first = true;
    for (const TDataFormat* field : *formats) {
        if (!field->has(dfColumn) || field->isValueArray())
            continue;
        if (!first)
            out += ',';
        first = false;
        if (!field->isAxisArray()) {
            appendText(out, field->name, true);
            continue;
        }
        const int points = getPointCountAt(index);
        for (int e = 0; e < points; ++e) {
            if (e > 0)
                out += ',';
            appendValueText(out, index, field, e, true);
        }
    }
    out += lineEnd;
    out += "[Data]";
    out += lineEnd;
    return out;
}

namespace {

// Collects formatted values in a local chunk and hands it to the text in
// pieces: appending a few characters at a time costs more than formatting.
class ValueChunk {
public:
    ValueChunk(std::string& out, const TPrintFormat& print)
        : out_(out), print_(print), room_(print.maxFastLength() + 2)
    { }
    ~ValueChunk() { flush(); }
    ValueChunk(const ValueChunk&) = delete;
    ValueChunk& operator=(const ValueChunk&) = delete;

    static bool suits(const TPrintFormat& print) { return print.isFast() && print.maxFastLength() < 2048; }
    void add(char separator, double value)
    {
        if (static_cast<size_t>(chunk_ + sizeof chunk_ - p_) < room_)
            flush();
        *p_++ = separator;
        p_ = print_.write(p_, value);
    }
    void addFirst(double value) { p_ = print_.write(p_, value); }
    void flush()
    {
        out_.append(chunk_, static_cast<size_t>(p_ - chunk_));
        p_ = chunk_;
    }

private:
    std::string& out_;
    const TPrintFormat& print_;
    size_t room_;
    char chunk_[16384];
    char* p_ = chunk_;
};

// The elements of a float value array, formatted straight from the array.
void appendFloatArray(
    std::string& out, const TDataFormat* field, const float* values, int points, char separator)
{
    if (ValueChunk::suits(field->print)) {
        ValueChunk chunk(out, field->print);
        for (int e = 0; e < points; ++e) {
            const double value = values ? static_cast<double>(values[e]) : 0.0;
            if (e == 0)
                chunk.addFirst(value);
            else
                chunk.add(separator, value);
        }
        return;
    }
    for (int e = 0; e < points; ++e) {
        if (e > 0)
            out += separator;
        field->print.append(out, values ? static_cast<double>(values[e]) : 0.0);
    }
}

const float* floatArrayOf(const void* record, const TDataFormat* field)
{
    float* array;
    std::memcpy(&array, static_cast<const char*>(record) + field->offset, sizeof array);
    return array;
}

} // namespace

std::string TDataSet::recordLineText(int index) const
{
    std::string out;
    appendRecordLineText(out, index);
    return out;
}

void TDataSet::appendRecordLineText(std::string& out, int index) const
{
    if (index < 0 || index >= count)
        return;
    const TRecord record = processedRecords.at(index);
    bool first = true;
    for (const TDataFormat* field : *formats) {
        if (!field->has(dfColumn) || field->isAxisArray())
            continue;
        if (!first)
            out += ',';
        first = false;
        if (!field->isValueArray()) {
            appendValueText(out, index, field, 0, true);
        } else if (field->type == varSingle && field->isStored()) {
            appendFloatArray(out, field, floatArrayOf(record, field), getPointCount(record), ',');
        } else {
            const int points = getPointCount(record);
            for (int e = 0; e < points; ++e) {
                if (e > 0)
                    out += ',';
                appendValueText(out, index, field, e, true);
            }
        }
    }
    out += lineEnd;
}

namespace {

// Writes the transposed layout in pieces through `flushPiece`, called after each row.
template <typename Flush>
void buildTransposed(
    const TDataSet& set, char delimiter, int maxColumns, int from, int to, std::string& out, Flush flushPiece)
{
    const int count = set.getCount();
    if (count == 0)
        return;
    out += set.headerText(0, true);
    // Each block holds up to maxColumns - 1 records beside the label column.
    long long perBlock = maxColumns < 1 ? (1LL << 40) : std::max(maxColumns, 2) - 1;
    from = std::max(from, 0);
    const int points0 = set.getPointCountAt(0);
    for (long long start = from; start < count && start <= to; start += perBlock) {
        const int end = static_cast<int>(
            std::min<long long>({start + perBlock, static_cast<long long>(to) + 1, count}));
        const int first = static_cast<int>(start);
        out += '\r';
        out += "[Transposed Data]";
        out += '\r';
        const TDataFormat* labels = nullptr;
        for (const TDataFormat* field : *set.getFormats()) {
            if (field->isAxisArray()) {
                labels = field;
            } else if (field->isValueArray()) {
                const bool fast = field->type == varSingle && field->isStored();
                std::vector<const float*> arrays;
                std::vector<int> points;
                if (fast)
                    for (int r = first; r < end; ++r) {
                        arrays.push_back(floatArrayOf(set.getProcessedRecord(r), field));
                        points.push_back(set.getPointCountAt(r));
                    }
                for (int e = 0; e < points0; ++e) {
                    if (labels)
                        set.appendValueText(out, 0, labels, e, true);
                    if (fast && ValueChunk::suits(field->print)) {
                        ValueChunk chunk(out, field->print);
                        for (size_t k = 0; k < arrays.size(); ++k)
                            chunk.add(delimiter,
                                arrays[k] && e < points[k] ? static_cast<double>(arrays[k][e]) : 0.0);
                    } else {
                        for (int r = first; r < end; ++r) {
                            out += delimiter;
                            set.appendValueText(out, r, field, e, true);
                        }
                    }
                    out += '\r';
                    flushPiece();
                }
            } else if (field->has(dfColumn)) {
                std::string name = field->name.toLatin1().toStdString();
                out += name;
                for (int r = first; r < end; ++r) {
                    out += delimiter;
                    set.appendValueText(out, r, field, 0, true);
                }
                out += '\r';
                flushPiece();
            }
        }
    }
}

} // namespace

std::string TDataSet::transposedText(char delimiter, int maxColumns, int from, int to) const
{
    std::string out;
    buildTransposed(*this, delimiter, maxColumns, from, to, out, [] {});
    return out;
}

// --- Writers ------------------------------------------------------------------------

bool TDataSet::appendToFile(const QString& fileName, const std::string& content, bool& existedBefore)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    existedBefore = QFileInfo::exists(fileName);
    // Never waits on what stands at the name: a FIFO there would hold the
    // program until something read it.
    int error = 0;
    const int fd = openRegularForWriting(fileName, O_WRONLY | O_APPEND, error);
    bool ok = fd >= 0;
    QString caption = openError;
    if (ok && !writeAll(fd, content.data(), content.size())) {
        ok = false;
        error = errno;
        caption = writeError;
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
        caption = writeError;
    }
    if (ok) {
        reportedAppendFailure = false;
        return true;
    }
    // A live file fails record after record when a disk is full: one box per
    // run of failures, not one per spectrum.
    if (!reportedAppendFailure)
        showSystemError(caption, error, saveTargetText(fileName));
    reportedAppendFailure = true;
    if (debugEnabled)
        debugLog(QStringLiteral("Could not append to ") + fileName);
    return false;
}

bool TDataSet::writeHeader(const QString& fileName, int index, bool headerOnly)
{
    if (index < 0 || index >= count)
        return true;
    bool existed = false;
    return appendToFile(fileName, headerText(index, headerOnly), existed);
}

bool TDataSet::appendRecordLine(int index, bool withHeader)
{
    if (index < 0 || index >= count)
        return true;
    std::string text = withHeader ? headerText(index, false) : std::string();
    text += recordLineText(index);
    bool existed = false;
    return appendToFile(dataFilePath, text, existed);
}

bool TDataSet::replaceFile(const QString& target, const std::string& content)
{
    ReplacingFile file(withFolder(target));
    if (!file.isOpen()) {
        showSystemError(openError, file.error(), saveTargetText(target));
        return false;
    }
    if (!writeAll(file.fd(), content.data(), content.size())) {
        const int error = errno; // before the lookups of the box's text
        showSystemError(writeError, error, saveTargetText(target));
        return false;
    }
    if (!file.commit()) {
        showSystemError(writeError, file.error(), withKeptCopy(saveTargetText(target), file.keptCopy()));
        return false;
    }
    return true;
}

namespace {

// Writes records from..to as a normal file (one header block) through a
// replacing file.
// Flushes what is left and puts the finished file in place; reports the first failure.
bool finishWriting(FileSink& sink, ReplacingFile& file, const QString& target)
{
    if (!sink.flush()) {
        showSystemError(writeError, sink.error(), saveTargetText(target));
        return false;
    }
    if (!file.commit()) {
        showSystemError(writeError, file.error(), withKeptCopy(saveTargetText(target), file.keptCopy()));
        return false;
    }
    return true;
}

bool writeNormalFile(const TDataSet& set, const QString& target, int from, int to)
{
    ReplacingFile file(withFolder(target));
    if (!file.isOpen()) {
        showSystemError(openError, file.error(), saveTargetText(target));
        return false;
    }
    FileSink sink(file.fd());
    sink.text() += set.headerText(0, false);
    for (int i = from; i <= to && sink.ok(); ++i) {
        set.appendRecordLineText(sink.text(), i);
        sink.flushIfFull();
    }
    return finishWriting(sink, file, target);
}

} // namespace

bool TDataSet::rewriteDataFile()
{
    // Only a live file that holds exactly the records in memory is rewritten;
    // any other file may hold records that are no longer in memory.
    if (!device || getAcquisitionMode() != acqStoreToFile || !fileMatchesMemory) {
        if (!rolling)
            modified = true;
        return false;
    }
    if (count == 0) {
        QFile::remove(dataFilePath);
        return true;
    }
    snapshotHeader(count - 1);
    if (!writeNormalFile(*this, dataFilePath, 0, count - 1)) {
        fileMatchesMemory = false;
        modified = true;
        return false;
    }
    return true;
}

bool TDataSet::writeTransposed(const QString& fileName, char delimiter, int maxColumns, int from, int to)
{
    ReplacingFile file(withFolder(fileName));
    if (!file.isOpen()) {
        showSystemError(openError, file.error(), saveTargetText(fileName));
        return false;
    }
    FileSink sink(file.fd());
    buildTransposed(*this, delimiter, maxColumns, from, to, sink.text(), [&sink] { sink.flushIfFull(); });
    return finishWriting(sink, file, fileName);
}

// --- Saving ----------------------------------------------------------------------------

QString TDataSet::saveTargetName(const QString& fileName, const QString& extension) const
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > slash + 1; // ".name" is a name without extension
    QString stem = hasExtension ? fileName.left(dot) : fileName;
    if (hasExtension && !suffix.isEmpty() && stem.endsWith(suffix, Qt::CaseInsensitive))
        stem.chop(suffix.size());
    return stem + suffix + extension;
}

bool TDataSet::save(
    const QString& fileName, bool normal, bool transposed, char delimiter, int maxColumns, int from, int to)
{
    return saveTo(normal ? saveTargetName(fileName, QStringLiteral(".DAT")) : QString(),
        transposed ? saveTargetName(fileName, QStringLiteral(".DTT")) : QString(), delimiter, maxColumns,
        from, to);
}

bool TDataSet::saveTo(const QString& normalTarget, const QString& transposedTarget, char delimiter,
    int maxColumns, int from, int to, int* filesWritten)
{
    const bool normal = !normalTarget.isEmpty();
    const bool transposed = !transposedTarget.isEmpty();
    for (const QString& target : {normalTarget, transposedTarget}) {
        if (!target.isEmpty() && fileIsInTempFolder(target)) {
            dialogs().message(
                QStringLiteral("Error: Data cannot be saved in the temporary folder ") + tempFolder(),
                QStringLiteral("Lumora"), ButtonsOk, MessageIcon::Error);
            return false;
        }
    }
    // A name that holds no regular file (a folder, a FIFO, a device) is
    // neither replaced nor written, nor taken as the set's file when there
    // is no record to write yet: a live set would append to it, and wait on
    // a FIFO until something read it.
    for (const QString& target : {normalTarget, transposedTarget}) {
        if (const int refusal = target.isEmpty() ? 0 : nonRegularRefusal(target); refusal != 0) {
            showSystemError(openError, refusal, saveTargetText(target));
            return false;
        }
    }
    // The live file stands for the records only while it holds every one of
    // them as this set wrote it; otherwise they are written from memory.
    // Records after a change of format still waiting for its answer are in a
    // pending file, not in the live file: the live file stands only for the
    // records before it. Those are all the file is to hold.
    const int settled = formatSplits_.isEmpty() ? count : formatSplits_.front().at;
    const bool live = device && getAcquisitionMode() == acqStoreToFile && fileHoldsEveryRecord_ && !modified
        && to < settled && QFileInfo::exists(dataFilePath);
    bool ok = true;
    int wrote = 0;
    if (normal) {
        bool written = true;
        bool holdsEveryRecord = true;
        if (live && samePath(normalTarget, dataFilePath)) {
            // The file already holds the set's records: nothing to do.
            wrote = 1;
        } else if (live) {
            written = carryFileOver(dataFilePath, normalTarget, fileIsInTempFolder(dataFilePath));
            wrote = written ? 1 : 0;
        } else {
            to = std::min(to, count - 1);
            from = std::max(from, 0);
            holdsEveryRecord = from == 0 && to >= settled - 1;
            if (from <= to) {
                written = writeNormalFile(*this, normalTarget, from, to);
                wrote = written ? 1 : 0;
            }
        }
        if (written) {
            // The temporary live file goes once every record it holds is in
            // the saved file: it holds more only when the limit dropped some.
            if (!live && ownsLiveFile && !rolling && holdsEveryRecord && !samePath(normalTarget, dataFilePath)
                && fileIsInTempFolder(dataFilePath))
                QFile::remove(dataFilePath);
            // Records waiting in a pending file for the answer about a change
            // of format are in the saved file now as well.
            if (!live && holdsEveryRecord && to == count - 1)
                for (FormatSplit& split : formatSplits_)
                    if (!split.pendingFile.isEmpty() && QFile::remove(split.pendingFile))
                        split.pendingFile.clear();
            // A live set goes on appending to the saved file, which is the user's now.
            dataFilePath = normalTarget;
            ownsLiveFile = false;
            fileMatchesMemory = false;
            fileHoldsEveryRecord_ = holdsEveryRecord;
        }
        ok = written;
    }
    if (transposed && ok) {
        ok = writeTransposed(transposedTarget, delimiter, maxColumns, from, to);
        wrote += ok ? 1 : 0;
    }
    if (filesWritten)
        *filesWritten += wrote;
    // Only a written data file saves the records; a raw capture alone does not.
    if (ok && (normal || transposed))
        saved = true;
    return ok;
}

bool TDataSet::targetIsCompleteLiveFile(const QString& target) const
{
    return device && getAcquisitionMode() == acqStoreToFile && fileHoldsEveryRecord_ && !modified
        && QFileInfo::exists(dataFilePath) && samePath(target, dataFilePath);
}

} // namespace lumora
