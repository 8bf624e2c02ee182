// Keeps every window's title bar on the screen when the window comes up.
//
// A dialog is centred on its owner by Qt before a window manager has framed
// it; a tall dialog over a window near the top of the screen is then put
// with its inside at the top edge and its title bar, the only handle to move
// it by, above the screen. Each window that becomes the active one is looked
// at once it is framed, and moved down where its frame starts above or left
// of the screen's usable area.
#pragma once

#include <QObject>

class QWidget;
class QWindow;

namespace lumora {

class TTitleBarKeeper : public QObject {
public:
    // Watches the windows of the running application for as long as it lives.
    TTitleBarKeeper();

    // Moves a window whose frame starts above or left of its screen's
    // usable area into it (title bar first, where the window is larger).
    static void keepOnScreen(QWidget* window);

private:
    void windowActivated(QWindow* window);
};

} // namespace lumora
