// The whole program at the instrument's own pace (9600 baud): a receive from
// the instrument cancelled while a block is still on its way, by any of the
// user's roads, leaves nothing behind. The instrument ends the block, answers
// the cancel with its prompt, and only then does the next command go: the
// Acquire the user gives at once arrives whole and gives all its records, and
// the next YS arrives as the first did and brings its file whole.
#include "CommandLog.h"
#include "RoadFixture.h"

#include "support/PrintQString.h"

#include "base/ui/ProgressForm.h"
#include "link/Xymodem.h"
#include "nereon/NereonSettings.h"

#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::test;

namespace {

// A file of a few blocks at 9600 baud, with a frame's prompt byte ("?") every
// 16 bytes: the rest of a cancelled block always holds some.
QByteArray fileWithPrompts(int size)
{
    QByteArray bytes = patternBytes(size);
    for (int i = 5; i < size; i += 16)
        bytes[i] = '?';
    return bytes;
}

class CancelAnswerRoad : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        sim.setPace(9600);
        commands_.listen(sim);
    }

    void TearDown() override
    {
        CommandLog::stop(sim);
        RoadFixture::TearDown();
    }

    // The lines the instrument received that hold `word`, control bytes shown as \xNN.
    QStringList linesWith(const QByteArray& word) const { return commands_.linesWith(word); }

private:
    CommandLog commands_;
};

TEST_F(CancelAnswerRoad, EveryCancelOfAReceiveMidBlockLetsTheNextCommandsArriveWhole)
{
    TNereon* device = nullptr;
    int recordsPerAcquire = 0;
    ASSERT_NO_FATAL_FAILURE(startWithOneAcquire(device, recordsPerAcquire));
    StopSampling stopSampling;
    ASSERT_NO_FATAL_FAILURE(findStopSampling(*device, stopSampling));

    const QString name = QStringLiteral("S50K.BIN");
    const QByteArray contents = fileWithPrompts(3000); // 24 blocks
    nereon.putFile(name, contents);
    const auto fromTheMenu = [&] { receiveFromTheMenu(name, saveFolder.path()); };
    const auto fromTheExplorer = [&] {
        TLumExplorerForm* explorer = openExplorer(*device, name);
        ASSERT_NE(explorer, nullptr);
        clickFile(*explorer, name);
        scripted.answerFolder(saveFolder.path());
        explorer->Explorer_GetFile->trigger();
    };
    const auto desktopStop = [&] {
        clickIcon(*device);
        desktop().Desktop_StopCollect->trigger();
    };
    const struct {
        const char* road;
        std::function<void()> receive;
        std::function<void()> cancel;
    } cancels[] = {
        {"YS from the menu, the desktop's Stop Sampling", fromTheMenu, desktopStop},
        {"YS from the menu, the terminal's Stop Sampling", fromTheMenu,
            [&] { stopSampling.terminal->trigger(); }},
        {"YS from the menu, the graph window's Stop Sampling", fromTheMenu,
            [&] { stopSampling.graph->trigger(); }},
        {"YS from the menu, the progress window's Cancel", fromTheMenu,
            [] { QTest::mouseClick(ProgressForm->Button_Cancel, Qt::LeftButton); }},
        {"the explorer's Get File, the desktop's Stop Sampling", fromTheExplorer, desktopStop},
    };
    for (const auto& road : cancels) {
        SCOPED_TRACE(road.road);
        const std::size_t before = scripted.messages().size();
        const int blocksBefore = nereon.ymodemBlocksSent();
        bool cancelled = false;
        // The block counts once it starts on its way: at 9600 baud it takes
        // 140 ms, and the cancel meets it in flight.
        when([&] { return nereon.ymodemBlocksSent() >= blocksBefore + 4 && ProgressForm->isVisible(); },
            [&] {
                cancelled = true;
                road.cancel();
            });
        road.receive();
        ASSERT_TRUE(waitUntil([&] { return cancelled && !device->isTransferring() && !device->busy; }, 20000))
            << "the YS arrived as the instrument's command: "
            << linesWith("YS").join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(scripted.shownSince(before),
            QStringList(
                QStringLiteral("Download of ") + saveFolder.filePath(name) + QStringLiteral(" cancelled.")));

        // OK on the box, and Acquire at once.
        const int records = recordsStored();
        clickIcon(*device);
        desktop().Desktop_AcquireOnce->trigger();
        EXPECT_TRUE(
            waitUntil([&] { return recordsStored() >= records + recordsPerAcquire && !device->busy; }, 10000))
            << "records " << recordsStored() - records << " of " << recordsPerAcquire;
        EXPECT_EQ(recordsStored(), records + recordsPerAcquire) << "every record of the Acquire came, once";
        EXPECT_TRUE(nereon.atPrompt()) << "every frame was answered";
        for (const QString& line : linesWith("cquire"))
            EXPECT_TRUE(line.startsWith(QStringLiteral("Acquire"))) << line.toStdString();
    }

    // The next YS arrives as the first did and brings the file whole.
    const std::size_t before = scripted.messages().size();
    receiveFromTheMenu(name, saveFolder.path());
    ASSERT_TRUE(waitUntil(
        [&] {
            return !device->isTransferring() && !device->busy && QFile::exists(saveFolder.filePath(name));
        },
        20000));
    EXPECT_EQ(readFile(saveFolder.filePath(name)), contents);
    EXPECT_EQ(scripted.shownSince(before), QStringList());
    const QStringList ys = linesWith("YS");
    ASSERT_EQ(ys.size(), std::size(cancels) + 1) << ys.join(QStringLiteral(" | ")).toStdString();
    // (The explorer's Get File spaces its YS otherwise than the menu's form.)
    for (const QString& line : ys)
        EXPECT_EQ(line.simplified(), QStringLiteral("YS ") + name) << "nothing before or within it";
    EXPECT_EQ(ys.last(), ys.first()) << "the last YS from the menu as the first";
}

