// Keeps every window's title bar on the screen when the window comes up.
//
// A dialog is centred on its owner by Qt before a window manager has framed
// it; a tall dialog over a window near the top of the screen is then put
// with its inside at the top edge and its title bar, the only handle to move
// it by, above the screen. Watching every window of the program, this moves
// such a window down once it is on the screen and its frame is known.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace lumora {

class TTitleBarKeeper : public QObject {
public:
    // Watches the windows of the running application for as long as it lives.
    TTitleBarKeeper();
    ~TTitleBarKeeper() override;

    // Moves a window whose frame starts above or left of its screen's
    // usable area into it (title bar first, where the window is larger).
    static void keepOnScreen(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The shown windows already checked, each until it is hidden: a window is
    // checked once each time it comes up, and a user's own move afterwards
    // stays the user's.
    QList<QPointer<QWidget>> checked_;
};

} // namespace lumora
