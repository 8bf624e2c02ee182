// Fuzz target: pieces of instrument output (binary frames, blocks, prompts,
// ASCII lines and time-outs) handed to the Nereon parser.
#include "../nereon/NereonFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumora::test::ensureApplication();
    lumora::test::NereonFeed feed;
    feed.pieces(data, size, lumora::test::NereonFeed::frameCodes);
    if (!feed.recordsAreWhole())
        __builtin_trap();
    return 0;
}
