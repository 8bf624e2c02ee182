// The graph window's symbols: their shapes and pens, the stamps the window
// copies them from, and the shapes a printed page gets instead.
#include "data/LineClasses.h"
#include "graphs/ui/ChartPrint.h"
#include "graphs/ui/ColorValue.h"
#include "graphs/ui/GraphForm.h"
#include "graphs/ui/SymbolSeries.h"
#include "tests/graphs/GraphTestData.h"
#include "tests/graphs/GraphWindowFixture.h"

#include <qcustomplot.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace lumora;
using namespace lumora::test;

namespace {

// The pixels within `reach` of a point that red touches at all, faint
// antialiased tips included, over white or grey.
QRect reddenedBoxAround(const QImage& image, QPoint at, int reach)
{
    QRect box;
    for (int y = at.y() - reach; y <= at.y() + reach; ++y)
        for (int x = at.x() - reach; x <= at.x() + reach; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() - c.green() > 8 && c.red() - c.blue() > 8)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// A single point drawn with lines and a cross, diagonal cross or star: the
// symbol takes the line's red pen at the widest width and size the series
// page allows, and lies well inside the plot, never clipped.
void makeWideRedLineSymbol(TLine& line, int style)
{
    line.seriesKind = skLineAndSymbols;
    line.symbolStyle = style;
    line.lineWidth = maxPenWidth;
    line.symbolWidth = line.symbolHeight = maxSymbolSize;
    line.lineColor = line.symbolColor = line.outlineColor = fromQColor(Qt::red);
    line.xOptions = line.yOptions = 0;
    line.xMinimum = 0;
    line.xMaximum = 1000;
    line.yMinimum = -10;
    line.yMaximum = 10;
}

// How many pixels of `box` are more red than not: their count grows with
// the width of a red symbol's arms.
int redPixelsIn(const QImage& image, const QRect& box)
{
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() - std::max(c.green(), c.blue()) > 127;
        }
    return count;
}

} // namespace

TEST_F(GraphWindow, SymbolsKeepTheirOwnWidthAndHeight)
{
    lu.addFakeRecord(0, 16);
    for (int style = ssRectangle; style <= ssDiamond; ++style) {
        lu.spectrum->seriesKind = style % 2 ? skSymbolsOnly : skLineAndSymbols;
        lu.spectrum->symbolStyle = style;
        lu.spectrum->symbolWidth = 3;
        lu.spectrum->symbolHeight = 9;
        lu.addGraph(graph.get());
        const QRectF box = series(0)->scatterStyle().customPath().boundingRect();
        EXPECT_NEAR(box.width(), 5, 1e-9) << "style " << style; // the size and a pixel on each side
        EXPECT_NEAR(box.height(), 11, 1e-9) << "style " << style;
        lu.removeGraph(graph.get());
    }
}

// Cross, diagonal cross and star drawn with lines between the points use the
// line's pen, as the series page says (its outline controls are off then);
// filled symbols, and any symbol without lines, keep the outline pen.
TEST_F(GraphWindow, LineSymbolsUseTheLinePenWithLines)
{
    struct Case {
        int style;
        int kind;
        bool linePen;
    };
    const Case cases[] = {{ssCross, skLineAndSymbols, true}, {ssDiagCross, skLineAndSymbols, true},
        {ssStar, skLineAndSymbols, true}, {ssRectangle, skLineAndSymbols, false},
        {ssCircle, skLineAndSymbols, false}, {ssCross, skSymbolsOnly, false}};
    lu.addFakeRecord(0, 16);
    for (const Case& c : cases) {
        TLine& line = *lu.spectrum;
        line.seriesKind = c.kind;
        line.symbolStyle = c.style;
        line.lineColor = fromQColor(Qt::blue);
        line.lineWidth = 3;
        line.outlineColor = fromQColor(Qt::red);
        line.outlineWidth = 1;
        lu.addGraph(graph.get());
        const QPen pen = series(0)->scatterStyle().pen();
        EXPECT_EQ(pen.color(), c.linePen ? QColor(Qt::blue) : QColor(Qt::red)) << "style " << c.style;
        EXPECT_EQ(pen.widthF(), c.linePen ? 3.0 : 1.0) << "style " << c.style;
        lu.removeGraph(graph.get());
    }
}

