// Fuzz target: the TrueType reader over any bytes taken as a font file or
// collection: tables, metrics, glyph offsets and the character maps. The
// entry is shared with the font tests.
#include "fuzz_entries.h"
#include "fuzz_target.h"

QV_FUZZ_TARGET(truetype) {
    qvfuzz::ensureRuntime();
    // A first input of its own, so that the heap count starts from a warm state.
    static const bool warm = [] {
        const uint8_t first[1] = {0};
        qvFuzzTrueType(first, 1);
        return true;
    }();
    (void)warm;
    const std::size_t before = qvfuzz::liveHeapBlocks();
    qvFuzzTrueType(data, size);
    qvfuzz::expectNoHeapGrowth(before, "truetype");
    return 0;
}
