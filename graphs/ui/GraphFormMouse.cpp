// The chart's mouse: rectangle zoom, double clicks that open the setup
// dialog, legend clicks that show or hide a series, wheel scrolling; and the
// zoom actions with their one-level memory.
#include "graphs/ui/GraphForm.h"

#include "data/LineClasses.h"
#include "graphs/ui/AxisTicker.h"
#include "platform/TextFormat.h"

#include <qcustomplot.h>

#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace lumora {

void TGraphForm::connectChartMouse()
{
    chart_->setMouseTracking(true); // value tips follow the mouse without a button held
    connect(chart_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) { showValueTip(e->pos()); });
    connect(chart_, &QCustomPlot::afterLayout, this, &TGraphForm::placeAxisArrows);
    connect(
        chart_, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) { pressModifiers_ = e->modifiers(); });
    connect(chart_->selectionRect(), &QCPSelectionRect::accepted, this,
        [this](const QRect& rect, QMouseEvent* e) {
            // Shift or Alt held at the press or at the release zooms out.
            const Qt::KeyboardModifiers held = pressModifiers_ | (e ? e->modifiers() : Qt::NoModifier);
            zoomToRectangle(rect, (held & (Qt::ShiftModifier | Qt::AltModifier)) != 0);
        });
    connect(chart_, &QCustomPlot::axisDoubleClick, this,
        [this](QCPAxis* axis, QCPAxis::SelectablePart, QMouseEvent* e) { axisDoubleClicked(axis, e); });
    connect(chart_, &QCustomPlot::plottableDoubleClick, this,
        [this](QCPAbstractPlottable* plottable, int, QMouseEvent* e) {
            clickHandled_ = true;
            if (e->button() != Qt::LeftButton)
                return;
            const auto it = std::find(series_.begin(), series_.end(), plottable);
            if (it != series_.end())
                openGraphSetup(-1, static_cast<int>(it - series_.begin()));
        });
    connect(chart_, &QCustomPlot::legendClick, this,
        [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
            clickHandled_ = true;
            auto* plItem = qobject_cast<QCPPlottableLegendItem*>(item);
            if (!plItem || !graph_)
                return;
            QCPAbstractPlottable* plottable = plItem->plottable();
            const auto it = std::find(series_.begin(), series_.end(), plottable);
            if (it == series_.end())
                return;
            TLine* line = findNextBySeries(
                *graph_->getGraphLineCollection(), nullptr, static_cast<int>(it - series_.begin()));
            if (!line)
                return;
            line->visible = !line->visible;
            plottable->setVisible(line->visible);
            plItem->setTextColor(line->visible ? Qt::black : Qt::gray);
            chart_->replot();
        });
    connect(chart_, &QCustomPlot::legendDoubleClick, this,
        [this](QCPLegend*, QCPAbstractLegendItem*, QMouseEvent*) { clickHandled_ = true; });
    connect(chart_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent* e) {
        clickHandled_ = false;
        if (e->button() != Qt::LeftButton)
            return;
        // The chart tells of axes, series and legend after this signal.
        QTimer::singleShot(0, this, [this] {
            if (!clickHandled_)
                openGraphSetup(-1, -1);
        });
    });
    connect(chart_, &QCustomPlot::mouseWheel, this, [this](QWheelEvent* e) {
        for (int i = 0; i < customAxisCount(); ++i)
            if (axes_[i].axis->selectTest(e->position(), false) >= 0) {
                const double step = axes_[i].axis->range().size() * 0.1;
                scrollAxis(i, e->angleDelta().y() > 0 ? step : -step);
                return;
            }
    });
}

// The value of the point under the mouse, as the chart's tip: the series, then
// its x and y, the time in the axis' own format.
void TGraphForm::showValueTip(const QPoint& position)
{
    constexpr double kReach = 5; // pixels around a point's centre
    QString tip;
    double best = std::numeric_limits<double>::infinity();
    auto text = [this](const QCPAxis* axis, double value) {
        const int i = axisIndexOf(axis);
        if (i >= 0 && axes_[i].ticker->isDateTime())
            return formatDateTime(axes_[i].ticker->format(), value);
        return QString::number(value, 'g', 7);
    };
    TLineCollection* lines = graph_ ? graph_->getGraphLineCollection() : nullptr;
    for (int s = 0; lines && s < static_cast<int>(series_.size()); ++s) {
        QCPGraph* series = series_[s];
        const TLine* line = findNextBySeries(*lines, nullptr, s);
        if (!line || !series->visible() || series->dataCount() == 0)
            continue;
        const double reach
            = std::max({kReach, (line->symbolWidth + 2) / 2.0, (line->symbolHeight + 2) / 2.0});
        // Points are sorted by key: look near the key under the mouse only.
        const bool keyVertical = series->keyAxis()->orientation() == Qt::Vertical;
        const double keyPixel = keyVertical ? position.y() : position.x();
        double a = series->keyAxis()->pixelToCoord(keyPixel - reach);
        double b = series->keyAxis()->pixelToCoord(keyPixel + reach);
        if (a > b)
            std::swap(a, b);
        for (auto it = series->data()->findBegin(a); it != series->data()->findEnd(b); ++it) {
            const QPointF at = series->coordsToPixels(it->key, it->value);
            const double distance = std::hypot(at.x() - position.x(), at.y() - position.y());
            if (distance > reach || distance >= best)
                continue;
            best = distance;
            tip = series->name() + QStringLiteral(": ") + line->xFormat->name + QLatin1Char('=')
                + text(series->keyAxis(), it->key) + QStringLiteral(", ") + line->yFormat->name
                + QLatin1Char('=') + text(series->valueAxis(), it->value);
        }
    }
    if (tip == chart_->toolTip())
        return;
    chart_->setToolTip(tip);
    if (tip.isEmpty())
        QToolTip::hideText();
    else if (chart_->isVisible())
        QToolTip::showText(chart_->mapToGlobal(position), tip, chart_);
}

