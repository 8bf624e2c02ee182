// The whole program on every road that sends something to the instrument,
// and on the roads that open a data file, each taken while a Disconnect
// pauses after its "Sleep": the road is refused and stops, the user is told
// once, and nothing reaches the instrument after "Sleep". Once the
// Disconnect has ended: a Reconnect, and the same road works.
#include "RoadFixture.h"

#include "devices/ui/ScriptEdit.h"
#include "devices/ui/SetTime.h"
#include "devices/ui/TerminalForm.h"
#include "support/PrintQString.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QRegularExpression>

using namespace lumora;
using namespace lumora::test;

namespace {

class DisconnectGate : public RoadFixture {
protected:
    // One road: what the user sets up first (again after the Reconnect), what
    // they do, the questions the road asks of its own before it is refused,
    // and what shows that it worked once the Disconnect has ended. `within`
    // runs its argument while the road's own dialog is open.
    struct Road {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> act;
        QStringList asks;
        std::function<bool()> worked;
        std::function<void(const std::function<void()>&)> within;
        bool refusedBeforeItsFileDialog = false;
    };

    bool received(const QByteArray& part) const
    {
        return sim.waitFor([&] { return sim.received().contains(part); }, std::chrono::seconds(5));
    }
    TLumExplorerForm* explorer(TDevice& device, const QString& selected)
    {
        TLumExplorerForm* form = openExplorer(device, selected);
        if (form)
            clickFile(*form, selected);
        return form;
    }
};

TEST_F(DisconnectGate, EveryRoadToTheInstrumentIsRefusedOnceDuringADisconnectAndWorksAfterIt)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    // The instrument's terminal window, while the user watches what arrives.
    auto* terminal = dynamic_cast<TTerminalForm*>(device->getItemWindow());
    ASSERT_NE(terminal, nullptr);
    device->terminalForm = nullptr;
    watchTerminal(*device);
    TScriptEditForm* editor = openScriptEditor(device);
    editor->setText(QStringLiteral("Ver\n"));
    // Files of the instrument's own to open: one sample saved, and the
    // capture then ended, so that no Disconnect below asks about it.
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    scripted.answerSave(dataFile(QStringLiteral("Cast1.DAT")));
    graphAction(QStringLiteral("Graph_SaveData"))->trigger();
    const QString replayed[]
        = {dataFile(QStringLiteral("Cast1A.DAT")), dataFile(QStringLiteral("Cast1B.DAT"))};
    for (const QString& file : replayed)
        ASSERT_TRUE(QFileInfo::exists(file));
    disconnectAndReconnect(*device);
    ASSERT_TRUE(device->isConnected());
    ASSERT_TRUE(promptShown());
    const QString upload = saveFolder.filePath(QStringLiteral("UPLOAD.CMD"));
    ASSERT_TRUE(writeFile(upload, "Ver\r\n"));
    scripted.answerWhen(QStringLiteral("Delete Selected File(s)?"), ButtonYes);
    TLumExplorerForm* shown = nullptr;
    int gets = 0;
    const auto getFolder = [&] { return saveFolder.filePath(QStringLiteral("get%1").arg(gets)); };
    const auto replayedWhole = [](const QString& file) {
        const TDataSet* set = dataCollection ? dataCollection->findBySource(file, 0) : nullptr;
        return set && set->getCount() > 0;
    };
    const auto whileSetTimeIsOpen = [&](const std::function<void()>& body) {
        when([] { return SetTimeForm && SetTimeForm->isVisible(); },
            [&] {
                body();
                SetTimeForm->reject();
            });
        device->runMenuCommand(device->baseCommand(idSetDateTime));
    };

