// The data set: records, their layout through the descriptors, format
// changes, trimming, cropping and re-processing. The data files are written
// in DataFiles.cpp, the question at a change of format is asked in
// DataFormatChange.cpp, the graphs that show a set are kept in
// DataSetGraphs.cpp and the lists live in DataCollection.cpp.
#include "data/DataClasses.h"

#include "base/Global.h"
#include "data/DataDialogs.h"
#include "data/DataTime.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <new>

namespace lumora {

// The global list of data sets. A set's destructor removes itself from it only when this pointer
// is non-null.
TDataCollection* dataCollection = nullptr;

namespace {

// The one window told about set changes and destruction. It is set through setDataWindow and may
// be null, in which case those notices are skipped.
IDataWindow* theDataWindow = nullptr;

// The largest number of points an array crop may keep. crop returns unchanged when to - from + 1
// is larger; for example, from 0 to 32767 is 32768 points and is refused.
constexpr int maxCroppedPoints = 32767;

// The value is copied out with memcpy, so a cell at any byte offset in the record block can be
// read even when that offset is not aligned for T.
template <typename T>
T readCell(const char* cell)
{
    T value;
    std::memcpy(&value, cell, sizeof value);
    return value;
}

// A record is one raw block of memory; each field's cell starts at the field's byte offset within
// it.
char* cellAt(TRecord record, const TDataFormat* field)
{
    return static_cast<char*>(record) + field->offset;
}

// A text cell holds a pointer to a heap QString. The reference is returned so that callers can
// replace or clear that pointer.
QString*& textCell(TRecord record, const TDataFormat* field)
{
    return *reinterpret_cast<QString**>(cellAt(record, field));
}

// An array cell holds only a float pointer; its element count comes from the record's point count.
float*& arrayCell(TRecord record, const TDataFormat* field)
{
    return *reinterpret_cast<float**>(cellAt(record, field));
}

bool isStoredScalar(const TDataFormat* field)
{
    return field->isStored() && !field->isArray();
}

// The cell's value converted to double, whatever its numeric type.
double numericCell(const char* cell, uint16_t type)
{
    // Types not listed here, text among them, read as 0.
    switch (type) {
    case varSmallint:
        return readCell<int16_t>(cell);
    case varInteger:
        return readCell<int32_t>(cell);
    case varSingle:
        return readCell<float>(cell);
    case varDouble:
        return readCell<double>(cell);
    case varShortInt:
        return readCell<int8_t>(cell);
    case varWord:
        return readCell<uint16_t>(cell);
    case varLongWord:
        return readCell<uint32_t>(cell);
    default:
        return 0;
    }
}

} // namespace

void setDataWindow(IDataWindow* window)
{
    theDataWindow = window;
}

IDataWindow* dataWindow()
{
    return theDataWindow;
}

// --- TLineCollection -----------------------------------------------------------

int TLineCollection::indexOf(const TLine* line) const
{
    // Linear search by pointer identity that returns the first match, or -1.
    for (int i = 0; i < items_.size(); ++i)
        if (items_.at(i).line == line)
            return i;
    return -1;
}

// Takes the entry out of the list without deleting the line, unlike deleteAll.
bool TLineCollection::remove(const TLine* line)
{
    const int index = indexOf(line);
    if (index < 0)
        return false;
    items_.removeAt(index);
    return true;
}

void TLineCollection::removeAt(int index)
{
    if (index >= 0 && index < items_.size())
        items_.removeAt(index);
}

void TLineCollection::clear()
{
    items_.clear();
}

void TLineCollection::deleteAll()
{
    // Each entry carries its own deleter, and takeLast removes the entry before that deleter runs,
    // so the list never holds a line that has already been freed.
    while (!items_.isEmpty()) {
        const Entry entry = items_.takeLast();
        entry.deleter(entry.line);
    }
}

// --- Construction ----------------------------------------------------------------

TDataSet::TDataSet(const QString& sourceName, const QString& suffix_, const QString& channelName_,
    const QString& dataType_, const QString& serial_, int channelIndex_, TCalibration* calibration_,
    IDataDevice* device_)
    : suffix(suffix_)
    , channelName(channelName_)
    , dataType(dataType_)
    , serial(serial_)
    , channelIndex(channelIndex_)
    , calibration(calibration_)
{
    // A device made only to replay files does not feed its sets: they are file sets.
    if (device_ && !device_->isDataFileReader())
        device = device_;
    // Read after the file-reader check, so a device that only replays files gives the set no
    // processing frame.
    processingFrame = device ? device->getProcessingFrame() : nullptr;
    formats = new TDataFormatCollection;
    lines = new TLineCollection;
    const QFileInfo sourceFile(sourceName);
    // When the source names an existing file, its modification time is used; otherwise, such as
    // for a live serial name, the current time is used.
    sourceDate = !sourceName.isEmpty() && sourceFile.isFile() ? toDateTimeNumber(sourceFile.lastModified())
                                                              : nowAsDateTimeNumber();
    // This comes last because setSourceName reads device and suffix, and both are set by this
    // point.
    setSourceName(sourceName);
}

TDataSet::~TDataSet()
{
    *alive_ = false;
    // Anyone holding a weak_ptr to alive_, such as addRecord waiting on the format question, finds
    // it expired and stops touching the set.
    alive_.reset();
    if (theDataWindow)
        theDataWindow->dataSetDestroyed(this);
    // No virtual operation may run from here on: the subclass is gone.
    while (count > 0)
        deleteRecord(count - 1);
    // Records nobody saved or let go stay in the live file, for the recovery
    // at the next start; only a set the user saved or declined takes it along.
    if (device && ownsLiveFile && isSaved() && fileIsInTempFolder(dataFilePath))
        QFile::remove(dataFilePath);
    // A split's pending file is deleted only for a live set that counts as saved; otherwise it
    // stays on disk.
    for (const FormatSplit& split : std::as_const(formatSplits_))
        if (device && isSaved() && !split.pendingFile.isEmpty())
            QFile::remove(split.pendingFile);
    if (headerSnapshot) {
        freeRecordFields(headerSnapshot);
        freeRecordBlock(headerSnapshot);
    }
    // formats is deleted only after the records and the snapshot are freed, because freeListRecord
    // and freeRecordFields walk *formats to find each cell.
    delete formats;
    lines->deleteAll();
    delete lines;
    if (dataCollection)
        dataCollection->remove(this);
    TDataCollection::forgetSet(this);
}

QString TDataSet::getCalibrationFileDate()
{
    // Without a calibration this returns "="; with one, it returns the file's modification date
    // text, or an empty string when the file is missing.
    if (!calibration)
        return QStringLiteral("=");
    const QFileInfo file(getCalibrationFile());
    return file.isFile() ? defaultDateTimeText(toDateTimeNumber(file.lastModified())) : QString();
}

// --- Records -----------------------------------------------------------------------

TRecord TDataSet::getRawRecord(int index) const
{
    return index >= 0 && index < rawRecords.size() ? rawRecords.at(index) : nullptr;
}

TRecord TDataSet::getProcessedRecord(int index) const
{
    return index >= 0 && index < processedRecords.size() ? processedRecords.at(index) : nullptr;
}

int TDataSet::getPointCountAt(int index) const
{
    const TRecord record = getProcessedRecord(index);
    return record ? getPointCount(record) : 0;
}

int TDataSet::getAcquisitionMode() const
{
    // A set with no device reports acqNoDevice.
    return device ? device->getAcquisitionMode() : acqNoDevice;
}

TRecord TDataSet::allocRecordBlock() const
{
    // The block is zero-filled so that every cell starts as 0 or a null pointer.
    // std::max(recordSize, 1) gives a zero-size record a real block.
    void* block = ::operator new(static_cast<size_t>(std::max(recordSize, 1)));
    std::memset(block, 0, static_cast<size_t>(std::max(recordSize, 1)));
    return block;
}

void TDataSet::freeRecordBlock(TRecord record)
{
    ::operator delete(record);
}

void TDataSet::initRecordFields(TRecord record, int elementCount)
{
    for (const TDataFormat* field : *formats) {
        if (!field->isStored())
            continue;
        if (field->isText()) {
            textCell(record, field) = new QString;
        } else if (field->isArray()) {
            // The cell is cleared first because allocRecordArray deletes whatever pointer the cell
            // already holds.
            arrayCell(record, field) = nullptr;
            allocRecordArray(record, field, elementCount);
        }
    }
}

// This frees every stored text and array without checking neighbours for sharing; here it is used
// only on headerSnapshot, which shares with no record.
void TDataSet::freeRecordFields(TRecord record)
{
    for (const TDataFormat* field : *formats) {
        if (!field->isStored())
            continue;
        if (field->isText()) {
            delete textCell(record, field);
            textCell(record, field) = nullptr;
        } else if (field->isArray()) {
            delete[] arrayCell(record, field);
            arrayCell(record, field) = nullptr;
        }
    }
}

void TDataSet::allocRecordArray(TRecord record, const TDataFormat* field, int elementCount)
{
    float*& cell = arrayCell(record, field);
    delete[] cell;
    // An elementCount below 1 leaves the cell null; the () zero-fills a new array.
    cell = elementCount >= 1 ? new float[static_cast<size_t>(elementCount)]() : nullptr;
}

// Appends the record, and when it has the same point count as the list's last record, replaces
// each axis array that is equal element by element with the last record's pointer, so a run of
// equal axes holds a single array. It returns true for an empty list, a different point count or
// any axis array that differs, and false when every axis matched or n is 0. For example, two
// 2048-point records with identical wavelengths end up sharing one array, and the call returns
// false.
bool TDataSet::appendSharedRecord(TRecordList& list, TRecord record)
{
    if (list.isEmpty()) {
        list.append(record);
        return true;
    }
    const TRecord last = list.last();
    const int n = getPointCount(record);
    // A different point count counts as a change of shape without comparing any array.
    if (n != getPointCount(last)) {
        list.append(record);
        return true;
    }
    bool shapeChanged = false;
    if (n >= 1) {
        for (const TDataFormat* field : *formats) {
            if (!field->isAxisArray() || !field->isStored())
                continue;
            float*& mine = arrayCell(record, field);
            float* previous = arrayCell(last, field);
            if (mine == previous)
                continue;
            // Every element must agree: sharing on a sample of elements could
            // give this record another record's wavelengths.
            const bool equal = mine && previous && std::equal(mine, mine + n, previous);
            if (equal) {
                delete[] mine;
                mine = previous;
            } else {
                shapeChanged = true;
            }
        }
    }
    list.append(record);
    return shapeChanged;
}

// Sharing happens only between neighbouring records, so a text or axis array is freed only when
// neither neighbour holds the same pointer. Value arrays are never shared and are always freed.
// For example, when records 0, 1 and 2 share one axis, freeing record 1 leaves the array in place
// for records 0 and 2.
void TDataSet::freeListRecord(TRecordList& list, int index)
{
    if (index < 0 || index >= list.size())
        return;
    const TRecord record = list.at(index);
    const TRecord previous = index > 0 ? list.at(index - 1) : nullptr;
    const TRecord next = index + 1 < list.size() ? list.at(index + 1) : nullptr;
    for (const TDataFormat* field : *formats) {
        if (!field->isStored())
            continue;
        if (field->isText()) {
            QString* text = textCell(record, field);
            const bool shared
                = (previous && textCell(previous, field) == text) || (next && textCell(next, field) == text);
            if (!shared)
                delete text;
        } else if (field->isAxisArray()) {
            float* array = arrayCell(record, field);
            const bool shared = (previous && arrayCell(previous, field) == array)
                || (next && arrayCell(next, field) == array);
            if (!shared)
                delete[] array;
        } else if (field->isValueArray()) {
            delete[] arrayCell(record, field);
        }
    }
    freeRecordBlock(record);
    // The entry is removed only after freeing, so the neighbour lookups above run on the intact
    // list.
    list.removeAt(index);
}

// --- Typed values ----------------------------------------------------------------

const char* TDataSet::cellOf(int index, const TDataFormat* field, int element) const
{
    // Reads processed records only. It returns null for a missing record, a missing field, an
    // unstored field, a text field, or an element outside the point count.
    const TRecord record = getProcessedRecord(index);
    if (!record || !field || !field->isStored() || field->isText())
        return nullptr;
    if (!field->isArray())
        return cellAt(record, field);
    const float* array = arrayCell(record, field);
    if (!array || element < 0 || element >= getPointCount(record))
        return nullptr;
    // Elements are stepped by the byte width of the field's type; element 3 of a 4-byte type lies
    // 12 bytes into the array.
    return reinterpret_cast<const char*>(array)
        + static_cast<size_t>(element) * TDataFormat::cellSize(field->type);
}

double TDataSet::getDouble(int index, const TDataFormat* field, int element) const
{
    const char* cell = cellOf(index, field, element);
    // A missing cell reads as 0.0.
    return cell ? numericCell(cell, field->type) : 0.0;
}

float TDataSet::getFloat(int index, const TDataFormat* field, int element) const
{
    return static_cast<float>(getDouble(index, field, element));
}

uint32_t TDataSet::getLongWord(int index, const TDataFormat* field, int element) const
{
    const char* cell = cellOf(index, field, element);
    // Other types pass through int64_t before narrowing, so a stored -1 becomes 4294967295.
    return cell && field->type == varLongWord
        ? readCell<uint32_t>(cell)
        : static_cast<uint32_t>(static_cast<int64_t>(getDouble(index, field, element)));
}

int32_t TDataSet::getInt(int index, const TDataFormat* field, int element) const
{
    return static_cast<int32_t>(getDouble(index, field, element));
}

uint16_t TDataSet::getWord(int index, const TDataFormat* field, int element) const
{
    // Values are narrowed through int32_t, so 70000 becomes 4464 (70000 - 65536).
    return static_cast<uint16_t>(static_cast<int32_t>(getDouble(index, field, element)));
}

int16_t TDataSet::getSmallInt(int index, const TDataFormat* field, int element) const
{
    return static_cast<int16_t>(static_cast<int32_t>(getDouble(index, field, element)));
}

int8_t TDataSet::getShortInt(int index, const TDataFormat* field, int element) const
{
    return static_cast<int8_t>(static_cast<int32_t>(getDouble(index, field, element)));
}

QString TDataSet::getText(int index, const TDataFormat* field) const
{
    const TRecord record = getProcessedRecord(index);
    if (!record || !field || !field->isText() || !field->isStored())
        return QString();
    const QString* text = textCell(record, field);
    return text ? *text : QString();
}

QVariant TDataSet::getVariant(int index, const TDataFormat* field, int element) const
{
    // A null field, or a type not listed, gives QVariant(0), which holds an int.
    if (!field)
        return QVariant(0);
    switch (field->type) {
    case varShortInt:
        return QVariant::fromValue<int8_t>(getShortInt(index, field, element));
    case varSmallint:
        return QVariant::fromValue<int16_t>(getSmallInt(index, field, element));
    case varInteger:
        return QVariant::fromValue<int32_t>(getInt(index, field, element));
    case varWord:
        return QVariant::fromValue<uint16_t>(getWord(index, field, element));
    case varLongWord:
        return QVariant::fromValue<uint32_t>(getLongWord(index, field, element));
    case varSingle:
        return QVariant::fromValue<float>(getFloat(index, field, element));
    case varDouble:
        return QVariant::fromValue<double>(getDouble(index, field, element));
    case varText:
        return QVariant(getText(index, field));
    default:
        return QVariant(0);
    }
}

// --- Header snapshot ----------------------------------------------------------------

bool TDataSet::headerMatchesSnapshot(int index) const
{
    const TRecord record = getProcessedRecord(index);
    // There is no match without a snapshot or for index 0, so addRecord always treats a set's
    // first record as a change of format.
    if (!headerSnapshot || index < 1 || !record)
        return false;
    for (const TDataFormat* field : *formats) {
        // Only stored scalar header fields are compared: texts by value, everything else byte by
        // byte over field->size.
        if (!field->has(dfHeader) || !isStoredScalar(field))
            continue;
        if (field->isText()) {
            const QString* mine = textCell(record, field);
            const QString* kept = textCell(headerSnapshot, field);
            if ((mine ? *mine : QString()) != (kept ? *kept : QString()))
                return false;
        } else if (std::memcmp(
                       cellAt(record, field), cellAt(headerSnapshot, field), static_cast<size_t>(field->size))
            != 0) {
            return false;
        }
    }
    return true;
}

// Copies the record's stored scalar header fields into headerSnapshot, which headerMatchesSnapshot
// later compares against.
void TDataSet::snapshotHeader(int index)
{
    const TRecord record = getProcessedRecord(index);
    if (!record)
        return;
    if (!headerSnapshot) {
        headerSnapshot = allocRecordBlock();
        // Element count 0 leaves the snapshot's array cells null, because the snapshot keeps no
        // array data.
        initRecordFields(headerSnapshot, 0);
    }
    for (const TDataFormat* field : *formats) {
        if (!field->has(dfHeader) || !isStoredScalar(field))
            continue;
        if (field->isText()) {
            const QString* text = textCell(record, field);
            *textCell(headerSnapshot, field) = text ? *text : QString();
        } else {
            // Non-text cells are copied as raw bytes, matching the byte-wise comparison in
            // headerMatchesSnapshot.
            std::memcpy(
                cellAt(headerSnapshot, field), cellAt(record, field), static_cast<size_t>(field->size));
        }
    }
}

// --- Names and paths ----------------------------------------------------------------

QString TDataSet::tempFolder()
{
    return addTrailingBackslash(getDataDir()) + QStringLiteral("Temp/");
}

// Compares canonical paths, so links are resolved. The comparison is case-sensitive, unlike the
// one in isSaved.
bool TDataSet::fileIsInTempFolder(const QString& path) const
{
    // Exactly that folder: "temp" is another folder here, and a link to the
    // folder leads into it.
    const auto place = [](const QString& folder) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        // canonicalFilePath is empty for a folder that does not exist, so the cleaned absolute
        // path is used instead.
        return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
    };
    return place(QFileInfo(path).absolutePath()) == place(tempFolder());
}

