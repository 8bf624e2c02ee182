#include "platform/ui/TitleBarKeeper.h"

#include <QApplication>

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace lumora {

namespace {

QWidget* widgetOf(QObject* object)
{
    auto* window = qobject_cast<QWindow*>(object);
    if (!window)
        return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window)
            return top;
    return nullptr;
}

bool isFramedWindow(const QWidget* widget)
{
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

} // namespace

TTitleBarKeeper::TTitleBarKeeper()
{
    qApp->installEventFilter(this);
}

TTitleBarKeeper::~TTitleBarKeeper()
{
    if (qApp)
        qApp->removeEventFilter(this);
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

bool TTitleBarKeeper::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Hide:
        // Compared, never used: a window is also hidden as it is destroyed.
        checked_.removeIf(
            [watched](const QPointer<QWidget>& w) { return w.isNull() || w.data() == watched; });
        break;
    case QEvent::Expose: {
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isExposed())
            break;
        QWidget* widget = widgetOf(window);
        if (!widget || !isFramedWindow(widget) || checked_.contains(widget))
            break;
        checked_.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
        checked_.append(widget);
        // From the event loop, once the frame the window manager put round
        // the window has reached Qt, and after a restored window has been put
        // where it was left (that, too, waits for the window to be shown).
        QTimer::singleShot(0, widget, [w = QPointer<QWidget>(widget)] {
            if (w)
                QTimer::singleShot(0, w, [w] { keepOnScreen(w); });
        });
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumora
