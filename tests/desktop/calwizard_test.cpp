// The calibration wizard driven as a user drives it: buttons clicked, files
// picked and questions answered through scripted dialogs. Baselines and
// comparisons come from data files and from live collection on the simulated
// Nereon through a pseudo-terminal and the real port.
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

using namespace lumora;
using namespace lumora::test;

namespace {

QString shotsDir()
{
    const char* dir = std::getenv("LUMORA_SCREENSHOT_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QString();
}

// One record of a hand-made data file: integration time and values.
struct Record {
    int intTime;
    std::vector<float> values;
};

std::vector<float> flat(int count, float value)
{
    return std::vector<float>(size_t(count), value);
}

class CalWizard : public ::testing::Test {
protected:
    static constexpr int comNumber = 11;
    static constexpr int pixels = 16;

    void SetUp() override
    {
        testDataDir();
        ASSERT_TRUE(sim.isOpen());
        sim.setIdentity("NX4", "NX0042");
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        ports = std::make_unique<TPortArray>(8);
        portArray = ports.get();
        sets = std::make_unique<TDataCollection>(TDataCollection::Ownership::OwnsAll);
        dataCollection = sets.get();
        // The calibration names its channels as the simulated instrument does.
        QFile cal(QStringLiteral(LUMORA_SOURCE_DIR) + QStringLiteral("/tests/nereon/data/small.cal"));
        ASSERT_TRUE(cal.open(QIODevice::ReadOnly));
        const QString calFile
            = write("NX0042.cal", cal.readAll().replace("Ed_A", "ChA").replace("Lu_B", "ChB"));
        associations.files[QStringLiteral("NX0042")] = calFile;
        setCalibrationAssociations(&associations);
        previousDialogs = setDialogs(&scripted);
        registerNereonDeviceType();
        registerGraphFactory();
        icons = std::make_unique<TIconCollection>(&visible, &hidden);
        iconCollection = icons.get();
        connectForm = std::make_unique<TForm_Connect>();
        Form_Connect = connectForm.get();
        resetOptions();
        wizard = std::make_unique<TCalWizardForm>();
        wizard->resize(620, 560);
    }

    void TearDown() override
    {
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
        for (int i = 0; i < TNereonProcOptions::parameterCount; ++i)
            nereonProcessingOptions().setParameterValue(i, defaults.getParameterValue(i));
    }
    static void expectUserOptionsBack()
    {
        EXPECT_TRUE(nereonProcessingOptions().isDefault()) << "the processing options are the user's again";
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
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
        const int n = int(records.front().values.size());
        QByteArray text = "[Header]\rSerial=NX0042\rChannel=B\rChannel Name=" + channelName
            + "\rTime Format=1970\rProcess=0\rWavelengths=" + QByteArray::number(n)
            + "\r[ColumnHeadings]\rTime,Temperature,Voltage,Depth,#Averaged,Do,Dt,IntTime";
        for (int i = 0; i < n; ++i)
            text += ',' + QByteArray::number(400.0 + 2.0 * i + shift);
        text += "\r[Data]\r";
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
        return write("sls.ini",
            "[Configuration]\r\nsource=SLS 7\r\ndevice=Nereon\r\nrangeCount=3\r\n"
            "[Range1]\r\nname=Blue\r\nstart=404\r\nstop=412\r\n"
            "[Range2]\r\nname=Red\r\nstart=420\r\nstop=426\r\n"
            "[Range3]\r\nname=Infrared\r\nstart=900\r\nstop=950\r\n");
    }

    // Picks the files through the "..." buttons and the scripted open dialog.
    void pickFiles(const QString& baseline, const QString& compare, const QString& config)
    {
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
        for (TLumIcon* i = icons->getFirst(iconGraph, false); i; i = icons->getNext(i, iconGraph, false))
            ++n;
        return n;
    }

    void shot(const QString& name)
    {
        if (shotsDir().isEmpty())
            return;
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
        if (!device)
            return nullptr;
        device->setAcquisitionMode(acqMemoryOnly);
        device->setPort(ports->findPort(QStringLiteral("Com") + QString::number(comNumber)));
        EXPECT_TRUE(device->connect(false) && device->identify());
        device->initialize(false, true);
        nereon.setPixels(pixels);
        nereon.setChannels(2);
        return device;
    }

    static TDataSet* channelSetOf(int channel)
    {
        return dataCollection->find(QStringLiteral("NX0042"), QStringLiteral("NX0042"), channel);
    }

    QTemporaryDir dir;
    InstrumentSimulator sim;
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

TEST_F(CalWizard, FilesComparedOverTheSourcesRangesAndReported)
{
    // Light minus dark: 1000 for the baseline, 1020 for the comparison, whose
    // wavelengths lie 3.9 nm off (accepted: the difference truncates to 3).
    const QString baseline = dataFile("base.DAT", {{250, flat(pixels, 1100)}, {250, flat(pixels, 100)}});
    const QString compare = dataFile("cmp.DAT",
        {{250, flat(pixels, 1070)}, {250, flat(pixels, 100)}, {250, flat(pixels, 150)},
            {250, flat(pixels, 100)}},
        3.9f);
    wizard->show();
    EXPECT_FALSE(wizard->RadioButton_CollectCompare->isEnabled()) << "no instrument is connected";
    EXPECT_TRUE(wizard->RadioButton_LoadCompare->isChecked());
    EXPECT_TRUE(wizard->CheckBox_Use_Baseline->isVisibleTo(wizard->page(0)));
    EXPECT_FALSE(wizard->CalWizBackButton->isEnabled());
    pickFiles(baseline, compare, sourceFile());
    EXPECT_EQ(scripted.fileRequests().at(0).caption, "Open Baseline Data File");
    EXPECT_EQ(scripted.fileRequests().at(1).caption, "Open Comparison Data File");
    EXPECT_EQ(scripted.fileRequests().at(2).caption, "Open Standard Source Configuration File");
    shot("calwizard-0-file-selection.png");

    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgCompare) << messagesShown().join('\n').toStdString();
    expectUserOptionsBack();
    EXPECT_EQ(wizard->baselineIntTime(), 250u);
    EXPECT_EQ(row(0), QStringList({"Peak", "RMS Error", "Median Error"}));
    EXPECT_EQ(row(1), QStringList({"Blue", "2.0%", "2.0%"}));
    EXPECT_EQ(row(2), QStringList({"Red", "2.0%", "2.0%"}));
    EXPECT_EQ(row(3), QStringList({"Infrared", "NAN%", "NAN%"})) << "no baseline point in the range";
    EXPECT_EQ(wizard->CalWizCancelButton->text(), "Done");
    EXPECT_FALSE(wizard->CalWizNextButton->isEnabled());
    EXPECT_FALSE(wizard->Button_SaveData2->isVisibleTo(wizard->page(6))) << "shown for live comparisons only";
    ASSERT_NE(wizard->wizardGraph(), nullptr);
    EXPECT_EQ(wizard->wizardGraph()->getName(), "NX0042 ChB");
    EXPECT_EQ(dynamic_cast<TGraph*>(wizard->wizardGraph())->getDataSets()->count(), 2);
    shot("calwizard-6-data-comparison.png");

    const QString report = dir.filePath("report.txt");
    scripted.answerSave(report);
    wizard->Button_SaveCompare->click();
    EXPECT_EQ(scripted.fileRequests().back().caption, "Save Comparison");
    const QStringList lines = reportLines(report);
    EXPECT_EQ(lines.mid(0, 1), QStringList({"[Calibration Comparison]"}));
    EXPECT_EQ(lines.mid(2),
        QStringList({"Lumora Version=" + versionString(), "Baseline Source=" + baseline,
            "Comparison Source=" + compare, "Serial=NX0042", "Channel #=2", "Channel Name=ChB",
            "Integration Time=250", "[Results]", "Peak\tRMS Error\tMedian Error", "Blue\t2.0%\t2.0%",
            "Red\t2.0%\t2.0%", "Infrared\tNAN%\tNAN%"}));

    // Saving again over it asks first; No leaves the file alone.
    write("report.txt", "kept");
    scripted.answerSave(report);
    scripted.answer(ButtonNo);
    wizard->Button_SaveCompare->click();
    EXPECT_EQ(scripted.messages().back().text, "The File \"" + report + "\" already exists. Overwrite?");
    QFile kept(report);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");

    // Done clears everything the wizard loaded.
    wizard->CalWizCancelButton->click();
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(graphCount(), 0);
    EXPECT_EQ(dataCollection->count(), 0);
    EXPECT_EQ(scripted.unusedAnswers(), 0u);
}

TEST_F(CalWizard, TheUsersOwnGraphOfTheBaselineFileIsNeverTouched)
{
    const QString baseline = dataFile("base.DAT", {{250, flat(pixels, 1100)}, {250, flat(pixels, 100)}});
    const QString compare = dataFile("cmp.DAT", {{250, flat(pixels, 1120)}, {250, flat(pixels, 100)}});

    // The user has the baseline file open in a graph of its own, processed
    // with the user's options.
    TLumIcon* userGraph = icons->findOrCreateGraph(baseline);
    ASSERT_NE(userGraph, nullptr);
    {
        std::unique_ptr<TDevice> reader(Form_Connect->createDevice(QStringLiteral("Nereon")));
        ASSERT_NE(reader, nullptr);
        reader->dataFileReader = true;
        reader->loadDataFile(baseline, dynamic_cast<IGraph*>(userGraph), true);
    }
    const QString userName = userGraph->getName();
    ASSERT_EQ(userGraph->getDataSets()->count(), 1);
    TDataSet* userSet = userGraph->getDataSets()->at(0);
    ASSERT_EQ(userSet->getCount(), 2);
    const float userValue = static_cast<const TNXRecord*>(userSet->getProcessedRecord(0))->values[0];

    wizard->show();
    pickFiles(baseline, compare, sourceFile());
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgCompare) << messagesShown().join('\n').toStdString();
    EXPECT_NE(wizard->wizardGraph(), userGraph) << "the wizard works in a graph of its own";
    EXPECT_EQ(graphCount(), 2);
    EXPECT_NE(wizard->baselineSet(), userSet);
    EXPECT_EQ(userGraph->getName(), userName);
    EXPECT_EQ(userGraph->getDataSets()->count(), 1);
    EXPECT_EQ(userSet->getCount(), 2) << "not reloaded";
    EXPECT_EQ(static_cast<const TNXRecord*>(userSet->getProcessedRecord(0))->values[0], userValue)
        << "not re-processed with the wizard's options";

    // The report names the user's files.
    const QString report = dir.filePath("report.txt");
    scripted.answerSave(report);
    wizard->Button_SaveCompare->click();
    const QStringList lines = reportLines(report);
    EXPECT_TRUE(lines.contains("Baseline Source=" + baseline)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Comparison Source=" + compare)) << lines.join('\n').toStdString();

    // Done takes the wizard's graph and sets away, and only those.
    wizard->CalWizCancelButton->click();
    EXPECT_FALSE(wizard->isVisible());
    ASSERT_EQ(graphCount(), 1);
    EXPECT_TRUE(icons->contains(userGraph));
    EXPECT_EQ(userGraph->getName(), userName);
    ASSERT_TRUE(dataCollection->contains(userSet));
    EXPECT_EQ(dataCollection->count(), 1);
    EXPECT_EQ(userSet->getCount(), 2);
    EXPECT_EQ(userGraph->getDataSets()->count(), 1);
}

TEST_F(CalWizard, EnterGoesNextWhereNextCanActAndNeverCancels)
{
    wizard->show();
    wizard->activateWindow();
    const auto pressEnter = [this] {
        // The key goes where the focus is, as a user's would.
        QWidget* target = wizard->focusWidget() ? wizard->focusWidget() : wizard.get();
        QTest::keyClick(target, Qt::Key_Return);
    };
    for (QPushButton* button : {wizard->CalWizCancelButton, wizard->CalWizBackButton}) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }

    wizard->showPage(TCalWizardForm::pgParams);
    EXPECT_TRUE(wizard->CalWizNextButton->isDefault());
    pressEnter();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgReady) << "Enter is Next";

