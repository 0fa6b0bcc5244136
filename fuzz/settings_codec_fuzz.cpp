// Fuzz target: the settings codec's reader. The entry (shared with the
// codec's tests) reads a stream against a settings template and writes what
// it read again.
#include "fuzz_entries.h"
#include "fuzz_target.h"

QV_FUZZ_TARGET(settings_codec) {
    qvfuzz::ensureRuntime();
    // The entry makes its template printer at the first input: not a leak.
    static const bool warm = [] {
        const uint8_t first[1] = {0};
        qvFuzzSettingsCodec(first, 1);
        return true;
    }();
    (void)warm;
    const std::size_t before = qvfuzz::liveHeapBlocks();
    qvFuzzSettingsCodec(data, size);
    qvfuzz::expectNoHeapGrowth(before, "settings_codec");
    return 0;
}
