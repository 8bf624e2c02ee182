// Files the user names (in a dialog or a stored setting) are read only when
// they are regular files. A FIFO without a writer, a device or a folder is
// refused at once with the reader's own message naming it: a plain opening of
// a FIFO would hold the whole program until someone wrote into it.
#include "DesktopTestSupport.h"
#include "support/PrintQString.h"
#include "support/ScriptedDialogs.h"
#include "support/WatchedFifo.h"

#include "data/DataDialogs.h"
#include "desktop/DesktopConfig.h"
#include "desktop/Preferences.h"
#include "devices/CommandTemplate.h"
#include "devices/ui/RichSyntaxEdit.h"
#include "devices/ui/ScriptEdit.h"
#include "frame/IconListModel.h"
#include "frame/ui/IconPictures.h"
#include "link/RawCaptureFile.h"
#include "nereon/Calibration.h"
#include "nereon/NereonCal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

class NereonCalibrations : public ICalibrationSource {
public:
    QString getDeviceType() const override { return QStringLiteral("Nereon"); }
    std::unique_ptr<TCalibration> loadCalibration(const QString& fileName, const QString& serial) override
    {
        auto calibration = std::make_unique<TNereonCal>(serial);
        return calibration->loadFromFile(fileName) ? std::move(calibration) : nullptr;
    }
};

class OneAssociation : public ICalibrationAssociations {
public:
    QString getCalFile(const QString&, const QString&) override { return file; }
    QString selectCalFile(const QString&, const QString&, const QString& current) override { return current; }
    QString file;
};

// One reader of a file the user names, run as the user runs it.
struct Reader {
    const char* what;
    QByteArray good;                                  // a file it reads
    QString readFromGood;                             // what it makes of that file
    std::function<QString(const QString& path)> told; // its message (or verdict) for a file it cannot read
    // Reads the file named `path`: what it made of it, or what the user was told.
    std::function<QString(const QString& path)> read;
};

class ChosenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setCalibrationAssociations(&associations);
    }
    void TearDown() override
    {
        setCalibrationAssociations(nullptr);
        qunsetenv("LUMORA_APP_DIR");
        desktopModified = false;
    }

    // What the user was told since `from`, or `otherwise` when nothing.
    QString toldSince(size_t from, const QString& otherwise) const
    {
        QStringList texts;
        for (size_t i = from; i < scripted.messages().size(); ++i)
            texts << scripted.messages()[i].text;
        return texts.isEmpty() ? otherwise : texts.join(QLatin1Char('\n'));
    }

    QString openScript(const QString& path)
    {
        const size_t before = scripted.messages().size();
        TScriptEditForm form(nullptr, nullptr);
        scripted.answerOpen({path});
        form.Script_FileOpenExecute();
        return toldSince(before, form.editor()->toPlainText());
    }

    // The keyword file is named, relative to the program folder, by the device family.
    QString openEditorWithKeywords(const QString& path)
    {
        qputenv("LUMORA_APP_DIR", QFile::encodeName(QFileInfo(path).absolutePath()));
        TestDevice device;
        device.keywordFile = QFileInfo(path).fileName();
        const size_t before = scripted.messages().size();
        TScriptEditForm form(nullptr, &device);
        form.editor()->SetText(QStringLiteral("dir"));
        return toldSince(before, form.editor()->GetCurrentKeywordDef());
    }

    QString loadCalibration(const QString& path)
    {
        associations.file = path;
        const size_t before = scripted.messages().size();
        NereonCalibrations device;
        const TCalibration* calibration = calibrations().getCalibration(device, QStringLiteral("NX0042"));
        return toldSince(before, calibration ? calibration->getChannelName(0) : QString());
    }

    // "Open Configuration" on a desktop that came from another file: a file
    // that cannot be read is told, the open dialog comes again (cancelled
    // here, as is the new file it offers), and the desktop keeps the file it
    // came from.
    QString openDesktop(const QString& path)
    {
        TIconListModel visible;
        TIconListModel hidden;
        TIconImageLists pictures;
        TIconCollection icons{&visible, &hidden};
        icons.setPictures(&pictures);
        TPreferences preferences;
        TDataSaveDialog saveDialog;
        TDesktopConfig config{icons, preferences, saveDialog};
        const QString earlier = dir.filePath(QStringLiteral("Earlier.lum"));
        config.setFileName(earlier);
        const size_t before = scripted.messages().size();
        scripted.answerOpen({path}); // unanswered, the next dialog and question cancel
        const bool loaded = config.openConfiguration();
        EXPECT_EQ(config.fileName(), loaded ? path : earlier);
        QStringList told;
        for (size_t i = before; i < scripted.messages().size(); ++i)
            if (scripted.messages()[i].text.contains(path))
                told << scripted.messages()[i].text;
        return loaded ? QString::number(saveDialog.maxColumns()) : told.join(QLatin1Char('\n'));
    }

    QTemporaryDir dir;
    ScriptedDialogs scripted;
    DialogsGuard dialogsGuard{scripted};
    OneAssociation associations;
};