    // "Ready to Collect" before both boxes are ticked: Next cannot act, and
    // Enter leaves the wizard where it is.
    EXPECT_FALSE(wizard->CalWizNextButton->isEnabled());
    EXPECT_EQ(wizard->focusWidget(), wizard->CheckBox_WarmedUp);
    pressEnter();
    EXPECT_TRUE(wizard->isVisible()) << "Enter did not cancel";
    EXPECT_EQ(wizard->currentPage(), TCalWizardForm::pgReady);
    // Even with the focus on Cancel, Enter is not Cancel.
    wizard->CalWizCancelButton->setFocus();
    pressEnter();
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->currentPage(), TCalWizardForm::pgReady);
}

TEST_F(CalWizard, FilesThatDoNotMatchAreRefusedAndCleared)
{
    const std::vector<Record> light = {{64, flat(pixels, 1100)}};
    const QString baseline = dataFile("base.DAT", light);
    const QString config = sourceFile();
    const struct {
        const char* name;
        QString compare;
        QString message;
    } cases[] = {
        {"shifted by 4 nm", dataFile("shift4.DAT", light, 4.0f),
            "Error: Baseline and Comparison data independent axes are different"},
        {"fewer points", dataFile("short.DAT", {{64, flat(pixels - 1, 1100)}}),
            "Error: Baseline and Comparison data sets are different sizes"},
        {"another channel", dataFile("other.DAT", light, 0, "ChA"),
            "Error: Baseline and Comparison devices and channels must match."},
        {"missing", dir.filePath("gone.DAT"), "Error: Compare data file does not exist"},
    };
    wizard->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wizard->LabeledEdit_BaselineData->setText(baseline);
        wizard->LabeledEdit_CompareData->setText(c.compare);
        wizard->LabeledEdit_CalConfig->setText(config);
        const size_t shown = scripted.messages().size();
        wizard->CalWizNextButton->click();
        EXPECT_EQ(wizard->currentPage(), TCalWizardForm::pgSelect);
        ASSERT_GT(scripted.messages().size(), shown);
        EXPECT_TRUE(messagesShown().mid(int(shown)).contains(c.message))
            << messagesShown().join('\n').toStdString();
        EXPECT_EQ(graphCount(), 0) << "the failed load is cleared";
        EXPECT_EQ(dataCollection->count(), 0);
        EXPECT_EQ(wizard->configuration().rangeCount, 0);
        expectUserOptionsBack();
    }
}

