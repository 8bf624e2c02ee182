// Saving data sets through save-all and the question before data are
// discarded: whatever a save reports saved is in a file on disk.
//
// One table: how the set was fed (a device's live file, a device keeping
// records in memory, a replayed file), an earlier save under some name, the
// name chosen now, what was on disk before, and what must be on disk after.
#include "data/DataClasses.h"

#include "data/DataDialogs.h"
#include "data/DataTestFixtures.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace lumora {
namespace {

using test::FakeDevice;
using test::TestDataSet;

enum class Feed {
    Live,           // device in mode 0: every record goes to the live file
    Memory,         // device in mode 1: records in memory only
    LiveThenMemory, // mode 0 for the records before the earlier save (or first ones), then mode 1
    Replayed,       // no device: records replayed from <output>/cast.raw
    LiveFileLost,   // mode 0, and the live file is deleted behind the set's back after the first records
};
enum class Through { SaveAll, PromptSave };

struct SavingCase {
    const char* title;
    Feed feed;
    int before;           // records before the earlier save
    const char* earlier;  // name of the earlier save; null: none
    int after;            // records added after it
    const char* existing; // a file already on disk (in the output folder), holding "old"; null: none
    const char* chosen;   // the name chosen now
    bool normal;          // .DAT ticked (else only the raw capture)
    Through through;      // how the save is asked for
    bool asksOverwrite;   // the question "Files with the base name ... exist. Overwrite?" (answered Yes)
    const char* file;     // file that must hold every record; null: none
    const char* absent;   // file that must not exist; null: none
    bool savedMark;       // the set's saved mark after
    bool liveFileLeft;    // the live file in the temporary folder is still there
};

// clang-format off
const SavingCase savingCases[] = {
    {"memory set saved twice under one name", Feed::Memory, 2, "run.dat", 3, nullptr, "run.dat", true,
        Through::SaveAll, true, "runA.DAT", nullptr, true, false},
    {"memory set saved again before its data are discarded", Feed::Memory, 2, "run.dat", 3, nullptr,
        "run.dat", true, Through::PromptSave, true, "runA.DAT", nullptr, true, false},
    {"memory set under its saved name in other letters", Feed::Memory, 2, "run.dat", 1, nullptr, "RUN.dat",
        true, Through::SaveAll, false, "RUNA.DAT", nullptr, true, false},
    {"live set saved twice under one name: its own live file", Feed::Live, 2, "run.dat", 3, nullptr,
        "run.dat", true, Through::SaveAll, false, "runA.DAT", nullptr, true, false},
    {"live set under its saved name in other letters", Feed::Live, 2, "run.dat", 1, nullptr, "RUN.dat", true,
        Through::SaveAll, false, "RUNA.DAT", nullptr, true, false},
    {"live set saved once: its live file moves", Feed::Live, 0, nullptr, 3, nullptr, "run.dat", true,
        Through::SaveAll, false, "runA.DAT", nullptr, true, false},
    {"replayed raw file saved over an existing file", Feed::Replayed, 0, nullptr, 3, "castA.DAT", "cast.dat",
        true, Through::SaveAll, true, "castA.DAT", nullptr, true, false},
    {"live set switched to memory mode", Feed::LiveThenMemory, 2, nullptr, 3, nullptr, "run.dat", true,
        Through::SaveAll, false, "runA.DAT", nullptr, true, false},
    {"live set switched to memory mode, saved twice under one name", Feed::LiveThenMemory, 2, "run.dat", 3,
        nullptr, "run.dat", true, Through::SaveAll, true, "runA.DAT", nullptr, true, false},
    {"live set whose live file went away", Feed::LiveFileLost, 2, nullptr, 2, nullptr, "run.dat", true,
        Through::SaveAll, false, "runA.DAT", nullptr, true, false},
    {"live set with only the raw capture ticked", Feed::Live, 0, nullptr, 3, nullptr, "run.dat", false,
        Through::SaveAll, false, nullptr, "runA.DAT", false, true},
};
// clang-format on

// Failures name the case, not its bytes.
void PrintTo(const SavingCase& c, std::ostream* os)
{
    *os << c.title;
}

class Saving : public ::testing::TestWithParam<SavingCase> {
protected:
    void SetUp() override
    {
        test::cleanTempFolder();
        dataCollection = &all;
        TDataSaveDialog::setPresenter([this](TDataSaveDialog& dialog) {
            dialog.setNormal(normal_);
            dialog.setTransposed(false);
            dialog.setRaw(!normal_);
            dialog.setFileName(out.filePath(chosen_));
            return true;
        });
    }
    void TearDown() override
    {
        TDataSaveDialog::setPresenter({});
        all.clear();
        dataCollection = nullptr;
    }

