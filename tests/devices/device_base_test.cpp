// The device base without an instrument: its starting state, its command
// table, the desktop-file keys, and the Nereon identification record and
// parameter sets it is used with.
#include "DeviceFixture.h"

#include "nereon/NereonSettings.h"
#include "platform/IniFile.h"

#include <QTemporaryDir>

using namespace lumora;
using namespace lumora::test;

namespace {

// A desktop row: the icon's name, which names its section of the desktop file.
class FakeRow : public IIconRow {
public:
    // FakeRow keeps only its caption, the sub-item texts and the icon pointer; image, state,
    // selection and index are fixed values and their setters are ignored.
    explicit FakeRow(const QString& caption) : caption_(caption) { }
    QString caption() const override { return caption_; }
    void setCaption(const QString& caption) override { caption_ = caption; }
    // The index is not checked, so callers must keep it within 0 to subItemCount - 1.
    QString subItem(int index) const override { return subItems_[index]; }
    void setSubItem(int index, const QString& text) override { subItems_[index] = text; }
    int imageIndex() const override { return -1; }
    void setImageIndex(int) override { }
    int stateIndex() const override { return 0; }
    void setStateIndex(int) override { }
    bool isSelected() const override { return false; }
    void setSelected(bool) override { }
    int index() const override { return 0; }
    TLumIcon* icon() const override { return icon_; }
    void setIcon(TLumIcon* icon) override { icon_ = icon; }

private:
    QString caption_;
    QString subItems_[subItemCount];
    TLumIcon* icon_ = nullptr;
};

// A default-constructed device has no port and no connection, and it serves as the fixture for its
// command table.
TEST(DeviceBase, StartsDetachedIdleAndWithTheBaseCommands)
{
    TestDevice device;
    EXPECT_EQ(device.acquisitionLimit, 1000);
    EXPECT_EQ(device.getAcquisitionMode(), 0);
    EXPECT_EQ(device.getPort(), nullptr);
    EXPECT_FALSE(device.connected);
    EXPECT_FALSE(device.isConnected());
    EXPECT_FALSE(device.busy);
    EXPECT_EQ(device.awaitedId, 0);
    EXPECT_EQ(device.getIconType(), iconDevice);
    EXPECT_EQ(device.getBaud(), 0);
    // Qualifying the calls picks each class's own range whatever the device overrides: the base
    // commands run from 1001 to 1039, and the TTattletale8 commands start at 10000.
    EXPECT_EQ(device.TDevice::getFirstCommandId(), 1001);
    EXPECT_EQ(device.TDevice::getLastCommandId(), 1039);
    EXPECT_EQ(device.TTattletale8::getFirstCommandId(), 10000);

    struct Expected {
        int id;
        const char* name;
        uint8_t flags;
        int timeout;
    };
    // These are a sample of the base commands spread across the range, checked for name, flags and
    // timeout; none of them carries bytes to send.
    const Expected table[] = {
        {1001, "Acquire Once", 4, 0},
        {1007, "Stop Collection", 4, 1000},
        {1015, "Long Break Reset", 4, 0},
        {1016, "Get Directory", 3, 2000},
        {1017, "cmdDirFileName", 1, 10000},
        {1024, "cmdCancelGetFile", 3, 100},
        {1028, "cmdSendFileDone", 3, 1200},
        {1039, "cmdReadRawFile", 1, 1000},
    };
    for (const Expected& e : table) {
        TCommand* command = device.baseCommand(e.id);
        ASSERT_NE(command, nullptr) << e.id;
        EXPECT_EQ(command->name(), e.name);
        EXPECT_EQ(command->flags(), e.flags) << e.name;
        EXPECT_EQ(command->timeout(), e.timeout) << e.name;
        EXPECT_TRUE(command->bytes().isEmpty());
    }
    // These ids lie inside the base range but have no command object, so baseCommand gives null
    // for them.
    for (int replyOnly : {1009, 1010, 1018, 1036, 1038, 1031})
        EXPECT_EQ(device.baseCommand(replyOnly), nullptr) << replyOnly;
}

TEST(DeviceBase, WithoutAPortNothingIsSentOrAwaited)
{
    TestDevice device;
    TCommand* id = device.idInfo->identifyCommands->getCommand(0);
    // The identify command is reused here only as a real command object to send.
    EXPECT_EQ(device.sendCommand(id, nullptr, 0, true), 0); // "Wait error"
    EXPECT_FALSE(device.connect(false));
    EXPECT_FALSE(device.identify());
    device.disconnect(); // nothing to do
}

TEST(DeviceBase, CompletionReportsOnlyTheAwaitedCommand)
{
    TestDevice device;
    // 100004 is the Nereon identify id. Finishing any other id, with either sign, leaves the wait
    // untouched. Finishing -100004 ends the wait with failure and finishing +100004 ends it with
    // success, so the sign carries the outcome.
    device.awaitedId = 100004;
    device.commandFinished(11082);
    device.commandFinished(-11082);
    EXPECT_EQ(device.awaitedId, 100004);
    device.commandFinished(-100004);
    EXPECT_EQ(device.awaitedId, 0);
    EXPECT_FALSE(device.replySucceeded);
    device.awaitedId = 100004;
    device.commandFinished(100004);
    EXPECT_TRUE(device.replySucceeded);
}

// The fixture maps COM 11 to the simulator's port path, builds an 8-port array and installs
// scripted dialogs. TearDown undoes these steps in reverse, clearing the global portArray before
// freeing the ports it points to.
class DeviceSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        ports = std::make_unique<TPortArray>(8);
        portArray = ports.get();
        previous = setDialogs(&scripted);
    }
    void TearDown() override
    {
        setDialogs(previous);
        portArray = nullptr;
        ports.reset();
        ComPortTable::setDevicePath(comNumber, QString());
    }
    // This must agree with the "Com11" name that the tests look up and expect in the file.
    static constexpr int comNumber = 11;
    InstrumentSimulator sim;
    std::unique_ptr<TPortArray> ports;
    ScriptedDialogs scripted;
    IDialogs* previous = nullptr;
    QTemporaryDir dir;
};