TEST_F(CalWizard, SourceFilesWithFaultsAreNamedAndNothingIsLoaded)
{
    const QString baseline = dataFile("base.DAT", {{64, flat(pixels, 1100)}});
    const QString compare = dataFile("cmp.DAT", {{64, flat(pixels, 1111)}});
    const QByteArray head = "[Configuration]\r\nsource=SLS 7\r\ndevice=Nereon\r\n";
    const struct {
        const char* name;
        QByteArray text;
        QString message;
        bool goesOn;
    } cases[] = {
        {"missing range", head + "rangeCount=2\r\n[Range1]\r\nname=Blue\r\n",
            "Error: Calibration configuration missing section Range2", false},
        {"negative count", head + "rangeCount=-3\r\n[Range1]\r\nname=Blue\r\n",
            "Error: Invalid Calibration configuration data file.", false},
        {"huge count", head + "rangeCount=2000000000\r\n[Range1]\r\nname=Blue\r\n",
            "Error: Calibration configuration missing section Range2", false},
        {"count not a number", head + "rangeCount=many\r\n[Range1]\r\nname=Blue\r\n",
            "Error: Invalid Calibration configuration data file.", false},
        {"no device", "[Configuration]\r\nsource=SLS\r\nrangeCount=1\r\n[Range1]\r\nname=Blue\r\n",
            "Error: Invalid Calibration configuration data file.", false},
        {"bounds not numbers", head + "rangeCount=1\r\n[Range1]\r\nname=Blue\r\nstart=blue\r\nstop=4x5\r\n",
            "Warning: These range bounds are not numbers; the range's end is used instead (start 0, stop "
            "2048):\nRange1 start=blue\nRange1 stop=4x5",
            true},
    };
    wizard->show();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wizard->LabeledEdit_BaselineData->setText(baseline);
        wizard->LabeledEdit_CompareData->setText(compare);
        wizard->LabeledEdit_CalConfig->setText(write(QStringLiteral("sls%1.ini").arg(n++), c.text));
        const size_t shown = scripted.messages().size();
        wizard->CalWizNextButton->click();
        ASSERT_EQ(scripted.messages().size(), shown + 1);
        EXPECT_EQ(scripted.messages().back().text, c.message);
        if (c.goesOn) {
            ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgCompare);
            EXPECT_EQ(row(1), QStringList({"Blue", "1.0%", "1.0%"})) << "the whole spectrum";
            wizard->CalWizBackButton->click();
        }
        EXPECT_EQ(wizard->currentPage(), TCalWizardForm::pgSelect);
        EXPECT_EQ(graphCount(), 0);
        EXPECT_EQ(dataCollection->count(), 0);
    }
    // A missing file is named as such.
    wizard->LabeledEdit_CalConfig->setText(dir.filePath("none.ini"));
    wizard->CalWizNextButton->click();
    EXPECT_EQ(scripted.messages().back().text, "Error: Calibration configuration data file does not exist.");
}

