#include "platform/IniFile.h"

#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <fmt/format.h>

#include <utility>

namespace lumora {

namespace {

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

// Names match without regard to ASCII letter case; other letters must be equal.
// Names are compared decoded, so an ANSI "\xfc" in a Windows file matches "ü".
bool sameName(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    return true;
}

// The name as `sameName` compares it: ASCII letters lowered, others as they are.
QString foldName(const QString& name)
{
    QString folded = name;
    for (QChar& c : folded)
        c = QChar(asciiLower(c.unicode()));
    return folded;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimBlanks(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool isComment(const QByteArray& trimmed)
{
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// A header is "[" name "]" with optional blanks before it and any text after it.
bool parseHeader(const QByteArray& line, QByteArray& name)
{
    const QByteArray trimmed = trimBlanks(line);
    if (!trimmed.startsWith('['))
        return false;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return false;
    name = trimBlanks(trimmed.mid(1, close - 1));
    return true;
}

} // namespace

IniFile::IniFile(const QString& fileName) : fileName_(fileName)
{
    load();
}

void IniFile::clear()
{
    preamble_.clear();
    sections_.clear();
    lineEnd_ = "\r\n";
    finalLineEnd_ = true;
    byteOrderMark_.clear();
}

bool IniFile::load()
{
    clear();
    if (!QFile::exists(fileName_))
        return true;
    QFile file;
    if (!openRegularFile(file, fileName_))
        return false;
    setText(file.readAll());
    return true;
}

bool IniFile::save(FileFailure* failure) const
{
    if (fileName_.isEmpty())
        return false;
    // Every write is checked: a full disk keeps the earlier file whole.
    return replaceFileContents(fileName_, text(), failure);
}

bool IniFile::saveAs(const QString& fileName)
{
    fileName_ = fileName;
    return save();
}

void IniFile::setText(const QByteArray& text)
{
    clear();
    bool lineEndSeen = false;
    std::vector<Line>* target = &preamble_;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    if (text.startsWith("\xEF\xBB\xBF")) {
        byteOrderMark_ = text.left(3);
        pos = 3;
    }
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        const QByteArray raw = text.mid(pos, end - pos);
        // CR LF, CR and LF each end a line.
        qsizetype next = end;
        if (next < size) {
            const qsizetype breakLength
                = (text[next] == '\r' && next + 1 < size && text[next + 1] == '\n') ? 2 : 1;
            if (!lineEndSeen) {
                lineEnd_ = text.mid(next, breakLength);
                lineEndSeen = true;
            }
            next += breakLength;
        } else {
            finalLineEnd_ = false;
        }
        pos = next;

        QByteArray name;
        if (parseHeader(raw, name)) {
            sections_.push_back(Section{raw, decodeText(name), {}});
            target = &sections_.back().lines;
            continue;
        }
        Line line;
        line.raw = raw;
        const QByteArray trimmed = trimBlanks(raw);
        const qsizetype equals = raw.indexOf('=');
        if (equals > 0 && !isComment(trimmed)) {
            line.keyPart = raw.left(equals);
            line.key = decodeText(trimBlanks(line.keyPart));
            line.value = raw.mid(equals + 1);
            line.isKey = !line.key.isEmpty();
        }
        target->push_back(std::move(line));
    }
}

QByteArray IniFile::text() const
{
    QByteArray out = byteOrderMark_;
    bool first = true;
    auto append = [&](const QByteArray& line) {
        if (!first)
            out += lineEnd_;
        out += line;
        first = false;
    };
    auto appendLines = [&](const std::vector<Line>& lines) {
        for (const Line& line : lines)
            append(line.isKey ? line.keyPart + '=' + line.value : line.raw);
    };
    appendLines(preamble_);
    for (const Section& section : sections_) {
        append(section.header);
        appendLines(section.lines);
    }
    if (!first && finalLineEnd_)
        out += lineEnd_;
    return out;
}

QString IniFile::decodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

QByteArray IniFile::encodeText(const QString& text)
{
    return text.toUtf8();
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    for (const Section& section : sections_)
        if (sameName(section.name, name))
            return &section;
    return nullptr;
}

IniFile::Section* IniFile::findSection(const QString& name)
{
    return const_cast<Section*>(std::as_const(*this).findSection(name));
}

const IniFile::Line* IniFile::findKey(const Section& section, const QString& key)
{
    for (const Line& line : section.lines)
        if (line.isKey && sameName(line.key, key))
            return &line;
    return nullptr;
}

IniFile::Line* IniFile::findKey(Section& section, const QString& key)
{
    return const_cast<Line*>(findKey(std::as_const(section), key));
}

const QByteArray* IniFile::findValue(const QString& section, const QString& key) const
{
    const Section* found = findSection(section);
    if (!found)
        return nullptr;
    const Line* line = findKey(*found, key);
    return line ? &line->value : nullptr;
}

QStringList IniFile::sections() const
{
    // One pass with a set of the names seen: a large file is listed in linear time.
    QStringList names;
    QSet<QString> seen;
    for (const Section& section : sections_) {
        if (const QString folded = foldName(section.name); !seen.contains(folded)) {
            seen.insert(folded);
            names << section.name;
        }
    }
    return names;
}

QStringList IniFile::keys(const QString& sectionName) const
{
    QStringList names;
    const Section* section = findSection(sectionName);
    if (!section)
        return names;
    QSet<QString> seen;
    for (const Line& line : section->lines) {
        if (!line.isKey)
            continue;
        if (const QString folded = foldName(line.key); !seen.contains(folded)) {
            seen.insert(folded);
            names << line.key;
        }
    }
    return names;
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return findValue(section, key) != nullptr;
}

QByteArray IniFile::readBytes(
    const QString& section, const QString& key, const QByteArray& defaultValue) const
{
    const QByteArray* value = findValue(section, key);
    return value ? *value : defaultValue;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const QByteArray* value = findValue(section, key);
    return value ? decodeText(*value) : defaultValue;
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    const QByteArray* value = findValue(section, key);
    if (!value)
        return defaultValue;
    bool ok = false;
    const int number = trimBlanks(*value).toInt(&ok, 10);
    return ok ? number : defaultValue;
}

double IniFile::readFloat(const QString& section, const QString& key, double defaultValue) const
{
    const QByteArray* value = findValue(section, key);
    if (!value)
        return defaultValue;
    bool ok = false;
    QByteArray text = trimBlanks(*value);
    // Files saved under a comma-decimal locale hold "0,25": one comma and no
    // point is read as the decimal separator.
    if (text.count(',') == 1 && !text.contains('.'))
        text.replace(',', '.');
    const double number = text.toDouble(&ok); // locale-free by definition
    return ok ? number : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::addSection(const QString& sectionName)
{
    if (findSection(sectionName))
        return;
    // Sections are kept apart by a blank line, as the Windows program wrote them.
    std::vector<Line>& tail = sections_.empty() ? preamble_ : sections_.back().lines;
    const bool documentEmpty = sections_.empty() && preamble_.empty();
    const bool endsBlank = !tail.empty() && !tail.back().isKey && trimBlanks(tail.back().raw).isEmpty();
    if (!documentEmpty && !endsBlank)
        tail.push_back(Line{});
    sections_.push_back(Section{'[' + encodeText(sectionName) + ']', sectionName, {}});
}

void IniFile::writeBytes(const QString& sectionName, const QString& keyName, const QByteArray& value)
{
    addSection(sectionName);
    Section& section = *findSection(sectionName);
    if (Line* line = findKey(section, keyName)) {
        line->value = value;
        return;
    }
    // A new key goes after the section's last key, ahead of trailing blank lines.
    auto insertAt = section.lines.begin();
    for (auto it = section.lines.begin(); it != section.lines.end(); ++it)
        if (it->isKey)
            insertAt = it + 1;
    Line line;
    line.keyPart = encodeText(keyName);
    line.key = keyName;
    line.value = value;
    line.isKey = true;
    section.lines.insert(insertAt, std::move(line));
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    writeBytes(section, key, encodeText(value));
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeBytes(section, key, QByteArray::number(value));
}

void IniFile::writeFloat(const QString& section, const QString& key, double value)
{
    writeBytes(section, key, QByteArray::fromStdString(fmt::format("{:.15g}", value)));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeBytes(section, key, value ? "1" : "0");
}

void IniFile::eraseSection(const QString& sectionName)
{
    std::erase_if(sections_, [&](const Section& section) { return sameName(section.name, sectionName); });
}

void IniFile::deleteKey(const QString& sectionName, const QString& keyName)
{
    for (Section& section : sections_)
        if (sameName(section.name, sectionName)) {
            std::erase_if(
                section.lines, [&](const Line& line) { return line.isKey && sameName(line.key, keyName); });
            return; // only the first section of a name is ever read or written
        }
}

} // namespace lumora
