// The whole program downloading the instrument's calibration file: once a
// download has left a good file (and its association), a later download of a
// file that does not load, after a restart, at connect or by the menu, is
// refused with one message, and the next Connect goes on with the good file.
// A second instrument whose file has the first's name keeps it apart from
// the first's; a download the user cancels at connect is told once.
#include "RoadFixture.h"

#include "support/PrintQString.h"

#include "base/ui/ProgressForm.h"
#include "nereon/Calibration.h"
#include "nereon/ChangeCalForm.h"
#include "nereon/NereonCal.h"

#include <QPushButton>

using namespace lumora;
using namespace lumora::test;

namespace {

class CalibrationDownloadRoad : public RoadFixture {
protected:
    static QString associated(const QString& serial = QStringLiteral("NX0042"))
    {
        return calibrationAssociations().getCalFile(QStringLiteral("Nereon"), serial);
    }

    const QString folder = QDir(getDataDir()).filePath(QStringLiteral("Nereon/Calibration"));
    const QString downloaded = folder + QStringLiteral("/NX0042.CAL");
};

TEST_F(CalibrationDownloadRoad, ADownloadThatDoesNotLoadKeepsTheFileAnEarlierDownloadLeft)
{
    const QByteArray good = readFile(calibrationFile);
    ASSERT_FALSE(good.isEmpty());
    nereon.putFile(QStringLiteral("NX0042.CAL"), good);

    // A new instrument, its calibration loaded from it as it connects.
    startProgram();
    connectThroughTheDialog(true);
    TNereon* device = instrument();
    ASSERT_TRUE(device && device->isConnected());
    ASSERT_EQ(associated(), downloaded);
    ASSERT_EQ(readFile(downloaded), good);
    EXPECT_EQ(scripted.shownSince(0), QStringList());

    // The program ends and starts again; the instrument's file no longer loads.
    desktop().close();
    forms.reset();
    nereon.putFile(QStringLiteral("NX0042.CAL"), QByteArray("[ID]\r\nNX0042\r\nnot a calibration\r\n"));
    startProgram();
    device = instrument();
    ASSERT_NE(device, nullptr);
    // Restoring connections at start-up is not chosen: the instrument waits
    // for the user's Connect.
    ASSERT_FALSE(device->isConnected());

    // Downloaded at connect, then once more by the menu, as a user who tries again.
    for (const bool atConnect : {true, false}) {
        SCOPED_TRACE(atConnect ? "at connect" : "by the menu");
        const std::size_t before = scripted.messages().size();
        if (atConnect) {
            clickIcon(*device);
            connectThroughTheDialog(true, desktop().Desktop_Connect);
        } else {
            scripted.answerText(QStringLiteral("NX0042.CAL")); // the name, as offered
            device->runMenuCommand(device->baseCommand(idLoadCalibrationFromInstrument));
        }
        ASSERT_TRUE(device->isConnected());
        EXPECT_EQ(scripted.shownSince(before),
            QStringList(QStringLiteral("Error loading calibration file: NX0042.CAL")));
        EXPECT_EQ(readFile(downloaded), good);
        EXPECT_EQ(associated(), downloaded);
        EXPECT_EQ(
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList(QStringLiteral("NX0042.CAL")))
            << "nothing staged is left";
    }

    // The next Connect goes on with the earlier file, without a word; that
    // file loads as a program started afresh would read it.
    const std::size_t before = scripted.messages().size();
    disconnectAndReconnect(*device);
    ASSERT_TRUE(device->isConnected());
    auto* calibration
        = dynamic_cast<TNereonCal*>(calibrations().getCalibration(*device, QStringLiteral("NX0042")));
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->getCalibrationFile(), downloaded);
    EXPECT_EQ(calibration->getChannelCount(), 2);
    TNereonCal fresh(QStringLiteral("NX0042"));
    EXPECT_TRUE(fresh.loadFromFile(downloaded));
    EXPECT_EQ(scripted.shownSince(before), QStringList());
}

