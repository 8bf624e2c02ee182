// Every save onto a file it may not write tells why in the program's own
// words, the same for the same reason, whatever was saved: data files from
// memory, transposed, or the live file carried over, a raw capture, a
// download, a comparison report, a graph image, a recovered temporary file,
// a script.
#include "data/DataTestFixtures.h"
#include "support/OtherUser.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFiles.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "desktop/ui/ConfirmExistingForm.h"
#include "devices/ui/ScriptEdit.h"
#include "graphs/ui/GraphExport.h"
#include "link/PortClasses.h"
#include "link/Xymodem.h"
#include "nereon/CalComparison.h"
#include "support/XmodemBlocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace lumora {
namespace {

using test::kColleagueUser;
using test::kSaverGroup;
using test::kSaverUser;
using test::kSharedGroup;

// Takes whatever the receiver sends: only what it shows counts here.
class SilentLink : public ITransferLink {
public:
    void sendCommand(TCommand*, const uint8_t*, int) override { }
};

// Whether one box of those shown names `target` and says `why` on a line of
// its own.
bool toldWhy(const QString& told, const QString& target, const QString& why)
{
    for (const QString& box : told.split(QStringLiteral("\n--\n")))
        if (box.contains(target) && box.split(QLatin1Char('\n')).contains(why))
            return true;
    return false;
}

// One way of saving: it saves onto `target` and gives the text the user was
// shown (or was to be shown) about it, "saved" when the save went through.
struct SaveRoad {
    const char* what;
    const char* extension;
    std::function<QString(const QString& target)> save;
};

class SaveRefusals : public ::testing::Test {
protected:
    void SetUp() override
    {
        setProgressWindow(&progress);
        test::cleanTempFolder();
        ASSERT_TRUE(QDir().mkpath(shared));
        if (!root)
            return;
        // The saver reaches the shared folder, and the program's data
        // folder, where live files and captures are kept until saved.
        for (const QString& folder : {place.path(), getDataDir(), TDataSet::tempFolder()})
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0) << folder.toStdString();
        ASSERT_TRUE(test::giveTo(shared, 0, kSharedGroup, 0775));
    }
    void TearDown() override
    {
        setProgressWindow(nullptr);
        test::cleanTempFolder();
    }

    // What the user was shown since `before`, one box after another.
    QString shownSince(std::size_t before) const
    {
        QStringList texts;
        for (std::size_t i = before; i < dialogs.messages().size(); ++i)
            texts << dialogs.messages()[i].text;
        return texts.isEmpty() ? QStringLiteral("saved") : texts.join(QStringLiteral("\n--\n"));
    }
    // Runs `save`, giving what it showed.
    QString shownBy(const std::function<bool()>& save) const
    {
        const std::size_t before = dialogs.messages().size();
        save();
        return shownSince(before);
    }

    const bool root = test::cannotSwitchUser().isEmpty();
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    HeadlessProgress progress;
    test::TempFolder place;
    const QString shared = place.filePath("shared");
};

