// The calibration list (finding, loading, reloading and re-processing) and the
// associations of calibration files in the settings store.
#include "../support/PrintQString.h"
#include "../support/ScriptedDialogs.h"
#include "../support/WatchedFifo.h"
#include "data/DataClasses.h"
#include "nereon/ChangeCalForm.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include "tests/support/FakeDataDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumora;

namespace {

// Tests copy this file into the temporary folder instead of using it in place, so each association
// names a file the test owns; its channel A scale line and its NX0042 serial line are what the
// helpers below rewrite.
const QString smallCal = QStringLiteral(LUMORA_TEST_DATA_DIR "/small.cal");

// A Nereon-like device: makes a TNereonCal and loads the file into it.
class FakeDevice : public ICalibrationSource {
public:
    QString getDeviceType() const override { return QStringLiteral("Nereon"); }
    // Returns null whenever loadFromFile fails, and the list turns that null into an "Error
    // loading calibration file: " box, as UnreadableFileIsReported expects.
    std::unique_ptr<TCalibration> loadCalibration(const QString& fileName, const QString& serial) override
    {
        auto calibration = std::make_unique<TNereonCal>(serial);
        if (!calibration->loadFromFile(fileName))
            return nullptr;
        return calibration;
    }
};

// Associations in memory; the picker answers from a script.
class FakeAssociations : public ICalibrationAssociations {
public:
    // The key is type and serial upper-cased and joined by '/', so ("Nereon", "nx0042") reads
    // "NEREON/NX0042"; a key never set gives an empty QString.
    QString getCalFile(const QString& type, const QString& serial) override
    {
        return files.value(type.toUpper() + QLatin1Char('/') + serial.toUpper());
    }
    // Every call counts as one picker run. With no scripted pick it acts as a cancel and returns
    // `current` unchanged; otherwise it stores the pick under the same key, so a later getCalFile
    // finds it.
    QString selectCalFile(const QString& type, const QString& serial, const QString& current) override
    {
        ++pickerRuns;
        if (pick.isEmpty())
            return current;
        files[type.toUpper() + QLatin1Char('/') + serial.toUpper()] = pick;
        return pick;
    }
    QHash<QString, QString> files;
    QString pick;
    int pickerRuns = 0;
};

// Eight raw channel A counts multiplied by `scale`, so rawRecord(2) holds exactly twice the values
// of rawRecord(1).
TNXRecord* rawRecord(float scale)
{
    TNXRecord* record = newRecord(true);
    record->channel = 'A';
    record->firstPix = 1;
    record->pixInc = 1;
    record->process = 0;
    record->intTime = 100;
    record->pointCount = 8;
    // The arrays must exist before the loop writes values[0] to values[7].
    allocRecordArrays(record, 8, 8);
    const float raw[] = {100, 104, 1100, 1180, 1300, 5000, 1500, 1600};
    for (int i = 0; i < 8; ++i)
        record->values[i] = raw[i] * scale;
    return record;
}

// SetUp installs the fake associations and this fixture's data collection as the program-wide
// ones; TearDown removes both, so no later test sees them.
class CalibrationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setCalibrationAssociations(&associations);
        dataCollection = &sets;
    }
    void TearDown() override
    {
        // The collection owns its data sets, so clearing it here drops them before the global
        // pointer to it is reset.
        sets.clear();
        dataCollection = nullptr;
        setCalibrationAssociations(nullptr);
    }
    // Returns the path even when the open fails; only the EXPECT records the failure.
    QString write(const QByteArray& content, const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    QString copyOfSmall(const QString& name)
    {
        QFile source(smallCal);
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        return write(source.readAll(), name);
    }

    // Members are built in declaration order, so `dialogs` exists before `guard` takes a reference
    // to it.
    QTemporaryDir dir;
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    FakeAssociations associations;
    FakeDevice device;
    // The fixture's own list, separate from the program-wide calibrations() that the association
    // tests use.
    TCalibrations list;
    TDataCollection sets{TDataCollection::Ownership::OwnsAll};
};

