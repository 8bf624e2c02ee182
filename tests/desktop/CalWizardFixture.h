// The calibration wizard with a simulated Nereon on a pseudo-terminal and the
// real port, its questions answered through scripted dialogs, for the tests
// that drive it as a user does.
#pragma once

#include "../nereon/NereonFixture.h"
#include "support/PrintQString.h"

#include "desktop/ui/CalWizardForm.h"
#include "devices/ui/ConnectForm.h"
#include "frame/MemoryIconView.h"
#include "graphs/GraphClasses.h"
#include "graphs/ui/GraphForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace lumora::test {

// Empty unless LUMORA_SCREENSHOT_DIR is set, and shot() takes that emptiness as the sign to skip
// grabbing, so runs without the variable take no screenshots.
inline QString shotsDir()
{
    const char* dir = std::getenv("LUMORA_SCREENSHOT_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QString();
}

// One record of a hand-made data file: integration time and values.
struct Record {
    // dataFile() writes this into the IntTime column of the record's data row, after the fixed
    // columns.
    int intTime;
    std::vector<float> values;
};

// Gives count copies of value; for example flat(16, 1100) is sixteen pixels of 1100, the shape
// that queueValues and dataFile take.
inline std::vector<float> flat(int count, float value)
{
    return std::vector<float>(size_t(count), value);
}

// SetUp fills the program's globals (portArray, dataCollection, iconCollection, Form_Connect, the
// dialogs and the calibration associations) from members the fixture owns, and TearDown clears
// them in roughly the reverse order.
class CalWizard : public ::testing::Test {
protected:
    static constexpr int comNumber = 11;
    static constexpr int pixels = 16;

    void SetUp() override
    {
        testDataDir();
        ASSERT_TRUE(sim.isOpen());
        sim.setIdentity("NX4", "NX0042");
        // Points COM number 11 at the simulator's pseudo-terminal, so a port named "Com11" opens
        // the simulator; TearDown clears this mapping.
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        ports = std::make_unique<TPortArray>(8);
        portArray = ports.get();
        sets = std::make_unique<TDataCollection>(TDataCollection::Ownership::OwnsAll);
        dataCollection = sets.get();
        // The calibration names its channels as the simulated instrument does.
        QFile cal(QStringLiteral(LUMORA_SOURCE_DIR) + QStringLiteral("/tests/nereon/data/small.cal"));
        ASSERT_TRUE(cal.open(QIODevice::ReadOnly));
        // The rewritten calibration is saved in the test's temporary folder under the serial's
        // name, and that path is associated with serial NX0042.
        const QString calFile
            = write("NX0042.cal", cal.readAll().replace("Ed_A", "ChA").replace("Lu_B", "ChB"));
        associations.files[QStringLiteral("NX0042")] = calFile;
        setCalibrationAssociations(&associations);
        // Keeps the dialogs that were installed before, so TearDown can put them back.
        previousDialogs = setDialogs(&scripted);
        registerNereonDeviceType();
        registerGraphFactory();
        icons = std::make_unique<TIconCollection>(&visible, &hidden);
        iconCollection = icons.get();
        connectForm = std::make_unique<TForm_Connect>();
        Form_Connect = connectForm.get();
        // The options are reset before the wizard is built, so every test starts from the defaults
        // that expectUserOptionsBack later checks for.
        resetOptions();
        wizard = std::make_unique<TCalWizardForm>();
        wizard->resize(620, 560);
    }

    void TearDown() override
    {
        // The wizard goes first, then the icons and their factories, and only then the data sets,
        // dialogs and ports it may still refer to.
        wizard.reset();
        icons->deleteAll();
        iconCollection = nullptr;
        icons.reset();
        Form_Connect = nullptr;
        connectForm.reset();
        TIconCollection::setDeviceFactory(nullptr);
        TIconCollection::setGraphFactory(nullptr);
        dataCollection = nullptr;
        sets.reset();
        setCalibrationAssociations(nullptr);
        setDialogs(previousDialogs);
        portArray = nullptr;
        ports.reset();
        ComPortTable::setDevicePath(comNumber, QString());
        resetOptions();
    }

    // The user's options: level 4, no filter.
    static void resetOptions()
    {
        TNereonProcOptions defaults;
        // Copies each parameter, index 0 up to parameterCount - 1, from a freshly made
        // TNereonProcOptions into the shared options.
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            nereonProcessingOptions().setParameterValue(i, defaults.getParameterValue(i));
    }
    static void expectUserOptionsBack()
    {
        EXPECT_TRUE(nereonProcessingOptions().isDefault()) << "the processing options are the user's again";
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        // The file is made in the per-test QTemporaryDir; a failed open is only an expectation, so
        // the path is returned all the same.
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A data file of our own layout: channel B of NX0042, wavelengths from
    // 400 nm in steps of 2 nm (shifted by `shift`).
    QString dataFile(const QString& name, const std::vector<Record>& records, float shift = 0,
        const QByteArray& channelName = "ChB") const
    {
        // The wavelength count comes from the first record, so records must not be empty and each
        // record should carry n values; with n = 18 and no shift the columns run 400, 402, … 434.
        const int n = int(records.front().values.size());
        QByteArray text = "[Header]\rSerial=NX0042\rChannel=B\rChannel Name=" + channelName
            + "\rTime Format=1970\rProcess=0\rWavelengths=" + QByteArray::number(n)
            + "\r[ColumnHeadings]\rTime,Temperature,Voltage,Depth,#Averaged,Do,Dt,IntTime";
        for (int i = 0; i < n; ++i)
            text += ',' + QByteArray::number(400.0 + 2.0 * i + shift);
        text += "\r[Data]\r";
        // Timestamps start at 1700000000 and rise by one second per record; the fixed columns are
        // Temperature 1, Voltage 2, Depth 3, #Averaged 1, Do 0 and Dt 0.
        int second = 0;
        for (const Record& r : records) {
            text += QByteArray::number(1700000000 + second++) + ",1,2,3,1,0,0,"
                + QByteArray::number(r.intTime);
            for (float v : r.values)
                text += ',' + QByteArray::number(v);
            text += '\r';
        }
        return write(name, text);
    }

    QString sourceFile() const
    {
        // Three ranges: Blue 404–412 and Red 420–426 lie inside the 400–434 span of an 18-pixel
        // dataFile, and Infrared 900–950 lies beyond it.
        return write("sls.ini",
            "[Configuration]\r\nsource=SLS 7\r\ndevice=Nereon\r\nrangeCount=3\r\n"
            "[Range1]\r\nname=Blue\r\nstart=404\r\nstop=412\r\n"
            "[Range2]\r\nname=Red\r\nstart=420\r\nstop=426\r\n"
            "[Range3]\r\nname=Infrared\r\nstart=900\r\nstop=950\r\n");
    }

    // Picks the files through the "..." buttons and the scripted open dialog.
    void pickFiles(const QString& baseline, const QString& compare, const QString& config)
    {
        // Each open answer is queued before the click that shows the dialog; the comparison pick
        // is skipped when compare is empty.
        scripted.answerOpen({baseline});
        wizard->Button_Pick_Baseline_Data->click();
        if (!compare.isEmpty()) {
            scripted.answerOpen({compare});
            wizard->Button_Pick_Compare_Data->click();
        }
        scripted.answerOpen({config});
        wizard->Button_CalConfig->click();
    }

    QStringList row(int r) const
    {
        QStringList cells;
        // Takes every column of row r and expects each cell to hold an item.
        for (int c = 0; c < wizard->StringGrid_PeakMatch->columnCount(); ++c)
            cells << wizard->StringGrid_PeakMatch->item(r, c)->text();
        return cells;
    }

    QStringList messagesShown() const
    {
        QStringList texts;
        for (const ShownMessage& m : scripted.messages())
            texts << m.text;
        return texts;
    }

    int graphCount() const
    {
        int n = 0;
        // Counts graph icons by walking getFirst/getNext, with the same type and flag on each
        // call.
        for (TLumIcon* i = icons->getFirst(iconGraph, false); i; i = icons->getNext(i, iconGraph, false))
            ++n;
        return n;
    }

    void shot(const QString& name)
    {
        if (shotsDir().isEmpty())
            return;
        // Pending events are processed first, so the grab shows the page as it was last changed.
        QApplication::processEvents();
        EXPECT_TRUE(wizard->grab().save(QDir(shotsDir()).filePath(name)));
    }

    // The report's lines (CR LF), the creation date checked for its form only.
    static QStringList reportLines(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.endsWith("\r\n")) << "no line end after the last row";
        QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
        EXPECT_TRUE(lines.value(1).contains(QRegularExpression(
            QStringLiteral("^File Creation Date=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))))
            << lines.value(1).toStdString();
        return lines;
    }

    // A Nereon on the desktop, connected to the simulator.
    TNereon* connectNereon()
    {
        auto* device = dynamic_cast<TNereon*>(Form_Connect->newDevice(QStringLiteral("Nereon")));
        EXPECT_NE(device, nullptr);
        // Returns null when the device cannot be made, so the caller's ASSERT_NE can stop the
        // test.
        if (!device)
            return nullptr;
        device->setAcquisitionMode(acqMemoryOnly);
        // The port is found by the name "Com" + 11, which the mapping made in SetUp ties to the
        // simulator.
        device->setPort(ports->findPort(QStringLiteral("Com") + QString::number(comNumber)));
        EXPECT_TRUE(device->connect(false) && device->identify());
        device->initialize(false, true);
        // The simulator is given 16 pixels and two channels, the two channels the wizard then
        // offers.
        nereon.setPixels(pixels);
        nereon.setChannels(2);
        return device;
    }

    static TDataSet* channelSetOf(int channel)
    {
        // The serial is passed twice, followed by the channel index; index 1 is the one written as
        // channel B.
        return dataCollection->find(QStringLiteral("NX0042"), QStringLiteral("NX0042"), channel);
    }

    // Holds every file that write() makes, so each test writes into a folder of its own.
    QTemporaryDir dir;
    InstrumentSimulator sim;
    // Constructed on sim, so it must be declared after it.
    NereonSimulator nereon{sim};
    std::unique_ptr<TPortArray> ports;
    std::unique_ptr<TDataCollection> sets;
    FakeAssociations associations;
    ScriptedDialogs scripted;
    IDialogs* previousDialogs = nullptr;
    TMemoryIconView visible, hidden;
    std::unique_ptr<TIconCollection> icons;
    std::unique_ptr<TForm_Connect> connectForm;
    std::unique_ptr<TCalWizardForm> wizard;
};

} // namespace lumora::test
