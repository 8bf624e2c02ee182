/*
 * Splits a command template into fixed-text and parameter fields by the class of each byte, joins
 * typed values back into command bytes, and reads one topic's section from a plain-text help file.
 * parseCommandTemplate and joinCommandFields work as a pair: field i of the parse is matched with
 * values[i] in the join, so values must be indexed by field position.
 */
#include "devices/CommandTemplate.h"

#include "link/CommandClasses.h"
#include "platform/RegularFile.h"

#include <QFile>

namespace lumora {

namespace {

enum class ByteClass { Delimiter, Name, Neutral };

ByteClass classify(uint8_t b)
{
    // Delimiters are control bytes, space through the apostrophe, the comma, ; through @, and DEL;
    // A through ~ are name bytes; digits, ()*+-./: and bytes above 127 are neutral and stay in
    // whichever run they fall in.
    if (b <= 39 || b == 44 || (b >= 59 && b <= 64) || b == 127)
        return ByteClass::Delimiter;
    if (b >= 65 && b <= 126)
        return ByteClass::Name;
    return ByteClass::Neutral;
}

// One line as a 128-byte fgets would read it: at most 127 bytes, through the
// first LF; a longer line arrives in pieces.
bool readHelpLine(QFile& file, QByteArray& line)
{
    line.clear();
    char c = 0;
    while (line.size() < 127 && file.getChar(&c)) {
        line.append(c);
        if (c == '\n')
            break;
    }
    if (line.isEmpty())
        return false;
    while (!line.isEmpty() && (line.endsWith('\r') || line.endsWith('\n')))
        line.chop(1);
    return true;
}

} // namespace

std::vector<TemplateField> parseCommandTemplate(const QByteArray& commandTemplate)
{
    std::vector<TemplateField> fields;
    const int length = static_cast<int>(commandTemplate.size());
    // Starting inside a name run makes the first delimiter close the command word as a label, and
    // a template that starts with a delimiter gets an empty first field.
    bool inNameRun = true;
    bool firstField = true;
    int runStart = 0;
    const auto add = [&](int end, bool withEdit) {
        fields.push_back({commandTemplate.mid(runStart, end - runStart), withEdit});
    };
    for (int pos = 0; pos <= length; ++pos) {
        // The position past the last byte counts as a delimiter.
        const ByteClass kind
            = pos == length ? ByteClass::Delimiter : classify(static_cast<uint8_t>(commandTemplate[pos]));
        // A name run becomes an edit field when a delimiter or the end closes it, and a delimiter
        // run becomes a label when a name byte or the end closes it: "BAUD newrate\r" gives
        // "BAUD", " ", "newrate" with an edit, then "\r".
        if (kind == ByteClass::Delimiter) {
            if (inNameRun) {
                add(pos, !firstField);
                firstField = false;
                runStart = pos;
            } else if (pos == length) {
                add(pos, false);
            }
            inNameRun = false;
        } else if (kind == ByteClass::Name) {
            if (!inNameRun) {
                add(pos, false);
                runStart = pos;
            }
            inNameRun = true;
        }
    }
    return fields;
}

QByteArray joinCommandFields(const std::vector<TemplateField>& fields, const std::vector<QByteArray>& values)
{
    QByteArray bytes;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].hasEdit)
            bytes += fields[i].text;
        else if (i < values.size())
            bytes += values[i];
    }
    return bytes;
}

QString getTemplateText(const TCommand* command)
{
    return command ? QString::fromLatin1(command->bytes()) : QString();
}

QString readCommandHelp(const QString& helpPath, const QString& topic, const QString& templateText)
{
    QString text;
    bool found = false;
    QFile file;
    if (!openRegularFile(file, helpPath)) {
        text = QStringLiteral("Can't open \"") + helpPath + QStringLiteral("\"\n");
    } else {
        bool inSection = false;
        bool firstLine = false;
        QByteArray line;
        while (readHelpLine(file, line)) {
            if (inSection) {
                if (line.startsWith('/')) {
                    // This line ends the section and is not read as a header.
                    inSection = false;
                    continue;
                }
                text += QLatin1Char(' ') + QString::fromLatin1(line);
                // Only the section's first line, lines starting with a space and empty lines are
                // followed by a break; other lines run on after a single space.
                if (firstLine || line.startsWith(' ') || line.isEmpty())
                    text += QStringLiteral("\r\n   ");
                firstLine = false;
            } else if (line.startsWith('/')
                && QString::fromLatin1(line.mid(1)).compare(topic, Qt::CaseInsensitive) == 0) {
                inSection = found = firstLine = true;
            }
        }
        // A read error discards what was found, so the not-found line and the template follow the
        // error text.
        if (file.error() != QFileDevice::NoError) {
            text += QLatin1Char('\n') + file.errorString();
            found = false;
        }
    }
    if (!found)
        text += QStringLiteral("Topic \"") + topic + QStringLiteral("\" not found->\r\n") + templateText;
    return text;
}

} // namespace lumora
