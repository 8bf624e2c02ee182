// The program's windows on a user's road, against the simulated instrument:
// the device menus' direct commands and the script editor's Insert Command,
// the graph window's Connect and Reconnect, and every window's actions
// following the instrument's state.
#include "RoadFixture.h"

#include "devices/ui/CommandWindow.h"
#include "devices/ui/LumExplorer.h"
#include "devices/ui/RichSyntaxEdit.h"
#include "devices/ui/ScriptEdit.h"
#include "devices/ui/TerminalForm.h"
#include "link/ui/CommandMenu.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdlib>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

const QString smallCal = QStringLiteral(LUMORA_SOURCE_DIR "/tests/nereon/data/small.cal");

// The entry of that caption in one of the window's menus.
QAction* menuEntry(const QObject* window, const QString& caption)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == caption)
            return action;
    return nullptr;
}

// What the command parameter form showed, and the user's answer: `typed`
// in the box under `parameter`, then OK.
struct FormSeen {
    bool shown = false;
    QString title;
    QString help;
};

class WindowsOnTheRoad : public RoadFixture {
protected:
    // The program folder as shipped, with the command help file.
    void SetUp() override
    {
        setenv("LUMORA_APP_DIR", LUMORA_SOURCE_DIR "/resources", 1);
        RoadFixture::SetUp();
    }
    void TearDown() override
    {
        RoadFixture::TearDown();
        unsetenv("LUMORA_APP_DIR");
    }

    TNereon* connectedInstrument()
    {
        startProgram();
        scripted.answerOpen({smallCal}); // the calibration asked for at the first connect
        connectThroughTheDialog();
        TNereon* device = instrument();
        EXPECT_TRUE(device && device->isConnected());
        return device;
    }

    // The instrument connected, a record acquired (its graph window shows
    // it), then disconnected through that window's menu, which saves the
    // record as every Disconnect does.
    TNereon* disconnectedFromItsGraphWindow()
    {
        TNereon* device = connectedInstrument();
        if (!device)
            return nullptr;
        clickIcon(*device);
        if (!acquireOnce(*device)) {
            ADD_FAILURE() << "the record was not acquired";
            return nullptr;
        }
        QAction* disconnect = graphAction(QStringLiteral("Graph_Disconnect"));
        if (!graphAction(QStringLiteral("Graph_Connect")) || !graphAction(QStringLiteral("Graph_Reconnect"))
            || !disconnect) {
            ADD_FAILURE() << "the instrument's graph window";
            return nullptr;
        }
        scripted.answerSave(dataFile(QStringLiteral("Graph.DAT")));
        disconnect->trigger();
        EXPECT_FALSE(device->isConnected());
        EXPECT_FALSE(dataCollection->hasUnsavedData()) << "saved as it disconnected";
        return device->isConnected() ? nullptr : device;
    }

    void answerTheForm(FormSeen& seen, const QString& parameter, const QString& typed)
    {
        when([] { return CommandForm && CommandForm->isVisible(); },
            [&seen, parameter, typed] {
                TCommandForm& form = *CommandForm;
                seen.shown = true;
                seen.title = form.windowTitle();
                seen.help = form.isHelpHidden() ? QString() : form.helpMemo()->toPlainText();
                for (int i = 0; i < form.fieldCount(); ++i)
                    if (form.fieldEdit(i) && form.fieldLabel(i)->text() == parameter)
                        form.fieldEdit(i)->setText(typed);
                form.okButton()->click();
            });
    }

    static void expectTheTopic(const FormSeen& seen, const QString& command)
    {
        EXPECT_TRUE(seen.shown) << "the parameter form opened";
        EXPECT_EQ(seen.title, QStringLiteral("Nereon \"") + command + QStringLiteral("\" command"));
        EXPECT_FALSE(seen.help.isEmpty()) << "the command's help topic shows";
        EXPECT_FALSE(seen.help.contains(QStringLiteral("not found->"))) << qPrintable(seen.help);
        EXPECT_FALSE(seen.help.startsWith(QStringLiteral("Can't open"))) << qPrintable(seen.help);
    }
};

