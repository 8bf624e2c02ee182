// Runs calls on the main thread from any thread. A call is queued under our
// own lock and the main thread is woken through an eventfd that a socket
// notifier watches, so every event loop there (nested ones included) runs
// it, and the hand-over of the call stays visible to ThreadSanitizer (Qt's
// own cross-thread posting synchronises inside the uninstrumented library).
#pragma once

#include <functional>

namespace lumora {

// Queues `call` for the main thread. Before the first `prepareMainThreadBell`
// (or without an application object) it falls back to Qt's queued invocation.
void postToMainThread(std::function<void()> call);

// Sets the bell up; call on the main thread with the application object in
// place. Later calls do nothing.
void prepareMainThreadBell();

} // namespace lumora
