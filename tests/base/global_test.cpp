/*
 * Checks the base layer's shared helpers one at a time: the CSV field reader, median, short
 * instrument file names, the descending float comparison, byte swapping, comma stripping, the
 * program and data folder lookups, the event-serving delay and the debug log's hand-off between
 * threads. Each case calls the function directly from a plain table or a parameterised suite. The
 * folder tests set and clear LUMORA_APP_DIR and LUMORA_DATA_DIR themselves. The delay tests drive
 * the Qt event loop and the applicationClosing flag, and reset the flag before they end.
 */
#include "base/Global.h"
#include "support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace lumora {
namespace {

// ---------------------------------------------------------------- getCsvField

struct CsvCase {
    // The text scanned, the zero-based field wanted, whether getCsvField should report failure (it
    // returns true then), and the text expected in the output.
    const char* line;
    int index;
    bool fails;
    const char* field;
};

class CsvFieldTest : public ::testing::TestWithParam<CsvCase> { };

TEST_P(CsvFieldTest, ReadsField)
{
    const CsvCase& c = GetParam();
    char output[50];
    // Filling the buffer with 'X' means a missing terminator would show as trailing X's, so the
    // string check proves the function always writes one.
    std::memset(output, 'X', sizeof output);
    EXPECT_EQ(getCsvField(c.line, static_cast<int16_t>(c.index), output), c.fails);
    EXPECT_STREQ(output, c.field); // always terminated, empty on failure
}

// A 49-character field plus its terminator fills the 50-byte output exactly; 50 characters leave
// no room, so that case must fail with an empty result.
const std::string field49(49, 'a');
const std::string field50(50, 'b');
const std::string line49 = "1," + field49 + ",2";
const std::string line50 = "1 " + field50;

// Blanks and tabs separate fields as commas do, and blanks next to a comma merge with it, so "a ,
// b c" gives a, b and c; two commas in a row make an empty field, which fails; leading blanks are
// skipped; a negative index, an empty line and an all-blank line all fail; the two high bytes
// after 'a' stay out of field 0.
INSTANTIATE_TEST_SUITE_P(Lines, CsvFieldTest,
    ::testing::Values(CsvCase{"  12, 34", 0, false, "12"}, CsvCase{"  12, 34", 1, false, "34"},
        CsvCase{"  12, 34", 2, true, ""}, CsvCase{"a,,b", 0, false, "a"}, CsvCase{"a,,b", 1, true, ""},
        CsvCase{"a,,b", 2, false, "b"}, CsvCase{"a , b c", 0, false, "a"}, CsvCase{"a , b c", 1, false, "b"},
        CsvCase{"a , b c", 2, false, "c"}, CsvCase{"a , ,b", 2, false, "b"}, CsvCase{"1\t2", 0, false, "1"},
        CsvCase{"-1.5e3,x", 0, false, "-1.5e3"}, CsvCase{"12, 34", -1, true, ""}, CsvCase{"", 0, true, ""},
        CsvCase{"   ", 0, true, ""}, CsvCase{"a\xC3\xA9", 0, false, "a"},
        CsvCase{line49.c_str(), 1, false, field49.c_str()}, CsvCase{line49.c_str(), 2, false, "2"},
        CsvCase{line50.c_str(), 1, true, ""}));

TEST(CsvField, ScanStopsAtPosition256)
{
    // Three hundred blanks come before the x, but blank skipping stops at position 256, so the x
    // is never reached and field 0 fails empty.
    const std::string line = std::string(300, ' ') + "x";
    char output[50];
    EXPECT_TRUE(getCsvField(line.c_str(), 0, output)); // blanks skipped up to 256 only
    EXPECT_STREQ(output, "");
}

// ---------------------------------------------------------------- median

TEST(Median, MiddleOfAtMostTheFirst33)
{
    const std::array<float, 4> four{4.f, 1.f, 3.f, 2.f};
    // Sorted, the values are 1, 2, 3, 4; the median takes index n/2 = 2, the 3, instead of
    // averaging the middle pair.
    EXPECT_EQ(median(four.data(), 4), 3.f); // upper of the two middle values

    std::vector<float> forty(40);
    for (int i = 0; i < 40; ++i)
        forty[i] = static_cast<float>(40 - i); // 40 .. 1; the first 33 are 40 .. 8
    // Only the first 33 values count: sorted they run 8 .. 40, and index 33/2 = 16 holds 8 + 16 =
    // 24.
    EXPECT_EQ(median(forty.data(), 40), 24.f);
    EXPECT_EQ(forty[0], 40.f); // input left alone

    const float one = 7.f;
    EXPECT_EQ(median(&one, 1), 7.f);
}

TEST(Median, NoValuesReadsNothing)
{
    // A count of zero or below yields NaN without reading through the pointer, which is why
    // nullptr is passed.
    EXPECT_TRUE(std::isnan(median(nullptr, 0)));
    EXPECT_TRUE(std::isnan(median(nullptr, -3)));
}

// ---------------------------------------------------------------- to83FileName

TEST(To83FileName, ShortensForTheInstrument)
{
    // Folder parts before the last '/' or '\' and a drive prefix ending in ':' are dropped, and
    // the first four pairs show the name cut to 8 characters and the extension to 3.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/data/cruise/ABCDEFGHIJKL", "ABCDEFGH"},
        {"SHORT", "SHORT"},
        {"ABCDEFGHIJ.DAT", "ABCDEFGH.DAT"},
        {"ABCDEFGHIJKL.DATA", "ABCDEFGH.DAT"},
        {"C:\\NEREON\\LOG.TXT", "LOG.TXT"},
        {"B:LOG00001.RAW", "LOG00001.RAW"},
        {"A.B.C", "A.B.C"},
        {"a.b.a.b", "a.b"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(to83FileName(input), expected) << qPrintable(input);
}

// ---------------------------------------------------------------- compareFloatsDescending

TEST(CompareFloatsDescending, InfinitiesAtTheEnds)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The comparator takes pointers to the values, so the test sorts pointers into the vector and
    // reads the values back.
    std::vector<float> values{1.f, inf, -inf, 5.f};
    std::vector<const float*> items;
    for (const float& v : values)
        items.push_back(&v);
    std::sort(items.begin(), items.end(),
        [](const float* a, const float* b) { return compareFloatsDescending(a, b) < 0; });
    std::vector<float> sorted;
    for (const float* p : items)
        sorted.push_back(*p);
    // Descending order puts +infinity first and -infinity last, with the finite values between.
    EXPECT_EQ(sorted, (std::vector<float>{inf, 5.f, 1.f, -inf}));

    const float a = inf;
    const float b = inf;
    // Two equal infinities must compare as equal, not as one before the other, or std::sort's
    // ordering rules break.
    EXPECT_EQ(compareFloatsDescending(&a, &b), 0);
}

TEST(CompareFloatsDescending, NanIsAStrictWeakOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN appears three times, next to both infinities, both zeros and a repeated 3, so every mix
    // of special and ordinary values is compared.
    const std::vector<float> values{nan, 3.f, -inf, nan, 0.f, inf, -0.f, 3.f, nan, -7.f};
    // Antisymmetry and transitivity over every triple.
    auto cmp = [](float x, float y) { return compareFloatsDescending(&x, &y); };
    for (float x : values) {
        EXPECT_EQ(cmp(x, x), 0);
        for (float y : values) {
            EXPECT_EQ(cmp(x, y) < 0, cmp(y, x) > 0);
            for (float z : values) {
                if (cmp(x, y) < 0 && cmp(y, z) < 0) {
                    EXPECT_LT(cmp(x, z), 0);
                }
            }
        }
    }
    std::vector<float> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(i % 7 == 0 ? nan : static_cast<float>((i * 37) % 101));
    std::vector<const float*> items;
    for (const float& v : many)
        items.push_back(&v);
    std::sort(items.begin(), items.end(),
        [](const float* x, const float* y) { return compareFloatsDescending(x, y) < 0; });
    // After sorting, the NaNs must form one block at the end, and the numbers before it must run
    // in descending order.
    auto firstNan = std::find_if(items.begin(), items.end(), [](const float* p) { return std::isnan(*p); });
    EXPECT_TRUE(std::all_of(firstNan, items.end(), [](const float* p) { return std::isnan(*p); }));
    EXPECT_TRUE(
        std::is_sorted(items.begin(), firstNan, [](const float* x, const float* y) { return *x > *y; }));
}

// ---------------------------------------------------------------- small helpers

TEST(SwapBytes, ReversesTwoAndFourBytesOnly)
{
    unsigned char two[] = {1, 2};
    swapBytes(two, 2);
    EXPECT_EQ(two[0], 2);
    EXPECT_EQ(two[1], 1);
    unsigned char four[] = {1, 2, 3, 4};
    swapBytes(four, 4);
    EXPECT_EQ(std::vector<int>(four, four + 4), (std::vector<int>{4, 3, 2, 1}));
    // Any size other than 2 or 4, 8 included, leaves all eight bytes as they were.
    for (int size : {0, 1, 3, 8}) {
        unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
        swapBytes(bytes, size);
        EXPECT_EQ(std::vector<int>(bytes, bytes + 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8})) << size;
    }
}

