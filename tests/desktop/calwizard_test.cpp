// The calibration wizard driven as a user drives it: buttons clicked, files
// picked and questions answered through scripted dialogs, its baselines and
// comparisons read from data files.
#include "CalWizardFixture.h"

using namespace lumora;
using namespace lumora::test;

namespace {

// The baseline's light minus dark is 1000 and the comparison's is 1020, so each range with points
// differs by 20 in 1000, which gives the 2.0% in the Blue and Red rows and in the saved report.
TEST_F(CalWizard, FilesComparedOverTheSourcesRangesAndReported)
{
    // Light minus dark: 1000 for the baseline, 1020 for the comparison, whose
    // wavelengths lie 3.9 nm off (accepted: the difference truncates to 3).
    const QString baseline = dataFile("base.DAT", {{250, flat(pixels, 1100)}, {250, flat(pixels, 100)}});
    // The comparison has four records where the baseline has two, and takes the 3.9 nm axis offset
    // as its last argument.
    const QString compare = dataFile("cmp.DAT",
        {{250, flat(pixels, 1070)}, {250, flat(pixels, 100)}, {250, flat(pixels, 150)},
            {250, flat(pixels, 100)}},
        3.9f);
    wizard->show();
    // Without a connected instrument, loading two files is the only way to compare, and it is the
    // choice already made.
    EXPECT_FALSE(wizard->RadioButton_CollectCompare->isEnabled()) << "no instrument is connected";
    EXPECT_TRUE(wizard->RadioButton_LoadCompare->isChecked());
    EXPECT_TRUE(wizard->CheckBox_Use_Baseline->isVisibleTo(wizard->page(0)));
    EXPECT_FALSE(wizard->CalWizBackButton->isEnabled());
    // The three scripted answers go to the file dialogs in this order, which the captions below
    // confirm: baseline, comparison, then the standard source configuration.
    pickFiles(baseline, compare, sourceFile());
    EXPECT_EQ(scripted.fileRequests().at(0).caption, "Open Baseline Data File");
    EXPECT_EQ(scripted.fileRequests().at(1).caption, "Open Comparison Data File");
    EXPECT_EQ(scripted.fileRequests().at(2).caption, "Open Standard Source Configuration File");
    shot("calwizard-0-file-selection.png");

    // Next reads and checks all three files. If it stays on the selection page, the assertion
    // prints every message the wizard showed, so the cause is visible.
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgCompare) << messagesShown().join('\n').toStdString();
    // Loading for the wizard must leave the user's own processing options as they were.
    expectUserOptionsBack();
    EXPECT_EQ(wizard->baselineIntTime(), 250u);
    EXPECT_EQ(row(0), QStringList({"Peak", "RMS Error", "Median Error"}));
    EXPECT_EQ(row(1), QStringList({"Blue", "2.0%", "2.0%"}));
    EXPECT_EQ(row(2), QStringList({"Red", "2.0%", "2.0%"}));
    // The baseline has no point inside the Infrared bounds, so the error has nothing to average
    // and prints as NAN rather than as a number.
    EXPECT_EQ(row(3), QStringList({"Infrared", "NAN%", "NAN%"})) << "no baseline point in the range";
    EXPECT_EQ(wizard->CalWizCancelButton->text(), "Done");
    EXPECT_FALSE(wizard->CalWizNextButton->isEnabled());
    // Visibility is judged relative to page 6, the comparison page, so a hidden parent page does
    // not decide the result.
    EXPECT_FALSE(wizard->Button_SaveData2->isVisibleTo(wizard->page(6))) << "shown for live comparisons only";
    ASSERT_NE(wizard->wizardGraph(), nullptr);
    // The graph is named from the serial and the channel name, the same values the report writes
    // as Serial and Channel Name.
    EXPECT_EQ(wizard->wizardGraph()->getName(), "NX0042 ChB");
    // The wizard's graph holds two data sets here.
    EXPECT_EQ(dynamic_cast<TGraph*>(wizard->wizardGraph())->getDataSets()->count(), 2);
    shot("calwizard-6-data-comparison.png");

    const QString report = dir.filePath("report.txt");
    // The save path is queued before the click, so the save dialog the button opens takes it.
    scripted.answerSave(report);
    wizard->Button_SaveCompare->click();
    EXPECT_EQ(scripted.fileRequests().back().caption, "Save Comparison");
    const QStringList lines = reportLines(report);
    // Only the header line is compared here. Line index 1 is skipped by the later mid(2) and is
    // never checked.
    EXPECT_EQ(lines.mid(0, 1), QStringList({"[Calibration Comparison]"}));
    EXPECT_EQ(lines.mid(2),
        QStringList({"Lumora Version=" + versionString(), "Baseline Source=" + baseline,
            "Comparison Source=" + compare, "Serial=NX0042", "Channel #=2", "Channel Name=ChB",
            "Integration Time=250", "[Results]", "Peak\tRMS Error\tMedian Error", "Blue\t2.0%\t2.0%",
            "Red\t2.0%\t2.0%", "Infrared\tNAN%\tNAN%"}));

