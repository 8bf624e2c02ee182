// Commands, the queue of pending commands with its time-outs, and the command
// table with its menu tree.
#include "link/CommandClasses.h"

#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumora {
namespace {

class RecordingOwner : public ICommandMenuOwner {
public:
    void commandFinished(int id) override { finished.push_back(id); }
    bool isConnected() const override { return connected; }
    bool isBusy() const override { return busy; }
    int runMenuCommand(TCommand* command) override
    {
        ran.push_back(command);
        return command->id();
    }

    std::vector<int> finished;
    std::vector<TCommand*> ran;
    bool connected = true;
    bool busy = false;
};

std::vector<int> feed(TCommandCollection& queue, const QByteArray& input)
{
    std::vector<int> results;
    for (char c : input)
        results.push_back(queue.checkMatch(static_cast<uint8_t>(c)));
    return results;
}

TEST(Command, WithoutPatternsExpectsNoReply)
{
    TCommand plain("Plain", QByteArray("x"), 1, cmdSend, 1000);
    EXPECT_EQ(plain.checkMatch('>'), 0);
    EXPECT_TRUE(plain.isComplete());
    EXPECT_FALSE(plain.hasReplyPatterns());

    TCommand empty("Empty", QByteArray("x"), 2, cmdSend, 1000);
    EXPECT_FALSE(empty.addMatch(QByteArray(), 5, true));
    EXPECT_FALSE(empty.hasReplyPatterns()) << "an empty pattern set is no reply pattern";
    EXPECT_TRUE(empty.isComplete());
}

TEST(Command, BytesAndTimeOut)
{
    const uint8_t raw[] = {0x18, 0x18};
    TCommand cancel("", raw, 2, 9003, cmdSend | cmdExecute, 0);
    EXPECT_EQ(cancel.bytes(), QByteArray("\x18\x18"));
    EXPECT_EQ(cancel.length(), 2);
    EXPECT_FALSE(cancel.isNamed());

    TCommand timed("T", QByteArray(), 1, 0, 2000);
    EXPECT_FALSE(timed.isTimedOut(2000));
    EXPECT_TRUE(timed.isTimedOut(2001));
}

struct QueueFixture : ::testing::Test {
    RecordingOwner owner;
    TCommandCollection queue{&owner};