    const Road roads[] = {
        {"Instrument Explorer on the desktop", {},
            [&] {
                clickIcon(*device);
                desktop().Desktop_LumExplorer->trigger();
            },
            {}, [&] { return received("Dir"); }, {}},
        {"the terminal's Open Device Explorer", {},
            [&] { terminal->action(QStringLiteral("Open Device Explorer"))->trigger(); }, {},
            [&] { return received("Dir"); }, {}},
        {"the explorer's Refresh", [&] { shown = explorer(*device, QStringLiteral("CAST01.BIN")); },
            [&] { shown->Explorer_Refresh->trigger(); }, {}, [&] { return received("Dir"); }, {}},
        {"the explorer's Get File(s)", [&] { shown = explorer(*device, QStringLiteral("CAST01.BIN")); },
            [&] {
                ++gets;
                QDir().mkpath(getFolder());
                scripted.answerFolder(getFolder());
                shown->Explorer_GetFile->trigger();
            },
            {}, [&] { return readFile(getFolder() + QStringLiteral("/CAST01.BIN")) == patternBytes(128); },
            {}},
        {"the explorer's Send File", [&] { shown = explorer(*device, QStringLiteral("CAST01.BIN")); },
            [&] {
                scripted.answerOpen({upload});
                shown->Explorer_SendFile->trigger();
            },
            {}, [&] { return received("Capture UPLOAD.CMD\r"); }, {}},
        {"the explorer's Run Script", [&] { shown = explorer(*device, QStringLiteral("RUN1.CMD")); },
            [&] { shown->Explorer_RunScript->trigger(); }, {}, [&] { return received("RUN1.CMD\r"); }, {}},
        {"the explorer's Delete", [&] { shown = explorer(*device, QStringLiteral("CAST01.BIN")); },
            [&] { shown->Explorer_Delete->trigger(); }, {QStringLiteral("Delete Selected File(s)?")},
            [&] { return received("Del CAST01.BIN\r"); }, {}},
        {"typing in the terminal", {}, [&] { typeInto(terminal->textView(), QStringLiteral("Ver\r")); }, {},
            [&] { return received("Ver\r"); }, {}},
        {"pasting into the terminal", {},
            [&] {
                QApplication::clipboard()->setText(QStringLiteral("Ver\r"));
                terminal->action(QStringLiteral("&Paste"))->trigger();
            },
            {}, [&] { return received("Ver\r"); }, {}},
        {"the script editor's Save to Device", {},
            [&] {
                scripted.answerText(QStringLiteral("SAVED.CMD"));
                editor->Script_SaveToDevice->trigger();
            },
            {}, [&] { return received("Capture SAVED.CMD\r"); }, {}},
        {"the script editor's Save and Run", {},
            [&] {
                scripted.answerText(QStringLiteral("RUNNING.CMD"));
                editor->Script_SaveRun->trigger();
            },
            {},
            [&] {
                return sim.waitFor(
                    [&] { return sim.received().count("RUNNING.CMD\r") == 2; }, std::chrono::seconds(5));
            },
            {}},
        {"Set Time's Set To PC Date & Time", {}, [&] { SetTimeForm->Button_SetPCTimeClick(); }, {},
            [&] {
                return sim.waitFor(
                    [&] {
                        return QString::fromLatin1(sim.received())
                            .contains(QRegularExpression(QStringLiteral("Date \\d")));
                    },
                    std::chrono::seconds(5));
            },
            whileSetTimeIsOpen},
        {"the terminal's Open Data File", {},
            [&] {
                scripted.answerOpen({replayed[0]});
                terminal->action(QStringLiteral("Open Data File"))->trigger();
            },
            {}, [&] { return replayedWhole(replayed[0]); }, {}, true},
        {"the graph's Open PC Files in New Graph", {},
            [&] {
                scripted.answerOpen({replayed[1]});
                graphAction(QStringLiteral("Graph_OpenData"))->trigger();
            },
            {}, [&] { return replayedWhole(replayed[1]); }, {}, true},
    };

    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        nereon.putFile(QStringLiteral("CAST01.BIN"), patternBytes(128));
        nereon.putFile(QStringLiteral("RUN1.CMD"), "Ver\r\n");
        std::function<void(const std::function<void()>&)> within = road.within;
        if (!within)
            within = [](const std::function<void()>& body) { body(); };
        QStringList replayedBefore;
        for (const QString& file : replayed)
            if (replayedWhole(file))
                replayedBefore << file;
        if (road.prepare)
            road.prepare();
        const std::size_t before = scripted.messages().size();
        const std::size_t fileDialogsBefore = scripted.fileRequests().size();
        bool inThePause = false;
        within([&] {
            when([&] { return device->isDisconnecting(); },
                [&] {
                    inThePause = device->getPort()->isComOpen();
                    road.act();
                });
            sim.clearRecord();
            clickIcon(*device);
            desktop().Desktop_Disconnect->trigger();
        });
        EXPECT_TRUE(inThePause);
        EXPECT_EQ(scripted.shownSince(before), road.asks + QStringList(stillDisconnecting));
        if (road.refusedBeforeItsFileDialog) {
            EXPECT_EQ(scripted.fileRequests().size(), fileDialogsBefore) << "refused before its file dialog";
            scripted.forgetUnusedOpens();
        }
        // What the last road sent may reach the instrument late: what follows "Sleep" counts.
        const QByteArray heard = sim.received();
        EXPECT_EQ(heard.mid(heard.indexOf("Sleep\r")), QByteArray("Sleep\r")) << "nothing after Sleep";
        EXPECT_FALSE(device->isConnected());
        EXPECT_FALSE(device->isBusy());
        EXPECT_FALSE(device->getPort()->hasThread());
        for (const QString& file : replayed)
            EXPECT_EQ(replayedWhole(file), replayedBefore.contains(file)) << "no replay in the Disconnect";

        watchTerminal(*device);
        clickIcon(*device);
        desktop().Desktop_Reconnect->trigger();
        ASSERT_TRUE(device->isConnected()) << "Reconnect once the Disconnect has ended";
        ASSERT_TRUE(promptShown()) << "the instrument heard: " << sim.received().toStdString();
        if (road.prepare)
            road.prepare();
        const std::size_t after = scripted.messages().size();
        sim.clearRecord();
        within(road.act);
        EXPECT_TRUE(road.worked()) << qPrintable(QString::fromLatin1(sim.received()));
        EXPECT_EQ(scripted.shownSince(after), road.asks);
    }
}

