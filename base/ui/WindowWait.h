// A window whose own code waits (a script being sent, a search, a command
// waiting for its reply) serves events meanwhile: one of them may be the
// user's close. A window that would go with its close (deleted, or taking
// what it shows with it) must not go while its own code is still on the
// stack: the close is put off until that code has returned, and then taken
// as the user asked, questions and all.
#pragma once

#include <QPointer>

class QCloseEvent;
class QWidget;

namespace lumora {

// Held by a window's own code while it may wait.
class TWindowWait {
public:
    explicit TWindowWait(QWidget* window);
    ~TWindowWait();
    TWindowWait(const TWindowWait&) = delete;
    TWindowWait& operator=(const TWindowWait&) = delete;

    // The window's own code waits further down the stack.
    static bool isWaiting(const QWidget* window);
    // For a window's closeEvent: true when the close was put off (the event
    // is ignored); the window is closed again once its last wait has ended.
    static bool putOffClose(QWidget* window, QCloseEvent* event);

private:
    QPointer<QWidget> window_;
};

} // namespace lumora
