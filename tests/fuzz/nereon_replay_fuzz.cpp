// Fuzz target: pieces of a replayed .DAT/.DTT file (header lines, column
// headings, data lines, transposed rows) handed to the Nereon parser.
#include "../nereon/NereonFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumora::test::ensureApplication();
    lumora::test::NereonFeed feed;
    feed.pieces(data, size, lumora::test::NereonFeed::replayCodes);
    if (!feed.recordsAreWhole())
        __builtin_trap();
    return 0;
}