    std::unique_ptr<TCommand> command(
        const char* name, int id, int timeoutMs, const char* pattern, int replyId = 0, bool final = true)
    {
        auto c = std::make_unique<TCommand>(QString::fromLatin1(name), QByteArray(), id, cmdSend, timeoutMs);
        c->addMatch(QByteArray(pattern), replyId ? replyId : id, final);
        return c;
    }
};

TEST_F(QueueFixture, EmptyQueueClaimsNothing)
{
    EXPECT_EQ(feed(queue, "abc"), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(queue.checkTimeout(100000), 0);
}

TEST_F(QueueFixture, NewestCommandSeesThePromptFirst)
{
    auto older = command("Older", 1, 1000, ">");
    auto newer = command("Newer", 2, 1000, ">");
    queue.addUnique(older.get());
    queue.addUnique(newer.get());
    EXPECT_EQ(feed(queue, ">"), std::vector<int>{2});
    EXPECT_EQ(owner.finished, std::vector<int>{2});
    EXPECT_EQ(queue.count(), 1);
    EXPECT_EQ(feed(queue, "x>"), (std::vector<int>{0, 1}));
    EXPECT_EQ(owner.finished, (std::vector<int>{2, 1}));
    EXPECT_EQ(queue.count(), 0);
}

TEST_F(QueueFixture, NonFinalReplyKeepsTheCommandQueued)
{
    auto c = command("Dir", 10, 1000, "%*%~", 11, false);
    c->addMatch(QByteArray(">"), 12, true);
    queue.addUnique(c.get());
    EXPECT_EQ(feed(queue, "a.txt\r"), (std::vector<int>{-1, -1, -1, -1, -1, 11}));
    EXPECT_TRUE(owner.finished.empty());
    EXPECT_EQ(queue.current(), c.get());
    EXPECT_EQ(feed(queue, ">"), std::vector<int>{12});
    EXPECT_EQ(owner.finished, std::vector<int>{10});
    EXPECT_EQ(queue.current(), nullptr);
    EXPECT_FALSE(queue.contains(c.get()));
}

TEST_F(QueueFixture, ListenerMatchesAgainAndNeverReportsOrExpires)
{
    auto listener = command("", 500, 0, "OK", 501);
    queue.addUnique(listener.get());
    EXPECT_EQ(feed(queue, "OKxOK"), (std::vector<int>{-1, 501, 0, -1, 501}));
    EXPECT_TRUE(owner.finished.empty());
    EXPECT_EQ(queue.checkTimeout(1000000), 0);
    EXPECT_TRUE(queue.contains(listener.get()));
}

TEST_F(QueueFixture, BrokenReplyYieldsFailureAndBackTracks)
{
    // "ababc" against "abc": the second a breaks the reply; re-fed with the
    // pattern disabled, the first byte is unclaimed and re-enables it.
    auto c = command("Abc", 3, 1000, "abc");
    queue.addUnique(c.get());
    EXPECT_EQ(feed(queue, "aba"), (std::vector<int>{-1, -1, TMatchInfo::Failed}));
    EXPECT_EQ(feed(queue, "a"), std::vector<int>{0});
    queue.clearFailedMatches();
    EXPECT_EQ(feed(queue, "babc"), (std::vector<int>{0, -1, -1, 3}));
    EXPECT_EQ(owner.finished, std::vector<int>{3});
}

TEST_F(QueueFixture, TimeOutMidReplyReportsTheCurrentCommand)
{
    auto longWait = command("Long", 1, 5000, "abc");
    auto shortWait = command("Short", 2, 100, "xyz");
    queue.addUnique(shortWait.get());
    queue.addUnique(longWait.get());
    feed(queue, "ab");
    EXPECT_EQ(queue.checkTimeout(4000), -1) << "reply in progress, not yet silent long enough";
    EXPECT_TRUE(owner.finished.empty()) << "the shorter time-out of another command does not count mid-reply";
    EXPECT_EQ(queue.checkTimeout(5001), -1 * 1);
    EXPECT_EQ(owner.finished, std::vector<int>{-1});
    EXPECT_EQ(queue.current(), nullptr);
    EXPECT_EQ(queue.count(), 1);
    // The expired command starts clean when queued again.
    queue.addUnique(longWait.get());
    EXPECT_EQ(feed(queue, "abc").back(), 1);
}

TEST_F(QueueFixture, IdleTimeOutsExpireOnePerCheckNewestFirst)
{
    auto first = command("First", 1, 100, ">");
    auto second = command("Second", 2, 100, ">");
    auto listener = command("", 3, 0, "!");
    queue.addUnique(first.get());
    queue.addUnique(second.get());
    queue.addUnique(listener.get());
    EXPECT_EQ(queue.checkTimeout(100), 0);
    EXPECT_EQ(queue.checkTimeout(101), -2);
    EXPECT_EQ(queue.checkTimeout(101), -1);
    EXPECT_EQ(queue.checkTimeout(101), 0);
    EXPECT_EQ(owner.finished, (std::vector<int>{-2, -1}));
    EXPECT_EQ(queue.count(), 1) << "the listener stays";
}

TEST_F(QueueFixture, SilentListenerMidReplyFailsItsPattern)
{
    auto listener = command("", 7, 0, "abc");
    queue.addUnique(listener.get());
    EXPECT_EQ(feed(queue, "ab"), (std::vector<int>{-1, -1}));
    EXPECT_EQ(queue.checkTimeout(60), TMatchInfo::Failed);
    EXPECT_TRUE(owner.finished.empty());
    // Re-fed, the held "ab" cannot complete the pattern early: it is disabled.
    EXPECT_EQ(feed(queue, "a"), std::vector<int>{0});
    queue.clearFailedMatches();
    EXPECT_EQ(feed(queue, "abc"), (std::vector<int>{-1, -1, 7}));
}

TEST_F(QueueFixture, EnteringAndClearingResetsCommands)
{
    auto c = command("C", 1, 1000, "abc");
    queue.addUnique(c.get());
    feed(queue, "ax"); // fails and disables the pattern
    ASSERT_TRUE(c->patterns()->getMatch(0)->isFailed());
    queue.clear();
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(queue.lastResult(), 0);
    EXPECT_EQ(queue.current(), nullptr);
    EXPECT_FALSE(c->patterns()->getMatch(0)->isFailed());

    feed(queue, "ab"); // nothing queued: no effect
    queue.addUnique(c.get());
    feed(queue, "ab");
    queue.addUnique(c.get());
    EXPECT_EQ(queue.count(), 1) << "listed once";
    EXPECT_EQ(feed(queue, "c"), std::vector<int>{1}) << "a second addUnique does not reset a listed command";

    c->checkMatch('a');
    c->checkMatch('x');
    queue.addUnique(c.get());
    EXPECT_FALSE(c->patterns()->getMatch(0)->isFailed()) << "entering the queue clears failed flags";
    EXPECT_EQ(feed(queue, "abc").back(), 1);
}

TEST(QueueWithoutOwner, CompletionsAndTimeOutsNeedNoOwner)
{
    TCommandCollection queue;
    TCommand a("A", QByteArray(), 1, cmdSend, 10);
    a.addMatch(QByteArray(">"), 1, true);
    TCommand b("B", QByteArray(), 2, cmdSend, 10);
    b.addMatch(QByteArray(">"), 2, true);
    queue.addUnique(&a);
    queue.addUnique(&b);
    EXPECT_EQ(queue.checkMatch('>'), 2);
    EXPECT_EQ(queue.checkTimeout(11), -1);
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(queue.rootMenu(), nullptr) << "no owner, no menu";
}

// ---- command table and menu

struct TableFixture : ::testing::Test {
    RecordingOwner owner;
    TCommandCollection table{&owner};
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};

    void SetUp() override
    {
        table.addCommand("", "Get Directory", QByteArray("DIR\r"), 1001, cmdSend, 5000);
        table.addCommand("", "Set Baud Rate...", QByteArray(), 1002, cmdExecute, 0);
        table.addCommand("", "Send Text", QByteArray(), 1003, cmdSend | cmdParameters | cmdScript, 5000);
        table.addSeparator("");
        table.addCommand("Files", "Delete", QByteArray("DEL "), 1004, cmdSend | cmdParameters, 5000);
        table.addCommand(
            "Files", "Type", QByteArray("TYPE "), 1005, cmdSend | cmdParameters | cmdScript, 5000);
        table.addCommand("Setup", "Wake", uint8_t{0x03}, 1006, cmdSend, 1000);
        table.addCommand("", "", QByteArray(), 1007, 0, 0); // no caption, no menu item
    }

    static QStringList captions(const TCommandMenuItem& item)
    {
        QStringList out;
        for (const auto& child : item.children)
            out << child->caption + (child->visible ? "" : "(hidden)");
        return out;
    }
};

TEST_F(TableFixture, MenuTreeFollowsPathsAndFlags)
{
    const TCommandMenuItem* root = table.rootMenu();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->caption, "Commands");
    EXPECT_EQ(captions(*root),
        (QStringList{"Get Directory", "Set Baud Rate...", "Send Text...", "-", "Files", "Setup"}));
    EXPECT_EQ(captions(*root->children[4]), (QStringList{"Delete...", "Type..."}));
    EXPECT_EQ(table.count(), 7);
    EXPECT_EQ(table.getCommand(5)->bytes(), QByteArray("\x03"));
    EXPECT_EQ(table.getCommand(8), nullptr);
}

