// The chart's series and custom axes, rebuilt from the graph's lines: one
// series per line, axes shared by lines of the same unit text.
#include "graphs/ui/GraphForm.h"

#include "base/Global.h"
#include "data/LineClasses.h"
#include "graphs/ui/AxisTicker.h"
#include "graphs/ui/ColorValue.h"
#include "graphs/ui/SymbolSeries.h"

#include <qcustomplot.h>

#include <QToolButton>

#include <algorithm>
#include <limits>

namespace lumora {

namespace {

// The colours the chart hands out to series whose colour is automatic.
// They are among the named colours of the setup dialog.
const QColor kPalette[] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 128, 0), QColor(128, 0, 128),
    QColor(0, 128, 128), QColor(128, 128, 0), QColor(128, 0, 0), QColor(0, 0, 128)};

// Cross, diagonal cross and star are lines, not filled shapes: drawn with
// lines between the points they take the line's pen, as the series page says.
bool symbolUsesLinePen(const TLine& line)
{
    const bool filled = line.symbolStyle < ssCross || line.symbolStyle > ssStar;
    return line.seriesKind == skLineAndSymbols && !filled;
}

// The symbol drawn in a box of its own width and height around the point.
// The chart scales a custom shape by its size / 6, so the shape is drawn at
// size 6 in pixels.
QCPScatterStyle symbolStyleOf(const TLine& line, const QPen& linePen)
{
    const double w = std::max(1, line.symbolWidth) + 2.0, h = std::max(1, line.symbolHeight) + 2.0;
    const QRectF box(-w / 2, -h / 2, w, h);
    QPainterPath path;
    switch (line.symbolStyle) {
    case ssCircle:
        path.addEllipse(box);
        break;
    case ssTriangle:
        path.addPolygon(QPolygonF({QPointF(0, box.top()), box.bottomRight(), box.bottomLeft()}));
        path.closeSubpath();
        break;
    case ssDownTriangle:
        path.addPolygon(QPolygonF({box.topLeft(), box.topRight(), QPointF(0, box.bottom())}));
        path.closeSubpath();
        break;
    case ssCross:
        path.moveTo(box.left(), 0);
        path.lineTo(box.right(), 0);
        path.moveTo(0, box.top());
        path.lineTo(0, box.bottom());
        break;
    case ssDiagCross:
        path.moveTo(box.topLeft());
        path.lineTo(box.bottomRight());
        path.moveTo(box.topRight());
        path.lineTo(box.bottomLeft());
        break;
    case ssStar: // the cross and the diagonal cross together
        path.moveTo(box.left(), 0);
        path.lineTo(box.right(), 0);
        path.moveTo(0, box.top());
        path.lineTo(0, box.bottom());
        path.moveTo(box.topLeft());
        path.lineTo(box.bottomRight());
        path.moveTo(box.topRight());
        path.lineTo(box.bottomLeft());
        break;
    case ssDiamond:
        path.addPolygon(QPolygonF({QPointF(0, box.top()), QPointF(box.right(), 0), QPointF(0, box.bottom()),
            QPointF(box.left(), 0)}));
        path.closeSubpath();
        break;
    default:
        path.addRect(box);
        break;
    }
    const QPen pen = symbolUsesLinePen(line) ? linePen : QPen(toQColor(line.outlineColor), line.outlineWidth);
    QCPScatterStyle style(path, pen, QBrush(toQColor(line.symbolColor)), 6);
    return style;
}

} // namespace

// ---- series and axes

QCPAxis* TGraphForm::customAxis(int index) const
{
    return index >= 0 && index < customAxisCount() ? axes_[index].axis : nullptr;
}

bool TGraphForm::isAxisVertical(int index) const
{
    return customAxis(index) && axes_[index].vertical;
}

QString TGraphForm::axisCaption(int index) const
{
    return customAxis(index) ? axes_[index].axis->label() : QString();
}

bool TGraphForm::isAxisSelected(int index) const
{
    return customAxis(index) && axes_[index].selected;
}

