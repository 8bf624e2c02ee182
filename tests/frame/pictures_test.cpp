/*
 * Tests how icon pictures are found on disk and built into image lists. findPictureFile resolves a
 * path whatever its letter case or separator style. TIconImageLists::buildPictures either appends
 * a group of three pictures for an icon or rebuilds an existing group in place, and draws a
 * built-in picture when no file is found. The last test feeds those lists through a list model
 * into two list views and saves a grab of the window for a person to look at.
 */
#include "base/Global.h"
#include "frame/IconListModel.h"
#include "frame/ui/IconPictures.h"
#include "support/PictureFolder.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace lumora;

namespace {

// QImage equality also compares formats, so both sides are converted to ARGB32 first and only the
// pixels decide.
bool samePixels(const QImage& a, const QImage& b)
{
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

void writePicture(const QString& path, const QColor& colour)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    // ASSERT_TRUE in a void helper returns only from this helper, so the calling test carries on
    // after a failed save.
    ASSERT_TRUE(image.save(path, "BMP"));
}

} // namespace

TEST(IconPictures, FindsWindowsPathsWhateverTheCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Devices/Nereon"));
    writePicture(dir.filePath("Devices/Nereon/Nereon2.BMP"), Qt::red);
    const QString expected = dir.filePath("Devices/Nereon/Nereon2.BMP");
    // Only separators and case differ from the file on disk, e.g. "/tmp/x" becomes
    // "\tmp\x\devices\NEREON\nereon2.bmp", yet the result must be the path as it is spelt on disk.
    const QString windowsStyle = QString(dir.path()).replace('/', '\\') + "\\devices\\NEREON\\nereon2.bmp";
    EXPECT_EQ(findPictureFile(windowsStyle), expected);
    EXPECT_EQ(findPictureFile(dir.filePath("Devices/Nereon/Nereon2.BMP")), expected);
    EXPECT_EQ(findPictureFile(dir.filePath("devices/nereon")), ""); // a folder is no picture
    EXPECT_EQ(findPictureFile(dir.filePath("Devices/Other.bmp")), "");
    EXPECT_EQ(findPictureFile(""), "");
}

TEST(IconPictures, ThreePicturesPerIconRebuiltInPlace)
{
    TIconImageLists lists;
    bool loaded = false;
    // An index of -1 appends a new group and returns its first index; 0 here and 3 next means each
    // build adds three pictures.
    EXPECT_EQ(lists.buildPictures(-1, getAppDir() + "Icons\\Tervane.bmp", loaded), 0);
    EXPECT_TRUE(loaded); // the program's own picture, drawn when not on disk
    EXPECT_EQ(lists.buildPictures(-1, getAppDir() + "icons/GRAPH32.BMP", loaded), 3);
    EXPECT_TRUE(loaded);
    // Two appended builds of three pictures each.
    ASSERT_EQ(lists.count(), 6);
    EXPECT_EQ(lists.largePicture(0).size(), QSize(64, 64));
    EXPECT_EQ(lists.smallPicture(0).size(), QSize(32, 32));
    EXPECT_TRUE(samePixels(lists.largePicture(3), drawGraphPicture(64)));
    EXPECT_FALSE(samePixels(lists.largePicture(0), lists.largePicture(1))); // framed
    EXPECT_FALSE(samePixels(lists.largePicture(1), lists.largePicture(2))); // flash

    // A picture file on disk wins; rebuilding replaces only that icon's three.
    QTemporaryDir dir;
    writePicture(dir.filePath("own.bmp"), Qt::red);
    const QImage graph = lists.largePicture(3);
    // Index 0 rebuilds the first group in place: the first index comes back, the count stays at 6
    // and the group at 3 is untouched.
    EXPECT_EQ(lists.buildPictures(0, dir.filePath("own.bmp"), loaded), 0);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(lists.count(), 6);
    EXPECT_EQ(lists.largePicture(0).pixelColor(32, 32), QColor(Qt::red));
    EXPECT_TRUE(samePixels(lists.largePicture(3), graph));

    // A missing file still appends a group, at index 6, but reports loaded as false and uses the
    // drawn "unknown" picture.
    EXPECT_EQ(lists.buildPictures(-1, dir.filePath("missing.bmp"), loaded), 6);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(samePixels(lists.largePicture(6), drawUnknownPicture(64)));
    EXPECT_TRUE(lists.pictureExists(getAppDir() + "Devices/Nereon/Nereon2.bmp"));
    EXPECT_FALSE(lists.pictureExists(dir.filePath("missing.bmp")));
}

// Both list sizes as the desktop shows them, saved for a person to look at.
TEST(IconPictures, ScreenshotOfBothListSizes)
{
    TIconImageLists lists;
    TIconListModel model;
    // The lambda captures lists by reference; lists is declared before model, so it is destroyed
    // after the model that calls it.
    model.setDecorationSource([&](int index) { return QVariant(lists.icon(index)); });
    struct Row {
        const char* caption;
        const char* picture;
        int state;
    };
    const Row rows[] = {
        {"Nereon idle", "Icons/Tervane.bmp", 0},
        {"Nereon connected", "Devices/Nereon/Nereon2.bmp", 1},
        {"Nereon receiving", "Devices/Nereon/Nereon2.bmp", 2},
        {"Spectra graph", "Icons/Graph32.bmp", 0},
        {"Bad picture", "Icons/missing.bmp", 0},
    };
    for (const Row& row : rows) {
        bool loaded = false;
        // Each row appends its own group, even for a picture already built, so the rows start at
        // 0, 3, 6, 9 and 12.
        const int first = lists.buildPictures(-1, getAppDir() + row.picture, loaded);
        // The state picks a picture within the group; e.g. the "receiving" row starts at 6 and
        // shows image 8.
        model.addRow(row.caption)->setImageIndex(first + row.state);
    }

    QWidget window;
    window.setWindowTitle("Lumora icon pictures");
    // The layout and every widget added to it are owned by window and are destroyed with it.
    auto* layout = new QVBoxLayout(&window);
    auto* large = new QListView;
    large->setViewMode(QListView::IconMode);
    large->setIconSize(QSize(64, 64));
    large->setGridSize(QSize(120, 100));
    large->setModel(&model);
    large->setMinimumSize(640, 120);
    auto* small = new QListView;
    small->setViewMode(QListView::ListMode);
    small->setIconSize(QSize(32, 32));
    small->setModel(&model);
    small->setMinimumSize(640, 200);
    layout->addWidget(new QLabel("Large icons (64 × 64)"));
    layout->addWidget(large);
    layout->addWidget(new QLabel("Small icons (32 × 32)"));
    layout->addWidget(small);
    window.resize(680, 420);
    window.show();
    // The test checks only that the grab was saved; the picture itself is judged by a person.
    EXPECT_TRUE(
        window.grab().save(lumora::test::PictureFolder().filePath(QStringLiteral("icon-pictures.png"))));
}