TEST_F(TableFixture, FindCommandIgnoresAcceleratorsAndTheParameterDots)
{
    EXPECT_EQ(table.findCommand("&Get Directory"), table.getCommand(0));
    EXPECT_EQ(table.findCommand("Set Baud Rate..."), table.getCommand(1));
    EXPECT_EQ(table.findCommand("Send Text..."), table.getCommand(2));
    EXPECT_EQ(table.findCommand("get directory"), nullptr) << "case-sensitive";
    EXPECT_EQ(table.findCommandById(1005), table.getCommand(4));
    EXPECT_EQ(table.findCommandById(4242), nullptr);
}

TEST_F(TableFixture, AddMatchToAnUnknownCommandShowsNoCommand)
{
    EXPECT_TRUE(table.addMatch("Get Directory", QByteArray(">"), 1001, true));
    EXPECT_TRUE(table.addMatch(1006, QByteArray("ID%~"), 1006, true));
    EXPECT_FALSE(table.addMatch("Nope", QByteArray(">"), 1, true));
    EXPECT_FALSE(table.addMatch(77, QByteArray(">"), 1, true));
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, "No Command Nope");
    EXPECT_EQ(dialogs.messages()[1].text, "No Command #77");
    EXPECT_TRUE(table.getCommand(0)->hasReplyPatterns());
}