TEST_F(ChosenFiles, OnlyARegularFileIsReadAndNothingElseIsWaitedOn)
{
    QFile cal(QStringLiteral(LUMORA_SOURCE_DIR "/tests/nereon/data/small.cal"));
    ASSERT_TRUE(cal.open(QIODevice::ReadOnly));
    const Reader readers[] = {
        {"script editor Open", "dir\r\nid\r\n", "dir\nid\n",
            [](const QString& path) { return "Can not read " + path; },
            [this](const QString& path) { return openScript(path); }},
        {"script editor keyword file", "DIR [drive:][path]\r\n", "DIR [drive:][path]",
            [](const QString& path) {
                return "Can not read the keyword file " + path + ".\rScripts are shown without colours.";
            },
            [this](const QString& path) { return openEditorWithKeywords(path); }},
        {"command help file", "/Dir\r\nLists the files.\r\n/\r\n", " Lists the files.\r\n   ",
            [](const QString& path) {
                return "Can't open \"" + path + "\"\nTopic \"Dir\" not found->\r\nDIR\r";
            },
            [](const QString& path) { return readCommandHelp(path, QStringLiteral("Dir"), "DIR\r"); }},
        {"calibration file", cal.readAll(), "Ed_A",
            [](const QString& path) { return "Error loading calibration file: " + path; },
            [this](const QString& path) { return loadCalibration(path); }},
        {"desktop configuration file", "[Lumora]\r\ntransposeColumns=7\r\n", "7",
            [](const QString& path) { return "Desktop Settings File, " + path + " can not be read."; },
            [this](const QString& path) { return openDesktop(path); }},
        // A capture with nothing after its header is removed at the
        // disconnect; one that cannot be read is kept.
        {"raw capture file", "[Header]\rSerial=NX0042\r[Raw]\r", "header only",
            [](const QString&) { return QStringLiteral("holds bytes"); },
            [](const QString& path) {
                return QString(rawCaptureHoldsBytes(path) ? "holds bytes" : "header only");
            }},
    };
    int n = 0;
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        const QString good = dir.filePath(QStringLiteral("good%1.txt").arg(++n));
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reader.good);
        file.close();
        EXPECT_EQ(reader.read(good), reader.readFromGood);

        // Its watch lets an opening that waits for a writer go (it then reads
        // the end), so the old road fails here instead of hanging.
        const QString fifo = dir.filePath(QStringLiteral("fifo%1.txt").arg(n));
        const WatchedFifo watched(fifo);
        ASSERT_TRUE(watched.isMade());
        EXPECT_EQ(reader.read(fifo), reader.told(fifo));
        EXPECT_FALSE(watched.wasOpenedForReading());

        const QString device = dir.filePath(QStringLiteral("device%1.txt").arg(n));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
        EXPECT_EQ(reader.read(device), reader.told(device));

        const QString folder = dir.filePath(QStringLiteral("folder%1.txt").arg(n));
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(reader.read(folder), reader.told(folder));
    }
}

} // namespace
