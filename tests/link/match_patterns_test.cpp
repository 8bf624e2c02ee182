// The reply pattern language, one pattern at a time and as a command's set.
#include "link/MatchClasses.h"

#include "base/Global.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace lumora {
namespace {

constexpr int kId = 7;

// Builds raw bytes from ints, so NUL and values of 0x80 and above can be written without string
// escapes; each value is cast to char and keeps its low byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Passes the array's own length, so a NUL inside the pattern is an ordinary byte and does not end
// it; patterns are final unless told otherwise.
TMatchInfo makePattern(const QByteArray& pattern, int id = kId, bool final = true)
{
    return TMatchInfo(
        reinterpret_cast<const uint8_t*>(pattern.constData()), static_cast<int>(pattern.size()), id, final);
}

// One result per input byte, in input order, so a test can check the result of every position.
std::vector<int> feed(TMatchInfo& m, const QByteArray& input)
{
    std::vector<int> results;
    for (char c : input)
        results.push_back(m.matchNow(static_cast<uint8_t>(c)));
    return results;
}

// The result of the last byte, and whether every byte before it was in progress.
struct Outcome {
    int last;
    bool progressBefore;
};

// With empty input, last is 0 and progressBefore stays true; with one byte, progressBefore is
// trivially true.
Outcome run(const QByteArray& pattern, const QByteArray& input)
{
    TMatchInfo m = makePattern(pattern);
    const std::vector<int> results = feed(m, input);
    bool progress = true;
    // The loop bound is written as i + 1 < size so that an empty vector runs no iteration, where
    // size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < results.size(); ++i)
        progress = progress && results[i] == TMatchInfo::InProgress;
    return {results.empty() ? 0 : results.back(), progress};
}

// A row expects 0 when the first byte already refuses the pattern, Failed when a later byte
// refuses a pattern that had started, InProgress when the input runs out first, and kId on
// completion.
struct PatternCase {
    const char* what;
    QByteArray pattern;
    QByteArray input;
    int last; // result of the input's last byte
};

class PatternLanguage : public ::testing::TestWithParam<PatternCase> { };

TEST_P(PatternLanguage, LastByteGivesExpectedResult)
{
    const PatternCase& c = GetParam();
    const Outcome outcome = run(c.pattern, c.input);
    EXPECT_EQ(outcome.last, c.last) << c.what;
    EXPECT_TRUE(outcome.progressBefore) << c.what << ": every byte before the last is in progress";
}

// Each row is run through run(), so only the last byte's result is compared, and every earlier
// byte must have left the pattern in progress.
const PatternCase patternCases[] = {
    {"letters fold", "[Data]%~", "[data]\r", kId},
    {"upper matches lower", "ok", "OK", kId},
    {"bracket does not fold to brace", "[x", "{", 0},
    {"@ does not fold to backquote", "@", "`", 0},
    {"Latin-1 letters do not fold", "\xE9", "\xC9", 0},
    {"escaped capital B is case-sensitive", "%B", "B", kId},
    {"escaped capital B refuses b", "%B", "b", 0},
    {"two percent signs match one", "%%", "%", kId},
    {"%= is exact", "%=a", "a", kId},
    {"%= does not fold", "%=a", "A", 0},
    {"%= with a percent sign", "%=%", "%", kId},
    {"%? takes any byte", "x%?", bytes({'x', 0}), kId},
    {"%# takes a digit", "%#", "7", kId},
    {"%# refuses a letter", "%#", "a", 0},
    {"%! takes a letter", "%!", "Q", kId},
    {"%! refuses a digit", "%!", "5", 0},
    {"%$ takes a digit", "%$", "5", kId},
    {"%~ takes LF", "x%~", "x\n", kId},
    {"%~ refuses a blank", "x%~", "x ", TMatchInfo::Failed},
    {"NUL is an ordinary pattern byte", bytes({'a', 0, 'b'}), bytes({'a', 0, 'b'}), kId},
    {"wildcard up to the first ]", "[Header]%*]%~", "[Header]abc def]\n", kId},
    {"wildcard does not back-track", "[Header]%*]%~", "[Header]ab] ", TMatchInfo::Failed},
    {"wildcard at the end takes the next byte", "abc%*", "abcZ", kId},
    {"wildcard at the start", "%*>", "xyz>", kId},
    {"number with sign, point and exponent", "Changing to %d BAUD%~", "Changing to -12.5e+3 BAUD\r", kId},
    {"second e fails", "Changing to %d BAUD%~", "Changing to 1ee", TMatchInfo::Failed},
    {"bare e is not a number", "Changing to %d BAUD%~", "Changing to e", TMatchInfo::Failed},
    {"exponent without digits is invalid", "%dX", "1e+X", TMatchInfo::Failed},
    {"second point ends the number", "%dX", "1.5.", TMatchInfo::Failed},
    {"%e %f %g are numbers too", "%e,%f,%g;", "1,2.5,-3;", kId},
    {"number at the start refuses a letter", "%d", "a", 0},
    {"number at the start takes a digit", "%d", "4", TMatchInfo::InProgress},
    {"number at the end ends with the next byte", "=%d", "=42;", kId},
};

// Each row of patternCases becomes its own test case under the Elements prefix.
INSTANTIATE_TEST_SUITE_P(Elements, PatternLanguage, ::testing::ValuesIn(patternCases));

TEST(PatternCounts, ByteCountIsUnsignedAndCompletesOnTheLastByte)
{
    // 0x01, then 0x83 = 131 further bytes: a 132-byte XMODEM checksum block.
    TMatchInfo m = makePattern(bytes({0x01, '%', 'b', 0x83}));
    EXPECT_EQ(m.matchNow(0x01), TMatchInfo::InProgress);
    // Bytes 2 to 131 stay in progress, and the 132nd byte, fed below, is the 131st counted byte
    // and completes the pattern.
    for (int i = 0; i < 130; ++i)
        ASSERT_EQ(m.matchNow(static_cast<uint8_t>(i)), TMatchInfo::InProgress) << "byte " << i + 2;
    EXPECT_EQ(m.matchNow(0x01), kId);
}

TEST(PatternCounts, CountOfZeroCountsAsOne)
{
    // A count byte of 0 still takes exactly one byte, here 0xFF, before the pattern completes.
    TMatchInfo m = makePattern(bytes({0x01, '%', 'b', 0x00}));
    EXPECT_EQ(m.matchNow(0x01), TMatchInfo::InProgress);
    EXPECT_EQ(m.matchNow(0xFF), kId);
}

TEST(PatternCounts, WordCountIsBigEndian)
{
    // 0x02, then 0x0404 = 1028 bytes: a 1029-byte long CRC block.
    TMatchInfo m = makePattern(bytes({0x02, '%', 'w', 0x04, 0x04}));
    EXPECT_EQ(m.matchNow(0x02), TMatchInfo::InProgress);
    // 0x04 0x04 read as 4 * 256 + 4 gives 1028 counted bytes: 1027 in this loop and the last one
    // below.
    for (int i = 0; i < 1027; ++i)
        ASSERT_EQ(m.matchNow(0x02), TMatchInfo::InProgress) << "byte " << i + 2;
    EXPECT_EQ(m.matchNow(0x02), kId);
    // And it starts over cleanly.
    EXPECT_EQ(m.matchNow(0x02), TMatchInfo::InProgress);
}

TEST(PatternCounts, CountAtTheStartIsInProgressFromTheFirstByte)
{
    // The count covers the whole pattern, so any three bytes match and the first two are already
    // in progress.
    TMatchInfo m = makePattern(bytes({'%', 'b', 3}));
    EXPECT_EQ(feed(m, "xyz"), (std::vector<int>{-1, -1, kId}));
}

TEST(PatternWellFormed, PatternsEndingInsideAnEscapeAreRefused)
{
    // Each of these ends before an escape is complete: a lone %, %= with no byte after it, or %b
    // and %w short of their one or two count bytes.
    const QByteArray refused[] = {"", "%", "ab%", "%=", "%b", "%w", bytes({'%', 'w', 1})};
    for (const QByteArray& p : refused)
        EXPECT_FALSE(TMatchInfo::isWellFormed(reinterpret_cast<const uint8_t*>(p.constData()), int(p.size())))
            << p.toHex().constData();
    const QByteArray accepted[]
        = {"a", "%%", "%=%", bytes({'%', 'b', 0}), bytes({'%', 'w', 0, 0}), "%*", "x%b%"};
    for (const QByteArray& p : accepted)
        EXPECT_TRUE(TMatchInfo::isWellFormed(reinterpret_cast<const uint8_t*>(p.constData()), int(p.size())))
            << p.toHex().constData();

    TMatchData set;
    EXPECT_FALSE(set.addMatch(QByteArray("abc%"), 1, true));
    EXPECT_FALSE(set.addMatch(QByteArray(), 1, true));
    // A null pointer is refused even with a nonzero length, and none of the three refused patterns
    // is added.
    EXPECT_FALSE(set.addMatch(nullptr, 3, 1, true));
    EXPECT_EQ(set.count(), 0);
}

TEST(PatternState, FailedPatternIgnoresBytesUntilCleared)
{
    TMatchInfo m = makePattern("abc");
    EXPECT_EQ(feed(m, "ax"), (std::vector<int>{-1, TMatchInfo::Failed}));
    EXPECT_TRUE(m.isFailed());
    // A failed pattern returns 0 for every byte, even one that would start it.
    EXPECT_EQ(m.matchNow('a'), 0);
    m.reset();
    EXPECT_EQ(m.matchNow('a'), 0) << "reset keeps the failed flag";
    // Only clearFailed lifts the failure; after it, the pattern matches from the start and records
    // itself as matched.
    m.clearFailed();
    EXPECT_EQ(feed(m, "abc"), (std::vector<int>{-1, -1, kId}));
    EXPECT_TRUE(m.isMatched());
}

// ---- sets

struct SetFixture : ::testing::Test {
    TMatchData set;
    // The set-level counterpart of feed: one result of set.match per input byte.
    std::vector<int> feedSet(const QByteArray& input)
    {
        std::vector<int> results;
        for (char c : input)
            results.push_back(set.match(static_cast<uint8_t>(c)));
        return results;
    }
};

TEST_F(SetFixture, OnlyTheFirstAddedPatternSeesASharedFirstByte)
{
    set.addMatch(QByteArray("ab"), 1, true);
    set.addMatch(QByteArray("ac"), 2, true);
    // Both patterns begin with a, and the a goes only to the first; when c refuses it, the set
    // reports Failed instead of passing the c on to the second pattern.
    EXPECT_EQ(feedSet("ac"), (std::vector<int>{-1, TMatchInfo::Failed}));
    EXPECT_EQ(set.getMatch(1)->position(), 0) << "the second pattern never started";
    EXPECT_TRUE(set.getMatch(0)->isFailed());
    // With the first disabled, the re-fed bytes reach the second.
    EXPECT_EQ(feedSet("ac"), (std::vector<int>{-1, 2}));
}

// A non-final pattern that has completed is passed over by later bytes, so equal patterns answer
// in turn and then give 0; the set is complete only when every pattern is matched, and resetAll
// starts the order over.
TEST_F(SetFixture, CompletedNonFinalPatternIsSkippedUntilReset)
{
    set.addMatch(QByteArray("a"), 1, false);
    set.addMatch(QByteArray("a"), 2, false);
    set.addMatch(QByteArray(">"), 3, false);
    EXPECT_EQ(feedSet("a"), std::vector<int>{1});
    EXPECT_FALSE(set.isComplete());
    EXPECT_EQ(feedSet("a"), std::vector<int>{2});
    EXPECT_EQ(feedSet("a"), std::vector<int>{0}) << "both a patterns are matched in this run";
    EXPECT_EQ(feedSet(">"), std::vector<int>{3});
    EXPECT_TRUE(set.isComplete());
    set.resetAll();
    EXPECT_EQ(set.matchedCount(), 0);
    EXPECT_EQ(feedSet("a"), std::vector<int>{1});
}

// A final pattern completing makes the set complete even though the non-final pattern never
// matched.
TEST_F(SetFixture, FinalPatternCompletesTheSet)
{
    set.addMatch(QByteArray("line%~"), 1, false);
    set.addMatch(QByteArray(">"), 2, true);
    EXPECT_EQ(feedSet(">"), std::vector<int>{2});
    EXPECT_TRUE(set.isComplete());
}

// Once xyz has started, the y goes to it as its second byte, and the pattern made of y alone is
// never offered the byte.
TEST_F(SetFixture, ReplyInProgressGoesToTheCurrentPatternOnly)
{
    set.addMatch(QByteArray("xyz"), 1, true);
    set.addMatch(QByteArray("y"), 2, true);
    EXPECT_EQ(feedSet("xy"), (std::vector<int>{-1, -1})) << "y continues xyz, the y pattern never sees it";
    EXPECT_EQ(set.current(), set.getMatch(0));
}

// Without resetAll, the x would go to the started ab pattern; resetAll drops that current pattern,
// so x is offered to each pattern and completes the second.
TEST_F(SetFixture, AfterResetAllTheFirstByteIsOfferedToEveryPattern)
{
    set.addMatch(QByteArray("ab"), 1, true);
    set.addMatch(QByteArray("x"), 2, true);
    EXPECT_EQ(feedSet("a"), std::vector<int>{-1});
    set.resetAll();
    EXPECT_EQ(set.current(), nullptr);
    EXPECT_EQ(feedSet("x"), std::vector<int>{2});
}

TEST_F(SetFixture, ClearFailedReenablesEveryPattern)
{
    set.addMatch(QByteArray("ab"), 1, true);
    feedSet("ax");
    ASSERT_TRUE(set.getMatch(0)->isFailed());
    set.clearFailed();
    EXPECT_EQ(feedSet("ab"), (std::vector<int>{-1, 1}));
}

// failCurrent marks the started pattern failed and rewinds it to position 0, so the c that would
// have completed it now gives 0.
TEST_F(SetFixture, FailCurrentDisablesThePatternInProgress)
{
    set.addMatch(QByteArray("abc"), 1, true);
    feedSet("ab");
    set.failCurrent();
    EXPECT_EQ(set.lastResult(), TMatchInfo::Failed);
    EXPECT_TRUE(set.getMatch(0)->isFailed());
    EXPECT_EQ(set.getMatch(0)->position(), 0);
    EXPECT_EQ(feedSet("c"), std::vector<int>{0});
}

TEST_F(SetFixture, ManyPatternsKeepTheirOrder)
{
    // More patterns than the per-byte start table covers.
    for (int i = 0; i < 40; ++i)
        set.addMatch(bytes({0x80 + i}), 100 + i, false);
    set.addMatch(bytes({0x80 + 36}), 999, false); // a later duplicate never sees the byte first
    EXPECT_EQ(feedSet(bytes({0x80 + 36})), std::vector<int>{136});
    EXPECT_EQ(feedSet(bytes({0x80 + 3})), std::vector<int>{103});
    EXPECT_EQ(feedSet(bytes({0x80 + 36})), std::vector<int>{999}) << "the first one is matched now";
    // No pattern begins with 0x7F, so it gives 0.
    EXPECT_EQ(feedSet(bytes({0x7F})), std::vector<int>{0});
}

TEST_F(SetFixture, LookupsAndClear)
{
    set.addMatch(QByteArray("a"), 1, false);
    set.addMatch(QByteArray("b"), 2, false);
    // Indexes outside 0 to count() - 1 give nullptr.
    EXPECT_EQ(set.getMatch(-1), nullptr);
    EXPECT_EQ(set.getMatch(2), nullptr);
    // nextUnmatched(nullptr) searches from the first pattern; given a pattern, it searches only
    // the ones after it.
    EXPECT_EQ(set.nextUnmatched(nullptr), set.getMatch(0));
    feedSet("a");
    EXPECT_EQ(set.nextUnmatched(nullptr), set.getMatch(1));
    EXPECT_EQ(set.nextUnmatched(set.getMatch(1)), nullptr);
    set.clear();
    EXPECT_EQ(set.count(), 0);
    EXPECT_TRUE(set.isComplete()) << "an empty set has nothing left to match";
}

// Taking absorbed bytes in one step must give what feeding them one by one
// gives: the same results for every byte the set still sees, at the same places.
TEST(PatternAbsorb, TakingBytesInOneStepMatchesFeedingThemOneByOne)
{
    struct Case {
        const char* what;
        std::vector<QByteArray> patterns;
        QByteArray input;
        int minAbsorbed; // at least this many bytes were taken in steps
    };
    // 300 CR bytes, then LF, ?, NUL and %. The first case's count bytes 0x01 0x2c give 256 + 44 =
    // 300 counted bytes, so bytes remain after the block for the ? pattern.
    const QByteArray block = QByteArray(300, '\x0d') + bytes({0x0a, '?', 0x00, '%'});
    const std::vector<Case> cases = {
        {"counted block, then a prompt", {QByteArray("%w") + bytes({0x01, 0x2c}), "?"}, block + "?", 298},
        {"byte count inside a header", {bytes({0x0c, 0xc0}) + "%!x%bp"},
            bytes({0x0c, 0xc0}) + "Nx" + QByteArray(112, 'z') + "tail", 110},
        {"count of 0 counts one byte", {"a%b" + bytes({0}) + "b"}, "aZbaZb", 0},
        {"line up to CR or LF", {"%d%*%~", "[Header]%*[ColumnHeadings]%~"},
            "1700000000,12.5," + QByteArray(5000, '7') + "\r99,x\n[Header]", 4990},
        {"star before a letter, either case", {"[Header]%*]%~", "%*x"}, "[Header] abc] d\r..wwX", 2},
        {"star before an exact byte", {"s%*%=Z"}, "s zzz Z s", 4},
        {"star before a class: byte by byte", {"%*%#", "q"}, "abc5q", 0},
        {"final star ends at once", {"go%*"}, "gogo", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMatchData stepwise;
        TMatchData bulk;
        for (size_t i = 0; i < c.patterns.size(); ++i) {
            stepwise.addMatch(c.patterns[i], int(i) + 1, false);
            bulk.addMatch(c.patterns[i], int(i) + 1, false);
        }
        // The stepwise set is the reference: each byte goes through match, and the offset and
        // value of every result other than InProgress are recorded.
        std::vector<std::pair<int, int>> expected; // (offset, result) of every result but "in progress"
        for (int i = 0; i < c.input.size(); ++i) {
            const int r = stepwise.match(static_cast<uint8_t>(c.input[i]));
            if (r != TMatchInfo::InProgress)
                expected.emplace_back(i, r);
        }
        std::vector<std::pair<int, int>> got;
        int absorbed = 0;
        const auto* data = reinterpret_cast<const uint8_t*>(c.input.constData());
        // Each byte goes through match, then absorb takes as many of the following bytes as it can
        // and those bytes are skipped, so at least one byte goes through match per round.
        for (int i = 0; i < c.input.size();) {
            const int r = bulk.match(data[i]);
            if (r != TMatchInfo::InProgress)
                got.emplace_back(i, r);
            ++i;
            const int taken = bulk.absorb(data + i, int(c.input.size()) - i);
            // absorb leaves lastResult unchanged, so the bytes it takes can give no result of
            // their own.
            EXPECT_EQ(bulk.lastResult(), r) << "absorbing changes no result";
            absorbed += taken;
            i += taken;
        }
        EXPECT_EQ(got, expected);
        // The matched counts must agree as well, so absorbed bytes cannot complete or skip a
        // pattern unseen.
        EXPECT_EQ(bulk.matchedCount(), stepwise.matchedCount());
        EXPECT_GE(absorbed, c.minAbsorbed);
    }
}

TEST(PatternDebug, CompletionAndAddingAreLoggedOnlyWhenDebugging)
{
    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    TMatchData set;
    set.addMatch(QByteArray("ok"), 5, true);
    set.match('o');
    set.match('k');
    // With debugEnabled off, adding a pattern and completing it write nothing to the sink.
    EXPECT_TRUE(lines.isEmpty());

    // debugEnabled and the sink are process-wide, so both are set back below before the check, and
    // later tests see no logging.
    debugEnabled = true;
    set.addMatch(QByteArray(">"), 6, true);
    set.resetAll();
    set.match('o');
    set.match('k');
    debugEnabled = false;
    setDebugSink({});
    // One line for the pattern added while debugging, then one for the completion of ok with id 5;
    // the resetAll call adds no line.
    EXPECT_EQ(lines, (QStringList{"Adding Match #6", "For \"ok\" matchnow = 5"}));
}

} // namespace
} // namespace lumora
