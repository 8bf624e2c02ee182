// A change of processing level during an acquisition changes the record
// format; the question about the earlier records comes after the reader's
// hand-over, while records of the new format go on arriving. Whatever the
// answer, in either storage mode and whatever the live file was, every record
// ends in the place the user chose or in a live file the recovery offers, the
// new format under its own header, and a set counts as saved only when a file
// the user chose holds every record it keeps.
#include "NereonFixture.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include "base/Global.h"
#include "data/DataDialogs.h"
#include "desktop/TempRecovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <set>
#include <string>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString smallCal = QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal");
constexpr int oldLevel = 0;
constexpr int newLevel = 5;

// A user who reads the question for a while: records keep arriving meanwhile.
class SlowUser : public ScriptedDialogs {
public:
    int message(const QString& text, const QString& caption, int buttons, MessageIcon icon) override
    {
        if (text.contains(QStringLiteral("has changed in format")))
            delay(150);
        return ScriptedDialogs::message(text, caption, buttons, icon);
    }
};

// Sees every record the set takes (each addition refreshes the graphs), with
// its data line and its processing level.
class RecordWatch : public IGraph {
public:
    explicit RecordWatch(TDataSet& set) : set_(set) { }
    bool addDataSet(TDataSet*) override { return true; }
    bool removeDataSet(TDataSet*) override { return true; }
    TLetGo askBeforeLettingGo(TDataSet*) override { return TLetGo::Declined; }
    void setStorageMode(int) override { }
    void addLinesOfDataSets() override { }
    void refreshPlot() override
    {
        const int newest = set_.getCount() - 1;
        if (newest < 0)
            return;
        std::string line = set_.recordLineText(newest);
        line.pop_back(); // the CR
        const auto* record = static_cast<const TNXRecord*>(set_.getProcessedRecord(newest));
        levels.emplace(line, record->process);
    }
    std::map<std::string, int> levels; // data line -> processing level

private:
    TDataSet& set_;
};

// The data lines of a .DAT file, each with the "Process" of the header block it follows (-1: none).
std::multimap<std::string, int> dataLines(const QString& path)
{
    std::multimap<std::string, int> lines;
    int level = -1;
    bool inData = false;
    for (const QByteArray& line : readFile(path).split('\r')) {
        if (line.startsWith('[')) {
            inData = line == "[Data]";
            if (line == "[Header]")
                level = -1;
        } else if (!inData && line.startsWith("Process=")) {
            level = line.mid(8).toInt();
        } else if (inData && !line.isEmpty()) {
            lines.emplace(line.toStdString(), level);
        }
    }
    return lines;
}

// The record times (first column) in the "Time" rows of a transposed file.
std::set<std::string> transposedTimes(const QString& path)
{
    std::set<std::string> times;
    for (const QByteArray& row : readFile(path).split('\r'))
        if (row.startsWith("Time,"))
            for (const QByteArray& cell : row.mid(5).split(','))
                times.insert(cell.toStdString());
    return times;
}

std::string timeOf(const std::string& line)
{
    return line.substr(0, line.find(','));
}

enum class Before { Nothing, SavedEarlier, DeletedDisplayed, LeftOverLiveFile };
// Escape: where No would lose the earlier records, Escape keeps them (Yes).
enum class Answer { YesNormal, YesTransposed, YesBoth, No, CancelTheSave, Escape };

struct Case {
    const char* name;
    int mode;
    Before before;
    Answer answer;
    int tempFiles; // data files the recovery would offer afterwards
};

