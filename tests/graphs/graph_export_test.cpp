// Graph image export: every format and depth the dialog offers, read back by
// independent readers, and failures that leave nothing behind.
#include "graphs/ui/GraphExport.h"
#include "graphs/ui/GraphForm.h"
#include "graphs/ui/GraphSaveForm.h"

#include "tests/graphs/GraphTestData.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScriptedDialogs.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

struct GraphExport : ::testing::Test {
    FakeDataDevice device = memoryDevice();
    SpectrumSet lu{"cast1", "Lu", "uW/cm^2/nm/sr", &device, 0};
    SpectrumSet ed{"cast1", "Ed", "uW/cm^2/nm", &device, 1};
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    std::unique_ptr<TGraph> graph = std::make_unique<TGraph>();
    TGraphForm* form = nullptr;
    QTemporaryDir dir;

    void SetUp() override
    {
        form = new TGraphForm(nullptr, QStringLiteral("Graph"));
        graph->setItemForm(form);
        form->resize(420, 320);
        form->show();
        for (SpectrumSet* set : {&lu, &ed}) {
            for (int i = 0; i < 3; ++i)
                set->addFakeRecord(i, 64, set == &lu ? 1.0 : 3.0);
            set->addGraph(graph.get());
        }
        form->chart()->replot();
    }
    void TearDown() override { graph.reset(); }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Runs a reader; empty when the tool is missing (the caller skips).
    static std::optional<QString> run(
        const QString& tool, const QStringList& arguments, int* exitCode = nullptr)
    {
        const QString program = QStandardPaths::findExecutable(tool);
        if (program.isEmpty())
            return std::nullopt;
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(30000);
        if (exitCode)
            *exitCode = process.exitCode();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
};

uint16_t le16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
uint32_t le32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

} // namespace

TEST_F(GraphExport, BitmapsAtEveryDepth)
{
    const int expectedBits[] = {24, 1, 4, 8, 16, 16, 24, 32};
    bool identifyMissing = false; // the headers are checked at every depth all the same
    for (int colors = bmpDefault; colors <= bmp32Bit; ++colors)
        for (const bool monochrome : {false, true}) {
            GraphExportOptions options;
            options.bmpColors = colors;
            options.bmpMonochrome = monochrome;
            const QString file = path(QStringLiteral("chart%1%2.bmp").arg(colors).arg(monochrome));
            QString error;
            ASSERT_TRUE(exportChart(form->chart(), GraphFormat::Bitmap, options, file, &error))
                << error.toStdString();
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            EXPECT_EQ(le16(bytes, 28), expectedBits[colors]) << colors;
            EXPECT_EQ(le32(bytes, 2), static_cast<uint32_t>(bytes.size()));
            EXPECT_EQ(static_cast<int>(le32(bytes, 18)), form->chart()->width());
            const auto seen = run("identify", {"-format", "%m %w %h %k", file});
            if (!seen) {
                identifyMissing = true;
                continue;
            }
            const QStringList parts = seen->split(' ');
            ASSERT_EQ(parts.size(), 4) << seen->toStdString();
            EXPECT_EQ(parts[0], "BMP3"); // the Windows 3 layout
            EXPECT_EQ(parts[1].toInt(), form->chart()->width());
            EXPECT_EQ(parts[2].toInt(), form->chart()->height());
            const int limit = colors == bmp1Bit ? 2
                : colors == bmp4Bit             ? 16
                : colors == bmp8Bit             ? 256
                                                : 1 << 24;
            EXPECT_LE(parts[3].toInt(), limit) << colors;
            EXPECT_GE(parts[3].toInt(), 2) << colors;
        }
    if (identifyMissing)
        GTEST_SKIP() << "ImageMagick identify is not installed";
}