TEST_F(CalibrationsTest, FindsLoadedCalibrationsAndLoadsNewAssociations)
{
    const QString first = copyOfSmall(QStringLiteral("first.cal"));
    const QString second = copyOfSmall(QStringLiteral("second.cal"));
    associations.files[QStringLiteral("NEREON/NX0042")] = first;

    TCalibration* a = list.getCalibration(device, QStringLiteral("NX0042"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(list.getCalibration(device, QStringLiteral("nx0042")), a) << "serials compare without case";
    EXPECT_EQ(list.count(), 1);

    // Once the association names another file, the calibration from first.cal no longer answers
    // for NX0042, so a second one is loaded beside it and the count goes from 1 to 2.
    associations.files[QStringLiteral("NEREON/NX0042")] = second;
    TCalibration* b = list.getCalibration(device, QStringLiteral("NX0042"));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(b->getCalibrationFile(), second);
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(CalibrationsTest, WithoutAssociationTheUserIsAskedAndCancelGivesNull)
{
    // No association exists and no pick is scripted, so the picker runs once, gives back the empty
    // current name and the lookup fails.
    EXPECT_EQ(list.getCalibration(device, QStringLiteral("NX7")), nullptr);
    EXPECT_EQ(associations.pickerRuns, 1);
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Must select a calibration file for Nereon #NX7"));
    // The file name in this box is empty, which leaves two spaces after the colon.
    EXPECT_EQ(dialogs.messages()[1].text, QStringLiteral("Calibration file:  does not exist"));

    // With a pick scripted, the same call now loads the picked copy.
    associations.pick = copyOfSmall(QStringLiteral("picked.cal"));
    EXPECT_NE(list.getCalibration(device, QStringLiteral("NX7")), nullptr);
}

TEST_F(CalibrationsTest, UnreadableFileIsReported)
{
    associations.files[QStringLiteral("NEREON/NX0042")]
        = write("no sections here\n", QStringLiteral("bad.cal"));
    // The file has no sections, so loading fails: null, one box naming the file, and nothing added
    // to the list.
    EXPECT_EQ(list.getCalibration(device, QStringLiteral("NX0042")), nullptr);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
        QStringLiteral("Error loading calibration file: ") + dir.filePath("bad.cal"));
    EXPECT_EQ(list.count(), 0);
}

TEST_F(CalibrationsTest, BrokenReloadKeepsTheOldCalibrationAndItsData)
{
    const QString good = copyOfSmall(QStringLiteral("good.cal"));
    associations.files[QStringLiteral("NEREON/NX0042")] = good;
    auto* cal = static_cast<TNereonCal*>(list.getCalibration(device, QStringLiteral("NX0042")));
    ASSERT_NE(cal, nullptr);
    auto* set = new TNXDataSet(QStringLiteral("NX0042"), QStringLiteral("A"), QString(), QString(),
        QStringLiteral("NX0042"), 0, nullptr, cal, nullptr);
    sets.add(set);
    set->addRecord(rawRecord(1));
    // Raw count 1100 processed with channel A scale 2.0 gives the pinned value; the reload below
    // is checked against it.
    const float before = static_cast<const TNXRecord*>(set->getProcessedRecord(0))->values[2];
    EXPECT_EQ(before, 6.4099016189575195f);

    const QString broken = write("[ID]\nNX0042\n[A]\ntruncated\n", QStringLiteral("broken.cal"));
    // The truncated [A] section makes the reload fail, so the old calibration keeps its file, both
    // channels and the already processed data.
    list.recalibrate(QStringLiteral("NX0042"), broken);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Error loading calibration file: ") + broken);
    EXPECT_EQ(cal->getCalibrationFile(), good);
    EXPECT_EQ(cal->getChannelCount(), 2);
    EXPECT_EQ(static_cast<const TNXRecord*>(set->getProcessedRecord(0))->values[2], before);

    // A good file with responsivities doubled reloads in place and re-processes.
    QFile source(smallCal);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray doubled = source.readAll();
    doubled.replace("uW/cm^2/nm\r\n2.0\r\n", "uW/cm^2/nm\r\n4.0\r\n");
    // The lower-case serial still finds the calibration; the scale goes from 2.0 to 4.0, and
    // re-processing doubles values[2] exactly.
    list.recalibrate(QStringLiteral("nx0042"), write(doubled, QStringLiteral("doubled.cal")));
    EXPECT_EQ(static_cast<const TNXRecord*>(set->getProcessedRecord(0))->values[2], 2 * before);
    // A successful reload adds no box of its own.
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(CalibrationsTest, TrimmedDataSetIsReportedOnceAndKeptAsItWas)
{
    associations.files[QStringLiteral("NEREON/NX0042")] = copyOfSmall(QStringLiteral("good.cal"));
    TCalibration* cal = list.getCalibration(device, QStringLiteral("NX0042"));
    // The two trimmed sets get this device; the complete set has none.
    test::FakeDataDevice limited = test::memoryOnlyDevice(1);
    auto* complete = new TNXDataSet(QStringLiteral("NX0042"), QStringLiteral("A"), QString(), QString(),
        QStringLiteral("NX0042"), 0, nullptr, cal, nullptr);
    auto* trimmed = new TNXDataSet(QStringLiteral("NX0042"), QStringLiteral("B"), QString(), QString(),
        QStringLiteral("NX0042"), 0, nullptr, cal, &limited);
    auto* trimmed2 = new TNXDataSet(QStringLiteral("NX0042"), QStringLiteral("C"), QString(), QString(),
        QStringLiteral("NX0042"), 0, nullptr, cal, &limited);
    sets.add(complete);
    sets.add(trimmed);
    sets.add(trimmed2);
    complete->addRecord(rawRecord(1));
    // Two records each on the limited device; the assert confirms each set is rolling before the
    // recalibration.
    for (TNXDataSet* set : {trimmed, trimmed2}) {
        set->addRecord(rawRecord(1));
        set->addRecord(rawRecord(2));
        ASSERT_TRUE(set->isRolling());
    }
    const float kept = static_cast<const TNXRecord*>(trimmed->getProcessedRecord(0))->values[2];

    list.recalibrate(QStringLiteral("NX0042"), copyOfSmall(QStringLiteral("again.cal")));
    // Two trimmed sets but one box: the refusal is reported once for the whole recalibration.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
        QStringLiteral("Could not recalibrate live data because \r\nnot all live data is in memory."));
    EXPECT_EQ(static_cast<const TNXRecord*>(trimmed->getProcessedRecord(0))->values[2], kept);
    // Cleared here because the sets hold a pointer to the local `limited`, which is destroyed at
    // the end of this body, before TearDown would clear them.
    sets.clear();
}

// ---------------------------------------------------------------------------

class AssociationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument 1 overwrites any value already set, so both settings stores land in
        // this test's temporary folder.
        setenv("LUMORA_SETTINGS_FILE", dir.filePath(QStringLiteral("user.ini")).toLocal8Bit().constData(), 1);
        setenv("LUMORA_MACHINE_SETTINGS_FILE",
            dir.filePath(QStringLiteral("machine.ini")).toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        // Unset so that later tests do not read this test's settings files.
        unsetenv("LUMORA_SETTINGS_FILE");
        unsetenv("LUMORA_MACHINE_SETTINGS_FILE");
    }

    // The test calibration written for `serial`, so that loading it asks nothing.
    QString calibrationOf(const QString& serial, const QString& name)
    {
        QFile source(smallCal);
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Rewrites the serial line, so the loaded calibration's serial matches the instrument it
        // is associated with.
        file.write(source.readAll().replace("\r\nNX0042\r\n", "\r\n" + serial.toLatin1() + "\r\n"));
        return path;
    }

    QTemporaryDir dir;
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    // Constructed before SetUp sets the settings variables.
    TCalAssociations store;
};

TEST_F(AssociationsTest, KeyComponentsAreEscaped)
{
    const QString awkward = QStringLiteral("A\\B/C[D]=E;F\r\nG%H");
    // The awkward string holds each key character the loop below checks; a hyphen and a space are
    // allowed.
    EXPECT_FALSE(TCalAssociations::isValidKeyComponent(awkward));
    EXPECT_TRUE(TCalAssociations::isValidKeyComponent(QStringLiteral("NX-0042 b")));
    const QString escaped = TCalAssociations::escapeKeyComponent(awkward);
    for (const char c : {'\\', '/', '[', ']', '=', ';', '\r', '\n'})
        EXPECT_FALSE(escaped.contains(QLatin1Char(c))) << c;
    EXPECT_EQ(TCalAssociations::unescapeKeyComponent(escaped), awkward);

    store.write({},
        {{QStringLiteral("Nereon"), awkward, QStringLiteral("/cal/x.cal")},
            {QStringLiteral("Nereon"), QStringLiteral("A"), QStringLiteral("/cal/a.cal")}});
    EXPECT_EQ(store.getCalFile(QStringLiteral("Nereon"), awkward), QStringLiteral("/cal/x.cal"));
    EXPECT_EQ(store.getCalFile(QStringLiteral("Nereon"), QStringLiteral("A")), QStringLiteral("/cal/a.cal"));
    // Both associations come back, the awkward one unescaped.
    const QList<TCalAssociation> all = store.readAll();
    ASSERT_EQ(all.size(), 2);
    // The order of readAll is not relied on, hence the sort.
    QStringList serials{all[0].serial, all[1].serial};
    serials.sort();
    EXPECT_EQ(serials, QStringList({QStringLiteral("A"), awkward}));
}

TEST_F(AssociationsTest, ListingDeletingAndTheMachineFallback)
{
    // Only the machine has associations: they are read from there.
    QFile machine(dir.filePath(QStringLiteral("machine.ini")));
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
    machine.write("[\\SOFTWARE\\Tervane\\Lumora\\Calibrations\\Nereon\\NX1]\nCalFile=sz:/cal/one.cal\n"
                  "[\\SOFTWARE\\Tervane\\Lumora\\Calibrations\\Nereon\\NX2]\nCalFile=sz:/cal/two.cal\n"
                  "[\\SOFTWARE\\Tervane\\Lumora\\Calibrations\\Other\\O1]\nCalFile=sz:/cal/o1.cal\n"
                  "[\\SOFTWARE\\Tervane\\Lumora\\Calibrations\\Other\\O2]\nCalFile=sz:/cal/o2.cal\n");
    machine.close();
    // Found in the machine file although the serial is given in lower case.
    EXPECT_EQ(
        store.getCalFile(QStringLiteral("Nereon"), QStringLiteral("nx2")), QStringLiteral("/cal/two.cal"));

    TCalAssociationList list(store);
    list.load();
    ASSERT_EQ(list.count(), 4);
    // Delete both of "Other", then OK: written for the user, the type key gone.
    for (int i = list.count() - 1; i >= 0; --i)
        if (list.items()[i].deviceType == QLatin1String("Other"))
            list.remove(i);
    // After commit only Nereon's two remain, so 2 and no Other file.
    list.commit();
    EXPECT_EQ(store.readAll().size(), 2);
    EXPECT_EQ(store.getCalFile(QStringLiteral("Other"), QStringLiteral("O1")), QString());
}

TEST_F(AssociationsTest, DeletingEveryUserAssociationKeepsTheUserListEmpty)
{
    QFile machine(dir.filePath(QStringLiteral("machine.ini")));
    ASSERT_TRUE(machine.open(QIODevice::WriteOnly));
    machine.write("[\\SOFTWARE\\Tervane\\Lumora\\Calibrations\\Nereon\\NX1]\nCalFile=sz:/cal/machine.cal\n");
    machine.close();
    // A user association for NX1 exists beside the machine one and wins the lookup.
    store.write({}, {{QStringLiteral("Nereon"), QStringLiteral("NX1"), QStringLiteral("/cal/user.cal")}});
    EXPECT_EQ(
        store.getCalFile(QStringLiteral("Nereon"), QStringLiteral("NX1")), QStringLiteral("/cal/user.cal"));

    TCalAssociationList list(store);
    list.load();
    ASSERT_EQ(list.count(), 1);
    list.remove(0);
    // The user list is written empty; the machine's NX1 must not be read in its place.
    list.commit();
    EXPECT_TRUE(store.readAll().isEmpty()) << "the machine's associations must not come back";
    EXPECT_EQ(store.getCalFile(QStringLiteral("Nereon"), QStringLiteral("NX1")), QString());

    // The same holds after the dialog shows again.
    list.load();
    EXPECT_EQ(list.count(), 0);
}

TEST_F(AssociationsTest, EditingAsksForTypeAndSerialAndRefusesKeyCharacters)
{
    const QString calFile = calibrationOf(QStringLiteral("NX1"), QStringLiteral("picked.cal"));
    TCalAssociationList list(store);
    list.load();
    // The second answer holds a backslash and is refused with one box, so the third answer is
    // asked for.
    QStringList answers = {QStringLiteral("Nereon"), QStringLiteral("NX\\1"), QStringLiteral("NX1")};
    // Returns false once the answers run out, as a cancelled prompt would.
    auto ask = [&](const QString&, const QString&, QString& text) {
        if (answers.isEmpty())
            return false;
        text = answers.takeFirst();
        return true;
    };
    // Scripts the single file picker answer; the second add below has none, so its picker cancels.
    dialogs.answerOpen({calFile});
    EXPECT_TRUE(list.add(ask));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.items()[0].serial, QStringLiteral("NX1"));
    EXPECT_EQ(list.items()[0].calFile, calFile);
    ASSERT_EQ(dialogs.messages().size(), 1u) << "the serial with a backslash was refused";
    EXPECT_EQ(
        dialogs.fileRequests().back().caption, QStringLiteral("Select Calibration File for Nereon #NX1"));
    // Picking stores the association at once.
    EXPECT_EQ(store.getCalFile(QStringLiteral("Nereon"), QStringLiteral("NX1")), calFile);

    // Adding and cancelling the picker leaves no new row.
    answers = {QStringLiteral("Nereon"), QStringLiteral("NX2")};
    EXPECT_FALSE(list.add(ask));
    EXPECT_EQ(list.count(), 1);
}

