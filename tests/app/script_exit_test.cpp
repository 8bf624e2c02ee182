// A script the instrument runs keeps it busy for the program's Exit: the
// desktop asks first, and Yes stops the script (its Stop byte, answered
// "Script aborted.") before the Sleep goes, which then reaches the
// instrument's prompt whole. No keeps the program and the script running;
// once the script is stopped, Exit asks nothing.
#include "RoadFixture.h"

#include "devices/ui/ScriptEdit.h"

using namespace lumora;
using namespace lumora::test;

namespace {

const QString stillBusy = QStringLiteral("An instrument is still busy");

enum class Answer { Yes, No, StoppedFirst };
struct Row {
    const char* road;
    Answer answer;
};
const Row rows[] = {
    {"Yes stops the script, then the Sleep", Answer::Yes},
    {"No keeps the program and the script", Answer::No},
    {"after Stop Script nothing is asked", Answer::StoppedFirst},
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.road;
}

class ScriptRoad : public RoadFixture {
protected:
    // The script editor's Save and Run, with a script whose Acquire of many
    // prompted samples keeps the instrument at work for minutes.
    TScriptEditForm* runLongScript(TNereon* device)
    {
        TScriptEditForm* editor = openScriptEditor(device);
        editor->setText(QStringLiteral("Acquire s 1000,0,,0,-2,2,12,1,2047,1,0,1\n"));
        scripted.answerText(QStringLiteral("BUSY.CMD"));
        editor->Script_SaveRun->trigger();
        EXPECT_TRUE(sim.waitFor([&] { return nereon.framesSent() >= 1; }, std::chrono::seconds(20)))
            << "the script runs";
        return editor;
    }

    bool iconShowsBusy(TDevice& device)
    {
        // The desktop's tick shows the state; an idle icon stays idle.
        waitUntil([] { return false; }, 600);
        return device.getListItem()->imageIndex() % 3 == 2;
    }

    bool programEnds()
    {
        return waitUntil([] { return applicationClosing.load(); }, 15000);
    }
};

// Each row a program of its own: the Sleep a row ends with leaves the
// instrument asleep.
class ScriptExitRoad : public ScriptRoad, public ::testing::WithParamInterface<Row> { };

TEST_P(ScriptExitRoad, ExitWhileAScriptRuns)
{
    const Row& row = GetParam();
    SCOPED_TRACE(row.road);
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    nereon.setFrameInterval(50);
    const auto letTheTextGo
        = [this] { scripted.answerWhen(QStringLiteral("Save Changes to File"), ButtonNo); };
    letTheTextGo();
    TScriptEditForm* editor = runLongScript(device);
    ASSERT_FALSE(nereon.atPrompt());
    EXPECT_TRUE(iconShowsBusy(*device));
    const int stopsBefore = nereon.stops();
    const int sleepsBefore = nereon.sleeps();
    sim.clearRecord();

    if (row.answer == Answer::StoppedFirst) {
        editor->Script_Stop->trigger();
        ASSERT_TRUE(sim.waitFor([&] { return nereon.atPrompt(); }, std::chrono::seconds(5)));
        EXPECT_FALSE(device->isInUse());
        EXPECT_TRUE(waitUntil([&] { return !iconShowsBusy(*device); }, 5000)) << "the icon is idle";
    } else {
        scripted.answerWhen(stillBusy, row.answer == Answer::Yes ? ButtonYes : ButtonNo);
    }
    const qsizetype asked = scripted.shown(stillBusy).size();
    desktop().close();

    if (row.answer == Answer::No) {
        ASSERT_TRUE(waitUntil([&] { return scripted.shown(stillBusy).size() == asked + 1; }, 5000));
        waitUntil([] { return false; }, 1500);
        EXPECT_FALSE(applicationClosing) << "No keeps the program";
        EXPECT_EQ(nereon.stops(), stopsBefore);
        EXPECT_EQ(nereon.sleeps(), sleepsBefore);
        EXPECT_FALSE(nereon.atPrompt()) << "the script goes on";
        EXPECT_TRUE(device->isConnected());
        EXPECT_TRUE(iconShowsBusy(*device));
        // Left as the user would: the script stopped, then Exit.
        scripted = RoadDialogs();
        letTheTextGo();
        editor->Script_Stop->trigger();
        ASSERT_TRUE(sim.waitFor([&] { return nereon.atPrompt(); }, std::chrono::seconds(5)));
        desktop().close();
        ASSERT_TRUE(programEnds());
        return;
    }

    ASSERT_TRUE(programEnds()) << scripted.shownSince(0).join('|').toStdString();
    EXPECT_EQ(scripted.shown(stillBusy).size(), asked + (row.answer == Answer::Yes ? 1 : 0));
    EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == sleepsBefore + 1; }, std::chrono::seconds(5)))
        << "the Sleep reached the instrument's prompt: " << sim.received().toStdString();
    if (row.answer == Answer::Yes) {
        EXPECT_EQ(nereon.stops(), stopsBefore + 1) << "the script was stopped first";
        const QByteArray heard = sim.received();
        const qsizetype stop = heard.lastIndexOf('\x03');
        ASSERT_GE(stop, 0);
        EXPECT_GT(heard.indexOf("Sleep\r", stop), stop) << "the Sleep follows the Stop";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ScriptExitRoad, ::testing::ValuesIn(rows), [](const ::testing::TestParamInfo<Row>& info) {
        return std::string(info.param.answer == Answer::Yes ? "Yes"
                : info.param.answer == Answer::No           ? "No"
                                                            : "StoppedFirst");
    });

// The instrument's own Disconnect, not the program's Exit, while a script
// runs: the Sleep would be typed into the script, which takes it as its own
// input. The script is stopped first, as the Exit stops it, and the Sleep
// then reaches the instrument's prompt.
TEST_F(ScriptRoad, ADisconnectStopsTheScriptBeforeItsSleep)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    nereon.setFrameInterval(50);
    scripted.answerWhen(QStringLiteral("Save Changes to File"), ButtonNo);
    runLongScript(device);
    ASSERT_FALSE(nereon.atPrompt());
    const int stopsBefore = nereon.stops();
    const int sleepsBefore = nereon.sleeps();
    sim.clearRecord();

    clickIcon(*device);
    desktop().Desktop_Disconnect->trigger();
    EXPECT_TRUE(waitUntil([&] { return !device->isConnected() && !device->isDisconnecting(); }, 15000));
    EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == sleepsBefore + 1; }, std::chrono::seconds(5)))
        << "the Sleep reached the instrument's prompt: " << sim.received().toStdString();
    EXPECT_EQ(nereon.stops(), stopsBefore + 1) << "the script was stopped first";
    const QByteArray heard = sim.received();
    const qsizetype stop = heard.lastIndexOf('\x03');
    ASSERT_GE(stop, 0);
    EXPECT_GT(heard.indexOf("Sleep\r", stop), stop) << "the Sleep follows the Stop";
    EXPECT_FALSE(device->scriptRunning());
    EXPECT_FALSE(device->isInUse());
}

} // namespace