// ".." is replaced first, then each control character, DEL and each of /\<>:"|?*. For example,
// "a/../b" becomes "a/_/b" and then "a___b".
QString TDataSet::safeFileNamePart(const QString& text)
{
    QString safe = text;
    safe.replace(QStringLiteral(".."), QStringLiteral("_"));
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || QStringLiteral("/\\<>:\"|?*").contains(c))
            c = QLatin1Char('_');
    }
    return safe;
}

void TDataSet::setSourceName(const QString& sourceName)
{
    source = sourceName;
    QString folderPart;
    QString fileName;
    QString extension;
    // For live data, the whole source becomes the file name with no folder part, so the folder
    // falls back to the temporary folder below.
    if (device) {
        // Live data: the source is the instrument's serial, never a path.
        fileName = safeFileNamePart(sourceName);
    } else {
        const QFileInfo info(sourceName);
        fileName = info.completeBaseName();
        if (!info.suffix().isEmpty())
            extension = QLatin1Char('.') + info.suffix();
        if (sourceName.contains(QLatin1Char('/')))
            folderPart = addTrailingBackslash(info.path());
        // QFileInfo gives ".hidden" an empty complete base name, so the whole name is used as the
        // base name instead.
        if (info.fileName().startsWith(QLatin1Char('.'))) { // ".hidden": no extension
            fileName = info.fileName();
            extension.clear();
        }
    }
    // A trailing suffix is stripped without regard to case: "/data/castA.raw" with suffix "A"
    // gives base "cast" and a data file path of "/data/castA.DAT".
    if (!suffix.isEmpty() && fileName.endsWith(suffix, Qt::CaseInsensitive))
        fileName.chop(suffix.size());
    baseName = fileName;
    folder = folderPart;
    // A ".DAT" source moves to the temporary folder. Left beside its source, "/x/castA.DAT" with
    // suffix "A" would rebuild its own path.
    if (folder.isEmpty() || extension.compare(QStringLiteral(".DAT"), Qt::CaseInsensitive) == 0)
        folder = tempFolder();
    dataFilePath = buildDataFilePath();
}

