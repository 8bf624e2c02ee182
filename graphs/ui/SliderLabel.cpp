#include "graphs/ui/SliderLabel.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace lumora {

namespace {

constexpr int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

} // namespace

TSliderLabel::TSliderLabel(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TSliderLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    const int height = heightForWidth(width());
    if (height != shownHeight_) {
        shownHeight_ = height;
        updateGeometry();
    }
    update();
}

int TSliderLabel::heightForWidth(int width) const
{
    // At least one line, so that the slider does not jump while no line
    // has values to show.
    // One wrapped measure answers for one line too: the text is shaped once
    // (it changes with every record while a port is open).
    const QFontMetrics metrics = fontMetrics();
    const QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), textFlags, text_);
    return std::max(metrics.height(), box.height());
}

QSize TSliderLabel::sizeHint() const
{
    const int width = fontMetrics().horizontalAdvance(text_);
    return {width, heightForWidth(width)};
}

QSize TSliderLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void TSliderLabel::paintEvent(QPaintEvent* event)
{
    (void)event;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), textFlags, text_);
}

void TSliderLabel::resizeEvent(QResizeEvent* event)
{
    shownHeight_ = heightForWidth(width());
    QWidget::resizeEvent(event);
}

void TSliderLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        shownHeight_ = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace lumora
