// The connect dialog on simulators behind pseudo-terminals: connecting, the
// failure question, connecting later, searching ports and rates, and a device
// that goes while the dialog waits.
#include "ConnectFixture.h"
#include "support/PictureFolder.h"

#include <QCheckBox>
#include <QComboBox>

#include <functional>
#include <utility>

namespace lumora::test {
namespace {

using ConnectForm = ConnectFixture;

TEST_F(ConnectForm, ConnectMakesAnIdentifiedDeviceOnTheDesktop)
{
    prepare(nullptr, 1);
    form->Button_ConnectClick();
    EXPECT_EQ(form->modalResult(), TForm_Connect::resultOk);
    EXPECT_EQ(form->statusText(), "Port Open");
    TDevice* device = onlyDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(form->getDevice(), device);
    ASSERT_NE(device->getPort(), nullptr);
    EXPECT_EQ(device->getPort()->name(), com(1));
    EXPECT_TRUE(device->getPort()->isComOpen());
    EXPECT_TRUE(device->getPort()->isCapturing());
    EXPECT_EQ(device->serial, "NX0042");
    EXPECT_TRUE(sims[1].commandLines().contains("ID"));
    EXPECT_TRUE(scripted.messages().empty());
}

TEST_F(ConnectForm, GivenDeviceIsListedWithItsPortAndRate)
{
    prepare(nullptr, 2, QStringLiteral("9600"));
    form->Button_ConnectClick();
    TDevice* device = onlyDevice();
    ASSERT_NE(device, nullptr);
    device->getPort()->setBaud(19200);

    ASSERT_TRUE(form->setDevice(device, nullptr));
    EXPECT_EQ(form->statusText(), "Port Open");
    EXPECT_EQ(form->portName(form->portList()->currentIndex()), com(2));
    EXPECT_EQ(form->baudList()->currentText(), "19200");
    EXPECT_EQ(form->typeList()->currentText(), "Nereon");
    EXPECT_EQ(form->modalResult(), 0);
    // Its port is listed once although a device holds it.
    EXPECT_EQ(form->portList()->findData(com(2)), form->portList()->currentIndex());
}

TEST_F(ConnectForm, EveryPortShowsTheDeviceItMapsTo)
{
    ASSERT_TRUE(form->setDevice(nullptr, nullptr));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int item = form->portList()->findData(com(i));
        ASSERT_GE(item, 0);
        const QString node = ComPortTable::devicePath(firstCom + i);
        ASSERT_FALSE(node.isEmpty());
        // A pseudo-terminal has no adapter behind it: the node alone.
        EXPECT_EQ(form->portList()->itemText(item), com(i) + QStringLiteral("    ") + node);
    }
}

TEST_F(ConnectForm, NoPortOrNoTypeStopsBeforeAnythingIsMade)
{
    struct Case {
        const char* name;
        std::function<void(TForm_Connect&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"no port listed", [](TForm_Connect& f) { f.portList()->clear(); }, "No Port Selected."},
        {"port gone",
            [](TForm_Connect& f) {
                f.portList()->addItem(QStringLiteral("Com99"));
                f.portList()->setCurrentText(QStringLiteral("Com99"));
            },
            "No Port Selected."},
        {"no type", [](TForm_Connect& f) { f.typeList()->setCurrentIndex(-1); }, "No Instrument Selected."},
    };
    for (const Case& c : cases) {
        for (bool search : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (search ? " (search)" : " (connect)"));
            scripted = ScriptedDialogs();
            prepare(nullptr, 1);
            c.spoil(*form);
            search ? form->Button_SearchClick() : form->Button_ConnectClick();
            ASSERT_EQ(scripted.messages().size(), 1u);
            EXPECT_EQ(scripted.messages()[0].text, c.message);
            EXPECT_EQ(collection->count(), 0);
            EXPECT_EQ(form->modalResult(), 0);
            EXPECT_TRUE(sims[1].received().isEmpty());
            form->typeList()->setCurrentIndex(0);
        }
    }
}