QString TDataSet::buildDataFilePath() const
{
    return addTrailingBackslash(folder) + baseName + suffix + QStringLiteral(".DAT");
}

QString TDataSet::getName() const
{
    // When there is no separator at all, both searches return -1, and mid(0) gives the whole
    // source.
    const qsizetype cut
        = std::max(source.lastIndexOf(QLatin1Char('/')), source.lastIndexOf(QLatin1Char('\\')));
    QString name = source.mid(cut + 1);
    // Per-channel sets add a 1-based channel number: channelIndex 0 gives "name-->1".
    if (perChannel)
        name += QStringLiteral("-->") + QString::number(channelIndex + 1);
    return name;
}

bool TDataSet::isSaved() const
{
    // A set counts as saved once it is flagged saved or when its folder is anywhere other than the
    // temporary folder, compared without regard to case.
    return saved || addTrailingBackslash(folder).compare(tempFolder(), Qt::CaseInsensitive) != 0;
}

// --- Adding records -----------------------------------------------------------------

void TDataSet::addRecord(TRecord raw)
{
    // The processed record is built before either list grows, and only the processed list decides
    // whether the shape changed.
    const TRecord processed = processRecord(raw);
    appendSharedRecord(rawRecords, raw);
    const bool shapeChanged = appendSharedRecord(processedRecords, processed);
    ++count;
    // Only a set without a device starts out saved; each live record makes the set unsaved.
    saved = device == nullptr;
    leftForRecovery_ = false; // this record was offered to nobody

    const bool formatChanged = shapeChanged || !headerMatchesSnapshot(count - 1);
    if (formatChanged)
        snapshotHeader(count - 1);

    // The first record is never a change of format, even though it always takes a snapshot.
    const bool afterFormatChange = formatChanged && count > 1;
    if (afterFormatChange) {
        fileMatchesMemory = false; // the file goes on with a second format
        if (device && getAcquisitionMode() != acqDisplayOnly) {
            // The weak_ptr is taken before asking, because the question may end with the set
            // destroyed.
            const std::weak_ptr<bool> alive = alive_;
            // The split is recorded at the new record's index; deleteRecord moves it down when
            // earlier records go.
            formatSplits_.append({count - 1, QString()});
            askAboutFormatChange();
            if (alive.expired())
                return; // the set went away while the user was asked
        } else {
            // Keep only the record of the new format.
            const int keepFrom = static_cast<int>(processedRecords.indexOf(processed));
            for (int i = 0; i < keepFrom; ++i)
                deleteRecord(0);
        }
    }

    if (count > 0 && getAcquisitionMode() != acqStoreToFile)
        fileHoldsEveryRecord_ = false; // this record is in memory only
    // A change of format still waiting for its answer: its records go to a
    // pending file of their own, so that the answer can send them to the
    // file the user chooses, under their own header.
    if (afterFormatChange && getAcquisitionMode() == acqStoreToFile && !formatSplits_.isEmpty()
        && formatSplits_.last().at == count - 1)
        formatSplits_.last().pendingFile = freePendingFileName();
    // The latest split that has a pending file receives the record.
    FormatSplit* pending = nullptr;
    for (FormatSplit& split : formatSplits_)
        if (!split.pendingFile.isEmpty())
            pending = &split;
    if (count > 0 && getAcquisitionMode() == acqStoreToFile && pending) {
        // A record that changed the format writes its header first, so each pending file opens
        // with its own header.
        std::string text = formatChanged ? headerText(count - 1, false) : std::string();
        text += recordLineText(count - 1);
        bool existed = false;
        if (!appendToFile(pending->pendingFile, text, existed)) {
            pending->pendingComplete = false;
            modified = true;
        }
    } else if (count > 0 && getAcquisitionMode() == acqStoreToFile) {
        // Whether the file existed is checked before writing, to tell a file this set created from
        // an older one.
        const bool existed = QFileInfo::exists(dataFilePath);
        const bool written = appendRecordLine(count - 1, formatChanged);
        // The first record created the file: the set owns it when it lies in the temporary folder,
        // and the file now holds every record.
        if (!existed && written && count == 1) {
            ownsLiveFile = fileIsInTempFolder(dataFilePath);
            fileMatchesMemory = true;
            fileHoldsEveryRecord_ = true;
        } else if (!written || (existed && count == 1)) {
            fileMatchesMemory = false;
            // A file that was there before the set's first record may hold
            // lines of another run.
            if (!written || !afterFormatChange)
                fileHoldsEveryRecord_ = false;
        }
        // The file is missing after the first record, so the earlier lines are gone.
        if (!existed && count > 1)
            fileHoldsEveryRecord_ = false; // the file went away with the earlier records
        // The live file lacks this record now: a save must write from memory,
        // never move or copy that file into place.
        if (!written)
            modified = true;
    }
    // Trimming runs after the write, so the file keeps lines that memory drops.
    trimToLimit();
    changed();
}

