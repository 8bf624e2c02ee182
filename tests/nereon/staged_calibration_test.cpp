// A calibration download's private folder beside the file it replaces: made
// for any name the folder takes, the longest included, and gone afterwards.
#include "nereon/StagedCalibration.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::test;

namespace {

TEST(StagedCalibration, ANameAsLongAsTheFolderTakesIsDownloadedAndPutInPlace)
{
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    TempFolder folder;
    // 251 characters plus ".CAL" make a 255-byte file name. The private folder must still be made
    // in the same directory as a name of that length.
    const QString target = folder.filePath(QString(251, QLatin1Char('c')) + QStringLiteral(".CAL"));
    ASSERT_EQ(QFile::encodeName(QFileInfo(target).fileName()).size(), 255);
    const QByteArray calibration = readFile(QStringLiteral(LUMORA_SOURCE_DIR "/tests/nereon/data/small.cal"));
    ASSERT_FALSE(calibration.isEmpty());
    {
        // Scoped so that the staged object is destroyed before the directory is listed, which lets
        // the check confirm that its folder is removed.
        const StagedCalibration staged(target);
        // error() holds an errno value, which strerror turns into readable text if the folder
        // could not be made.
        ASSERT_TRUE(staged.isMade()) << std::strerror(staged.error());
        ASSERT_TRUE(writeFile(staged.receivePath(), calibration));
        EXPECT_TRUE(staged.place(staged.receivePath()));
    }
    EXPECT_TRUE(scripted.messages().empty());
    EXPECT_EQ(readFile(target), calibration);
    // Only the target is left in the folder, with hidden entries included in the listing.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QFileInfo(target).fileName()})
        << "the private folder goes";
}

} // namespace
