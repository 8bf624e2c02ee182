// A Nereon on the instrument simulator through a real port, reader thread and
// queue, with scripted dialogs, a data-set list and calibration associations
// the test controls.
#pragma once

#include "../devices/TestDevice.h"
#include "support/NereonSimulator.h"
#include "support/RecordingTerminal.h"
#include "support/ScriptedDialogs.h"

#include "data/DataClasses.h"
#include "nereon/Calibration.h"
#include "nereon/Nereon.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "nereon/NereonIDInfo.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace lumora::test {

// Calibration files by serial, as the association store would give them.
class FakeAssociations : public ICalibrationAssociations {
public:
    QString getCalFile(const QString&, const QString& serial) override
    {
        return files.count(serial) ? files[serial] : QString();
    }
    QString selectCalFile(const QString&, const QString&, const QString& current) override { return current; }
    std::map<QString, QString> files;
};

// The data directory of the whole test program (read once by the program).
inline QString testDataDir()
{
    static QTemporaryDir dir;
    static const bool set = [] {
        qputenv("LUMORA_DATA_DIR", dir.path().toLocal8Bit());
        return true;
    }();
    (void)set;
    return dir.path();
}

class NereonOnSimulator : public ::testing::Test {
protected:
    static constexpr int comNumber = 10;

    void SetUp() override
    {
        testDataDir();
        if (qEnvironmentVariableIsSet("NEREON_DEBUG")) {
            debugEnabled = true;
            setDebugSink([](const QString& line) { fprintf(stderr, "%s\n", qPrintable(line)); });
        }
        ASSERT_TRUE(sim.isOpen());
        sim.setIdentity("NX4", "NX0042");
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        ports = std::make_unique<TPortArray>(8);
        portArray = ports.get();
        port = ports->findPort(QStringLiteral("Com") + QString::number(comNumber));
        ASSERT_NE(port, nullptr);
        sets = std::make_unique<TDataCollection>(TDataCollection::Ownership::OwnsAll);
        dataCollection = sets.get();
        setCalibrationAssociations(&associations);
        previousDialogs = setDialogs(&scripted);
        setExplorerFactory(
            [log = explorerLog](TDevice*) { return std::make_unique<RecordingExplorer>(log); });
        setLevel(0);
        device = std::make_unique<TNereon>();
        device->setAcquisitionMode(acqMemoryOnly);
        device->setPort(port);
    }

    void TearDown() override
    {
        if (device)
            device->terminalForm = nullptr; // a test's terminal may be gone already
        device.reset();
        dataCollection = nullptr;
        sets.reset();
        setExplorerFactory(nullptr);
        setCalibrationAssociations(nullptr);
        setDialogs(previousDialogs);
        portArray = nullptr;
        ports.reset();
        ComPortTable::setDevicePath(comNumber, QString());
        applicationClosing = false;
        nereonWindows() = TNereonWindows{};
        setLevel(4);
    }

    static void setLevel(int level)
    {
        TNereonProcOptions defaults;
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            nereonProcessingOptions().setParameterValue(i, defaults.getParameterValue(i));
        nereonProcessingOptions().setLevel(level);
    }

    // Opens, wakes, identifies and brings the instrument up as the connect dialog does.
    // Disconnects with Sleep ticked: the instrument must have received exactly
    // `expected` and then "Sleep", each line whole, and gone to sleep once more.
    void disconnectExpectingWholeLines(QStringList expected, int sleepsBefore)
    {
        device->disconnect();
        expected << QStringLiteral("Sleep");
        EXPECT_TRUE(sim.waitFor(
            [&] { return sim.commandLines().size() >= expected.size(); }, std::chrono::seconds(2)));
        EXPECT_EQ(sim.commandLines().join('|').toStdString(), expected.join('|').toStdString());
        // The line is recorded as it arrives, the sleep once it is served.
        EXPECT_TRUE(
            sim.waitFor([&] { return nereon.sleeps() == sleepsBefore + 1; }, std::chrono::seconds(2)));
    }

    // A fresh instrument on the port, and a device on it when the last was deleted.
    void answerOnCom(InstrumentSimulator& line)
    {
        line.setIdentity("NX4", "NX0042");
        ComPortTable::setDevicePath(comNumber, line.portPath());
        if (!device) {
            device = std::make_unique<TNereon>();
            device->setAcquisitionMode(acqMemoryOnly);
            device->setPort(port);
        }
    }

    bool connectAndIdentify()
    {
        if (!device->connect(false) || !device->identify())
            return false;
        device->initialize(false, true);
        return true;
    }

    // Connects and acquires three samples of 12 pixels on two channels; false
    // (with a failure) when the simulated instrument did not answer.
    bool acquireThreeSamplesOnTwoChannels()
    {
        if (!connectAndIdentify()) {
            ADD_FAILURE() << "the simulated instrument did not answer";
            return false;
        }
        nereon.setChannels(2);
        nereon.setPixels(12);
        device->acquisitionSettings->logParamsSampleCount = 3;
        device->runMenuCommand(device->baseCommand(idAcquireOnce));
        return true;
    }

    // The set of a channel of this instrument, none when not made.
    TNXDataSet* channelSet(int channel) const
    {
        return dynamic_cast<TNXDataSet*>(
            dataCollection->find(QStringLiteral("NX0042"), QStringLiteral("NX0042"), channel));
    }

    static std::vector<float> processedValues(TDataSet* set, int index)
    {
        auto* r = static_cast<const TNXRecord*>(set->getProcessedRecord(index));
        return r ? std::vector<float>(r->values, r->values + r->pointCount) : std::vector<float>{};
    }

    static std::vector<float> expectedCounts(int channel, int sample, int pixels)
    {
        std::vector<float> v;
        for (int p = 0; p < pixels; ++p)
            v.push_back(NereonSimulator::countValue(channel, sample, p));
        return v;
    }

    InstrumentSimulator sim;
    NereonSimulator nereon{sim};
    std::unique_ptr<TPortArray> ports;
    TPort* port = nullptr;
    std::unique_ptr<TDataCollection> sets;
    FakeAssociations associations;
    std::unique_ptr<TNereon> device;
    ScriptedDialogs scripted;
    IDialogs* previousDialogs = nullptr;
    std::shared_ptr<RecordingExplorer::Log> explorerLog = std::make_shared<RecordingExplorer::Log>();
};

} // namespace lumora::test