void TDataSet::trimToLimit()
{
    if (!device)
        return;
    // Display-only mode keeps 1 record, and a limit of 0 or below keeps everything. Trimming sets
    // rolling, which blocks deleteRange and crop afterwards.
    int limit = device->getAcquisitionLimit();
    if (getAcquisitionMode() == acqDisplayOnly)
        limit = 1;
    if (limit <= 0)
        return;
    while (count > limit) {
        deleteRecord(0);
        rolling = true;
        modified = false;
        fileMatchesMemory = false; // the file keeps every line
    }
}

void TDataSet::changed()
{
    refreshGraphs();
    if (theDataWindow)
        theDataWindow->dataSetChanged(this);
}

// --- Removing and changing records ----------------------------------------------------

void TDataSet::deleteRecord(int index)
{
    // Raw and processed records are freed at the same index so the two lists stay aligned. Splits
    // after that index move down by one: a split at 5 becomes 4 when record 2 goes, while a split
    // at the deleted index itself stays.
    if (index < 0 || index >= count)
        return;
    freeListRecord(rawRecords, index);
    freeListRecord(processedRecords, index);
    --count;
    for (FormatSplit& split : formatSplits_)
        if (index < split.at)
            --split.at;
}

void TDataSet::deleteRange(int from, int to)
{
    from = std::max(from, 0);
    to = std::min(to, count - 1);
    if (from > to || rolling)
        return;
    // Deleting from the top down keeps the indexes of the records still to delete from shifting.
    for (int i = to; i >= from; --i)
        deleteRecord(i);
    modified = true;
    rewriteDataFile();
    changed();
}