// The wait for the instrument's answer to a cancel leaves nothing behind:
// it ends by itself once the answer has come, with no command to end it; and
// a line closed and opened again (Disconnect, then Reconnect, while the answer
// is still on its way) has nothing left to answer: the next command goes
// at once and gives its records.
TEST_F(CancelAnswerRoad, TheWaitForTheAnswerToACancelLeavesNothingBehind)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const QString name = QStringLiteral("S50K.BIN");
    nereon.putFile(name, fileWithPrompts(3000));
    for (const bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect ? "Disconnect and Reconnect at once" : "nothing done");
        const int blocksBefore = nereon.ymodemBlocksSent();
        bool cancelled = false;
        bool awaitedAtStop = false;
        when([&] { return nereon.ymodemBlocksSent() >= blocksBefore + 4 && ProgressForm->isVisible(); },
            [&] {
                cancelled = true;
                clickIcon(*device);
                desktop().Desktop_StopCollect->trigger();
                awaitedAtStop = device->awaitsAnswerToCancel();
            });
        receiveFromTheMenu(name, saveFolder.path());
        ASSERT_TRUE(
            waitUntil([&] { return cancelled && !device->isTransferring() && !device->busy; }, 20000));
        EXPECT_TRUE(awaitedAtStop) << "the cancel's answer was awaited";
        if (reconnect) {
            disconnectAndReconnect(*device);
            ASSERT_TRUE(waitUntil([&] { return device->isConnected() && !device->busy; }, 10000));
            EXPECT_FALSE(device->awaitsAnswerToCancel()) << "the line opened again awaits nothing";
        } else {
            EXPECT_TRUE(waitUntil([&] { return !device->awaitsAnswerToCancel(); }, 3000))
                << "the answer ended the wait by itself";
        }
        const int records = recordsStored();
        clickIcon(*device);
        desktop().Desktop_AcquireOnce->trigger();
        EXPECT_TRUE(waitUntil([&] { return recordsStored() > records && !device->busy; }, 10000))
            << "the next Acquire gave its records";
        EXPECT_EQ(nereon.lastAcquire().left(7), QByteArray("Acquire"));
    }
}

// Exit while a command waits for the instrument's answer to a cancel (the
// line slow enough that the rest of the block takes seconds): the wait ends
// at once, the program closes, and the command waiting never goes. The Sleep
// waits for the instrument's prompt: sent into the rest of the block, it
// would be lost there and leave the instrument awake.
TEST_F(CancelAnswerRoad, ExitEndsTheWaitForTheAnswerToACancel)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const QString name = QStringLiteral("S50K.BIN");
    nereon.putFile(name, fileWithPrompts(3000));
    const int blocksBefore = nereon.ymodemBlocksSent();
    // From the fourth block on, the line runs at 400 baud: over 3 s a block.
    when([&] { return nereon.ymodemBlocksSent() >= blocksBefore + 3; }, [&] { sim.setPace(400); });
    bool stopped = false;
    when([&] { return nereon.ymodemBlocksSent() >= blocksBefore + 4 && ProgressForm->isVisible(); },
        [&] {
            stopped = true;
            clickIcon(*device);
            desktop().Desktop_StopCollect->trigger();
        });
    // Acquire once the receive has ended, then File > Exit Lumora while it waits.
    bool acquireHeld = false;
    QElapsedTimer sinceExit;
    qint64 waitEndedAfter = -1; // ms from the Exit to the end of the Acquire's wait
    when([&] { return stopped && !device->isTransferring() && !device->busy; },
        [&] {
            QTimer::singleShot(300, desktop().ExitLumora, [&] {
                acquireHeld
                    = device->awaitsAnswerToCancel() && device->isInUse() && linesWith("cquire").isEmpty();
                sinceExit.start();
                desktop().ExitLumora->trigger();
            });
            clickIcon(*device);
            desktop().Desktop_AcquireOnce->trigger();
            waitEndedAfter = sinceExit.isValid() ? sinceExit.elapsed() : -1;
        });
    scripted.answerWhen(QStringLiteral("An instrument is still busy"), ButtonYes);
    receiveFromTheMenu(name, saveFolder.path());
    const bool ended = runTheProgramsLoop(30000).ended;
    sim.setPace(9600);

    EXPECT_TRUE(ended) << "the program closed";
    ASSERT_TRUE(sinceExit.isValid()) << "Exit was given";
    EXPECT_TRUE(acquireHeld) << "the Acquire waited for the answer to the cancel";
    EXPECT_GE(waitEndedAfter, 0);
    EXPECT_LT(waitEndedAfter, 2000) << "the Exit ended the wait, not the rest of the block";
    EXPECT_TRUE(applicationClosing);
    EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == 1; }, std::chrono::seconds(15)))
        << "the instrument heard the Disconnect's Sleep";
    EXPECT_EQ(nereon.heardBeforeCancelPrompt(), QByteArray()) << "the Sleep waited for the prompt";
    EXPECT_EQ(linesWith("cquire"), QStringList()) << "the Acquire that waited never went";
}

