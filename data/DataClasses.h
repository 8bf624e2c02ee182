// Data sets and the lists that tie data sets, devices and graphs together.
//
// A data set (`TDataSet`) holds the records of one instrument channel or of one
// replayed data file twice: raw, as the device's parser built them, and
// processed, as the subclass calibrated them. Its subclass lays the record
// blocks out with field descriptors (DataFormatClasses.h) and supplies the
// pure virtual operations. While a device acquires in mode 0 every processed
// record is appended to a live data file in the temporary folder.
//
// Devices, graphs and lines are defined by their own folders; this one sees a
// device and a graph through the small interfaces below, and holds lines as
// pointers only.
#pragma once

#include "data/DataFormatClasses.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

class TCalibration;           // nereon/Calibration.h
class IDeviceProcessingFrame; // the device family's processing-options frame
class TLine;                  // graphs/LineClasses.h
class TDataSet;
class TDataCollection;

// Acquisition modes of a device, passed to its data sets.
enum TAcquisitionMode : int {
    acqStoreToFile = 0, // keep the records and append them to the live file
    acqMemoryOnly = 1,  // keep the records in memory only
    acqDisplayOnly = 2, // keep only the newest record
    acqNoDevice = -1,   // what a set without a device reports
};

// What a data set needs of the device that feeds it. `TDevice` implements it.
class IDataDevice {
public:
    virtual ~IDataDevice() = default;
    virtual int getAcquisitionMode() const = 0;                     // 0, 1 or 2
    virtual int getAcquisitionLimit() = 0;                          // records kept; 0 or less: no limit
    virtual bool isDataFileReader() const = 0;                      // exists only to replay data files
    virtual IDeviceProcessingFrame* getProcessingFrame() const = 0; // may be null
    virtual QString getSerial() const = 0;
    virtual QString getDeviceType() const = 0;

    // The device's port and its raw capture; false / empty without a port.
    virtual bool hasPort() const = 0;
    virtual bool rawCaptureNeedsSaving() const = 0;
    virtual QString getRawCaptureFileName() const = 0;
    virtual bool saveRawCaptureAs(const QString& fileName) = 0;
    virtual void startRawCapture(const QString& fileName) = 0;
};

// What became of unsaved records about to go: kept (the save was cancelled
// or failed), saved, or declined by the user (they may go unsaved).
enum class TLetGo { Kept, Saved, Declined };

// What a data set and the data-set lists need of a graph. `TGraph` implements it.
class IGraph {
public:
    virtual ~IGraph() = default;
    // Called only by TDataSet::addGraph/removeGraph, which already listed or
    // unlisted the graph in the set.
    virtual bool addDataSet(TDataSet* dataSet) = 0;
    virtual bool removeDataSet(TDataSet* dataSet) = 0;
    // The set's unsaved records are about to go with this graph, the last
    // that shows them: the graph asks the user, and saves them on Yes.
    virtual TLetGo askBeforeLettingGo(TDataSet* dataSet) = 0;
    virtual void refreshPlot() = 0;
    // Tells the graph's window the acquisition mode (-1 without a device).
    virtual void setStorageMode(int mode) = 0;
    // The graph's line list takes the lines of every set the graph shows.
    virtual void addLinesOfDataSets() = 0;
};

// The data grid window as the data sets see it; the window registers itself.
class IDataWindow {
public:
    virtual ~IDataWindow() = default;
    virtual void dataSetChanged(TDataSet* dataSet) = 0;   // records changed
    virtual void dataSetDestroyed(TDataSet* dataSet) = 0; // forget the pointer
};
void setDataWindow(IDataWindow* window); // null: none
IDataWindow* dataWindow();

// A list of graphs; owns nothing.
class TGraphCollection {
public:
    int count() const { return static_cast<int>(items_.size()); }
    IGraph* at(int index) const { return index >= 0 && index < items_.size() ? items_.at(index) : nullptr; }
    IGraph* operator[](int index) const { return at(index); }
    bool contains(const IGraph* graph) const { return items_.contains(const_cast<IGraph*>(graph)); }
    int indexOf(const IGraph* graph) const
    {
        return static_cast<int>(items_.indexOf(const_cast<IGraph*>(graph)));
    }
    void add(IGraph* graph) { items_.append(graph); }
    bool remove(IGraph* graph) { return items_.removeOne(graph); }
    void removeAt(int index) { items_.removeAt(index); }
    void clear() { items_.clear(); }
    QList<IGraph*>::const_iterator begin() const { return items_.cbegin(); }
    QList<IGraph*>::const_iterator end() const { return items_.cend(); }

private:
    QList<IGraph*> items_;
};