    void addRecords(TDataSet& set, int n)
    {
        for (int i = 0; i < n; ++i) {
            test::RecordSpec spec;
            spec.note = QStringLiteral("rec%1").arg(added_++);
            set.addRecord(test::makeRecord(spec));
        }
    }

    // Every record added so far, each once, and nothing else.
    void expectEveryRecordIn(const QString& path)
    {
        const QByteArray text = test::readFile(path);
        EXPECT_FALSE(text.contains("old")) << path.toStdString();
        EXPECT_EQ(text.count(",rec"), added_) << path.toStdString();
        for (int i = 0; i < added_; ++i)
            EXPECT_EQ(text.count(",rec" + QByteArray::number(i) + ","), 1)
                << path.toStdString() << " rec" << i;
    }

    int overwriteQuestions() const
    {
        int n = 0;
        for (const test::ShownMessage& message : dialogs.messages())
            n += message.text.endsWith(QStringLiteral(" exist. Overwrite?"));
        return n;
    }

    TDataCollection all{TDataCollection::Ownership::OwnsAll};
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    test::TempFolder out;
    bool normal_ = true;
    QString chosen_;
    int added_ = 0;
};

TEST_P(Saving, WhatIsReportedSavedIsOnDisk)
{
    const SavingCase& c = GetParam();
    FakeDevice device;
    device.port = true;
    device.mode = c.feed == Feed::Memory ? acqMemoryOnly : acqStoreToFile;
    const bool replayed = c.feed == Feed::Replayed;
    if (c.existing) {
        ASSERT_TRUE(test::writeFile(out.filePath(c.existing), "old\r"));
    }
    auto* set = new TestDataSet(replayed ? out.filePath("cast.raw") : QStringLiteral("NX0123"),
        QStringLiteral("A"), replayed ? nullptr : &device);
    all.add(set);
    const QString liveFile = set->getDataFilePath();

    addRecords(*set, c.before);
    if (c.feed == Feed::LiveThenMemory && !c.earlier)
        device.mode = acqMemoryOnly;
    if (c.feed == Feed::LiveFileLost) {
        ASSERT_TRUE(QFile::remove(liveFile));
    }
    if (c.earlier) {
        chosen_ = QString::fromLatin1(c.earlier);
        ASSERT_TRUE(all.save(false));
        ASSERT_TRUE(set->isSaved());
        ASSERT_EQ(overwriteQuestions(), 0);
    }
    if (c.feed == Feed::LiveThenMemory)
        device.mode = acqMemoryOnly;
    addRecords(*set, c.after);

    chosen_ = QString::fromLatin1(c.chosen);
    normal_ = c.normal;
    if (c.through == Through::PromptSave) {
        dialogs.answer(ButtonYes); // "There is existing unsaved data.  Save it?"
        if (c.asksOverwrite)
            dialogs.answer(ButtonYes);
        EXPECT_TRUE(all.promptSave());
    } else {
        if (c.asksOverwrite)
            dialogs.answer(ButtonYes);
        EXPECT_TRUE(all.save(true));
    }

    EXPECT_EQ(overwriteQuestions(), c.asksOverwrite ? 1 : 0);
    EXPECT_EQ(dialogs.unusedAnswers(), 0u);
    if (c.file)
        expectEveryRecordIn(out.filePath(c.file));
    if (c.absent) {
        EXPECT_FALSE(QFileInfo::exists(out.filePath(c.absent)));
    }
    EXPECT_EQ(set->isSaved(), c.savedMark);
    if (!replayed) {
        EXPECT_EQ(QFileInfo::exists(liveFile), c.liveFileLeft);
    }
}

// A set that goes without anyone saving its records or letting them go (a
// save dialog cancelled at the exit) leaves its live file to the recovery.
TEST(SavingLiveFile, GoesWithItsSetOnlyWhenNothingIsUnsaved)
{
    FakeDevice device;
    for (const bool letGo : {false, true}) {
        test::cleanTempFolder();
        auto set = std::make_unique<TestDataSet>(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
        set->addRecord(test::makeRecord());
        const QString live = set->getDataFilePath();
        ASSERT_TRUE(QFileInfo::exists(live));
        if (letGo)
            set->setSaved(true); // the user answered No to saving it
        set.reset();
        EXPECT_EQ(QFileInfo::exists(live), !letGo) << (letGo ? "let go" : "unsaved");
    }
    test::cleanTempFolder();
}

// The temporary folder is refused as a target under every name that leads
// there, and only there: "temp" beside it is another folder.
TEST(SavingTarget, OnlyTheTemporaryFolderItselfIsRefused)
{
    test::cleanTempFolder();
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    test::TempFolder out;
    const QString link = out.filePath("link");
    ASSERT_TRUE(QFile::link(QDir(TDataSet::tempFolder()).absolutePath(), link));
    const QString other = QDir(TDataSet::tempFolder() + "..").absoluteFilePath("temp");
    struct Case {
        QString name;
        bool refused;
    };
    const Case cases[] = {
        {TDataSet::tempFolder() + "mine.dat", true},
        {link + "/mine.dat", true},
        {other + "/mine.dat", false},
    };
    for (const Case& c : cases) {
        TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), nullptr);
        set.addRecord(test::makeRecord());
        set.setSaved(false);
        const std::size_t before = dialogs.messages().size();
        EXPECT_EQ(set.save(c.name, true, false, ',', 0, 0, 0), !c.refused) << c.name.toStdString();
        EXPECT_EQ(dialogs.messages().size() - before, c.refused ? 1u : 0u) << c.name.toStdString();
        EXPECT_EQ(QFileInfo::exists(set.saveTargetName(c.name, ".DAT")), !c.refused) << c.name.toStdString();
    }
    QDir(other).removeRecursively();
    test::cleanTempFolder();
}

