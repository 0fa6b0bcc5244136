// Fuzz target: the LZW decoder, and the same bytes as a compressed
// bitmap's data; what decodes must survive a round trip. The entry is
// shared with the graphics tests.
#include "fuzz_entries.h"
#include "fuzz_target.h"

QV_FUZZ_TARGET(lzw_decode) {
    qvfuzz::ensureRuntime();
    // A first input of its own, so that the heap count starts from a warm state.
    static const bool warm = [] {
        const uint8_t first[1] = {0};
        qvFuzzLzwDecode(first, 1);
        return true;
    }();
    (void)warm;
    const std::size_t before = qvfuzz::liveHeapBlocks();
    qvFuzzLzwDecode(data, size);
    qvfuzz::expectNoHeapGrowth(before, "lzw_decode");
    return 0;
}
