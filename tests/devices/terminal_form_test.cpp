// The terminal window: what the text and hex views make of received bytes,
// view layouts, keys and pastes sent to the port, the actions that reconnect
// first, and the whole road on a simulator: connect through the dialog, type
// a command, see the reply.
#include "ConnectFixture.h"
#include "support/WaitUntil.h"

#include "devices/ui/TerminalForm.h"
#include "link/ui/CommandMenu.h"
#include "support/PictureFolder.h"

#include <QAction>
#include <QClipboard>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace lumora::test {
namespace {

// Each int is cut to one char, so values up to 0xFF, such as 0xFF itself, go into the array as
// single bytes.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// The flush makes the views show the data at once. As the test below shows, addData alone only
// queues it.
void feed(TTerminalForm& form, const QByteArray& data)
{
    form.addData(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<int>(data.size()));
    form.flushViews();
}

QString viewText(const QPlainTextEdit* view)
{
    return view->toPlainText();
}

TEST(TerminalViews, TextViewAppliesBackspacesLineBreaksAndNuls)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        const char* shown;
    };
    // The trailing backspaces in the second chunk erase two characters already shown, leaving x,
    // and then q is added. A CR at the end of one chunk and an LF at the start of the next make
    // only one break. CR, LF, CR LF and LF CR each count as a single line end.
    const Case cases[] = {
        {"backspace in a chunk", {"ab\bc"}, "ac"},
        {"backspace chunks", {"ab", "\b", "c"}, "ac"},
        {"leading backspace erases what is shown", {"xyz", "\b\bq"}, "xq"},
        {"CR LF split between chunks", {"a\r", "\nb"}, "a\nb"},
        {"every line end is one break", {"1\r2\n3\r\n4\n\r5"}, "1\n2\n3\n4\n5"},
        {"NUL bytes are dropped", {QByteArray("a\0b\0", 4), QByteArray("\0c", 2)}, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTerminalForm form(nullptr, QStringLiteral("T"));
        for (const QByteArray& chunk : c.chunks)
            feed(form, chunk);
        EXPECT_EQ(viewText(form.textView()), QString::fromLatin1(c.shown));
    }
}

TEST(TerminalViews, TextWaitingToBeShownTakesBackspacesFirst)
{
    TTerminalForm form(nullptr, QStringLiteral("T"));
    feed(form, "vw");
    const QByteArray more("xyz"), erase("\b\b\b\bq");
    // Text waiting to be shown is joined before it is shown. The four backspaces erase xyz and the
    // shown w, so the view ends as "vq" once the views' own update runs.
    form.addData(reinterpret_cast<const uint8_t*>(more.constData()), 3);
    form.addData(reinterpret_cast<const uint8_t*>(erase.constData()), 5);
    EXPECT_EQ(viewText(form.textView()), "vw"); // not shown yet
    EXPECT_TRUE(
        lumora::test::waitUntil([&] { return viewText(form.textView()) == "vq"; }, std::chrono::seconds(2)));
}

