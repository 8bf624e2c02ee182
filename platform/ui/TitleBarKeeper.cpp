#include "platform/ui/TitleBarKeeper.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace lumora {

TTitleBarKeeper::TTitleBarKeeper()
{
    // The window that comes up is made the active one: a window a user has
    // placed is not moved, as no window manager lets a title bar be dragged
    // off the top of the screen.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TTitleBarKeeper::windowActivated);
}

void TTitleBarKeeper::windowActivated(QWindow* window)
{
    if (!window)
        return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window)
            continue;
        const Qt::WindowType type = top->windowType();
        if (type != Qt::Window && type != Qt::Dialog)
            return;
        // From the event loop, once the frame the window manager put round
        // the window has reached Qt, and after a restored window has been put
        // where it was left (that, too, waits for the window to be shown).
        QTimer::singleShot(0, top, [w = QPointer<QWidget>(top)] {
            if (w)
                QTimer::singleShot(0, w, [w] { keepOnScreen(w); });
        });
        return;
    }
}

void TTitleBarKeeper::keepOnScreen(QWidget* window)
{
    if (!window || !window->isVisible() || window->windowState() != Qt::WindowNoState)
        return;
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QRect usable = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    QPoint place = frame.topLeft();
    place.setX(std::max(place.x(), usable.left()));
    place.setY(std::max(place.y(), usable.top()));
    if (place != frame.topLeft())
        window->move(place); // moves the frame: the window is framed by now
}

} // namespace lumora