    // Saving again over it asks first; No leaves the file alone.
    write("report.txt", "kept");
    // Two answers are queued in the order they are asked: the save path, then No to the overwrite
    // question.
    scripted.answerSave(report);
    scripted.answer(ButtonNo);
    wizard->Button_SaveCompare->click();
    // The question names the full path, in quotes.
    EXPECT_EQ(scripted.messages().back().text, "The File \"" + report + "\" already exists. Overwrite?");
    QFile kept(report);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file still holds only what write() put there, so declining the overwrite did not
    // truncate it.
    EXPECT_EQ(kept.readAll(), "kept");

    // Done clears everything the wizard loaded.
    wizard->CalWizCancelButton->click();
    // After Done (the relabelled Cancel), the wizard must have removed its own graph and sets as
    // well as closing.
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(graphCount(), 0);
    EXPECT_EQ(dataCollection->count(), 0);
    // Every scripted answer must have been used. A leftover means an expected dialog never
    // appeared.
    EXPECT_EQ(scripted.unusedAnswers(), 0u);
}

// Checks that the wizard loads its own copy of a file the user already has open, and leaves the
// user's graph and set unchanged.
TEST_F(CalWizard, TheUsersOwnGraphOfTheBaselineFileIsNeverTouched)
{
    const QString baseline = dataFile("base.DAT", {{250, flat(pixels, 1100)}, {250, flat(pixels, 100)}});
    const QString compare = dataFile("cmp.DAT", {{250, flat(pixels, 1120)}, {250, flat(pixels, 100)}});

    // The user has the baseline file open in a graph of its own, processed
    // with the user's options.
    TLumIcon* userGraph = icons->findOrCreateGraph(baseline);
    ASSERT_NE(userGraph, nullptr);
    {
        // This device exists only to fill the user's graph. Its scope closes before the wizard
        // starts, so the wizard has to load the file on its own.
        std::unique_ptr<TDevice> reader(Form_Connect->createDevice(QStringLiteral("Nereon")));
        ASSERT_NE(reader, nullptr);
        reader->dataFileReader = true;
        reader->loadDataFile(baseline, dynamic_cast<IGraph*>(userGraph), true);
    }
    const QString userName = userGraph->getName();
    ASSERT_EQ(userGraph->getDataSets()->count(), 1);
    TDataSet* userSet = userGraph->getDataSets()->at(0);
    ASSERT_EQ(userSet->getCount(), 2);
    // The first processed value is kept so that reprocessing with the wizard's options would show
    // up as a changed number.
    const float userValue = static_cast<const TNXRecord*>(userSet->getProcessedRecord(0))->values[0];

    wizard->show();
    pickFiles(baseline, compare, sourceFile());
    wizard->CalWizNextButton->click();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgCompare) << messagesShown().join('\n').toStdString();
    EXPECT_NE(wizard->wizardGraph(), userGraph) << "the wizard works in a graph of its own";
    // Two graphs: the user's and the wizard's.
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
    // Only the user's graph remains, which shows that Done removed exactly one graph.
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
    // Sending the key to the focused widget means a focused button's own handling of Enter is
    // exercised as well.
    const auto pressEnter = [this] {
        // The key goes where the focus is, as a user's would.
        QWidget* target = wizard->focusWidget() ? wizard->focusWidget() : wizard.get();
        QTest::keyClick(target, Qt::Key_Return);
    };
    // Neither Cancel nor Back may be default or auto-default. Otherwise Enter on either could
    // close or rewind the wizard.
    for (QPushButton* button : {wizard->CalWizCancelButton, wizard->CalWizBackButton}) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }

    // The test jumps straight to the parameters page and skips file selection.
    wizard->showPage(TCalWizardForm::pgParams);
    EXPECT_TRUE(wizard->CalWizNextButton->isDefault());
    pressEnter();
    ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgReady) << "Enter is Next";

    // "Ready to Collect" before both boxes are ticked: Next cannot act, and
    // Enter leaves the wizard where it is.
    EXPECT_FALSE(wizard->CalWizNextButton->isEnabled());
    // Focus lands on the first box, not on a button, so Enter reaches the dialog's default
    // handling.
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

