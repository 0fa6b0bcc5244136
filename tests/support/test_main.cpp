// The main of every test program: the tests run inside a started run time,
// as the driver's code does between driver enable and disable, and the run
// fails when the driver heap still holds blocks after the run time stopped.
#include "runtime/heap.h"
#include "entry/layer_startups.h"
#include "runtime/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

void printLeak(const runtime::LiveBlock& block, void* context) {
    int* shown = static_cast<int*>(context);
    if (++*shown > 20) return;
    std::fprintf(stderr, "  leaked driver-heap block %p, %u bytes, allocated from %p\n", block.address,
                 block.size, block.caller);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    if (!driver::startLayers()) {
        std::fprintf(stderr, "the run time did not start\n");
        return 1;
    }
    int result = RUN_ALL_TESTS();
    while (runtime::runtimeRunning()) runtime::stopRuntime();
    std::size_t leaks = runtime::liveBlockCount();
    if (leaks) {
        std::fprintf(stderr, "LEAK CHECK FAILED: %zu driver-heap block(s) still live after the run time stopped\n",
                     leaks);
        int shown = 0;
        runtime::forEachLiveBlock(printLeak, &shown);
        result = 1;
    }
    return result;
}
