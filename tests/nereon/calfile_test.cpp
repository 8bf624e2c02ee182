// The sectioned calibration file reader: headers, bodies, blank lines, case,
// duplicates and read-only files.
#include "base/Global.h"
#include "nereon/CalFileReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumora;

namespace {

class CalFileReaderTest : public ::testing::Test {
protected:
    QString write(const QByteArray& content, const QString& name = QStringLiteral("test.cal"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    void TearDown() override
    {
        debugEnabled = false;
        setDebugSink({});
    }

    QTemporaryDir dir;
};

TEST_F(CalFileReaderTest, SectionsBodiesAndBlankLines)
{
    const QString path = write("before any header\n"
                               "[A] trailing text\n"
                               "a0\n"
                               "\n"
                               "a2\n"
                               "\n"
                               "\n"
                               "[A WAVE]\r\n"
                               "w0\r"
                               "   \r"
                               "[EMPTY]\n"
                               "\n"
                               "\n");
    TCalFileReader reader(path);
    ASSERT_TRUE(reader.isOpen());

    EXPECT_TRUE(reader.sectionExists(QStringLiteral("a")));
    EXPECT_TRUE(reader.sectionExists(QStringLiteral("A WAVE")));
    EXPECT_FALSE(reader.sectionExists(QStringLiteral("before any header")));

    // The blank line inside counts, the trailing ones do not.
    EXPECT_EQ(reader.sectionLineCount(QStringLiteral("A")), 3);
    EXPECT_STREQ(reader.readLine(QStringLiteral("A"), 0), "a0");
    EXPECT_STREQ(reader.readLine(QStringLiteral("A"), 1), "");
    EXPECT_STREQ(reader.readLine(QStringLiteral("A"), 2), "a2");
    EXPECT_STREQ(reader.readLine(QStringLiteral("A"), 3), "");

    // A line of blanks is a body line; CR and CR LF end lines too.
    EXPECT_EQ(reader.sectionLineCount(QStringLiteral("a wave")), 2);
    EXPECT_STREQ(reader.readLine(QStringLiteral("A WAVE"), 1), "   ");

    EXPECT_EQ(reader.sectionLineCount(QStringLiteral("EMPTY")), 0);
    EXPECT_STREQ(reader.readLine(QStringLiteral("EMPTY"), 0), "");
    EXPECT_EQ(reader.sectionLineCount(QStringLiteral("missing")), 0);
    EXPECT_STREQ(reader.readLine(QStringLiteral("missing"), 0), "");
    EXPECT_STREQ(reader.readLine(QStringLiteral("A"), -1), "");
}

TEST_F(CalFileReaderTest, WarningsGoToTheDebugLogOnlyWhenEnabled)
{
    const QString path = write("[ID]\nx\n\ny\n");
    QStringList logged;
    setDebugSink([&](const QString& line) { logged << line; });
    TCalFileReader reader(path);

    reader.readLine(QStringLiteral("NOPE"), 0);
    EXPECT_TRUE(logged.isEmpty());

    debugEnabled = true;
    EXPECT_STREQ(reader.readLine(QStringLiteral("NOPE"), 0), "");
    EXPECT_STREQ(reader.readLine(QStringLiteral("ID"), 1), "");
    EXPECT_STREQ(reader.readLine(QStringLiteral("ID"), 5), "");
    EXPECT_STREQ(reader.readLine(QStringLiteral("id"), 2), "y");
    EXPECT_EQ(logged,
        QStringList({QStringLiteral("Warning: Can not find cal file sectionNOPE"),
            QStringLiteral("Warning: Skipping blank line in cal file"),
            QStringLiteral("Warning: Attempting to read beyond end of cal file section")}));
}

TEST_F(CalFileReaderTest, DuplicateSectionNamesResolveToTheFirstInFileOrder)
{
    const QString path = write("[B]\nfirst\n[b]\nsecond\nmore\n[C]\nc\n");
    TCalFileReader reader(path);
    EXPECT_STREQ(reader.readLine(QStringLiteral("B"), 0), "first");
    EXPECT_EQ(reader.sectionLineCount(QStringLiteral("B")), 1);
    EXPECT_STREQ(reader.readLine(QStringLiteral("C"), 0), "c");
}

TEST_F(CalFileReaderTest, ReadOnlyFileInReadOnlyFolderLoads)
{
    const QString path = write("[ID]\nNX1\n");
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0555), 0);
    TCalFileReader reader(path);
    EXPECT_TRUE(reader.isOpen());
    EXPECT_STREQ(reader.readLine(QStringLiteral("ID"), 0), "NX1");
    chmod(dir.path().toLocal8Bit().constData(), 0755);
}

TEST_F(CalFileReaderTest, MissingFileFailsWithTheOpenError)
{
    const QString path = dir.filePath(QStringLiteral("absent.cal"));
    TCalFileReader reader(path);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.errorString(), QStringLiteral("Cannot open file ") + path);
    EXPECT_FALSE(reader.sectionExists(QStringLiteral("ID")));
    EXPECT_STREQ(reader.readLine(QStringLiteral("ID"), 0), "");
}

} // namespace