// A file that does not load never becomes an instrument's calibration, by
// the menu or in the association list: the association stays as it was and
// the user is told once. A file that loads is associated and recalibrates.
TEST_F(AssociationsTest, OnlyAFileThatLoadsIsAssociated)
{
    // Fifo stands for a named pipe that must never be read; NotACalibration has no sections; Good
    // is the test calibration written for the serial.
    enum class Pick { Fifo, NotACalibration, Good };
    const struct {
        const char* what;
        Pick pick;
        bool earlier; // a good file was associated before
    } cases[] = {
        {"a FIFO, nothing before", Pick::Fifo, false},
        {"a FIFO, a good file before", Pick::Fifo, true},
        {"not a calibration file, nothing before", Pick::NotACalibration, false},
        {"not a calibration file, a good file before", Pick::NotACalibration, true},
        {"a good file, a good file before", Pick::Good, true},
    };
    const QString type = QStringLiteral("Nereon");
    // Collects every calibration in the program-wide list with this serial, to check it was loaded
    // exactly once.
    const auto loadedOf = [](const QString& serial) {
        QList<const TCalibration*> found;
        for (int i = 0; i < calibrations().count(); ++i)
            if (calibrations().at(i)->getSerial() == serial)
                found << calibrations().at(i);
        return found;
    };
    int n = 0;
    // Two roads times five cases give ten serials, n running 0 to 9, so NX90 to NX99.
    for (const bool byMenu : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (byMenu ? ", by the menu" : ", in the list"));
            // A serial of its own: the calibrations loaded live as long as the program.
            const QString serial = QStringLiteral("NX9%1").arg(n++);
            QString earlier;
            if (c.earlier) {
                earlier = calibrationOf(serial, serial + QStringLiteral("_old.cal"));
                ASSERT_TRUE(store.setCalAssociation(type, serial, earlier));
            }
            const QString name = serial + QStringLiteral("_new.cal");
            const QString picked = dir.filePath(name);
            std::unique_ptr<test::WatchedFifo> fifo;
            // The final check confirms nothing opened the pipe for reading.
            if (c.pick == Pick::Fifo) {
                fifo = std::make_unique<test::WatchedFifo>(picked);
                ASSERT_TRUE(fifo->isMade());
            } else if (c.pick == Pick::NotACalibration) {
                QFile file(picked);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("no sections here\n");
            } else {
                calibrationOf(serial, name);
            }
            const std::size_t before = dialogs.messages().size();

            dialogs.answerOpen({picked});
            TCalAssociationList list(store);
            list.load();
            // Three roads: the menu's picker; editing the existing row when one was associated
            // before; adding a row otherwise, since there is none to edit.
            if (byMenu) {
                FakeDevice device;
                calibrations().selectCalFile(device, serial);
            } else if (c.earlier) {
                int index = -1;
                for (int i = 0; i < list.count(); ++i)
                    if (list.items()[i].serial == serial)
                        index = i;
                ASSERT_GE(index, 0);
                list.edit(index, {});
            } else {
                // Answers the type prompt, then the serial prompt.
                QStringList answers{type, serial};
                list.add([&](const QString&, const QString&, QString& text) {
                    text = answers.takeFirst();
                    return true;
                });
            }

            const bool loads = c.pick == Pick::Good;
            // A pick that does not load leaves the earlier file, which is empty when nothing was
            // associated: then nothing is loaded and the size check expects 0.
            const QString expected = loads ? picked : earlier;
            EXPECT_EQ(store.getCalFile(type, serial), expected);
            if (!byMenu) {
                QString shown;
                for (const TCalAssociation& entry : list.items())
                    if (entry.serial == serial)
                        shown = entry.calFile;
                EXPECT_EQ(shown, expected) << "the list's entry";
            }
            QStringList told;
            for (std::size_t i = before; i < dialogs.messages().size(); ++i)
                told << dialogs.messages()[i].text;
            // One box naming the picked file when it fails to load, none when it loads.
            EXPECT_EQ(told,
                loads ? QStringList()
                      : QStringList(QStringLiteral("Error loading calibration file: ") + picked));
            // Loaded once, from the file associated now (none for nothing associated).
            const QList<const TCalibration*> loaded = loadedOf(serial);
            // Exactly one calibration for the serial when something is associated, never a second
            // one for the rejected pick.
            ASSERT_EQ(loaded.size(), expected.isEmpty() ? 0 : 1);
            if (!loaded.isEmpty()) {
                EXPECT_EQ(loaded[0]->getCalibrationFile(), expected);
            }
            if (fifo) {
                EXPECT_FALSE(fifo->wasOpenedForReading());
            }
        }
    }
}

