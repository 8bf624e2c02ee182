// Field descriptors: what the bytes of a data set's record blocks mean.
//
// A data set keeps its records as untyped blocks. Its subclass describes the
// block once, in its constructor, with an ordered list of TDataFormat
// descriptors; every generic reader (record operations, file writers, the data
// grid, the graphs) goes through that list.
//
// Cells of a record block:
// - scalar cells hold the value at `offset`;
// - a text cell (type varText) holds a `QString*` made with `new QString`;
//   neighbouring records may point to the same object;
// - an array cell (dfAxisArray or dfValueArray) holds a `float*` made with
//   `new float[n]` (n = the record's point count), or null. Axis arrays may be
//   shared by neighbouring records, value arrays belong to one record.
// Text and array cells are pointer sized, so descriptor offsets coincide with
// the members of the subclass's record structure under natural alignment.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace lumora {

class TDataSet;

// Value type codes (the chart's Variant type codes).
enum TDataType : uint16_t {
    varEmpty = 0,     // computed field, nothing stored
    varSmallint = 2,  // signed 16-bit
    varInteger = 3,   // signed 32-bit
    varSingle = 4,    // 32-bit float
    varDouble = 5,    // 64-bit float
    varShortInt = 16, // signed 8-bit, printed as one character
    varWord = 18,     // unsigned 16-bit
    varLongWord = 19, // unsigned 32-bit
    varText = 256,    // text cell: QString*
};

// Role flags of a field.
enum TDataFlag : uint32_t {
    dfAxisArray = 0x1,
    dfValueArray = 0x2,
    dfDateTime = 0x4,
    dfHeader = 0x100,
    dfColumn = 0x200,
    dfProgramVersion = 0x10000,
    dfTimeFormat = 0x20000,
    dfFileCreationDate = 0x40000,
    dfDataSource = 0x80000,
    dfDataSourceDate = 0x100000,
    dfCalibrationDate = 0x200000,
    dfDataType = 0x400000,
};
inline constexpr uint32_t dfArray = dfAxisArray | dfValueArray;
inline constexpr uint32_t dfComputed = 0x7F0000; // bits 16 to 22

// A printf format for one floating-point value, parsed once so that values are
// formatted without parsing the format again (the data files hold millions).
class TPrintFormat {
public:
    TPrintFormat() = default;
    explicit TPrintFormat(const char* format);

    // Appends the value as printf(format, value) would print it.
    void append(std::string& out, double value) const;
    std::string format(double value) const;
    // The quick form for long runs of values: writes the text at p and
    // returns its end. Only for a fast format (isFast), which never needs
    // more than maxFastLength() characters.
    char* write(char* p, double value) const;
    bool isFast() const { return fast_; }
    size_t maxFastLength() const { return 400 + prefix_.size() + suffix_.size(); }
    bool isEmpty() const { return text_.empty(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    // The fast path covers "%[.N][l](f|F|e|E|g|G)" with literal text around it;
    // anything else (flags, width, several conversions) goes through snprintf.
    bool fast_ = false;
    std::string prefix_;
    std::string suffix_;
    int precision_ = 6;
    char conversion_ = 'f';
    char lower_ = 'f';
    bool upper_ = false;
};

class TDataFormat {
public:
    // Places the field at the running offset (naturally aligned to its size)
    // and advances the running offset past it.
    TDataFormat(const QString& name, const QString& units, uint16_t type, const char* printFormat,
        uint32_t flags, TDataSet* owner, int& runningOffset);
    // Places the field at a given offset (e.g. offsetof a record member); the
    // running offset becomes at least the end of the field.
    TDataFormat(const QString& name, const QString& units, uint16_t type, const char* printFormat,
        uint32_t flags, TDataSet* owner, int& runningOffset, int fixedOffset);
    TDataFormat(const TDataFormat&) = delete;
    TDataFormat& operator=(const TDataFormat&) = delete;

    const QString& getDataName() const { return name; }
    bool isStored() const { return (flags & dfComputed) == 0; }
    bool isArray() const { return (flags & dfArray) != 0; }
    bool isAxisArray() const { return (flags & dfAxisArray) != 0; }
    bool isValueArray() const { return (flags & dfValueArray) != 0; }
    bool isText() const { return type == varText; }
    bool has(uint32_t flag) const { return (flags & flag) != 0; }

    // Byte size of a cell of the given type (not counting array cells).
    static int cellSize(uint16_t type);

    QString name;
    QString units;
    uint16_t type = varEmpty;
    const char* printFormat = ""; // not owned
    uint32_t flags = 0;
    int32_t offset = 0;
    int32_t size = 0;
    TDataSet* owner = nullptr;
    TPrintFormat print; // printFormat, parsed

private:
    void place(int& runningOffset, int fixedOffset);
};

// The ordered descriptors of one data set; owns them.
class TDataFormatCollection {
public:
    TDataFormatCollection() = default;
    ~TDataFormatCollection();
    TDataFormatCollection(const TDataFormatCollection&) = delete;
    TDataFormatCollection& operator=(const TDataFormatCollection&) = delete;

    TDataFormat* addFormat(const QString& name, const QString& units, uint16_t type, const char* printFormat,
        uint32_t flags, TDataSet* owner, int& runningOffset);
    TDataFormat* addFormat(const QString& name, const QString& units, uint16_t type, const char* printFormat,
        uint32_t flags, TDataSet* owner, int& runningOffset, int fixedOffset);

    // First descriptor of that name, letter case ignored; null when none.
    TDataFormat* findFormat(const QString& name) const;

    int count() const { return static_cast<int>(formats_.size()); }
    // Null outside [0, count).
    TDataFormat* at(int index) const;
    TDataFormat* operator[](int index) const { return at(index); }
    int indexOf(const TDataFormat* format) const;
    const QStringList& names() const { return names_; }

    QList<TDataFormat*>::const_iterator begin() const { return formats_.cbegin(); }
    QList<TDataFormat*>::const_iterator end() const { return formats_.cend(); }

private:
    TDataFormat* append(TDataFormat* format);

    QList<TDataFormat*> formats_;
    QStringList names_;
    QHash<QString, int> byFoldedName_; // first index of each name, case folded
};

} // namespace lumora
