#include "data/LineClasses.h"

#include "base/Global.h"
#include "data/DataFormatClasses.h"

#include <algorithm>
#include <atomic>

namespace lumora {

namespace {

// Consecutive lines get different symbols.
std::atomic<int32_t> nextSymbol{0};

int32_t takeSymbol()
{
    int32_t symbol = nextSymbol.load();
    while (!nextSymbol.compare_exchange_weak(symbol, (symbol + 1) % 8)) { }
    return symbol;
}

const QString& nameOf(const TDataFormat* format)
{
    static const QString none;
    return format ? format->getDataName() : none;
}

int firstAfter(const TLineCollection& lines, const TLine* after)
{
    const int index = after ? lines.indexOf(after) : -1;
    return index < 0 ? 0 : index + 1;
}

} // namespace

TLine::TLine(TDataSet* dataSet, bool selected, bool swapAxes, bool onSlider, TDataFormat* xFormat,
    int32_t xOptions, TDataFormat* yFormat, int32_t yOptions, TDataFormat* sliderFormat,
    int32_t sliderOptions, TDataFormat* secondSliderFormat, const QString& xLabelFormat,
    const QString& yLabelFormat, int32_t seriesKind)
    : dataSet(dataSet)
    , selected(selected)
    , swapAxes(swapAxes)
    , onSlider(onSlider)
    , xFormat(xFormat)
    , yFormat(yFormat)
    , sliderFormat(sliderFormat)
    , secondSliderFormat(secondSliderFormat)
    , defaultXOptions(xOptions | loAutoIncrement)
    , defaultYOptions(yOptions | loAutoIncrement)
    , defaultSliderOptions(sliderOptions)
    , xOptions(xOptions | loAutoIncrement)
    , yOptions(yOptions | loAutoIncrement)
    , sliderOptions(sliderOptions)
    , xLabelFormat(xLabelFormat)
    , yLabelFormat(yLabelFormat)
    , autoXFormat(xLabelFormat.isEmpty())
    , autoYFormat(yLabelFormat.isEmpty())
    , seriesKind(seriesKind)
    , symbolStyle(takeSymbol())
{ }

TLine::TLine(const TLine& source)
    : plotted(source.plotted)
    , dataSet(source.dataSet)
    , selected(source.selected)
    , swapAxes(source.swapAxes)
    , onSlider(source.onSlider)
    , sliderFormat(source.sliderFormat)
    , secondSliderFormat(source.secondSliderFormat)
    , defaultXOptions(source.defaultXOptions)
    , defaultYOptions(source.defaultYOptions)
    , defaultSliderOptions(source.defaultSliderOptions)
    , candidate(const_cast<TLine*>(&source))
    , xLabelFormat(source.xLabelFormat)
    , yLabelFormat(source.yLabelFormat)
{
    copyAttributes(source);
}

void TLine::copyAttributes(const TLine& source)
{
    xOptions = source.xOptions;
    yOptions = source.yOptions;
    sliderOptions = source.sliderOptions;
    autoXFormat = source.autoXFormat;
    autoYFormat = source.autoYFormat;
    xFormat = source.xFormat;
    yFormat = source.yFormat;
    autoXCaption = source.autoXCaption;
    autoYCaption = source.autoYCaption;
    xCaption = source.xCaption;
    yCaption = source.yCaption;
    xMinimum = source.xMinimum;
    yMinimum = source.yMinimum;
    xMaximum = source.xMaximum;
    yMaximum = source.yMaximum;
    xIncrement = source.xIncrement;
    yIncrement = source.yIncrement;
    seriesKind = source.seriesKind;
    lineColor = source.lineColor;
    outlineColor = source.outlineColor;
    symbolColor = source.symbolColor;
    lineWidth = source.lineWidth;
    outlineWidth = source.outlineWidth;
    symbolWidth = source.symbolWidth;
    symbolHeight = source.symbolHeight;
    symbolStyle = source.symbolStyle;
    verticalAxis = source.verticalAxis;
    horizontalAxis = source.horizontalAxis;
    seriesIndex = source.seriesIndex;
    visible = source.visible;
}

int TLine::compareLines(const TLine* a, const TLine* b)
{
    if (const int x = nameOf(a->xFormat).compare(nameOf(b->xFormat), Qt::CaseInsensitive))
        return x;
    if (const int y = nameOf(a->yFormat).compare(nameOf(b->yFormat), Qt::CaseInsensitive))
        return y;
    if (!a->sliderFormat || !b->sliderFormat)
        return int(a->sliderFormat != nullptr) - int(b->sliderFormat != nullptr);
    return nameOf(a->sliderFormat).compare(nameOf(b->sliderFormat), Qt::CaseInsensitive);
}

int32_t* TLine::getAxisFlags(int k)
{
    switch (k) {
    case 0:
        return &defaultXOptions;
    case 1:
        return &defaultYOptions;
    case 2:
        return &defaultSliderOptions;
    case 3:
        return &xOptions;
    case 4:
        return &yOptions;
    case 5:
        return &sliderOptions;
    default:
        return nullptr;
    }
}

QObject* TLine::getButtonLink(int k) const
{
    return k >= 0 && k < buttonLinkCount ? buttonLinks[size_t(k)] : nullptr;
}

void TLine::setButtonLink(int k, QObject* control)
{
    if (k < 0)
        return;
    for (int slot = k; slot < buttonLinkCount; ++slot)
        buttonLinks[size_t(slot)] = control;
}

void TLine::clearButtonLinks()
{
    buttonLinks.fill(nullptr);
}

int32_t TLine::peekNextSymbol()
{
    return nextSymbol.load();
}

void addLines(TLineCollection& lines, const TLineCollection* source, bool onlySelected, bool copy)
{
    if (debugEnabled)
        debugLog(QStringLiteral("in TLineCollection::addLines"));
    if (!source)
        return;
    for (int i = 0; i < source->count(); ++i) {
        TLine* line = source->at(i);
        if (onlySelected && !line->selected)
            continue;
        if (copy) {
            // One line per data set in a graph.
            if (containsDataSet(lines, line->dataSet))
                continue;
            lines.add(new TLine(*line));
        } else {
            lines.add(line);
        }
    }
}

void addLinesOfDataSets(TLineCollection& lines, const TDataCollection& dataSets, bool onlySelected, bool copy)
{
    for (TDataSet* set : dataSets)
        addLines(lines, set->getLines(), onlySelected, copy);
}

bool containsDataSet(const TLineCollection& lines, const TDataSet* dataSet)
{
    for (int i = 0; i < lines.count(); ++i)
        if (lines.at(i)->dataSet == dataSet)
            return true;
    return false;
}

void removeMatching(TLineCollection& lines, const TLineCollection* other)
{
    if (!other)
        return;
    for (int k = 0; k < other->count(); ++k) {
        const TLine* pattern = other->at(k);
        for (int i = lines.count() - 1; i >= 0; --i) {
            TLine* line = lines.at(i);
            if (line->dataSet == pattern->dataSet && line->xFormat == pattern->xFormat
                && line->yFormat == pattern->yFormat && line->sliderFormat == pattern->sliderFormat)
                removeLine(lines, line);
        }
    }
}

void removeLine(TLineCollection& lines, TLine* line)
{
    line->plotted = false;
    lines.remove(line);
}

void setAllPlotted(TLineCollection& lines, bool plotted)
{
    for (int i = 0; i < lines.count(); ++i)
        lines.at(i)->plotted = plotted;
}

void boundDrawingStyle(TLine& line)
{
    line.lineWidth = std::clamp(line.lineWidth, 1, maxPenWidth);
    line.outlineWidth = std::clamp(line.outlineWidth, 1, maxPenWidth);
    line.symbolWidth = std::clamp(line.symbolWidth, 1, maxSymbolSize);
    line.symbolHeight = std::clamp(line.symbolHeight, 1, maxSymbolSize);
}

QString takeAttributesFrom(TLineCollection& candidates, const TLineCollection& copies)
{
    QString result;
    for (int i = 0; i < copies.count(); ++i) {
        const TLine* copy = copies.at(i);
        if (result.isEmpty())
            result = nameOf(copy->xFormat);
        if (copy->candidate && candidates.contains(copy->candidate)) {
            copy->candidate->copyAttributes(*copy);
            copy->candidate->plotted = true;
        }
    }
    return result;
}

TLine* findNextByButton(const TLineCollection& lines, const TLine* after, const QObject* control, int k)
{
    for (int i = firstAfter(lines, after); i < lines.count(); ++i)
        if (lines.at(i)->getButtonLink(k) == control)
            return lines.at(i);
    return nullptr;
}

TLine* findNextByAxis(const TLineCollection& lines, const TLine* after, int axis)
{
    for (int i = firstAfter(lines, after); i < lines.count(); ++i)
        if (lines.at(i)->verticalAxis == axis || lines.at(i)->horizontalAxis == axis)
            return lines.at(i);
    return nullptr;
}

TLine* findNextBySeries(const TLineCollection& lines, const TLine* after, int series)
{
    for (int i = firstAfter(lines, after); i < lines.count(); ++i)
        if (lines.at(i)->seriesIndex == series)
            return lines.at(i);
    return nullptr;
}

void destroyButtonLinks(TLineCollection& lines)
{
    for (int i = 0; i < lines.count(); ++i)
        lines.at(i)->clearButtonLinks();
}

} // namespace lumora
