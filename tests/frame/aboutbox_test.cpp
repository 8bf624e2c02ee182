/*
 * Checks the about box and the folder picker against fakes. The about box is shown on a screen
 * forced to 1024 by 768. The test checks its texts, folder links, picture, default button and
 * centred position. It then clicks each folder label, which goes to an injected opener instead of
 * a real one, saves a picture and accepts with OK. The folder picker runs against scripted dialogs
 * that also record the folder each picker opened at. A chosen folder replaces Directory and
 * becomes the next starting folder, and an empty answer leaves it as it was.
 */
#include "base/Global.h"
#include "frame/ui/AboutBox.h"
#include "platform/BrowseFolders.h"
#include "platform/RegDef.h"
#include "support/PictureFolder.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumora;

namespace {

void click(QWidget* widget)
{
    // Press and release both land at the widget's centre, given in local coordinates and mapped to
    // global ones as well.
    const QPointF centre = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(centre);
    QMouseEvent press(
        QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(
        QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the label's click handler has run before click returns.
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

} // namespace

TEST(AboutBox, ShowsVersionFoldersAndThePicture)
{
    // A fixed screen makes the centred position exact: 512 and 384 are half of 1024 and 768.
    setScreenSizeOverride(QSize(1024, 768));
    // The program icon is decoded from a JPEG resource, so without Qt's jpeg plugin the pixmap
    // check further down could not pass.
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("jpeg"));
    TAboutBox box;
    QStringList opened;
    // Replacing the opener records each clicked folder instead of opening it on the desktop.
    box.setFolderOpener([&](const QString& folder) { opened << folder; });
    box.show();

    EXPECT_EQ(box.windowTitle(), "About Lumora");
    EXPECT_EQ(box.Label_ProductName->text(), "Lumora");
    EXPECT_EQ(box.Label_Version->text(), "Version  1.1"); // the version text is four wide
    EXPECT_EQ(box.Label_AppDir->folder(), getAppDir());
    EXPECT_EQ(box.Label_TempDir->folder(), getDataDir());
    EXPECT_EQ(box.Label_CurrentDir->folder(), QDir::currentPath());
    EXPECT_FALSE(box.ProgramIcon->pixmap().isNull()); // decoded from the JPEG resource
    EXPECT_TRUE(box.OKButton->isDefault());
    // For example, a box 400 by 300 would sit at (312, 234).
    EXPECT_EQ(box.pos(), QPoint(512 - box.width() / 2, 384 - box.height() / 2));

    click(box.Label_TempDir);
    click(box.Label_AppDir);
    click(box.Label_CurrentDir);
    // The expected order follows the click order above, not the order of the labels on the box.
    EXPECT_EQ(opened, (QStringList{getDataDir(), getAppDir(), QDir::currentPath()}));
    EXPECT_TRUE(QDir(getDataDir()).exists());

    EXPECT_TRUE(box.grab().save(lumora::test::PictureFolder().filePath(QStringLiteral("about-box.png"))));
    box.OKButton->click();
    EXPECT_EQ(box.result(), QDialog::Accepted);
    setScreenSizeOverride(QSize());
}

namespace {

// Also remembers the folder each picker opened at.
class FolderDialogs : public test::ScriptedDialogs {
public:
    QString chooseFolder(const QString& caption, const QString& initialDir) override
    {
        // The starting folder is recorded before the scripted answer is handed back, so every call
        // leaves one entry.
        initialDirs << initialDir;
        return ScriptedDialogs::chooseFolder(caption, initialDir);
    }
    QStringList initialDirs;
};

} // namespace

TEST(FolderPicker, ReturnsTheChosenFolderOrKeepsTheOld)
{
    FolderDialogs dialogs;
    test::DialogsGuard guard(dialogs);
    TBrowseFolders picker;
    picker.Directory = "/data/cruise";
    picker.Title = "Select Download Folder";

    // The answer is queued before Execute, which takes it from the scripted dialogs.
    dialogs.answerFolder("/data/cruise/station 4");
    EXPECT_TRUE(picker.Execute());
    EXPECT_EQ(picker.Directory, "/data/cruise/station 4");

    // An empty answer stands for a cancelled picker: Execute returns false and Directory keeps the
    // last chosen folder.
    dialogs.answerFolder(""); // cancelled
    EXPECT_FALSE(picker.Execute());
    EXPECT_EQ(picker.Directory, "/data/cruise/station 4");
    EXPECT_EQ(dialogs.folderCaptions(), (QStringList{"Select Download Folder", "Select Download Folder"}));
    // The second picker opens at the folder chosen the first time, because a successful Execute
    // wrote it back to Directory.
    EXPECT_EQ(dialogs.initialDirs, (QStringList{"/data/cruise", "/data/cruise/station 4"}));
}