// A list of plot lines: a set's candidate lines or a graph's lines. The list
// itself deletes nothing when destroyed; `deleteAll` frees every line. The
// lines' own operations live with the line class (graphs/LineClasses.h).
class TLineCollection {
public:
    TLineCollection() = default;
    TLineCollection(const TLineCollection&) = delete;
    TLineCollection& operator=(const TLineCollection&) = delete;

    int count() const { return static_cast<int>(items_.size()); }
    TLine* at(int index) const
    {
        return index >= 0 && index < items_.size() ? items_.at(index).line : nullptr;
    }
    TLine* operator[](int index) const { return at(index); }
    int indexOf(const TLine* line) const;
    bool contains(const TLine* line) const { return indexOf(line) >= 0; }

    // Appends a line. The line type must be complete where this is called, so
    // that the list can delete it later without knowing the line class here.
    template <typename Line>
    void add(Line* line)
    {
        items_.append(Entry{line, [](TLine* item) { delete static_cast<Line*>(item); }});
    }
    bool remove(const TLine* line); // takes the line out, deletes nothing
    void removeAt(int index);       // takes the line out, deletes nothing
    void clear();                   // empties the list, deletes nothing
    void deleteAll();               // frees every line, last to first, and empties the list

private:
    struct Entry {
        TLine* line;
        void (*deleter)(TLine*);
    };
    QList<Entry> items_;
};

// One record block (laid out by the set's descriptors).
using TRecord = void*;
using TRecordList = QList<TRecord>;

class TDataSet {
public:
    TDataSet(const QString& sourceName, const QString& suffix, const QString& channelName,
        const QString& dataType, const QString& serial, int channelIndex, TCalibration* calibration,
        IDataDevice* device);
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // --- Supplied by the subclass ---------------------------------------------
    virtual QString getCalibrationFile() = 0;
    virtual QString getChannelName() = 0;
    virtual QString getUnits() = 0;
    // All records share one axis array, so that they can be re-processed together.
    virtual bool hasUniformRecords() = 0;
    // A new processed record made from a raw one (the raw record stays the set's).
    virtual TRecord processRecord(TRecord raw) = 0;
    virtual int getPointCount(const void* record) const = 0;
    virtual void setPointCount(TRecord record, int count) = 0;
    // The calibration file's date text for the "calibration date" header
    // field: "=" without a calibration; otherwise the last-modified time of
    // `getCalibrationFile()`, empty when that file does not exist. A subclass
    // that knows its calibration's file better overrides it.
    virtual QString getCalibrationFileDate();

    // --- Records ----------------------------------------------------------------
    // Takes ownership of the raw record: processes it, appends it, checks the
    // format, writes the live file, trims to the acquisition limit, refreshes.
    void addRecord(TRecord raw);
    void deleteRecord(int index);
    void deleteRange(int from, int to);
    // Cuts every array to elements from..to (array field), or keeps records
    // from..to (scalar field).
    void crop(TDataFormat* axisField, int from, int to);
    void clear();
    void reprocess();

    int getCount() const { return count; }
    TRecord getRawRecord(int index) const;       // null outside the list
    TRecord getProcessedRecord(int index) const; // null outside the list
    const TRecordList& getRawRecords() const { return rawRecords; }
    const TRecordList& getProcessedRecords() const { return processedRecords; }
    int getPointCountAt(int index) const; // 0 outside the list

    // --- Record operations through the descriptors ------------------------------
    void initRecordFields(TRecord record, int count);
    void freeRecordFields(TRecord record);
    void allocRecordArray(TRecord record, const TDataFormat* field, int count);
    // Appends, sharing axis arrays with the last record when every element is
    // equal; true when the shape changed (first record, other point count, or
    // another axis array).
    bool appendSharedRecord(TRecordList& list, TRecord record);
    void freeListRecord(TRecordList& list, int index);
    // Record blocks are allocated with `new` of a trivially destructible record
    // structure (or allocRecordBlock) and freed with freeRecordBlock.
    TRecord allocRecordBlock() const;
    static void freeRecordBlock(TRecord record);

