/*
 * Loads a sectioned calibration file into memory as lines and answers lookups by section name and
 * position. The constructor splits the bytes into lines and then indexes them once. Each header
 * line "[NAME]" maps its case-folded name to its own line index and to the index of the last
 * non-empty line before the next header. Every later call works only on those two tables, so a
 * failed open leaves both empty and every lookup misses. Positions count from the line after the
 * header, blank lines included.
 */
#include "nereon/CalFileReader.h"

#include "base/Global.h"
#include "platform/RegularFile.h"

#include <QFile>

namespace lumora {

namespace {

// Splits at CR, LF or CR LF; a final line break adds no empty line.
std::vector<std::string> splitLines(const QByteArray& bytes)
{
    std::vector<std::string> result;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype begin = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        // Blank lines are kept as empty strings so positions after a header match the file's
        // lines: "a\r\n\r\nb" gives "a", "", "b".
        result.emplace_back(data + begin, data + i);
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        begin = i + 1;
    }
    if (begin < size)
        result.emplace_back(data + begin, data + size);
    return result;
}

// Static storage: the pointer readLine returns for a miss stays valid and is never null.
const char emptyLine[] = "";

} // namespace

TCalFileReader::TCalFileReader(const QString& fileName)
{
    QFile file;
    if (!openRegularFile(file, fileName)) {
        error = QStringLiteral("Cannot open file %1").arg(fileName);
        return;
    }
    lines = splitLines(file.readAll());
    opened = true;
    index();
}

std::string TCalFileReader::foldCase(const std::string& text)
{
    std::string folded(text);
    // Only ASCII letters fold; other bytes, including those of multi-byte characters, compare as
    // they are.
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

void TCalFileReader::index()
{
    THeadData* current = nullptr;
    THeadData repeated; // body of a repeated name: consumed, never looked up
    for (int32_t i = 0; i < static_cast<int32_t>(lines.size()); ++i) {
        const std::string& line = lines[static_cast<size_t>(i)];
        if (line.empty())
            continue;
        const size_t close = line.find(']');
        // Any line starting with '[' and holding a ']' is a header; the name is what lies between
        // the '[' and the first ']', and text after that is ignored.
        if (line[0] == '[' && close != std::string::npos) {
            auto [it, inserted] = sections.try_emplace(foldCase(line.substr(1, close - 1)), THeadData{i, i});
            // A repeated name keeps its first section in file order.
            repeated = THeadData{i, i};
            current = inserted ? &it->second : &repeated;
        } else if (current) {
            // Only non-empty lines reach here, so end is the last non-empty body line; lines
            // before the first header belong to no section.
            current->end = i;
        }
    }
}

const TCalFileReader::THeadData* TCalFileReader::find(const QString& name) const
{
    const auto it = sections.find(foldCase(name.toStdString()));
    return it == sections.end() ? nullptr : &it->second;
}

bool TCalFileReader::sectionExists(const QString& name) const
{
    return find(name) != nullptr;
}

int32_t TCalFileReader::sectionLineCount(const QString& name) const
{
    const THeadData* head = find(name);
    // E.g. a header at index 3 whose last non-empty body line is at 7 gives 4; a header with no
    // body gives 0.
    return head ? head->end - head->start : 0;
}

int32_t TCalFileReader::fileLineNumber(const QString& name, int32_t n) const
{
    const THeadData* head = find(name);
    // start is the header's 0-based index, so position n is index start+n+1, and one more gives
    // 1-based numbering.
    return head ? head->start + n + 2 : 0;
}

const char* TCalFileReader::readLine(const QString& name, int32_t n) const
{
    const THeadData* head = find(name);
    if (!head) {
        if (debugEnabled)
            debugLog(QStringLiteral("Warning: Can not find cal file section") + name);
        return emptyLine;
    }
    // Widened so that a huge n cannot overflow before the bound check.
    const int64_t index = int64_t(head->start) + n + 1;
    // end is always below lines.size(), so an index that passes this check stays in range.
    if (n < 0 || index > head->end) {
        if (debugEnabled)
            debugLog(QStringLiteral("Warning: Attempting to read beyond end of cal file section"));
        return emptyLine;
    }
    const std::string& line = lines[static_cast<size_t>(index)];
    if (line.empty()) {
        if (debugEnabled)
            debugLog(QStringLiteral("Warning: Skipping blank line in cal file"));
        return emptyLine;
    }
    return line.c_str();
}

} // namespace lumora