TEST_F(ConnectForm, ConnectLaterKeepsPortAndRateWithoutWaking)
{
    prepare(nullptr, 0, QStringLiteral("38400"));
    form->openLaterBox()->click();
    EXPECT_FALSE(form->loadCalibrationBox()->isEnabled());
    form->Button_ConnectClick();
    EXPECT_EQ(form->modalResult(), TForm_Connect::resultOk);
    EXPECT_EQ(form->statusText(), "No Connection");
    auto* device = dynamic_cast<TestDevice*>(onlyDevice());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getPort()->name(), com(0));
    EXPECT_EQ(device->getPort()->baud(), 38400);
    EXPECT_FALSE(device->getPort()->isComOpen());
    EXPECT_EQ(device->initializations, 2); // made, then "later"
    EXPECT_EQ(sims[0].wakeUpsReceived(), 0);
}

TEST_F(ConnectForm, FailedConnectFollowsTheAnswer)
{
    struct Case {
        const char* name;
        int answer;
        bool givenDevice;
        int result;
        bool deviceStays;
        bool portOpen;
        const char* status;
    };
    const Case cases[] = {
        {"anyway", ButtonYes, false, TForm_Connect::resultOk, true, true, "Port Open"},
        {"cancel, made here", ButtonCancel, false, TForm_Connect::resultCancel, false, false,
            "No Connection"},
        {"cancel, given", ButtonCancel, true, TForm_Connect::resultCancel, true, false, "No Connection"},
        // Retry brings the dialog up again (here closed at once).
        {"retry, made here", ButtonRetry, false, TForm_Connect::resultCancel, false, false, "No Connection"},
    };
    sims[0].setSilent(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        collection->deleteAll();
        TDevice* given = nullptr;
        if (c.givenDevice)
            given = dynamic_cast<TDevice*>(factory.createDevice(QStringLiteral("Nereon"), *collection));
        scripted = ScriptedDialogs();
        scripted.answer(c.answer);
        prepare(given, 0);
        bool reshown = false;
        if (c.answer == ButtonRetry)
            whenever([&] { return form->isVisible(); },
                [&] {
                    reshown = true;
                    form->Button_CloseClick();
                });
        form->Button_ConnectClick();
        EXPECT_EQ(reshown, c.answer == ButtonRetry);
        ASSERT_EQ(scripted.messages().size(), 1u);
        EXPECT_EQ(scripted.messages()[0].text, "Failure to Connect to Nereon.  Connect Anyway?");
        EXPECT_EQ(form->modalResult(), c.result);
        EXPECT_EQ(form->statusText(), c.status);
        EXPECT_EQ(collection->count(), c.deviceStays ? 1 : 0);
        TPort* port = ports->findPort(com(0));
        EXPECT_EQ(port->isComOpen(), c.portOpen);
        // The capture runs only on an open port.
        EXPECT_EQ(port->isCapturing(), c.portOpen);
        if (c.deviceStays)
            onlyDevice()->disconnect();
    }
}

// The adapter unplugged after the port was listed: "Connect Anyway" cannot
// open the port, and the user reads which port and why, once.
TEST_F(ConnectForm, AnywayOnAPortThatWillNotOpenSaysWhichAndWhy)
{
    const QString gone = sims[0].portPath() + QStringLiteral("-unplugged");
    for (bool given : {false, true}) {
        SCOPED_TRACE(given ? "given device" : "made here");
        collection->deleteAll();
        TDevice* device = given
            ? dynamic_cast<TDevice*>(factory.createDevice(QStringLiteral("Nereon"), *collection))
            : nullptr;
        scripted = ScriptedDialogs();
        scripted.answer(ButtonYes);
        prepare(device, 0);
        ComPortTable::setDevicePath(firstCom, gone);
        form->Button_ConnectClick();
        ComPortTable::setDevicePath(firstCom, sims[0].portPath());

        ASSERT_EQ(scripted.messages().size(), 2u);
        EXPECT_EQ(scripted.messages()[0].text, "Failure to Connect to Nereon.  Connect Anyway?");
        const ShownMessage& told = scripted.messages()[1];
        EXPECT_EQ(told.caption, "System Error: Could Not Open Comm Port");
        EXPECT_EQ(told.text,
            QStringLiteral("The port ") + com(0) + QStringLiteral(" (") + gone
                + QStringLiteral(") could not be opened.\r\nError# 2: No such file or directory"));
        EXPECT_EQ(form->statusText(), "No Connection");
        EXPECT_EQ(form->modalResult(), TForm_Connect::resultOk) << "kept for a later Reconnect";
        ASSERT_NE(onlyDevice(), nullptr);
        EXPECT_FALSE(ports->findPort(com(0))->isComOpen());
    }
}