TEST_F(TableFixture, FilteredCopyKeepsScriptCommandsSeparatorsAndSubmenus)
{
    table.addCommand("Setup", "Reset", QByteArray("R"), 1008, cmdSend, 1000);
    const auto copy = table.buildMenu(true);
    EXPECT_EQ(copy->caption, "Commands");
    EXPECT_EQ(captions(*copy), (QStringList{"Send Text...", "-", "Files", "Setup(hidden)"}));
    EXPECT_EQ(captions(*copy->children[2]), QStringList{"Type..."});

    const auto full = table.buildMenu(false);
    EXPECT_EQ(captions(*full->children[5]), (QStringList{"Wake", "Reset"}));
}

TEST_F(TableFixture, HiddenItemsAreNotCopied)
{
    table.rootMenu()->children[0]->visible = false;
    table.rootMenu()->children[4]->children[0]->visible = false;
    const auto copy = table.buildMenu(false);
    EXPECT_EQ(copy->children.front()->caption, "Set Baud Rate...");
    EXPECT_EQ(captions(*copy->children[3]), QStringList{"Type..."});
}

TEST_F(TableFixture, MenuEnabledOnlyWhileConnectedAndIdle)
{
    auto copy = table.buildMenu(false);
    table.rootMenuClick(*copy);
    EXPECT_TRUE(copy->children[0]->enabled);
    owner.busy = true;
    table.rootMenuClick(*copy);
    EXPECT_FALSE(copy->children[0]->enabled);
    owner.busy = false;
    owner.connected = false;
    table.rootMenuClick(*table.rootMenu());
    EXPECT_FALSE(table.rootMenu()->children[5]->enabled);
}

TEST_F(TableFixture, ClickRunsTheCommandThroughTheOwner)
{
    const auto copy = table.buildMenu(false);
    EXPECT_EQ(table.commandMenuClick(copy->children[2].get()), 1003);
    EXPECT_EQ(table.commandMenuClick(copy->children[3].get()), 0) << "a separator runs nothing";
    ASSERT_EQ(owner.ran.size(), 1u);
    EXPECT_EQ(owner.ran[0]->name(), "Send Text");
}

const ICommandOwner* removedTag = nullptr;

TEST(CommandTableLifetime, DestroyingATableWithAMenuRemovesItsMenus)
{
    removedTag = nullptr; // the test may run repeatedly in one process
    TCommandCollection::setMenuRemover([](const ICommandOwner* tag) { removedTag = tag; });
    RecordingOwner owner;
    {
        TCommandCollection queue(&owner);
        TCommand c("C", QByteArray(), 1, cmdSend, 10);
        queue.addUnique(&c);
    }
    EXPECT_EQ(removedTag, nullptr) << "a queue has no menu";
    {
        TCommandCollection table(&owner);
        table.addCommand("", "C", QByteArray(), 1, cmdSend, 10);
    }
    EXPECT_EQ(removedTag, &owner);
    TCommandCollection::setMenuRemover(nullptr);
}

} // namespace
} // namespace lumora