// The window draws symbols from a stamp: it lands where the symbol's shape
// does, in the symbol's own width and height.
TEST_F(GraphWindow, StampedSymbolsCoverTheirShape)
{
    lu.addFakeRecord(0, 1);
    TLine& line = *lu.spectrum;
    line.seriesKind = skSymbolsOnly;
    line.symbolWidth = 7;
    line.symbolHeight = 15;
    line.symbolColor = line.outlineColor = fromQColor(Qt::red);
    line.xOptions = line.yOptions = 0; // the point well inside the plot, never clipped
    line.xMinimum = 0;
    line.xMaximum = 1000;
    line.yMinimum = -10;
    line.yMaximum = 10;
    lu.addGraph(graph.get());
    form->chart()->replot();
    auto* stamped = qobject_cast<TSymbolSeries*>(series(0));
    ASSERT_NE(stamped, nullptr);
    const QPointF at
        = series(0)->coordsToPixels(series(0)->data()->at(0)->key, series(0)->data()->at(0)->value);
    // The red pixels near the point.
    const auto redBox = [&](const QImage& image) {
        QRect box;
        for (int y = int(at.y()) - 20; y <= int(at.y()) + 20; ++y)
            for (int x = int(at.x()) - 20; x <= int(at.x()) + 20; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 100 && c.blue() < 100)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    };
    const QRect fromStamp = redBox(form->chart()->toPixmap().toImage());
    EXPECT_TRUE(stamped->stampedLastDraw());
    // The shapes themselves, as a vector painter gets them.
    QImage image(form->chart()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QCPPainter painter(&image);
        painter.setMode(QCPPainter::pmVectorized);
        form->chart()->toPainter(&painter, image.width(), image.height());
    }
    EXPECT_FALSE(stamped->stampedLastDraw());
    const QRect fromShape = redBox(image);
    EXPECT_NEAR(fromShape.width(), 7 + 2 + 1, 1); // the size, a pixel each side, the outline
    EXPECT_NEAR(fromShape.height(), 15 + 2 + 1, 1);
    EXPECT_NEAR(fromStamp.left(), fromShape.left(), 1);
    EXPECT_NEAR(fromStamp.top(), fromShape.top(), 1);
    EXPECT_NEAR(fromStamp.width(), fromShape.width(), 1);
    EXPECT_NEAR(fromStamp.height(), fromShape.height(), 1);
}

// Crosses and stars drawn with the line's pen at the widest width the series
// page allows: the stamp holds the whole stroke, square caps on the
// diagonals included, as the shape drawn by itself on a large image shows.
TEST_F(GraphWindow, StampedLineSymbolsKeepTheirCornersAtTheWidestPen)
{
    for (const int style : {ssCross, ssDiagCross, ssStar}) {
        SCOPED_TRACE("style " + std::to_string(style));
        lu.addFakeRecord(0, 1);
        makeWideRedLineSymbol(*lu.spectrum, style);
        lu.addGraph(graph.get());
        form->chart()->replot();
        const QPointF at
            = series(0)->coordsToPixels(series(0)->data()->at(0)->key, series(0)->data()->at(0)->value);
        const QRect fromStamp = reddenedBoxAround(form->chart()->toPixmap().toImage(), at.toPoint(), 60);
        EXPECT_TRUE(qobject_cast<TSymbolSeries*>(series(0))->stampedLastDraw());

        const QCPScatterStyle symbol = series(0)->scatterStyle();
        ASSERT_EQ(symbol.pen().widthF(), double(maxPenWidth));
        QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(symbol.pen());
            painter.setBrush(symbol.brush());
            painter.translate(200, 200); // a stamp puts the point on a whole pixel
            painter.drawPath(
                QTransform::fromScale(symbol.size() / 6.0, symbol.size() / 6.0).map(symbol.customPath()));
        }
        const QRect fromShape = reddenedBoxAround(image, QPoint(200, 200), 180);
        ASSERT_LT(fromShape.width(), 300) << "the shape lies well inside its image";
        const QPoint shift(int(std::lround(at.x())) - 200, int(std::lround(at.y())) - 200);
        EXPECT_EQ(fromStamp.size(), fromShape.size());
        EXPECT_NEAR(fromStamp.left(), fromShape.left() + shift.x(), 1);
        EXPECT_NEAR(fromStamp.top(), fromShape.top() + shift.y(), 1);
        lu.removeGraph(graph.get());
    }
}

