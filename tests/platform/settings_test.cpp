/*
 * Tests for SettingsStore, which keeps a tree of backslash-separated keys holding typed values in
 * an INI file, and for IniFile, which the tests use to write raw tagged values such as "sz:" and
 * "dword:" as another program would. The fixture points the user and machine files into a fresh
 * temporary directory through environment variables before any store is built. Tests cover type
 * round-trips, case-insensitive key and value names, the key tree, the read-only machine root,
 * batched updates and concurrent writers. The two-process test starts this same executable again,
 * and a global environment makes that child write and exit before any test runs.
 */
#include "platform/IniFile.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using lumora::IniFile;
using lumora::SettingsRoot;
using lumora::SettingsStore;
using lumora::SettingsType;

namespace {

// Key path shared by most tests; a leading backslash makes it absolute.
constexpr char desktopKey[] = "\\Software\\Tervane\\Lumora\\110\\LumDesktop";
// Each of the three writers (two children and the parent) writes this many distinct names, so the
// shared key should end with 3 × 60 = 180 values.
constexpr int valuesPerWriter = 60;

// Each test gets its own user and machine files.
class Settings : public ::testing::Test {
protected:
    // The overwrite flag 1 replaces the paths left by the previous test; this must run before a
    // test body builds its first SettingsStore. The "user" subdirectory does not exist yet, so a
    // test can check that only a write creates the file.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        setenv("LUMORA_SETTINGS_FILE", QFile::encodeName(userFile()).constData(), 1);
        setenv("LUMORA_MACHINE_SETTINGS_FILE", QFile::encodeName(machineFile()).constData(), 1);
    }
    QString userFile() const { return dir_.filePath("user/settings.ini"); }
    QString machineFile() const { return dir_.filePath("machine.ini"); }

    // Removed with its contents when the fixture is destroyed, so no test sees another's files.
    QTemporaryDir dir_;
};

} // namespace

TEST_F(Settings, ValuesKeepTheirType)
{
    SettingsStore store;
    ASSERT_TRUE(store.openKey(desktopKey, true));
    ASSERT_TRUE(store.writeString("INIFile", "/data/Config/Default.lum"));
    ASSERT_TRUE(store.writeInteger("ViewStyle", 3));
    ASSERT_TRUE(store.writeFloat("Left", 0.1 + 0.2));
    ASSERT_TRUE(store.writeBool("Visible", true));
    ASSERT_TRUE(store.writeBinary("Blob", QByteArray("\x00\xff\x10", 3)));

    struct Case {
        const char* name;
        SettingsType type;
    };
    // Each name must report exactly this type, and only the matching typed read succeeds. A bool
    // is stored as an Integer, so readBool and readInteger both succeed on "Visible" and on
    // "ViewStyle". "Missing" was never written, so it reports None and every read is empty.
    const Case cases[] = {
        {"INIFile", SettingsType::String},
        {"ViewStyle", SettingsType::Integer},
        {"Left", SettingsType::Double},
        {"Visible", SettingsType::Integer},
        {"Blob", SettingsType::Binary},
        {"Missing", SettingsType::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.valueType(c.name), c.type) << c.name;
        EXPECT_EQ(store.readString(c.name).has_value(), c.type == SettingsType::String) << c.name;
        EXPECT_EQ(store.readInteger(c.name).has_value(), c.type == SettingsType::Integer) << c.name;
        EXPECT_EQ(store.readBool(c.name).has_value(), c.type == SettingsType::Integer) << c.name;
        EXPECT_EQ(store.readFloat(c.name).has_value(), c.type == SettingsType::Double) << c.name;
        EXPECT_EQ(store.readBinary(c.name).has_value(), c.type == SettingsType::Binary) << c.name;
    }
    // A second store (as a restarted program would) reads the same values.
    SettingsStore again;
    // The path and the value name in the next line differ in case from how they were written, yet
    // both resolve.
    ASSERT_TRUE(again.openKeyReadOnly("\\software\\TERVANE\\lumora\\110\\lumdesktop"));
    EXPECT_EQ(*again.readString("inifile"), "/data/Config/Default.lum");
    EXPECT_EQ(*again.readInteger("ViewStyle"), 3);
    EXPECT_EQ(*again.readFloat("Left"), 0.1 + 0.2); // exactly: placements must not drift
    EXPECT_TRUE(*again.readBool("Visible"));
    EXPECT_EQ(*again.readBinary("Blob"), QByteArray("\x00\xff\x10", 3));
    // Names come back in write order and with the spelling they were written in.
    EXPECT_EQ(again.valueNames(), (QStringList{"INIFile", "ViewStyle", "Left", "Visible", "Blob"}));
}