TEST_F(CalWizard, ReadingAFilePausesRawCaptureAndKeepsItsUnsavedMark)
{
    TPort* unsaved = ports->findPort(QStringLiteral("Com") + QString::number(comNumber));
    TPort* untouched = ports->addFilePort(write("other.raw", "x"));
    ASSERT_NE(unsaved, nullptr);
    ASSERT_NE(untouched, nullptr);
    unsaved->startRawCapture(dir.filePath("WIZARD1.RAW")); // kept outside Temp: asked about
    unsaved->setCaptured();                                // bytes arrived that nobody has saved yet
    untouched->startRawCapture(QStringLiteral("WIZARD2.RAW"));
    const QString unsavedName = unsaved->captureName();
    ASSERT_TRUE(unsaved->rawCaptureNeedsSaving());
    ASSERT_FALSE(untouched->rawCaptureNeedsSaving());

    ASSERT_NE(wizard->loadDataFile(dataFile("base.DAT", {{64, flat(pixels, 1100)}})), nullptr);
    EXPECT_TRUE(unsaved->isCapturing());
    EXPECT_EQ(unsaved->captureName(), unsavedName);
    EXPECT_TRUE(unsaved->rawCaptureNeedsSaving()) << "the user is still asked to save it";
    EXPECT_TRUE(untouched->isCapturing());
    EXPECT_FALSE(untouched->rawCaptureNeedsSaving());
    unsaved->stopRawCapture();
    untouched->stopRawCapture();
}

