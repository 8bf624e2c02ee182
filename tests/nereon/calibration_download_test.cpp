// The instrument's calibration file downloaded over the one an earlier
// download left (and associated) at the same path, by the menu and at
// connect: it takes the file's place only when it loads. A file that another
// instrument's association names is never its place.
#include "NereonFixture.h"

#include "base/Progress.h"
#include "nereon/ChangeCalForm.h"
#include "nereon/NereonCal.h"
#include "support/PrintQString.h"
#include "support/TempFiles.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString smallCal = QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal");

// The test calibration with channel A's scale changed, so that each file that
// loads is told from the others by what the calibration holds.
QByteArray calibrationScaled(int scale)
{
    QByteArray bytes = readFile(smallCal);
    bytes.replace("uW/cm^2/nm\r\n2.0\r\n", "uW/cm^2/nm\r\n" + QByteArray::number(scale) + ".0\r\n");
    return bytes;
}

// Channel A's scale in the loaded calibration of NX0042 read from `file`; 0 when none is loaded.
float loadedScale(const QString& file)
{
    for (int i = 0; i < calibrations().count(); ++i) {
        auto* cal = dynamic_cast<TNereonCal*>(calibrations().at(i));
        if (cal && cal->getSerial() == QLatin1String("NX0042") && cal->getCalibrationFile() == file)
            return cal->getChannel(0) ? cal->getChannel(0)->scale : 0;
    }
    return 0;
}

enum class Road { Menu, Connect };
enum class Sent { Loads, DoesNotLoad, Cancelled, OntoAReadOnlyFile };

TEST_F(NereonOnSimulator, ADownloadReplacesTheCalibrationOnlyWithOneThatLoads)
{
    const struct {
        const char* what;
        Road road;
        Sent sent;
    } rows[] = {
        {"a file that loads, by the menu", Road::Menu, Sent::Loads},
        {"a file that does not load, by the menu", Road::Menu, Sent::DoesNotLoad},
        {"a file that does not load, at connect", Road::Connect, Sent::DoesNotLoad},
        {"a download cancelled, by the menu", Road::Menu, Sent::Cancelled},
        {"a file that loads onto a read-only file, at connect", Road::Connect, Sent::OntoAReadOnlyFile},
        {"a file that loads, at connect", Road::Connect, Sent::Loads},
        {"a file that loads, by the menu, once more", Road::Menu, Sent::Loads},
    };
    const QString type = QStringLiteral("Nereon");
    const QString serial = QStringLiteral("NX0042");
    const QString folder = testDataDir() + QStringLiteral("/Nereon/Calibration");
    const QString path = folder + QStringLiteral("/NX0042.CAL");
    // The associations and the calibration list the program keeps.
    setCalibrationAssociations(nullptr);
    // What an earlier download left: the file, associated and loaded.
    ASSERT_TRUE(writeFile(path, calibrationScaled(2)));
    ASSERT_TRUE(defaultCalAssociations().setCalAssociation(type, serial, path));
    ASSERT_EQ(loadedScale(path), 2.0f);
    ASSERT_TRUE(connectAndIdentify());

    int scale = 2;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray before = readFile(path);
        const int scaleBefore = scale;
        const bool loads = row.sent == Sent::Loads || row.sent == Sent::OntoAReadOnlyFile;
        const QByteArray sent = loads     ? calibrationScaled(++scale)
            : row.sent == Sent::Cancelled ? calibrationScaled(99)
                                          : QByteArray("[ID]\r\nNX0042\r\n");
        nereon.putFile(QStringLiteral("NX0042.CAL"), sent);
        if (row.sent == Sent::Cancelled) {
            nereon.stallYModemAfter(2);
            whenever([&] { return nereon.yModemStalled(); }, [] { progressWindow().cancel(); });
        }
        if (row.sent == Sent::OntoAReadOnlyFile) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        }
        const std::size_t boxesBefore = scripted.messages().size();

        if (row.road == Road::Menu) {
            scripted.answerText(QStringLiteral("NX0042.CAL")); // the name, as offered
            device->runMenuCommand(device->baseCommand(idLoadCalibrationFromInstrument));
        } else {
            device->initialize(true, true); // as the connect dialog does with its box ticked
        }
        nereon.stallYModemAfter(0);
        ::chmod(QFile::encodeName(path).constData(), 0644);

        QStringList told;
        for (std::size_t i = boxesBefore; i < scripted.messages().size(); ++i)
            told << scripted.messages()[i].text;
        const bool replaced = row.sent == Sent::Loads;
        EXPECT_EQ(readFile(path), replaced ? sent : before) << "the file at the associated path";
        EXPECT_EQ(calibrationAssociations().getCalFile(type, serial), path);
        if (!replaced)
            scale = scaleBefore;
        EXPECT_EQ(loadedScale(path), float(scale)) << "what the instrument's calibration holds";
        EXPECT_EQ(
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList(QStringLiteral("NX0042.CAL")))
            << "nothing staged is left";
        EXPECT_EQ(QDir(device->xyModem->directory()), QDir(folder)) << "where the next receive starts";
        EXPECT_EQ(device->xyModem->fileName(), path);
        switch (row.sent) {
        case Sent::Loads:
            EXPECT_EQ(told, QStringList());
            break;
        case Sent::DoesNotLoad:
            EXPECT_EQ(told, QStringList(QStringLiteral("Error loading calibration file: NX0042.CAL")));
            break;
        case Sent::Cancelled:
            ASSERT_EQ(told.size(), 1) << qPrintable(told.join(QStringLiteral(" | ")));
            EXPECT_TRUE(told[0].startsWith(QStringLiteral("Download of "))) << qPrintable(told[0]);
            break;
        case Sent::OntoAReadOnlyFile:
            ASSERT_EQ(told.size(), 1) << qPrintable(told.join(QStringLiteral(" | ")));
            EXPECT_TRUE(told[0].contains(path)) << qPrintable(told[0]);
            break;
        }
    }
}

