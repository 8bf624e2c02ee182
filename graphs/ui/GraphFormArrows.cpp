// The arrows at both ends of every custom axis: held down, they scroll the
// axis a tenth of its span every 50 ms; they show while the axis is selected.
#include "graphs/ui/GraphForm.h"

#include <qcustomplot.h>

#include <QToolButton>

namespace lumora {

namespace {

constexpr int kArrowSize = 14;
constexpr int kScrollIntervalMs = 50;
constexpr double kScrollFraction = 0.1;

} // namespace

void TGraphForm::makeAxisArrows(int index)
{
    AxisInfo& info = axes_[index];
    for (const bool highEnd : {false, true}) {
        auto* arrow = new QToolButton(chart_);
        arrow->setObjectName(QStringLiteral("AxisArrow"));
        arrow->setArrowType(info.vertical ? (highEnd ? Qt::UpArrow : Qt::DownArrow)
                                          : (highEnd ? Qt::RightArrow : Qt::LeftArrow));
        arrow->setFixedSize(kArrowSize, kArrowSize);
        arrow->setAutoRepeat(true);
        arrow->setAutoRepeatDelay(kScrollIntervalMs);
        arrow->setAutoRepeatInterval(kScrollIntervalMs);
        arrow->setToolTip(QStringLiteral("Scroll"));
        arrow->setFocusPolicy(Qt::NoFocus);
        QCPAxis* axis = info.axis;
        connect(arrow, &QToolButton::clicked, this, [this, axis, highEnd] {
            const int i = axisIndexOf(axis);
            if (i < 0)
                return;
            // The arrow moves the view toward the end it points at, whichever
            // way round the axis runs.
            const bool up = highEnd != axis->rangeReversed();
            const double step = axis->range().size() * kScrollFraction;
            scrollAxis(i, up ? step : -step);
        });
        arrow->setVisible(info.selected);
        (highEnd ? info.highArrow : info.lowArrow) = arrow;
    }
}

void TGraphForm::placeAxisArrows()
{
    for (const AxisInfo& info : axes_) {
        if (!info.lowArrow || !info.highArrow)
            continue;
        const QRect r = info.axis->axisRect()->rect();
        const int offset = info.axis->offset();
        if (info.vertical) {
            // Beside the axis line on the plot's side, at its top and bottom.
            const int x = r.left() - offset + 1;
            info.highArrow->move(x, r.top());
            info.lowArrow->move(x, r.bottom() - kArrowSize + 1);
        } else {
            // Above the axis line; the left one leaves the corner to the
            // vertical axis' arrow.
            const int y = r.bottom() + offset - kArrowSize;
            info.lowArrow->move(r.left() + kArrowSize + 4, y);
            info.highArrow->move(r.right() - kArrowSize + 1, y);
        }
    }
}

QToolButton* TGraphForm::axisArrow(int index, bool highEnd) const
{
    if (!customAxis(index))
        return nullptr;
    return highEnd ? axes_[index].highArrow : axes_[index].lowArrow;
}

} // namespace lumora