TEST_F(ConnectForm, SearchFindsTheInstrumentsPortAndRate)
{
    sims[0].setSilent(true);
    sims[1].setBaud(19200);
    sims[2].setSilent(true);
    prepare(nullptr, 0, QStringLiteral("9600"));
    keepOnlySimulatorPorts(3);
    form->Button_SearchClick();

    EXPECT_EQ(form->modalResult(), TForm_Connect::resultOk);
    EXPECT_EQ(form->statusText(), "Port Open");
    EXPECT_FALSE(form->isSearching());
    TDevice* device = onlyDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getPort()->name(), com(1));
    EXPECT_EQ(device->getPort()->baud(), 19200);
    EXPECT_TRUE(device->getPort()->isComOpen());
    EXPECT_EQ(form->portName(form->portList()->currentIndex()), com(1));
    EXPECT_EQ(form->baudList()->currentText(), "19200");
    // Every rate of the first port, then the second port's rates from 9600 on.
    EXPECT_EQ(wakeUpRates(sims[0]).size(), 12u * 3u);
    EXPECT_FALSE(ports->findPort(com(0))->isComOpen());
    EXPECT_TRUE(sims[2].received().isEmpty());
    EXPECT_TRUE(scripted.messages().empty());
}

TEST_F(ConnectForm, SearchThatFindsNothingRemovesTheDeviceAndClosesThePort)
{
    sims[0].setSilent(true);
    prepare(nullptr, 0, QStringLiteral("19200"));
    keepOnlySimulatorPorts(1);
    form->Button_SearchClick();
    EXPECT_TRUE(saw(QStringLiteral("Unable to connect.")));
    EXPECT_EQ(form->statusText(), "No Connection");
    EXPECT_EQ(collection->count(), 0);
    EXPECT_FALSE(ports->findPort(com(0))->isComOpen());
    // Each of the 12 rates, three wake-ups at each.
    std::vector<int> rates = wakeUpRates(sims[0]);
    EXPECT_EQ(rates.size(), 36u);
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    EXPECT_GE(rates.size(), 11u); // the line itself may not tell 300 from a hang-up
    EXPECT_EQ(rates.front(), 19200);
}

TEST_F(ConnectForm, CloseOrShutDownEndsASearch)
{
    for (bool shutDown : {false, true}) {
        SCOPED_TRACE(shutDown ? "shut-down" : "close");
        scripted = ScriptedDialogs();
        sims[0].setSilent(true);
        prepare(nullptr, 0);
        keepOnlySimulatorPorts(1);
        whenever([&] { return wakeUpRates(sims[0]).size() >= 4; },
            [&] { shutDown ? void(applicationClosing = true) : form->Button_CloseClick(); });
        form->Button_SearchClick();
        EXPECT_FALSE(form->isSearching());
        EXPECT_LT(wakeUpRates(sims[0]).size(), 12u);
        EXPECT_EQ(collection->count(), 0);
        EXPECT_FALSE(ports->findPort(com(0))->isComOpen());
        EXPECT_EQ(saw(QStringLiteral("Search cancelled.")), !shutDown);
        EXPECT_EQ(form->modalResult(), 0); // the first Close only ends the search
        applicationClosing = false;
        sims[0].clearRecord();
    }
}

TEST_F(ConnectForm, ClicksWhileAConnectRunsAreIgnored)
{
    prepare(nullptr, 1);
    bool clicked = false;
    whenever([&] { return form->statusText() == "Indentifying"; },
        [&] {
            form->Button_ConnectClick();
            form->Button_SearchClick();
            form->Button_CloseClick();
            clicked = true;
        });
    form->Button_ConnectClick();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(factory.made, 1);
    EXPECT_EQ(form->modalResult(), TForm_Connect::resultOk);
    EXPECT_EQ(sims[1].commandLines().count("ID"), 1);
}

