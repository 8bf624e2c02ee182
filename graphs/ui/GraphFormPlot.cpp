// The record slider and the refresh of every series at its position, and the
// copy of the axes' state back into the lines.
#include "graphs/ui/GraphForm.h"

#include "data/LineClasses.h"
#include "graphs/ui/AxisTicker.h"
#include "graphs/ui/SliderLabel.h"

#include <qcustomplot.h>

#include <QSlider>

#include <algorithm>

namespace lumora {

// The points of one series straight from the set's records (what the set's
// value arrays hold, without building them): with no slider field or an
// array one, one point per record at element `index`; with a scalar slider
// field, the elements of record `index`. False when the fields do not fit.
static bool loadPoints(const TDataSet& set, const TDataFormat* x, const TDataFormat* y,
    const TDataFormat* selector, int index, QVector<QCPGraphData>& points, bool& sorted)
{
    if (!x || !y)
        return false;
    const int count = set.getCount();
    int n = 0;
    const bool oneRecord = selector && !selector->isArray();
    if (!oneRecord) {
        n = count;
        if (x->isArray() || y->isArray())
            for (int i = 0; i < count; ++i)
                if (index >= set.getPointCountAt(i))
                    return false;
    } else {
        if (!x->isArray() || !y->isArray() || index >= count)
            return false;
        n = set.getPointCountAt(index);
    }
    if (n <= 0)
        return false;
    const int element = selector ? index : 0;
    points.resize(n);
    sorted = true;
    for (int k = 0; k < n; ++k) {
        QCPGraphData& point = points[k];
        point.key = oneRecord ? set.getDouble(index, x, k) : set.getDouble(k, x, element);
        point.value = oneRecord ? set.getDouble(index, y, k) : set.getDouble(k, y, element);
        if (k > 0 && point.key < points[k - 1].key)
            sorted = false;
    }
    return true;
}

void TGraphForm::updatePlot()
{
    if (plotBusy_)
        return;
    plotBusy_ = true;
    cropNotAllowed_ = false;
    bool deleteAllowed = false; // set once at the end: no flicker of the tool bar
    const bool atEnd = trackBar_->value() == trackBar_->maximum();
    int count = 0;
    bool anySlider = false;
    TLineCollection* lines = graph_ ? graph_->getGraphLineCollection() : nullptr;
    for (int i = 0; lines && i < lines->count(); ++i) {
        TLine* line = lines->at(i);
        if (!line->sliderFormat || !line->onSlider || !line->dataSet)
            continue;
        anySlider = true;
        const int n
            = line->sliderFormat->isArray() ? line->dataSet->getPointCountAt(0) : line->dataSet->getCount();
        count = std::max(count, n);
    }
    trackPanel_->setVisible(anySlider);
    {
        const QSignalBlocker block(trackBar_);
        trackBar_->setMaximum(std::max(0, count - 1));
        if (atEnd && anyPortOpen_)
            trackBar_->setValue(trackBar_->maximum());
    }
    // Setting the ticks lays the window out anew even when they stay as they were.
    const QSlider::TickPosition ticks
        = trackBar_->minimum() == trackBar_->maximum() ? QSlider::NoTicks : QSlider::TicksBelow;
    if (trackBar_->tickPosition() != ticks)
        trackBar_->setTickPosition(ticks);
    const int tickInterval = std::max(1, (trackBar_->maximum() + 1) / 20);
    if (trackBar_->tickInterval() != tickInterval)
        trackBar_->setTickInterval(tickInterval);
    const int position = trackBar_->value();
    lastSliderPosition_ = position;
    // The slider moved above without its signals: its hint follows here.
    const QString hint = QString::number(position + 1);
    if (trackBar_->toolTip() != hint)
        trackBar_->setToolTip(hint);
    QString label;
    for (int i = 0; lines && i < lines->count(); ++i) {
        TLine* line = lines->at(i);
        if (line->seriesIndex < 0 || line->seriesIndex >= static_cast<int>(series_.size()) || !line->dataSet)
            continue;
        QCPGraph* series = series_[line->seriesIndex];
        TDataSet* set = line->dataSet;
        if (set->isRolling())
            cropNotAllowed_ = true;
        // x are the keys, y the values (whichever way they are drawn).
        // A channel with fewer records than the slider's position (a frame
        // dropped for its CRC, a stop in the middle of a set) shows its newest.
        const bool overRecords = line->sliderFormat && !line->sliderFormat->isArray();
        const int index = overRecords ? shownRecord(*set, position) : position;
        QVector<QCPGraphData> points;
        bool sorted = true;
        if (!loadPoints(*set, line->xFormat, line->yFormat, line->sliderFormat, index, points, sorted)) {
            series->removeFromLegend();
            series->setVisible(false);
            continue;
        }
        // The container shares the vector: the chart holds one copy of the points.
        series->data()->set(points, sorted);
        // Smoothing tens of thousands of symbols costs more than it shows.
        series->setAntialiasedScatters(points.size() < 5000);
        series->setAntialiased(points.size() < 20000);
        if (line->onSlider && line->sliderFormat) {
            deleteAllowed = overRecords && !cropNotAllowed_;
            const QString a = line->sliderFormat->name + QLatin1Char('=')
                + (overRecords ? set->formatValue(index, line->sliderFormat, 0, false)
                               : set->formatValue(0, line->sliderFormat, index, false));
            QString b;
            if (const TDataFormat* second = line->secondSliderFormat)
                b = QLatin1Char(',') + second->name + QLatin1Char('=')
                    + (second->isArray() ? set->formatValue(0, second, index, false)
                                         : set->formatValue(index, second, 0, false));
            if (!label.isEmpty())
                label += QStringLiteral(", ");
            label += set->getChannelName() + QLatin1Char('(') + a + b + QLatin1Char(')');
        }
        series->addToLegend();
        series->setVisible(line->visible);
    }
    actions_.value("Graph_DeleteData")->setEnabled(deleteAllowed);
    trackLabel_->setText(label);
    applyAxisRanges();
    chart_->replot(QCustomPlot::rpQueuedReplot);
    plotBusy_ = false;
}

int TGraphForm::shownRecord(const TDataSet& set, int position)
{
    return set.getCount() > 0 ? std::min(position, set.getCount() - 1) : position;
}

void TGraphForm::readAxisRanges()
{
    if (!graph_)
        return;
    TLineCollection* lines = graph_->getGraphLineCollection();
    for (int i = 0; i < lines->count(); ++i) {
        TLine* line = lines->at(i);
        for (const bool isX : {true, false}) {
            const bool onVertical = isX == line->swapAxes;
            const int index = onVertical ? line->verticalAxis : line->horizontalAxis;
            if (!customAxis(index))
                continue;
            const AxisInfo& info = axes_[index];
            TAxisReadBack state;
            state.followsData = info.automatic;
            state.range = info.range;
            state.lower = info.axis->range().lower;
            state.upper = info.axis->range().upper;
            state.fixedStep = info.ticker->fixedStep();
            state.shownStep = info.ticker->stepFor(info.axis->range());
            const bool drawn = line->seriesIndex >= 0 && line->seriesIndex < static_cast<int>(series_.size());
            readAxisBack(state, drawn ? series_[line->seriesIndex]->dataCount() : 0,
                isX ? line->xOptions : line->yOptions, isX ? line->xMinimum : line->yMinimum,
                isX ? line->xMaximum : line->yMaximum, isX ? line->xIncrement : line->yIncrement);
        }
    }
}

// ---- slider

void TGraphForm::sliderChanged(int position)
{
    if (position != lastSliderPosition_) {
        updatePlot();
        lastSliderPosition_ = position;
    }
    QAction* crop = actions_.value("Graph_CropData");
    if (sliderAnchor_ < 0) {
        selStart_ = selEnd_ = position;
        crop->setEnabled(false);
    } else {
        selStart_ = std::min(sliderAnchor_, position);
        selEnd_ = std::max(sliderAnchor_, position);
        crop->setEnabled(!cropNotAllowed_);
    }
    trackBar_->setToolTip(QString::number(position + 1));
}

void TGraphForm::beginSliderRange()
{
    if (sliderAnchor_ < 0)
        sliderAnchor_ = trackBar_->value();
}

void TGraphForm::endSliderRange()
{
    sliderAnchor_ = -1;
}
} // namespace lumora