// A save under a name that is a link writes the file the link names and
// leaves the link; a file the user made read-only is kept, with one message
// that names it. Both for a live file that moves to the name and for records
// written from memory; read-only is decided from the file's rights, so it
// holds for root as well.
TEST(SavingTarget, ALinkStaysALinkAndAReadOnlyFileIsKept)
{
    enum class Target { Link, LinkToFileNotMadeYet, ReadOnly };
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    for (const bool live : {true, false}) {
        for (const Target target : {Target::Link, Target::LinkToFileNotMadeYet, Target::ReadOnly}) {
            SCOPED_TRACE(testing::Message()
                << (live ? "live file" : "memory") << ", target " << static_cast<int>(target));
            test::cleanTempFolder();
            test::TempFolder out;
            const QString name = out.filePath("runA.DAT");
            const QString file = target == Target::ReadOnly ? name : out.filePath("kept/runA.DAT");
            if (target != Target::LinkToFileNotMadeYet) {
                ASSERT_TRUE(test::writeFile(file, "old\r"));
                ASSERT_EQ(
                    ::chmod(QFile::encodeName(file).constData(), target == Target::ReadOnly ? 0444 : 0640),
                    0);
            }
            QDir().mkpath(out.filePath("kept"));
            ASSERT_TRUE(target == Target::ReadOnly || QFile::link("kept/runA.DAT", name));
            FakeDevice device;
            device.mode = live ? acqStoreToFile : acqMemoryOnly;
            TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
            set.addRecord(test::makeRecord());
            set.addRecord(test::makeRecord());
            const std::size_t before = dialogs.messages().size();

            const bool saved = set.save(out.filePath("run.dat"), true, false, ',', 0, 0, 1);

            if (target == Target::ReadOnly) {
                EXPECT_FALSE(saved);
                ASSERT_EQ(dialogs.messages().size() - before, 1u);
                EXPECT_TRUE(dialogs.messages().back().text.endsWith("\n" + name + "\nThe file is read-only."))
                    << dialogs.messages().back().text.toStdString();
                EXPECT_EQ(test::readFile(file), "old\r");
                EXPECT_FALSE(set.isSaved());
            } else {
                EXPECT_TRUE(saved);
                EXPECT_EQ(dialogs.messages().size(), before);
                EXPECT_TRUE(QFileInfo(name).isSymLink());
                EXPECT_EQ(test::readFile(name), test::readFile(file));
                EXPECT_TRUE(test::readFile(file).contains("NX0123"));
            }
            // The file keeps its rights: 0444 or 0640.
            const QFile::Permissions rights
                = QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther;
            if (target != Target::LinkToFileNotMadeYet) {
                EXPECT_EQ(QFile(file).permissions() & rights,
                    target == Target::ReadOnly ? (QFile::ReadGroup | QFile::ReadOther)
                                               : (QFile::WriteOwner | QFile::ReadGroup));
            }
            set.setSaved(true);
        }
    }
    test::cleanTempFolder();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Saving, ::testing::ValuesIn(savingCases), [](const ::testing::TestParamInfo<SavingCase>& info) {
        std::string name;
        for (const char* p = info.param.title; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

} // namespace
} // namespace lumora
