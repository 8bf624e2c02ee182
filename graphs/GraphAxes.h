// What the graph window decides about its axes, kept apart from the chart
// control so that it is tested without a display: which custom axis a field
// goes on, how a stored range and increment turn into an axis range, the zoom
// arithmetic, and the entry texts that the setup dialog and the window share.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumora {

class TDataFormat;
class TDataSet;
class TLine;

// One custom axis as the axis search sees it.
struct TAxisKey {
    bool vertical = false;
    QString caption;
};

// The axis that shows a field of this unit text in this direction: the first
// axis of the same orientation whose caption holds the unit text; -1 for none.
// A field without units (an empty unit text) shares only an axis whose caption
// shows no unit either.
int findSharedAxis(const std::vector<TAxisKey>& axes, bool vertical, const QString& unitText);

// A shared axis' caption after another field joins it: the name goes in front
// unless the caption already names it.
QString mergeAxisCaption(const QString& caption, const QString& fieldName);

// The unit text " (units)" of a field, empty for a field without units. A
// value array is in the units its set's data are in now: the counts units
// when record 0 reports a processing level ("Process") of 0 to 3, else the
// set's own units (a set made from a raw record and calibrated later keeps
// the raw units in its field).
QString axisUnitText(TDataSet* set, const TDataFormat* field);

// A field's range as the axis shows it.
struct TAxisRange {
    bool autoMinimum = true;
    bool autoMaximum = true;
    double minimum = 0;
    double maximum = 0;
};

// The stored range and option word of a field as axis settings. A stored
// minimum at or above the stored maximum cannot be a range: the maximum is then
// automatic whatever the option word says.
TAxisRange storedAxisRange(double minimum, double maximum, int32_t options);

// The range an axis ends up with over data spanning [dataLow, dataHigh]:
// automatic ends follow the data; a range that is empty or upside down falls
// back to the data, and data without extent get a unit margin.
void resolveAxisRange(const TAxisRange& stored, double dataLow, double dataHigh, double& low, double& high);

// An axis' state as the setup dialog is to see it.
struct TAxisReadBack {
    bool followsData = true; // no zoom or scroll has fixed its range
    TAxisRange range;        // the ends as the field asked for them
    double lower = 0, upper = 0;
    double fixedStep = 0; // 0: the chart chooses
    double shownStep = 0; // the step the axis shows
};

// Copies an axis' state into a field's option word and stored values. Each
// end keeps its own automatic choice; the increment is read only from a series
// of at least two points, for a shorter one has no step to show.
void readAxisBack(const TAxisReadBack& axis, int seriesPoints, int32_t& options, double& minimum,
    double& maximum, double& increment);

// The label step of an axis: the stored increment when automatic increment is
// off and the increment is above 0; else 0 (the chart chooses).
double axisIncrement(int32_t options, double storedIncrement);

// Zoom arithmetic. Each returns no range for an axis whose current range is
// zero or not finite (such an axis is left alone).
std::optional<std::pair<double, double>> zoomInRange(double minimum, double maximum);
std::optional<std::pair<double, double>> zoomOutRange(double minimum, double maximum);
// The view is squeezed into the rectangle [a, b]: the old minimum lands at a,
// the old maximum at b. None also when a equals b.
std::optional<std::pair<double, double>> zoomOutOfRectangle(
    double minimum, double maximum, double a, double b);

// The label format of a date and time axis left automatic: the program's
// default time text, else a full date and time.
QString defaultTimeLabelFormat();

// Entry texts of the setup dialog, which the window builds the same way.
QString axisEntry(const TDataFormat* field); // "Depth(m)"; "Points" without units
QString seriesEntry(const TLine& line);      // "set(Radiance vs. Wavelength)"

// The fields a line draws across and up (x and y, exchanged by the swap flag).
const TDataFormat* horizontalField(const TLine& line);
const TDataFormat* verticalField(const TLine& line);

// The shortest text that reads back as the same number, and a locale-free
// reading of such a text (false when it is not a number).
QString shortestNumberText(double value);
bool parseNumberText(const QString& text, double& value);

} // namespace lumora
