// The whole program losing its line (the instrument's end of the terminal
// closed, or its simulator program killed) while it sends a script from the
// editor (Save to Device, Save and Run), sends a file from the explorer, or
// reads a prompted acquisition: either while the program serves events, or
// while a reply the reader handed over waits to be served (the program busy
// elsewhere), so that it is served after the line has gone. Each road ends
// with the one message that the port closed, nothing is passed off as sent
// whole, the instrument is idle and closed, and after a Reconnect to a fresh
// instrument the same work runs whole and clean.
#include "RoadFixture.h"

#include "support/PrintQString.h"
#include "support/SimulatorLine.h"

#include "base/ui/ProgressForm.h"
#include "devices/ui/ScriptEdit.h"

#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace lumora;
using namespace lumora::test;

namespace {

enum class Work { SaveToDevice, SaveAndRun, SendFile, Acquire };
enum class Moment { Serving, ReplyInHand };

struct Row {
    const char* name;
    Work work;
    Moment moment;
    LineEnd end;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

const QByteArray scriptLines = QByteArray("Ver\r\n").repeated(60);

class LineCut : public RoadFixture, public ::testing::WithParamInterface<Row> {
protected:
    TScriptEditForm* editor_ = nullptr;
    TLumExplorerForm* explorer_ = nullptr;
    QString upload_;

    // Starts the work of the row; returns once the program has ended it.
    void startWork(TNereon& device, Work work)
    {
        switch (work) {
        case Work::SaveToDevice:
        case Work::SaveAndRun:
            scripted.answerText(QStringLiteral("LONG.CMD"));
            (work == Work::SaveToDevice ? editor_->Script_SaveToDevice : editor_->Script_SaveRun)->trigger();
            break;
        case Work::SendFile:
            scripted.answerOpen({upload_});
            explorer_->Explorer_SendFile->trigger();
            break;
        case Work::Acquire:
            clickIcon(device);
            desktop().Desktop_AcquireContinuous->trigger();
            break;
        }
    }