void TGraphForm::setAxisSelected(int index, bool selected)
{
    if (!customAxis(index))
        return;
    axes_[index].selected = selected;
    QFont font = axes_[index].axis->labelFont();
    font.setBold(selected);
    axes_[index].axis->setLabelFont(font);
    for (QToolButton* arrow : {axes_[index].lowArrow, axes_[index].highArrow})
        if (arrow)
            arrow->setVisible(selected);
    chart_->replot();
}

TAxisTicker* TGraphForm::axisTicker(int index) const
{
    return customAxis(index) ? axes_[index].ticker.data() : nullptr;
}

int TGraphForm::axisIndexOf(const QCPAxis* axis) const
{
    for (int i = 0; i < customAxisCount(); ++i)
        if (axes_[i].axis == axis)
            return i;
    return -1;
}

void TGraphForm::replotAll()
{
    if (plotBusy_)
        return;
    plotBusy_ = true;
    chart_->clearPlottables();
    for (AxisInfo& info : axes_) {
        chart_->axisRect()->removeAxis(info.axis);
        delete info.lowArrow;
        delete info.highArrow;
    }
    axes_.clear();
    series_.clear();
    if (graph_) {
        TLineCollection* lines = graph_->getGraphLineCollection();
        for (int i = 0; i < lines->count(); ++i) {
            TLine* line = lines->at(i);
            if (!line || !line->dataSet || !line->xFormat || !line->yFormat)
                continue;
            QString title = line->dataSet->getChannelName();
            if (debugEnabled)
                debugLog(QStringLiteral("ReplotAll for ") + title + QLatin1Char(' ') + line->yFormat->name);
            if (!line->yFormat->isValueArray())
                title += QLatin1Char(' ') + line->yFormat->name;
            boundDrawingStyle(*line); // a wider pen would hold the window for seconds
            addNewSeries(title, line);
        }
    }
    plotBusy_ = false;
    updatePlot();
}

int TGraphForm::makeAxis(TLine* line, const TDataFormat* field, bool vertical, const QString& unitText)
{
    // The field's own settings: x or y of the line.
    const bool isX = (field == line->xFormat);
    const bool autoCaption = isX ? line->autoXCaption : line->autoYCaption;
    const QString& captionText = isX ? line->xCaption : line->yCaption;
    const int32_t options = isX ? line->xOptions : line->yOptions;
    const bool autoFormat = isX ? line->autoXFormat : line->autoYFormat;
    const QString& labelFormat = isX ? line->xLabelFormat : line->yLabelFormat;

    AxisInfo info;
    info.vertical = vertical;
    const bool first
        = std::none_of(axes_.begin(), axes_.end(), [&](const AxisInfo& a) { return a.vertical == vertical; });
    info.axis = chart_->axisRect()->addAxis(vertical ? QCPAxis::atLeft : QCPAxis::atBottom);
    info.axis->setLabel(autoCaption ? field->name + unitText : captionText);
    QFont labelFont = info.axis->labelFont();
    labelFont.setBold(true);
    info.axis->setLabelFont(labelFont);
    info.axis->setRangeReversed((options & loReversed) != 0);
    info.axis->grid()->setVisible(first);
    info.axis->grid()->setLayer(QStringLiteral("grid"));
    info.range = storedAxisRange(
        isX ? line->xMinimum : line->yMinimum, isX ? line->xMaximum : line->yMaximum, options);
    info.ticker = QSharedPointer<TAxisTicker>::create();
    const bool dateTime = field->has(dfDateTime);
    info.ticker->setFormat(
        autoFormat ? (dateTime ? defaultTimeLabelFormat() : QStringLiteral("#,###0.###")) : labelFormat,
        dateTime);
    info.ticker->setFixedStep(axisIncrement(options, isX ? line->xIncrement : line->yIncrement));
    info.axis->setTicker(info.ticker);
    axes_.push_back(info);
    makeAxisArrows(customAxisCount() - 1);
    return customAxisCount() - 1;
}