TEST_F(CalWizard, LiveBaselineThenLiveComparisonOnTheSimulator)
{
    TNereon* device = connectNereon();
    ASSERT_NE(device, nullptr);
    // Light 1100 and dark 100 for the baseline.
    nereon.queueValues(flat(pixels, 1100));
    nereon.queueValues(flat(pixels, 100));

    // A new baseline: collected, inspected, saved to a file.
    wizard->show();
    ASSERT_TRUE(wizard->RadioButton_CollectCompare->isEnabled());
    wizard->RadioButton_CollectBaseline->click();
    EXPECT_FALSE(wizard->isBaselineInUse());
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgSetup);
    shot("calwizard-1-ready-question.png");
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgParams) << messagesShown().join('\n').toStdString();
    ASSERT_EQ(wizard->channels().size(), 2u) << "every channel of the instrument";
    wizard->channelButtons->button(1)->click();
    wizard->RadioButton_ManualTime->click();
    wizard->Edit_ManualTime->setText("128");
    shot("calwizard-2-parameters.png");
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgReady);
    EXPECT_FALSE(wizard->CalWizNextButton->isEnabled());
    wizard->CheckBox_WarmedUp->click();
    EXPECT_FALSE(wizard->CalWizNextButton->isEnabled());
    wizard->CheckBox_Aligned->click();
    EXPECT_TRUE(wizard->CalWizNextButton->isEnabled());
    shot("calwizard-3-ready-to-collect.png");
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgSeeData) << messagesShown().join('\n').toStdString();
    expectUserOptionsBack();
    EXPECT_EQ(nereon.lastTimes(), "times,,128");
    EXPECT_EQ(nereon.lastAcquire(), "Acquire f 1,0,,0,-2,2,b,1,2047,1,0,1");
    EXPECT_TRUE(messagesShown().contains("Please turn off the light source."));
    EXPECT_TRUE(messagesShown().contains("Click OK to collect dark spectra."));
    const QString memo = wizard->Memo_Status->toPlainText();
    EXPECT_TRUE(memo.contains("Preparing for Data Collection\nCollecting Sample #1\nData Collection Done\n"
                              "Preparing for Data Collection\nCollecting Sample #1\nData Collection Done"))
        << memo.toStdString();
    EXPECT_EQ(wizard->CalWizCancelButton->text(), "Done");
    ASSERT_EQ(wizard->comparison().count(), pixels);
    for (float v : wizard->comparison().values)
        EXPECT_NEAR(v, 1000, 1e-3) << "light minus dark";
    if (!shotsDir().isEmpty()) {
        wizard->showPage(TCalWizardForm::pgCollect);
        shot("calwizard-4-data-collection.png");
        wizard->showPage(TCalWizardForm::pgSeeData);
        shot("calwizard-5-inspect-data.png");
    }
    TDataSet* live = channelSetOf(1);
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live->getCount(), 2);
    const QString base = dir.filePath("baseline");
    ASSERT_TRUE(live->save(base, true, false, ',', 0, 0, live->getCount() - 1));
    const QString baselineFile = live->saveTargetName(base, QStringLiteral(".DAT"));
    wizard->CalWizCancelButton->click();
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(live->getCount(), 0) << "the device's data went with the wizard's graph";

    // The comparison against it: the baseline's time is forced, and only the
    // baseline's channel is offered.
    wizard->show();
    wizard->RadioButton_UseBaseline->click();
    ASSERT_TRUE(wizard->RadioButton_CollectCompare->isChecked());
    wizard->LabeledEdit_BaselineData->setText(baselineFile);
    wizard->LabeledEdit_CalConfig->setText(write("live.ini",
        "[Configuration]\r\nsource=SLS 7\r\ndevice=Nereon\r\nrangeCount=2\r\n"
        "[Range1]\r\nname=All\r\nstart=0\r\nstop=100000\r\n[Range2]\r\nname=None\r\nstart=-9\r\nstop=-"
        "1\r\n"));
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgSetup) << messagesShown().join('\n').toStdString();
    EXPECT_EQ(wizard->baselineIntTime(), 128u);
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgParams) << messagesShown().join('\n').toStdString();
    ASSERT_EQ(wizard->channels().size(), 1u);
    EXPECT_EQ(wizard->channels().front()->channel, 1);
    EXPECT_TRUE(wizard->RadioButton_ManualTime->isChecked());
    EXPECT_FALSE(wizard->RadioButton_AutoTime->isEnabled());
    EXPECT_FALSE(wizard->Edit_ManualTime->isEnabled());
    EXPECT_EQ(wizard->Edit_ManualTime->text(), "128");
    wizard->CheckBox_Dark->click();
    wizard->CalWizNextButton->click();
    wizard->CheckBox_WarmedUp->click();
    wizard->CheckBox_Aligned->click();
    nereon.queueValues(flat(pixels, 1010)); // the light alone now
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgCompare) << messagesShown().join('\n').toStdString();
    expectUserOptionsBack();
    EXPECT_EQ(row(1), QStringList({"All", "1.0%", "1.0%"}));
    EXPECT_EQ(row(2), QStringList({"None", "NAN%", "NAN%"}));
    EXPECT_TRUE(wizard->Button_SaveData2->isVisibleTo(wizard->page(6)));
    const QString report = dir.filePath("live.txt");
    scripted.answerSave(report);
    wizard->Button_SaveCompare->click();
    const QStringList lines = reportLines(report);
    EXPECT_EQ(lines.mid(3, 7),
        QStringList({"Baseline Source=" + baselineFile, "Comparison Source=Live Nereon NX0042",
            "Serial=NX0042", "Channel #=2", "Channel Name=ChB", "Integration Time=128", "[Results]"}));
    EXPECT_EQ(
        lines.mid(10), QStringList({"Peak\tRMS Error\tMedian Error", "All\t1.0%\t1.0%", "None\tNAN%\tNAN%"}));
    scripted.answer(ButtonOk); // "The graph must be closed before going back."
    scripted.answer(ButtonNo); // the live data is not kept
    wizard->CalWizCancelButton->click();
    EXPECT_FALSE(wizard->isVisible());
}

