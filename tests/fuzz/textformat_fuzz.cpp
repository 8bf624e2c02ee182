// Number pictures and date-time formats: any format text with any value
// formats without faults; dates parse without faults.
#include "platform/TextFormat.h"

#include <cstdint>
#include <cstring>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    // First byte: what to run; next 8: the value; the rest: the format text.
    const uint8_t mode = data[0];
    double value = 0;
    std::memcpy(&value, data + 1, sizeof value);
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char*>(data + 9), static_cast<qsizetype>(size - 9));
    switch (mode % 4) {
    case 0:
        (void)formatFloat(text, value);
        break;
    case 1:
        (void)formatDateTime(text, value);
        break;
    case 2: {
        double parsed = 0;
        if (parseDateTime(text, parsed))
            (void)formatDateTime(QStringLiteral("c"), parsed);
        break;
    }
    default:
        (void)splitCommaText(text);
        break;
    }
    return 0;
}