// The device that writes the keys is destroyed before a fresh device reads them back, so only the
// file carries the values between them. The section is named by the row caption.
TEST_F(DeviceSettingsTest, KeysWrittenAndReadBack)
{
    IniFile ini;
    FakeRow row("Nereon1");
    {
        TestDevice device;
        device.setListItem(&row);
        device.setPort(ports->findPort("Com11"));
        device.setBaud(38400);
        device.setPortSettings("E,7,2");
        device.acquisitionLimit = 250;
        device.saveSettings(ini);
    }
    EXPECT_EQ(ini.readString("Nereon1", "Port"), "Com11");
    EXPECT_EQ(ini.readInteger("Nereon1", "PortBaud", 0), 38400);
    EXPECT_EQ(ini.readString("Nereon1", "PortSettings"), "E,7,2");
    EXPECT_EQ(ini.readInteger("Nereon1", "AcquisitionLimit", 0), 250);
    EXPECT_EQ(ini.readString("Nereon1", "DeviceType"), "Nereon");

    TestDevice loaded;
    loaded.setListItem(&row);
    // The second argument is false here; the data-file reader test passes true and gets a
    // memory-only device.
    loaded.loadSettings(ini, false);
    EXPECT_FALSE(loaded.portMissing);
    ASSERT_NE(loaded.getPort(), nullptr);
    EXPECT_EQ(loaded.getPort()->name(), "Com11");
    EXPECT_EQ(loaded.getBaud(), 38400);
    EXPECT_EQ(loaded.getPortSettings(), "E,7,2");
    EXPECT_EQ(loaded.acquisitionLimit, 250);
}

// A data-file reader gets a section but no Port or AcquisitionLimit keys. Loading it back, with no
// port key present, shows no message and sets the mode to memory-only with a limit of 0.
TEST_F(DeviceSettingsTest, DataFileDeviceAndPortlessDeviceWriteLess)
{
    IniFile ini;
    FakeRow row("Reader");
    TestDevice reader;
    reader.setListItem(&row);
    reader.dataFileReader = true;
    reader.saveSettings(ini);
    EXPECT_TRUE(ini.sectionExists("Reader"));
    EXPECT_FALSE(ini.valueExists("Reader", "AcquisitionLimit"));
    EXPECT_FALSE(ini.valueExists("Reader", "Port"));

    reader.loadSettings(ini, true);
    EXPECT_EQ(reader.getAcquisitionMode(), acqMemoryOnly);
    EXPECT_EQ(reader.acquisitionLimit, 0);
    EXPECT_TRUE(scripted.messages().empty());
}

