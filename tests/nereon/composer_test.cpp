// The Nereon composer, name helpers, settings keys and single replies, on a
// device without a port.
#include "../support/ScriptedDialogs.h"
#include "data/DataClasses.h"
#include "nereon/Nereon.h"
#include "nereon/NereonData.h"
#include "nereon/NereonIDInfo.h"
#include "nereon/NereonSettings.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

using namespace lumora;

namespace {

class NereonComposer : public ::testing::Test {
protected:
    void SetUp() override { device.createCommands(); }

    QByteArray build(TCommand* command, const QString& text1 = {}, int number = 0)
    {
        int length = 0;
        const QByteArray bytes = device.buildCommand(command, text1, QString(), &number, &length);
        EXPECT_EQ(length, bytes.size());
        return bytes;
    }
    TCommand* byId(int id) { return device.commandTable->findCommandById(id); }

    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    TNereon device;
};

TEST_F(NereonComposer, AcquireTimesSleepAndLog)
{
    TNereonSettings& a = *device.acquisitionSettings;
    a.exposureMode = 1;
    a.logParamsSampleCount = 5;
    a.averageSamples = true;
    a.rootName = QStringLiteral("RUN");
    a.logParamsProcessing = 2;
    a.intParamsChannels = QStringLiteral("13");
    EXPECT_EQ(build(device.cmdAcquire), QByteArray("Acquire a 5,1,RUN,2,-2,2,13,1,2047,1,0,1\r"));
    device.busy = false;

    device.channelCount = 3;
    device.channelTimes[0] = 100;
    device.channelTimes[1] = 200;
    device.channelTimes[2] = 300;
    EXPECT_EQ(build(device.cmdTimes), QByteArray("Times 100,200,300\r"));
    device.channelCount = 30;
    EXPECT_EQ(build(device.cmdTimes).count(','), 24);

    EXPECT_EQ(build(device.cmdSleep, {}, 60), QByteArray("Sleep 60\r"));
    EXPECT_EQ(device.cmdSleep->timeout(), 61000);

    device.loggingSettings->rootName = QStringLiteral("CAST");
    EXPECT_EQ(build(device.cmdLog, QStringLiteral("Start ")), QByteArray("Start Log s 0,0,CAST\r"));
}

TEST_F(NereonComposer, FileNamesAreCutAndRunScriptPicksItsForm)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"ABCDEFGH.INI", "RunFile ABCDEFGH.INI\r"}, // 12 characters, any case
        {"abcdefgh.ini", "RunFile abcdefgh.ini\r"},
        {"ABCDEFGHI.INI", "ABCDEFGHI.IN\r"}, // 13: cut to 12 first
        {"GO.BAT", "\\GO.BAT\r"},
        {"PLAIN.CMD", "PLAIN.CMD\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(build(byId(1033), QString::fromLatin1(c.name)), c.bytes) << c.name;
    EXPECT_EQ(
        build(device.cmdDeleteFile, QStringLiteral("LONGERNAME.TXT")), QByteArray("Del LONGERNAME.T\r"));
}

TEST_F(NereonComposer, OverlongCommandIsRefusedNotCut)
{
    device.acquisitionSettings->rootName = QString(300, QLatin1Char('R'));
    EXPECT_EQ(build(device.cmdAcquire), QByteArray("\r"));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(dialogs.messages()[0].text.contains(QLatin1String("longer than 255")));
    EXPECT_EQ(build(device.cmdGetDirectory, QString(260, QLatin1Char('x'))), QByteArray("\r"));
}

