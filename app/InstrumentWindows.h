// Ties the instrument families to the windows that serve them: the device
// and window factories, and the dialogs a family opens from its commands.
#pragma once

class QWidget;

namespace lumora {

// Registers the factories and makes the instrument dialogs, owned by `desktop`.
void connectInstrumentWindows(QWidget* desktop);
// Lets go of what that made, before the desktop goes.
void disconnectInstrumentWindows();

} // namespace lumora