TEST_F(ConnectForm, DeviceDeletedWhileTheDialogWaits)
{
    prepare(nullptr, 1);
    form->Button_ConnectClick();
    TDevice* device = onlyDevice();
    ASSERT_NE(device, nullptr);
    device->disconnect();

    ASSERT_TRUE(form->setDevice(device, nullptr));
    whenever([&] { return form->statusText() == "Indentifying"; }, [&] { collection->deleteIcon(device); });
    form->Button_ConnectClick();
    EXPECT_EQ(collection->count(), 0);
    EXPECT_EQ(form->statusText(), "No Connection");
    EXPECT_NE(form->modalResult(), TForm_Connect::resultOk);
    // The dialog forgot it: the next Connect makes a new device.
    form->Button_ConnectClick();
    EXPECT_EQ(factory.made, 2);
    EXPECT_EQ(form->modalResult(), TForm_Connect::resultOk);
}

// The line hangs up while Connect wakes or identifies the instrument (the
// instrument switched off, its adapter pulled): the user reads one message,
// the lost line's, and is asked nothing. The device keeps its port and rate
// for a Reconnect once the instrument is back, and the dialog says the truth.
TEST_F(ConnectForm, ALineLostWhileConnectingIsToldOnceAndAsksNothing)
{
    struct Case {
        const char* name;
        int sim;
        bool given;
        bool duringWakeUp;
    };
    const Case cases[] = {
        {"during the wake-up, given device", 0, true, true},
        {"during the pause before identifying, made here", 1, false, false},
    };
    const auto shownTexts = [&] {
        QStringList shown;
        for (const ShownMessage& m : scripted.messages())
            shown << m.text;
        return shown;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        collection->deleteAll();
        scripted = ScriptedDialogs();
        InstrumentSimulator& sim = sims[static_cast<size_t>(c.sim)];
        TDevice* given = nullptr;
        if (c.given) {
            given = dynamic_cast<TDevice*>(factory.createDevice(QStringLiteral("Nereon"), *collection));
            ASSERT_NE(given, nullptr);
            // Unanswered wake-ups wait long enough for the line to go meanwhile.
            TCommandCollection& wakeUps = *given->idInfo->wakeUpCommands;
            for (int i = 0; i < wakeUps.count(); ++i)
                wakeUps.getCommand(i)->setTimeout(3000);
        }
        prepare(given, c.sim);
        if (c.duringWakeUp) {
            sim.ignoreWakeUps(1000);
            whenever([&] { return sim.wakeUpsReceived() > 0; }, [&] { sim.vanish(); });
        } else {
            // Answered: the sequence pauses before it identifies.
            whenever([&] { return onlyDevice() && onlyDevice()->connected; }, [&] { sim.vanish(); });
        }
        form->Button_ConnectClick();
        ASSERT_TRUE(waitUntil([&] { return !scripted.messages().empty(); }, 5000));
        waitUntil([] { return false; }, 300); // nothing more is shown
        const QStringList shown = shownTexts();
        EXPECT_EQ(shown.size(), 1) << qPrintable(shown.join(QLatin1String(" | ")));
        EXPECT_TRUE(shown.front().startsWith(
            QStringLiteral("Error: The port ") + com(c.sim) + QStringLiteral(" closed: the line to ")))
            << qPrintable(shown.front());
        EXPECT_EQ(form->statusText(), "No Connection");
        EXPECT_EQ(form->modalResult(), TForm_Connect::resultOk) << "kept for a later Reconnect";
        TDevice* device = onlyDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->getPort(), ports->findPort(com(c.sim)));
        EXPECT_FALSE(device->getPort()->isComOpen());
        EXPECT_FALSE(device->getPort()->isCapturing());
    }

    // A search, the line lost as it pauses before identifying on the port
    // where the instrument answered: it ends there, with nothing else said.
    collection->deleteAll();
    scripted = ScriptedDialogs();
    prepare(nullptr, 2);
    for (int i = form->portList()->count() - 1; i >= 0; --i)
        if (form->portName(i) != com(2))
            form->portList()->removeItem(i);
    whenever([&] { return onlyDevice() && onlyDevice()->connected; }, [&] { sims[2].vanish(); });
    form->Button_SearchClick();
    ASSERT_TRUE(waitUntil([&] { return !scripted.messages().empty(); }, 5000));
    waitUntil([] { return false; }, 300);
    const QStringList shown = shownTexts();
    EXPECT_EQ(shown.size(), 1) << qPrintable(shown.join(QLatin1String(" | ")));
    EXPECT_TRUE(shown.front().startsWith(QStringLiteral("Error: The port ") + com(2)))
        << qPrintable(shown.front());
    EXPECT_FALSE(form->isSearching());
    EXPECT_EQ(form->statusText(), "No Connection");
    EXPECT_EQ(form->modalResult(), TForm_Connect::resultOk);
    TDevice* device = onlyDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getPort(), ports->findPort(com(2)));
    EXPECT_EQ(device->getPort()->baud(), 9600);
}