// Only a Nereon's files are read as Nereon calibrations: a file associated
// with a type this program has no calibrations of is stored as it is, unread,
// whether or not a Nereon of the same serial has its calibration loaded, and
// that calibration keeps what it had.
TEST_F(AssociationsTest, AnotherFamilysFileIsStoredUnread)
{
    for (const bool nereonLoaded : {false, true}) {
        SCOPED_TRACE(
            nereonLoaded ? "a Nereon calibration of the serial loaded" : "nothing of the serial loaded");
        // A serial of its own: the calibrations loaded live as long as the program.
        const QString serial = nereonLoaded ? QStringLiteral("ST8") : QStringLiteral("ST7");
        QString nereonFile;
        if (nereonLoaded) {
            nereonFile = calibrationOf(serial, QStringLiteral("nereon-st8.cal"));
            ASSERT_TRUE(store.setCalAssociation(QStringLiteral("Nereon"), serial, nereonFile));
        }
        const QString picked = dir.filePath(serial + QStringLiteral("-other.cal"));
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("another family's own layout\n");
        file.close();
        const std::size_t before = dialogs.messages().size();
        // Stored and reported as success without reading the file, and without any box.
        EXPECT_TRUE(store.setCalAssociation(QStringLiteral("Stellar"), serial, picked));
        EXPECT_EQ(store.getCalFile(QStringLiteral("Stellar"), serial), picked);
        EXPECT_EQ(dialogs.messages().size(), before);
        QList<const TCalibration*> loaded;
        for (int i = 0; i < calibrations().count(); ++i)
            if (calibrations().at(i)->getSerial() == serial)
                loaded << calibrations().at(i);
        // Only the Nereon calibration of ST8 may exist; none is made for the Stellar association.
        ASSERT_EQ(loaded.size(), nereonLoaded ? 1 : 0) << "no calibration of the other family is made";
        if (nereonLoaded) {
            EXPECT_EQ(loaded[0]->getDeviceType(), QStringLiteral("Nereon"));
            EXPECT_EQ(loaded[0]->getCalibrationFile(), nereonFile);
            // Still the two channels of the Nereon file, so the other family's file changed
            // nothing loaded.
            EXPECT_EQ(loaded[0]->getChannelCount(), 2);
            EXPECT_EQ(store.getCalFile(QStringLiteral("Nereon"), serial), nereonFile);
        }
    }
}

} // namespace
