// A chart series that stamps its symbols. On a pixel device (the window, a
// bitmap export) each symbol is drawn once into a small pixmap and that
// pixmap is copied to every point, which costs a fraction of filling and
// stroking the symbol's shape anew at each point. Printers, metafiles and
// scaled painters still get every symbol as a shape, its pen scaled with it,
// so that a printed symbol looks as the window's does.
#pragma once

#include <qcustomplot.h>

namespace lumora {

class TSymbolSeries : public QCPGraph {
    Q_OBJECT
public:
    TSymbolSeries(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) { }

    // Whether the last drawing of the symbols used the stamp.
    bool stampedLastDraw() const { return stamped_; }

protected:
    void drawScatterPlot(
        QCPPainter* painter, const QVector<QPointF>& scatters, const QCPScatterStyle& style) const override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    // The symbol as last drawn into the stamp, to tell when it must be redrawn.
    struct Stamp {
        QPixmap pixmap;
        QPointF offset; // from a point to the stamp's top left corner
        QPainterPath path;
        QPen pen;
        QBrush brush;
        double size = 0;
        qreal ratio = 0;
        bool antialiased = false;
    };
    const Stamp& stampFor(const QCPScatterStyle& style, qreal ratio, bool antialiased) const;

    mutable Stamp stamp_;
    mutable bool stamped_ = false;
};

} // namespace lumora