TEST(VersionString, FourCharacters)
{
    // A leading blank pads the version to four characters.
    EXPECT_EQ(versionString(), QStringLiteral(" 1.1"));
}

TEST(StripCommas, RemovesEveryComma)
{
    EXPECT_EQ(stripCommas(QStringLiteral(",1,234,,5,")), QStringLiteral("12345"));
    EXPECT_EQ(stripCommas(QString()), QString());
}

// ---------------------------------------------------------------- folders

TEST(Folders, BinFolderIsStripped)
{
    // A last path component of bin, in any letter case, is removed only as a whole component:
    // /opt/cabin keeps its name and a relative bin/ stays. Every result ends with '/'.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/opt/lumora/bin", "/opt/lumora/"},
        {"/opt/lumora/BIN/", "/opt/lumora/"},
        {"/opt/lumora/Bin", "/opt/lumora/"},
        {"/opt/lumora", "/opt/lumora/"},
        {"/opt/cabin", "/opt/cabin/"},
        {"/", "/"},
        {"bin/", "bin/"},
        {"/bin", "/"},
    };
    for (const auto& [dir, expected] : cases)
        EXPECT_EQ(programFolderFor(dir), expected) << qPrintable(dir);
}

TEST(Folders, AppDirOverrideAndPaths)
{
    // With LUMORA_APP_DIR set, getAppDir returns it with a trailing '/', and relative paths below
    // resolve against it.
    qputenv("LUMORA_APP_DIR", "/opt/lumora");
    EXPECT_EQ(getAppDir(), QStringLiteral("/opt/lumora/"));
    // Backslashes become '/' and '..' is resolved, so ../shared lands beside the program folder in
    // /opt/shared; an absolute path comes back unchanged.
    EXPECT_EQ(makeAbsolutePath(QStringLiteral("Icons\\Tervane.bmp")),
        QStringLiteral("/opt/lumora/Icons/Tervane.bmp"));
    EXPECT_EQ(makeAbsolutePath(QStringLiteral("../shared/x.bmp")), QStringLiteral("/opt/shared/x.bmp"));
    EXPECT_EQ(makeAbsolutePath(QStringLiteral("/tmp/a/")), QStringLiteral("/tmp/a/"));
    EXPECT_EQ(makeRelativePath(QStringLiteral("/opt/lumora/Icons/Graph32.bmp")),
        QStringLiteral("Icons/Graph32.bmp"));
    // A file outside the program folder gets a relative path that climbs with '..'.
    EXPECT_EQ(makeRelativePath(QStringLiteral("/opt/other/a.bmp")), QStringLiteral("../other/a.bmp"));
    qunsetenv("LUMORA_APP_DIR");
    EXPECT_TRUE(getAppDir().endsWith(QLatin1Char('/')));

    // Resolving a relative path must leave the process's working directory as it was.
    const QString before = QDir::currentPath();
    makeAbsolutePath(QStringLiteral("x"));
    EXPECT_EQ(QDir::currentPath(), before);

    // addTrailingBackslash appends '/', leaves an empty string empty and adds no second '/' when
    // one is already there.
    EXPECT_EQ(addTrailingBackslash(QString()), QString());
    EXPECT_EQ(addTrailingBackslash(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(addTrailingBackslash(QStringLiteral("/a/")), QStringLiteral("/a/"));
}

TEST(Folders, DataDirIsCreatedAndCached)
{
    const QString dir = getDataDir();
    EXPECT_TRUE(dir.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QDir(dir).exists());
    // The folder equals LUMORA_DATA_DIR with a trailing '/', and it exists after the call.
    EXPECT_EQ(dir, addTrailingBackslash(qEnvironmentVariable("LUMORA_DATA_DIR")));
    const QByteArray original = qgetenv("LUMORA_DATA_DIR");
    // Changing the variable later has no effect, because the first result is cached; the original
    // value is put back for the tests that follow.
    qputenv("LUMORA_DATA_DIR", "/nonexistent/elsewhere");
    EXPECT_EQ(getDataDir(), dir);
    qputenv("LUMORA_DATA_DIR", original);
}

// ---------------------------------------------------------------- delay

TEST(Delay, ZeroOrNegativeReturnsWithoutDispatching)
{
    // A wait of zero or below returns at once without serving events, so the zero-time timer fires
    // only at the explicit processEvents.
    for (int ms : {0, -5}) {
        bool dispatched = false;
        QTimer::singleShot(0, [&] { dispatched = true; });
        delay(ms);
        EXPECT_FALSE(dispatched);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dispatched);
    }
}

TEST(Delay, WaitsWhileDispatching)
{
    bool dispatched = false;
    QTimer::singleShot(0, [&] { dispatched = true; });
    QElapsedTimer clock;
    clock.start();
    // A positive wait serves pending events while it runs, so the zero-time timer fires; the upper
    // bound catches a wait that never ends.
    delay(60);
    EXPECT_GE(clock.elapsed(), 60);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(dispatched);
}

TEST(Delay, EndsWhenClosingIsSetInsideTheWait)
{
    // Setting applicationClosing from a timer inside the wait must cut the 20 s delay short; the
    // flag is reset right after so later tests are not ended early.
    QTimer::singleShot(10, [] { applicationClosing = true; });
    QElapsedTimer clock;
    clock.start();
    delay(20000);
    applicationClosing = false;
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(Delay, EndsWhenTheApplicationQuits)
{
    // The application's own loop is what quit ends; run one so exit reaches us.
    QTimer::singleShot(0, [] {
        // exit only ends a running exec, so the delay runs inside the application loop started
        // below; the exit 10 ms later must end both the delay and that loop long before 20 s.
        QTimer::singleShot(10, [] { QCoreApplication::exit(0); });
        QElapsedTimer clock;
        clock.start();
        delay(20000);
        EXPECT_LT(clock.elapsed(), 5000);
    });
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::exec();
    EXPECT_LT(clock.elapsed(), 5000);
}

// The processor time the calling thread has used, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds combined into milliseconds, so 2 s and 500000 ns give 2000.5.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

// A box the user leaves open past the end of a wait (a lost line told while
// the connect sequence pauses) holds the wait up; meanwhile the program idles
// as any open box lets it, instead of keeping a core busy until the box goes.
TEST(Delay, ABoxOpenPastTheWaitLeavesTheProcessorIdle)
{
    test::ScriptedDialogs boxes;
    const test::DialogsGuard guard(boxes);
    constexpr int heldMs = 1000;
    double boxCpuMs = -1;
    qint64 boxWallMs = 0;
    // Held open in an event loop of its own, as a modal box waits for the user.
    boxes.whileShown = [&](const test::ShownMessage&) {
        // The nested loop stands for the user reading the box; the thread CPU time spent in it is
        // compared with the wall time afterwards.
        QEventLoop box;
        QTimer::singleShot(heldMs, &box, &QEventLoop::quit);
        QElapsedTimer wall;
        wall.start();
        const double before = threadCpuMs();
        box.exec();
        boxCpuMs = threadCpuMs() - before;
        boxWallMs = wall.elapsed();
    };
    // The message appears 10 ms into a 50 ms delay and the box stays open for heldMs, so the delay
    // can only return once the box closes, hence at least heldMs.
    QTimer::singleShot(
        10, [] { showMessage(QStringLiteral("The line was lost."), QStringLiteral("Lumora")); });
    QElapsedTimer clock;
    clock.start();
    delay(50);
    EXPECT_GE(clock.elapsed(), heldMs);
    ASSERT_EQ(boxes.messages().size(), 1u);
    ASSERT_GE(boxWallMs, heldMs);
    // The measured times go into the test report as properties.
    RecordProperty("boxCpuMs", static_cast<int>(boxCpuMs));
    RecordProperty("boxWallMs", static_cast<int>(boxWallMs));
    // Spending under a quarter of the wall time on the processor counts as idle; a loop spinning
    // until the box closed would use nearly all of it.
    EXPECT_LT(boxCpuMs, 0.25 * static_cast<double>(boxWallMs));
}

// ---------------------------------------------------------------- debug log

TEST(DebugLog, LinesFromThreadsArriveOnTheMainThreadInOrder)
{
    QStringList lines;
    bool onMainThread = true;
    // The sink keeps each line and tracks whether every call arrived on the application's main
    // thread.
    setDebugSink([&](const QString& line) {
        lines.append(line);
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    debugLog(QStringLiteral("main 1"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("main 1")}); // synchronous on the main thread

    std::thread worker([] {
        for (int i = 0; i < 100; ++i)
            debugLog(QStringLiteral("worker %1").arg(i));
    });
    worker.join();
    // The worker's hundred lines wait for the main thread, and this main-thread call delivers them
    // in order before itself, giving 1 + 100 + 1 = 102 lines.
    debugLog(QStringLiteral("main 2")); // delivers the worker's lines first
    ASSERT_EQ(lines.size(), 102);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(lines[i + 1], QStringLiteral("worker %1").arg(i));
    EXPECT_EQ(lines.last(), QStringLiteral("main 2"));
    EXPECT_TRUE(onMainThread);

    // With no later main-thread log call to deliver it, the late line must arrive through event
    // processing alone; the loop waits up to 5 s for it.
    std::thread late([] { debugLog(QStringLiteral("late")); });
    late.join();
    QElapsedTimer clock;
    clock.start();
    while (lines.size() < 103 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(lines.last(), QStringLiteral("late"));

    // An empty sink discards lines, so the count stays at 103.
    setDebugSink({});
    debugLog(QStringLiteral("discarded"));
    EXPECT_EQ(lines.size(), 103);
}

} // namespace
} // namespace lumora