TEST(TerminalViews, FullViewsDropTheirOldestText)
{
    struct Case {
        int before;
        int added;
        int after;
    };
    // At least 5000 go, or as much as the new text overflows.
    const Case cases[]
        = {{19990, 20, 15010}, {18000, 19000, 20000}, {100, 30000, 20000}, {19000, 1000, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        TTerminalForm form(nullptr, QStringLiteral("T"));
        // The earlier text cycles through the alphabet, so the run of z that must end the view
        // cannot come from it.
        QByteArray first(c.before, 'a');
        for (int i = 0; i < c.before; ++i)
            first[i] = static_cast<char>('a' + i % 26);
        feed(form, first);
        feed(form, QByteArray(c.added, 'z'));
        const QString shown = viewText(form.textView());
        EXPECT_EQ(shown.size(), c.after);
        EXPECT_TRUE(shown.endsWith(QString(std::min(c.added, 20000), QLatin1Char('z'))));
    }
    // The hex view keeps the same bound. 30 chunks of 1000 digits with no wrapping leave between
    // 15000 and 20000 characters.
    TTerminalForm hex(nullptr, QStringLiteral("T"));
    hex.updateLayout(1);
    hex.setHexWrapCount(0);
    for (int i = 0; i < 30; ++i)
        feed(hex, QByteArray(500, 'A')); // 1000 digits each
    EXPECT_LE(viewText(hex.hexView()).size(), 20000);
    EXPECT_GE(viewText(hex.hexView()).size(), 15000);
}

TEST(TerminalViews, HexViewWrapsByCountAndByString)
{
    struct Case {
        const char* name;
        int count;
        const char* wrap;
        std::vector<QByteArray> chunks;
        const char* shown;
    };
    // The hex view shows two upper-case digits per byte with no blanks. A line breaks after count
    // bytes, and right after the wrap string, even when the string is split across chunks. A count
    // of 0 breaks by string only. The wrap string is matched regardless of case.
    const Case cases[] = {
        {"after CR LF", 16, "0D0A", {bytes({0x41, 0x0D, 0x0A, 0x42})}, "410D0A\n42"},
        {"string split over chunks", 16, "0D0A", {bytes({0x41, 0x0D}), bytes({0x0A}), bytes({0x42})},
            "410D0A\n42"},
        {"count 4 on eight bytes", 4, "", {QByteArray("ABCDEFGH")}, "41424344\n45464748"},
        {"no wrap", 0, "", {QByteArray("ABCDEFGHIJKLMNOPQRS")}, "4142434445464748494A4B4C4D4E4F50515253"},
        {"lower-case string", 0, "ff", {bytes({1, 0xFF, 2})}, "01FF\n02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTerminalForm form(nullptr, QStringLiteral("T"));
        form.updateLayout(1);
        form.setHexWrapCount(c.count);
        EXPECT_TRUE(form.applyHexWrap(QString::fromLatin1(c.wrap)));
        for (const QByteArray& chunk : c.chunks)
            feed(form, chunk);
        EXPECT_EQ(viewText(form.hexView()), QString::fromLatin1(c.shown));
    }
}

TEST(TerminalViews, WrapStringInput)
{
    TTerminalForm form(nullptr, QStringLiteral("T"));
    // The string is stored in upper case, and an odd trailing digit is dropped. Any non-hex
    // character, a blank or a sign is refused and leaves the previous string. An empty string
    // clears it.
    EXPECT_TRUE(form.applyHexWrap(QStringLiteral("ff80")));
    EXPECT_EQ(form.hexWrapText(), "FF80");
    EXPECT_TRUE(form.applyHexWrap(QStringLiteral("0D0")));
    EXPECT_EQ(form.hexWrapText(), "0D"); // an odd last digit is ignored
    for (const char* refused : {"0G", "0D 0A", "CR", "-1"}) {
        EXPECT_FALSE(form.applyHexWrap(QString::fromLatin1(refused))) << refused;
        EXPECT_EQ(form.hexWrapText(), "0D") << refused;
    }
    EXPECT_TRUE(form.applyHexWrap(QString()));
    EXPECT_EQ(form.hexWrapText(), "");
}

// Every tool button shows whole inside the window: none hidden behind an overflow arrow.
void expectEveryToolButtonShows(const TTerminalForm& terminal)
{
    // Only buttons with a default action are counted, since a tool bar's overflow arrow has none.
    // All 16 must be visible and lie whole inside the window.
    const auto* bar = terminal.findChild<QWidget*>(QStringLiteral("ToolBar1"));
    ASSERT_NE(bar, nullptr);
    const QRect window = terminal.rect();
    int buttons = 0;
    for (const QToolButton* button : bar->findChildren<QToolButton*>()) {
        if (!button->defaultAction())
            continue; // an overflow arrow of a tool bar
        ++buttons;
        const QRect where(button->mapTo(&terminal, QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
        EXPECT_TRUE(window.contains(where)) << button->text().toStdString();
    }
    EXPECT_EQ(buttons, 16);
}

TEST(TerminalToolBar, EveryButtonShowsAtTheDefaultSizeAndNarrower)
{
    // 0: the window's own default; 600: a device icon's window before the desktop file says otherwise.
    for (int width : {0, 600, 420}) {
        SCOPED_TRACE(width);
        TTerminalForm terminal(nullptr, QStringLiteral("New Device"));
        if (width > 0)
            terminal.resize(width, 450);
        // The window is shown and events are processed so the layout is done before the buttons
        // are measured. At the default size, a picture is also saved.
        terminal.show();
        QApplication::processEvents();
        expectEveryToolButtonShows(terminal);
        if (width == 0) {
            EXPECT_TRUE(terminal.grab().save(
                lumora::test::PictureFolder().filePath(QStringLiteral("terminal-default-size.png"))));
        }
    }
}

TEST(TerminalViews, LayoutFollowsTheProportion)
{
    TTerminalForm form(nullptr, QStringLiteral("T"));
    form.resize(800, 400);
    form.show();
    struct Case {
        float proportion;
        float stored;
        bool hex;
        bool text;
        const char* chosen;
    };
    // A high proportion is stored as 100 and shows only hex. A low one is stored as 0 and shows
    // only text. A middle value is kept as given and shows both. The matching view action is
    // checked in each case.
    const Case cases[] = {{0.95f, 100, true, false, "View &Hex"},
        {0.5f, 0.5f, true, true, "View Hex &and Text"}, {0.05f, 0, false, true, "View &Text"}};
    for (const Case& c : cases) {
        form.updateLayout(c.proportion);
        EXPECT_FLOAT_EQ(form.viewProportion(), c.stored);
        EXPECT_EQ(form.hexView()->isVisible(), c.hex);
        EXPECT_EQ(form.textView()->isVisible(), c.text);
        EXPECT_TRUE(form.action(QString::fromLatin1(c.chosen))->isChecked());
    }
    form.updateLayout(0.95f);
    // A resize keeps the hex-only layout and its stored 100.
    form.resize(600, 300);
    QApplication::processEvents();
    EXPECT_FLOAT_EQ(form.viewProportion(), 100);
    EXPECT_FALSE(form.textView()->isVisible());
    // A hidden view misses what arrives meanwhile.
    feed(form, "hidden");
    // Text that arrived while the text view was hidden is not shown when the view comes back.
    form.updateLayout(0);
    EXPECT_EQ(viewText(form.textView()), "");
}

// A terminal on a device that the connect dialog connected to the simulator.
class TerminalOnSimulator : public ConnectFixture {
protected:
    void SetUp() override
    {
        // The desktop flag and the terminal hooks are reset so that no earlier test's state is
        // seen.
        ConnectFixture::SetUp();
        registerTerminalWindows();
        desktopModified = false;
        terminalHooks() = TTerminalHooks();
    }
    void TearDown() override
    {
        // Hooks and the terminal factory are cleared before the base tear-down runs.
        terminalHooks() = TTerminalHooks();
        setTerminalFactory(nullptr);
        ConnectFixture::TearDown();
    }

    // A "New Device" terminal connected through the dialog's search.
    TTerminalForm* connectNewTerminal()
    {
        auto* terminal = new TTerminalForm(nullptr, QStringLiteral("New Device"));
        // Once the connect dialog shows, it keeps two simulator ports, picks the first port and
        // 9600, then starts the search. If connect fails, the terminal is deleted and null is
        // returned.
        whenever([this] { return form->isVisible(); },
            [this] {
                keepOnlySimulatorPorts(2);
                form->portList()->setCurrentIndex(0);
                form->baudList()->setCurrentText(QStringLiteral("9600"));
                form->Button_SearchClick();
            });
        if (!terminal->connect(true)) {
            delete terminal;
            return nullptr;
        }
        terminal->show();
        terminal->activateWindow();
        QApplication::processEvents();
        return terminal;
    }

    bool textShows(TTerminalForm* terminal, const QString& text)
    {
        // Waits up to 5 s for the text to appear in the text view.
        return lumora::test::waitUntil(
            [&] { return viewText(terminal->textView()).contains(text); }, std::chrono::seconds(5));
    }

    // The device's own terminal, on the simulator `index` through the dialog.
    TTerminalForm* deviceTerminal(int index, bool connectAnyway)
    {
        // Sets up the dialog for simulator index. connectAnyway queues a Yes for a question asked
        // during the connect. Returns null when no device came out or the dialog did not end with
        // OK.
        prepare(nullptr, index);
        if (connectAnyway)
            scripted.answer(ButtonYes);
        form->Button_ConnectClick();
        TDevice* device = onlyDevice();
        if (!device || form->modalResult() != TForm_Connect::resultOk)
            return nullptr;
        auto* terminal = dynamic_cast<TTerminalForm*>(device->getItemWindow());
        if (terminal) {
            terminal->show();
            terminal->activateWindow();
            QApplication::processEvents();
        }
        return terminal;
    }

    // The captions of the text questions asked since clearPrompts; the
    // scripted answers go out in order, and none left is Cancel.
    QStringList prompts() const
    {
        QStringList captions;
        for (size_t i = promptsCleared; i < scripted.textQuestions().size(); ++i)
            captions << scripted.textQuestions()[i].caption;
        return captions;
    }
    // Later calls to prompts list only the captions asked after this point.
    void clearPrompts() { promptsCleared = scripted.textQuestions().size(); }
    void answerPrompts(const QStringList& texts)
    {
        for (const QString& text : texts)
            scripted.answerText(text);
    }
    size_t promptsCleared = 0;
};

TEST_F(TerminalOnSimulator, ConnectSearchTypeACommandAndSeeTheReply)
{
    // The first simulator is silent and the second runs at 19200 with its own identity. A search
    // started at 9600 still finds it, and the device takes its port, rate and serial.
    sims[0].setSilent(true);
    sims[1].setBaud(19200);
    sims[1].setIdentity("NX8", "NX0777");
    TTerminalForm* terminal = connectNewTerminal();
    ASSERT_NE(terminal, nullptr);
    TDevice* device = terminal->device();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getItemForm(), terminal);
    EXPECT_EQ(device->getPort()->name(), com(1));
    EXPECT_EQ(device->getPort()->baud(), 19200);
    EXPECT_TRUE(desktopModified);
    EXPECT_EQ(device->serial, "NX0777");

    sims[1].clearRecord();
    // Return sends CR, so the simulator receives exactly "Dir\r". The command text shows once, as
    // the echo.
    QTest::keyClicks(terminal->textView(), QStringLiteral("Dir"));
    QTest::keyClick(terminal->textView(), Qt::Key_Return);
    EXPECT_TRUE(textShows(terminal, QStringLiteral("bytes free")));
    EXPECT_EQ(sims[1].received(), QByteArray("Dir\r"));
    // Typing never writes into the view itself: only the instrument's echo shows.
    EXPECT_EQ(viewText(terminal->textView()).count(QStringLiteral("Dir\n")), 1);

    // The device's command menu sits in the menu bar.
    bool hasCommands = false;
    for (QAction* a : terminal->menuBar()->actions())
        hasCommands = hasCommands || dynamic_cast<TCommandMenu*>(a->menu());
    EXPECT_TRUE(hasCommands);
    // Deleting the devices also deletes the terminal they own.
    collection->deleteAll(); // the device deletes its terminal
}

TEST_F(TerminalOnSimulator, NewDeviceThatFailsToConnectLeavesTheTerminalAlone)
{
    sims[0].setSilent(true);
    // The connect on the silent port fails, and the queued Cancel ends the dialog. The terminal is
    // left without a device, and the desktop is not marked as changed.
    scripted.answer(ButtonCancel);
    TTerminalForm terminal(nullptr, QStringLiteral("New Device"));
    whenever([this] { return form->isVisible(); },
        [this] {
            keepOnlySimulatorPorts(1);
            form->Button_ConnectClick();
        });
    EXPECT_FALSE(terminal.connect(true));
    EXPECT_EQ(terminal.device(), nullptr);
    EXPECT_EQ(collection->count(), 0); // the device made for it is gone, its window is not
    EXPECT_FALSE(desktopModified);
    EXPECT_EQ(form->result(), TForm_Connect::resultCancel);
}

TEST_F(TerminalOnSimulator, KeysSendBytes)
{
    sims[1].setSilent(true); // keeps the line quiet: nothing echoed
    TTerminalForm* terminal = deviceTerminal(1, true);
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(terminal->device()->getPort()->isComOpen());

    struct Case {
        const char* name;
        bool hex;
        std::function<void(QWidget*)> type;
        QByteArray sent;
    };
    // In the text view, Ctrl+C sends 3, Ctrl+F opens Find and sends nothing, and Delete sends 8.
    // In the hex view, two digits in either case make one byte. Delete drops a half-typed digit,
    // non-hex letters are ignored, and Enter sends 13.
    const Case cases[] = {
        {"ctrl+C", false, [](QWidget* w) { QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier); }, bytes({3})},
        {"ctrl+F finds", false, [](QWidget* w) { QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier); }, {}},
        {"enter", false, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }, bytes({13})},
        {"delete", false, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Delete); }, bytes({8})},
        {"text", false, [](QWidget* w) { QTest::keyClicks(w, QStringLiteral("a~")); }, "a~"},
        {"hex 41", true, [](QWidget* w) { QTest::keyClicks(w, QStringLiteral("41")); }, "A"},
        {"hex aF", true, [](QWidget* w) { QTest::keyClicks(w, QStringLiteral("aF")); }, bytes({175})},
        {"hex 4 del 20", true,
            [](QWidget* w) {
                QTest::keyClick(w, Qt::Key_4);
                QTest::keyClick(w, Qt::Key_Delete);
                QTest::keyClicks(w, QStringLiteral("20"));
            },
            " "},
        {"hex junk", true, [](QWidget* w) { QTest::keyClicks(w, QStringLiteral("xz")); }, {}},
        {"hex enter", true, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Enter); }, bytes({13})},
    };
    terminal->updateLayout(0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims[1].clearRecord();
        QWidget* view = c.hex ? static_cast<QWidget*>(terminal->hexView()) : terminal->textView();
        view->setFocus();
        c.type(view);
        if (!c.sent.isEmpty()) {
            EXPECT_TRUE(sims[1].waitFor(
                [&] { return sims[1].received().size() >= c.sent.size(); }, std::chrono::seconds(2)));
        }
        // The short delay lets any stray byte arrive, so the cases that expect nothing are checked
        // too.
        delay(50);
        EXPECT_EQ(sims[1].received(), c.sent);
    }
    // Find is asked once with no queued answer, which is Cancel. The silent simulator echoes
    // nothing, so the text view stays empty.
    EXPECT_EQ(prompts(), QStringList{"Find"});
    EXPECT_TRUE(viewText(terminal->textView()).isEmpty());

    sims[1].clearRecord();
    QApplication::clipboard()->setText(QStringLiteral("ID\r"));
    // Paste sends the clipboard text unchanged.
    terminal->action(QStringLiteral("&Paste"))->trigger();
    EXPECT_TRUE(sims[1].waitFor([&] { return sims[1].received() == "ID\r"; }, std::chrono::seconds(2)));
    collection->deleteAll();
}