    // Typed values of processed record `index`: element `element` of an array
    // field, the cell of a scalar field; 0 outside [0, count), outside the
    // record's point count, or for a null array.
    double getDouble(int index, const TDataFormat* field, int element) const;
    float getFloat(int index, const TDataFormat* field, int element) const;
    uint32_t getLongWord(int index, const TDataFormat* field, int element) const;
    int32_t getInt(int index, const TDataFormat* field, int element) const;
    uint16_t getWord(int index, const TDataFormat* field, int element) const;
    int16_t getSmallInt(int index, const TDataFormat* field, int element) const;
    int8_t getShortInt(int index, const TDataFormat* field, int element) const;
    QVariant getVariant(int index, const TDataFormat* field, int element) const;
    QString getText(int index, const TDataFormat* field) const; // text cell; empty outside

    // --- Header snapshot (detects a change of format) ----------------------------
    bool headerMatchesSnapshot(int index) const;
    void snapshotHeader(int index);

    // --- Names and paths -----------------------------------------------------
    QString getName() const; // file-name part of the source, "-->" channel for per-channel sets
    void setSourceName(const QString& sourceName);
    QString buildDataFilePath() const;
    bool isSaved() const;
    void setSaved(bool value) { saved = value; }
    // Its unsaved records were offered as what showed them went, and they
    // stayed unsaved (the save cancelled or failed): they wait in the live
    // file for the recovery at the next start, and the device's Disconnect
    // does not offer them again. A new record, or a graph that shows the set
    // again, ends it.
    bool isLeftForRecovery() const { return leftForRecovery_ && !isSaved(); }
    // The file name that saving under `fileName` writes for this set, with
    // extension ".DAT" or ".DTT": the stem (the suffix cut off when the name
    // has an extension and its stem ends with the suffix) + suffix + extension.
    QString saveTargetName(const QString& fileName, const QString& extension) const;
    // Makes an instrument serial safe as a file name: path separators, "..",
    // control characters and <>:"|?* become "_".
    static QString safeFileNamePart(const QString& text);

    // --- Graphs and lines -------------------------------------------------------
    void addGraph(IGraph* graph);
    // The one place where a set is let go: the graph leaves the set, and when
    // it was the last one the set is cleared (a device's) or deleted (a
    // file's, so this call may delete it). Unsaved records go only once saved
    // or declined (askToLetGo); otherwise nothing changes: the set stays
    // shown. A caller that cannot keep the graph (it or
    // the device is being destroyed) passes `mustLeave`: the graph leaves all
    // the same, and the set keeps its unsaved records in memory and in its
    // live file, where the recovery finds them should the set go too.
    void removeGraph(IGraph* graph, bool mustLeave = false);
    // Whether the records may go with `lastGraph`, the last graph that shows
    // them: Saved when nothing is unsaved, else what the user made of that
    // graph's question; Kept also when the set went meanwhile. A set declined
    // is marked saved, so that it is not asked about again. The mark ends
    // with the records it stood for: the set cleared or deleted right after,
    // or the next record (unsaved again); where they stay after all (another
    // graph came during the question, or a road that asks here before it
    // starts, a device's deletion, then does not happen) the set is marked
    // unsaved again.
    TLetGo askToLetGo(IGraph* lastGraph);
    int getGraphCount() const;
    TGraphCollection* getGraphs() const { return graphs.get(); }
    void refreshGraphs();
    TLineCollection* getLines() const { return lines; }
    // One chart series' values (see the .cpp); null when the fields do not fit.
    const QVariantList* getValueArray(
        const TDataFormat* field, const TDataFormat* other, const TDataFormat* selector, int index);