// The parameters page of a live comparison against a baseline of two pixels
// more than the instrument gives.
class CalWizardOtherSize : public CalWizard {
protected:
    void openParametersAgainstALargerBaseline()
    {
        TNereon* device = connectNereon();
        ASSERT_NE(device, nullptr);
        const QString baseline = dataFile("base.DAT", {{0, flat(pixels + 2, 1000)}});
        nereon.queueValues(flat(pixels, 1000));
        wizard->show();
        wizard->LabeledEdit_BaselineData->setText(baseline);
        wizard->LabeledEdit_CalConfig->setText(sourceFile());
        wizard->CalWizNextButton->click();
        wizard->CalWizNextButton->click();
        ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgParams)
            << messagesShown().join('\n').toStdString();
    }
};

TEST_F(CalWizardOtherSize, LiveComparisonOfAnotherSizeGoesBackToTheStart)
{
    ASSERT_NO_FATAL_FAILURE(openParametersAgainstALargerBaseline());
    EXPECT_TRUE(wizard->RadioButton_AutoTime->isEnabled()) << "the baseline has no time of its own";
    wizard->CheckBox_Dark->click();
    wizard->CalWizNextButton->click();
    wizard->CheckBox_WarmedUp->click();
    wizard->CheckBox_Aligned->click();
    scripted.answer(ButtonOk); // the sizes differ
    scripted.answer(ButtonOk); // "The graph must be closed before going back."
    scripted.answer(ButtonNo); // the live data is not kept
    wizard->CalWizNextButton->click();
    EXPECT_EQ(nereon.lastAcquire(), "Acquire a 1,0,,0,-2,2,b,1,2047,1,0,1");
    EXPECT_EQ(wizard->currentPage(), TCalWizardForm::pgSelect);
    EXPECT_TRUE(messagesShown().contains("Error: Baseline and Comparison data sets are different sizes"));
    EXPECT_EQ(wizard->configuration().rangeCount, 0) << "nothing is left to compare against";
    EXPECT_EQ(wizard->baselineSet(), nullptr);
    expectUserOptionsBack();
}

