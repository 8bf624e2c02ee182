#include "graphs/ui/SymbolSeries.h"

#include <QPaintEngine>
#include <QPainterPathStroker>

#include <cmath>

namespace lumora {

namespace {

// A painter whose pixels can take a copied stamp unchanged: a raster device,
// not drawing for a vector file, moved but neither scaled nor turned.
bool takesStamps(const QCPPainter* painter)
{
    const QPaintEngine* engine = painter->paintEngine();
    return engine && engine->type() == QPaintEngine::Raster
        && !painter->modes().testFlag(QCPPainter::pmVectorized)
        && painter->transform().type() <= QTransform::TxTranslate;
}

// The symbol as a shape is scaled with the painter, and so must its pen be:
// the line's cosmetic pen kept its width in device dots, and a page scaled up
// for a printer drew the window's 10 pixel arms ten printer dots wide. In the
// chart's own pixels the pen is as wide as the stamp shows it.
QCPScatterStyle drawnAsShape(const QCPScatterStyle& style)
{
    if (!style.isPenDefined() || !style.pen().isCosmetic())
        return style;
    QPen pen = style.pen();
    pen.setCosmetic(false);
    pen.setWidthF(std::max(1.0, pen.widthF()));
    QCPScatterStyle shape = style;
    shape.setPen(pen);
    return shape;
}

} // namespace

const TSymbolSeries::Stamp& TSymbolSeries::stampFor(
    const QCPScatterStyle& style, qreal ratio, bool antialiased) const
{
    Stamp& s = stamp_;
    if (!s.pixmap.isNull() && s.path == style.customPath() && s.pen == style.pen() && s.brush == style.brush()
        && s.size == style.size() && s.ratio == ratio && s.antialiased == antialiased)
        return s;
    // The chart draws a custom shape scaled by its size / 6.
    QTransform scale;
    scale.scale(style.size() / 6.0, style.size() / 6.0);
    const QPainterPath path = scale.map(style.customPath());
    // The stroke's own outline, with the pen's caps and joins: a square cap
    // on a diagonal reaches 0.71 pen widths past the line's end, a miter
    // further still. A pixel more holds the antialiased edge.
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(1.0, style.pen().widthF()));
    stroker.setCapStyle(style.pen().capStyle());
    stroker.setJoinStyle(style.pen().joinStyle());
    stroker.setMiterLimit(style.pen().miterLimit());
    const QRectF box = path.boundingRect().united(stroker.createStroke(path).boundingRect());
    const double margin = 1.0;
    const double left = std::floor(box.left() - margin), top = std::floor(box.top() - margin);
    const double width = std::ceil(box.right() + margin) - left,
                 height = std::ceil(box.bottom() + margin) - top;
    QPixmap pixmap(int(std::ceil(width * ratio)), int(std::ceil(height * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
        painter.translate(-left, -top);
        painter.setPen(style.pen());
        painter.setBrush(style.brush());
        painter.drawPath(path);
    }
    s.pixmap = pixmap;
    s.offset = QPointF(left, top);
    s.path = style.customPath();
    s.pen = style.pen();
    s.brush = style.brush();
    s.size = style.size();
    s.ratio = ratio;
    s.antialiased = antialiased;
    return s;
}

void TSymbolSeries::drawScatterPlot(
    QCPPainter* painter, const QVector<QPointF>& scatters, const QCPScatterStyle& style) const
{
    stamped_ = style.shape() == QCPScatterStyle::ssCustom && style.isPenDefined() && takesStamps(painter);
    if (!stamped_) {
        QCPGraph::drawScatterPlot(painter, scatters, drawnAsShape(style));
        return;
    }
    applyScattersAntialiasingHint(painter);
    const Stamp& stamp = stampFor(style, painter->device()->devicePixelRatioF(), painter->antialiasing());
    // Whole pixels: the copy is never resampled.
    for (const QPointF& point : scatters)
        painter->drawPixmap(QPoint(int(std::lround(point.x() + stamp.offset.x())),
                                int(std::lround(point.y() + stamp.offset.y()))),
            stamp.pixmap);
}

void TSymbolSeries::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    // On a page, a metafile or a scaled painter the icon's symbol keeps its
    // proportions as the plot's symbols do; the window's icon is left as it
    // is. The chart's icon reads the series' own style, so the style is lent
    // for the drawing.
    if (takesStamps(painter)) {
        QCPGraph::drawLegendIcon(painter, rect);
        return;
    }
    auto& style = const_cast<QCPScatterStyle&>(mScatterStyle);
    const QCPScatterStyle kept = style;
    style = drawnAsShape(kept);
    QCPGraph::drawLegendIcon(painter, rect);
    style = kept;
}

} // namespace lumora
