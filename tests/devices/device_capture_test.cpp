// What disconnecting leaves of a device's raw capture: in the temporary folder
// only what the user chose to keep; elsewhere, the user's file, always.
#include "DeviceFixture.h"

#include "base/Global.h"
#include "data/DataDialogs.h"
#include "data/DataTestFixtures.h"
#include "link/RawCaptureFile.h"
#include "support/PrintQString.h"
#include "support/TempFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <utility>

using namespace lumora;
using namespace lumora::test;

namespace {

struct CaptureCase {
    const char* title;
    bool inTemp;   // the capture lies in the temporary folder (else in a folder of the user's)
    bool bytes;    // the instrument's bytes arrived after the capture started
    bool saved;    // then the data were saved with the capture under its own name
    bool more;     // and bytes arrived after that save
    int answer;    // to "Raw data has been captured ... Save it?"; 0: no question expected
    bool fileLeft; // the capture file is still there after the disconnect
};

const CaptureCase captureCases[] = {
    {"a capture that recorded nothing goes", true, false, false, false, 0, false},
    {"a capture with nothing unsaved beside it goes unasked", true, true, false, false, 0, false},
    {"a capture in the user's folder is asked about", false, true, false, false, ButtonNo, true},
    {"a capture in the user's folder stays when kept", false, true, false, false, ButtonYes, true},
    {"an empty capture in the user's folder stays", false, false, false, false, 0, true},
    {"a capture saved under its own name is no question", false, true, true, false, 0, true},
    {"bytes captured after the save are asked about", false, true, true, true, ButtonNo, true},
};

// Failures name the case, not its bytes.
void PrintTo(const CaptureCase& c, std::ostream* os)
{
    *os << c.title;
}

class DisconnectCapture : public DeviceOnSimulator, public ::testing::WithParamInterface<CaptureCase> { };

TEST_P(DisconnectCapture, LeavesOnlyWhatTheUserKeeps)
{
    const CaptureCase& c = GetParam();
    TempFolder user;
    ASSERT_TRUE(connectDevice());
    device->startRawCapture(c.inTemp ? QStringLiteral("NX0042") : user.filePath("cast.raw"));
    const QString capture = port->captureName();
    ASSERT_TRUE(QFile::exists(capture));
    if (c.bytes) {
        ASSERT_TRUE(device->identify());
    }
    if (c.saved) {
        ASSERT_TRUE(device->saveRawCaptureAs(capture)); // what a save with the raw capture does
    }
    if (c.more) {
        ASSERT_TRUE(device->identify());
    }
    if (c.answer)
        scripted.answer(c.answer);

    device->disconnect();

    int questions = 0;
    for (const ShownMessage& message : scripted.messages())
        questions += message.text.startsWith(QStringLiteral("Raw data has been captured for "));
    EXPECT_EQ(questions, c.answer ? 1 : 0);
    EXPECT_EQ(scripted.unusedAnswers(), 0u);
    EXPECT_EQ(QFile::exists(capture), c.fileLeft);
    if (c.fileLeft && c.bytes) {
        EXPECT_TRUE(rawCaptureHoldsBytes(capture));
    }
    QFile::remove(capture);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisconnectCapture, ::testing::ValuesIn(captureCases),
    [](const ::testing::TestParamInfo<CaptureCase>& info) {
        std::string name;
        for (const char* p = info.param.title; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

// A Disconnect saves the unsaved records with the capture; a capture that
// could not move (a read-only file at its name) stays in the temporary
// folder, where the recovery finds it, although the records were saved.
TEST_F(DeviceOnSimulator, ADisconnectKeepsACaptureItsSaveCouldNotMove)
{
    TempFolder user;
    const QString rawTarget = user.filePath(QStringLiteral("run.raw"));
    ASSERT_TRUE(writeReadOnlyFile(rawTarget, "old"));
    ASSERT_TRUE(connectDevice());
    device->startRawCapture(QStringLiteral("NX0042"));
    const QString capture = port->captureName();
    ASSERT_TRUE(device->identify()); // bytes in the capture
    auto* set = new TestDataSet(QStringLiteral("NX0042"), QStringLiteral("A"), device.get());
    device->getDataSets()->add(set);
    set->addRecord(makeRecord());
    TDataSaveDialog::setPresenter([&](TDataSaveDialog& dialog) {
        dialog.setNormal(true);
        dialog.setTransposed(false);
        dialog.setFileName(user.filePath(QStringLiteral("run.dat")));
        return true;
    });
    scripted.answer(ButtonYes); // "Files with the base name of ... exist. Overwrite?"

    device->disconnect();
    TDataSaveDialog::setPresenter({});

    EXPECT_EQ(scripted.unusedAnswers(), 0u);
    EXPECT_TRUE(set->isSaved());
    EXPECT_TRUE(QFileInfo::exists(user.filePath(QStringLiteral("runA.DAT"))));
    EXPECT_EQ(readFile(rawTarget), "old");
    EXPECT_TRUE(QFileInfo::exists(capture)) << "the capture stays where the recovery looks";
    EXPECT_TRUE(rawCaptureHoldsBytes(capture));
    QFile::remove(capture);
}

// A device deleted while its Disconnect asks about the raw capture: the
// capture ends as the Disconnect would have ended it, every byte in the file
// and the file closed, and stays where the user keeps it: unanswered, the
// question neither discards nor moves it. A new device on the port then
// connects and captures.
TEST_F(DeviceOnSimulator, ADeviceDeletedInItsDisconnectsQuestionEndsItsCapture)
{
    TempFolder user;
    ASSERT_TRUE(connectDevice());
    const QString capture = user.filePath(QStringLiteral("cast.raw"));
    device->startRawCapture(capture);
    ASSERT_TRUE(device->identify()); // the instrument's bytes, captured
    ASSERT_TRUE(port->rawCaptureNeedsSaving());
    bool asked = false;
    scripted.whileShown = [&](const ShownMessage& message) {
        if (!message.text.startsWith(QStringLiteral("Raw data has been captured for ")))
            return;
        asked = true;
        EXPECT_TRUE(isHeldOpen(capture));
        device.reset();
    };
    device->disconnect();
    scripted.whileShown = nullptr;
    ASSERT_TRUE(asked);
    EXPECT_FALSE(port->isCapturing());
    EXPECT_FALSE(isHeldOpen(capture)) << "the capture file is closed";
    EXPECT_EQ(port->captureName(), capture);
    const QByteArray captured = readFile(capture);
    EXPECT_TRUE(captured.contains("Serial: NX0042") && captured.endsWith("Nereon>")) << captured.constData();
    EXPECT_FALSE(port->isOpen());

    device = std::make_unique<TestDevice>();
    device->setPort(port);
    ASSERT_TRUE(connectDevice()) << "the next Connect";
    device->startRawCapture(QStringLiteral("NX0042"));
    ASSERT_TRUE(device->identify());
    EXPECT_TRUE(rawCaptureHoldsBytes(port->captureName()));
    EXPECT_EQ(readFile(capture), captured) << "the kept capture is left alone";
    device->disconnect();
    EXPECT_FALSE(port->isCapturing());
}

// A device deleted while its Disconnect's save dialog is open: the save
// stops there, writes nothing, and the port is closed with its capture ended.
TEST_F(DeviceOnSimulator, ADeviceDeletedInItsDisconnectsSaveDialogStopsTheSave)
{
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "a file chosen" : "the dialog cancelled");
        TempFolder user;
        if (!device) {
            device = std::make_unique<TestDevice>();
            device->setPort(port);
        }
        ASSERT_TRUE(connectDevice());
        device->startRawCapture(QStringLiteral("NX0042"));
        ASSERT_TRUE(device->identify());
        auto* set = new TestDataSet(QStringLiteral("NX0042"), QStringLiteral("A"), device.get());
        device->getDataSets()->add(set);
        set->addRecord(makeRecord());
        TDataSaveDialog::setPresenter([&](TDataSaveDialog& dialog) {
            device.reset();
            dialog.setNormal(true);
            dialog.setFileName(user.filePath(QStringLiteral("run.dat")));
            return chosen;
        });
        device->disconnect();
        TDataSaveDialog::setPresenter({});
        EXPECT_EQ(device, nullptr) << "the save dialog was shown";
        EXPECT_FALSE(QFileInfo::exists(user.filePath(QStringLiteral("runA.DAT"))));
        EXPECT_FALSE(port->isOpen());
        EXPECT_FALSE(port->isCapturing());
    }
}

// The capture goes beside the saved data only when some of them could be
// written: beside none, it would be a lone file outside the temporary folder,
// taking the next bytes and lost to the recovery after a crash.
struct RawSaveCase {
    const char* title;
    bool transposed;        // the .DTT is chosen besides the .DAT
    bool normalRefused;     // the .DAT is a read-only file already there
    bool transposedRefused; // the .DTT is a read-only file already there
    bool moves;             // the capture goes to <name>.raw
};

const RawSaveCase rawSaveCases[] = {
    {"only the DAT chosen and refused", false, true, false, false},
    {"DAT and DTT chosen and refused", true, true, true, false},
    {"DAT written and DTT refused", true, false, true, true},
    {"DAT written", false, false, false, true},
};

void PrintTo(const RawSaveCase& c, std::ostream* os)
{
    *os << c.title;
}

class SaveWithCapture : public DeviceOnSimulator, public ::testing::WithParamInterface<RawSaveCase> { };

TEST_P(SaveWithCapture, MovesTheCaptureOnlyBesideWrittenData)
{
    const RawSaveCase& c = GetParam();
    TempFolder user;
    for (const auto& [refused, name] :
        {std::pair{c.normalRefused, "runA.DAT"}, {c.transposedRefused, "runA.DTT"}}) {
        if (!refused)
            continue;
        const QString file = user.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(writeFile(file, "old\r"));
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    }
    ASSERT_TRUE(connectDevice());
    device->startRawCapture(QStringLiteral("NX0042"));
    const QString capture = port->captureName();
    const QString target = user.filePath(QStringLiteral("run.raw"));

    TDataCollection sets(TDataCollection::Ownership::OwnsAll);
    auto* set = new TestDataSet(QStringLiteral("NX0042"), QStringLiteral("A"), device.get());
    sets.add(set);
    set->addRecord(makeRecord());
    TDataSaveDialog::setPresenter([&](TDataSaveDialog& dialog) {
        dialog.setNormal(true);
        dialog.setTransposed(c.transposed);
        dialog.setFileName(user.filePath(QStringLiteral("run.dat")));
        return true;
    });
    if (c.normalRefused || c.transposedRefused)
        scripted.answer(ButtonYes); // "Files with the base name of ... exist. Overwrite?"
    sets.save(true);
    TDataSaveDialog::setPresenter({});
    EXPECT_EQ(scripted.unusedAnswers(), 0u);

    ASSERT_TRUE(device->identify()); // bytes after the save
    port->stopRawCapture();
    EXPECT_EQ(port->captureName(), c.moves ? target : capture);
    EXPECT_EQ(QFileInfo::exists(target), c.moves);
    EXPECT_EQ(QFileInfo::exists(capture), !c.moves) << "a capture in the temporary folder moves";
    EXPECT_TRUE(rawCaptureHoldsBytes(port->captureName()));

    set->setSaved(true);
    sets.clear();
    QFile::remove(capture);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWithCapture, ::testing::ValuesIn(rawSaveCases),
    [](const ::testing::TestParamInfo<RawSaveCase>& info) {
        std::string name;
        for (const char* p = info.param.title; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

TEST(RawCaptureFile, OnlyAHeaderAndNothingAfterItHoldsNoBytes)
{
    TempFolder dir;
    struct Case {
        QByteArray content;
        bool holdsBytes;
    };
    const QByteArray header = "[Header]\rLumora Version= 1.1\rDevice Type=Nereon-5\rSerial=NX0042\r[Raw]\r";
    const Case cases[] = {
        {"", false},
        {header, false},
        {header + "x", true},
        {header + "\r[Raw]\r", true}, // bytes that happen to look like the marker
        {"raw bytes of another program", true},
        {header + QByteArray(5000, 'x'), true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(dir.filePath("a.raw"), c.content));
        EXPECT_EQ(rawCaptureHoldsBytes(dir.filePath("a.raw")), c.holdsBytes) << c.content.constData();
    }
    EXPECT_TRUE(rawCaptureHoldsBytes(dir.filePath("missing.raw"))); // unreadable: kept
}

} // namespace