    // --- Data files ------------------------------------------------------------
    // The text of one value. forOutput is set for data files (computed dates in
    // the default text, line breaks inside texts as blanks) and cleared for
    // the grid and the chart.
    QString formatValue(int index, const TDataFormat* field, int element, bool forOutput) const;
    // The same text appended as 8-bit bytes (the writers' fast path).
    void appendValueText(
        std::string& out, int index, const TDataFormat* field, int element, bool forOutput) const;
    // Writers return false on failure; they have shown the system error box.
    bool writeHeader(const QString& fileName, int index, bool headerOnly);
    bool appendRecordLine(int index, bool withHeader);
    // Rewrites the data file from memory, only while it holds exactly the
    // records in memory (mode 0); otherwise leaves it and marks the set modified.
    bool rewriteDataFile();
    bool writeTransposed(const QString& fileName, char delimiter, int maxColumns, int from, int to);
    // Saves records from..to under the name (see saveTargetName). False on a
    // failure (the user has seen a message; the set keeps its old file and
    // stays unsaved) and when refused (the temporary folder as target).
    bool save(const QString& fileName, bool normal, bool transposed, char delimiter, int maxColumns, int from,
        int to);
    // The same with the targets already named (see saveTargetName); an empty
    // target is not written. Callers that checked the targets for existence
    // save through this, so the files written are the files checked.
    // `filesWritten`, when given, is increased by the number of data files
    // that hold the records afterwards, even when the call fails: a .DAT
    // written before its .DTT failed still counts.
    bool saveTo(const QString& normalTarget, const QString& transposedTarget, char delimiter, int maxColumns,
        int from, int to, int* filesWritten = nullptr);
    // Saving a normal file under `target` has nothing to write: it is this
    // set's own live file (a device in mode 0), holding every record in memory.
    bool targetIsCompleteLiveFile(const QString& target) const;
    // Text blocks of the two layouts (what the writers write).
    std::string headerText(int index, bool headerOnly) const;
    std::string recordLineText(int index) const;
    void appendRecordLineText(std::string& out, int index) const; // the same, appended
    std::string transposedText(char delimiter, int maxColumns, int from, int to) const;

    // --- State -----------------------------------------------------------------
    int getAcquisitionMode() const; // the device's, -1 without a device
    IDataDevice* getDevice() const { return device; }
    TCalibration* getCalibration() const { return calibration; }
    void setCalibration(TCalibration* value) { calibration = value; }
    IDeviceProcessingFrame* getProcessingFrame() const { return processingFrame; }
    TDataFormatCollection* getFormats() const { return formats; }
    int getRecordSize() const { return recordSize; }
    const QString& getSource() const { return source; }
    double getSourceDate() const { return sourceDate; }
    const QString& getDataFilePath() const { return dataFilePath; }
    const QString& getFolder() const { return folder; }
    const QString& getBaseName() const { return baseName; }
    const QString& getSuffix() const { return suffix; }
    const QString& getDataType() const { return dataType; }
    const QString& getSerial() const { return serial; }
    const QString& getChannelNameGiven() const { return channelName; }
    int getChannelIndex() const { return channelIndex; }
    bool isPerChannel() const { return perChannel; }
    bool getCanTranspose() const { return canTranspose; }
    bool isModified() const { return modified; }
    bool isRolling() const { return rolling; }
    // The data file holds exactly the records in memory (it may be rewritten).
    bool dataFileMatchesMemory() const { return fileMatchesMemory; }
    // The temporary folder of live files: the data folder + "Temp/".
    static QString tempFolder();

protected:
    TRecordList rawRecords;
    TRecordList processedRecords;
    int count = 0;
    QString source;
    double sourceDate = 0;
    QString dataFilePath;
    QString folder;
    QString baseName;
    QString suffix;
    QString channelName;
    QString dataType;
    QString serial;
    bool perChannel = false;
    int channelIndex = 0;
    TCalibration* calibration = nullptr;
    IDataDevice* device = nullptr;
    int recordSize = 0;
    TDataFormatCollection* formats = nullptr;
    TRecord headerSnapshot = nullptr;
    std::unique_ptr<TGraphCollection> graphs;
    TLineCollection* lines = nullptr;
    bool saved = true;
    bool canTranspose = true;
    bool modified = false;
    bool rolling = false;
    IDeviceProcessingFrame* processingFrame = nullptr;

private:
    void changed(); // graphs, then the data window
    void deleteFront(int keep);
    void trimToLimit();
    // A change of format: the records before it wait for the user's answer,
    // asked at once, or, inside a hand-over from a port, right after it, so
    // the line goes on being served while the question is open.
    void askAboutFormatChange();
    void queueFormatQuestion();
    static void askQueuedFormatQuestions();
    // What the user's save at a change of format put where, per set.
    struct EarlierSave {
        bool normal = false;     // the earlier records are in the chosen normal file (now the data file)
        bool transposed = false; // ... in the chosen transposed file
        bool written() const { return normal || transposed; }
    };
    // One save dialog for the sets; true when every set's earlier records
    // were written.
    static bool saveEarlierRecords(const QList<TDataSet*>& sets, std::vector<EarlierSave>& outcome);
    // After the answer: the records before the oldest change leave memory,
    // and the records of the new format leave their pending file for the
    // file they belong in now.
    void settleEarlierFormat(const EarlierSave& saved);
    void startLiveFileWith(const QString& pending, bool dropOldFile);
    bool appendPendingRecords(const QString& pending);
    QString freePendingFileName() const;
    void cropArrays(const TDataFormat* axisField, int from, int to);
    const char* cellOf(int index, const TDataFormat* field, int element) const;
    void appendComputedText(std::string& out, const TDataFormat* field) const;
    bool replaceFile(const QString& target, const std::string& content);
    bool appendToFile(const QString& fileName, const std::string& content, bool& existedBefore);
    bool fileIsInTempFolder(const QString& path) const;

