// The whole program's Exit (or another desktop file opened) during a
// continuous run, with a frame still on its way when the Stop goes out: the
// data question comes once that frame is in, so that it covers every record,
// and it is asked once. An Exit whose save was cancelled or failed leaves the
// program whole; its end then (the forms going, as when the program's loop
// ends) asks once more, whatever becomes of that save, and leaves what was
// not saved in the live files, which the next start offers for recovery.
#include "RoadFixture.h"

#include "desktop/ui/ConfirmExistingForm.h"
#include "nereon/NereonSettings.h"

#include <QFileInfo>

using namespace lumora;
using namespace lumora::test;

namespace {

enum class Road { Exit, OpenConfiguration };
enum class Answer { No, SaveCancelled, SaveFails };

struct Row {
    Road road;
    Answer answer;
};

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    static const char* const roads[] = {"Exit", "OpenConfiguration"};
    static const char* const answers[] = {"No", "YesSaveCancelled", "YesSaveFails"};
    return std::string(roads[int(info.param.road)]) + answers[int(info.param.answer)];
}

const QString dataQuestion = QStringLiteral("Unsaved data is being deleted from graph");

class DataQuestion : public RoadFixture, public ::testing::WithParamInterface<Row> {
protected:
    // The user's answers to one road's data question. Yes is given a few
    // times at most: a program that asked without end meets a No then.
    void answerTheDataQuestion(Answer answer)
    {
        forgetUnusedAnswers();
        scripted.answerWhen(QStringLiteral("An instrument is still busy"), ButtonYes);
        if (answer != Answer::No)
            scripted.answerWhen(dataQuestion, ButtonYes, 3);
        scripted.answerWhen(dataQuestion, ButtonNo);
        if (answer == Answer::SaveFails) {
            scripted.answerSave(dataFile(QStringLiteral("Cast9.DAT")));
            scripted.answerWhen(QStringLiteral("Files with the base name"), ButtonYes);
        }
    }

    // The channels' live files, as the temporary folder holds them.
    static QString liveFile(char channel)
    {
        return TDataSet::tempFolder() + QStringLiteral("NX0042") + QChar::fromLatin1(channel)
            + QStringLiteral(".DAT");
    }

    QString otherDesktop() const { return QDir(getDataDir()).filePath(QStringLiteral("Config/Other.lum")); }
};

TEST_P(DataQuestion, AskedOnceOverEveryRecordAndWhatIsNotSavedIsRecovered)
{
    const Answer row = GetParam().answer;
    const Road road = GetParam().road;
    ASSERT_TRUE(writeFile(otherDesktop(), "[Lumora]\r\nsaveConfig=1\r\n"));
    for (const QString& name : tempFiles()) // only what this test leaves is to be offered
        QFile::remove(TDataSet::tempFolder() + name);
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    makeReadOnlyTargets();
    // The instrument pauses before each frame: a Stop meets it there, and the
    // frame it was about to send still comes.
    nereon.setFrameInterval(300);
    device->acquisitionSettings->logParamsSampleCount = 1000;

    answerTheDataQuestion(row);
    int recordsAsked = -1; // what the program held when it asked
    scripted.whileOpen = [&](const QString& text) {
        if (text.startsWith(dataQuestion) && recordsAsked < 0)
            recordsAsked = recordsStored();
    };
    bool taken = false;
    when([&] { return nereon.acks() >= 3; },
        [&] {
            taken = true;
            if (road == Road::Exit) {
                desktop().close();
            } else {
                scripted.answerOpen({otherDesktop()});
                desktop().Desktop_OpenConfiguration->trigger();
            }
        });
    clickIcon(*device);
    desktop().Desktop_AcquireContinuous->trigger();
    ASSERT_TRUE(taken);
    ASSERT_TRUE(waitUntil([&] { return !scripted.shown(dataQuestion).isEmpty(); }, 20000)) << "asked";
    ASSERT_TRUE(sim.waitFor([&] { return nereon.stops() == 1; }, std::chrono::seconds(5)));
    serveEvents(500); // whatever may still come
    EXPECT_EQ(scripted.shown(dataQuestion).size(), 1) << "asked once";
    EXPECT_EQ(recordsAsked, nereon.framesSent()) << "asked once every frame was in";
    EXPECT_TRUE(readOnlyTargetsKept());

    if (row == Answer::No && road == Road::Exit) {
        EXPECT_TRUE(applicationClosing);
        EXPECT_FALSE(desktop().isVisible());
    } else if (row == Answer::No) {
        EXPECT_EQ(instrument(), nullptr) << "the other desktop file replaced the instrument";
        EXPECT_EQ(desktop().config()->fileName(), otherDesktop());
        forms.reset(); // nothing is left to ask about
        EXPECT_EQ(scripted.shown(dataQuestion).size(), 1);
    } else {
        // The save did not happen: the program stays whole, and ends later
        // with its forms, as when its loop ends. That asks once more.
        ASSERT_FALSE(applicationClosing);
        EXPECT_EQ(recordsStored(), nereon.framesSent());
        answerTheDataQuestion(row);
        forms.reset();
        EXPECT_EQ(scripted.shown(dataQuestion).size(), 1) << "asked once as the program ended";
        EXPECT_EQ(scripted.fileRequests().size(), 1u) << "one save dialog: nothing else asked";
        EXPECT_TRUE(readOnlyTargetsKept());
        for (const char channel : {'A', 'B'})
            EXPECT_TRUE(QFileInfo::exists(liveFile(channel))) << liveFile(channel).toStdString();
        EXPECT_EQ(dataLines(liveFile('A')) + dataLines(liveFile('B')), nereon.framesSent())
            << "the live files hold every record";
    }

    // The next start offers what was not saved, and only that.
    forgetUnusedAnswers();
    QStringList offered;
    when([] { return ConfirmExistingForm && ConfirmExistingForm->isVisible(); },
        [&] {
            TConfirmExistingForm& form = *ConfirmExistingForm;
            for (int i = 0; i < form.rowCount(); ++i)
                offered << form.rowFile(i).fileName;
            form.Button_AllClick(TConfirmExistingForm::choiceDelete);
            if (form.isVisible())
                form.reject();
        });
    startProgram();
    if (row == Answer::No) {
        EXPECT_EQ(offered, QStringList()) << "the records were let go";
    } else {
        EXPECT_TRUE(offered.contains(QStringLiteral("NX0042A.DAT"))) << offered.join(' ').toStdString();
        EXPECT_TRUE(offered.contains(QStringLiteral("NX0042B.DAT"))) << offered.join(' ').toStdString();
    }
    EXPECT_EQ(tempFiles(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Answers, DataQuestion,
    ::testing::Values(Row{Road::Exit, Answer::No}, Row{Road::Exit, Answer::SaveCancelled},
        Row{Road::Exit, Answer::SaveFails}, Row{Road::OpenConfiguration, Answer::No}),
    rowName);

} // namespace
