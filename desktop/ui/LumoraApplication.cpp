/*
 * Routes every event Qt delivers through deliverShowingExceptions, which shows an exception
 * escaping its handler.
 */
#include "desktop/ui/LumoraApplication.h"

#include "desktop/EscapedExceptions.h"

namespace lumora {

bool TLumoraApplication::notify(QObject* receiver, QEvent* event)
{
    return deliverShowingExceptions([&] { return QApplication::notify(receiver, event); });
}

} // namespace lumora
