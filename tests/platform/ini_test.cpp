#include "platform/IniFile.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

using lumora::IniFile;

namespace {

IniFile parse(const QByteArray& text)
{
    IniFile ini;
    ini.setText(text);
    return ini;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(IniFile, UnchangedDocumentsComeBackByteForByte)
{
    const QByteArray cases[] = {
        "", "[A]\r\nk=v\r\n", "[A]\nk=v\n\n[B]\nx=1\n",
        "[A]\rk=v\r[B]\rx=1\r", // lone CR, as data files end their lines
        "[A]\r\nk=v",           // no final line break
        "; preamble comment\r\n[A] trailing text\r\n  key = spaced value  \r\n; note=not a key\r\n\r\n",
        "[Nereon 1]\r\nName=M\xfcller \xb5W/cm\xb2\r\nRaw=\x80\x81\xfe\xff\r\n", // 8-bit ANSI bytes
        "[A]\r\nquoted=\"a b\"\r\nescaped=C:\\Data\\n\\\r\n",
        "\xEF\xBB\xBF[A]\r\nk=v\r\n", // saved as UTF-8 by Notepad
    };
    for (const QByteArray& text : cases)
        EXPECT_EQ(parse(text).text(), text) << text.toStdString();
}

TEST(IniFile, ReadsSectionsKeysAndValuesWhateverTheLineEnds)
{
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
        QByteArray text = "[First]|Alpha=1|Beta = two |[Second]|Gamma=3|";
        text.replace('|', lineEnd);
        const IniFile ini = parse(text);
        EXPECT_EQ(ini.sections(), (QStringList{"First", "Second"})) << lineEnd;
        EXPECT_EQ(ini.keys("First"), (QStringList{"Alpha", "Beta"}));
        EXPECT_EQ(ini.readString("first", "beta"), " two "); // value bytes exactly, blanks included
        EXPECT_EQ(ini.readInteger("SECOND", "gamma", 0), 3);
    }
}

TEST(IniFile, NamesMatchIgnoringAsciiCaseAndKeepTheirSpelling)
{
    IniFile ini = parse("[Lumora]\r\nsaveConfig=1\r\n");
    EXPECT_TRUE(ini.sectionExists("LUMORA"));
    EXPECT_TRUE(ini.valueExists("lumora", "SAVECONFIG"));
    ini.writeBool("LUMORA", "SaveConfig", false);
    EXPECT_EQ(ini.text(), "[Lumora]\r\nsaveConfig=0\r\n");
    // An ANSI name from a Windows file is found by its letters; only ASCII folds.
    const IniFile ansi = parse("[\xc4rger]\r\nk=v\r\n");
    EXPECT_EQ(ansi.readString(QString::fromUtf8("\xc3\x84rger"), "K"), "v");
    EXPECT_FALSE(ansi.sectionExists(QString::fromUtf8("\xc3\xa4rger")));
}

TEST(IniFile, FirstOfRepeatedNamesWins)
{
    IniFile ini = parse("[Header]\rSerial=111\rSerial=999\r[Data]\r1,2\r[Header]\rSerial=222\rDate=x\r");
    EXPECT_EQ(ini.sections(), (QStringList{"Header", "Data"}));
    EXPECT_EQ(ini.keys("Header"), (QStringList{"Serial"}));
    EXPECT_EQ(parse("\xEF\xBB\xBF[Lumora]\r\nsaveConfig=1\r\n").sections(), QStringList{"Lumora"});
    EXPECT_EQ(ini.readString("Header", "Serial"), "111");
    EXPECT_FALSE(ini.valueExists("Header", "Date"));
    ini.writeString("Header", "Serial", "333");
    EXPECT_EQ(ini.text(), "[Header]\rSerial=333\rSerial=999\r[Data]\r1,2\r[Header]\rSerial=222\rDate=x\r");
    ini.eraseSection("header");
    EXPECT_EQ(ini.text(), "[Data]\r1,2\r");
}

TEST(IniFile, TypedReadsFallBackToTheDefault)
{
    const IniFile ini = parse(
        "[S]\nint=42\nneg= -7 \nhalf=1.5\ncomma=1,5\nexp=2.5e-3\nword=abc\nempty=\nbig=99999999999\n");
    struct Case {
        const char* key;
        int integer;
        double real;
        bool flag;
    };
    const Case cases[] = {
        {"int", 42, 42.0, true},
        {"neg", -7, -7.0, true},
        {"half", -1, 1.5, false},  // not an integer: defaults
        {"comma", -1, 1.5, false}, // a comma-decimal locale wrote it
        {"exp", -1, 0.0025, false},
        {"word", -1, -1.0, false},
        {"empty", -1, -1.0, false},
        {"big", -1, 99999999999.0, false},
        {"missing", -1, -1.0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ini.readInteger("S", c.key, -1), c.integer) << c.key;
        EXPECT_DOUBLE_EQ(ini.readFloat("S", c.key, -1.0), c.real) << c.key;
        EXPECT_EQ(ini.readBool("S", c.key, false), c.flag) << c.key;
    }
    EXPECT_TRUE(ini.readBool("S", "missing", true));
}

TEST(IniFile, WritesNumbersLocaleFree)
{
    IniFile ini;
    ini.writeFloat("S", "a", 0.1);
    ini.writeFloat("S", "b", 1.0 / 3.0);
    ini.writeFloat("S", "c", -2.5e-12);
    ini.writeInteger("S", "d", -2147483647 - 1);
    ini.writeBool("S", "e", true);
    EXPECT_EQ(ini.text(), "[S]\r\na=0.1\r\nb=0.333333333333333\r\nc=-2.5e-12\r\nd=-2147483648\r\ne=1\r\n");
}

TEST(IniFile, NewKeysAndSectionsKeepTheLayout)
{
    IniFile ini = parse("[A]\nk=v\n\n[B]\n; only a comment\n");
    ini.writeString("a", "new", "1");
    ini.writeString("B", "x", "2");
    ini.writeString("C", "y", "3");
    EXPECT_EQ(ini.text(), "[A]\nk=v\nnew=1\n\n[B]\nx=2\n; only a comment\n\n[C]\ny=3\n");
}

TEST(IniFile, EightBitTextDecodesAsLatin1AndOurTextRoundTrips)
{
    IniFile ini = parse("[S]\r\nansi=M\xfcller\r\n");
    EXPECT_EQ(ini.readString("S", "ansi"), QString::fromUtf8("M\xc3\xbcller"));
    EXPECT_EQ(ini.readBytes("S", "ansi"), QByteArray("M\xfcller"));
    const QString path
        = QString::fromUtf8("/home/\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd/Lumora/Data/\xc3\xa9t\xc3\xa9");
    ini.writeString("S", "path", path);
    EXPECT_EQ(parse(ini.text()).readString("S", "path"), path);
    EXPECT_EQ(ini.readBytes("S", "ansi"), QByteArray("M\xfcller")); // neighbours untouched
}

TEST(IniFile, DeleteKeyAndEraseSection)
{
    IniFile ini = parse("[A]\nk=1\nK=2\nm=3\n[B]\nk=4\n");
    ini.deleteKey("a", "K");
    EXPECT_EQ(ini.text(), "[A]\nm=3\n[B]\nk=4\n");
    ini.eraseSection("missing");
    ini.eraseSection("A");
    EXPECT_EQ(ini.text(), "[B]\nk=4\n");
}

TEST(IniFile, SavesAtomicallyAndLoadsReadOnlyFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("desk.lum");
    const QString linkPath = dir.filePath("old-contents");
    writeAll(path, "[Lumora]\r\nWarning=old\r\n");
    // A hard link keeps the old inode: an in-place rewrite would change it too.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(linkPath).constData()), 0);

    IniFile ini(path);
    EXPECT_EQ(ini.readString("Lumora", "Warning"), "old");
    ini.writeString("Lumora", "Warning", "new");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readAll(path), "[Lumora]\r\nWarning=new\r\n");
    EXPECT_EQ(readAll(linkPath), "[Lumora]\r\nWarning=old\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind

    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    IniFile readOnly(path);
    EXPECT_EQ(readOnly.readString("Lumora", "Warning"), "new");

    IniFile missing(dir.filePath("none.lum"));
    EXPECT_TRUE(missing.sections().isEmpty());
    EXPECT_TRUE(missing.load());
    EXPECT_FALSE(IniFile().save()); // no file name
    EXPECT_FALSE(missing.saveAs(dir.filePath("no-such-folder/x.lum")));

    // A full disk: the save says so and the file keeps its earlier text.
    ini.writeString("Lumora", "Warning", QString(200, QLatin1Char('x')));
    {
        const lumora::test::FileSizeLimit fullDisk(16);
        ASSERT_TRUE(fullDisk.isActive());
        EXPECT_FALSE(ini.save());
    }
    EXPECT_EQ(readAll(path), "[Lumora]\r\nWarning=new\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// A large file lists its sections and keys in one pass. (Listing once compared
// every name with every earlier one: 100,000 sections took most of a minute.)
TEST(IniFile, ListsTheNamesOfALargeFileInOnePass)
{
    constexpr int count = 100000;
    QByteArray text;
    text.reserve(count * 40);
    for (int i = 0; i < count; ++i) {
        // Every tenth section repeats an earlier name in other letter case.
        text += i % 10 == 9 ? "[SECTION" + QByteArray::number(i - 9) + "]\r\n"
                            : "[Section" + QByteArray::number(i) + "]\r\n";
        text += "k=v\r\n";
    }
    text += "[Keys]\r\n";
    for (int i = 0; i < count; ++i)
        text += (i % 10 == 9 ? "KEY" + QByteArray::number(i - 9) : "key" + QByteArray::number(i)) + "=v\r\n";
    IniFile ini;
    ini.setText(text);

    const auto started = std::chrono::steady_clock::now();
    const QStringList sections = ini.sections();
    const QStringList keys = ini.keys("keys");
    const auto elapsed = std::chrono::steady_clock::now() - started;

    ASSERT_EQ(sections.size(), count / 10 * 9 + 1);
    EXPECT_EQ(sections.front(), "Section0");
    EXPECT_EQ(sections[9], "Section10") << "the repeated name is listed once";
    EXPECT_EQ(sections.back(), "Keys");
    ASSERT_EQ(keys.size(), count / 10 * 9);
    EXPECT_EQ(keys[9], "key10");
    // A bound far above the linear time, far below the old quadratic one.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}