// Each case pairs a valid baseline and configuration with one faulty comparison. The wizard must
// stay on the selection page, show the case's error, and undo everything it loaded.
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
        // All three fields are set again on every pass, so no case depends on what a failed load
        // left in them.
        wizard->LabeledEdit_BaselineData->setText(baseline);
        wizard->LabeledEdit_CompareData->setText(c.compare);
        wizard->LabeledEdit_CalConfig->setText(config);
        // Counting the messages before the click limits the check to those this case produced. The
        // contains() below allows other messages to appear alongside the expected error.
        const size_t shown = scripted.messages().size();
        wizard->CalWizNextButton->click();
        EXPECT_EQ(wizard->currentPage(), TCalWizardForm::pgSelect);
        ASSERT_GT(scripted.messages().size(), shown);
        EXPECT_TRUE(messagesShown().mid(int(shown)).contains(c.message))
            << messagesShown().join('\n').toStdString();
        EXPECT_EQ(graphCount(), 0) << "the failed load is cleared";
        EXPECT_EQ(dataCollection->count(), 0);
        // A configuration count of zero shows that the source configuration, read before the
        // failure, was thrown away too.
        EXPECT_EQ(wizard->configuration().rangeCount, 0);
        expectUserOptionsBack();
    }
}

TEST_F(CalWizard, SourceFilesWithFaultsAreNamedAndNothingIsLoaded)
{
    const QString baseline = dataFile("base.DAT", {{64, flat(pixels, 1100)}});
    const QString compare = dataFile("cmp.DAT", {{64, flat(pixels, 1111)}});
    // The shared head has a source and a device, so each case differs only in its range lines. The
    // "no device" case drops the head entirely.
    const QByteArray head = "[Configuration]\r\nsource=SLS 7\r\ndevice=Nereon\r\n";
    const struct {
        const char* name;
        QByteArray text;
        QString message;
        // True only for a warning: the wizard goes on to the comparison page instead of staying
        // put.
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
    // A counter gives each configuration a file name of its own.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wizard->LabeledEdit_BaselineData->setText(baseline);
        wizard->LabeledEdit_CompareData->setText(compare);
        wizard->LabeledEdit_CalConfig->setText(write(QStringLiteral("sls%1.ini").arg(n++), c.text));
        const size_t shown = scripted.messages().size();
        wizard->CalWizNextButton->click();
        // Exactly one message per case: the named fault, and nothing besides.
        ASSERT_EQ(scripted.messages().size(), shown + 1);
        EXPECT_EQ(scripted.messages().back().text, c.message);
        if (c.goesOn) {
            ASSERT_EQ(wizard->currentPage(), TCalWizardForm::pgCompare);
            // With bounds 0 to 2048 the range takes in every point, and 1111 against 1100 is 11 in
            // 1100, which shows as 1.0%.
            EXPECT_EQ(row(1), QStringList({"Blue", "1.0%", "1.0%"})) << "the whole spectrum";
            // Back returns to selection and, as the checks after it show, unloads both files like
            // a failure would.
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
    // This port is the fixture's serial port, and its capture file is kept outside Temp.
    TPort* unsaved = ports->findPort(QStringLiteral("Com") + QString::number(comNumber));
    TPort* untouched = ports->addFilePort(write("other.raw", "x"));
    ASSERT_NE(unsaved, nullptr);
    ASSERT_NE(untouched, nullptr);
    unsaved->startRawCapture(dir.filePath("WIZARD1.RAW")); // kept outside Temp: asked about
    unsaved->setCaptured();                                // bytes arrived that nobody has saved yet
    // A bare file name with nothing captured, so there is nothing to save.
    untouched->startRawCapture(QStringLiteral("WIZARD2.RAW"));
    const QString unsavedName = unsaved->captureName();
    ASSERT_TRUE(unsaved->rawCaptureNeedsSaving());
    ASSERT_FALSE(untouched->rawCaptureNeedsSaving());

    // Loading through the wizard returns null on failure, so a non-null result means the file was
    // read while both captures were running.
    ASSERT_NE(wizard->loadDataFile(dataFile("base.DAT", {{64, flat(pixels, 1100)}})), nullptr);
    EXPECT_TRUE(unsaved->isCapturing());
    EXPECT_EQ(unsaved->captureName(), unsavedName);
    EXPECT_TRUE(unsaved->rawCaptureNeedsSaving()) << "the user is still asked to save it";
    EXPECT_TRUE(untouched->isCapturing());
    EXPECT_FALSE(untouched->rawCaptureNeedsSaving());
    // Both captures are stopped so that neither outlives the test.
    unsaved->stopRawCapture();
    untouched->stopRawCapture();
}

} // namespace