// Widths set outside the setup page (a stored or copied line) are drawn
// within what draws in a moment, never with a pen that holds the window.
TEST_F(GraphWindow, WidthsFromElsewhereAreDrawnWithinTheirBounds)
{
    lu.addFakeRecord(0, 256);
    lu.addGraph(graph.get());
    TLine* line = graph->getGraphLineCollection()->at(0);
    line->lineWidth = 100000;
    line->outlineWidth = -3;
    line->symbolWidth = 5000;
    line->symbolHeight = 0;
    graph->replotAll();
    EXPECT_EQ(series(0)->pen().width(), maxPenWidth);
    EXPECT_EQ(line->lineWidth, maxPenWidth);
    EXPECT_EQ(line->outlineWidth, 1);
    EXPECT_EQ(line->symbolWidth, maxSymbolSize);
    EXPECT_EQ(line->symbolHeight, 1);
}

// The printed page scales the symbols drawn with the line's pen as it scales
// the rest of the graph, their arms included: on a page three times the
// window's size a symbol, in the plot and in the legend, covers nine times
// the window's red pixels.
TEST_F(GraphWindow, PrintedLineSymbolsAreAsThickAsTheWindowShowsThem)
{
    constexpr int scale = 3;
    for (const int style : {ssCross, ssDiagCross, ssStar}) {
        SCOPED_TRACE("style " + std::to_string(style));
        lu.addFakeRecord(0, 1);
        makeWideRedLineSymbol(*lu.spectrum, style);
        lu.addGraph(graph.get());
        QCustomPlot& chart = *form->chart();
        chart.replot();
        const QPen symbolPen = series(0)->scatterStyle().pen();
        const QImage screen = chart.toPixmap().toImage();
        EXPECT_TRUE(qobject_cast<TSymbolSeries*>(series(0))->stampedLastDraw());
        QImage page(chart.size() * scale, QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        {
            QCPPainter painter(&page);
            paintChartOnPage(chart, painter, QRectF(page.rect()));
        }
        EXPECT_FALSE(qobject_cast<TSymbolSeries*>(series(0))->stampedLastDraw());
        EXPECT_EQ(series(0)->scatterStyle().pen(), symbolPen) << "the window keeps its symbol";

        const QPoint at = series(0)
                              ->coordsToPixels(series(0)->data()->at(0)->key, series(0)->data()->at(0)->value)
                              .toPoint();
        const QRect symbol(at - QPoint(30, 30), QSize(61, 61));
        ASSERT_TRUE(chart.legend->item(0));
        const QRect legendEntry = chart.legend->item(0)->outerRect();
        for (const QRect& box : {symbol, legendEntry}) {
            const int onScreen = redPixelsIn(screen, box);
            ASSERT_GT(onScreen, 50);
            const int printed = redPixelsIn(page, QRect(box.topLeft() * scale, box.size() * scale));
            EXPECT_NEAR(printed, onScreen * scale * scale, 0.08 * onScreen * scale * scale)
                << (box == symbol ? "in the plot" : "in the legend");
        }
        lu.removeGraph(graph.get());
    }
}
