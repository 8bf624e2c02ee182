// Our own INI text reader and writer, for the desktop configuration file, data
// file headers and the settings store. Unlike QSettings it keeps the file as
// the user (or the Windows program) wrote it: section and key order, comments,
// spelling of names and the exact bytes of every value. Section and key names
// match without regard to ASCII letter case. When a name occurs twice, the
// first one in file order is the one read and written.
//
// Values are 8-bit bytes. readString() decodes a value as UTF-8 when it is
// valid UTF-8 and as Latin-1 otherwise (files written on Windows are 8-bit
// ANSI, whose letters are almost never valid UTF-8); writeString() stores
// UTF-8, so every text we write reads back unchanged and plain ASCII stays as
// the Windows program wrote it. readBytes()/writeBytes() give the raw bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace lumora {

struct FileFailure;

class IniFile {
public:
    IniFile() = default;
    // Loads the file when it exists; a missing file gives an empty document.
    explicit IniFile(const QString& fileName);

    const QString& fileName() const { return fileName_; }
    void setFileName(const QString& fileName) { fileName_ = fileName; }

    // Replaces the document with the file's contents. A missing file gives an
    // empty document and true; an unreadable one, or one that is no regular
    // file (never waited on), false (document emptied).
    bool load();
    // Writes the whole document atomically (temporary file, then rename).
    // `failure`, when given, says why a save failed.
    bool save(FileFailure* failure = nullptr) const;
    bool saveAs(const QString& fileName);

    // The document as text. Lines end as they did in the loaded text (the
    // first line break found), CR LF for a new document.
    void setText(const QByteArray& text);
    QByteArray text() const;
    void clear();

    // Section names in file order; a repeated name is listed once.
    QStringList sections() const;
    // Key names of a section in file order; a repeated key is listed once.
    QStringList keys(const QString& section) const;
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    QByteArray readBytes(
        const QString& section, const QString& key, const QByteArray& defaultValue = {}) const;
    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Decimal text, blanks around it allowed; anything else gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    // "." decimals whatever the locale, or a lone "," as a comma-decimal
    // locale wrote it; anything else gives the default.
    double readFloat(const QString& section, const QString& key, double defaultValue) const;
    // Any non-zero integer is true.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // Writing a key of a missing section appends the section at the end.
    void writeBytes(const QString& section, const QString& key, const QByteArray& value);
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeFloat(const QString& section, const QString& key, double value); // up to 15 significant digits
    void writeBool(const QString& section, const QString& key, bool value);    // "1" or "0"

    // Adds an empty section when none of that name exists.
    void addSection(const QString& section);
    // Removes every section of that name with all its lines.
    void eraseSection(const QString& section);
    // Removes every line of that key in the section.
    void deleteKey(const QString& section, const QString& key);

    // Names as the file encodes them (see above); exposed for callers that
    // compose raw bytes themselves.
    static QString decodeText(const QByteArray& bytes);
    static QByteArray encodeText(const QString& text);

private:
    // One line of a section body. Key lines keep the text before "=" as it was
    // written, so rewriting a value leaves the rest of the line untouched.
    struct Line {
        QByteArray raw;     // the whole line for non-key lines (comments, blanks)
        QByteArray keyPart; // text before "=", blanks included; empty for non-key lines
        QString key;        // keyPart without surrounding blanks, decoded
        QByteArray value;   // bytes after the first "="
        bool isKey = false;
    };
    struct Section {
        QByteArray header; // the header line as written
        QString name;      // decoded
        std::vector<Line> lines;
    };

    const Section* findSection(const QString& name) const;
    Section* findSection(const QString& name);
    static const Line* findKey(const Section& section, const QString& key);
    static Line* findKey(Section& section, const QString& key);
    const QByteArray* findValue(const QString& section, const QString& key) const;

    QString fileName_;
    std::vector<Line> preamble_; // lines before the first section
    std::vector<Section> sections_;
    QByteArray lineEnd_ = "\r\n";
    bool finalLineEnd_ = true; // false when the loaded text ended without a line break
    QByteArray byteOrderMark_; // kept as found (a file saved by Notepad as UTF-8 has one)
};

} // namespace lumora
