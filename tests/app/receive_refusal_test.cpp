// The whole program on the road of a file the instrument sends on its own
// command: the device menu's Direct File Commands > YS onto a name the user
// cannot write. Nothing is asked about a file the receive could not write
// anyway: the instrument hears the cancel before the one box opens, which
// names the file and why, and what stood there stays. The next YS into a
// folder of the user's own comes whole, and so does a YS onto a file of the
// user's own that is asked about while the instrument repeats its header.
#include "RoadFixture.h"
#include "support/ReadFifo.h"

#include "devices/ui/CommandWindow.h"
#include "link/FilePrimitives.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cerrno>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

const QString sentFile = QStringLiteral("CAST01.BIN");

// The entry of that caption in one of the window's menus.
QAction* menuEntry(const QObject* window, const QString& caption)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == caption)
            return action;
    return nullptr;
}

class ReceiveOnTheRoad : public RoadFixture {
protected:
    // Direct File Commands > YS... from the desktop's device menu: the
    // parameter form gets the instrument's file, and the folder question
    // `folder`. True once `ended` holds, the instrument is back at its
    // prompt and the program has no transfer going.
    bool sendWithYs(TNereon& device, const QString& folder, const std::function<bool()>& ended)
    {
        QAction* entry = menuEntry(&desktop(), QStringLiteral("YS..."));
        if (!entry) {
            ADD_FAILURE() << "the device menu offers YS...";
            return false;
        }
        bool formAnswered = false;
        when([] { return CommandForm && CommandForm->isVisible(); },
            [&formAnswered] {
                TCommandForm& form = *CommandForm;
                for (int i = 0; i < form.fieldCount(); ++i)
                    if (form.fieldEdit(i) && form.fieldLabel(i)->text() == QStringLiteral("FileSpec"))
                        form.fieldEdit(i)->setText(sentFile);
                formAnswered = true;
                form.okButton()->click();
            });
        scripted.answerFolder(folder);
        clickIcon(device);
        entry->trigger();
        EXPECT_TRUE(formAnswered) << "the parameter form opened";
        return waitUntil(
            [&] { return ended() && nereon.atPrompt() && !device.xyModem->isActive() && !device.busy; },
            20000);
    }
};

