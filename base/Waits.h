// Events served while code waits for something further down the stack: a
// nested loop (`delay`, a dialog), or a pump that lets a Cancel click through.
// Whatever runs from such an event must leave alone what that code returns to:
// a road that deletes what may be waited on (an instrument, the whole desktop)
// does its work only once every wait has unwound.
#pragma once

#include <functional>

namespace lumora {

// Marks a stretch during which events are served with the caller's frames
// still on the stack. Every pump of events in the program's own code holds one.
class WaitScope {
public:
    WaitScope();
    ~WaitScope();
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;
};

// True while events are served inside a wait: a `WaitScope` is open, or a
// loop runs above the application's own (a modal dialog's).
bool isInsideAWait();

// How deeply the code running now is nested in waits: the open scopes and
// the event loops above the application's own. Code that runs from an event
// served inside a wait always sees more than the code that waits.
int waitDepth();

// Runs `work` now when no wait is open; otherwise once every wait has
// unwound, from the application's own loop. Work queued so runs in the order
// it was queued; each item checks again whatever it depends on.
void whenNoWaitIsOpen(std::function<void()> work);

// Work queued and not yet run (for tests).
int queuedUntilNoWait();

} // namespace lumora
