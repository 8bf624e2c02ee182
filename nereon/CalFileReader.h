// Reader of sectioned calibration files: "[NAME]" header lines open sections,
// and callers fetch a section's lines by their position after the header.
#pragma once

#include <QString>

#include <string>
#include <unordered_map>
#include <vector>

namespace lumora {

class TCalFileReader {
public:
    // Reads the whole file at once, read-only, so that files on read-only
    // media or shared with other programs still load.
    explicit TCalFileReader(const QString& fileName);

    bool isOpen() const { return opened; }
    // "Cannot open file <name>" after a failed open, else empty.
    const QString& errorString() const { return error; }

    bool sectionExists(const QString& name) const;
    // Line positions from the first body line to the last non-empty one.
    int32_t sectionLineCount(const QString& name) const;
    // Line n after the header, or "" when missing, beyond the end or blank.
    // The pointer stays valid while the reader lives; never null.
    const char* readLine(const QString& name, int32_t n) const;
    // Line number in the file (1 for the first line) of position n after the
    // header, for messages; 0 when the section is missing.
    int32_t fileLineNumber(const QString& name, int32_t n) const;

private:
    struct THeadData {
        int32_t start = 0;
        int32_t end = 0;
    };

    void index();
    const THeadData* find(const QString& name) const;
    static std::string foldCase(const std::string& text);

    std::vector<std::string> lines;
    // Keyed by the case-folded name; the first section of a name wins.
    std::unordered_map<std::string, THeadData> sections;
    bool opened = false;
    QString error;
};

} // namespace lumora