    bool fileMatchesMemory = false; // the data file holds exactly the records in memory
    bool ownsLiveFile = false;      // this set created its live file in this run
    // Every record in memory was written to the file at dataFilePath by this
    // set (the file may hold more): only then may a save use that file.
    bool fileHoldsEveryRecord_ = false;
    bool reportedAppendFailure = false;
    bool leftForRecovery_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // outlives modal questions
    // Per change of format not yet answered: how many records at the front
    // of the lists came before it (deleting a record there counts it down),
    // and, in mode 0, the temporary file that holds the records from the
    // change on until the answer says where they belong. The data file keeps
    // exactly what it held at the change, so the answer can still send it,
    // or the new records, anywhere.
    struct FormatSplit {
        int at;
        QString pendingFile;
        bool pendingComplete = true; // every record meant for the pending file is in it
    };
    QList<FormatSplit> formatSplits_;
    QVariantList valueArrays_[2];
    int lastValueArray_ = 1;
};

// A list of data sets. What clearing or destroying it does depends on its
// ownership mode, fixed at construction.
class TDataCollection {
public:
    enum class Ownership {
        OwnsAll,   // the global list: deletes every set
        IconList,  // a device's or graph's list: deletes the sets no graph shows
        References // a plain list: never deletes a set
    };
    explicit TDataCollection(Ownership ownership);
    ~TDataCollection();
    TDataCollection(const TDataCollection&) = delete;
    TDataCollection& operator=(const TDataCollection&) = delete;

    Ownership ownership() const { return ownership_; }
    int count() const { return static_cast<int>(items_.size()); }
    TDataSet* at(int index) const { return index >= 0 && index < items_.size() ? items_.at(index) : nullptr; }
    TDataSet* operator[](int index) const { return at(index); }
    bool contains(const TDataSet* set) const { return items_.contains(const_cast<TDataSet*>(set)); }
    int indexOf(const TDataSet* set) const
    {
        return static_cast<int>(items_.indexOf(const_cast<TDataSet*>(set)));
    }
    void add(TDataSet* set);          // appends (once)
    bool remove(const TDataSet* set); // unlists, deletes nothing
    // A set being destroyed leaves every device's and graph's list.
    static void forgetSet(const TDataSet* set);
    QList<TDataSet*>::const_iterator begin() const { return items_.cbegin(); }
    QList<TDataSet*>::const_iterator end() const { return items_.cend(); }

    void clear();
    TDataSet* find(const QString& sourceName, const QString& serial, int channelIndex) const;
    TDataSet* findBySource(const QString& sourceName, int n) const;
    TDataSet* findByName(const QString& displayName) const;
    int recordCount() const; // the records of every set in the list
    bool hasUnsavedData() const;
    // The same, leaving out the records left for the recovery (TDataSet::isLeftForRecovery).
    bool hasUnsavedDataToOffer() const;
    bool hasRawCapture() const;
    // Save-all: one dialog per (base name, device); false when the user
    // cancelled or a save failed.
    bool save(bool all);
    // The question before data are discarded; false when the user cancelled
    // (or a save failed), and then nothing is cleared.
    bool promptSave();
    void addToGraph(IGraph* graph);
    void assign(const TDataCollection* other);
    // Sets whose records the user declined to save, for a road that then
    // did not let them go after all: those still listed are unsaved again.
    void keepDeclined(const QList<TDataSet*>& declined) const;

private:
    // The sets of the list with this base name (letter case ignored) and device.
    QList<TDataSet*> setsOf(const QString& baseName, const IDataDevice* device) const;

    Ownership ownership_;
    QList<TDataSet*> items_;
    // Expires with the list: a save's dialogs serve events, and one of them
    // may delete the list's owner (a device deleted in its Disconnect's save).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The global list of every data set (made by the desktop); null before.
extern TDataCollection* dataCollection;

} // namespace lumora
