/*
 * Checks the injected failure of allocations and the conversion of floats to LONG at its limits.
 */
#include "engine/ddi.h"
#include "engine/testing.h"

#include <gtest/gtest.h>

TEST(EngineMemory, InjectedFailureHitsTheNthAllocation) {
    // The second allocation alone fails; the third succeeds again.
    QVEng_FailAllocationAfter(2, 0);
    void* a = EngAllocMem(0, 16, 0);
    void* b = EngAllocMem(0, 16, 0);
    void* c = EngAllocMem(0, 16, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    EngFreeMem(a);
    EngFreeMem(c);
    QVEng_FailAllocationAfter(0, 0);
}

TEST(EngineFloat, GetLongTruncatesAndSaturates) {
    // 3e10 lies beyond 2147483647, so it must clamp instead of wrapping; NaN gives 0.
    struct Case { float in; LONG out; } cases[] = {
        {1.9f, 1}, {-1.9f, -1}, {0.0f, 0}, {3e10f, INT32_MAX}, {-3e10f, INT32_MIN},
        {NAN, 0}, {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN},
    };
    for (const Case& c : cases) {
        FLOATOBJ f;
        FLOATOBJ_SetFloat(&f, c.in);
        EXPECT_EQ(FLOATOBJ_GetLong(&f), c.out) << c.in;
    }
}