// Onto a colleague's file that this user may write but not read (tried as
// that user), and onto a file made read-only (refused to root too): every
// save fails, names the file, and says why on a line of its own in the one
// sentence for that reason; the file keeps what it held.
TEST_F(SaveRefusals, EverySaveSaysWhyInTheSameWords)
{
    test::FakeDevice memoryDevice;
    memoryDevice.mode = acqMemoryOnly;
    test::TestDataSet fromMemory(QStringLiteral("NX0123"), QStringLiteral("A"), &memoryDevice);
    test::FakeDevice liveDevice;
    liveDevice.mode = acqStoreToFile;
    test::TestDataSet live(QStringLiteral("NX0124"), QStringLiteral("B"), &liveDevice);
    for (int i = 0; i < 2; ++i) {
        fromMemory.addRecord(test::makeRecord());
        live.addRecord(test::makeRecord());
    }
    ASSERT_TRUE(QFileInfo::exists(live.getDataFilePath()));
    TPortArray ports(8);
    TPort port(&ports, QStringLiteral("Com7"), QStringLiteral("Com"), 7);
    port.startRawCapture(QStringLiteral("SN0044")); // in the temporary folder: a save moves it
    ASSERT_TRUE(port.isCapturing());
    // The saver's own capture, which goes on where it was when the save fails.
    ASSERT_TRUE(!root || test::giveTo(port.captureName(), kSaverUser, kSaverGroup, 0644));
    TConfirmExistingForm recovery;
    recovery.setFolder(place.filePath("recovered"));
    ASSERT_TRUE(test::writeFile(recovery.folder() + QStringLiteral("/recovered.DAT"), "[Header]\r1,2\r"));
    ASSERT_TRUE(recovery.buildList());
    SilentLink link;
    TXYModem receiver(&link);
    receiver.setOverwrite(true); // the explorer asked already
    QCustomPlot chart;
    TScriptEditForm script(nullptr, nullptr);
    script.setText(QStringLiteral("dir\n"));

    const std::vector<SaveRoad> roads = {
        {"a data file from memory", ".DAT",
            [&](const QString& target) {
                return shownBy([&] { return fromMemory.saveTo(target, QString(), ',', 0, 0, 1); });
            }},
        {"a transposed data file", ".DTT",
            [&](const QString& target) {
                return shownBy([&] { return fromMemory.saveTo(QString(), target, ',', 0, 0, 1); });
            }},
        {"the live data file carried over", ".DAT",
            [&](const QString& target) {
                return shownBy([&] { return live.saveTo(target, QString(), ',', 0, 0, 1); });
            }},
        {"a raw capture", ".raw",
            [&](const QString& target) { return shownBy([&] { return port.saveRawCaptureAs(target); }); }},
        {"a download", ".BIN",
            [&](const QString& target) {
                return shownBy([&] {
                    receiver.setDirectory(QFileInfo(target).path());
                    receiver.executeCommand(receiver.command(TXYModem::xyYReceive));
                    const QByteArray header = QFile::encodeName(QFileInfo(target).fileName()) + '\0' + "4";
                    const QByteArray block = test::headerBlock(header);
                    receiver.handleData(reinterpret_cast<const uint8_t*>(block.constData()),
                        static_cast<int>(block.size()), TXYModem::xyYReceive);
                    return true;
                });
            }},
        {"a comparison report", ".txt",
            [&](const QString& target) {
                QString error;
                return writeComparisonReport(target, "[Results]\r\n", error) ? QStringLiteral("saved")
                                                                             : error;
            }},
        {"a graph image", ".png",
            [&](const QString& target) {
                QString error;
                return exportChart(&chart, GraphFormat::Png, GraphExportOptions(), target, &error)
                    ? QStringLiteral("saved")
                    : error;
            }},
        {"a recovered temporary file", ".DAT",
            [&](const QString& target) {
                dialogs.answerSave(target);
                dialogs.answer(ButtonYes); // replace what is there
                return shownBy([&] {
                    recovery.Button_OKClick();
                    return true;
                });
            }},
        {"a script", ".cmd",
            [&](const QString& target) {
                dialogs.answerSave(target);
                return shownBy([&] { return script.Script_FileSaveAsExecute(); });
            }},
    };

    const QString readOnly = QStringLiteral("The file is read-only.");
    const QString writeOnly = QStringLiteral("The file belongs to another user (")
        + QString::fromUtf8(test::userName(kColleagueUser))
        + QStringLiteral(") and may be written but not read by this one (")
        + QString::fromUtf8(test::userName(kSaverUser))
        + QStringLiteral("): a save into it must first keep a copy of what it holds.");
    for (const SaveRoad& road : roads) {
        SCOPED_TRACE(road.what);
        const QString name = QString::fromLatin1(road.what).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString locked = shared + QLatin1Char('/') + name + QStringLiteral("-locked") + road.extension;
        ASSERT_TRUE(test::writeFile(locked, "kept"));
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
        const QString told = road.save(locked);
        EXPECT_TRUE(toldWhy(told, locked, readOnly)) << told.toStdString();
        EXPECT_EQ(test::readFile(locked), "kept");

        if (!root)
            continue;
        const QString theirs = shared + QLatin1Char('/') + name + QStringLiteral("-theirs") + road.extension;
        ASSERT_TRUE(test::writeFile(theirs, "kept"));
        ASSERT_TRUE(test::giveTo(theirs, kColleagueUser, kSharedGroup, 0620));
        const test::OtherUserRun run = test::runAsOtherUser(
            kSaverUser, kSaverGroup, {kSharedGroup}, shared, [&] { return road.save(theirs).toUtf8(); });
        ASSERT_TRUE(run.ran) << run.skipped.toStdString();
        const QString toldTheirs = QString::fromUtf8(run.seen);
        EXPECT_TRUE(toldWhy(toldTheirs, theirs, writeOnly)) << toldTheirs.toStdString();
        EXPECT_EQ(test::readFile(theirs), "kept");
    }
    fromMemory.setSaved(true);
    live.setSaved(true);
    port.discardRawCapture();
    if (!root)
        GTEST_SKIP() << "a colleague's file was not tried: " << test::cannotSwitchUser().toStdString();
}

} // namespace
} // namespace lumora
