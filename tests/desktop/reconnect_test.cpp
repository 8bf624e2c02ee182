// The desktop's Reconnect (the tool bar's, and "Restore previous connections"
// at start-up) with a Nereon on the simulated instrument through the real
// port, reader thread and queue: the instrument is identified and brought up
// as the connect dialog's Connect does, and acquires afterwards. A Connect
// made while a Disconnect is under way is refused.
#include "support/NereonSimulator.h"
#include "support/ScriptedDialogs.h"
#include "support/WaitUntil.h"

#include "base/Global.h"
#include "data/DataClasses.h"
#include "desktop/Preferences.h"
#include "desktop/ui/DesktopForm.h"
#include "devices/DeviceProcessing.h"
#include "devices/ui/ConnectForm.h"
#include "nereon/Calibration.h"
#include "nereon/Nereon.h"
#include "nereon/NereonDataSet.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"
#include "platform/ComPortTable.h"
#include "platform/RegDef.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// No calibration is associated with any instrument.
class NoAssociations : public ICalibrationAssociations {
public:
    QString getCalFile(const QString&, const QString&) override { return {}; }
    QString selectCalFile(const QString&, const QString&, const QString& current) override { return current; }
};

enum class Road {
    RestoreAtStartUp,
    ToolBarReconnect,
    ToolBarReconnectAfterDisconnect,
    DialogConnect,
    DialogSearch
};

// Where the instrument goes while Reconnect runs, for the roads that lose it.
enum class LineDrop { Never, DuringWakeUp, BeforeIdentify };

struct RoadCase {
    const char* name;
    Road road;
    LineDrop drop = LineDrop::Never;
};

class DesktopReconnect : public ::testing::TestWithParam<RoadCase> {
protected:
    static constexpr int comNumber = 9;

    void SetUp() override
    {
        ASSERT_TRUE(sim.isOpen());
        sim.setIdentity("NX4", "NX0042");
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        applicationClosing = false;
        desktopModified = false;
        preferences() = TPreferences{};
        registerNereonDeviceType();
        setCalibrationAssociations(&associations);
        TNereonProcOptions defaults;
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            nereonProcessingOptions().setParameterValue(i, defaults.getParameterValue(i));
        nereonProcessingOptions().setLevel(0);
        fileName = dir.filePath("Config/Desk.lum");
        TRegDef reg;
        ASSERT_TRUE(reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true));
        reg.writeString("INIFile", fileName);
    }

    void TearDown() override
    {
        form.reset();
        TIconCollection::setDeviceFactory(nullptr);
        setCalibrationAssociations(nullptr);
        ComPortTable::setDevicePath(comNumber, QString());
        applicationClosing = false;
        desktopModified = false;
        preferences() = TPreferences{};
        nereonProcessingOptions().setLevel(4);
    }

    void writeDesktop(bool restore)
    {
        QDir().mkpath(dir.filePath("Config"));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Lumora]\r\nrestoreConnect=") + (restore ? "1" : "0")
            + "\r\n[Nereon 1]\r\nType=1\r\nDeviceType=Nereon\r\nPort=Com9\r\nPortBaud=9600\r\n");
    }

    TNereon* nereonOnCom9() const
    {
        TPort* com9 = portArray ? portArray->findPort("Com9") : nullptr;
        return com9 ? dynamic_cast<TNereon*>(com9->device()) : nullptr;
    }

    // The desktop started without restoring, and its Nereon reconnected from
    // the tool bar; null when it did not connect.
    TNereon* startReconnected()
    {
        writeDesktop(false);
        form = std::make_unique<TLumDesktopForm>();
        TNereon* device = form->startUp() ? nereonOnCom9() : nullptr;
        if (!device)
            return nullptr;
        form->Desktop_ReconnectExecute();
        return device->isConnected() ? device : nullptr;
    }

    QTemporaryDir dir;
    QString fileName;
    InstrumentSimulator sim;
    NereonSimulator nereon{sim};
    NoAssociations associations;
    ScriptedDialogs scripted;
    DialogsGuard dialogsGuard{scripted};
    std::unique_ptr<TLumDesktopForm> form;
};