// The same, with the live data to be kept: Yes, and the save dialog
// cancelled. The wizard's graph goes all the same, and its going is the one
// question about the data; the records stay unsaved with their instrument.
TEST_F(CalWizardOtherSize, LiveDataAskedAboutOnceAsTheComparisonStartsOver)
{
    ASSERT_NO_FATAL_FAILURE(openParametersAgainstALargerBaseline());
    wizard->CheckBox_Dark->click();
    wizard->CalWizNextButton->click();
    wizard->CheckBox_WarmedUp->click();
    wizard->CheckBox_Aligned->click();
    scripted.answer(ButtonOk);  // the sizes differ
    scripted.answer(ButtonOk);  // "The graph must be closed before going back."
    scripted.answer(ButtonYes); // the live data is kept: the save dialog is cancelled
    wizard->CalWizNextButton->click();
    EXPECT_EQ(wizard->currentPage(), TCalWizardForm::pgSelect);
    EXPECT_EQ(messagesShown().filter(QStringLiteral("Unsaved data")).size(), 1) << "asked once";
    EXPECT_EQ(scripted.fileRequests().size(), 1u);
    const TDataSet* live = channelSetOf(1);
    ASSERT_NE(live, nullptr);
    EXPECT_GT(live->getCount(), 0);
    EXPECT_FALSE(live->isSaved());
    expectUserOptionsBack();
}

} // namespace

namespace {

TEST_F(CalWizard, CancelDuringTheLightCollectionStopsAndStartsOver)
{
    TNereon* device = connectNereon();
    ASSERT_NE(device, nullptr);
    nereon.setFrameInterval(150);
    wizard->show();
    wizard->RadioButton_CollectBaseline->click();
    wizard->CalWizNextButton->click();
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgParams) << messagesShown().join('\n').toStdString();
    wizard->CheckBox_Average->click();
    wizard->Edit_Average->setText("20");
    wizard->CalWizNextButton->click();
    wizard->CheckBox_WarmedUp->click();
    wizard->CheckBox_Aligned->click();
    // Cancel once the first record is in.
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (TDataSet* set = channelSetOf(0); set && set->getCount() > 0) {
            timer.stop();
            EXPECT_EQ(wizard->CalWizCancelButton->text(), "Cancel");
            wizard->CalWizCancelButton->click();
        }
    });
    timer.start();
    wizard->CalWizNextButton->click();
    EXPECT_FALSE(timer.isActive()) << "a sample came";
    EXPECT_EQ(nereon.stops(), 1) << "the running acquisition was stopped";
    EXPECT_EQ(wizard->currentPage(), TCalWizardForm::pgSelect);
    EXPECT_FALSE(messagesShown().contains("Please turn off the light source.")) << "no dark collection";
    EXPECT_FALSE(wizard->isCollecting());
    EXPECT_TRUE(wizard->isVisible());
    expectUserOptionsBack();
}

} // namespace

