// What a raw capture file holds: the header every capture starts with, then
// the instrument's bytes as they arrived.
#pragma once

#include <QString>

namespace lumora {

// False only for a capture that holds its header and nothing after it (or an
// empty file): one that recorded no byte of the instrument. A file that is not
// laid out as a capture, cannot be read, or is no regular file (a FIFO or a
// device, never waited on) counts as holding bytes.
bool rawCaptureHoldsBytes(const QString& path);

} // namespace lumora
