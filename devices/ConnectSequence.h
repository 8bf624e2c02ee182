// The whole road from a closed port to an instrument ready for work: wake it,
// identify it, bring the family up as identified and start the raw capture.
// The connect dialog's Connect and the desktop's Reconnect both take it, so a
// reconnected instrument knows its model and serial as a freshly connected one.
#pragma once

#include <QString>

#include <functional>

namespace lumora {

class TDevice;

enum class ConnectOutcome {
    Identified,    // woken, identified and initialised; the capture runs
    NotConnected,  // the port did not open or no wake-up was answered
    NotIdentified, // woken, but an identify command went unanswered
    DeviceGone,    // the device was deleted while the sequence waited
    LineLost,      // the line hung up on the way; the device has told the user
    Disconnecting, // a Disconnect of the device came first or on the way, or a road that lets
                   // the instruments go began (the port this opened is let go again); nothing to ask
};

// The gate of every Connect, before the device is made, attached or opened:
// true when some instrument's work must run to its end (a Connect now would
// run inside it), or when a Disconnect of the device is under way (a Connect
// clicked from an event served in its waits). The user is told why the
// Connect is refused (once for each Disconnect), and `status` hears "No
// Connection". Nothing can wait for either here: each can only end once
// this Connect has returned, and a Disconnect would close whatever this
// Connect opened.
bool refuseConnectNow(TDevice* device, const std::function<void(const QString&)>& status = {});

// Runs the sequence on the device's port at the port's baud rate. `status`
// hears the steps as the connect dialog shows them. A line lost on the way
// ends it at once: no later step, nor "Connect Anyway?", can bring back a
// line that is gone, and a question would contradict the device's message.
// So does a Disconnect under way, refused before anything is sent, and a
// Disconnect the user started while the sequence waited. A road that lets
// the instruments go (Exit, another desktop file), begun before, refuses it
// too; begun while it waited, it ends it disconnected: never left open and
// shown connected without its identification, whether that road then goes
// on or is cancelled.
ConnectOutcome connectAndIdentify(
    TDevice* device, bool loadCalibration, const std::function<void(const QString&)>& status = {});

// "Connect Anyway?" answered Yes after the sequence failed: the family is
// brought up unidentified on whatever the port gives, and the capture starts
// when the port is open. A port the failed attempt left closed is opened once
// more (as is a port being shut down, which closes once its shutdown is
// over); when it still does not open the user is told which port and why,
// once. A Disconnect under way refuses it as it refuses the sequence.
// True when the port is open afterwards.
bool connectAnyway(TDevice* device);

} // namespace lumora