void TGraphForm::addNewSeries(const QString& title, TLine* line)
{
    if (debugEnabled)
        debugLog(QStringLiteral("In addNewSeries(") + title + QStringLiteral("..."));
    const TDataFormat* h = horizontalField(*line);
    const TDataFormat* v = verticalField(*line);
    const QString hu = axisUnitText(line->dataSet, h);
    const QString vu = axisUnitText(line->dataSet, v);

    std::vector<TAxisKey> keys;
    for (const AxisInfo& info : axes_)
        keys.push_back({info.vertical, info.axis->label()});
    int vertical = findSharedAxis(keys, true, vu);
    int horizontal = findSharedAxis(keys, false, hu);
    if (vertical < 0)
        vertical = makeAxis(line, v, true, vu);
    else
        axes_[vertical].axis->setLabel(mergeAxisCaption(axes_[vertical].axis->label(), v->name));
    if (horizontal < 0)
        horizontal = makeAxis(line, h, false, hu);
    else
        axes_[horizontal].axis->setLabel(mergeAxisCaption(axes_[horizontal].axis->label(), h->name));
    line->verticalAxis = vertical;
    line->horizontalAxis = horizontal;

    // The x values are the series' keys, on whichever axis shows x.
    QCPAxis* keyAxis = line->swapAxes ? axes_[vertical].axis : axes_[horizontal].axis;
    QCPAxis* valueAxis = line->swapAxes ? axes_[horizontal].axis : axes_[vertical].axis;
    QCPGraph* series = new TSymbolSeries(keyAxis, valueAxis); // the chart owns it
    series->setName(title);
    series->setAdaptiveSampling(true);
    line->seriesIndex = static_cast<int>(series_.size());
    series_.push_back(series);

    const QColor chosen = kPalette[line->seriesIndex % std::size(kPalette)];
    // Automatic colours take the chart's choice and keep it from then on; a
    // series of symbols only takes its line colour from its symbols.
    if (line->seriesKind == skSymbolsOnly) {
        if (line->symbolColor == automaticColor)
            line->symbolColor = fromQColor(chosen);
        if (line->lineColor == automaticColor)
            line->lineColor = line->symbolColor;
    } else {
        if (line->lineColor == automaticColor)
            line->lineColor = fromQColor(chosen);
        if (line->symbolColor == automaticColor)
            line->symbolColor = line->lineColor;
    }
    if (line->outlineColor == automaticColor)
        line->outlineColor = line->lineColor;
    QPen pen(toQColor(line->lineColor), std::max(1, line->lineWidth));
    pen.setCosmetic(true);
    series->setPen(pen);
    if (line->seriesKind == skSymbolsOnly)
        series->setLineStyle(QCPGraph::lsNone);
    if (line->seriesKind == skLineAndSymbols || line->seriesKind == skSymbolsOnly) {
        series->setScatterStyle(symbolStyleOf(*line, pen));
    }
    series->setVisible(line->visible);
    // Zoom Previous returns to the view as it stands after this series came.
    saveZoom();
}

void TGraphForm::applyAxisRanges()
{
    for (AxisInfo& info : axes_) {
        if (!info.automatic)
            continue;
        bool any = false;
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (QCPGraph* series : series_) {
            if (!series->visible() || series->dataCount() == 0)
                continue;
            bool found = false;
            QCPRange range;
            if (series->keyAxis() == info.axis)
                range = series->getKeyRange(found);
            else if (series->valueAxis() == info.axis)
                range = series->getValueRange(found);
            if (found) {
                any = true;
                low = std::min(low, range.lower);
                high = std::max(high, range.upper);
            }
        }
        double lower = 0, upper = 1;
        if (!any)
            low = high = std::numeric_limits<double>::quiet_NaN();
        resolveAxisRange(info.range, low, high, lower, upper);
        info.axis->setRange(lower, upper);
    }
    for (AxisInfo& info : axes_)
        if (info.ticker->isDateTime()) {
            // Date labels are long: as many as fit side by side.
            const QRect rect = chart_->axisRect()->rect();
            const int room = info.vertical ? rect.height() / 40 : rect.width() / 160;
            info.ticker->setTickCount(std::clamp(room, 2, 8));
        }
}
} // namespace lumora