TEST_F(NereonComposer, NamesFromTheInstrument)
{
    struct Case {
        const char* in;
        const char* plain;
    } cases[] = {
        {"C:\\CAL\\NX0042.CAL", "NX0042.CAL"},
        {"../../etc/passwd", "passwd"},
        {"..", ""},
        {"A:", ""},
        {"LONGCALIBNAME.CALX", "LONGCALI.CAL"},
        {"NX\x01"
         "42.CAL",
            "NX42.CAL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TNereon::plainBaseName(QString::fromLatin1(c.in)), QString::fromLatin1(c.plain)) << c.in;
    EXPECT_EQ(TNereon::safeSerial(QStringLiteral("../../EVIL")), QStringLiteral(".EVIL"));
    EXPECT_EQ(TNereon::safeSerial(QStringLiteral("C:NX\t42")), QStringLiteral("CNX42"));
    EXPECT_EQ(TNereon::patternText(QStringLiteral("NX%d")), QByteArray("NX%%d"));

    EXPECT_EQ(TNereon::deviceTypeName(QStringLiteral("nx4")), QStringLiteral("Nereon-4"));
    EXPECT_EQ(TNereon::deviceTypeName(QStringLiteral("NXE4")), QStringLiteral("Nereon-E4"));
    EXPECT_EQ(TNereon::deviceTypeName(QStringLiteral("PXD2")), QStringLiteral("Pelagon-DE2"));
    EXPECT_EQ(TNereon::deviceTypeName(QStringLiteral("ZX3")), QStringLiteral("3"));
    EXPECT_EQ(TNereon::deviceTypeName(QStringLiteral("NEREON")), QStringLiteral("NEREON"));
    EXPECT_EQ(TNereon::deviceTypeName(QString()), QString());
}

TEST_F(NereonComposer, ChannelCountFromTheModel)
{
    struct Case {
        const char* model;
        int channels;
    } cases[] = {{"", 5}, {"NX4", 4}, {"NXE8", 8}, {"NXA", 5}};
    for (const Case& c : cases) {
        device.nereonIdInfo->setModel(QString::fromLatin1(c.model));
        device.initialize(false, false);
        EXPECT_EQ(device.channelCount, c.channels) << c.model;
    }
}

TEST_F(NereonComposer, RepliesFillTheLoggingSet)
{
    struct Case {
        int code;
        const char* text;
        int TNereonSettings::*field;
        int value;
    } cases[] = {
        {11070, " Output format: -2 (binary)\r", &TNereonSettings::logParamsOutFmt, -2},
        {11070, " Output format: 3 (ascii)\r", &TNereonSettings::logParamsOutFmt, 3},
        {11071, " Output destination: -1 (none)\r", &TNereonSettings::logParamsOutDest, -1},
        {11071, " Output destination: 12 (both)\r", &TNereonSettings::logParamsOutDest, 12},
        {11066, " Sample interval: 30 s\r", &TNereonSettings::logParamsSampleInterval, 30},
        {11048, " Filter size: 7\r", &TNereonSettings::filtParamsFiltSize, 7},
        {11047, " Filter size: none\r", &TNereonSettings::filtParamsFiltSize, 0},
    };
    for (const Case& c : cases) {
        const QByteArray text(c.text);
        device.handleData(reinterpret_cast<const uint8_t*>(text.constData()), int(text.size()), c.code);
        EXPECT_EQ((*device.loggingSettings).*c.field, c.value) << c.text;
    }
    const QByteArray times("Channel 0:  55 ms\r");
    device.handleData(reinterpret_cast<const uint8_t*>(times.constData()), int(times.size()), nxTimes);
    EXPECT_EQ(device.channelTimes[0], 0) << "channel 0 stores nothing";
}

TEST_F(NereonComposer, SettingsKeysRoundTripAndBadExposureIsRefused)
{
    IniFile ini;
    const QString section = device.getName(); // the icon's caption (none here)
    device.acquisitionSettings->exposureMode = 2;
    device.acquisitionSettings->rootName = QStringLiteral("DEEP");
    device.acquisitionSettings->logParamsOutDest = -1;
    *device.loggingSettings->sleepDisconnect = false;
    device.saveSettings(ini);
    EXPECT_EQ(ini.readInteger(section, QStringLiteral("acquire_exposureMode"), -9), 2);
    ini.writeInteger(section, QStringLiteral("log_exposureMode"), 7);

    TNereon other;
    other.loadSettings(ini, true); // a data-file device: no port needed
    EXPECT_EQ(other.acquisitionSettings->exposureMode, 2);
    EXPECT_EQ(other.acquisitionSettings->rootName, QStringLiteral("DEEP"));
    EXPECT_EQ(other.acquisitionSettings->logParamsOutDest, -1);
    EXPECT_EQ(other.loggingSettings->exposureMode, 0) << "7 has no letter: the default stays";
    EXPECT_FALSE(*other.loggingSettings->sleepDisconnect);
}

} // namespace