TEST_F(Settings, TextsSurviveWhateverTheyHold)
{
    SettingsStore store;
    ASSERT_TRUE(store.openKey("\\Software\\Tervane\\Lumora\\110\\DataOpenDialog", true));
    // Each text contains something an INI line could misread: backslashes, a percent sign, CR-LF,
    // a leading type tag, nothing at all, edge blanks, or non-ASCII UTF-8.
    const QString texts[] = {
        "C:\\Data\\Cruise 7\\",
        "100% done",
        "two\r\nlines",
        "sz:not a tag",
        "",
        " blanks ",
        QString::fromUtf8("/home/\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd/\xc3\xa9t\xc3\xa9"),
    };
    for (const QString& text : texts) {
        ASSERT_TRUE(store.writeString("InitialDir", text));
        EXPECT_EQ(*store.readString("InitialDir"), text);
    }
    // Names containing '=', a line break, a leading blank, brackets or a leading ';', and the
    // empty name, are refused.
    for (const char* badName : {"a=b", "line\nbreak", " lead", "", "[x]", ";c"})
        EXPECT_FALSE(store.writeString(badName, "v")) << badName;
}

TEST_F(Settings, ReadingNeverCreatesAKey)
{
    {
        SettingsStore store;
        // With create false, a missing key fails to open and leaves no key open, so the read and
        // the write below both fail.
        EXPECT_FALSE(store.openKey(desktopKey, false));
        EXPECT_FALSE(store.keyExists(desktopKey));
        EXPECT_FALSE(store.readString("INIFile").has_value()); // no key open
        EXPECT_FALSE(store.writeString("INIFile", "x"));       // nor written
    }
    EXPECT_FALSE(QFileInfo::exists(userFile()));

    SettingsStore writer;
    ASSERT_TRUE(writer.openKey("\\Software\\Tervane\\Lumora\\100\\LumDesktop", true));
    ASSERT_TRUE(writer.writeInteger("ViewStyle", 1));
    // Snapshot of the file's bytes, to show that the reads below do not rewrite it.
    const QByteArray before = [&] {
        QFile f(userFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    SettingsStore reader;
    EXPECT_FALSE(reader.openKey(desktopKey, false));
    EXPECT_TRUE(reader.openKeyReadOnly("\\Software\\Tervane\\Lumora\\100\\LumDesktop"));
    EXPECT_FALSE(reader.readInteger("SortColumn").has_value());
    QFile after(userFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(Settings, KeysFormATree)
{
    SettingsStore store;
    ASSERT_TRUE(store.openKey("\\Software\\Tervane\\Lumora\\Calibrations\\Nereon\\0042", true));
    ASSERT_TRUE(store.writeString("CalFile", "a.cal"));
    ASSERT_TRUE(store.openKey("\\Software\\Tervane\\Lumora\\Calibrations\\Nereon\\0043", true));
    ASSERT_TRUE(store.openKey("\\Software\\Tervane\\Lumora\\110\\LumDesktop", true));

    // Intermediate keys exist implicitly once a deeper key is made, and a trailing backslash is
    // accepted.
    EXPECT_TRUE(store.keyExists("\\SOFTWARE\\Tervane\\Lumora\\Calibrations")); // an intermediate key
    EXPECT_TRUE(store.keyExists("\\Software\\Tervane\\"));
    // Matching is by whole path components, so "Lum" is not taken as a prefix of "Lumora".
    EXPECT_FALSE(store.keyExists("\\Software\\Tervane\\Lum"));

    ASSERT_TRUE(store.openKeyReadOnly("\\Software\\Tervane\\Lumora"));
    // Subkeys are listed in creation order, not sorted.
    EXPECT_EQ(store.keyNames(), (QStringList{"Calibrations", "110"}));
    ASSERT_TRUE(store.openKeyReadOnly("Calibrations\\Nereon")); // relative to the open key
    EXPECT_EQ(store.currentPath(), "\\Software\\Tervane\\Lumora\\Calibrations\\Nereon");
    EXPECT_EQ(store.keyNames(), (QStringList{"0042", "0043"}));

    ASSERT_TRUE(store.openKeyReadOnly("0042"));
    // The value name matches regardless of case; once the value is gone, a second delete returns
    // false.
    EXPECT_TRUE(store.deleteValue("calfile"));
    EXPECT_FALSE(store.deleteValue("CalFile"));
    // The whole subtree goes, including 0043 and the 0042 key that is currently open; the sibling
    // 110 stays.
    EXPECT_TRUE(store.deleteKey("\\Software\\Tervane\\Lumora\\Calibrations"));
    EXPECT_FALSE(store.keyExists("\\Software\\Tervane\\Lumora\\Calibrations\\Nereon\\0043"));
    EXPECT_TRUE(store.keyExists("\\Software\\Tervane\\Lumora\\110\\LumDesktop"));
}

TEST_F(Settings, MachineRootIsReadOnlyAndMayBeAbsent)
{
    SettingsStore absent(SettingsRoot::LocalMachine);
    // The machine file has not been written yet, so even an open with create fails.
    EXPECT_FALSE(absent.openKey("\\Control Panel\\Mouse", true));
    EXPECT_FALSE(absent.keyExists("\\Control Panel\\Mouse"));

    IniFile machine(machineFile());
    // The raw tag "sz:" marks a string; readString returns the text after it.
    machine.writeBytes("\\Control Panel\\Mouse", "DoubleClickSpeed", "sz:500");
    ASSERT_TRUE(machine.save());

    SettingsStore store(SettingsRoot::LocalMachine);
    ASSERT_TRUE(store.openKeyReadOnly("\\Control Panel\\Mouse"));
    EXPECT_EQ(*store.readString("DoubleClickSpeed"), "500");
    // No write, delete or key removal is allowed under the machine root, and none of them creates
    // the user file.
    EXPECT_FALSE(store.writeString("DoubleClickSpeed", "200"));
    EXPECT_FALSE(store.deleteValue("DoubleClickSpeed"));
    EXPECT_FALSE(store.deleteKey("\\Control Panel"));
    EXPECT_FALSE(QFileInfo::exists(userFile()));
}

TEST_F(Settings, SeesChangesMadeByAnotherProgram)
{
    SettingsStore store;
    ASSERT_TRUE(store.openKey(desktopKey, true));
    ASSERT_TRUE(store.writeInteger("ViewStyle", 1));
    EXPECT_EQ(*store.readInteger("ViewStyle"), 1);

    IniFile other(userFile()); // another copy of the program writes the file
    other.writeBytes(desktopKey, "ViewStyle", "dword:2");
    other.writeBytes(desktopKey, "SortColumn", "sz:1"); // a text where an integer is expected
    ASSERT_TRUE(other.save());

    // Each read reflects the file as it is now, not a copy held since the store's own write.
    EXPECT_EQ(*store.readInteger("ViewStyle"), 2);
    // A string where an integer is expected makes the read empty rather than converting "1".
    EXPECT_FALSE(store.readInteger("SortColumn").has_value());
}

TEST_F(Settings, UpdatesGroupWritesIntoOneReplacement)
{
    SettingsStore store;
    ASSERT_TRUE(store.openKey(desktopKey, true));
    // Until endUpdate, writes are held back, so the value below is not yet visible.
    store.beginUpdate();
    ASSERT_TRUE(store.writeFloat("Left", 0.5));
    ASSERT_TRUE(store.writeFloat("Top", 0.25));
    EXPECT_FALSE(store.valueExists("Left"));                                     // not written yet
    // Opening another key flushes the pending Left and Top to the key they were written for.
    ASSERT_TRUE(store.openKey("\\Software\\Tervane\\Lumora\\110\\Other", true)); // flushes to the first key
    ASSERT_TRUE(store.writeInteger("WindowState", 2));
    EXPECT_TRUE(store.endUpdate());
    EXPECT_EQ(*store.readInteger("WindowState"), 2);
    ASSERT_TRUE(store.openKeyReadOnly(desktopKey));
    EXPECT_EQ(*store.readFloat("Left"), 0.5);
    EXPECT_EQ(*store.readFloat("Top"), 0.25);
    // WindowState went to the Other key that was open at the time, not to the desktop key.
    EXPECT_FALSE(store.valueExists("WindowState"));
}

// The writer in a child process of TwoProcessesWritingLoseNothing: the test
// program started again with LUMORA_SETTINGS_CHILD set writes its values one
// by one, each a separate read-modify-write of the shared file, and exits
// before any test runs (so no test is listed that a normal run skips).
class SettingsChildWriter : public ::testing::Environment {
public:
    // In a normal run the variable is unset and this returns at once. In a child it writes the
    // values under names like "childA_0" and ends the process.
    void SetUp() override
    {
        const char* id = std::getenv("LUMORA_SETTINGS_CHILD");
        if (!id)
            return;
        SettingsStore store;
        bool ok = store.openKey(desktopKey, true);
        for (int i = 0; ok && i < valuesPerWriter; ++i)
            ok = store.writeInteger(QStringLiteral("child%1_%2").arg(id).arg(i), i);
        // _Exit skips destructors and atexit handlers, so stdio buffers are flushed first for the
        // parent to read through the merged channel. A failed open or write gives exit code 1.
        std::fflush(nullptr);
        std::_Exit(ok ? 0 : 1);
    }
};

// Registered during static initialization so it is in place before the test runner starts; Google
// Test takes ownership of the object.
[[maybe_unused]] const ::testing::Environment* const childWriter
    = ::testing::AddGlobalTestEnvironment(new SettingsChildWriter);

TEST_F(Settings, TwoProcessesWritingLoseNothing)
{
    std::vector<std::unique_ptr<QProcess>> children;
    for (const char* id : {"A", "B"}) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LUMORA_SETTINGS_CHILD", id);
        child->setProcessEnvironment(environment);
        child->setProcessChannelMode(QProcess::MergedChannels);
        // The same test executable, started with no arguments; the environment variable alone
        // makes it act as a writer.
        child->start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child->waitForStarted(10000));
        children.push_back(std::move(child));
    }
    // Start writing once a child has, so the writers surely overlap.
    SettingsStore store;
    QElapsedTimer waited;
    waited.start();
    // Polls every 2 ms until some child's first value is in the file, so the parent's writes run
    // while the children are still writing.
    while (!store.openKeyReadOnly(desktopKey) || store.valueNames().isEmpty()) {
        ASSERT_LT(waited.elapsed(), 60000) << "no child wrote anything";
        QThread::msleep(2);
    }
    for (int i = 0; i < valuesPerWriter; ++i)
        ASSERT_TRUE(store.writeInteger(QStringLiteral("parent_%1").arg(i), i));
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(120000));
        // On failure, prints the child's combined output.
        EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    }
    // Each writer makes its own read-modify-write, so 180 names means no writer's update overwrote
    // another's.
    EXPECT_EQ(store.valueNames().size(), 3 * valuesPerWriter);
    for (const char* prefix : {"childA_", "childB_", "parent_"})
        for (int i = 0; i < valuesPerWriter; ++i)
            EXPECT_EQ(store.readInteger(QStringLiteral("%1%2").arg(prefix).arg(i)).value_or(-1), i)
                << prefix << i;
}