const Case cases[] = {
    {"file, yes normal", acqStoreToFile, Before::Nothing, Answer::YesNormal, 0},
    {"file, yes transposed", acqStoreToFile, Before::Nothing, Answer::YesTransposed, 1},
    {"file, yes both", acqStoreToFile, Before::Nothing, Answer::YesBoth, 0},
    {"file, no", acqStoreToFile, Before::Nothing, Answer::No, 1},
    {"file, cancel", acqStoreToFile, Before::Nothing, Answer::CancelTheSave, 1},
    {"file saved before, yes normal", acqStoreToFile, Before::SavedEarlier, Answer::YesNormal, 0},
    {"file saved before, yes transposed", acqStoreToFile, Before::SavedEarlier, Answer::YesTransposed, 1},
    {"file saved before, yes both", acqStoreToFile, Before::SavedEarlier, Answer::YesBoth, 0},
    {"file saved before, no", acqStoreToFile, Before::SavedEarlier, Answer::No, 0},
    {"file saved before, cancel", acqStoreToFile, Before::SavedEarlier, Answer::CancelTheSave, 0},
    {"file after a deletion, yes normal", acqStoreToFile, Before::DeletedDisplayed, Answer::YesNormal, 0},
    {"file after a deletion, yes transposed", acqStoreToFile, Before::DeletedDisplayed, Answer::YesTransposed,
        1},
    {"file after a deletion, yes both", acqStoreToFile, Before::DeletedDisplayed, Answer::YesBoth, 0},
    {"file after a deletion, no", acqStoreToFile, Before::DeletedDisplayed, Answer::No, 1},
    {"file after a deletion, cancel", acqStoreToFile, Before::DeletedDisplayed, Answer::CancelTheSave, 1},
    {"left-over file, yes normal", acqStoreToFile, Before::LeftOverLiveFile, Answer::YesNormal, 1},
    {"left-over file, yes transposed", acqStoreToFile, Before::LeftOverLiveFile, Answer::YesTransposed, 2},
    {"left-over file, yes both", acqStoreToFile, Before::LeftOverLiveFile, Answer::YesBoth, 1},
    {"left-over file, no", acqStoreToFile, Before::LeftOverLiveFile, Answer::No, 1},
    {"left-over file, cancel", acqStoreToFile, Before::LeftOverLiveFile, Answer::CancelTheSave, 1},
    {"memory, yes normal", acqMemoryOnly, Before::Nothing, Answer::YesNormal, 0},
    {"memory, yes transposed", acqMemoryOnly, Before::Nothing, Answer::YesTransposed, 0},
    {"memory, yes both", acqMemoryOnly, Before::Nothing, Answer::YesBoth, 0},
    {"memory, no", acqMemoryOnly, Before::Nothing, Answer::No, 0},
    {"memory, cancel, then no", acqMemoryOnly, Before::Nothing, Answer::CancelTheSave, 0},
    {"memory, escape", acqMemoryOnly, Before::Nothing, Answer::Escape, 0},
    {"memory saved before, yes normal", acqMemoryOnly, Before::SavedEarlier, Answer::YesNormal, 0},
    {"memory after a deletion, yes normal", acqMemoryOnly, Before::DeletedDisplayed, Answer::YesNormal, 0},
};

void removeFilesIn(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files))
        QFile::remove(dir.filePath(name));
}