// What the user does while the instrument still sends the rest of a
// cancelled block, and whether it lets the instrument go (its Sleep).
enum class During { Disconnect, Delete, OpenConfiguration, TerminalClosed, GraphClosed, Typing };
struct DuringRow {
    const char* name;
    During road;
    bool letsGo;
};

void PrintTo(const DuringRow& row, std::ostream* os)
{
    *os << row.name;
}

const QString stillAnswering = QStringLiteral("Error: NX0042 is still answering the cancel of its transfer.");

class DuringTheAnswer : public CancelAnswerRoad, public ::testing::WithParamInterface<DuringRow> { };

// Whatever the user does while the instrument answers a cancel (the rest of
// its block still on a slow line), nothing reaches the instrument before its
// prompt: a Sleep goes once the instrument is back there, and so do keys
// typed after it (those typed before are refused, the user told once). No
// byte of the block is taken for an answer, and the program closes, the
// instrument put to sleep once.
TEST_P(DuringTheAnswer, NothingReachesTheInstrumentBeforeItsPrompt)
{
    const DuringRow& row = GetParam();
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const QString other = QDir(getDataDir()).filePath(QStringLiteral("Config/Other.lum"));
    ASSERT_TRUE(writeFile(other, "[Lumora]\r\nsaveConfig=1\r\n"));
    desktop().Desktop_NewGraph->trigger();
    QAction* graphClose = graphAction(QStringLiteral("Graph_CloseGraph"));
    auto* terminal = qobject_cast<QMainWindow*>(dynamic_cast<QWidget*>(device->getItemWindow()->getForm()));
    ASSERT_NE(terminal, nullptr);
    terminal->show();
    const QString name = QStringLiteral("S50K.BIN");
    nereon.putFile(name, fileWithPrompts(3000));
    const int blocksBefore = nereon.ymodemBlocksSent();
    // From the fourth block on, the line runs at 400 baud: over 3 s a block,
    // its prompt well within the wait's limit.
    when([&] { return nereon.ymodemBlocksSent() >= blocksBefore + 3; }, [&] { sim.setPace(400); });
    bool cancelled = false;
    when([&] { return nereon.ymodemBlocksSent() >= blocksBefore + 4 && ProgressForm->isVisible(); },
        [&] {
            cancelled = true;
            QTest::mouseClick(ProgressForm->Button_Cancel, Qt::LeftButton);
        });
    receiveFromTheMenu(name, saveFolder.path());
    ASSERT_TRUE(waitUntil([&] { return cancelled && !device->isTransferring() && !device->busy; }, 20000));
    ASSERT_TRUE(device->awaitsAnswerToCancel()) << "the rest of the block is still on its way";
    const std::size_t before = scripted.messages().size();
    const TDeviceGuard watched(device);

    switch (row.road) {
    case During::Disconnect:
        clickIcon(*device);
        desktop().Desktop_Disconnect->trigger();
        break;
    case During::Delete:
        clickIcon(*device);
        desktop().Desktop_DeleteLumIcon->trigger();
        break;
    case During::OpenConfiguration:
        scripted.answerOpen({other});
        desktop().Desktop_OpenConfiguration->trigger();
        break;
    case During::TerminalClosed:
        terminal->close();
        break;
    case During::GraphClosed:
        ASSERT_NE(graphClose, nullptr);
        graphClose->trigger();
        break;
    case During::Typing:
        typeInto(terminal->findChild<QPlainTextEdit*>(QStringLiteral("Memo_Text")), QStringLiteral("Ver\r"));
        break;
    }
    if (row.letsGo) {
        EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == 1; }, std::chrono::seconds(10)))
            << "the instrument was put to sleep";
    } else {
        ASSERT_TRUE(waitUntil([&] { return !watched || !watched->awaitsAnswerToCancel(); }, 10000));
    }
    EXPECT_EQ(nereon.heardBeforeCancelPrompt(), QByteArray()) << "nothing went before the prompt";
    if (row.road == During::Typing) {
        EXPECT_EQ(scripted.shownSince(before).filter(stillAnswering).size(), 1) << "told once";
        ASSERT_TRUE(watched);
        // Back at its prompt, the instrument takes what is typed.
        typeInto(terminal->findChild<QPlainTextEdit*>(QStringLiteral("Memo_Text")), QStringLiteral("Ver\r"));
        EXPECT_TRUE(sim.waitFor([&] { return !linesWith("Ver").isEmpty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(linesWith("Ver"), QStringList(QStringLiteral("Ver")));
    } else {
        EXPECT_EQ(scripted.shownSince(before).filter(stillAnswering), QStringList());
    }
    if (row.road == During::Delete || row.road == During::OpenConfiguration) {
        EXPECT_FALSE(watched) << "the instrument went";
    }

    scripted.answerWhen(QStringLiteral("An instrument is still busy"), ButtonYes);
    desktop().close();
    EXPECT_TRUE(waitUntil([] { return applicationClosing.load(); }, 15000)) << "the program closed";
    EXPECT_TRUE(sim.waitFor([&] { return nereon.sleeps() == 1; }, std::chrono::seconds(5)));
    serveEvents(300);
    EXPECT_EQ(nereon.sleeps(), 1) << "put to sleep once";
    EXPECT_EQ(nereon.heardBeforeCancelPrompt(), QByteArray());
    // After the cancel: the Sleep, and what the user typed once it could go.
    const QByteArray heard = sim.received();
    QByteArray afterCancel = heard.mid(heard.lastIndexOf('\x18') + 1);
    EXPECT_EQ(afterCancel, row.road == During::Typing ? QByteArray("Ver\rSleep\r") : QByteArray("Sleep\r"))
        << "no answer to anything of the block";
}

INSTANTIATE_TEST_SUITE_P(Roads, DuringTheAnswer,
    ::testing::Values(DuringRow{"Disconnect", During::Disconnect, true},
        DuringRow{"DeleteTheInstrument", During::Delete, true},
        DuringRow{"OpenAnotherDesktopFile", During::OpenConfiguration, true},
        DuringRow{"CloseTheTerminal", During::TerminalClosed, false},
        DuringRow{"CloseTheGraph", During::GraphClosed, false},
        DuringRow{"TypeInTheTerminal", During::Typing, false}),
    [](const ::testing::TestParamInfo<DuringRow>& info) { return std::string(info.param.name); });

// Two channels, three samples, 16 pixels: a prompted frame is 150 bytes.
constexpr int promptedFrameBytes = 116 + 16 * 2 + 2;

// An answer the program holds on its timer (a frame whose "?" the line lost
// gets its answer after a second) comes due while the instrument answers a
// cancel: nothing is written then, where it could only start a command line
// inside the rest of a block.
TEST_F(CancelAnswerRoad, AnAnswerHeldOnItsTimerWritesNothingWhileACancelIsAnswered)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    device->acquisitionSettings->logParamsSampleCount = 3;
    nereon.loseByteOfFrame(2, promptedFrameBytes);
    QElapsedTimer sent;
    qsizetype heardAtCancel = -1;
    QByteArray heardInWait;
    bool over = false;
    when([&] { return nereon.framesSent() >= 2; },
        [&] {
            sent.start();
            // Frame 2 is out, its answer held; the cancel goes by the road
            // every cancel of a receive takes, and its wait ends by silence.
            when([&] { return sent.elapsed() > 400; },
                [&] {
                    heardAtCancel = sim.received().size();
                    device->sendCommand(device->xyModem->command(TXYModem::xyCancel), nullptr, 0);
                    ASSERT_TRUE(device->awaitsAnswerToCancel());
                    when([&] { return !device->awaitsAnswerToCancel(); },
                        [&] {
                            heardInWait = sim.received().mid(heardAtCancel).replace('\x18', "");
                            over = true;
                            clickIcon(*device);
                            desktop().Desktop_StopCollect->trigger();
                        });
                });
        });
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    ASSERT_TRUE(over);
    EXPECT_GE(sent.elapsed(), 1500) << "the held answer came due within the wait";
    EXPECT_EQ(heardInWait, QByteArray()) << "nothing was written while the cancel was answered";
}

} // namespace
