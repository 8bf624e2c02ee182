// A line says what one chart series draws: one field of a data set (y)
// against another field of the same set (x), optionally with a third field on
// the graph window's record slider, plus everything the user can set for the
// axes, pens and symbols. Data sets own their candidate lines; graphs draw
// private copies that remember their candidate.
//
// The list class, TLineCollection, lives with the data sets
// (data/DataClasses.h); its operations on lines are the free functions below.
#pragma once

#include "data/DataClasses.h"

#include <QString>

#include <array>
#include <cstdint>

class QObject;

namespace lumora {

class TDataFormat;

// Option-word bits of a line's fields.
enum TLineOption : int32_t {
    loReversed = 0x8,
    loAutoMaximum = 0x40,
    loAutoMinimum = 0x80,
    loAutoIncrement = 0x100,
};

// Symbols of a series.
enum TSymbolStyle : int32_t {
    ssRectangle,
    ssCircle,
    ssTriangle,
    ssDownTriangle,
    ssCross,
    ssDiagCross,
    ssStar,
    ssDiamond
};

// What a series draws (the values stored in desktop and data files).
enum TSeriesKind : int32_t {
    skLineAndSymbols = 0,
    skSymbolsOnly = 4,
    skLineOnly = 6,
};

inline constexpr uint32_t automaticColor = 1; // the chart's own colour, taken when the series is made

// The widest pens and the largest symbols a series is drawn with (each from 1):
// beyond them one redraw takes seconds on the main thread.
inline constexpr int32_t maxPenWidth = 10;   // line and outline width
inline constexpr int32_t maxSymbolSize = 20; // symbol width and height

class TLine {
public:
    static constexpr int buttonLinkCount = 6;

    TLine(TDataSet* dataSet, bool selected, bool swapAxes, bool onSlider, TDataFormat* xFormat,
        int32_t xOptions, TDataFormat* yFormat, int32_t yOptions, TDataFormat* sliderFormat,
        int32_t sliderOptions, TDataFormat* secondSliderFormat, const QString& xLabelFormat,
        const QString& yLabelFormat, int32_t seriesKind);
    // A copy for a graph; it remembers `source` as its candidate.
    TLine(const TLine& source);
    TLine& operator=(const TLine&) = delete;

    // Copies what the user can change and what the chart assigned.
    void copyAttributes(const TLine& source);
    // Sort order of the setup dialog.
    static int compareLines(const TLine* a, const TLine* b);
    // 0..2 the default words, 3..5 the current words of x, y and slider; null otherwise.
    int32_t* getAxisFlags(int k);
    QObject* getButtonLink(int k) const;
    // Stores the control in slot k and every higher slot.
    void setButtonLink(int k, QObject* control);
    void clearButtonLinks();
    uint32_t getLinePenColor() const { return lineColor; }

    // The next symbol the counter hands out (for tests of the rotation).
    static int32_t peekNextSymbol();

    bool plotted = false;
    TDataSet* dataSet = nullptr;
    bool selected = false;
    bool swapAxes = false;
    bool onSlider = false;
    TDataFormat* xFormat = nullptr;
    TDataFormat* yFormat = nullptr;
    TDataFormat* sliderFormat = nullptr;
    TDataFormat* secondSliderFormat = nullptr;
    int32_t defaultXOptions = 0, defaultYOptions = 0, defaultSliderOptions = 0;
    int32_t xOptions = 0, yOptions = 0, sliderOptions = 0;
    TLine* candidate = nullptr;
    QString xLabelFormat, yLabelFormat;
    QString xCaption, yCaption;
    std::array<QObject*, buttonLinkCount> buttonLinks{};
    double xMinimum = 0, yMinimum = 0, xMaximum = 0, yMaximum = 0, xIncrement = 0, yIncrement = 0;
    bool autoXCaption = true, autoYCaption = true;
    bool autoXFormat = true, autoYFormat = true;
    int32_t horizontalAxis = -1, verticalAxis = -1;
    int32_t seriesIndex = -1;
    bool visible = true;
    int32_t seriesKind = skLineAndSymbols;
    uint32_t lineColor = automaticColor, outlineColor = automaticColor, symbolColor = automaticColor;
    int32_t lineWidth = 1, outlineWidth = 1;
    int32_t symbolWidth = 4, symbolHeight = 4;
    int32_t symbolStyle = ssRectangle;
};

// Operations of a line list.
// Appends the lines of `source` (all, or only the selected ones); with copy,
// appends copies, at most one per data set.
void addLines(TLineCollection& lines, const TLineCollection* source, bool onlySelected, bool copy);
void addLinesOfDataSets(
    TLineCollection& lines, const TDataCollection& dataSets, bool onlySelected, bool copy);
bool containsDataSet(const TLineCollection& lines, const TDataSet* dataSet);
// Takes out (without deleting) every line drawing what a line of `other` draws.
void removeMatching(TLineCollection& lines, const TLineCollection* other);
void removeLine(TLineCollection& lines, TLine* line);
void setAllPlotted(TLineCollection& lines, bool plotted);
// Brings the line's pen widths and symbol sizes within the bounds above,
// whatever set them.
void boundDrawingStyle(TLine& line);
// Candidates take the attributes of the copies made from them and are marked
// plotted; returns the x field name of the first copy, empty without copies.
QString takeAttributesFrom(TLineCollection& candidates, const TLineCollection& copies);
TLine* findNextByButton(const TLineCollection& lines, const TLine* after, const QObject* control, int k);
TLine* findNextByAxis(const TLineCollection& lines, const TLine* after, int axis);
TLine* findNextBySeries(const TLineCollection& lines, const TLine* after, int series);
void destroyButtonLinks(TLineCollection& lines);

} // namespace lumora
