// The Nereon's Disconnect on the simulated instrument: "Sleep" once, however
// the Disconnect ends; whatever asks the instrument for something in the pause
// after it refused and told once; and the question about a raw capture kept
// outside the temporary folder.
#include "NereonFixture.h"
#include "support/SimulatorLine.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include "base/Global.h"
#include "platform/ComPortTable.h"

#include <QDir>
#include <QFile>
#include <QObject>

#include <stdexcept>

using namespace lumora;
using namespace lumora::test;

namespace {

TEST_F(NereonOnSimulator, DisconnectPutsTheInstrumentToSleep)
{
    ASSERT_TRUE(connectAndIdentify());
    device->disconnect();
    EXPECT_TRUE(sim.waitFor([&] { return sim.received().endsWith("Sleep\r"); }, std::chrono::seconds(2)));
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(scripted.beeps(), 1) << "the beep says the instrument was put to sleep";
}

// Whatever an event served in the pause after "Sleep" does (a second
// Disconnect, deleting the device, the line hanging up), and however the
// Disconnect ends (an exception included), the instrument hears "Sleep" once
// and the port is left free: the next Connect connects.
TEST_F(NereonOnSimulator, DisconnectSleepsOnceAndLeavesThePortFreeHoweverItEnds)
{
    class BeepFails : public ScriptedDialogs {
    public:
        void beep() override { throw std::runtime_error("no sound"); }
    };
    enum class During { SecondDisconnect, DeviceDeleted, LineLost, BeepFails };
    const std::pair<const char*, During> cases[]
        = {{"a second Disconnect", During::SecondDisconnect}, {"the device deleted", During::DeviceDeleted},
            {"the line lost", During::LineLost}, {"an exception", During::BeepFails}};
    for (const auto& [name, during] : cases) {
        SCOPED_TRACE(name);
        InstrumentSimulator line;
        NereonSimulator instrument{line};
        answerOnCom(line);
        ASSERT_TRUE(connectAndIdentify());
        BeepFails failing;
        if (during == During::BeepFails) {
            setDialogs(&failing);
            EXPECT_THROW(device->disconnect(), std::runtime_error);
            setDialogs(&scripted);
        } else {
            // The event comes in the pause, whenever that starts; a Disconnect
            // that ends without one takes the watch along with `owner`.
            QObject owner;
            bool served = false;
            whenever([&] { return device && device->isDisconnecting(); },
                [&, during = during] {
                    served = true;
                    ASSERT_TRUE(port->isComOpen()) << "in the pause";
                    if (during == During::SecondDisconnect)
                        device->disconnect();
                    else if (during == During::DeviceDeleted)
                        device.reset();
                    else {
                        line.vanish();
                        EXPECT_TRUE(waitUntil([&] { return !port->isComOpen(); }, 5000));
                    }
                },
                &owner);
            device->disconnect();
            EXPECT_TRUE(served) << "the event came in the pause";
            EXPECT_FALSE(port->isComOpen());
            EXPECT_FALSE(port->hasThread());
        }
        EXPECT_TRUE(
            line.waitFor([&] { return line.received().contains("Sleep\r"); }, std::chrono::seconds(2)));
        EXPECT_EQ(line.received().count("Sleep\r"), 1);
        EXPECT_FALSE(port->isShuttingDown());

        InstrumentSimulator next;
        NereonSimulator nextInstrument{next};
        answerOnCom(next);
        EXPECT_TRUE(connectAndIdentify()) << "the next Connect";
        *device->loggingSettings->sleepDisconnect = false;
        device->disconnect();
        *device->loggingSettings->sleepDisconnect = true;
    }
}

// In the pause after "Sleep", whatever asks the instrument for something (a
// byte typed, a menu command, a command waited on) is refused: nothing after
// "Sleep" reaches it, nothing is queued or waited on, and the user is told
// once. However that Disconnect ends, the next one tells again.
TEST_F(NereonOnSimulator, RefusalsDuringADisconnectAreToldOnceAndTheNextDisconnectTellsAgain)
{
    class BeepFails : public ScriptedDialogs {
    public:
        std::function<void()> first;
        void beep() override
        {
            first();
            throw std::runtime_error("no sound");
        }
    };
    enum class Ends { Normally, ByAnException, WithTheLineLost, WithTheDeviceDeleted };
    const std::pair<const char*, Ends> cases[] = {{"normally", Ends::Normally},
        {"by an exception", Ends::ByAnException}, {"with the line lost", Ends::WithTheLineLost},
        {"with the device deleted", Ends::WithTheDeviceDeleted}};
    BeepFails failing;
    const QString told
        = QStringLiteral(" is still disconnecting from Com10.\rConnect again once the Disconnect has ended.");
    const auto tellings = [&] {
        int n = 0;
        for (const ScriptedDialogs* dialogs :
            {static_cast<const ScriptedDialogs*>(&scripted), static_cast<const ScriptedDialogs*>(&failing)})
            for (const ShownMessage& message : dialogs->messages())
                n += message.text.endsWith(told) ? 1 : 0;
        return n;
    };
    const auto askInThePause = [&] {
        ASSERT_TRUE(device->isDisconnecting());
        EXPECT_FALSE(port->write("typed\r", 6));
        EXPECT_EQ(device->runMenuCommand(device->baseCommand(idAcquireOnce)), 0);
        EXPECT_EQ(device->buildAndSendCommand(device->cmdGetDirectory, QString(), QString(), 0, true), 0);
        EXPECT_FALSE(port->isQueued(device->cmdGetDirectory));
    };
    // The asking comes in the pause after "Sleep", whenever that starts.
    const auto inThePause = [&] { return device && device->isDisconnecting(); };
    const auto nothingAfterSleep = [](const InstrumentSimulator& line) {
        line.waitFor([&] { return line.received().contains("Sleep\r"); }, std::chrono::seconds(2));
        const QByteArray heard = line.received();
        EXPECT_EQ(heard.mid(heard.indexOf("Sleep\r")), QByteArray("Sleep\r"));
        return heard.count("Sleep\r") == 1;
    };
    for (const auto& [name, ends] : cases) {
        SCOPED_TRACE(name);
        const int before = tellings();
        {
            InstrumentSimulator line;
            NereonSimulator instrument{line};
            answerOnCom(line);
            ASSERT_TRUE(connectAndIdentify());
            if (ends == Ends::ByAnException) {
                failing.first = askInThePause;
                setDialogs(&failing);
                EXPECT_THROW(device->disconnect(), std::runtime_error);
                setDialogs(&scripted);
            } else {
                QObject owner; // the watch goes with this Disconnect
                whenever(
                    inThePause,
                    [&, ends = ends] {
                        askInThePause();
                        askInThePause();
                        if (ends == Ends::WithTheDeviceDeleted)
                            device.reset();
                        else if (ends == Ends::WithTheLineLost)
                            line.vanish();
                    },
                    &owner);
                device->disconnect();
            }
            EXPECT_EQ(tellings(), before + 1);
            EXPECT_TRUE(nothingAfterSleep(line));
        }

        InstrumentSimulator next;
        NereonSimulator nextInstrument{next};
        answerOnCom(next);
        ASSERT_TRUE(connectAndIdentify()) << "the next Connect";
        QObject owner; // the watch goes with this Disconnect
        whenever(inThePause, askInThePause, &owner);
        device->disconnect();
        EXPECT_EQ(tellings(), before + 2) << "the next Disconnect tells again";
        EXPECT_TRUE(nothingAfterSleep(next));
    }
}

TEST_F(NereonOnSimulator, WithoutSleepOnDisconnectNothingIsSentAndNothingHeard)
{
    ASSERT_TRUE(connectAndIdentify());
    *device->loggingSettings->sleepDisconnect = false;
    device->disconnect();
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(sim.received().contains("Sleep"));
    EXPECT_EQ(scripted.beeps(), 0);
}

// Disconnect asks about a raw capture only when the user keeps it outside the
// Temp folder and bytes came since; a capture in Temp goes with the data
// sets' save. A capture stopped and started again under its name keeps what
// it held.
TEST_F(NereonOnSimulator, DisconnectAsksOnlyAboutACaptureKeptOutsideTemp)
{
    QTemporaryDir kept;
    const struct {
        const char* what;
        QString captureName;
        bool asks;
        bool stays; // nothing unsaved beside a capture in Temp: it goes
    } cases[] = {
        {"connected, nothing acquired, capture in Temp", QStringLiteral("NX0042"), false, false},
        {"capture the user keeps", kept.filePath(QStringLiteral("cruise.raw")), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(connectAndIdentify());
        device->startRawCapture(c.captureName);
        const QString file = port->captureName();
        ASSERT_TRUE(device->identify()); // bytes on the line
        const std::size_t before = scripted.messages().size();
        device->disconnect(); // unscripted: the question is answered No
        int asked = 0;
        for (std::size_t i = before; i < scripted.messages().size(); ++i)
            if (scripted.messages()[i].text
                == QStringLiteral("Raw data has been captured for NX0042. Save it?"))
                ++asked;
        EXPECT_EQ(asked, c.asks ? 1 : 0);
        EXPECT_EQ(QFile::exists(file), c.stays);
        if (!c.stays)
            continue;
        const QByteArray first = readFile(file);
        ASSERT_TRUE(first.contains("[Raw]\r"));

        // Connected again, captured again under the same name: appended to.
        ASSERT_TRUE(connectAndIdentify());
        device->startRawCapture(c.captureName);
        EXPECT_EQ(port->captureName(), file);
        ASSERT_TRUE(device->identify());
        device->disconnect();
        const QByteArray both = readFile(file);
        EXPECT_TRUE(both.startsWith(first));
        EXPECT_GT(both.size(), first.size());
        EXPECT_EQ(both.count("[Header]"), 1);
        QFile::remove(file);
    }
}

} // namespace
