#include "platform/ui/WidgetPlacement.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace lumora {

namespace {

// The frame position a window was placed at, kept until the window is on
// the screen. Until a window manager has framed a window, Qt does not know
// the frame, and the window manager decides only when it maps the window
// whether the position asked for is that of its frame or of its inside: a
// window whose inside went where its frame was asked comes up a title bar
// higher, and, saved from there, higher again at every start. So once the
// window is on the screen its frame is checked and, where it went elsewhere,
// moved where it was asked; until then the window's place is the one it was
// given, and a save in between stores that.
//
// The mark goes when the window is on the screen (its frame confirmed or put
// right), when the window is placed anew, when it is maximised or minimised
// (the window manager then owns its place), when it was shown but never came
// on the screen a while later, and with the window.
class PendingFramePosition : public QObject {
public:
    PendingFramePosition(QWidget* window, const QPoint& wanted)
        : QObject(window), window_(window), wanted_(wanted)
    {
        setObjectName(QLatin1String(objectNameOfIt));
        window->installEventFilter(this);
        if (QWindow* handle = window->windowHandle())
            handle->installEventFilter(this); // where the window system says it is on the screen
        settleSoon();
    }

    static PendingFramePosition* of(const QWidget* window)
    {
        for (QObject* child : window->children())
            if (child->objectName() == QLatin1String(objectNameOfIt))
                if (auto* pending = static_cast<PendingFramePosition*>(child); !pending->done_)
                    return pending;
        return nullptr;
    }

    QPoint wanted() const { return wanted_; }

    void drop()
    {
        if (done_)
            return;
        done_ = true;
        if (window_) {
            window_->removeEventFilter(this);
            if (QWindow* handle = window_->windowHandle())
                handle->removeEventFilter(this);
        }
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (watched == window_.data() && !unshownTimer_) {
                // Far longer than any window manager takes to map a window.
                unshownTimer_ = new QTimer(this);
                unshownTimer_->setSingleShot(true);
                QObject::connect(unshownTimer_, &QTimer::timeout, this, [this] { drop(); });
                unshownTimer_->start(unshownLimitMs);
            }
            settleSoon();
            break;
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            settleSoon();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int unshownLimitMs = 5000;
    static constexpr const char* objectNameOfIt = "lumoraPendingFramePosition";

    // From the event loop, once whatever else the window system said has
    // reached the window.
    void settleSoon()
    {
        QTimer::singleShot(0, this, [this] { settle(); });
    }

    void settle()
    {
        if (done_ || !window_) {
            drop();
            return;
        }
        if (window_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
            drop();
            return;
        }
        const QWindow* handle = window_->windowHandle();
        if (!window_->isVisible() || !handle || !handle->isExposed())
            return; // not on the screen yet: not framed yet
        if (window_->frameGeometry().topLeft() != wanted_)
            window_->move(wanted_); // the frame is known now: this moves the frame
        drop();
    }

    QPointer<QWidget> window_;
    QPoint wanted_;
    QTimer* unshownTimer_ = nullptr;
    bool done_ = false;
};

} // namespace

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
    if (const PendingFramePosition* pending = PendingFramePosition::of(widget_))
        return QRect(pending->wanted(), normal.size());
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
    if (PendingFramePosition* earlier = PendingFramePosition::of(widget_))
        earlier->drop();
    new PendingFramePosition(widget_, geometry.topLeft());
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