// A "..." direct command from the terminal's device menu and from the
// desktop's opens the parameter form with the command's help topic, and OK
// sends the line composed from what was typed.
TEST_F(WindowsOnTheRoad, DirectCommandsFromTheMenusAskForTheirParametersAndSendThem)
{
    TNereon* device = connectedInstrument();
    ASSERT_NE(device, nullptr);
    auto* terminal = dynamic_cast<TTerminalForm*>(device->getItemWindow());
    ASSERT_NE(terminal, nullptr);
    const struct {
        const char* menuOf;
        const QObject* window;
        QString command;
        QString parameter;
        QString typed;
        QByteArray sent;
    } cases[] = {
        {"terminal", terminal, QStringLiteral("Times"), QStringLiteral("TimeC"), QStringLiteral("100"),
            "TIMES,,,100,,,,\r"},
        {"desktop", &desktop(), QStringLiteral("Ver"), QString(), QString(), "VER\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menuOf);
        QAction* entry = menuEntry(c.window, c.command + QStringLiteral("..."));
        ASSERT_NE(entry, nullptr);
        sim.clearRecord();
        FormSeen seen;
        answerTheForm(seen, c.parameter, c.typed);
        entry->trigger();
        expectTheTopic(seen, c.command);
        EXPECT_TRUE(sim.waitFor([&] { return sim.received().contains(c.sent); }, 3s))
            << "received: " << sim.received().toStdString();
    }
}

// Insert Command composes the line in the same form and puts it into the
// script; writing a script needs no instrument.
TEST_F(WindowsOnTheRoad, InsertCommandPutsTheComposedLineIntoTheScript)
{
    TNereon* device = connectedInstrument();
    ASSERT_NE(device, nullptr);
    auto* terminal = dynamic_cast<TTerminalForm*>(device->getItemWindow());
    ASSERT_NE(terminal, nullptr);
    QAction* newScript = menuEntry(terminal, QStringLiteral("New Script"));
    ASSERT_NE(newScript, nullptr);
    newScript->trigger();
    ASSERT_NE(scriptEditForms, nullptr);
    ASSERT_EQ(scriptEditForms->count(), 1);
    TScriptEditForm* editor = scriptEditForms->at(0);
    ASSERT_TRUE(waitUntil([&] { return editor->insertCommandMenu() != nullptr; }, 5000));

    clickIcon(*device);
    desktop().Desktop_Disconnect->trigger();
    ASSERT_FALSE(device->isConnected());
    QMenu* insert = editor->insertCommandMenu();
    emit insert->aboutToShow();
    QAction* entry = menuEntry(insert, QStringLiteral("Times..."));
    ASSERT_NE(entry, nullptr);
    for (QAction* item : insert->actions())
        EXPECT_TRUE(item->isEnabled()) << qPrintable(item->text());
    FormSeen seen;
    answerTheForm(seen, QStringLiteral("TimeA"), QStringLiteral("250"));
    entry->trigger();
    expectTheTopic(seen, QStringLiteral("Times"));
    EXPECT_TRUE(editor->editor()->toPlainText().contains(QStringLiteral("TIMES,250,,,,,,")))
        << qPrintable(editor->editor()->toPlainText());
}

// The graph window's Connect and Reconnect on an instrument gone silent: the
// connect dialog and the connect sequence's question, and the port closed
// again when the user gives up; once it answers, Reconnect identifies it.
TEST_F(WindowsOnTheRoad, GraphWindowConnectsThroughTheDialogAndItsQuestion)
{
    TNereon* device = disconnectedFromItsGraphWindow();
    ASSERT_NE(device, nullptr);
    QAction* connect = graphAction(QStringLiteral("Graph_Connect"));
    QAction* reconnect = graphAction(QStringLiteral("Graph_Reconnect"));

    const QString question = QStringLiteral("Failure to Connect to Nereon.  Connect Anyway?");
    scripted.answerWhen(question, ButtonCancel);
    sim.setSilent(true);
    ASSERT_TRUE(reconnect->isEnabled());
    reconnect->trigger();
    EXPECT_EQ(scripted.shown(question).size(), 1) << "Reconnect asks";
    EXPECT_FALSE(device->isConnected()) << "the port closed again";

    bool dialogShown = false;
    when([] { return Form_Connect && Form_Connect->isVisible(); },
        [&dialogShown] {
            dialogShown = true;
            Form_Connect->Button_ConnectClick();
            if (Form_Connect->isVisible())
                Form_Connect->Button_CloseClick();
        });
    ASSERT_TRUE(connect->isEnabled());
    connect->trigger();
    EXPECT_TRUE(dialogShown) << "Connect shows the connect dialog";
    EXPECT_EQ(scripted.shown(question).size(), 2) << "the dialog's Connect asks";
    EXPECT_FALSE(device->isConnected());

    sim.setSilent(false);
    sim.clearRecord();
    ASSERT_TRUE(waitUntil([&] { return reconnect->isEnabled(); }, 3000));
    reconnect->trigger();
    EXPECT_TRUE(device->isConnected());
    EXPECT_EQ(sim.commandLines().count(QStringLiteral("ID")), 1) << "Reconnect identifies the instrument";
}

// The adapter unplugged while the instrument was disconnected: the graph
// window's Reconnect asks, and Yes tells which port would not open and why,
// once.
TEST_F(WindowsOnTheRoad, GraphWindowReconnectAnywayToAGonePortSaysWhy)
{
    TNereon* device = disconnectedFromItsGraphWindow();
    ASSERT_NE(device, nullptr);
    QAction* reconnect = graphAction(QStringLiteral("Graph_Reconnect"));

    const QString gone = sim.portPath() + QStringLiteral("-unplugged");
    ComPortTable::setDevicePath(comNumber, gone);
    scripted.answerWhen(QStringLiteral("Failure to Connect to Nereon.  Connect Anyway?"), ButtonYes);
    ASSERT_TRUE(waitUntil([&] { return reconnect->isEnabled(); }, 3000));
    reconnect->trigger();
    const QStringList told = scripted.shown(QStringLiteral("could not be opened"));
    ASSERT_EQ(told.size(), 1) << qPrintable(told.join(QLatin1Char('|')));
    EXPECT_EQ(told.front(),
        QStringLiteral("The port Com9 (") + gone
            + QStringLiteral(") could not be opened.\r\nError# 2: No such file or directory"));
    EXPECT_FALSE(device->isConnected());

    // Plugged in again: Reconnect takes the instrument back (and the records
    // are saved as it disconnects at the end, as every connected one's are).
    ComPortTable::setDevicePath(comNumber, sim.portPath());
    ASSERT_TRUE(waitUntil([&] { return reconnect->isEnabled(); }, 3000));
    reconnect->trigger();
    EXPECT_TRUE(device->isConnected());
}

// The graph window's Reconnect, and the instrument gone (its line hung up)
// in the pause before it is identified: the user reads one message, the
// lost line's, however long the box stays open, and is asked nothing.
TEST_F(WindowsOnTheRoad, GraphWindowReconnectOnALineLostBeforeIdentifyingTellsOnce)
{
    TNereon* device = disconnectedFromItsGraphWindow();
    ASSERT_NE(device, nullptr);
    QAction* reconnect = graphAction(QStringLiteral("Graph_Reconnect"));

    const size_t shownBefore = scripted.messages().size();
    scripted.whileShown = [](const ShownMessage&) { waitUntil([] { return false; }, 500); };
    const int wakeUpsBefore = sim.wakeUpsReceived();
    // Answered (`connected` is cleared as each waking begins): the pause.
    when([&] { return sim.wakeUpsReceived() > wakeUpsBefore && device->connected; }, [&] { sim.vanish(); });
    ASSERT_TRUE(waitUntil([&] { return reconnect->isEnabled(); }, 3000));
    reconnect->trigger();
    ASSERT_TRUE(waitUntil([&] { return scripted.messages().size() > shownBefore; }, 10000));
    waitUntil([] { return false; }, 1500); // nothing more is shown
    QStringList shown;
    for (size_t i = shownBefore; i < scripted.messages().size(); ++i)
        shown << scripted.messages()[i].text;
    EXPECT_EQ(shown.size(), 1) << qPrintable(shown.join(QStringLiteral(" | ")));
    EXPECT_TRUE(shown.front().startsWith(QStringLiteral("Error: The port Com9 closed: the line to ")))
        << qPrintable(shown.front());
    EXPECT_FALSE(device->isConnected());
    EXPECT_TRUE(waitUntil([&] { return reconnect->isEnabled(); }, 3000)) << "Reconnect offered again";
}

// While a download runs the instrument is busy: no window offers Disconnect
// (or the device's commands), and all of them do again once it has ended.
TEST_F(WindowsOnTheRoad, DuringADownloadNoWindowOffersDisconnect)
{
    TNereon* device = connectedInstrument();
    ASSERT_NE(device, nullptr);
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device)); // the instrument's graph window
    auto* terminal = dynamic_cast<TTerminalForm*>(device->getItemWindow());
    ASSERT_NE(terminal, nullptr);
    TCommandMenu* commands = nullptr;
    for (QMenu* menu : terminal->findChildren<QMenu*>())
        if (auto* deviceMenu = dynamic_cast<TCommandMenu*>(menu))
            commands = deviceMenu;
    ASSERT_NE(commands, nullptr);
    QAction* graphDisconnect = graphAction(QStringLiteral("Graph_Disconnect"));
    ASSERT_NE(graphDisconnect, nullptr);
    const auto offered = [&] {
        QStringList where;
        if (terminal->action(QStringLiteral("&Disconnect from Instrument"))->isEnabled())
            where << QStringLiteral("terminal");
        if (graphDisconnect->isEnabled())
            where << QStringLiteral("graph window");
        if (desktop().Desktop_Disconnect->isEnabled())
            where << QStringLiteral("desktop");
        emit commands->aboutToShow();
        if (commands->actions().constFirst()->isEnabled())
            where << QStringLiteral("device menu");
        return where;
    };
    const QStringList everywhere = {QStringLiteral("terminal"), QStringLiteral("graph window"),
        QStringLiteral("desktop"), QStringLiteral("device menu")};
    clickIcon(*device);
    ASSERT_TRUE(waitUntil([&] { return offered() == everywhere; }, 3000)) << qPrintable(offered().join(", "));

    nereon.putFile(QStringLiteral("CAST01.BIN"), patternBytes(128 * 150));
    nereon.setBlockInterval(40); // about 6 s for the whole file
    desktop().Desktop_LumExplorer->trigger();
    ASSERT_TRUE(waitUntil([&] { return device->explorerForm != nullptr; }, 5000)) << "the explorer opened";
    auto* explorer = dynamic_cast<TLumExplorerForm*>(device->explorerForm.get());
    ASSERT_NE(explorer, nullptr);
    const auto listed = [&] {
        for (const TExplorerEntry& entry : explorer->entries())
            if (entry.name == QStringLiteral("CAST01.BIN"))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(listed, 5000));
    waitUntil([] { return false; }, 500); // the listing settles
    ASSERT_TRUE(waitUntil(listed, 5000));
    clickFile(*explorer, QStringLiteral("CAST01.BIN"));

    TempFolder downloads;
    scripted.answerFolder(downloads.path());
    QStringList offeredDuring = {QStringLiteral("never looked")};
    when([&] { return nereon.ymodemBlocksSent() >= 10; },
        [&] {
            waitUntil([&] { return offered().isEmpty(); }, 3000);
            offeredDuring = offered();
        });
    explorer->Explorer_GetFile->trigger();
    EXPECT_TRUE(offeredDuring.isEmpty())
        << "offered during the download: " << qPrintable(offeredDuring.join(", "));
    EXPECT_EQ(readFile(downloads.filePath(QStringLiteral("CAST01.BIN"))).size(), 128 * 150);
    EXPECT_TRUE(waitUntil([&] { return offered() == everywhere; }, 3000)) << qPrintable(offered().join(", "));
}

} // namespace
