// The graph window's print: the print dialog, and the page drawn as the
// window shows the graph.
#include "graphs/ui/ChartPrint.h"
#include "graphs/ui/GraphForm.h"
#include "tests/graphs/GraphTestData.h"
#include "tests/graphs/GraphWindowFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFiles.h"

#include <qcustomplot.h>

#include <QAction>
#include <QFile>
#include <QFontMetricsF>
#include <QPaintEngine>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace lumora;
using namespace lumora::test;

namespace {

// A page that keeps the text written on it, each with its height in the
// page's pixels, and draws nothing else.
class TextPage : public QPaintDevice {
public:
    TextPage(int width, int height, int dpi) : width_(width), height_(height), dpi_(dpi) { }
    ~TextPage() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    // The tallest height of each text.
    const std::map<QString, double>& texts() const { return engine_.texts; }

protected:
    // Reports the size and dpi given to the constructor, with millimetres derived from them: 12000
    // pixels at 1200 dpi is 10 inches, or 254 mm.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return width_;
        case PdmHeight:
            return height_;
        case PdmWidthMM:
            return qRound(width_ * 25.4 / dpi_);
        case PdmHeightMM:
            return qRound(height_ * 25.4 / dpi_);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi_;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    // Keeps only text: paths, polygons and pixmaps are dropped, so the page records which texts
    // were drawn and how tall they were.
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) { }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // Keeps the painter's latest transform, which drawTextItem needs to turn the font's own
        // height into page pixels.
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyTransform)
                transform = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
        void drawPath(const QPainterPath&) override { }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
        void drawTextItem(const QPointF&, const QTextItem& item) override
        {
            // The square root of the determinant's size is the mean of the x and y scales: a
            // uniform scale of 10 gives a determinant of 100, so a font 12 pixels high counts as
            // 120.
            const double height
                = QFontMetricsF(item.font()).height() * std::sqrt(std::abs(transform.determinant()));
            // operator[] starts a new text at 0, and the max keeps the largest height when the
            // same text is drawn more than once.
            double& tallest = texts[item.text()];
            tallest = std::max(tallest, height);
        }
        Type type() const override { return User; }
        QTransform transform;
        std::map<QString, double> texts;
    };
    int width_, height_, dpi_;
    // mutable because the const paintEngine() must hand out a non-const pointer.
    mutable Engine engine_;
};

} // namespace

TEST_F(GraphWindow, PrintGoesThroughThePrintDialog)
{
    for (int i = 0; i < 3; ++i)
        lu.addFakeRecord(i, 64);
    lu.addGraph(graph.get());
    TempFolder folder;
    const QString pdf = folder.path() + QStringLiteral("/graph.pdf");
    form->action("Graph_Print")->trigger(); // cancelled: nothing printed
    EXPECT_EQ(scripted.printCaptions(), QStringList({QStringLiteral("Print Graph")}));
    EXPECT_FALSE(QFile::exists(pdf));

    // Queues the print dialog's answer, so the next trigger prints to the PDF file instead of
    // being cancelled.
    scripted.answerPrintToFile(pdf);
    form->action("Graph_Print")->trigger();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // A file over 2000 bytes holds more than a PDF header.
    EXPECT_GT(bytes.size(), 2000);
    // The print finished without any message box.
    EXPECT_TRUE(scripted.messages().empty());
}

TEST_F(GraphWindow, APrintedPageShowsTheGraphAsTheWindowDoes)
{
    for (int i = 0; i < 3; ++i)
        lu.addFakeRecord(i, 64);
    lu.addGraph(graph.get());
    QCustomPlot& chart = *form->chart();
    chart.replot();
    // Sized as the window with its logical dpi, so the heights it records are in window pixels.
    TextPage screen(chart.width(), chart.height(), chart.logicalDpiY());
    {
        // Each painter lives in its own scope, so painting has ended before the recorded texts are
        // read.
        QCPPainter painter(&screen);
        chart.toPainter(&painter, chart.width(), chart.height());
    }
    // A landscape page of a 1200 dpi printer, 10 by 7.5 inches.
    TextPage page(12000, 9000, 1200);
    {
        QCPPainter painter(&page);
        paintChartOnPage(chart, painter, QRectF(0, 0, 12000, 9000));
    }
    // The factor that fits the window into the page: a 600 by 450 window gives min(20, 20) = 20,
    // and an 800 by 450 window gives min(15, 20) = 15, so its width sets the limit.
    const double scale = std::min(12000.0 / chart.width(), 9000.0 / chart.height());
    // More than three texts, so the comparison below covers more than a few labels.
    ASSERT_GT(screen.texts().size(), 3u);
    for (const auto& [text, height] : screen.texts()) {
        const auto printed = page.texts().find(text);
        ASSERT_NE(printed, page.texts().end()) << text.toStdString() << " is missing on the page";
        // Every text as big against the page as against the window.
        EXPECT_NEAR(printed->second / scale, height, 0.15 * height) << text.toStdString();
    }
    // The map's keys are unique, so a count of 1 means the series name was drawn on the page.
    EXPECT_EQ(page.texts().count(series(0)->name()), 1u) << "the legend keeps its names";
    // The window is as it was.
    EXPECT_GT(chart.legend->font().pointSizeF(), 0);
    EXPECT_TRUE(series(0)->pen().isCosmetic());
}
