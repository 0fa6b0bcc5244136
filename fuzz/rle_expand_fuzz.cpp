// Fuzz target: the run-length expander (4 and 8 bits per pixel), into
// a buffer of the image's size and through a bitmap built over the data.
// The entry is shared with the graphics tests.
#include "fuzz_entries.h"
#include "fuzz_target.h"

QV_FUZZ_TARGET(rle_expand) {
    qvfuzz::ensureRuntime();
    // A first input of its own, so that the heap count starts from a warm state.
    static const bool warm = [] {
        const uint8_t first[1] = {0};
        qvFuzzRleExpand(first, 1);
        return true;
    }();
    (void)warm;
    const std::size_t before = qvfuzz::liveHeapBlocks();
    qvFuzzRleExpand(data, size);
    qvfuzz::expectNoHeapGrowth(before, "rle_expand");
    return 0;
}