TEST_F(TerminalOnSimulator, ActionsGoOnOnlyWhenTheReconnectOpenedThePort)
{
    TTerminalForm* terminal = deviceTerminal(1, false);
    ASSERT_NE(terminal, nullptr);
    TDevice* device = terminal->device();
    terminal->action(QStringLiteral("&Disconnect from Instrument"))->trigger();
    ASSERT_FALSE(device->getPort()->isComOpen());
    EXPECT_TRUE(terminal->action(QStringLiteral("&Reconnect to Instrument"))->isEnabled());

    // The instrument does not answer and the user gives up: no listing asked for.
    sims[1].setSilent(true);
    scripted.answer(ButtonCancel);
    terminal->action(QStringLiteral("Open Device Explorer"))->trigger();
    EXPECT_FALSE(device->getPort()->isComOpen());
    EXPECT_FALSE(sims[1].received().contains("Dir"));
    ASSERT_EQ(collection->count(), 1); // a device the dialog was given stays

    sims[1].setSilent(false);
    // Once the simulator answers, the same action opens the port, sends Dir and enables Stop
    // Sampling.
    terminal->action(QStringLiteral("Open Device Explorer"))->trigger();
    EXPECT_TRUE(device->getPort()->isComOpen());
    EXPECT_TRUE(sims[1].waitFor([&] { return sims[1].received().contains("Dir"); }, std::chrono::seconds(3)));
    EXPECT_TRUE(terminal->action(QStringLiteral("Stop Sampling"))->isEnabled());
    collection->deleteAll();
}