void TDataSet::crop(TDataFormat* axisField, int from, int to)
{
    if (to < from || from < 0 || rolling)
        return;
    // An array axis crops elements inside every record; any other axis keeps records from through
    // to.
    if (axisField && axisField->isArray()) {
        if (to - from + 1 > maxCroppedPoints)
            return;
        cropArrays(axisField, from, to);
    } else if (axisField) {
        to = std::min(to, count - 1);
        // With 10 records, from 2 and to 5, this deletes records 9 down to 6, and then deletes
        // record 0 twice, leaving the former records 2 to 5.
        while (count - 1 > to)
            deleteRecord(count - 1);
        while (count > to - from + 1)
            deleteRecord(0);
        modified = true;
    }
    rewriteDataFile();
    changed();
}

// Copies elements from through to of every stored array field into new arrays, writing -1.0f where
// a record has fewer points. Neighbours that shared an old array share the new one. Old arrays are
// collected into a set and freed after all fields are done, so a shared array is deleted once. Raw
// records are not touched.
void TDataSet::cropArrays(const TDataFormat*, int from, int to)
{
    const int n = to - from + 1;
    QSet<float*> oldArrays;
    for (const TDataFormat* field : *formats) {
        if (!field->isArray() || !field->isStored())
            continue;
        float* lastOld = nullptr;
        float* lastNew = nullptr;
        for (const TRecord record : std::as_const(processedRecords)) {
            float*& cell = arrayCell(record, field);
            float* old = cell;
            if (old && old == lastOld) {
                cell = lastNew; // neighbours that shared an array share the new one
                continue;
            }
            const int points = getPointCount(record);
            auto* cropped = new float[static_cast<size_t>(n)];
            for (int k = 0; k < n; ++k)
                cropped[k] = old && from + k < points ? old[from + k] : -1.0f;
            if (old)
                oldArrays.insert(old);
            lastOld = old;
            lastNew = cropped;
            cell = cropped;
        }
    }
    for (float* old : std::as_const(oldArrays))
        delete[] old;
    // Point counts are changed only after every field is cropped, because the loop above reads
    // each record's old count.
    for (const TRecord record : std::as_const(processedRecords))
        setPointCount(record, n);
}