    // The program's windows for the work: the script editor with its text,
    // or the explorer and the file to send.
    bool prepare(TNereon& device, Work work)
    {
        if (work == Work::SaveToDevice || work == Work::SaveAndRun) {
            editor_ = openScriptEditor(&device);
            editor_->setText(QString::fromLatin1(scriptLines).remove(QLatin1Char('\r')));
        } else if (work == Work::SendFile) {
            explorer_ = openExplorer(device, QStringLiteral("LISTED.TXT"));
            if (!explorer_)
                return false;
            upload_ = saveFolder.filePath(QStringLiteral("UPLOAD.CMD"));
            if (!writeFile(upload_, scriptLines))
                return false;
        }
        return true;
    }
};

TEST_P(LineCut, TheRoadEndsWithTheLineAndTheNextRunIsWhole)
{
    const Row& row = GetParam();
    QTemporaryDir files;
    SimulatorOptions options;
    options.replyDelayMs = 20; // a line of a script or file about every 20 ms
    options.frameIntervalMs = 20;
    options.files[QStringLiteral("LISTED.TXT")] = "listed";
    auto line = std::make_unique<SimulatorLine>(row.end, options, files.path());
    ASSERT_TRUE(line->isOpen());
    ComPortTable::setDevicePath(comNumber, line->portPath());
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(prepare(*device, row.work));

    const std::size_t before = scripted.messages().size();
    bool pulled = false;
    QElapsedTimer started;
    started.start();
    const auto under = [&] { return device->busy || device->isTransferring(); };
    when([&] { return under() && started.elapsed() > 400; },
        [&] {
            if (row.moment == Moment::ReplyInHand) {
                // The program is held here while the instrument goes on: its
                // next reply is read and handed over, and waits to be served.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                line->pull();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } else {
                line->pull();
            }
            pulled = true;
        });
    // Should the road not end with the line, the user stops it.
    when([&] { return started.elapsed() > 15000; },
        [&] {
            clickIcon(*device);
            desktop().Desktop_StopCollect->trigger();
        });
    startWork(*device, row.work);
    ASSERT_TRUE(waitUntil([&] { return pulled && !under(); }, 20000))
        << "pulled " << pulled << ", busy " << device->busy << ", transferring " << device->isTransferring();
    EXPECT_LT(started.elapsed(), 15000) << "only the user's Stop ended the road";
    waitUntil([] { return false; }, 300); // whatever else would be told
    const QStringList told = scripted.shownSince(before);
    ASSERT_EQ(told.size(), 1) << "one message for the lost line: "
                              << qPrintable(told.join(QStringLiteral(" | ")));
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Error: The port Com9 closed"))) << qPrintable(told[0]);
    if (row.work != Work::Acquire) {
        EXPECT_TRUE(told[0].contains(QStringLiteral("The transfer was cancelled."))) << qPrintable(told[0]);
        EXPECT_FALSE(told[0].contains(QStringLiteral("whole"))) << qPrintable(told[0]);
    }
    EXPECT_FALSE(device->isConnected());
    EXPECT_FALSE(device->busy);
    EXPECT_FALSE(device->isTransferring());
    EXPECT_FALSE(ProgressForm->isVisible());

    // A fresh instrument on the port, the tool bar's Reconnect, and the same work again.
    line.reset();
    ComPortTable::setDevicePath(comNumber, sim.portPath());
    sim.putFile(QStringLiteral("LISTED.TXT"), "listed");
    watchTerminal(*device);
    clickIcon(*device);
    desktop().Desktop_Reconnect->trigger();
    ASSERT_TRUE(device->isConnected()) << "Reconnect after the lost line";
    ASSERT_TRUE(promptShown());
    sim.clearRecord();
    const std::size_t afterReconnect = scripted.messages().size();
    const int records = recordsStored();
    if (row.work == Work::Acquire) {
        clickIcon(*device);
        ASSERT_TRUE(acquireOnce(*device));
        EXPECT_EQ(recordsStored(), records + 2);
    } else {
        startWork(*device, row.work);
        ASSERT_TRUE(waitUntil([&] { return !under(); }, 20000));
        const QString name
            = row.work == Work::SendFile ? QStringLiteral("UPLOAD.CMD") : QStringLiteral("LONG.CMD");
        // Each line as the instrument's capture keeps it: ended by its CR.
        const QByteArray whole = QByteArray("Ver\r").repeated(60);
        EXPECT_TRUE(waitUntil([&] { return sim.file(name) == whole; }, 5000))
            << "the instrument holds " << sim.file(name).size() << " bytes of " << whole.size();
        if (row.work == Work::SendFile) {
            // The explorer lists the instrument's files again once the file is
            // in: the user waits for that listing before the next command.
            ASSERT_TRUE(waitUntil([&] { return sim.commandLines().contains(QStringLiteral("Dir ")); }, 5000))
                << qPrintable(sim.commandLines().join(QStringLiteral(" | ")));
            waitUntil([] { return false; }, 300);
        }
        ASSERT_TRUE(promptShown());
        // A script run goes on at the instrument until its last line.
        if (row.work == Work::SaveAndRun) {
            ASSERT_TRUE(
                waitUntil([&] { return sim.commandLines().contains(QStringLiteral("LONG.CMD")); }, 5000));
            ASSERT_TRUE(waitUntil([&] { return nereon.atPrompt(); }, 10000));
            waitUntil([] { return false; }, 300);
        }
        clickIcon(*device);
        ASSERT_TRUE(acquireOnce(*device));
        EXPECT_EQ(recordsStored(), records + 2)
            << nereon.framesSent() << " frames, " << nereon.acks()
            << " acks; heard: " << qPrintable(sim.commandLines().join(QStringLiteral(" | ")).right(300))
            << " terminal: " << qPrintable(QString(terminal_.text).right(300));
    }
    EXPECT_EQ(scripted.shownSince(afterReconnect), QStringList());
    EXPECT_TRUE(nereon.lastAcquire().startsWith("Acquire")) << nereon.lastAcquire().toStdString();
    // Nothing of the lost road reached the fresh instrument: every line it
    // heard is a command of the work done since.
    for (const QString& command : sim.commandLines())
        for (const QChar c : command)
            EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7F)
                << "a stray byte in " << qPrintable(command);
    EXPECT_FALSE(device->busy);
}

const Row rows[] = {
    {"SaveToDevice_Serving_Closed", Work::SaveToDevice, Moment::Serving, LineEnd::ClosedEnd},
    {"SaveToDevice_ReplyInHand_Closed", Work::SaveToDevice, Moment::ReplyInHand, LineEnd::ClosedEnd},
    {"SaveToDevice_ReplyInHand_Killed", Work::SaveToDevice, Moment::ReplyInHand, LineEnd::KilledProcess},
    {"SaveAndRun_Serving_Killed", Work::SaveAndRun, Moment::Serving, LineEnd::KilledProcess},
    {"SaveAndRun_ReplyInHand_Closed", Work::SaveAndRun, Moment::ReplyInHand, LineEnd::ClosedEnd},
    {"SendFile_Serving_Closed", Work::SendFile, Moment::Serving, LineEnd::ClosedEnd},
    {"SendFile_Serving_Killed", Work::SendFile, Moment::Serving, LineEnd::KilledProcess},
    {"SendFile_ReplyInHand_Closed", Work::SendFile, Moment::ReplyInHand, LineEnd::ClosedEnd},
    {"SendFile_ReplyInHand_Killed", Work::SendFile, Moment::ReplyInHand, LineEnd::KilledProcess},
    {"Acquire_ReplyInHand_Closed", Work::Acquire, Moment::ReplyInHand, LineEnd::ClosedEnd},
    {"Acquire_ReplyInHand_Killed", Work::Acquire, Moment::ReplyInHand, LineEnd::KilledProcess},
};

INSTANTIATE_TEST_SUITE_P(Roads, LineCut, ::testing::ValuesIn(rows),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