TEST_F(TerminalOnSimulator, ChangeHexWrapAsksTwiceAndKeepsAGoodStringOnBadInput)
{
    TTerminalForm terminal(nullptr, QStringLiteral("T"));
    terminal.setupViews(16, QStringLiteral("0D0A"));
    // The count 8 is accepted. "0x0A" is refused with one message, and the earlier "0D0A" is kept.
    answerPrompts({QStringLiteral("8"), QStringLiteral("0x0A")});
    terminal.action(QStringLiteral("Change Hex &Wrap"))->trigger();
    EXPECT_EQ(prompts(), (QStringList{"Set Hex Wrap", "Set Hex Wrap String"}));
    EXPECT_EQ(terminal.hexWrapCount(), 8);
    EXPECT_EQ(terminal.hexWrapText(), "0D0A");
    EXPECT_EQ(scripted.messages().size(), 1u);

    clearPrompts();
    answerPrompts({QStringLiteral("many")});
    // "many" is not taken as a count, so 8 stays. The string prompt is still asked, and with no
    // answers left it is cancelled.
    terminal.action(QStringLiteral("Change Hex &Wrap"))->trigger(); // second prompt cancelled
    EXPECT_EQ(prompts(), (QStringList{"Set Hex Wrap", "Set Hex Wrap String"}));
    EXPECT_EQ(terminal.hexWrapCount(), 8);
}