namespace {

// Where the instrument's line is lost: while the wizard waits on its last
// page, as the collection's Stop goes out, while the manual time is set, or
// while the Acquire is answered.
enum class LostAt { ReadyPage, Stop, Times, Acquire };

class CalWizardLineLost : public CalWizard, public ::testing::WithParamInterface<LostAt> { };

// The collection ends as the menu's Acquire ends on a closed port: the device
// is idle, so its menu works again once it is reconnected. A line lost during
// the collection is told once, by the lost-line message; a collection started
// on a line already lost says that its data were not loaded.
TEST_P(CalWizardLineLost, TheCollectionEndsWithOneMessageAndTheDeviceStaysUsable)
{
    TNereon* device = connectNereon();
    ASSERT_NE(device, nullptr);
    nereon.setFrameInterval(150); // no sample before the line goes
    wizard->show();
    wizard->RadioButton_CollectBaseline->click();
    wizard->CalWizNextButton->click();
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgParams) << messagesShown().join('\n').toStdString();
    if (GetParam() == LostAt::Times)
        wizard->RadioButton_ManualTime->click();
    wizard->CalWizNextButton->click();
    wizard->CheckBox_WarmedUp->click();
    wizard->CheckBox_Aligned->click();
    const int linesLost = device->linesLost();
    QObject watches;
    const int wakeUps = sim.wakeUpsReceived();
    if (GetParam() == LostAt::ReadyPage) {
        sim.vanish();
        ASSERT_TRUE(waitUntil([&] { return !device->isConnected(); }));
        // The lost-line message is shown once the reader's hand-over has
        // returned: it is no message of the collection's.
        ASSERT_TRUE(waitUntil(
            [&] { return !messagesShown().filter(QStringLiteral("closed: the line to")).isEmpty(); }));
    } else if (GetParam() == LostAt::Stop) {
        whenever([&] { return sim.wakeUpsReceived() > wakeUps; }, [&] { sim.vanish(); }, &watches);
    } else if (GetParam() == LostAt::Times) {
        whenever([&] { return !nereon.lastTimes().isEmpty(); }, [&] { sim.vanish(); }, &watches);
    } else {
        whenever([&] { return !nereon.lastAcquire().isEmpty(); }, [&] { sim.vanish(); }, &watches);
    }
    const size_t before = scripted.messages().size();
    wizard->CalWizNextButton->click();
    delay(300); // a second message would be shown by now
    EXPECT_EQ(device->linesLost(), linesLost + 1);
    EXPECT_FALSE(device->isBusy()) << "the collection ended";
    EXPECT_FALSE(wizard->isCollecting());
    EXPECT_EQ(wizard->currentPage(), TCalWizardForm::pgSelect);
    const QStringList shown = messagesShown().mid(int(before));
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    if (GetParam() == LostAt::ReadyPage)
        EXPECT_EQ(shown[0], "Error: Data not loaded.");
    else
        EXPECT_TRUE(shown[0].startsWith("Error: The port Com11 closed: the line to "))
            << shown[0].toStdString();

    // The instrument is back: reconnected, the menu's Acquire collects.
    InstrumentSimulator back;
    NereonSimulator backNereon{back};
    back.setIdentity("NX4", "NX0042");
    backNereon.setPixels(pixels);
    ComPortTable::setDevicePath(comNumber, back.portPath());
    ASSERT_TRUE(device->connect(false) && device->identify());
    device->acquisitionSettings->logParamsOutFmt = -2;
    device->acquisitionSettings->logParamsSampleCount = 1;
    const int records = dataCollection->recordCount();
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    EXPECT_GT(dataCollection->recordCount(), records);
    EXPECT_FALSE(device->isBusy());
    wizard->CalWizCancelButton->click();
}

std::string lostAtName(const ::testing::TestParamInfo<LostAt>& info)
{
    const char* names[]
        = {"OnTheReadyPage", "AsTheStopGoesOut", "WhileTheTimeIsSet", "WhileTheAcquireIsAnswered"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Lines, CalWizardLineLost,
    ::testing::Values(LostAt::ReadyPage, LostAt::Stop, LostAt::Times, LostAt::Acquire), lostAtName);

} // namespace
