#include "graphs/ui/SymbolSeries.h"

#include <QPaintEngine>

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
    const double margin = std::ceil(std::max(1.0, style.pen().widthF()) / 2.0) + 1.0;
    const QRectF box = path.boundingRect();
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
        QCPGraph::drawScatterPlot(painter, scatters, style);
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

} // namespace lumora