TEST_F(GraphExport, JpegPngPcxAndGifReadBack)
{
    struct Case {
        GraphFormat format;
        const char* name;
        const char* magick;
        GraphExportOptions options;
    };
    GraphExportOptions grey;
    grey.jpegGreyscale = true;
    grey.jpegQuality = 40;
    GraphExportOptions tight;
    tight.pngCompression = 9;
    const Case cases[] = {
        {GraphFormat::Jpeg, "c.jpg", "JPEG", {}},
        {GraphFormat::Jpeg, "g.jpg", "JPEG", grey},
        {GraphFormat::Png, "c.png", "PNG", tight},
        {GraphFormat::Pcx, "c.pcx", "PCX", {}},
    };
    for (const Case& c : cases) {
        QString error;
        ASSERT_TRUE(exportChart(form->chart(), c.format, c.options, path(c.name), &error))
            << error.toStdString();
        const auto seen = run("identify", {"-format", "%m %w %h %[colorspace]", path(c.name)});
        if (!seen)
            GTEST_SKIP() << "ImageMagick identify is not installed";
        EXPECT_TRUE(seen->startsWith(QStringLiteral("%1 %2 %3")
                                         .arg(c.magick)
                                         .arg(form->chart()->width())
                                         .arg(form->chart()->height())))
            << seen->toStdString();
        if (c.options.jpegGreyscale) {
            EXPECT_TRUE(seen->endsWith("Gray")) << seen->toStdString();
        }
    }
}

TEST_F(GraphExport, GifWithEveryDitherAndReduction)
{
    for (int reduction = gifNone; reduction <= gifQuantize; ++reduction)
        for (int dither = gifNearest; dither <= gifBurkes; ++dither) {
            if (dither != gifNearest && dither != gifFloydSteinberg && reduction != gifWindowsGrey)
                continue; // every kernel once (on the grey map), every reduction twice
            GraphExportOptions options;
            options.gifReduction = reduction;
            options.gifDither = dither;
            options.gifCompression = reduction % 2;
            const QString file = path(QStringLiteral("c%1_%2.gif").arg(reduction).arg(dither));
            QString error;
            ASSERT_TRUE(exportChart(form->chart(), GraphFormat::Gif, options, file, &error))
                << error.toStdString();
            const auto seen = run("identify", {"-format", "%m %w %h %k", file});
            if (!seen)
                GTEST_SKIP() << "ImageMagick identify is not installed";
            const QStringList parts = seen->split(' ');
            ASSERT_EQ(parts.size(), 4) << seen->toStdString();
            EXPECT_EQ(parts[0], "GIF");
            EXPECT_EQ(parts[1].toInt(), form->chart()->width());
            const int colors = parts[3].toInt();
            EXPECT_GE(colors, 2) << reduction << " " << dither;
            const int limit = reduction == gifMonochrome ? 2
                : reduction == gifWindowsGrey            ? 4
                : reduction == gifWindows20              ? 20
                : reduction == gifNetscape               ? 216
                                                         : 256;
            EXPECT_LE(colors, limit) << reduction << " " << dither;
        }
}

// Each level of the list reaches the PNG writer: the most compressed file is
// smaller than the uncompressed one, and no level grows the file.
TEST_F(GraphExport, PngCompressionLevelsReachTheWriter)
{
    const QImage image = form->chart()->toPixmap().toImage();
    std::vector<qsizetype> sizes;
    for (int level = 0; level <= 9; ++level) {
        const QByteArray bytes = encodePng(image, level);
        ASSERT_FALSE(bytes.isEmpty()) << level;
        QImage back;
        ASSERT_TRUE(back.loadFromData(bytes, "PNG")) << level;
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32))
            << level;
        sizes.push_back(bytes.size());
    }
    const qsizetype raw = qsizetype(image.width()) * image.height() * 3;
    EXPECT_GT(sizes[0], raw) << "level 0 stores the rows as they are";
    EXPECT_LT(sizes[9], sizes[0] / 10);
    EXPECT_LT(sizes[1], sizes[0]);
    EXPECT_LE(sizes[9], sizes[1]);
}