// Com14 has no mapped device path, so the lookup fails. The loader gets the flag, one message and
// a null port, and the desktop is marked modified.
TEST_F(DeviceSettingsTest, MissingPortIsReportedAndLeftToTheLoader)
{
    IniFile ini;
    ini.writeString("Gone", "Port", "Com14");
    FakeRow row("Gone");
    TestDevice device;
    device.setListItem(&row);
    // desktopModified is global, so it is cleared before the load and again at the end, keeping
    // other tests from seeing this one's value.
    desktopModified = false;
    device.loadSettings(ini, false);
    EXPECT_TRUE(device.portMissing);
    EXPECT_TRUE(desktopModified);
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text, "Can not find port for Gone");
    EXPECT_EQ(device.getPort(), nullptr);
    desktopModified = false;
}

// ---- the Nereon identification record and parameter sets

TEST(NereonIdentification, WakeUpAndIdentifyCommands)
{
    TNereonIDInfo info(nullptr);
    EXPECT_EQ(info.deviceType, "Nereon");
    EXPECT_EQ(info.serial, "NX000000");
    EXPECT_EQ(info.baudRates, (std::vector<int>{9600, 19200, 38400, 57600, 115200, 230400}));
    // The three wake-up commands all send 0x03 and take ids 100001 to 100003, and the identify
    // command follows them at 100004.
    ASSERT_EQ(info.wakeUpCommands->count(), 3);
    for (int i = 0; i < 3; ++i) {
        TCommand* wake = info.wakeUpCommands->getCommand(i);
        EXPECT_EQ(wake->name(), QStringLiteral("^C") + QString::number(i + 1));
        EXPECT_EQ(wake->bytes(), QByteArray("\x03"));
        EXPECT_EQ(wake->id(), 100001 + i);
        EXPECT_EQ(wake->timeout(), 250);
        EXPECT_EQ(wake->patterns()->count(), 3);
    }
    ASSERT_EQ(info.identifyCommands->count(), 1);
    TCommand* id = info.identifyCommands->getCommand(0);
    EXPECT_EQ(id->bytes(), QByteArray("ID\r"));
    EXPECT_EQ(id->id(), 100004);
    EXPECT_EQ(id->timeout(), 1000);
    // The model lines are reported but only the serial line completes the command.
    int completedBy = 0;
    for (char c : QByteArray("Model: nxe12\r\nSerial: NX0042\r\n"))
        if (int r = id->checkMatch(static_cast<uint8_t>(c)); r > 0 && id->isComplete() && !completedBy)
            completedBy = r;
    EXPECT_EQ(completedBy, nxReplySerial);
}

TEST(NereonSettings, ChildSharesTheTwelveCellsButNotThePlainFields)
{
    auto logging = std::make_unique<TNereonSettings>();
    // Constructing a settings object with a parent shares the parent's autoParams, intParams and
    // sleepDisconnect cells, so writes through either object show in both. Plain fields such as
    // exposureMode stay separate.
    auto acquisition = std::make_unique<TNereonSettings>(logging.get());
    *acquisition->autoParams[TNereonSettings::SatValue] = 60000;
    *logging->intParams[TNereonSettings::MaxTime] = 8000;
    *acquisition->sleepDisconnect = true;
    EXPECT_EQ(*logging->autoParams[TNereonSettings::SatValue], 60000);
    EXPECT_EQ(*acquisition->intParams[TNereonSettings::MaxTime], 8000);
    EXPECT_TRUE(*logging->sleepDisconnect);
    acquisition->exposureMode = 2;
    EXPECT_EQ(logging->exposureMode, 0);
    // The child frees nothing: the cells outlive it.
    acquisition.reset();
    EXPECT_EQ(*logging->autoParams[TNereonSettings::SatValue], 60000);
}

} // namespace
