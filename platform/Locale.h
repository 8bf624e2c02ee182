// Numbers in files and on the wire always use "." decimals, whatever LANG says.
#pragma once

namespace lumora {

// Puts the C library and Qt's default locale back to "C" for numbers. Call
// once after the QCoreApplication exists (Qt sets the C locale from the
// environment when it starts).
void useLocaleFreeNumbers();

} // namespace lumora
