// Fuzz target: a DEVMODE handed in by an application or a spool file,
// validated, merged, its settings blob decoded and taken by a device. The
// entry is shared with the DEVMODE tests.
#include "fuzz_entries.h"
#include "fuzz_target.h"

QV_FUZZ_TARGET(devmode) {
    qvfuzz::ensureRuntime();
    // The entry makes its device at the first input: not a leak.
    static const bool warm = [] {
        const uint8_t first[1] = {0};
        qvFuzzDevMode(first, 0);
        return true;
    }();
    (void)warm;
    const std::size_t before = qvfuzz::liveHeapBlocks();
    qvFuzzDevMode(data, size);
    qvfuzz::expectNoHeapGrowth(before, "devmode");
    return 0;
}