void TDataSet::clear()
{
    while (count > 0)
        deleteRecord(0);
    // Pending files are removed whether or not the set was saved.
    for (const FormatSplit& split : std::as_const(formatSplits_))
        if (!split.pendingFile.isEmpty())
            QFile::remove(split.pendingFile);
    formatSplits_.clear();
    // Only the live file this set wrote itself in this run: a file set's
    // name in the temporary folder may be another set's live file or the
    // user's own file.
    if (device && ownsLiveFile && fileIsInTempFolder(dataFilePath) && QFileInfo::exists(dataFilePath))
        QFile::remove(dataFilePath);
    ownsLiveFile = false;
    fileMatchesMemory = false;
    fileHoldsEveryRecord_ = false;
    reportedAppendFailure = false;
    // The set takes a fresh date, and setSourceName rebuilds the folder and data file path from
    // the unchanged source.
    sourceDate = nowAsDateTimeNumber();
    setSourceName(source);
    if (headerSnapshot) {
        freeRecordFields(headerSnapshot);
        freeRecordBlock(headerSnapshot);
        headerSnapshot = nullptr;
    }
    saved = true;
    leftForRecovery_ = false;
    canTranspose = true;
    modified = false;
    rolling = false;
    changed();
}

void TDataSet::reprocess()
{
    while (!processedRecords.isEmpty())
        freeListRecord(processedRecords, static_cast<int>(processedRecords.size()) - 1);
    for (const TRecord raw : std::as_const(rawRecords))
        appendSharedRecord(processedRecords, processRecord(raw));
    rewriteDataFile();
    changed();
}

} // namespace lumora
