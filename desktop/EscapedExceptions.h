// An exception that escapes an event handler must not end the program with a
// cruise's data unsaved: it is shown in a message naming it, and the event
// loop goes on with the next event.
#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace lumora {

// Runs `deliver` (one event's delivery) and returns its result; an exception
// it lets out is shown through the dialogs layer and gives false.
bool deliverShowingExceptions(const std::function<bool()>& deliver);

// The message shown for an escaped exception; null for one that is not a
// std::exception.
QString escapedExceptionText(const std::exception* exception);

} // namespace lumora