// Another instrument's association names the file the download would
// replace: that file and association stay as they were, and this
// instrument's calibration goes into a folder of its serial's name; when
// that file too is another's, nothing is downloaded, and one box says why.
TEST_F(NereonOnSimulator, AFileAnotherInstrumentsAssociationNamesIsNotReplaced)
{
    const QString type = QStringLiteral("Nereon");
    const QString folder = testDataDir() + QStringLiteral("/Nereon/Calibration");
    const QString shared = folder + QStringLiteral("/NXCAL.CAL");
    const QString apart = folder + QStringLiteral("/NX0042/NXCAL.CAL");
    struct Claim {
        QString serial;
        QString file;
    };
    const struct {
        const char* what;
        std::vector<Claim> claims; // other instruments' associations
        QString target;            // empty: refused
    } rows[] = {
        {"no other instrument's", {}, shared},
        {"another instrument's", {{QStringLiteral("NX0041"), shared}}, apart},
        {"another instrument's, its name spelled otherwise",
            {{QStringLiteral("NX0041"), folder + QStringLiteral("/../Calibration/./NXCAL.CAL")}}, apart},
        {"another instrument's, and the file apart a third's",
            {{QStringLiteral("NX0041"), shared}, {QStringLiteral("NX0040"), apart}}, QString()},
    };
    setCalibrationAssociations(nullptr);
    TCalAssociations& store = defaultCalAssociations();
    const QByteArray sent = readFile(smallCal);
    nereon.setCalSource("C:\\CAL\\NXCAL.CAL");
    nereon.putFile(QStringLiteral("NXCAL.CAL"), sent);
    ASSERT_TRUE(connectAndIdentify());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        store.write({{type, QStringLiteral("NX0040"), {}}, {type, QStringLiteral("NX0041"), {}},
                        {type, QStringLiteral("NX0042"), {}}},
            {});
        QFile::remove(shared);
        QFile::remove(apart);
        for (const Claim& claim : row.claims) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(claim.file).absolutePath()));
            ASSERT_TRUE(writeFile(claim.file, "the calibration of " + claim.serial.toLatin1()));
            store.write({}, {{type, claim.serial, claim.file}});
        }
        const std::size_t boxesBefore = scripted.messages().size();

        scripted.answerText(QStringLiteral("NXCAL.CAL")); // the name, as offered
        device->runMenuCommand(device->baseCommand(idLoadCalibrationFromInstrument));

        QStringList told;
        for (std::size_t i = boxesBefore; i < scripted.messages().size(); ++i)
            told << scripted.messages()[i].text;
        for (const Claim& claim : row.claims) {
            EXPECT_EQ(readFile(claim.file), "the calibration of " + claim.serial.toLatin1());
            EXPECT_EQ(store.getCalFile(type, claim.serial), claim.file);
        }
        EXPECT_EQ(store.getCalFile(type, QStringLiteral("NX0042")), row.target);
        if (row.target.isEmpty()) {
            ASSERT_EQ(told.size(), 1) << qPrintable(told.join(QStringLiteral(" | ")));
            EXPECT_TRUE(told[0].startsWith(QStringLiteral("The calibration file ") + folder
                + QStringLiteral("/NXCAL.CAL is another instrument's calibration")))
                << qPrintable(told[0]);
        } else {
            EXPECT_EQ(told, QStringList());
            EXPECT_EQ(readFile(row.target), sent);
        }
        EXPECT_EQ(QDir(folder).entryList(
                      {QStringLiteral(".*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList())
            << "nothing staged is left";
    }
}

} // namespace
