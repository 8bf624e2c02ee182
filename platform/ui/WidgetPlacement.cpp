#include "platform/ui/WidgetPlacement.h"

#include <QScreen>
#include <QWindow>

namespace lumora {

TWidgetPlacement::TWidgetPlacement(QWidget* widget) : widget_(widget)
{ }

// A window's place is where its frame starts, title bar included, as users
// and window managers know it; its size is that of its inside. Placed by its
// inside, a window at the top of the screen would have its title bar, and
// the only handle to move it by, above the screen.
QRect TWidgetPlacement::placementGeometry() const
{
    if (!widget_)
        return {};
    if (!widget_->isWindow())
        return widget_->geometry();
    // A maximised or minimised window keeps the geometry it returns to.
    const QRect normal = widget_->normalGeometry();
    const QPoint frameOffset = widget_->geometry().topLeft() - widget_->frameGeometry().topLeft();
    return QRect(normal.topLeft() - frameOffset, normal.size());
}

void TWidgetPlacement::setPlacementGeometry(const QRect& geometry)
{
    if (!widget_)
        return;
    if (!widget_->isWindow()) {
        widget_->setGeometry(geometry);
        return;
    }
    widget_->resize(geometry.size());
    widget_->move(geometry.topLeft());
    // Until the window manager has framed a window (before it is shown, and
    // just after), Qt does not know the frame and the move above puts the
    // window's inside where the frame belongs: the window system is asked to
    // put the frame there.
    widget_->winId(); // makes its native window; a top-level window has one anyway
    if (QWindow* window = widget_->windowHandle())
        window->setFramePosition(geometry.topLeft());
}

int TWidgetPlacement::placementState() const
{
    if (!widget_)
        return 0;
    const Qt::WindowStates state = widget_->windowState();
    if (state & Qt::WindowMinimized)
        return 1;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return 2;
    return 0;
}

void TWidgetPlacement::setPlacementState(int state)
{
    if (!widget_)
        return;
    const Qt::WindowStates kept = widget_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    widget_->setWindowState(state == 1 ? kept | Qt::WindowMinimized
            : state == 2               ? kept | Qt::WindowMaximized
                                       : kept);
}

bool TWidgetPlacement::placementVisible() const
{
    return widget_ && widget_->isVisible();
}

void TWidgetPlacement::setPlacementVisible(bool visible)
{
    if (widget_)
        widget_->setVisible(visible);
}

QSize TWidgetPlacement::screenSize() const
{
    if (screenSizeOverride().isValid() || !widget_ || !widget_->screen())
        return currentScreenSize();
    return widget_->screen()->geometry().size();
}

void saveFormPlacement(QWidget* form, const QString& section)
{
    saveFormPlacement(TWidgetPlacement(form), section);
}

void restoreFormPlacement(QWidget* form, const QString& section, bool withStateAndVisible, bool withSize)
{
    TWidgetPlacement placement(form);
    restoreFormPlacement(placement, section, withStateAndVisible, withSize);
}

} // namespace lumora
