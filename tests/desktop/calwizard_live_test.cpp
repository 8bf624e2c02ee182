// The calibration wizard's live baselines and comparisons, collected from
// the simulated Nereon as a user collects them: buttons clicked, questions
// answered, the collection cancelled and the line lost on the way.
#include "CalWizardFixture.h"

using namespace lumora;
using namespace lumora::test;

namespace {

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