// The terminal's own Disconnect, clicked while a Disconnect pauses after its
// "Sleep", leaves the port to that Disconnect: it still saves what was
// collected before it closes the port.
TEST_F(DisconnectGate, TheTerminalsDisconnectLeavesTheDisconnectUnderWayToEndAsItWould)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    auto* terminal = dynamic_cast<TTerminalForm*>(device->getItemWindow());
    ASSERT_NE(terminal, nullptr);
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    ASSERT_TRUE(dataCollection->hasUnsavedData());
    scripted.answerSave(dataFile(QStringLiteral("Cast2.DAT")));
    bool clicked = false;
    when([&] { return device->isDisconnecting(); },
        [&] {
            clicked = true;
            QAction* disconnect = terminal->action(QStringLiteral("&Disconnect from Instrument"));
            disconnect->setEnabled(true); // however it stands, the click is made
            disconnect->trigger();
        });
    clickIcon(*device);
    desktop().Desktop_Disconnect->trigger();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("Cast2A.DAT"))));
    EXPECT_FALSE(dataCollection->hasUnsavedData());
    EXPECT_FALSE(device->getPort()->isOpen());
}

} // namespace

// Disconnect, from each window that offers it, clicked while a Reconnect
// waits for the instrument's identity: it is the device's one Disconnect (the
// instrument put to sleep), so the Reconnect ends without a word, and no
// "Connect Anyway?" opens the port again behind the user's back. The next
// Reconnect identifies the instrument, and its bytes reach the device.
TEST_F(DisconnectGate, EveryDisconnectOvertakesAReconnectWaitingForTheIdentity)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    auto* terminal = dynamic_cast<TTerminalForm*>(device->getItemWindow());
    ASSERT_NE(terminal, nullptr);
    device->terminalForm = nullptr;
    // A sample saved (its graph window opens), and the capture then ended, so
    // that no Disconnect below asks about what was collected.
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    scripted.answerSave(dataFile(QStringLiteral("Cast3.DAT")));
    graphAction(QStringLiteral("Graph_SaveData"))->trigger();
    disconnectAndReconnect(*device);
    ASSERT_TRUE(device->isConnected());
    // Were "Connect Anyway?" asked, the answer would open the port again.
    scripted.answerWhen(QStringLiteral("Failure to Connect"), ButtonYes);

    struct Road {
        const char* name;
        std::function<QAction*()> disconnect;
    };
    const Road roads[] = {
        {"the desktop's Disconnect",
            [&] {
                clickIcon(*device);
                return desktop().Desktop_Disconnect;
            }},
        {"the terminal's Disconnect from Instrument",
            [&] { return terminal->action(QStringLiteral("&Disconnect from Instrument")); }},
        {"the graph window's Disconnect from Instrument(s)",
            [&] { return graphAction(QStringLiteral("Graph_Disconnect")); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        clickIcon(*device);
        desktop().Desktop_Disconnect->trigger();
        ASSERT_FALSE(device->isConnected());

        const std::size_t before = scripted.messages().size();
        const int wakeUpsBefore = sim.wakeUpsReceived();
        qsizetype linesAtDisconnect = -1;
        // Woken (`connected` is cleared as each waking begins), not yet
        // identified, and the window offers its Disconnect.
        when(
            [&] {
                QAction* disconnect = road.disconnect();
                return sim.wakeUpsReceived() > wakeUpsBefore && device->connected && disconnect
                    && disconnect->isEnabled();
            },
            [&] {
                linesAtDisconnect = sim.commandLines().size();
                road.disconnect()->trigger();
            });
        clickIcon(*device);
        desktop().Desktop_Reconnect->trigger();
        ASSERT_GE(linesAtDisconnect, 0) << "clicked in the pause";
        EXPECT_EQ(scripted.shownSince(before), QStringList());
        EXPECT_EQ(sim.commandLines().mid(linesAtDisconnect), QStringList{QStringLiteral("Sleep")});
        EXPECT_FALSE(device->isConnected());
        EXPECT_FALSE(device->getPort()->isComOpen());

        watchTerminal(*device);
        sim.clearRecord();
        clickIcon(*device);
        desktop().Desktop_Reconnect->trigger();
        ASSERT_TRUE(device->isConnected());
        EXPECT_EQ(sim.commandLines().count(QStringLiteral("ID")), 1) << "identified";
        ASSERT_TRUE(promptShown()) << "the instrument heard: " << sim.received().toStdString();
        const int records = recordsStored();
        clickIcon(*device);
        EXPECT_TRUE(acquireOnce(*device));
        EXPECT_GT(recordsStored(), records) << "the instrument's sample reached the device";
        EXPECT_EQ(scripted.shownSince(before), QStringList());
    }
}
