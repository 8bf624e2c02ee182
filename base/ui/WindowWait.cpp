#include "base/ui/WindowWait.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

namespace lumora {

namespace {

// Kept on the window itself, so that they go with it whatever deletes it.
constexpr const char* waitsProperty = "lumoraOwnWaits";
constexpr const char* closePutOffProperty = "lumoraClosePutOff";

int waitsOf(const QWidget* window)
{
    return window ? window->property(waitsProperty).toInt() : 0;
}

} // namespace

TWindowWait::TWindowWait(QWidget* window) : window_(window)
{
    if (window_)
        window_->setProperty(waitsProperty, waitsOf(window_) + 1);
}

TWindowWait::~TWindowWait()
{
    if (!window_)
        return;
    const int left = waitsOf(window_) - 1;
    window_->setProperty(waitsProperty, left);
    if (left > 0 || !window_->property(closePutOffProperty).toBool())
        return;
    window_->setProperty(closePutOffProperty, false);
    // From the event loop: the code that held the wait is still returning.
    QTimer::singleShot(0, window_.data(), [window = window_] {
        if (window && !isWaiting(window))
            window->close();
    });
}

bool TWindowWait::isWaiting(const QWidget* window)
{
    return waitsOf(window) > 0;
}

bool TWindowWait::putOffClose(QWidget* window, QCloseEvent* event)
{
    if (!isWaiting(window))
        return false;
    window->setProperty(closePutOffProperty, true);
    if (event)
        event->ignore();
    return true;
}

} // namespace lumora
