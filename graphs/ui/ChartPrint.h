// The chart drawn onto a page (a printer, or any paint device): as the window
// shows it, scaled to the page, with its text in proportion whatever the
// device's resolution.
#pragma once

#include <QRectF>

class QCPPainter;
class QCustomPlot;

namespace lumora {

// Draws the chart, laid out at its size in the window, into `area` (device
// pixels of the painter's device), keeping its proportions and centred there.
void paintChartOnPage(QCustomPlot& chart, QCPPainter& painter, const QRectF& area);

} // namespace lumora