TEST_P(DesktopReconnect, IdentifiesTheInstrumentAsConnectDoes)
{
    const Road road = GetParam().road;
    writeDesktop(road == Road::RestoreAtStartUp);
    form = std::make_unique<TLumDesktopForm>();
    ASSERT_TRUE(form->startUp());
    TNereon* device = nereonOnCom9();
    ASSERT_NE(device, nullptr);
    if (road == Road::RestoreAtStartUp) {
        ASSERT_TRUE(lumora::test::waitUntil([&] { return device->isConnected() && !device->busy; }, 10s));
        // The reconnect runs from the event loop; let it end.
        ASSERT_TRUE(lumora::test::waitUntil([&] { return device->serial == "NX0042"; }, 10s));
    } else {
        form->Desktop_ReconnectExecute();
        if (road == Road::ToolBarReconnectAfterDisconnect) {
            form->Desktop_DisconnectExecute();
            ASSERT_FALSE(device->isConnected());
            form->Desktop_ReconnectExecute();
        }
    }
    ASSERT_TRUE(device->isConnected());
    EXPECT_EQ(device->model, QStringLiteral("NX4"));
    EXPECT_EQ(device->serial, QStringLiteral("NX0042"));
    EXPECT_EQ(device->getName(), QStringLiteral("NX0042"));
    EXPECT_TRUE(sim.commandLines().contains(QStringLiteral("ID")));
    EXPECT_TRUE(sim.commandLines().contains(QStringLiteral("LogParams")));
    EXPECT_TRUE(device->getRawCaptureFileName().endsWith(QStringLiteral("/Temp/NX0042.raw")))
        << device->getRawCaptureFileName().toStdString();

    // And it acquires: the listener that catches the frames is in place.
    nereon.setChannels(2);
    nereon.setPixels(12);
    device->acquisitionSettings->logParamsSampleCount = 2;
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    EXPECT_FALSE(device->busy);
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        auto* set = dynamic_cast<TNXDataSet*>(
            dataCollection->find(QStringLiteral("NX0042"), QStringLiteral("NX0042"), channel));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->getCount(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, DesktopReconnect,
    ::testing::Values(RoadCase{"RestoreAtStartUp", Road::RestoreAtStartUp},
        RoadCase{"ToolBarReconnect", Road::ToolBarReconnect},
        RoadCase{"ToolBarReconnectAfterDisconnect", Road::ToolBarReconnectAfterDisconnect}),
    [](const auto& info) { return std::string(info.param.name); });

// The adapter unplugged once the desktop is up: the port cannot be opened,
// and "Connect Anyway" says which port and why, once, on either road.
class DesktopReconnectToAGonePort : public DesktopReconnect { };

TEST_P(DesktopReconnectToAGonePort, AnywaySaysWhichPortAndWhy)
{
    const Road road = GetParam().road;
    writeDesktop(road == Road::RestoreAtStartUp);
    scripted.answer(ButtonYes);
    form = std::make_unique<TLumDesktopForm>();
    ASSERT_TRUE(form->startUp());
    TNereon* device = nereonOnCom9();
    ASSERT_NE(device, nullptr);
    const QString gone = sim.portPath() + QStringLiteral("-unplugged");
    ComPortTable::setDevicePath(comNumber, gone);
    if (road == Road::RestoreAtStartUp)
        ASSERT_TRUE(lumora::test::waitUntil([&] { return scripted.messages().size() >= 2; }, 10s));
    else
        form->Desktop_ReconnectExecute();
    lumora::test::waitUntil([] { return false; }, 300ms); // nothing more is shown
    ASSERT_EQ(scripted.messages().size(), 2u);
    EXPECT_EQ(scripted.messages()[0].text, QStringLiteral("Failure to Connect to Nereon.  Connect Anyway?"));
    EXPECT_EQ(scripted.messages()[1].caption, QStringLiteral("System Error: Could Not Open Comm Port"));
    EXPECT_EQ(scripted.messages()[1].text,
        QStringLiteral("The port Com9 (") + gone
            + QStringLiteral(") could not be opened.\r\nError# 2: No such file or directory"));
    EXPECT_FALSE(device->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Roads, DesktopReconnectToAGonePort,
    ::testing::Values(RoadCase{"RestoreAtStartUp", Road::RestoreAtStartUp},
        RoadCase{"ToolBarReconnect", Road::ToolBarReconnect}),
    [](const auto& info) { return std::string(info.param.name); });

// The line hangs up while Reconnect wakes the instrument or pauses before
// identifying it (the instrument switched off, its adapter pulled): the user
// reads one message, the lost line's, and is asked nothing, however long the
// box stays open.
class DesktopReconnectOnALostLine : public DesktopReconnect { };

TEST_P(DesktopReconnectOnALostLine, TellsOnceAndAsksNothing)
{
    const RoadCase c = GetParam();
    writeDesktop(c.road == Road::RestoreAtStartUp);
    form = std::make_unique<TLumDesktopForm>();
    ASSERT_TRUE(form->startUp());
    TNereon* device = nereonOnCom9();
    ASSERT_NE(device, nullptr);
    if (c.road == Road::ToolBarReconnectAfterDisconnect) {
        form->Desktop_ReconnectExecute();
        ASSERT_TRUE(device->isConnected());
        form->Desktop_DisconnectExecute();
        ASSERT_FALSE(device->isConnected());
        scripted = ScriptedDialogs(); // the calibration wanted at the first connect
    }
    // Each box stays open a while, in a loop of its own, as a user reads it.
    scripted.whileShown = [](const ShownMessage&) { lumora::test::waitUntil([] { return false; }, 500ms); };
    const int wakeUpsBefore = sim.wakeUpsReceived();
    const auto wakeUpSent = [&] { return sim.wakeUpsReceived() > wakeUpsBefore; };
    if (c.drop == LineDrop::DuringWakeUp) {
        sim.ignoreWakeUps(1000);
        whenever(
            wakeUpSent, [&] { sim.vanish(); }, form.get());
    } else {
        // Answered (`connected` is cleared as each waking begins): the pause.
        whenever([&] { return wakeUpSent() && device->connected; }, [&] { sim.vanish(); }, form.get());
    }
    if (c.road != Road::RestoreAtStartUp)
        form->Desktop_ReconnectExecute();
    ASSERT_TRUE(lumora::test::waitUntil([&] { return !scripted.messages().empty(); }, 10s));
    lumora::test::waitUntil([] { return false; }, 1500ms); // nothing more is shown
    QStringList shown;
    for (const ShownMessage& m : scripted.messages())
        shown << m.text;
    EXPECT_EQ(shown.size(), 1) << qPrintable(shown.join(QStringLiteral(" | ")));
    EXPECT_TRUE(shown.front().startsWith(QStringLiteral("Error: The port Com9 closed: the line to ")))
        << qPrintable(shown.front());
    EXPECT_FALSE(device->isConnected());
    EXPECT_FALSE(device->getPort()->isCapturing());
}

INSTANTIATE_TEST_SUITE_P(Roads, DesktopReconnectOnALostLine,
    ::testing::Values(RoadCase{"RestoreAtStartUp", Road::RestoreAtStartUp, LineDrop::BeforeIdentify},
        RoadCase{"ToolBarReconnect", Road::ToolBarReconnect, LineDrop::DuringWakeUp},
        RoadCase{"ToolBarReconnectAfterDisconnect", Road::ToolBarReconnectAfterDisconnect,
            LineDrop::BeforeIdentify}),
    [](const auto& info) { return std::string(info.param.name); });

// Disconnect, then a Connect at once, served in the Disconnect's pause after
// "Sleep": the Disconnect would close whatever that Connect opened. The
// dialog shows no open port, the user is told once and asked nothing,
// nothing more is sent, and the device stays on its port, disconnected.
// Once the Disconnect has ended, Reconnect connects it.
class ConnectDuringADisconnect : public DesktopReconnect { };

TEST_P(ConnectDuringADisconnect, IsRefusedOnceAndTheNextReconnectConnects)
{
    const Road road = GetParam().road;
    TNereon* device = startReconnected();
    ASSERT_NE(device, nullptr);
    TForm_Connect dialog;
    Form_Connect = &dialog;
    const auto noDialog = qScopeGuard([] { Form_Connect = nullptr; });
    TPort* port = device->getPort();

    scripted = ScriptedDialogs();
    const int wakeUpsBefore = sim.wakeUpsReceived();
    bool inThePause = false;
    QString statusShown;
    QString statusAfter;
    QTimer::singleShot(100, form.get(), [&] {
        inThePause = port->isComOpen();
        if (road == Road::ToolBarReconnect) {
            form->Desktop_ReconnectExecute();
            return;
        }
        ASSERT_TRUE(dialog.setDevice(device, nullptr));
        statusShown = dialog.statusText();
        if (road == Road::DialogSearch)
            dialog.Button_SearchClick();
        else
            dialog.Button_ConnectClick();
        statusAfter = dialog.statusText();
    });
    form->Desktop_DisconnectExecute();

    EXPECT_TRUE(inThePause);
    QStringList shown;
    for (const ShownMessage& m : scripted.messages())
        shown << m.text;
    ASSERT_EQ(shown.size(), 1) << qPrintable(shown.join(QStringLiteral(" | ")));
    EXPECT_EQ(shown.front(),
        QStringLiteral(
            "Error: NX0042 is still disconnecting from Com9.\rConnect again once the Disconnect has ended."));
    EXPECT_EQ(scripted.messages().front().caption, QStringLiteral("Lumora"));
    EXPECT_EQ(scripted.messages().front().icon, MessageIcon::Error);
    if (road != Road::ToolBarReconnect) {
        EXPECT_EQ(statusShown, QStringLiteral("No Connection"));
        EXPECT_EQ(statusAfter, QStringLiteral("No Connection"));
        EXPECT_EQ(dialog.modalResult(), TForm_Connect::resultCancel);
    }
    EXPECT_EQ(sim.wakeUpsReceived(), wakeUpsBefore);
    EXPECT_EQ(nereonOnCom9(), device);
    EXPECT_FALSE(device->isConnected());
    EXPECT_FALSE(port->hasThread());

    form->Desktop_ReconnectExecute();
    EXPECT_TRUE(device->isConnected());
    EXPECT_EQ(scripted.messages().size(), 1u);
}

// A command given in the same pause (Acquire clicked at once after
// Disconnect) would go to the instrument just put to sleep, its wait cut off
// by the close: it is refused with one message, and nothing follows "Sleep".
TEST_F(DesktopReconnect, ACommandDuringADisconnectIsRefusedOnce)
{
    TNereon* device = startReconnected();
    ASSERT_NE(device, nullptr);

    scripted = ScriptedDialogs();
    const qsizetype linesBefore = sim.commandLines().size();
    QTimer::singleShot(100, form.get(), [&] { form->runBaseCommand(idAcquireOnce); });
    form->Desktop_DisconnectExecute();

    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages().front().text,
        QStringLiteral(
            "Error: NX0042 is still disconnecting from Com9.\rConnect again once the Disconnect has ended."));
    EXPECT_EQ(sim.commandLines().mid(linesBefore), QStringList{QStringLiteral("Sleep")});
    EXPECT_FALSE(device->isConnected());
    EXPECT_FALSE(device->isBusy());

    form->Desktop_ReconnectExecute();
    ASSERT_TRUE(device->isConnected());
    form->runBaseCommand(idAcquireOnce);
    EXPECT_TRUE(sim.commandLines().mid(linesBefore).join(' ').contains(QStringLiteral("Acquire")));
    EXPECT_EQ(scripted.messages().size(), 1u);
}

// The other way round: Disconnect clicked while Reconnect waits between the
// instrument's wake-up and its identification. The Disconnect puts it to
// sleep; the Reconnect then ends without a word, and no "Connect Anyway?"
// offers to wake what the user just put to sleep. The next Reconnect works.
TEST_F(DesktopReconnect, ADisconnectDuringAReconnectIsNotUndone)
{
    TNereon* device = startReconnected();
    ASSERT_NE(device, nullptr);
    form->Desktop_DisconnectExecute();
    ASSERT_FALSE(device->isConnected());

    scripted = ScriptedDialogs();
    scripted.answer(ButtonYes); // were "Connect Anyway?" asked, it would be answered Yes
    const int wakeUpsBefore = sim.wakeUpsReceived();
    qsizetype linesAtDisconnect = -1;
    whenever([&] { return sim.wakeUpsReceived() > wakeUpsBefore && device->connected; },
        [&] {
            linesAtDisconnect = sim.commandLines().size();
            form->Desktop_DisconnectExecute();
        },
        form.get());
    form->Desktop_ReconnectExecute();

    ASSERT_GE(linesAtDisconnect, 0);
    EXPECT_TRUE(scripted.messages().empty()) << qPrintable(scripted.messages().front().text);
    EXPECT_EQ(sim.commandLines().mid(linesAtDisconnect), QStringList{QStringLiteral("Sleep")});
    EXPECT_FALSE(device->isConnected());
    EXPECT_FALSE(device->getPort()->isComOpen());
    EXPECT_FALSE(device->getPort()->isCapturing());

    form->Desktop_ReconnectExecute();
    EXPECT_TRUE(device->isConnected());
    EXPECT_TRUE(scripted.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Roads, ConnectDuringADisconnect,
    ::testing::Values(RoadCase{"DialogConnect", Road::DialogConnect},
        RoadCase{"DialogSearch", Road::DialogSearch}, RoadCase{"ToolBarReconnect", Road::ToolBarReconnect}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