// Instruments of a kind often name their calibration files alike: the
// second one's download keeps the first's file and association as they
// were, and goes into a folder of its own serial, associated there.
TEST_F(CalibrationDownloadRoad, ASecondInstrumentsFileOfTheSameNameIsKeptApartFromTheFirsts)
{
    const QString shared = folder + QStringLiteral("/NXCAL.CAL");
    const QString apart = folder + QStringLiteral("/NX0043/NXCAL.CAL");
    const QByteArray first = readFile(calibrationFile);
    QByteArray second = first;
    second.replace("\r\nNX0042\r\n", "\r\nNX0043\r\n");
    ASSERT_NE(first, second);
    nereon.setCalSource("C:\\CAL\\NXCAL.CAL");
    nereon.putFile(QStringLiteral("NXCAL.CAL"), first);

    startProgram();
    connectThroughTheDialog(true);
    TNereon* device = instrument();
    ASSERT_TRUE(device && device->isConnected());
    ASSERT_EQ(associated(), shared);
    ASSERT_EQ(readFile(shared), first);

    OtherInstrument other;
    other.nereon.setCalSource("C:\\CAL\\NXCAL.CAL");
    other.nereon.putFile(QStringLiteral("NXCAL.CAL"), second);
    const std::size_t before = scripted.messages().size();
    connectThroughTheDialog(true, nullptr, QStringLiteral("Com8"));
    TNereon* secondDevice = nullptr;
    for (int i = 0; i < iconCollection->count(); ++i)
        if (auto* d = dynamic_cast<TNereon*>(iconCollection->at(i)); d && d != device)
            secondDevice = d;
    ASSERT_TRUE(secondDevice && secondDevice->isConnected());
    EXPECT_EQ(scripted.shownSince(before), QStringList());
    EXPECT_EQ(readFile(shared), first) << "the first instrument's file";
    EXPECT_EQ(associated(), shared) << "the first instrument's association";
    EXPECT_EQ(associated(QStringLiteral("NX0043")), apart);
    EXPECT_EQ(readFile(apart), second);
    TCalibration* secondCalibration = calibrations().getCalibration(*secondDevice, QStringLiteral("NX0043"));
    ASSERT_NE(secondCalibration, nullptr);
    EXPECT_EQ(secondCalibration->getCalibrationFile(), apart);

    // The first's next Connect goes on with its own file, which loads
    // without a word, as a program started afresh would read it.
    disconnectAndReconnect(*device);
    ASSERT_TRUE(device->isConnected());
    TCalibration* calibration = calibrations().getCalibration(*device, QStringLiteral("NX0042"));
    ASSERT_NE(calibration, nullptr);
    EXPECT_EQ(calibration->getCalibrationFile(), shared);
    TNereonCal fresh(QStringLiteral("NX0042"));
    EXPECT_TRUE(fresh.loadFromFile(associated()));
    EXPECT_EQ(scripted.shownSince(before), QStringList()) << "no serial complaint";
}

// Cancel in the progress window of the download that the connect dialog
// started: one box says so, naming the file, and the instrument stays
// connected without asking for a calibration file on top. Whichever sees the
// Cancel first, the download's wait or the receiver at the next block (on a
// fast line mostly the receiver, on a slow one mostly the wait), it ends as
// cancelled, never as a download that failed.
class CancelledDownloadAtConnect : public CalibrationDownloadRoad,
                                   public ::testing::WithParamInterface<int> { };

TEST_P(CancelledDownloadAtConnect, IsToldInOneBoxNamingTheFile)
{
    // A fresh instrument: no calibration of it is associated yet.
    defaultCalAssociations().write({{QStringLiteral("Nereon"), QStringLiteral("NX0042"), QString()}}, {});
    ASSERT_EQ(associated(), QString());
    QByteArray padded = readFile(calibrationFile);
    while (padded.size() < 40000)
        padded += "; padding of a long calibration file\r\n";
    nereon.putFile(QStringLiteral("NX0042.CAL"), padded);
    nereon.setBlockInterval(GetParam()); // the line's pace: the user has time to cancel

    startProgram();
    int blocksAtClick = 0;
    when([this] { return ProgressForm && ProgressForm->isVisible() && nereon.ymodemBlocksSent() >= 2; },
        [this, &blocksAtClick] {
            blocksAtClick = nereon.ymodemBlocksSent();
            QTest::mouseClick(ProgressForm->Button_Cancel, Qt::LeftButton);
        });
    connectThroughTheDialog(true);
    ASSERT_GT(blocksAtClick, 0) << "the download was under way when the user cancelled it";
    TNereon* device = instrument();
    ASSERT_TRUE(device && device->isConnected());
    const QStringList told = scripted.shownSince(0);
    ASSERT_EQ(told.size(), 1) << qPrintable(told.join(QStringLiteral(" | ")));
    EXPECT_EQ(told[0], QStringLiteral("Download of ") + downloaded + QStringLiteral(" cancelled."));
    EXPECT_EQ(associated(), QString());
    EXPECT_EQ(QDir(folder).entryList(
                  {QStringLiteral(".*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList())
        << "nothing of the download is left";
    const QByteArray heard = sim.received();
    EXPECT_TRUE(heard.mid(heard.lastIndexOf("YS ")).contains(QByteArray(2, '\x18')))
        << "the instrument's send was cancelled by its protocol";
}

INSTANTIATE_TEST_SUITE_P(LinePaces, CancelledDownloadAtConnect, ::testing::Values(10, 100, 400),
    [](const ::testing::TestParamInfo<int>& info) {
        return "BlocksEvery" + std::to_string(info.param) + "ms";
    });

} // namespace