// The RLE choice writes every pixel as a literal code: a different file from
// the LZW one, read back by an independent reader to the same picture.
TEST_F(GraphExport, GifRleWritesLiteralCodes)
{
    for (const int reduction : {gifNone, gifMonochrome, gifWindowsGrey, gifNetscape}) {
        GraphExportOptions options;
        options.gifReduction = reduction;
        options.gifCompression = 1;
        const QString rleFile = path(QStringLiteral("rle%1.gif").arg(reduction));
        QString error;
        ASSERT_TRUE(exportChart(form->chart(), GraphFormat::Gif, options, rleFile, &error))
            << error.toStdString();
        options.gifCompression = 0;
        const QString lzwFile = path(QStringLiteral("lzw%1.gif").arg(reduction));
        ASSERT_TRUE(exportChart(form->chart(), GraphFormat::Gif, options, lzwFile, &error))
            << error.toStdString();
        QFile rle(rleFile), lzw(lzwFile);
        ASSERT_TRUE(rle.open(QIODevice::ReadOnly) && lzw.open(QIODevice::ReadOnly));
        const QByteArray rleBytes = rle.readAll(), lzwBytes = lzw.readAll();
        EXPECT_TRUE(rleBytes.startsWith("GIF89a"));
        EXPECT_NE(rleBytes, lzwBytes) << reduction;
        // Literal codes are at least as wide as the pixels: the file holds every pixel.
        const qsizetype pixels = qsizetype(form->chart()->width()) * form->chart()->height();
        EXPECT_GT(rleBytes.size(), pixels * 3 / 8) << reduction;
        EXPECT_GT(rleBytes.size(), lzwBytes.size()) << reduction;
        QImage fromRle, fromLzw;
        ASSERT_TRUE(fromRle.loadFromData(rleBytes, "GIF")) << reduction;
        ASSERT_TRUE(fromLzw.loadFromData(lzwBytes, "GIF")) << reduction;
        EXPECT_EQ(
            fromRle.convertToFormat(QImage::Format_RGB32), fromLzw.convertToFormat(QImage::Format_RGB32))
            << reduction;
        int exitCode = -1;
        const auto seen = run("identify", {"-regard-warnings", "-format", "%m %w %h", rleFile}, &exitCode);
        if (!seen)
            continue;
        EXPECT_EQ(exitCode, 0) << "identify found fault with " << rleFile.toStdString();
        EXPECT_EQ(seen->toStdString(),
            QStringLiteral("GIF %1 %2")
                .arg(form->chart()->width())
                .arg(form->chart()->height())
                .toStdString());
    }
}