TEST_F(NereonOnSimulator, EveryRecordLandsWhereTheAnswerToAFormatChangeSendsIt)
{
    associations.files[QStringLiteral("NX0042")] = smallCal;
    ASSERT_TRUE(connectAndIdentify());
    nereon.setFrameInterval(20);
    device->acquisitionSettings->intParamsChannels = QStringLiteral("1");
    TNXDataSet* set = channelSet(0);
    ASSERT_NE(set, nullptr);
    RecordWatch watch(*set);
    set->addGraph(&watch);
    TempFolder out;
    const QString temp = TDataSet::tempFolder();
    const QString earlier = out.filePath(QStringLiteral("earlierA.DAT"));
    const QString normal = out.filePath(QStringLiteral("newA.DAT"));
    const QString transposed = out.filePath(QStringLiteral("newA.DTT"));
    const auto acquire = [&](int samples) {
        device->acquisitionSettings->logParamsSampleCount = samples;
        device->runMenuCommand(device->baseCommand(idAcquireOnce));
        return waitUntil([&] { return !device->busy; }, 20000);
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set->clear();
        removeFilesIn(temp);
        removeFilesIn(out.path());
        watch.levels.clear();
        device->setAcquisitionMode(c.mode);
        setLevel(oldLevel);
        SlowUser user;
        DialogsGuard scoped(user);

        // What came before the change.
        std::string deleted;
        if (c.before == Before::LeftOverLiveFile) {
            ASSERT_TRUE(writeFile(temp + QStringLiteral("NX0042A.DAT"),
                "[Header]\rSerial=NX0042\r[ColumnHeadings]\rTime\r[Data]\rLEFT OVER\r"));
        }
        if (c.before == Before::SavedEarlier) {
            ASSERT_TRUE(acquire(2));
            ASSERT_TRUE(set->save(earlier, true, false, ',', 0, 0, set->getCount() - 1));
        }
        if (c.before == Before::DeletedDisplayed) {
            ASSERT_TRUE(acquire(3));
            deleted = set->recordLineText(0);
            deleted.pop_back();
            set->deleteRange(0, 0);
        }

        // The acquisition; the level changes after its third frame.
        const bool yes = c.answer != Answer::No;
        if (c.answer == Answer::Escape)
            user.answerEscape();
        else
            user.answer(yes ? ButtonYes : ButtonNo);
        if (c.answer == Answer::CancelTheSave)
            user.answer(ButtonNo); // asked again where only memory holds the earlier records
        TDataSaveDialog::setPresenter([&c, normal](TDataSaveDialog& dialog) {
            dialog.setNormal(c.answer != Answer::YesTransposed);
            dialog.setTransposed(c.answer == Answer::YesTransposed || c.answer == Answer::YesBoth);
            dialog.setFileName(normal);
            return c.answer != Answer::CancelTheSave;
        });
        const int acksBefore = nereon.acks();
        whenever([&] { return nereon.acks() >= acksBefore + 3; }, [] { setLevel(newLevel); });
        ASSERT_TRUE(acquire(20));
        const auto asked = [&] {
            int n = 0;
            for (const ShownMessage& m : user.messages())
                n += m.text.contains(QStringLiteral("has changed in format")) ? 1 : 0;
            return n;
        };
        const int questions = c.answer == Answer::CancelTheSave && c.mode == acqMemoryOnly ? 2 : 1;
        ASSERT_TRUE(waitUntil([&] { return asked() >= questions; }, 5000));
        delay(300); // the answer and its save
        TDataSaveDialog::setPresenter({});
        EXPECT_EQ(asked(), questions);
        EXPECT_EQ(
            user.unusedAnswers(), c.answer == Answer::CancelTheSave && c.mode == acqStoreToFile ? 1u : 0u);

        // Where every record is now.
        const QList<TTempFileInfo> offered = TTempRecovery::listFiles(temp);
        std::multimap<std::string, int> inTemp;
        int tempDataFiles = 0;
        for (const TTempFileInfo& file : offered) {
            if (!file.fileName.endsWith(QStringLiteral(".DAT")))
                continue;
            ++tempDataFiles;
            inTemp.merge(dataLines(file.path));
        }
        const std::multimap<std::string, int> inNormal = dataLines(normal);
        const std::multimap<std::string, int> inEarlier = dataLines(earlier);
        const std::set<std::string> inTransposed = transposedTimes(transposed);
        const bool normalChosen
            = c.answer == Answer::YesNormal || c.answer == Answer::YesBoth || c.answer == Answer::Escape;
        const bool transposedChosen = c.answer == Answer::YesTransposed || c.answer == Answer::YesBoth;
        const bool fileMode = c.mode == acqStoreToFile;
        EXPECT_EQ(tempDataFiles, c.tempFiles);
        EXPECT_EQ(QFileInfo::exists(normal), normalChosen);
        EXPECT_EQ(QFileInfo::exists(transposed), transposedChosen);

        int oldRecords = 0;
        int newRecords = 0;
        for (const auto& entry : watch.levels) {
            const std::string& line = entry.first;
            const int level = entry.second;
            SCOPED_TRACE(line.substr(0, 40));
            const auto placed = [&](const std::multimap<std::string, int>& file) {
                return static_cast<int>(file.count(line));
            };
            const auto underItsHeader = [&](const std::multimap<std::string, int>& file) {
                const auto [from, to] = file.equal_range(line);
                for (auto it = from; it != to; ++it)
                    if (it->second != level)
                        return false;
                return true;
            };
            EXPECT_TRUE(underItsHeader(inTemp) && underItsHeader(inNormal) && underItsHeader(inEarlier))
                << "a record under another format's header";
            if (line == deleted) {
                EXPECT_EQ(placed(inNormal), 0) << "the record the user deleted";
                continue;
            }
            if (level == oldLevel) {
                ++oldRecords;
                EXPECT_EQ(placed(inNormal), normalChosen ? 1 : 0);
                EXPECT_EQ(inTransposed.count(timeOf(line)), transposedChosen ? 1u : 0u);
                if (fileMode && !normalChosen && !transposedChosen && c.before != Before::SavedEarlier) {
                    EXPECT_EQ(placed(inTemp), 1) << "kept in the live file, as the question says";
                }
                continue;
            }
            ASSERT_EQ(level, newLevel);
            ++newRecords;
            // The new format: once on disk in file mode, in the chosen normal
            // file when there is one, never in the file saved before the
            // change unless the set went on in it; in memory only otherwise.
            const int onDisk = placed(inTemp) + placed(inNormal) + placed(inEarlier);
            EXPECT_EQ(onDisk, fileMode ? 1 : 0);
            if (fileMode && normalChosen) {
                EXPECT_EQ(placed(inNormal), 1) << "the record of the new format goes with the new file";
            }
            if (fileMode && c.answer == Answer::YesTransposed) {
                EXPECT_EQ(placed(inTemp), 1) << "kept in a live file, as nothing else holds it";
            }
        }
        EXPECT_GE(oldRecords, 3);
        EXPECT_GE(newRecords, 1);

        // Saved only when a file the user chose holds every record the set keeps.
        bool everyRecordChosen = set->getCount() > 0;
        for (int i = 0; i < set->getCount(); ++i) {
            std::string line = set->recordLineText(i);
            line.pop_back();
            everyRecordChosen = everyRecordChosen && (inNormal.count(line) + inEarlier.count(line)) > 0;
        }
        if (set->isSaved()) {
            EXPECT_TRUE(everyRecordChosen) << "saved, yet a record is only in memory or in a live file";
        }
        if (!everyRecordChosen) {
            EXPECT_TRUE(dataCollection->hasUnsavedData());
        }
    }
    set->removeGraph(&watch);
}

} // namespace