// YS onto a FIFO and onto a file made read-only (refused to root too), each
// twice: no question, the instrument's cancel on the line while the first
// box is open, the box names the file and the reason, then the receive's own
// message; the FIFO and the file stay as they were. Then YS into a folder of
// the user's own brings the file whole.
TEST_F(ReceiveOnTheRoad, YsOntoAFileThatCannotBeWrittenAsksNothingAndIsCancelledFirst)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const QByteArray contents = patternBytes(128 * 12);
    nereon.putFile(sentFile, contents);

    TempFolder refused;
    const QString readOnlyFolder = refused.filePath(QStringLiteral("read-only"));
    const QString readOnly = readOnlyFolder + QLatin1Char('/') + sentFile;
    ASSERT_TRUE(writeReadOnlyFile(readOnly, "kept"));
    const QString fifoFolder = refused.filePath(QStringLiteral("fifo"));
    const QString fifoPath = fifoFolder + QLatin1Char('/') + sentFile;
    ASSERT_TRUE(QDir().mkpath(fifoFolder));
    const ReadFifo fifo(fifoPath);
    ASSERT_TRUE(fifo.isMade());

    bool cancelledFirst = false;
    bool firstBoxSeen = false;
    scripted.whileOpen = [&](const QString&) {
        if (firstBoxSeen)
            return;
        firstBoxSeen = true;
        // A write before the box, read on the instrument's side a moment
        // later; one sent after the box would never show here.
        cancelledFirst = sim.waitFor([&] { return sim.received().contains("\x18\x18"); }, 2s);
    };
    const struct {
        const char* what;
        QString folder;
        QString path;
        QString reason;
    } targets[] = {
        {"a FIFO", fifoFolder, fifoPath, QStringLiteral("Error: Not a regular file\n") + fifoPath},
        {"a read-only file", readOnlyFolder, readOnly,
            systemErrorText(EACCES) + QLatin1Char('\n') + readOnly
                + QStringLiteral("\nThe file is read-only.")},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& t : targets) {
            SCOPED_TRACE(testing::Message() << t.what << ", round " << round);
            sim.clearRecord();
            cancelledFirst = false;
            firstBoxSeen = false;
            const std::size_t before = scripted.messages().size();
            EXPECT_TRUE(sendWithYs(*device, t.folder, [&] {
                return scripted.messages().size() >= before + 2;
            })) << "the receive ended";
            std::vector<ShownMessage> shown(
                scripted.messages().begin() + static_cast<std::ptrdiff_t>(before), scripted.messages().end());
            ASSERT_EQ(shown.size(), 2u);
            EXPECT_EQ(shown[0].caption, QStringLiteral("System Error: Could Not Open File"));
            EXPECT_EQ(shown[0].text, t.reason);
            EXPECT_EQ(shown[1].text, QStringLiteral("File Error -- aborting file receive."));
            EXPECT_TRUE(cancelledFirst) << "CAN CAN was on the line when the first box opened";
            EXPECT_TRUE(device->isConnected());
        }
    }
    scripted.whileOpen = nullptr;
    EXPECT_EQ(readFile(readOnly), "kept");
    EXPECT_TRUE(fifo.isStillAFifo());
    EXPECT_FALSE(fifo.wasWritten()) << "nothing was written into the FIFO";

    TempFolder downloads;
    const std::size_t before = scripted.messages().size();
    EXPECT_TRUE(sendWithYs(
        *device, downloads.path(), [&] { return QFileInfo::exists(downloads.filePath(sentFile)); }));
    EXPECT_EQ(readFile(downloads.filePath(sentFile)), contents);
    EXPECT_EQ(scripted.messages().size(), before) << "a new file is received without a word";
}

// YS onto a file the user owns: the question whether to replace it is
// answered only after the instrument, which had no answer to its header,
// has sent the header again (twice). The repeats go with the wait: the
// header is answered once, the instrument stays in step, and the file
// arrives byte for byte, without a word of failure or cancel.
TEST_F(ReceiveOnTheRoad, YsOntoAnOwnFileAnsweredAfterTheInstrumentRepeatedItsHeaderArrivesWhole)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const QByteArray contents = patternBytes(128 * 12 + 44);
    nereon.putFile(sentFile, contents);
    TempFolder downloads;
    const QString target = downloads.filePath(sentFile);
    ASSERT_TRUE(writeFile(target, "earlier"));
    nereon.repeatYModemHeader(200, 2);

    int repeatsWhileAsked = -1;
    scripted.answerWhen(QStringLiteral("The file ") + target, ButtonYes);
    scripted.whileOpen = [&](const QString& text) {
        if (!text.startsWith(QStringLiteral("The file ")))
            return;
        // The user reads on while the instrument times out and repeats.
        waitUntil([&] { return nereon.yModemHeaderRepeats() >= 2; }, 5000);
        repeatsWhileAsked = nereon.yModemHeaderRepeats();
    };
    const std::size_t before = scripted.messages().size();
    EXPECT_TRUE(sendWithYs(*device, downloads.path(), [&] {
        return readFile(target) == contents || !scripted.shown(QStringLiteral("Download of")).isEmpty();
    }));
    scripted.whileOpen = nullptr;
    EXPECT_EQ(repeatsWhileAsked, 2) << "the instrument repeated its header while the question was open";
    EXPECT_EQ(readFile(target), contents);
    EXPECT_EQ(scripted.shownSince(before),
        QStringList(
            QStringLiteral("The file ") + target + QStringLiteral(" already exists.\rOverwrite the File?")));
    EXPECT_TRUE(device->isConnected());
}

} // namespace