TEST_F(TerminalOnSimulator, DataFileOfAnUnknownTypeSaysSo)
{
    prepare(nullptr, 1);
    form->openLaterBox()->setChecked(true);
    auto* terminal = new TTerminalForm(nullptr, QStringLiteral("New Device"));
    ASSERT_TRUE(terminal->connect(false));
    // The device type is set to a name the program does not know. Opening a data file reports that
    // name, and the device stays.
    terminal->device()->deviceType = QStringLiteral("Oceanic");
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("A.DAT"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x\r");
    out.close();
    scripted.answerOpen({file});
    terminal->action(QStringLiteral("Open Data File"))->trigger();
    EXPECT_TRUE(saw(QStringLiteral("Unknown instrument type \"Oceanic\" in the data file.")));
    EXPECT_EQ(collection->count(), 1);
    collection->deleteAll();
}

TEST_F(TerminalOnSimulator, LooksRight)
{
    sims[1].setSilent(true);
    prepare(nullptr, 1);
    form->openLaterBox()->setChecked(true);
    auto* terminal = new TTerminalForm(nullptr, QStringLiteral("New Device"));
    ASSERT_TRUE(terminal->connect(false));
    terminal->setCaption(QStringLiteral("Nereon1 Terminal"));
    terminal->setupViews(16, QStringLiteral("0D0A"));
    terminal->show(); // at its own default size
    terminal->updateLayout(0.5f);
    // Typical session text is fed in, with both views showing half each, for the saved picture of
    // the window at its default size.
    feed(*terminal,
        "\r\nNereon>ID\r\nModel: NX8\r\nSerial: NX0042\r\nNereon>Dir\r\n"
        "Directory of C:\r\nDATA0001.DAT     12,345 12-14-26 09:41\r\n"
        " 1,234,567 bytes free\r\nNereon>");
    QApplication::processEvents();
    expectEveryToolButtonShows(*terminal);
    EXPECT_TRUE(terminal->grab().save(
        lumora::test::PictureFolder().filePath(QStringLiteral("terminal-text-and-hex.png"))));
    collection->deleteAll();
}

} // namespace
} // namespace lumora::test