// ---- zoom and scroll

void TGraphForm::saveZoom()
{
    for (AxisInfo& info : axes_) {
        info.prevMinimum = info.axis->range().lower;
        info.prevMaximum = info.axis->range().upper;
        info.prevAutomatic = info.automatic;
        info.prevRange = info.range;
    }
}

void TGraphForm::zoomToRectangle(const QRect& rectangle, bool zoomOut)
{
    saveZoom();
    const QRect r = rectangle.normalized();
    for (AxisInfo& info : axes_) {
        if (!info.selected)
            continue;
        double a = 0, b = 0;
        if (info.vertical) {
            a = info.axis->pixelToCoord(r.bottom());
            b = info.axis->pixelToCoord(r.top());
        } else {
            a = info.axis->pixelToCoord(r.left());
            b = info.axis->pixelToCoord(r.right());
        }
        if (!std::isfinite(a) || !std::isfinite(b) || a == b)
            continue;
        if (zoomOut) {
            const auto range
                = zoomOutOfRectangle(std::min(info.axis->range().lower, info.axis->range().upper),
                    info.axis->range().upper, std::min(a, b), std::max(a, b));
            if (!range)
                continue;
            info.axis->setRange(range->first, range->second);
        } else {
            info.axis->setRange(std::min(a, b), std::max(a, b));
        }
        info.automatic = false;
    }
    chart_->replot();
}

void TGraphForm::zoomEveryAxis(ZoomStep step)
{
    saveZoom();
    for (AxisInfo& info : axes_)
        if (const auto range = step(info.axis->range().lower, info.axis->range().upper)) {
            info.axis->setRange(range->first, range->second);
            info.automatic = false;
        }
    chart_->replot();
}

void TGraphForm::zoomIn()
{
    zoomEveryAxis(zoomInRange);
}

void TGraphForm::zoomOut()
{
    zoomEveryAxis(zoomOutRange);
}

void TGraphForm::zoomPrevious()
{
    for (AxisInfo& info : axes_)
        if (info.prevAutomatic) {
            info.automatic = true;
            info.range = info.prevRange;
        } else if (std::isfinite(info.prevMinimum) && std::isfinite(info.prevMaximum)
            && info.prevMinimum < info.prevMaximum) {
            info.axis->setRange(info.prevMinimum, info.prevMaximum);
            info.automatic = false;
        }
    applyAxisRanges();
    chart_->replot();
}

void TGraphForm::autoscale()
{
    saveZoom();
    for (AxisInfo& info : axes_) {
        info.automatic = true;
        info.range.autoMinimum = info.range.autoMaximum = true;
    }
    applyAxisRanges();
    chart_->replot();
}

bool TGraphForm::scrollAxis(int index, double delta)
{
    if (!customAxis(index) || !std::isfinite(delta))
        return false;
    axes_[index].axis->moveRange(delta);
    axes_[index].automatic = false;
    chart_->replot();
    return true;
}

// ---- setup dialog from the chart

void TGraphForm::axisDoubleClicked(QCPAxis* axis, QMouseEvent* event)
{
    clickHandled_ = true;
    const int index = axisIndexOf(axis);
    if (index < 0)
        return;
    if (event->button() == Qt::LeftButton)
        openGraphSetup(index, -1);
    else
        setAxisSelected(index, !isAxisSelected(index));
}

void TGraphForm::openGraphSetup(int axis, int series)
{
    if (setupPending_ || !graph_)
        return;
    setupPending_ = true;
    const QPointer<TGraphForm> self(this);
    QTimer::singleShot(setupDelayMs >= 0 ? setupDelayMs : doubleClickTime_, this, [self, axis, series] {
        if (!self)
            return;
        self->runSetup(axis, series);
        if (self)
            self->setupPending_ = false;
    });
}

void TGraphForm::runSetup(int axis, int series)
{
    if (!graph_)
        return;
    TLineCollection* lines = graph_->getGraphLineCollection();
    if (axis > -1) {
        TLine* line = findNextByAxis(*lines, nullptr, axis);
        if (!line)
            return;
        const bool vertical = isAxisVertical(axis);
        const TDataFormat* field = (vertical == line->swapAxes) ? line->xFormat : line->yFormat;
        readAxisRanges();
        graph_->setupAxis(axisEntry(field));
    } else if (series > -1) {
        TLine* line = findNextBySeries(*lines, nullptr, series);
        if (!line)
            return;
        readAxisRanges();
        graph_->setupSeries(seriesEntry(*line));
    } else {
        setupGraphClick();
    }
}
} // namespace lumora
