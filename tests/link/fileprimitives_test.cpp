#include "link/FilePrimitives.h"

#include "support/ScriptedDialogs.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;
using lumora::test::DialogsGuard;
using lumora::test::ScriptedDialogs;

namespace {

class FilePrimitives : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    void writeRaw(const char* name, const QByteArray& bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray readRaw(const char* name)
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    ScriptedDialogs boxes;
    DialogsGuard guard{boxes};
};

// Reads lines with the given limit until the end of the file.
QList<QByteArray> readLines(const QString& fileName, int limit)
{
    int handle = invalidHandle;
    QList<QByteArray> lines;
    if (!openFileRead(handle, fileName))
        return lines;
    char buffer[300];
    for (;;) {
        int count = limit;
        if (!readFileLine(handle, buffer, count) || count == 0)
            break;
        lines << QByteArray(buffer, count);
    }
    closeFile(handle);
    return lines;
}

} // namespace

TEST_F(FilePrimitives, ReadFileLineCases)
{
    struct Case {
        QByteArray content;
        int limit;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        {"abc\r\nde", 255, {"abc\r", "\n", "de"}}, // CR LF: the LF comes first in the next call
        {"abc\n\rx\r", 255, {"abc\n", "\r", "x\r"}},
        {"last line", 255, {"last line"}}, // no line end: no extra byte
        {"abcdef\r", 4, {"abcd", "ef\r"}}, // the limit cuts the line
        {"", 255, {}},
    };
    for (const Case& c : cases) {
        writeRaw("lines.txt", c.content);
        EXPECT_EQ(readLines(path("lines.txt"), c.limit), c.lines) << c.content.toStdString();
    }
    EXPECT_TRUE(boxes.messages().empty());
}

TEST_F(FilePrimitives, HandleWritesWithExactLineEnds)
{
    int handle = invalidHandle;
    ASSERT_TRUE(openFileWrite(handle, path("out.txt")));
    EXPECT_TRUE(writeFileString(handle, "head "));
    EXPECT_TRUE(writeFileKeyValue(handle, QStringLiteral("Serial="), QStringLiteral("0042")));
    EXPECT_TRUE(writeFileBytes(handle, "\x00\xff", 2));
    EXPECT_TRUE(writeFileBytes(handle, "", 0));
    EXPECT_TRUE(closeFile(handle));
    EXPECT_EQ(handle, invalidHandle);
    EXPECT_EQ(readRaw("out.txt"), QByteArray("head Serial=0042\r\n\x00\xff", 20));

    // Writing again truncates.
    ASSERT_TRUE(openFileWrite(handle, path("out.txt")));
    EXPECT_TRUE(writeFileString(handle, "x"));
    closeFile(handle);
    EXPECT_EQ(readRaw("out.txt"), "x");
}

TEST_F(FilePrimitives, ReadFileBytesReportsTheEnd)
{
    writeRaw("bytes.bin", QByteArray("\x01\x02\x03", 3));
    int handle = invalidHandle;
    ASSERT_TRUE(openFileRead(handle, path("bytes.bin")));
    char buffer[8];
    int count = 8;
    EXPECT_TRUE(readFileBytes(handle, buffer, count));
    EXPECT_EQ(count, 3);
    count = 8;
    EXPECT_TRUE(readFileBytes(handle, buffer, count));
    EXPECT_EQ(count, 0);
    closeFile(handle);
}

// Opening never waits: a FIFO without a writer opens at once and reads as
// ended, where a plain opening would wait for a writer for ever.
TEST_F(FilePrimitives, OpeningAFifoDoesNotWaitForAWriter)
{
    const QByteArray name = QFile::encodeName(path("fifo"));
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    std::atomic<bool> returned{false};
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        // An opening still waiting after a generous while is let go, so the
        // test fails instead of hanging.
        for (int i = 0; i < 500 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (returned)
            return;
        released = true;
        const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    });
    int handle = invalidHandle;
    const bool opened = openFileRead(handle, path("fifo"));
    returned = true;
    releaser.join();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(released);
    char byte = 0;
    int count = 1;
    EXPECT_TRUE(readFileBytes(handle, &byte, count));
    EXPECT_EQ(count, 0);
    closeFile(handle);
}

TEST_F(FilePrimitives, FailuresShowTheSystemErrorBox)
{
    int handle = invalidHandle;
    EXPECT_FALSE(openFileRead(handle, path("missing.txt")));
    EXPECT_EQ(handle, invalidHandle);
    EXPECT_EQ(openStdFile(path("no/such/folder/x.raw"), true), nullptr);
    ASSERT_EQ(boxes.messages().size(), 2u);
    for (const auto& shown : boxes.messages()) {
        EXPECT_EQ(shown.caption, "System Error: Could Not Open File");
        EXPECT_TRUE(shown.text.startsWith("Error# 2: No such file or directory")) << shown.text.toStdString();
        EXPECT_EQ(shown.icon, MessageIcon::Information);
        EXPECT_EQ(shown.buttons, ButtonsOk);
    }
    // The file a capture was to go to is named.
    EXPECT_EQ(
        boxes.messages().back().text, "Error# 2: No such file or directory\n" + path("no/such/folder/x.raw"));

    // A read on a descriptor open for writing fails with its own caption.
    ASSERT_TRUE(openFileWrite(handle, path("w.txt")));
    char buffer[4];
    int count = 4;
    EXPECT_FALSE(readFileBytes(handle, buffer, count));
    EXPECT_EQ(boxes.messages().back().caption, "System Error: Could Not Read From File");
    closeFile(handle);
}

TEST_F(FilePrimitives, CloseForgetsTheDescriptorOnce)
{
    int handle = invalidHandle;
    ASSERT_TRUE(openFileWrite(handle, path("c.txt")));
    EXPECT_TRUE(closeFile(handle));
    EXPECT_EQ(handle, invalidHandle);
    EXPECT_TRUE(closeFile(handle)); // already closed: nothing to do

    handle = 1'000'000; // never open: close fails, and the variable is cleared anyway
    EXPECT_FALSE(closeFile(handle));
    EXPECT_EQ(handle, invalidHandle);
}

TEST_F(FilePrimitives, BufferedFiles)
{
    FILE* stream = openStdFile(path("s.raw"), false);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(writeStdFileKeyValue(stream, QStringLiteral("Serial="), QStringLiteral("17")));
    EXPECT_TRUE(writeStdFileString(stream, "ab"));
    EXPECT_TRUE(writeStdFileAnsi(stream, QStringLiteral("\u00b5m")));
    EXPECT_TRUE(writeStdFileChar(stream, 0));
    EXPECT_TRUE(writeStdFile(stream, "\r\n", 2));
    EXPECT_TRUE(closeStdFile(stream));
    EXPECT_EQ(readRaw("s.raw"), QByteArray("Serial=17\rab\xb5m\x00\r\n", 17));

    // Append keeps what is there; "w+b" truncates.
    stream = openStdFile(path("s.raw"), true);
    ASSERT_NE(stream, nullptr);
    writeStdFileString(stream, "+");
    closeStdFile(stream);
    EXPECT_TRUE(readRaw("s.raw").endsWith("\r\n+"));
    stream = openStdFile(path("s.raw"), false);
    closeStdFile(stream);
    EXPECT_EQ(readRaw("s.raw"), "");
    EXPECT_FALSE(closeStdFile(nullptr));
}
