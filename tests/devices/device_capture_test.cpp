// What disconnecting leaves of a device's raw capture: in the temporary folder
// only what the user chose to keep; elsewhere, the user's file, always.
#include "DeviceFixture.h"

#include "base/Global.h"
#include "link/RawCaptureFile.h"
#include "support/TempFiles.h"

#include <QFile>

#include <cctype>
#include <ostream>
#include <string>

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
