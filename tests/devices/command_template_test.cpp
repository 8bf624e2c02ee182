// Command templates split into labels and parameters, joined back into a
// command line, and the help text looked up by topic.
#include "devices/CommandTemplate.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumora;

namespace {

struct TemplateCase {
    const char* commandTemplate;
    // Each field as "label" or "[parameter]".
    std::vector<const char*> fields;
};

std::vector<std::string> describe(const std::vector<TemplateField>& fields)
{
    std::vector<std::string> out;
    for (const TemplateField& field : fields)
        out.push_back(
            (field.hasEdit ? QLatin1Char('[') + field.text + QLatin1Char(']') : field.text).toStdString());
    return out;
}

TEST(CommandTemplate, SplitsIntoLabelsAndParameters)
{
    const TemplateCase cases[] = {
        {"PARAMS\r", {"PARAMS", "\r"}},
        {"ABC", {"ABC"}},
        {" word", {"", " ", "[word]"}},
        {"BAUD newrate [/Q]\r", {"BAUD", " ", "[newrate]", " ", "[[/Q]]", "\r"}},
        {"DATE,mm/dd/yy hh:mm:ss\r", {"DATE", ",", "[mm/dd/yy]", " ", "[hh:mm:ss]", "\r"}},
        {"COPY File1\\CON[:] File2\r", {"COPY", " ", "[File1\\CON[:]]", " ", "[File2]", "\r"}},
        {"LOG [AUTO/FIXED],Count [SEC],Average",
            {"LOG", " ", "[[AUTO/FIXED]]", ",", "[Count]", " ", "[[SEC]]", ",", "[Average]"}},
        {"START Command______________________________\r",
            {"START", " ", "[Command______________________________]", "\r"}},
        {"", {""}},
    };
    for (const TemplateCase& c : cases) {
        std::vector<std::string> expected(c.fields.begin(), c.fields.end());
        EXPECT_EQ(describe(parseCommandTemplate(c.commandTemplate)), expected) << c.commandTemplate;
    }
}

TEST(CommandTemplate, JoinsLabelsWithTypedValues)
{
    const auto baud = parseCommandTemplate("BAUD newrate [/Q]\r");
    EXPECT_EQ(joinCommandFields(baud, {"", "", "9600"}), QByteArray("BAUD 9600 \r"));

    const QByteArray autoParams
        = "AUTOPARAMS,SatValue,MinPeak,MaxSatPixels,MinPeakPixels,MaxAttempts,PreFilter\r";
    EXPECT_EQ(joinCommandFields(parseCommandTemplate(autoParams), {}), QByteArray("AUTOPARAMS,,,,,,\r"));
    EXPECT_EQ(joinCommandFields(parseCommandTemplate("PARAMS\r"), {}), QByteArray("PARAMS\r"));
}

class CommandHelpTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const QByteArray& contents)
    {
        const QString path = dir.filePath("help.txt");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }
};

TEST_F(CommandHelpTest, FindsTopicIgnoringCaseAndJoinsParagraphs)
{
    const QString path = write("/Other\r\nnot this\r\n/baud\r\nChanges the rate.\r\nFirst col\r\nruns on\r\n"
                               " indented\r\n\r\nlast\r\n/Next\r\nnot this either\r\n/BAUD\r\nagain\r\n");
    EXPECT_EQ(readCommandHelp(path, "Baud", "BAUD newrate\r").toStdString(),
        " Changes the rate.\r\n    First col runs on  indented\r\n    \r\n    last again\r\n   ");
}

TEST_F(CommandHelpTest, MissingTopicOrFileShowsTheTemplate)
{
    const QString path = write("/Baud \r\ntrailing blank in the header\r\n");
    EXPECT_EQ(
        readCommandHelp(path, "Baud", "BAUD newrate\r"), "Topic \"Baud\" not found->\r\nBAUD newrate\r");
    const QString missing = dir.filePath("none.txt");
    EXPECT_EQ(readCommandHelp(missing, "Baud", "X"),
        "Can't open \"" + missing + "\"\nTopic \"Baud\" not found->\r\nX");
}

TEST_F(CommandHelpTest, LongLinesArriveInPieces)
{
    const QByteArray longLine(200, 'a');
    const QString path = write("/T\r\n" + longLine + "\r\n");
    // The first 127 bytes are the section's first line (a break follows it).
    EXPECT_EQ(readCommandHelp(path, "T", ""), " " + QString(127, 'a') + "\r\n    " + QString(73, 'a'));
}

} // namespace