// Settings kept elsewhere through a link (one to a file not made yet
// included) are written there and the link stays; a settings file the user
// made read-only is left as it is, and the write says it failed.
TEST_F(Settings, ALinkedSettingsFileStaysALinkAndAReadOnlyOneIsKept)
{
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("user")));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("kept")));
    // A relative link from the user path to a file that does not exist yet.
    ASSERT_TRUE(QFile::link("../kept/settings.ini", userFile()));
    const QString kept = dir_.filePath("kept/settings.ini");
    {
        SettingsStore store;
        ASSERT_TRUE(store.openKey(desktopKey, true));
        ASSERT_TRUE(store.writeInteger("ViewStyle", 2));
    }
    // The write went to the link's target, and the link itself was not replaced by a plain file.
    EXPECT_TRUE(QFileInfo(userFile()).isSymLink());
    EXPECT_TRUE(IniFile(kept).valueExists(desktopKey, "ViewStyle"));

    const QByteArray before = [&kept] {
        QFile file(kept);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Leaves only read permission, so the next write must fail.
    ASSERT_TRUE(QFile::setPermissions(kept, QFile::ReadOwner | QFile::ReadGroup));
    SettingsStore store;
    // The key already exists, so opening it without create succeeds.
    ASSERT_TRUE(store.openKey(desktopKey, false));
    EXPECT_FALSE(store.writeInteger("ViewStyle", 3));
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The refused write leaves the file's bytes untouched.
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(store.readInteger("ViewStyle"), 2) << "what is read is what the file holds";
}