TEST_F(GraphExport, WindowsMetafileReadsBackAsVectors)
{
    QString error;
    ASSERT_TRUE(exportChart(form->chart(), GraphFormat::Metafile, {}, path("c.wmf"), &error))
        << error.toStdString();
    QFile f(path("c.wmf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(le32(bytes, 0), 0x9AC6CDD7u);
    EXPECT_EQ(le32(bytes, 22 + 6) * 2, static_cast<uint32_t>(bytes.size() - 22));
    // libwmf measures text with the standard PostScript faces; where those
    // are not installed, any TrueType face under their names does.
    const QString face = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFile::exists(face))
        GTEST_SKIP() << "no font for libwmf to measure text with";
    QDir().mkpath(path("fonts"));
    for (const char* name : {"NimbusRoman-Regular.t1", "NimbusSans-Regular.t1", "NimbusSans-Bold.t1",
             "NimbusSans-Italic.t1", "NimbusSans-BoldItalic.t1"})
        QFile::link(face, path("fonts/") + QLatin1String(name));
    int exitCode = -1;
    const auto seen
        = run("wmf2svg", {"--wmf-fontdir=" + path("fonts"), "-o", path("c.svg"), path("c.wmf")}, &exitCode);
    if (!seen)
        GTEST_SKIP() << "libwmf's wmf2svg is not installed";
    ASSERT_EQ(exitCode, 0);
    QFile svg(path("c.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    EXPECT_TRUE(text.contains("<polyline") || text.contains("<path") || text.contains("<line"))
        << text.left(400).data();
    EXPECT_TRUE(text.contains("Wavelength")) << "axis titles are text records";
}

TEST_F(GraphExport, EnhancedMetafileRecordWalk)
{
    const QByteArray bytes = chartMetafile(form->chart(), true);
    ASSERT_GE(bytes.size(), 88);
    EXPECT_EQ(le32(bytes, 0), 1u);           // header record
    EXPECT_EQ(le32(bytes, 40), 0x464D4520u); // " EMF"
    EXPECT_EQ(le32(bytes, 48), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(static_cast<int>(le32(bytes, 16)), form->chart()->width() - 1); // bounds
    const uint32_t declaredRecords = le32(bytes, 52);
    uint32_t records = 0, lastType = 0;
    int texts = 0, polylines = 0;
    for (int at = 0; at < bytes.size();) {
        const uint32_t type = le32(bytes, at), size = le32(bytes, at + 4);
        ASSERT_GE(size, 8u);
        ASSERT_EQ(size % 4, 0u);
        ASSERT_LE(at + static_cast<int>(size), bytes.size());
        texts += type == 84;
        polylines += type == 87;
        lastType = type;
        ++records;
        at += static_cast<int>(size);
    }
    EXPECT_EQ(records, declaredRecords);
    EXPECT_EQ(lastType, 14u); // end of file
    EXPECT_GT(texts, 5);
    EXPECT_GT(polylines, 5);
}

TEST_F(GraphExport, AFailedWriteLeavesNothingAndSaysSo)
{
    // Under a regular file no folder can be made, whoever runs the test.
    QFile blocker(path("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const GraphFormat format : {GraphFormat::Png, GraphFormat::Metafile, GraphFormat::Gif}) {
        QString error;
        EXPECT_FALSE(exportChart(form->chart(), format, {}, path("plain/chart.out"), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"plain"});

    // A full disk keeps the earlier picture whole.
    {
        const FileSizeLimit fullDisk(16);
        ASSERT_TRUE(fullDisk.isActive());
        QString error;
        EXPECT_FALSE(exportChart(form->chart(), GraphFormat::Png, {}, path("plain"), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    QFile earlier(path("plain"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.size(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"plain"});

    // Through the dialog the user sees the failure.
    TGraphSaveForm::runModal = false;
    TGraphSaveForm::instance().setFormat(GraphFormat::Png);
    scripted.answerSave(path("plain/chart.png"));
    form->action("Graph_SaveGraph")->trigger();
    ASSERT_FALSE(scripted.messages().empty());
    EXPECT_TRUE(scripted.messages().back().text.startsWith("Error: "))
        << scripted.messages().back().text.toStdString();
    TGraphSaveForm::runModal = true;
}

TEST_F(GraphExport, DialogOptionsAndOverwrite)
{
    TGraphSaveForm& dialog = TGraphSaveForm::instance();
    GraphExportOptions options;
    options.jpegQuality = 73;
    dialog.loadOptions(options);
    EXPECT_EQ(dialog.jpegQualityBox()->currentText(), "70");
    dialog.jpegQualityBox()->setCurrentIndex(0);
    dialog.storeOptions(options);
    EXPECT_EQ(options.jpegQuality, 1); // never 0
    dialog.setFormat(GraphFormat::Pcx);
    EXPECT_TRUE(dialog.bitmapOptions()->isHidden());
    EXPECT_TRUE(dialog.gifOptions()->isHidden());
    EXPECT_EQ(TGraphSaveForm::filters(GraphFormat::Bitmap),
        QStringList({"Bitmaps (*.bmp)", "Icons (*.ico)", "All (*)"}));

    TGraphSaveForm::runModal = false;
    QFile existing(path("old.pcx"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    scripted.answerSave(path("old.pcx"));
    scripted.answer(ButtonNo); // asked again: a new name
    scripted.answerSave(path("new"));
    dialog.saveGraphAsImage(form->chart(), form->exportOptions(), form);
    EXPECT_TRUE(QFile::exists(path("new.pcx")));
    scripted.answerSave(path("old.pcx"));
    scripted.answer(ButtonCancel);
    dialog.saveGraphAsImage(form->chart(), form->exportOptions(), form);
    QFile check(path("old.pcx"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "keep");
    TGraphSaveForm::runModal = true;
}

// The file dialog offers the name used last, under the extension of the
// format chosen now; a name typed without one takes its filter's extension.
TEST_F(GraphExport, FileDialogOffersTheLastName)
{
    TGraphSaveForm dialog;
    TGraphSaveForm::runModal = false;
    struct Case {
        GraphFormat format;
        QString answer;
        int filterIndex;
        QString offered; // what the dialog proposed for this save
        QString written;
    } cases[] = {
        {GraphFormat::Png, path("first"), -1, "", path("first.png")},
        {GraphFormat::Png, path("second.png"), -1, path("first.png"), path("second.png")},
        {GraphFormat::Gif, path("third.gif"), -1, path("second.gif"), path("third.gif")},
        {GraphFormat::Bitmap, path("icon"), 1, path("third.bmp"), path("icon.ico")},
        {GraphFormat::Bitmap, path("again.bmp"), -1, path("icon.ico"), path("again.bmp")},
    };
    for (const Case& c : cases) {
        dialog.setFormat(c.format);
        scripted.answerSave(c.answer, c.filterIndex);
        dialog.saveGraphAsImage(form->chart(), form->exportOptions(), form);
        EXPECT_EQ(scripted.fileRequests().back().fileName, c.offered) << c.answer.toStdString();
        EXPECT_TRUE(QFile::exists(c.written)) << c.written.toStdString();
    }
    TGraphSaveForm::runModal = true;
}