// The dialog opened and Connect clicked while a Disconnect shuts the port
// down: from an event served as it waits for the port's reader, run here
// where the shutdown begins (the debug log hears it), in the same state. The
// port is still open then, but closes once the wait is over: the dialog never
// says "Port Open" for it, the Connect is refused with one message and no
// question, nothing reopens the port and no capture starts on it.
TEST_F(ConnectForm, OpenedWhileADisconnectWaitsForTheReaderSaysWhatIsTrue)
{
    prepare(nullptr, 0);
    form->Button_ConnectClick();
    TDevice* device = onlyDevice();
    ASSERT_NE(device, nullptr);
    TPort* port = device->getPort();
    ASSERT_TRUE(port->isComOpen());

    scripted = ScriptedDialogs();
    bool shuttingDown = false;
    QString shownOpening;
    QString shownAfterConnect;
    std::function<void()> duringShutdown = [&] {
        shuttingDown = port->isShuttingDown();
        ASSERT_TRUE(form->setDevice(device, nullptr));
        shownOpening = form->statusText();
        form->Button_ConnectClick();
        shownAfterConnect = form->statusText();
    };
    setDebugSink([&](const QString& line) {
        if (line == QLatin1String("terminating threadComm") && duringShutdown)
            std::exchange(duringShutdown, {})();
    });
    debugEnabled = true;
    device->disconnect();
    debugEnabled = false;
    setDebugSink({});

    EXPECT_TRUE(shuttingDown);
    EXPECT_EQ(shownOpening, "No Connection");
    EXPECT_EQ(shownAfterConnect, "No Connection");
    EXPECT_FALSE(port->isComOpen());
    EXPECT_FALSE(port->isCapturing());
    EXPECT_FALSE(port->hasThread());
    EXPECT_EQ(form->modalResult(), TForm_Connect::resultCancel);
    EXPECT_EQ(onlyDevice(), device);
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text,
        "Error: Nereon1 is still disconnecting from Com11.\rConnect again once the Disconnect has ended.");

    // Once the shutdown is over, Connect takes the instrument back.
    prepare(device, 0);
    form->Button_ConnectClick();
    EXPECT_EQ(form->statusText(), "Port Open");
    EXPECT_TRUE(port->isComOpen());
}

TEST_F(ConnectForm, DataFileDevicesStayOffTheDesktop)
{
    TDevice* device = form->createDevice(QStringLiteral("Nereon"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(collection->count(), 0);
    EXPECT_EQ(form->getDevice(), device);
    delete device;
    EXPECT_EQ(form->createDevice(QStringLiteral("Unknown")), nullptr);

    TDevice* listed = form->newDevice(QStringLiteral("Nereon"));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(onlyDevice(), listed);
}

TEST_F(ConnectForm, BaudItemsReadAsNumbers)
{
    const std::pair<const char*, int> cases[]
        = {{"300", 300}, {"230400", 230400}, {"fast", 9600}, {"", 9600}};
    for (const auto& [text, baud] : cases) {
        form->baudList()->addItem(QString::fromLatin1(text));
        form->baudList()->setCurrentIndex(form->baudList()->count() - 1);
        if (form->baudList()->currentText() != QLatin1String(text))
            form->baudList()->setCurrentText(QString::fromLatin1(text));
        EXPECT_EQ(form->selectedBaud(), baud) << text;
    }
}

TEST_F(ConnectForm, LooksRight)
{
    prepare(nullptr, 1, QStringLiteral("19200"));
    form->show();
    QApplication::processEvents();
    const QSize size = form->size();
    EXPECT_GE(size.width(), 300);
    EXPECT_TRUE(
        form->grab().save(lumora::test::PictureFolder().filePath(QStringLiteral("connect-dialog.png"))));
    form->Button_CloseClick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), TForm_Connect::resultCancel);
}

} // namespace
} // namespace lumora::test
