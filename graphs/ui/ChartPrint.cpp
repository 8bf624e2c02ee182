#include "graphs/ui/ChartPrint.h"

#include <qcustomplot.h>

#include <QList>

#include <algorithm>
#include <functional>

namespace lumora {

namespace {

// For one drawing, the chart's fonts sized in the window's pixels and its
// hairline pens one window pixel wide. A font in points would be sized for
// the device's own resolution and then scaled with the page once more (a
// 1200 dpi printer made every text twelve times too big, and the legend cut
// off its names); a cosmetic pen would print as one printer dot.
class PageStyle {
public:
    PageStyle(QCustomPlot& chart, double dpi) : dpi_(dpi)
    {
        for (QCPAxis* axis : chart.axisRect()->axes()) {
            keepFont(axis->labelFont(), [axis](const QFont& f) { axis->setLabelFont(f); });
            keepFont(axis->tickLabelFont(), [axis](const QFont& f) { axis->setTickLabelFont(f); });
            keepFont(axis->selectedLabelFont(), [axis](const QFont& f) { axis->setSelectedLabelFont(f); });
            keepFont(
                axis->selectedTickLabelFont(), [axis](const QFont& f) { axis->setSelectedTickLabelFont(f); });
        }
        QCPLegend* legend = chart.legend;
        if (legend) {
            keepFont(legend->font(), [legend](const QFont& f) { legend->setFont(f); });
            keepFont(legend->selectedFont(), [legend](const QFont& f) { legend->setSelectedFont(f); });
            for (int i = 0; i < legend->itemCount(); ++i) {
                QCPAbstractLegendItem* item = legend->item(i);
                keepFont(item->font(), [item](const QFont& f) { item->setFont(f); });
            }
        }
        for (int i = 0; i < chart.graphCount(); ++i) {
            QCPGraph* series = chart.graph(i);
            const QPen pen = series->pen();
            if (!pen.isCosmetic())
                continue;
            QPen onPage = pen;
            onPage.setCosmetic(false);
            onPage.setWidthF(std::max(1.0, pen.widthF()));
            series->setPen(onPage);
            restore_.append([series, pen] { series->setPen(pen); });
        }
    }
    ~PageStyle()
    {
        // In the reverse order of the changes.
        for (auto it = restore_.rbegin(); it != restore_.rend(); ++it)
            (*it)();
    }
    PageStyle(const PageStyle&) = delete;
    PageStyle& operator=(const PageStyle&) = delete;

private:
    void keepFont(const QFont& font, const std::function<void(const QFont&)>& set)
    {
        if (font.pointSizeF() <= 0)
            return; // already in pixels
        QFont inPixels = font;
        inPixels.setPixelSize(std::max(1, qRound(font.pointSizeF() * dpi_ / 72.0)));
        set(inPixels);
        restore_.append([set, font] { set(font); });
    }

    double dpi_;
    QList<std::function<void()>> restore_;
};

} // namespace

void paintChartOnPage(QCustomPlot& chart, QCPPainter& painter, const QRectF& area)
{
    const int width = std::max(1, chart.width()), height = std::max(1, chart.height());
    const double scale = std::min(area.width() / width, area.height() / height);
    {
        const PageStyle style(chart, chart.logicalDpiY());
        painter.save();
        painter.translate(
            area.x() + (area.width() - width * scale) / 2, area.y() + (area.height() - height * scale) / 2);
        painter.scale(scale, scale);
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        painter.setMode(QCPPainter::pmNonCosmetic);
        chart.toPainter(&painter, width, height);
        painter.restore();
    }
    // The window lays itself out again with its own fonts.
    chart.replot(QCustomPlot::rpQueuedReplot);
}

} // namespace lumora
